// A table of comma- or tab-separated values as RFC 4180 writes it: a header
// line with the names of the columns, then one record a row. Quoted fields
// may hold the delimiter, doubled quotes and line breaks; unquoted fields
// lose the blanks around them. Lines end with LF or CR LF, empty lines are
// passed over, and a UTF-8 byte order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

struct CsvRecord {
  int line = 0;                     // line of the file on which the record begins
  std::vector<std::string> fields;  // the fields, unquoted
  std::size_t begin = 0;            // the record's text in CsvTable::text: [begin, end),
  std::size_t end = 0;              // without its line end
};

struct CsvTable {
  std::string shown;     // the file's name in messages
  char delimiter = ',';  // ',' or '\t'
  bool bom = false;      // whether the file began with a UTF-8 byte order mark
  std::string text;      // the file's contents, without the byte order mark
  CsvRecord header;      // the first record: the names of the columns
  std::vector<CsvRecord> rows;

  // The record's text as the file has it (quotes and all), for writing it
  // out again unchanged.
  std::string_view raw(const CsvRecord& r) const {
    return std::string_view(text).substr(r.begin, r.end - r.begin);
  }
};

// Whether a file of this name is read with tabs between its fields (its
// name ends in .tsv, in any case).
bool tab_separated_name(const std::filesystem::path& p);

// Reads the file at `p` (`shown` names it in messages). Every record must
// have as many fields as the header. Throws RunEnd{InputError} naming the
// file and the line: a file that cannot be read, an empty file, a header
// without rows, a quote inside an unquoted field or after a closing quote,
// a quoted field that is never closed, a record of another length than the
// header, a line that ends with a carriage return alone.
CsvTable read_csv(const std::filesystem::path& p, const std::string& shown, char delimiter);

// Parses `text` as read_csv parses a file's contents (for the tests and
// the fuzzers).
CsvTable parse_csv(std::string text, const std::string& shown, char delimiter);

}  // namespace rps
