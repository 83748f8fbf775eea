#include "import/csv_table.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <sstream>

#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// libcsv's parser state before a row has begun (its pstate after csv_init
// and after every record's end); the header declares no name for it.
constexpr int kRowNotBegun = 0;

[[noreturn]] void fail(const std::string& shown, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, shown, line, what};
}

// What the parser's callbacks build, one record at a time.
struct Builder {
  CsvTable* table = nullptr;
  std::vector<CsvRecord> records;
  CsvRecord current;
  int line = 0;                // line being fed
  std::size_t line_begin = 0;  // its offset in the text
  std::size_t line_end = 0;    // offset of its line end (or of the end of the text)
  int ends_in_line = 0;        // records that ended within the line being fed
};

void on_field(void* data, std::size_t size, void* user) {
  auto* b = static_cast<Builder*>(user);
  b->current.fields.emplace_back(data == nullptr ? ""
                                                 : std::string(static_cast<char*>(data), size));
}

void on_record(int, void* user) {
  auto* b = static_cast<Builder*>(user);
  b->current.end = b->line_end;
  b->records.push_back(std::move(b->current));
  b->current = CsvRecord{};
  ++b->ends_in_line;
}

struct Parser {
  csv_parser p{};
  bool live = false;
  ~Parser() {
    if (live) csv_free(&p);
  }
};

}  // namespace

bool tab_separated_name(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".tsv";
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
  const std::string& t = table.text;

  Parser parser;
  // Strict: a quote inside an unquoted field or right after a closing quote
  // is an error, and so is a quoted field that the file never closes.
  if (csv_init(&parser.p, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    fail(shown, 0, "the reader of the file cannot start (out of memory)");
  }
  parser.live = true;
  csv_set_delim(&parser.p, static_cast<unsigned char>(delimiter));
  // Blanks around an unquoted field are not part of it; a tab is one only
  // when it does not separate the fields.
  if (delimiter == '\t') {
    csv_set_space_func(&parser.p, [](unsigned char c) -> int { return c == ' '; });
  }
  Builder b;
  b.table = &table;
  // Fed one line at a time, so that every record knows the line it begins
  // on and the text it came from.
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t nl = t.find('\n', pos);
    const std::size_t next = nl == std::string::npos ? t.size() : nl + 1;
    ++b.line;
    b.line_begin = pos;
    b.line_end = nl == std::string::npos ? t.size() : nl;
    if (b.line_end > pos && t[b.line_end - 1] == '\r') --b.line_end;
    if (parser.p.pstate == kRowNotBegun && b.current.fields.empty()) {
      // A record that starts now starts on this line; an empty line starts
      // none, and the next line takes its place.
      b.current.line = b.line;
      b.current.begin = pos;
    }
    b.ends_in_line = 0;
    const std::size_t fed =
        csv_parse(&parser.p, t.data() + pos, next - pos, on_field, on_record, &b);
    if (fed != next - pos) {
      if (csv_error(&parser.p) == CSV_EPARSE) {
        fail(shown, b.line,
             "a quote inside a field that does not begin with one, or text after a field's "
             "closing quote (a quote inside a quoted field is written twice: \"\")");
      }
      fail(shown, b.line, "the reader ran out of memory");
    }
    // A record that ended inside the line, before its end, and another that
    // began after it on the same line: a carriage return alone ended it.
    if (b.ends_in_line > 1 || (b.ends_in_line == 1 && parser.p.pstate != kRowNotBegun)) {
      fail(shown, b.line,
           "a line ends with a carriage return alone; save the file with LF or CR LF line ends");
    }
    pos = next;
  }
  b.line_end = t.size();
  if (csv_fini(&parser.p, on_field, on_record, &b) != 0) {
    fail(shown, b.current.line,
         "a quoted field that begins on this line has no closing quote before the end of the file");
  }
  if (b.records.empty()) {
    fail(shown, 0, "the file is empty; its first line must hold the names of the columns");
  }
  table.header = std::move(b.records.front());
  table.rows.assign(std::make_move_iterator(b.records.begin() + 1),
                    std::make_move_iterator(b.records.end()));
  const std::size_t width = table.header.fields.size();
  for (const CsvRecord& r : table.rows) {
    if (r.fields.size() != width) {
      fail(shown, r.line,
           "the row has " + std::to_string(r.fields.size()) +
               (r.fields.size() == 1 ? " field" : " fields") + " where the header (line " +
               std::to_string(table.header.line) + ") has " + std::to_string(width));
    }
  }
  return table;
}

CsvTable read_csv(const std::filesystem::path& p, const std::string& shown, char delimiter) {
  InputFile file(p, shown, false);
  std::ostringstream all;
  all << file.stream().rdbuf();
  if (file.stream().bad()) fail(shown, 0, "the file cannot be read");
  return parse_csv(std::move(all).str(), shown, delimiter);
}

}  // namespace rps
