/*
 * Records values, warnings and unread lines in the order they are reported, and formats or counts
 * numbers in text. Warnings are escaped and shortened on entry, while values and unread lines are
 * stored as given. count_numbers splits the text into tokens, lets parse_free_real judge each
 * number and sums through add_counts, so large repeats cannot overflow the total.
 */
#include "run/input_notes.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "run/fields.h"
#include "run/text.h"

namespace rps {

void InputNotes::read(const std::string& file, int line, std::string text, std::string value,
                      std::string meaning) {
  values.push_back({file, line, std::move(text), std::move(value), std::move(meaning)});
}

void InputNotes::warn(const std::string& file, int line, const std::string& what) {
  // A warning may quote what the file holds: shown escaped, on one short
  // line (with room for the prefix of the line that prints it).
  const std::string where = line > 0 ? shown_file(file) + " line " + std::to_string(line) + ": "
                                     : shown_file(file) + ": ";
  warnings.push_back(bounded_line(where + shown(what), kMaxMessageLine - 40));
}

void InputNotes::not_read(const std::string& file, int line, const std::string& text) {
  if (unread.size() < kKeptUnread) unread.push_back({file, line, text, "", "not read"});
  ++unread_lines;
}

std::string number_text(double v) {
  char buf[32];
  // The shortest form of a double needs at most 24 characters, so it fits; to_chars writes no
  // terminating null, hence the length from res.ptr.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string short_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  // Both ends are inclusive: for "  ab " first is 2 and last is 3, giving length 2.
  return std::string(text.substr(first, last - first + 1));
}

long add_counts(long a, long b) {
  // Compares before adding, because a signed overflow is undefined; b must not be negative, or the
  // subtraction itself overflows.
  return a > std::numeric_limits<long>::max() - b ? std::numeric_limits<long>::max() : a + b;
}

long count_numbers(std::string_view text) {
  long n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
    // Empty only when trailing separators ran to the end of the text.
    if (i == start) continue;
    double v = 0.0;
    const std::string_view token = text.substr(start, i - start);
    const std::size_t star = token.find('*');
    if (star != std::string_view::npos) {
      // r*v: r copies of a number.
      long r = 0;
      const auto res = std::from_chars(token.data(), token.data() + star, r);
      // The digits must reach the star: "3*0.5" adds 3, while "3x*0.5" adds nothing.
      if (res.ptr == token.data() + star && r > 0 && parse_free_real(token.substr(star + 1), v)) {
        n = add_counts(n, r);
      }
    } else if (parse_free_real(token, v)) {
      n = add_counts(n, 1);
    }
  }
  return n;
}

}  // namespace rps
