// Text field rules of every file the program reads or writes.
//
// Input lines may end with LF or CR LF; every line written ends with CR LF.
// Fixed-column fields (the control file) take the first w columns of the next
// line. Free-format reads (the data and start-value files) start on a new line
// and take values separated by blanks, tabs, commas or line ends, with r*v
// repeat counts. Output fields round to nearest with exact ties away from zero
// and show a row of asterisks when the value does not fit.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace rps {

// Reads a file line by line, counting lines for the error messages.
class LineReader {
 public:
  // The longest line read, without its line end. No control or data line
  // comes near it. A longer one is an input error, found once two characters
  // beyond the bound (room for the CR of a CR LF end, and one more) have
  // been taken, so that whatever the input a line holds no more than that.
  static constexpr std::size_t kMaxLength = 65536;

  LineReader(std::istream& in, std::string file_name);

  // The next line without its line end; false at the end of the file.
  bool next_line(std::string& line);
  // Number of the line last returned (0 before the first).
  int line_number() const { return line_; }
  const std::string& file() const { return file_; }
  // Ends the run with an input error at the current line.
  [[noreturn]] void fail(const std::string& what) const;
  // The line last returned, as next_line gave it (for the listing of what
  // was read and for the checks of what a field's columns leave out).
  const std::string& last_line() const { return last_; }

 private:
  std::istream& in_;
  std::string file_;
  int line_ = 0;
  std::string last_;
};

// --- Fixed-column input ---------------------------------------------------
// Each call reads the next line; `name` names the value in error messages.
// A missing line is an input error.

// Integer in columns 1..width: blanks ignored, a comma ends the field early,
// all blanks read 0.
int read_int_field(LineReader& in, int width, std::string_view name);
// Real in columns 1..width; without a decimal point the digits carry
// `implied` implied decimals (150 reads 1.5 with 2). Exponent E or D.
double read_real_field(LineReader& in, int width, int implied, std::string_view name);
// Text in columns 1..width, padded with blanks to exactly `width` characters.
// A control character (a byte below 32, or 127) becomes a blank, since the
// title is copied into written lines; bytes from 128 on (UTF-8 or Latin-1
// text) are kept.
std::string read_title_field(LineReader& in, int width);

// --- Free-format input ----------------------------------------------------
// One read operation: it starts at the beginning of the next line and takes
// values as asked, going on to later lines while it needs more; the rest of
// its last line is ignored once the operation is destroyed.
class FreeRead {
 public:
  FreeRead(LineReader& in, std::string what);
  int next_int(std::string_view name);
  double next_real(std::string_view name);
  // The token of the value last taken (the value of a repeat r*v) and the
  // line it stands on.
  const std::string& last_token() const { return token_; }
  int last_token_line() const { return token_line_; }
  // What the operation leaves unread: the rest of its current line, and the
  // copies of a repeated value that it did not take.
  std::string_view rest_of_line() const;
  long repeats_left() const { return repeat_left_; }

 private:
  std::string next_token(std::string_view name);
  LineReader& in_;
  std::string what_;
  std::string line_;
  std::size_t pos_ = 0;
  bool started_ = false;
  std::string repeat_value_;
  long repeat_left_ = 0;
  std::string token_;
  int token_line_ = 0;
};

// Parses one free-format real number (no implied decimals); false when the
// token is not a number or the number is beyond the range of a double.
bool parse_free_real(std::string_view token, double& value);

// --- Fixed-column output --------------------------------------------------
// Integer right-aligned in w columns.
std::string fmt_int(long long value, int w);
// Fixed point, w columns with d decimals (d = 0 keeps the point). A 0 stands
// before the point for magnitudes below 1 when there is room; a value that
// rounds to zero has no minus sign; NaN and infinities show as asterisks.
std::string fmt_fix(double value, int w, int d);
// Exponential with a mantissa in [0.1, 1): w columns, d decimals, letter D
// and a signed two-digit exponent (three digits drop the letter).
std::string fmt_exp(double value, int w, int d);
// The same fields written into exactly w characters at `out`, without
// allocating (for the line of every likelihood evaluation).
void int_into(char* out, long long value, int w);
void fix_into(char* out, double value, int w, int d);
// n blanks.
std::string blanks(int n);

// Writes one line and its CR LF. When `file` is given, a failed write ends
// the run with an input/output error naming it.
void put_line(std::ostream& os, std::string_view text, const char* file = nullptr);

}  // namespace rps
