#include "run/fields.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "run/run_end.h"

namespace rps {

// --- Lines -----------------------------------------------------------------

LineReader::LineReader(std::istream& in, std::string file_name)
    : in_(in), file_(std::move(file_name)) {}

bool LineReader::next_line(std::string& line) {
  if (!std::getline(in_, line)) {
    if (in_.bad()) {
      throw RunEnd{EndKind::InputError, file_, line_ + 1, "the file cannot be read"};
    }
    return false;
  }
  ++line_;
  // Accept LF and CR LF line ends alike.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void LineReader::fail(const std::string& what) const {
  throw RunEnd{EndKind::InputError, file_, line_, what};
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Shows a field's text in a message, with visible quotes.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The first `width` columns of a line, blanks removed, cut at a comma.
std::string squeeze_field(std::string_view line, int width) {
  std::string out;
  const std::size_t n = std::min(line.size(), static_cast<std::size_t>(width));
  for (std::size_t i = 0; i < n; ++i) {
    const char c = line[i];
    if (c == ',') break;
    if (!is_blank(c)) out += c;
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits [sign] digits [. digits] [(E|D) [sign] digits]. Returns false when
// the text is not a number of that form.
struct RealParts {
  bool negative = false;
  std::string int_digits, frac_digits;
  bool has_point = false;
  long exponent = 0;
};

bool split_real(std::string_view s, RealParts& p) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    p.negative = s[i] == '-';
    ++i;
  }
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') p.int_digits += s[i++];
  if (i < s.size() && s[i] == '.') {
    p.has_point = true;
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') p.frac_digits += s[i++];
  }
  if (p.int_digits.empty() && p.frac_digits.empty()) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    const std::string_view digits = s.substr(i);
    if (!all_digits(digits)) return false;
    long e = 0;
    for (char c : digits) {
      e = e * 10 + (c - '0');
      if (e > 100000) e = 100000;  // far beyond any double; clipped
    }
    p.exponent = eneg ? -e : e;
    i = s.size();
  }
  return i == s.size();
}

// Converts the parts, with `implied` decimals when no point was written, by
// one correctly rounded decimal conversion.
bool real_from_parts(const RealParts& p, int implied, double& value) {
  std::string digits = p.int_digits + p.frac_digits;
  long exponent = p.exponent - static_cast<long>(p.frac_digits.size());
  if (!p.has_point) exponent -= implied;
  std::string text = (digits.empty() ? std::string("0") : digits) + "e" + std::to_string(exponent);
  double v = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a number we can hold.
    bool nonzero = digits.find_first_not_of('0') != std::string::npos;
    if (nonzero && exponent > 0) return false;
    v = 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  value = p.negative ? -v : v;
  return true;
}

}  // namespace

bool parse_int_field(std::string_view field, int& value, std::string& why) {
  if (field.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  bool negative = false;
  if (field[0] == '+' || field[0] == '-') {
    negative = field[0] == '-';
    i = 1;
  }
  const std::string_view digits = field.substr(i);
  if (!all_digits(digits)) {
    why = "expected an integer";
    return false;
  }
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT_MAX) {
      why = "integer too large";
      return false;
    }
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

bool parse_real_field(std::string_view field, int implied, double& value, std::string& why) {
  if (field.empty()) {
    value = 0.0;
    return true;
  }
  RealParts p;
  if (!split_real(field, p)) {
    why = "expected a number";
    return false;
  }
  if (!real_from_parts(p, implied, value)) {
    why = "number too large";
    return false;
  }
  return true;
}

int read_int_field(LineReader& in, int width, std::string_view name) {
  std::string line;
  if (!in.next_line(line)) {
    throw RunEnd{EndKind::InputError, in.file(), in.line_number() + 1,
                 "the file ends before the line of " + std::string(name)};
  }
  int value = 0;
  std::string why;
  const std::string field = squeeze_field(line, width);
  if (!parse_int_field(field, value, why)) {
    in.fail(std::string(name) + ": " + why + " in columns 1-" + std::to_string(width) +
            ", found " + quoted(line.substr(0, static_cast<std::size_t>(width))));
  }
  return value;
}

double read_real_field(LineReader& in, int width, int implied, std::string_view name) {
  std::string line;
  if (!in.next_line(line)) {
    throw RunEnd{EndKind::InputError, in.file(), in.line_number() + 1,
                 "the file ends before the line of " + std::string(name)};
  }
  double value = 0.0;
  std::string why;
  const std::string field = squeeze_field(line, width);
  if (!parse_real_field(field, implied, value, why)) {
    in.fail(std::string(name) + ": " + why + " in columns 1-" + std::to_string(width) +
            ", found " + quoted(line.substr(0, static_cast<std::size_t>(width))));
  }
  return value;
}

std::string read_title_field(LineReader& in, int width) {
  std::string line;
  if (!in.next_line(line)) {
    throw RunEnd{EndKind::InputError, in.file(), in.line_number() + 1,
                 "the file ends before the title line"};
  }
  std::string title = line.substr(0, static_cast<std::size_t>(width));
  title.resize(static_cast<std::size_t>(width), ' ');
  return title;
}

// --- Free format -------------------------------------------------------------

bool parse_free_int(std::string_view token, int& value) {
  std::string why;
  if (token.empty()) return false;
  return parse_int_field(token, value, why);
}

bool parse_free_real(std::string_view token, double& value) {
  RealParts p;
  if (!split_real(token, p)) return false;
  return real_from_parts(p, 0, value);
}

FreeRead::FreeRead(LineReader& in, std::string what) : in_(in), what_(std::move(what)) {}

std::string FreeRead::next_token(std::string_view name) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeat_value_;
  }
  for (;;) {
    if (!started_ || pos_ >= line_.size()) {
      // Skip separators first; a read starts on a fresh line.
      if (started_) {
        while (pos_ < line_.size() && (is_blank(line_[pos_]) || line_[pos_] == ',')) ++pos_;
        if (pos_ < line_.size()) continue;
      }
      if (!in_.next_line(line_)) {
        throw RunEnd{EndKind::InputError, in_.file(), in_.line_number() + 1,
                     "the file ends before " + std::string(name) + " of " + what_};
      }
      started_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && (is_blank(line_[pos_]) || line_[pos_] == ',')) ++pos_;
    if (pos_ >= line_.size()) continue;
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !is_blank(line_[pos_]) && line_[pos_] != ',') ++pos_;
    std::string token = line_.substr(start, pos_ - start);
    const std::size_t star = token.find('*');
    if (star != std::string::npos) {
      // r*v stands for r copies of v.
      const std::string count = token.substr(0, star);
      const std::string value = token.substr(star + 1);
      int r = 0;
      if (!all_digits(count) || !parse_free_int(count, r) || r < 1 || value.empty()) {
        in_.fail(std::string(name) + " of " + what_ + ": bad repeat count in " + quoted(token));
      }
      repeat_value_ = value;
      repeat_left_ = r - 1;
      return value;
    }
    return token;
  }
}

int FreeRead::next_int(std::string_view name) {
  const std::string token = next_token(name);
  int v = 0;
  if (!parse_free_int(token, v)) {
    in_.fail(std::string(name) + " of " + what_ + ": expected an integer, found " + quoted(token));
  }
  return v;
}

double FreeRead::next_real(std::string_view name) {
  const std::string token = next_token(name);
  double v = 0.0;
  if (!parse_free_real(token, v)) {
    in_.fail(std::string(name) + " of " + what_ + ": expected a number, found " + quoted(token));
  }
  return v;
}

// --- Output ----------------------------------------------------------------------

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string fmt_int(long long value, int w) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return blanks(w - static_cast<int>(s.size())) + s;
}

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

// Decimal digits of a >= 0 printed by `conv` ("f" or "e") with `keep` digits
// kept after the point, rounded half away from zero from the exact value.
// glibc prints the exact binary value when asked for enough digits; a short
// print with 20 guard digits decides unless the guard digits are all 0 or all
// 9, where the exact print is taken.
std::string exact_print(double a, char conv, int keep) {
  std::array<char, 1600> buf{};
  const char fmt[] = {'%', '.', '*', conv, '\0'};
  std::snprintf(buf.data(), buf.size(), fmt, keep + 21, a);
  std::string s(buf.data());
  // Locate the guard digits (after the first kept+1 fraction digits).
  const std::size_t point = s.find('.');
  const std::size_t guard = point + 1 + static_cast<std::size_t>(keep) + 1;
  bool all0 = true, all9 = true;
  for (std::size_t i = guard; i < guard + 20 && i < s.size(); ++i) {
    if (s[i] != '0') all0 = false;
    if (s[i] != '9') all9 = false;
  }
  if (all0 || all9) {
    std::snprintf(buf.data(), buf.size(), fmt, 1100, a);
    s = buf.data();
  }
  return s;
}

// Adds one unit in the last place of a digit string; true on carry out.
bool increment_digits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  return true;
}

// sign + [0] + text right-aligned in w columns; the optional 0 before the
// point is written only when the field has room for it.
std::string right_align(const std::string& sign, bool zero_if_room, const std::string& text, int w) {
  const int len = static_cast<int>(sign.size() + text.size());
  if (len > w) return stars(w);
  if (zero_if_room && len < w) return blanks(w - len - 1) + sign + "0" + text;
  return blanks(w - len) + sign + text;
}

}  // namespace

std::string fmt_fix(double value, int w, int d) {
  if (!std::isfinite(value)) return stars(w);
  const double a = std::fabs(value);
  if (a >= 1e30) return stars(w);  // no field of ours is that wide
  const std::string s = exact_print(a, 'f', d);
  const std::size_t point = s.find('.');
  std::string int_part = s.substr(0, point);
  std::string frac = s.substr(point + 1, static_cast<std::size_t>(d));
  const char next = s[point + 1 + static_cast<std::size_t>(d)];
  if (next >= '5') {
    // Ties and above go away from zero.
    std::string all = int_part + frac;
    if (increment_digits(all)) all.insert(all.begin(), '1');
    int_part = all.substr(0, all.size() - static_cast<std::size_t>(d));
    frac = all.substr(all.size() - static_cast<std::size_t>(d));
  }
  const bool zero = int_part.find_first_not_of('0') == std::string::npos &&
                    frac.find_first_not_of('0') == std::string::npos;
  const bool negative = value < 0 && !zero;
  const bool below_one = int_part == "0";
  const std::string digits = (below_one ? std::string() : int_part) + "." + frac;
  const std::string sign = negative ? "-" : "";
  return right_align(sign, below_one, digits, w);
}

std::string fmt_exp(double value, int w, int d) {
  if (!std::isfinite(value)) return stars(w);
  const double a = std::fabs(value);
  std::string digits;
  long exponent = 0;
  if (a == 0.0) {
    digits = std::string(static_cast<std::size_t>(d), '0');
  } else {
    // %e gives D.DDD...e±X, that is 0.DDDD... times 10^(X+1).
    const std::string s = exact_print(a, 'e', d - 1);
    const std::size_t e = s.find('e');
    std::string all = s.substr(0, 1) + s.substr(2, e - 2);
    exponent = std::stol(s.substr(e + 1)) + 1;
    digits = all.substr(0, static_cast<std::size_t>(d));
    if (all[static_cast<std::size_t>(d)] >= '5' && increment_digits(digits)) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  std::string exp_text;
  const long ea = exponent < 0 ? -exponent : exponent;
  const char esign = exponent < 0 ? '-' : '+';
  if (ea <= 99) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "D%c%02ld", esign, ea);
    exp_text = buf;
  } else if (ea <= 999) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%03ld", esign, ea);
    exp_text = buf;
  } else {
    return stars(w);
  }
  const bool negative = value < 0 && a != 0.0;
  return right_align(negative ? "-" : "", true, "." + digits + exp_text, w);
}

void put_line(std::ostream& os, std::string_view text, const char* file) {
  os << text << "\r\n";
  if (file != nullptr && !os) {
    throw RunEnd{EndKind::InputError, file, 0, "the file cannot be written"};
  }
}

}  // namespace rps
