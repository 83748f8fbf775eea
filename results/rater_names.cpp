#include "results/rater_names.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/raters_file.h"
#include "model/parameter_layout.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

using nlohmann::json;

// The line (from 1) of byte `offset` of `text`.
int line_of(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(),
                                         text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The line of the member `key` of the top-level object: where its quoted
// name stands first followed by a colon. The parser keeps no positions, so
// the text is searched; 0 when the key is not found.
int key_line(const std::string& text, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  for (std::size_t at = text.find(quoted); at != std::string::npos;
       at = text.find(quoted, at + 1)) {
    std::size_t k = at + quoted.size();
    while (k < text.size() &&
           (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) {
      ++k;
    }
    if (k < text.size() && text[k] == ':') return line_of(text, at);
  }
  return 0;
}

// "RATERS.json line N: " (or "RATERS.json: " without a line).
std::string where(int line) {
  return std::string(kRatersFile) + (line > 0 ? " line " + std::to_string(line) : "") + ": ";
}

RaterNames ignored(const std::string& why) {
  RaterNames n;
  // One short line of valid UTF-8 with no control character, whatever
  // bytes of the file the reason quotes.
  n.warning = bounded_line(shown(why), kMaxMessageLine - 100) + "; the file is ignored";
  return n;
}

// The strings of member `key`, which must be an array of `count` distinct,
// non-empty strings; `what` names them in the warning. Empty `why` when
// they are.
std::vector<std::string> string_list(const json& j, const std::string& text, const char* key,
                                     int count, const char* what, const char* counted,
                                     std::string& why) {
  const int line = key_line(text, key);
  std::vector<std::string> out;
  if (!j.contains(key)) {
    why = where(0) + "there is no \"" + key + "\" list";
    return out;
  }
  const json& list = j.at(key);
  if (!list.is_array()) {
    why = where(line) + "\"" + key + "\" is not a list";
    return out;
  }
  for (const json& v : list) {
    if (!v.is_string()) {
      why = where(line) + "\"" + key + "\" holds " + shown(v.dump(), kShownText) +
            ", not a string in quotes";
      return out;
    }
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty()) {
      why = where(line) + "\"" + key + "\" holds an empty " + what;
      return out;
    }
    if (std::find(out.begin(), out.end(), s) != out.end()) {
      why = where(line) + "\"" + key + "\" holds the " + what + " " + shown(v.dump(), kShownText) +
            " twice";
      return out;
    }
    out.push_back(s);
  }
  if (static_cast<int>(out.size()) != count) {
    why = where(line) + "\"" + key + "\" holds " + std::to_string(out.size()) + " " + what +
          (out.size() == 1 ? "" : "s") + ", but the design has " + counted + " = " +
          std::to_string(count);
  }
  return out;
}

}  // namespace

RaterNames parse_rater_names(const std::string& text, int items, int levels) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    // nlohmann's message: "[json.exception.parse_error.101] parse error at
    // line 1, column 5: syntax error while parsing ..."; the part after the
    // position says what was wrong.
    std::string what = e.what();
    const std::size_t column = what.find("column ");
    const std::size_t colon =
        column == std::string::npos ? what.find("]") : what.find(": ", column);
    if (colon != std::string::npos) what.erase(0, colon + 2);
    return ignored(where(line_of(text, e.byte == 0 ? 0 : e.byte - 1)) + "not valid JSON (" +
                   shown(what, kShownList) + ")");
  }
  if (!j.is_object()) return ignored(where(1) + "not a JSON object of names");
  const int format_line = key_line(text, "format");
  if (!j.contains("format")) {
    return ignored(where(0) + "there is no \"format\"; a file of rater names has \"format\": \"" +
                   kRatersFormat + "\"");
  }
  // The second format adds the import's mapping of values to levels, which
  // the names do not need.
  if (j["format"] != kRatersFormat && j["format"] != kRatersFormatRecoded) {
    return ignored(where(format_line) + "the format is " + shown(j["format"].dump(), kShownText) +
                   ", not \"" + kRatersFormat + "\" (or \"" + kRatersFormatRecoded + "\")");
  }
  std::string why;
  RaterNames n;
  n.raters = string_list(j, text, "raters", items, "name", "NITEMS", why);
  if (!why.empty()) return ignored(why);
  n.levels = string_list(j, text, "levels", levels, "level label", "MC", why);
  if (!why.empty()) return ignored(why);
  // Every column of the patterns' file keeps one name.
  for (const std::string& r : n.raters) {
    if (reserved_rater_name(r)) {
      return ignored(where(key_line(text, "raters")) + "the rater name " + in_quotes(r) +
                     " is the name of another column of the patterns' CSV file");
    }
  }
  return n;
}

RaterNames read_rater_names(const std::filesystem::path& folder, int items, int levels) {
  const std::filesystem::path p = folder / kRatersFile;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(p, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  std::string text;
  try {
    text = read_raters_text(p);
  } catch (const RunEnd& end) {
    return ignored(where(0) + end.message);
  }
  return parse_rater_names(text, items, levels);
}

std::string shown_rater(const std::vector<std::string>& names, int I) {
  if (I < 1 || static_cast<std::size_t>(I) > names.size()) return "";
  return shortened_text(shown(names[static_cast<std::size_t>(I - 1)]), kShownRaterColumns);
}

int parameter_rater(const RunState& rs, int P) {
  if (rs.IVARY == 1 || P <= kLatentParameters || P > rs.NV) return 0;
  if (P <= kLatentParameters + rs.NSLOPE) {
    // One slope for several items belongs to none of them.
    return rs.NSLOPE == rs.NITEMS ? P - kLatentParameters : 0;
  }
  const int t = P - kLatentParameters - 1 - rs.NSLOPE;  // from 0, levels fastest
  return rs.NTHR == rs.NITEMS ? t / (rs.MC - 1) + 1 : 0;
}

}  // namespace rps
