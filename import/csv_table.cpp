#include "import/csv_table.h"

#include <csv.h>

#include <algorithm>
#include <cctype>

#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// libcsv's parser state before a row has begun (its pstate after csv_init
// and after every record's end); the header declares no name for it.
constexpr int kRowNotBegun = 0;

// The parser is fed at most this much at a time, so that a field or a row
// beyond its limit is found after at most one piece more.
constexpr std::size_t kPiece = std::size_t{1} << 16;

[[noreturn]] void fail(const std::string& shown, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, shown, line, what};
}

std::string bytes_words(std::size_t n) {
  return std::to_string(n) + " bytes (" +
         (n >= (std::size_t{1} << 20) ? std::to_string(n >> 20) + " MiB"
                                      : std::to_string(n >> 10) + " KiB") +
         ")";
}

// The reader of one table: fed the file's text in pieces of any size, it
// numbers the lines, hands the header and the rows on as they end, and
// stops at the first fault. libcsv's callbacks only record what they see:
// nothing is thrown through the C library, and the sinks run between two
// pieces.
class Scanner {
 public:
  Scanner(CsvTable& table, const CsvHeaderSink& on_header, const CsvRowSink& each_row)
      : table_(table), on_header_(on_header), each_row_(each_row) {
    // Strict: a quote inside an unquoted field or right after a closing
    // quote is an error, and so is a quoted field that the file never closes.
    if (csv_init(&p_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
      fail(table_.shown, 0, "the reader of the file cannot start (out of memory)");
    }
    csv_set_delim(&p_, static_cast<unsigned char>(table_.delimiter));
    // Blanks around an unquoted field are not part of it; a tab is one only
    // when it does not separate the fields.
    if (table_.delimiter == '\t') {
      csv_set_space_func(&p_, [](unsigned char c) -> int { return c == ' '; });
    }
  }
  ~Scanner() { csv_free(&p_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void feed(std::string_view text) {
    while (!text.empty()) {
      if (at_line_start_) begin_line();
      const std::size_t nl = text.find('\n');
      const std::size_t n = std::min(nl == std::string_view::npos ? text.size() : nl + 1, kPiece);
      const std::string_view piece = text.substr(0, n);
      const std::size_t fed = csv_parse(&p_, piece.data(), piece.size(), on_field, on_record, this);
      if (fed != piece.size()) {
        if (csv_error(&p_) == CSV_EPARSE) {
          fail(table_.shown, line_,
               "a quote inside a field that does not begin with one, or text after a field's "
               "closing quote (a quote inside a quoted field is written twice: \"\")");
        }
        fail(table_.shown, line_, "the reader ran out of memory");
      }
      const char before = piece.size() >= 2 ? piece[piece.size() - 2] : last_;
      offset_ += piece.size();
      last_ = piece.back();
      check_limits();
      text.remove_prefix(n);
      if (last_ == '\n') end_line(offset_ - 1 - (before == '\r' ? 1 : 0));
    }
  }

  void finish() {
    if (!at_line_start_) end_line(offset_ - (last_ == '\r' ? 1 : 0));
    if (csv_fini(&p_, on_field, on_record, this) != 0) {
      fail(table_.shown, current_.line,
           "a quoted field that begins on this line has no closing quote before the end of the "
           "file");
    }
    check_limits();
    if (ended_) {
      done_.end = offset_;
      deliver();
    }
    if (!header_seen_) {
      fail(table_.shown, 0, "the file is empty; its first line must hold the names of the columns");
    }
  }

 private:
  static void on_field(void* data, std::size_t size, void* user) {
    auto* s = static_cast<Scanner*>(user);
    if (size > kMaxFieldBytes) s->long_field_ = true;
    s->current_.fields.emplace_back(data == nullptr ? ""
                                                    : std::string(static_cast<char*>(data), size));
  }

  static void on_record(int, void* user) {
    auto* s = static_cast<Scanner*>(user);
    s->done_ = std::move(s->current_);
    s->current_ = CsvRecord{};
    // Only a carriage return alone starts a record inside a line (an error
    // at the line's end); until then the row's length counts from here.
    s->current_.line = s->line_;
    s->current_.begin = s->offset_;
    s->ended_ = true;
    ++s->ends_in_line_;
    ++s->records_;
  }

  void begin_line() {
    ++line_;
    ends_in_line_ = 0;
    if (p_.pstate == kRowNotBegun && current_.fields.empty()) {
      // A record that starts now starts on this line; an empty line starts
      // none, and the next line takes its place.
      current_.line = line_;
      current_.begin = offset_;
    }
    at_line_start_ = false;
  }

  void check_limits() {
    if (long_field_ || p_.entry_pos > kMaxFieldBytes) {
      const bool in_header = !header_seen_ && !(long_field_ && ended_ && records_ > 1);
      fail(table_.shown, long_field_ && ended_ ? done_.line : current_.line,
           in_header ? "a name in the header line is longer than " + bytes_words(kMaxFieldBytes) +
                           "; the names label the results, so rename the column in the header "
                           "line (a few words suffice), or close the quote left open"
                     : "a field of the row that begins on this line is longer than " +
                           bytes_words(kMaxFieldBytes) +
                           ", more than a table of ratings holds (is a quote left open?)");
    }
    const bool in_record = p_.pstate != kRowNotBegun || !current_.fields.empty();
    if (in_record && offset_ - current_.begin > kMaxRowBytes) {
      fail(table_.shown, current_.line,
           "the row that begins on this line is longer than " + bytes_words(kMaxRowBytes) +
               ", more than a table of ratings holds (is a quote left open?)");
    }
  }

  // The line whose end is at `line_end` (its line end excluded) is fed
  // whole: a record that ended in it is complete.
  void end_line(std::size_t line_end) {
    at_line_start_ = true;
    // A record that ended inside the line, before its end, and another that
    // began after it on the same line: a carriage return alone ended it.
    if (ends_in_line_ > 1 || (ends_in_line_ == 1 && p_.pstate != kRowNotBegun)) {
      fail(table_.shown, line_,
           "a line ends with a carriage return alone; save the file with LF or CR LF line ends");
    }
    if (ended_) {
      done_.end = line_end;
      deliver();
    }
  }

  void deliver() {
    ended_ = false;
    if (!header_seen_) {
      header_seen_ = true;
      table_.header = std::move(done_);
      if (on_header_) on_header_(table_);
      return;
    }
    const std::size_t width = table_.header.fields.size();
    if (done_.fields.size() != width) {
      fail(table_.shown, done_.line,
           "the row has " + std::to_string(done_.fields.size()) +
               (done_.fields.size() == 1 ? " field" : " fields") + " where the header (line " +
               std::to_string(table_.header.line) + ") has " + std::to_string(width));
    }
    each_row_(table_, done_);
  }

  CsvTable& table_;
  const CsvHeaderSink& on_header_;
  const CsvRowSink& each_row_;
  csv_parser p_{};
  CsvRecord current_;  // the record being read
  CsvRecord done_;     // the record that ended, handed on at the end of its line
  bool ended_ = false;
  long records_ = 0;  // records ended so far
  bool header_seen_ = false;
  bool long_field_ = false;
  bool at_line_start_ = true;
  int line_ = 0;            // line being fed
  int ends_in_line_ = 0;    // records that ended within it
  std::size_t offset_ = 0;  // bytes fed
  char last_ = '\0';        // the last byte fed
};

}  // namespace

bool tab_separated_name(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".tsv";
}

CsvTable scan_csv_file(const std::filesystem::path& p, const std::string& shown, char delimiter,
                       bool keep_text, const CsvHeaderSink& on_header, const CsvRowSink& each_row) {
  CsvTable table;
  table.shown = shown;
  table.delimiter = delimiter;
  InputFile file(p, shown, false);
  Scanner scanner(table, on_header, each_row);
  std::string buffer(kPiece, '\0');
  bool first = true;
  while (true) {
    file.stream().read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(file.stream().gcount());
    if (got == 0) break;
    std::string_view piece(buffer.data(), got);
    if (first && piece.substr(0, kBom.size()) == kBom) {
      table.bom = true;
      piece.remove_prefix(kBom.size());
    }
    first = false;
    if (keep_text) table.text.append(piece);
    scanner.feed(piece);
  }
  if (file.stream().bad()) fail(shown, 0, "the file cannot be read");
  scanner.finish();
  return table;
}

CsvTable parse_csv(std::string text, const std::string& shown, char delimiter) {
  CsvTable table;
  table.shown = shown;
  table.delimiter = delimiter;
  if (text.compare(0, kBom.size(), kBom) == 0) {
    table.bom = true;
    text.erase(0, kBom.size());
  }
  table.text = std::move(text);
  std::vector<CsvRecord> rows;
  const CsvHeaderSink none;
  const CsvRowSink keep = [&rows](const CsvTable&, const CsvRecord& r) { rows.push_back(r); };
  Scanner scanner(table, none, keep);
  scanner.feed(table.text);
  scanner.finish();
  table.rows = std::move(rows);
  return table;
}

}  // namespace rps
