/*
 * Writes and reads back RATERS.json, the record that ties a case's items and levels to the columns
 * and values of its table. raters_text builds the text by hand to control its line layout and
 * leaves only string escaping to the JSON library. read_raters_file goes the other way and checks
 * each member before using it, with levels read before the mapping that refers to them. Problems
 * it finds in the content end the run through fail, under the file's name. Two formats exist, and
 * the second is used only when there is a mapping or a given list of missing values.
 */
#include "import/raters_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

using json = nlohmann::json;

// Bytes that are not valid UTF-8 become the replacement character; the library's default would
// throw on them.
std::string quoted(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

template <class T, class F>
std::string list(const std::vector<T>& items, F each) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) out += (k == 0 ? "" : ", ") + each(items[k]);
  return out + "]";
}

// RunEnd is no JSON exception, so a failure raised inside the try blocks of read_raters_file
// passes their handlers with its own message intact.
[[noreturn]] void fail(const std::string& what) {
  throw RunEnd{EndKind::InputError, kRatersFile, 0, what};
}

// The text of element `index` of the array that follows the member name
// `key` in `text`, as the file writes it (cut when long); empty when it is
// not found. The parser keeps no source text, so the file is searched: the
// first quoted `key` followed by a colon and a bracket.
std::string written_element(const std::string& text, const std::string& key, std::size_t index) {
  const auto blank = [&](std::size_t k) {
    return k < text.size() &&
           (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n');
  };
  const std::string quoted_key = "\"" + key + "\"";
  // The key may also occur as a plain string, for example as a rater's name. Such a place lacks
  // the colon or the bracket, and the search goes on after it.
  for (std::size_t at = text.find(quoted_key); at != std::string::npos;
       at = text.find(quoted_key, at + 1)) {
    std::size_t k = at + quoted_key.size();
    while (blank(k)) ++k;
    if (k >= text.size() || text[k] != ':') continue;
    ++k;
    while (blank(k)) ++k;
    if (k >= text.size() || text[k] != '[') continue;
    ++k;
    for (std::size_t element = 0;; ++element) {
      while (blank(k)) ++k;
      const std::size_t begin = k;
      int depth = 0;
      bool in_string = false;
      for (; k < text.size(); ++k) {
        const char c = text[k];
        // Inside a string, brackets and commas are text. A backslash skips the character after it,
        // so an escaped quote does not end the string.
        if (in_string) {
          if (c == '\\') {
            ++k;
          } else if (c == '"') {
            in_string = false;
          }
        } else if (c == '"') {
          in_string = true;
        } else if (c == '[' || c == '{') {
          ++depth;
        } else if (c == ']' || c == '}') {
          // A closing bracket at depth 0 belongs to the array itself and ends its last element;
          // deeper ones only close something nested.
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
      }
      // A backslash at the very end of the text can push k past its size, hence the min.
      std::size_t end = std::min(k, text.size());
      while (end > begin && blank(end - 1)) --end;
      if (element == index) {
        constexpr std::size_t kShown = 40;
        const std::string t = text.substr(begin, end - begin);
        return t.size() > kShown ? t.substr(0, kShown) + "..." : t;
      }
      // Anything but a comma here means the array ended before the wanted element.
      if (k >= text.size() || text[k] != ',') return "";
      ++k;
    }
  }
  return "";
}

// The positions of "columns": whole numbers from 1 to the largest int; the
// parser would wrap 4294967297 to 1 and cut 1.9 to 1.
std::vector<int> column_positions(const json& list, const std::string& text) {
  if (!list.is_array()) fail("\"columns\" is not a list of positions");
  std::vector<int> out;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const json& v = list[k];
    constexpr int kLargest = std::numeric_limits<int>::max();
    // The parser stores whole numbers without a minus sign as unsigned, so negative ones fall
    // through to the error. Comparing in 64 bits before the cast is what keeps 4294967297 from
    // turning into 1.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() >= 1 &&
        v.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargest)) {
      out.push_back(static_cast<int>(v.get<std::uint64_t>()));
      continue;
    }
    // 3.0 and 3e0 are whole numbers too.
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // The range is tested before the cast, as converting a double that does not fit an int is
      // undefined. 3.0 passes, 1.9 fails the floor test.
      if (d >= 1.0 && d <= static_cast<double>(kLargest) && std::floor(d) == d) {
        out.push_back(static_cast<int>(d));
        continue;
      }
    }
    // The message quotes the file's own spelling where it can be found, and otherwise the parsed
    // value.
    std::string shown = written_element(text, "columns", k);
    if (shown.empty()) shown = v.dump(-1, ' ', false, json::error_handler_t::replace);
    fail("\"columns\" holds " + shown + " as the position of rater " + std::to_string(k + 1) +
         "; a position is a whole number from 1 (the first column) to " +
         std::to_string(std::numeric_limits<int>::max()));
  }
  return out;
}

// The members "recode" and "missing" of the second format into `scale`,
// whose levels are read: every recoded value once, on a level from 1 to
// MC, every level with a value, and no value both a rating and a missing
// one.
void read_mapping(const json& j, LevelScale& scale) {
  // scale.count() bounds the levels below, so the level texts must be in the scale already.
  // Members that are absent or of another type throw a JSON exception, which read_raters_file
  // turns into its own message.
  const json& recode = j.at("recode");
  if (!recode.is_array()) fail("\"recode\" is not a list of values and their levels");
  std::vector<RecodedValue> values;
  for (const json& e : recode) {
    if (!e.is_object() || !e.contains("value") || !e.contains("level") ||
        !e.at("value").is_string() || !e.at("level").is_number_integer()) {
      fail("\"recode\" holds " +
           shown(e.dump(-1, ' ', false, json::error_handler_t::replace), kShownText) +
           ", not {\"value\": \"text\", \"level\": number}");
    }
    // Read wider than int so that a large level is refused by the range check, not cut down to a
    // valid one first.
    const auto level = e.at("level").get<long long>();
    RecodedValue v{TableValue(e.at("value").get<std::string>()), 0};
    if (level < 1 || level > scale.count()) {
      fail("\"recode\" maps " + in_quotes(v.value.text) + " to level " + std::to_string(level) +
           ", but \"levels\" names levels 1 to " + std::to_string(scale.count()));
    }
    v.level = static_cast<int>(level);
    for (const RecodedValue& w : values) {
      if (w.value.same_as(v.value)) fail("\"recode\" maps " + in_quotes(v.value.text) + " twice");
    }
    values.push_back(std::move(v));
  }
  // An empty mapping is allowed: raters_text writes one when only the missing values were given.
  if (!values.empty()) {
    for (int l = 1; l <= scale.count(); ++l) {
      if (std::none_of(values.begin(), values.end(),
                       [&](const RecodedValue& v) { return v.level == l; })) {
        fail("\"recode\" maps no value to level " + std::to_string(l));
      }
    }
  }
  MissingValues missing;
  // A new MissingValues starts with the three default values, which must not mix with the recorded
  // list. That list may be empty, and then no cell counts as missing.
  missing.values.clear();
  missing.given = true;
  for (const std::string& t : j.at("missing").get<std::vector<std::string>>()) {
    TableValue m(t);
    for (const RecodedValue& v : values) {
      if (v.value.same_as(m)) {
        fail(in_quotes(m.text) + " is both in \"recode\" and in \"missing\"");
      }
    }
    missing.values.push_back(std::move(m));
  }
  scale.missing = std::move(missing);
  // With a mapping the scale ends up as recoded_levels leaves it, not numeric and without values,
  // whatever "numeric_levels" said.
  if (!values.empty()) {
    scale.numeric = false;
    scale.values.clear();
    scale.recode = std::move(values);
  }
}

}  // namespace

bool reserved_rater_name(const std::string& name) {
  if (name == kCellColumn || name == kPositiveRatingsColumn) return true;
  return std::find(std::begin(kPatternValueColumns), std::end(kPatternValueColumns), name) !=
         std::end(kPatternValueColumns);
}

std::string read_raters_text(const std::filesystem::path& p) {
  InputFile in(p, kRatersFile, false);
  std::string text;
  char buffer[4096];
  // The last, short block makes read fail but still leaves its bytes in gcount, so the second
  // condition keeps them. The size is checked after each block, so a huge file is given up soon
  // after the limit.
  while (in.stream().read(buffer, sizeof buffer) || in.stream().gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.stream().gcount()));
    if (text.size() > kMaxRatersBytes) {
      fail("the file is larger than 1 MiB, far more than names take");
    }
  }
  // The loop also stops on a read error, which must not pass for the end of the file.
  if (in.stream().bad()) fail("the file cannot be read");
  return text;
}

// Sends the text through quoted and the parser, which gives what a reader of the file will see. It
// differs from the input only where bytes are not valid UTF-8, so names from a table can be
// compared with recorded ones.
std::string as_written(const std::string& text) {
  return json::parse(quoted(text)).get<std::string>();
}

bool recorded_mapping(const LevelScale& scale) { return scale.recoded() || scale.missing.given; }

std::string raters_text(const RatersFile& r) {
  const char* format = recorded_mapping(r.scale) ? kRatersFormatRecoded : kRatersFormat;
  std::string out = "{\"format\": " + quoted(format) + ", \"source\": " + quoted(r.source) +
                    ", \"delimiter\": " + quoted(std::string(1, r.delimiter)) + ",\r\n";
  out += " \"raters\": " + list(r.raters, quoted) +
         ", \"columns\": " + list(r.columns, [](int c) { return std::to_string(c); }) + ",\r\n";
  out += " \"levels\": " + list(r.scale.texts, quoted) +
         ", \"numeric_levels\": " + (r.scale.numeric ? "true" : "false") +
         ", \"layout\": " + quoted(layout_name(r.layout));
  // The first format ends here, without the two members that read_mapping expects of the second.
  if (!recorded_mapping(r.scale)) return out + "}\r\n";
  out += ",\r\n \"recode\": " + list(r.scale.recode, [](const RecodedValue& v) {
           return "{\"value\": " + quoted(v.value.text) +
                  ", \"level\": " + std::to_string(v.level) + "}";
         });
  out += ",\r\n \"missing\": " +
         list(r.scale.missing.values, [](const TableValue& v) { return quoted(v.text); }) + "}\r\n";
  return out;
}

RatersFile read_raters_file(const std::filesystem::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone is not reported as a
  // missing file but goes on to be opened.
  if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
    fail(
        "the file is missing: run rpse import first, which writes it with DATA.RPS and "
        "INPUT.RPS");
  }
  const std::string text = read_raters_text(p);
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    fail("the file is not JSON (" + shown(e.what(), kShownList) + ")");
  }
  RatersFile r;
  try {
    // The object test has to come first, because value throws on anything that is not an object.
    if (!j.is_object() ||
        (j.value("format", "") != kRatersFormat && j.value("format", "") != kRatersFormatRecoded)) {
      fail(std::string("the file does not begin {\"format\": \"") + kRatersFormat + "\" (or \"" +
           kRatersFormatRecoded + "\")");
    }
    const bool mapped = j.at("format").get<std::string>() == kRatersFormatRecoded;
    r.source = j.at("source").get<std::string>();
    const std::string delimiter = j.at("delimiter").get<std::string>();
    if (delimiter != "," && delimiter != "\t") fail("the delimiter must be \",\" or \"\\t\"");
    r.delimiter = delimiter[0];
    r.raters = j.at("raters").get<std::vector<std::string>>();
    r.columns = column_positions(j.at("columns"), text);
    // Entry k of one list describes entry k of the other, so lists of different length could not
    // be paired.
    if (r.raters.empty() || r.raters.size() != r.columns.size()) {
      fail("\"raters\" and \"columns\" must list the same number of columns, at least one");
    }
    const auto texts = j.at("levels").get<std::vector<std::string>>();
    const bool numeric = j.at("numeric_levels").get<bool>();
    if (numeric) {
      std::vector<double> values;
      for (const std::string& t : texts) {
        const auto v = rating_number(t);
        if (!v)
          fail("the level " + in_quotes(t) + " is not a number, but \"numeric_levels\" is true");
        // Strict ascent means that the sorting and removal of repeats in numeric_levels change
        // nothing, and each number keeps the level its place in the file gives it. Only its text
        // may change, from "1.0" to "1".
        if (!values.empty() && !(*v > values.back())) {
          fail("the numeric levels must ascend");
        }
        values.push_back(*v);
      }
      r.scale = numeric_levels(values);
    } else {
      r.scale.numeric = false;
      r.scale.texts = texts;
    }
    // Must follow the branches above: it needs the number of levels, and the assignment from
    // numeric_levels would wipe out what it sets. In the first format the scale keeps the default
    // missing values.
    if (mapped) read_mapping(j, r.scale);
    const std::string layout = j.at("layout").get<std::string>();
    if (layout == "full") {
      r.layout = Layout::Full;
    } else if (layout == "indexed") {
      r.layout = Layout::Indexed;
    } else if (layout == "panel") {
      r.layout = Layout::Panel;
    } else {
      fail("the layout " + in_quotes(layout) + " is none of full, indexed and panel");
    }
  } catch (const json::exception& e) {
    fail("a member is missing or of the wrong kind (" + shown(e.what(), kShownList) + ")");
  }
  return r;
}

}  // namespace rps
