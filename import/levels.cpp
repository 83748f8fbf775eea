#include "import/levels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "run/text.h"

namespace rps {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool missing_rating(std::string_view cell) {
  const std::string_view t = trim(cell);
  return t.empty() || t == "NA" || t == ".";
}

std::optional<double> rating_number(std::string_view cell) {
  std::string_view t = trim(cell);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return std::nullopt;  // "+-1"
  }
  if (t.empty()) return std::nullopt;
  double v = 0.0;
  const char* end = t.data() + t.size();
  const auto res = std::from_chars(t.data(), end, v, std::chars_format::general);
  if (res.ec != std::errc{} || res.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v == 0.0 ? 0.0 : v;  // -0 is 0
}

std::string shortest_text(double v) {
  if (v == 0.0) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

int LevelScale::level_of(std::string_view cell) const {
  if (numeric) {
    const std::optional<double> v = rating_number(cell);
    if (!v) return 0;
    const auto it = std::lower_bound(values.begin(), values.end(), *v);
    return it != values.end() && *it == *v ? static_cast<int>(it - values.begin()) + 1 : 0;
  }
  const std::string_view t = trim(cell);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (texts[k] == t) return static_cast<int>(k) + 1;
  }
  return 0;
}

LevelScale numeric_levels(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  LevelScale s;
  s.numeric = true;
  s.values = std::move(values);
  for (double v : s.values) s.texts.push_back(shortest_text(v));
  return s;
}

std::string labelled_levels(std::string_view list, LevelScale& scale) {
  scale = LevelScale{};
  scale.numeric = false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = list.find(',', pos);
    const std::string_view label = trim(
        list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (label.empty()) return "--levels: a label is empty (labels are separated by commas)";
    if (std::find(scale.texts.begin(), scale.texts.end(), label) != scale.texts.end()) {
      return "--levels: the label " + in_quotes(label) + " is given twice";
    }
    scale.texts.emplace_back(label);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return "";
}

}  // namespace rps
