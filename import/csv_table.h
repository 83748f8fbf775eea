// A table of comma- or tab-separated values as RFC 4180 writes it: a header
// line with the names of the columns, then one record a row. Quoted fields
// may hold the delimiter, doubled quotes and line breaks; unquoted fields
// lose the blanks around them. Lines end with LF or CR LF, empty lines are
// passed over, and a UTF-8 byte order mark at the start is skipped.
//
// The reader goes through the file in pieces and hands on one row at a
// time, so that its memory does not grow with the rows; a field longer than
// kMaxFieldBytes or a row longer than kMaxRowBytes stops it where it begins.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

// A cell of a table of ratings is a few bytes, a name a few words: a field
// of more than 64 KiB or a row of more than 1 MiB is not a table of
// ratings (a file given by mistake, a quote never closed).
inline constexpr std::size_t kMaxFieldBytes = std::size_t{1} << 16;
inline constexpr std::size_t kMaxRowBytes = std::size_t{1} << 20;

struct CsvRecord {
  int line = 0;                     // line of the file on which the record begins
  std::vector<std::string> fields;  // the fields, unquoted
  std::size_t begin = 0;            // the record's text in the file (after a byte order
  std::size_t end = 0;              // mark): [begin, end), without its line end
};

struct CsvTable {
  std::string shown;            // the file's name in messages
  char delimiter = ',';         // ',' or '\t'
  bool bom = false;             // whether the file began with a UTF-8 byte order mark
  std::string text;             // the file's contents without the byte order mark, when kept
  CsvRecord header;             // the first record: the names of the columns
  std::vector<CsvRecord> rows;  // the rows, when kept (parse_csv)

  // The record's text as the file has it (quotes and all), for writing it
  // out again unchanged; only when the text is kept.
  std::string_view raw(const CsvRecord& r) const {
    return std::string_view(text).substr(r.begin, r.end - r.begin);
  }
};

// Called once the header is read, and then for every row in the order of
// the file, with the table read so far (the header); rows are not kept.
using CsvHeaderSink = std::function<void(const CsvTable&)>;
using CsvRowSink = std::function<void(const CsvTable&, const CsvRecord&)>;

// Whether a file of this name is read with tabs between its fields (its
// name ends in .tsv, in any case).
bool tab_separated_name(const std::filesystem::path& p);

// Reads the file at `p` (`shown` names it in messages) piece by piece,
// handing on each row without keeping it; the file's text is kept in the
// table when `keep_text` (so that raw() gives each row's text), otherwise
// not. Every record must have as many fields as the header. Throws
// RunEnd{InputError} naming the file and the line: a file that cannot be
// read, an empty file, a quote inside an unquoted field or after a closing
// quote, a quoted field that is never closed, a record of another length
// than the header, a line that ends with a carriage return alone, a field
// or a row beyond the limits above; and whatever the sinks throw.
CsvTable scan_csv_file(const std::filesystem::path& p, const std::string& shown, char delimiter,
                       bool keep_text, const CsvHeaderSink& on_header, const CsvRowSink& each_row);

// Parses `text` as scan_csv_file parses a file's contents, the text and
// the rows kept (for the tests and the fuzzers).
CsvTable parse_csv(std::string text, const std::string& shown, char delimiter);

}  // namespace rps
