// What the readers of the input files saw, kept while they read: every value
// as it was read (rpse --check lists them), and warnings about readings that
// the field rules allow but that are seldom what the writer of the file
// meant (every run prints them on standard error before it fits). Nothing
// here changes what is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rps {

struct ReadValue {
  std::string file;
  int line = 0;         // line of the file it was read from
  std::string text;     // as written: the field's columns, or the token
  std::string value;    // what it was read as
  std::string meaning;  // what it is
};

struct InputNotes {
  std::vector<ReadValue> values;
  std::vector<std::string> warnings;  // each "FILE line N: what"
  // Lines of a file that no read reached and that hold something: the
  // control file after its last needed line, the data after the table.
  // The first kKeptUnread of them are kept; unread_lines counts them all.
  static constexpr std::size_t kKeptUnread = 20;
  std::vector<ReadValue> unread;
  long unread_lines = 0;
  long data_values = 0;     // values taken from the data file
  long data_left_over = 0;  // numbers after the last of them, never read
  int data_left_from = 0;   // the line of the first number left over

  void read(const std::string& file, int line, std::string text, std::string value,
            std::string meaning);
  void warn(const std::string& file, int line, const std::string& what);
  // A line that no read reaches and that holds something.
  void not_read(const std::string& file, int line, const std::string& text);
};

// The shortest decimal text that reads back as v ("0.01", "1.5", "38").
std::string number_text(double v);
// A bound or a limit for people: six significant digits ("0.001", "0.999").
std::string short_number(double v);
// Text with blanks trimmed at both ends.
std::string trimmed(std::string_view text);
// The numbers among the blank- or comma-separated tokens of a text (a repeat
// r*v counts r); counts saturate at the largest long.
long count_numbers(std::string_view text);
// a + b for counts of at least 0, saturating at the largest long.
long add_counts(long a, long b);

}  // namespace rps
