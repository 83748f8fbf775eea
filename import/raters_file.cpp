#include "import/raters_file.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

using json = nlohmann::json;

std::string quoted(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

template <class T, class F>
std::string list(const std::vector<T>& items, F each) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) out += (k == 0 ? "" : ", ") + each(items[k]);
  return out + "]";
}

[[noreturn]] void fail(const std::string& what) {
  throw RunEnd{EndKind::InputError, kRatersFile, 0, what};
}

}  // namespace

std::string as_written(const std::string& text) {
  return json::parse(quoted(text)).get<std::string>();
}

std::string raters_text(const RatersFile& r) {
  std::string out = "{\"format\": " + quoted(kRatersFormat) + ", \"source\": " + quoted(r.source) +
                    ", \"delimiter\": " + quoted(std::string(1, r.delimiter)) + ",\r\n";
  out += " \"raters\": " + list(r.raters, quoted) +
         ", \"columns\": " + list(r.columns, [](int c) { return std::to_string(c); }) + ",\r\n";
  out += " \"levels\": " + list(r.scale.texts, quoted) +
         ", \"numeric_levels\": " + (r.scale.numeric ? "true" : "false") +
         ", \"layout\": " + quoted(layout_name(r.layout)) + "}\r\n";
  return out;
}

RatersFile read_raters_file(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
    fail(
        "the file is missing: run rpse import first, which writes it with DATA.RPS and "
        "INPUT.RPS");
  }
  InputFile file(p, kRatersFile, false);
  std::ostringstream all;
  all << file.stream().rdbuf();
  json j;
  try {
    j = json::parse(all.str());
  } catch (const json::parse_error& e) {
    fail("the file is not JSON (" + shown(e.what(), kShownList) + ")");
  }
  RatersFile r;
  try {
    if (!j.is_object() || j.value("format", "") != kRatersFormat) {
      fail(std::string("the file does not begin {\"format\": \"") + kRatersFormat + "\"");
    }
    r.source = j.at("source").get<std::string>();
    const std::string delimiter = j.at("delimiter").get<std::string>();
    if (delimiter != "," && delimiter != "\t") fail("the delimiter must be \",\" or \"\\t\"");
    r.delimiter = delimiter[0];
    r.raters = j.at("raters").get<std::vector<std::string>>();
    r.columns = j.at("columns").get<std::vector<int>>();
    if (r.raters.empty() || r.raters.size() != r.columns.size()) {
      fail("\"raters\" and \"columns\" must list the same number of columns, at least one");
    }
    for (int c : r.columns) {
      if (c < 1) fail("a column's position is " + std::to_string(c) + "; positions begin at 1");
    }
    const auto texts = j.at("levels").get<std::vector<std::string>>();
    const bool numeric = j.at("numeric_levels").get<bool>();
    if (numeric) {
      std::vector<double> values;
      for (const std::string& t : texts) {
        const auto v = rating_number(t);
        if (!v)
          fail("the level " + in_quotes(t) + " is not a number, but \"numeric_levels\" is true");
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
