// Helpers of the report tests: capture what a section writes and split it
// into lines, checking that every line ends with CR LF and holds no other
// line-end character.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace rps::test {

// Splits report text into its lines. Every line must end with CR LF.
inline std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: \"" << text.substr(start) << "\"";
      break;
    }
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in: " << line;
    out.push_back(line);
    start = end + 2;
  }
  return out;
}

// Runs one section writer on rs with the report pointed at a string, and
// returns the lines it wrote.
template <class Write>
std::vector<std::string> capture(RunState& rs, Write write) {
  std::ostringstream out;
  std::ostream* before = rs.report;
  rs.report = &out;
  write(rs);
  rs.report = before;
  return split_crlf(out.str());
}

// Columns first..last (1-based, inclusive) of a line; what lies beyond the
// end of the line is left out.
inline std::string cols(const std::string& line, int first, int last) {
  const auto from = static_cast<std::size_t>(first - 1);
  if (from >= line.size()) return "";
  return line.substr(from, static_cast<std::size_t>(last - first + 1));
}

// Compares two line lists one line at a time, so that a failure names the
// first lines that differ.
inline void expect_lines(const std::vector<std::string>& got,
                         const std::vector<std::string>& want) {
  const std::size_t n = std::max(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string g = i < got.size() ? got[i] : "<missing>";
    const std::string w = i < want.size() ? want[i] : "<none>";
    EXPECT_EQ(g, w) << "line " << i + 1;
  }
  EXPECT_EQ(got.size(), want.size());
}

// No line shows a number as "nan", "inf" or "infinity" (in any case, with or
// without a sign); words that merely contain the letters, such as
// "unanimous" or "INFORMATION", pass.
inline void expect_no_nan_or_inf(const std::vector<std::string>& ls) {
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (const std::string& l : ls) {
    std::string low = l;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string word : {"nan", "inf", "infinity"}) {
      for (std::size_t at = low.find(word); at != std::string::npos; at = low.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool alone =
            (at == 0 || !letter(low[at - 1])) && (end == low.size() || !letter(low[end]));
        EXPECT_FALSE(alone) << l;
      }
    }
  }
}

// Index of the first line equal to `text`, or -1.
inline int find_line(const std::vector<std::string>& ls, const std::string& text) {
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (ls[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace rps::test
