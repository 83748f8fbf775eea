#include "run/fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/run_end.h"
#include "run/text.h"

namespace rps {

// --- Lines -----------------------------------------------------------------

LineReader::LineReader(std::istream& in, std::string file_name)
    : in_(in), file_(std::move(file_name)) {}

namespace {

constexpr std::size_t kChunk = 4096;  // characters taken from the stream at a time

std::string too_long_text() {
  return "the line is longer than " + std::to_string(LineReader::kMaxLength) + " characters";
}

}  // namespace

bool LineReader::next_line(std::string& line) {
  // The line is taken in chunks, each asking for no more than the bound
  // still allows: the bound itself, a CR of a CR LF end, and one character
  // more that shows the line too long. So at most kMaxLength + 2 characters
  // are ever held, however long the line in the file.
  constexpr std::size_t kHeld = kMaxLength + 2;
  line.clear();
  bool any = false;  // a character of this line (its line end included) was taken
  for (;;) {
    char chunk[kChunk];
    const std::size_t room = std::min(kHeld - line.size(), kChunk - 1);
    in_.getline(chunk, static_cast<std::streamsize>(room + 1));
    const auto got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) {
      throw RunEnd{EndKind::InputError, file_, line_ + 1, "the file cannot be read"};
    }
    if (got == 0 && in_.fail()) {
      // Nothing left: the end of the file, or a last line without a line end
      // that filled the previous chunk exactly.
      if (!any) return false;
      in_.clear(in_.rdstate() & ~std::ios::failbit);
      break;
    }
    any = true;
    if (in_.eof()) {  // the last line, without a line end
      line.append(chunk, got);
      break;
    }
    if (in_.fail()) {  // the chunk is full and the line goes on
      line.append(chunk, got);
      in_.clear(in_.rdstate() & ~std::ios::failbit);
      if (line.size() >= kHeld) {
        throw RunEnd{EndKind::InputError, file_, line_ + 1, too_long_text()};
      }
      continue;
    }
    line.append(chunk, got - 1);  // the LF was taken, not stored
    break;
  }
  ++line_;
  // Accept LF and CR LF line ends alike.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLength) fail(too_long_text());
  last_ = line;
  return true;
}

void LineReader::fail(const std::string& what) const {
  throw RunEnd{EndKind::InputError, file_, line_, what};
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Shows a field's text in a message, with visible quotes and its control
// characters escaped. A long text (a free-format token may fill a whole
// line) shows its first 32 bytes and its length.
constexpr std::size_t kQuotedShown = 32;
std::string quoted(std::string_view text) {
  const bool cut = text.size() > kQuotedShown + 8;
  const std::string out = "\"" + shown(cut ? text.substr(0, kQuotedShown) : text);
  if (cut) return out + "...\" (" + std::to_string(text.size()) + " characters)";
  return out + '"';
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
// one correctly rounded decimal conversion. False when the magnitude is too
// large for a double; one too small for the smallest subnormal reads as 0.
bool real_from_parts(const RealParts& p, int implied, double& value) {
  std::string digits = p.int_digits + p.frac_digits;
  long exponent = p.exponent - static_cast<long>(p.frac_digits.size());
  if (!p.has_point) exponent -= implied;
  std::string text = (digits.empty() ? std::string("0") : digits) + "e" + std::to_string(exponent);
  double v = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // The value is digits x 10^exponent; its leading digit stands for
    // 10^lead. Out of range with lead >= 0 (a value of 1 or more) is an
    // overflow, whether the digits come before the point ("1" and 400 zeros)
    // or from the exponent ("1E400"); otherwise it is an underflow. The
    // exponent is clipped at 100000 (split_real), beyond the digits that a
    // bounded line can hold, so clipping never changes the side.
    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos &&
        static_cast<long>(digits.size() - first) - 1 + exponent >= 0) {
      return false;
    }
    v = 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  value = p.negative ? -v : v;
  return true;
}

constexpr const char* kNotANumber = "expected a number";
constexpr const char* kOutOfRange =
    "number out of range (beyond the largest double, about 1.8E308)";

// Parses a real with its reason for refusing it.
bool parse_real(std::string_view text, int implied, double& value, std::string& why) {
  RealParts p;
  if (!split_real(text, p)) {
    why = kNotANumber;
    return false;
  }
  if (!real_from_parts(p, implied, value)) {
    why = kOutOfRange;
    return false;
  }
  return true;
}

// Parses the integer field text (already cut to its columns). Returns false
// and sets `why` when it is not an integer.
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

// Likewise for a real: `why` says whether the text is not a number or the
// number is out of range (beyond the largest double, about 1.8E308, whether
// through its digits or its exponent). A number too small for a double
// reads as 0.
bool parse_real_field(std::string_view field, int implied, double& value, std::string& why) {
  if (field.empty()) {
    value = 0.0;
    return true;
  }
  return parse_real(field, implied, value, why);
}

}  // namespace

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
    in.fail(std::string(name) + ": " + why + " in columns 1-" + std::to_string(width) + ", found " +
            quoted(line.substr(0, static_cast<std::size_t>(width))));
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
    in.fail(std::string(name) + ": " + why + " in columns 1-" + std::to_string(width) + ", found " +
            quoted(line.substr(0, static_cast<std::size_t>(width))));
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
  // Every written line is free of control characters (a NUL, a tab, a lone
  // CR, an escape sequence, a reversal of the line's direction would reach
  // the report and the console).
  return blanked(title);
}

// --- Free format -------------------------------------------------------------

namespace {

// Parses one free-format integer.
bool parse_free_int(std::string_view token, int& value) {
  std::string why;
  if (token.empty()) return false;
  return parse_int_field(token, value, why);
}

// Parses one free-format real (no implied decimals), saying why a token is
// refused, as parse_real_field does.
bool parse_free_real(std::string_view token, double& value, std::string& why) {
  return parse_real(token, 0, value, why);
}

}  // namespace

bool parse_free_real(std::string_view token, double& value) {
  std::string why;
  return parse_free_real(token, value, why);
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

std::string_view FreeRead::rest_of_line() const {
  if (!started_ || pos_ >= line_.size()) return {};
  return std::string_view(line_).substr(pos_);
}

int FreeRead::next_int(std::string_view name) {
  const std::string token = next_token(name);
  token_ = token;
  token_line_ = in_.line_number();
  int v = 0;
  if (!parse_free_int(token, v)) {
    in_.fail(std::string(name) + " of " + what_ + ": expected an integer, found " + quoted(token));
  }
  return v;
}

double FreeRead::next_real(std::string_view name) {
  const std::string token = next_token(name);
  token_ = token;
  token_line_ = in_.line_number();
  double v = 0.0;
  std::string why;
  if (!parse_free_real(token, v, why)) {
    in_.fail(std::string(name) + " of " + what_ + ": " + why + ", found " + quoted(token));
  }
  return v;
}

// --- Output ----------------------------------------------------------------------

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

void int_into(char* out, long long value, int w) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const int len = static_cast<int>(res.ptr - buf);
  if (len > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), buf, static_cast<std::size_t>(len));
}

std::string fmt_int(long long value, int w) {
  std::string s(static_cast<std::size_t>(w), ' ');
  int_into(s.data(), value, w);
  return s;
}

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

constexpr int kGuardDigits = 20;
// Room for any print below: at most 309 integer digits, or 1074 decimals,
// with a point, an exponent and the guard digits of a field's decimals.
constexpr int kExactBuffer = 1440;

// Number of decimals of the exact expansion of a >= 0. With a = f x 2^E,
// f in [0.5, 1), the integer m = f x 2^53 has t trailing zero bits, and
// a = (m / 2^t) x 2^(E - 53 + t) with m / 2^t odd: an odd multiple of
// 2^-(53 - E - t), which has exactly 53 - E - t decimals when that is
// positive and none otherwise. (Subnormals too: all doubles are multiples
// of 2^-1074, so m is an integer.)
int exact_decimals(double a) {
  int E = 0;
  const double f = std::frexp(a, &E);
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  if (m == 0) return 0;
  return std::max(0, 53 - E - std::countr_zero(m));
}

// Prints a >= 0 in the form of printf's conversion `conv` ('f' or 'e'),
// through std::to_chars with a precision, which gives the correctly rounded
// digits of the exact binary value (as glibc's printf does, without its
// cost), so that the first `keep` + 1 digits after the point are exact. A
// short print with 20 guard digits decides unless the guard digits are all
// 0 or all 9 (where its own rounding may have carried), in which case the
// exact print is taken: all the decimals of the value, and for 'e', whose
// digits after the point start below the leading digit at 10^X, X more (the
// X of the short print, which is one too large when its rounding reached
// the next power of ten, and so still enough). Returns the length; buf must
// hold kExactBuffer characters and is ended by a NUL.
int exact_print(char* buf, double a, char conv, int keep) {
  const std::chars_format form =
      conv == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
  auto print = [&](int precision) {
    const auto res = std::to_chars(buf, buf + kExactBuffer - 1, a, form, precision);
    *res.ptr = '\0';
    return static_cast<int>(res.ptr - buf);
  };
  int n = print(keep + 1 + kGuardDigits);
  const char* point = std::strchr(buf, '.');
  const char* guard = point + 1 + keep + 1;
  bool all0 = true, all9 = true;
  for (int i = 0; i < kGuardDigits; ++i) {
    if (guard[i] != '0') all0 = false;
    if (guard[i] != '9') all9 = false;
  }
  if (all0 || all9) {
    int digits = exact_decimals(a);
    if (conv == 'e') digits += std::atoi(std::strchr(buf, 'e') + 1);
    n = print(std::max(digits, keep + 1));
  }
  return n;
}

// Adds one unit in the last place of the digits [first, last); true on
// carry out of the first digit.
bool increment_digits(char* first, char* last) {
  for (char* p = last; p-- != first;) {
    if (*p == '9') {
      *p = '0';
    } else {
      ++*p;
      return false;
    }
  }
  return true;
}

// Adds one unit in the last place of a digit string; true on carry out.
bool increment_digits(std::string& digits) {
  return increment_digits(digits.data(), digits.data() + digits.size());
}

// sign + [0] + text right-aligned in w columns; the optional 0 before the
// point is written only when the field has room for it.
std::string right_align(const std::string& sign, bool zero_if_room, const std::string& text,
                        int w) {
  const int len = static_cast<int>(sign.size() + text.size());
  if (len > w) return stars(w);
  if (zero_if_room && len < w) return blanks(w - len - 1) + sign + "0" + text;
  return blanks(w - len) + sign + text;
}

}  // namespace

void fix_into(char* out, double value, int w, int d) {
  const double a = std::fabs(value);
  // A magnitude of 1e30 or more has at least 31 integer digits and with its
  // point needs 32 columns, more than any field of ours (the widest has 30):
  // it shows as asterisks at once, as NaN and infinities do.
  if (!std::isfinite(value) || (a >= 1e30 && w <= 31)) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char buf[kExactBuffer];
  exact_print(buf + 1, a, 'f', d);  // buf[0] is room for a carry digit
  char* point = std::strchr(buf + 1, '.');
  // Move the kept decimals next to the integer digits, then round half
  // away from zero on the exact next digit.
  char* digits_end = point;
  for (int i = 1; i <= d; ++i) *digits_end++ = point[i];
  const char next = point[d + 1];
  char* first = buf + 1;
  // A carry out of the leading digit leaves all digits 0 and adds a new
  // leading 1: 9.9996 with 3 decimals is 10.000, 99.6 with none is 100.
  if (next >= '5' && increment_digits(first, digits_end)) *--first = '1';
  const int int_len = static_cast<int>(digits_end - first) - d;
  bool zero = true;
  for (const char* p = first; p != digits_end; ++p) {
    if (*p != '0') zero = false;
  }
  const bool negative = value < 0 && !zero;
  const bool below_one = int_len == 1 && *first == '0';
  // Body: [-][int digits].[d decimals], the integer 0 left out below one.
  const int shown_int = below_one ? 0 : int_len;
  const int len = (negative ? 1 : 0) + shown_int + 1 + d;
  if (len > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  const bool lead_zero = below_one && len < w;
  const int pad = w - len - (lead_zero ? 1 : 0);
  char* o = out;
  for (int i = 0; i < pad; ++i) *o++ = ' ';
  if (negative) *o++ = '-';
  if (lead_zero) *o++ = '0';
  for (int i = 0; i < shown_int; ++i) *o++ = first[i];
  *o++ = '.';
  for (int i = 0; i < d; ++i) *o++ = first[int_len + i];
}

std::string fmt_fix(double value, int w, int d) {
  std::string s(static_cast<std::size_t>(w), ' ');
  fix_into(s.data(), value, w, d);
  return s;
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
    char buf[kExactBuffer];
    exact_print(buf, a, 'e', d - 1);
    const std::string s(buf);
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
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  os.write("\r\n", 2);
  if (file != nullptr && !os) {
    throw RunEnd{EndKind::InputError, file, 0, "the file cannot be written"};
  }
}

}  // namespace rps
