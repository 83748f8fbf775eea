/*
 * Decides which level, if any, the text of a table cell stands for, and builds the scales that say
 * so from numbers, from a list of labels or from a mapping. Cells and option values go through the
 * same trimming and number reading, so "1", "+1" and " 1.0" are one value throughout. The option
 * readers return an error in words, or an empty string on success. The missing values must be in
 * the scale before recoded_levels runs, since it compares the two lists, and labelled_levels
 * resets the whole scale, so it has to come before both.
 */
#include "import/levels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "run/limits.h"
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

// The whole trimmed text must be one finite number, so "3x" and "1 2" are refused, and so is
// "1,5", as the reading does not depend on the locale.
std::optional<double> rating_number(std::string_view cell) {
  std::string_view t = trim(cell);
  // std::from_chars accepts a minus sign but no plus, so the plus is taken off here. Without the
  // second check "+-1" would then read as -1.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return std::nullopt;  // "+-1"
  }
  if (t.empty()) return std::nullopt;
  double v = 0.0;
  const char* end = t.data() + t.size();
  const auto res = std::from_chars(t.data(), end, v, std::chars_format::general);
  // The general format also accepts "inf" and "nan", which the last test turns away; a number out
  // of range such as 1e999 is caught by the error code.
  if (res.ec != std::errc{} || res.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v == 0.0 ? 0.0 : v;  // -0 is 0
}

// Without a format std::to_chars writes the fewest digits that read back as the same double, which
// fits easily in the buffer. Zero is handled first because -0 would come out as "-0".
std::string shortest_text(double v) {
  if (v == 0.0) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The number is read from the member text, not from t, so text must stay declared before number in
// the struct.
TableValue::TableValue(std::string_view t) : text(trim(t)), number(rating_number(text)) {}

// Two numbers compare by value and two other texts by their characters. A number never matches a
// text that is none, so "1" matches "1.0" but not "one".
bool TableValue::matches(std::string_view trimmed, const std::optional<double>& cell_number) const {
  if (number && cell_number) return *number == *cell_number;
  return !number && !cell_number && text == trimmed;
}

bool TableValue::same_as(const TableValue& other) const {
  return matches(other.text, other.number);
}

int MissingValues::index_of(std::string_view cell) const {
  const std::string_view t = trim(cell);
  // A text that is no number equals only itself; the cell's number is read
  // only when a listed value is a number.
  std::optional<double> v;
  bool read = false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const TableValue& m = values[k];
    if (!m.number) {
      if (m.text == t) return static_cast<int>(k);
      continue;
    }
    // The cell is parsed at most once, however many numbers are listed.
    if (!read) {
      v = rating_number(t);
      read = true;
    }
    if (v && *v == *m.number) return static_cast<int>(k);
  }
  return -1;
}

std::string MissingValues::word(const TableValue& v) {
  return v.text.empty() ? "an empty cell" : shown(v.text, kShownText);
}

std::string MissingValues::words() const {
  if (values.empty()) return "none";
  std::string out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The separator goes in front of each item but the first, and the last one gets " or ": three
    // values read "an empty cell, NA or .".
    out += (k == 0 ? "" : k + 1 == values.size() ? " or " : ", ") + word(values[k]);
  }
  return out;
}

// recoded_levels refuses two entries for one value, so the first match is the only one.
int LevelScale::recoded_index(std::string_view cell) const {
  const std::string_view t = trim(cell);
  const std::optional<double> v = rating_number(t);
  for (std::size_t k = 0; k < recode.size(); ++k) {
    if (recode[k].value.matches(t, v)) return static_cast<int>(k);
  }
  return -1;
}

// A mapping takes precedence over numbers and labels: a cell it does not name gets 0 even if it
// equals a label. The missing values are not looked at here, so a caller has to test for them
// itself to tell a missing rating from an unknown one.
int LevelScale::level_of(std::string_view cell) const {
  if (recoded()) {
    const int k = recoded_index(cell);
    return k < 0 ? 0 : recode[static_cast<std::size_t>(k)].level;
  }
  if (numeric) {
    const std::optional<double> v = rating_number(cell);
    if (!v) return 0;
    // The search needs values ascending and without repeats, as numeric_levels leaves them. With
    // values 1, 3, 5 the cell "3.0" is found at index 1 and is level 2, while "4" lands on 5,
    // differs from it and gives 0.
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
  // std::unique drops only equal neighbours, so it depends on the sort before it: 3, 1, 1, 5
  // becomes 1, 3, 5. texts is then filled in the same order, so index k of both is level k + 1.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  LevelScale s;
  s.numeric = true;
  s.values = std::move(values);
  for (double v : s.values) s.texts.push_back(shortest_text(v));
  return s;
}

// Backslashes have no meaning here, so a label cannot hold a comma. An empty list and a comma at
// the end both produce an empty label and are refused. After an error the scale holds the labels
// read so far.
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

std::vector<std::string> escaped_items(std::string_view list, std::vector<std::size_t>* equals) {
  std::vector<std::string> items;
  std::string item;
  std::size_t last_equals = std::string::npos;
  const auto close = [&] {
    // Blanks around the item are not part of it.
    const std::size_t lead = item.find_first_not_of(" \t");
    // The position of "=" was taken before trimming, so it is moved back by the blanks cut at the
    // front: in " a=b=2" the last "=" is at 4 and becomes 3 in "a=b=2".
    const std::size_t first = lead == std::string::npos ? item.size() : lead;
    const std::size_t last = item.find_last_not_of(" \t");
    std::string t =
        lead == std::string::npos ? std::string() : item.substr(first, last + 1 - first);
    if (equals != nullptr) {
      equals->push_back(last_equals == std::string::npos || last_equals < first
                            ? std::string::npos
                            : last_equals - first);
    }
    items.push_back(std::move(t));
    item.clear();
    last_equals = std::string::npos;
  };
  for (std::size_t k = 0; k < list.size(); ++k) {
    const char c = list[k];
    if (c == '\\' && k + 1 < list.size() &&
        (list[k + 1] == ',' || list[k + 1] == '=' || list[k + 1] == '\\')) {
      // The escaped character is added without touching last_equals, so an escaped "=" does not
      // count as the one that separates value from level.
      item += list[++k];
    } else if (c == ',') {
      close();
    } else {
      if (c == '=') last_equals = item.size();
      item += c;
    }
  }
  // No comma follows the last item, so it is closed here. That makes "NA," two items, the second
  // empty, and an empty list one empty item, which for --missing means the empty cell.
  close();
  return items;
}

std::string missing_values(std::string_view list, MissingValues& missing) {
  missing.values.clear();
  // Marks the list as the user's own. recoded_levels then treats a value that is both mapped and
  // missing as an error instead of dropping it from the list.
  missing.given = true;
  for (const std::string& item : escaped_items(list, nullptr)) {
    TableValue v(item);
    for (const TableValue& w : missing.values) {
      if (w.same_as(v)) {
        return "--missing: " + (w.text == v.text ? in_quotes(v.text) + " is given twice"
                                                 : in_quotes(w.text) + " and " + in_quotes(v.text) +
                                                       " are one value, given twice");
      }
    }
    missing.values.push_back(std::move(v));
  }
  return "";
}

// Collects the mapping and the level texts in local variables and moves them into the scale only
// after the last check, so an error never leaves a half-built mapping there.
std::string recoded_levels(std::string_view list, const std::vector<std::string>& labels,
                           LevelScale& scale) {
  std::vector<RecodedValue> recode;
  // Checked ahead of the split, which would give one empty item and the less helpful message about
  // a lacking "=".
  if (trim(list).empty()) {
    return "--recode: the mapping is empty; give each value of the table with its level, "
           "value=level, separated by commas (for example --recode \"1=1,2=1,3=2\")";
  }
  std::vector<std::size_t> equals;
  const std::vector<std::string> items = escaped_items(list, &equals);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string& item = items[k];
    if (equals[k] == std::string::npos) {
      return "--recode: " + in_quotes(item) +
             " has no \"=\": give each value with its level, value=level (for example 3=2), "
             "separated by commas";
    }
    // Splitting at the last unescaped "=" lets a value hold one itself: "a=b=2" maps the value
    // "a=b" to level 2.
    const std::string_view level_text = trim(std::string_view(item).substr(equals[k] + 1));
    int level = 0;
    const auto res =
        std::from_chars(level_text.data(), level_text.data() + level_text.size(), level);
    // The whole text must be used up, so "2.0" and "2x" are refused, as is a number too large for
    // int. A negative level passes and gets the range message below.
    if (level_text.empty() || res.ptr != level_text.data() + level_text.size() ||
        res.ec != std::errc{}) {
      return "--recode: " + in_quotes(item) + ": the level " + in_quotes(level_text) +
             " is not a whole number (the levels are 1 to " + std::to_string(kMaxLevels) +
             "; a value that holds \"=\" or \",\" writes it \\= or \\,)";
    }
    if (level < 1 || level > kMaxLevels) {
      return "--recode: " + in_quotes(item) + " maps to level " + std::string(level_text) +
             (level < 1
                  ? ", but the levels begin at 1"
                  : ", above the " + std::to_string(kMaxLevels) + " levels the program holds") +
             "; map the values onto levels 1 to " + std::to_string(kMaxLevels);
    }
    RecodedValue r{TableValue(std::string_view(item).substr(0, equals[k])), level};
    for (const RecodedValue& q : recode) {
      if (q.value.same_as(r.value)) {
        return "--recode: " +
               (q.value.text == r.value.text
                    ? "the value " + in_quotes(r.value.text) + " is mapped twice"
                    : "the values " + in_quotes(q.value.text) + " and " + in_quotes(r.value.text) +
                          " are one number, mapped twice") +
               " (to levels " + std::to_string(q.level) + " and " + std::to_string(level) +
               "); map each value once";
      }
    }
    recode.push_back(std::move(r));
  }
  // A value is either a rating or a missing one. A mapped value of the
  // default list is a rating; one that --missing lists is a contradiction.
  auto& missing = scale.missing.values;
  for (const RecodedValue& r : recode) {
    // The iterator moves on only when nothing is erased, since erase already returns the next
    // element. With the default list, mapping "." to a level removes "." from the missing values
    // and leaves the empty cell and NA.
    for (auto it = missing.begin(); it != missing.end();) {
      if (!it->same_as(r.value)) {
        ++it;
      } else if (scale.missing.given) {
        return "--recode maps " +
               (r.value.text.empty() ? std::string("the empty cell") : in_quotes(r.value.text)) +
               " to level " + std::to_string(r.level) +
               ", and --missing lists it as a missing rating; give it to one of them";
      } else {
        it = missing.erase(it);
      }
    }
  }
  int most = 0;
  for (const RecodedValue& r : recode) most = std::max(most, r.level);
  if (most < kMinLevels) {
    return "--recode maps every value to level 1: a model needs at least " +
           std::to_string(kMinLevels) + " levels";
  }
  // The highest level named sets the number of levels. With "1=1,2=1,3=2" the texts become "1 or
  // 2" and "3".
  std::vector<std::string> texts(static_cast<std::size_t>(most));
  for (int l = 1; l <= most; ++l) {
    std::string& t = texts[static_cast<std::size_t>(l - 1)];
    for (const RecodedValue& r : recode) {
      if (r.level == l)
        t += (t.empty() ? "" : " or ") + (r.value.text.empty() ? "(empty)" : r.value.text);
    }
    // An empty cell adds "(empty)" to its level's text, so a text still empty here means that no
    // value was mapped to the level.
    if (t.empty()) {
      return "--recode maps no value to level " + std::to_string(l) + ", below its highest level " +
             std::to_string(most) +
             ": every level from 1 to the highest needs a value, so number "
             "the levels without a gap";
    }
  }
  if (!labels.empty()) {
    if (static_cast<int>(labels.size()) != most) {
      return "--levels gives " + std::to_string(labels.size()) + " label" +
             (labels.size() == 1 ? "" : "s") + ", but --recode maps the values onto " +
             std::to_string(most) + " levels; give one label for each level";
    }
    texts = labels;
  } else {
    // Texts joined from values can coincide even though the values differ: mapping 1 and 2 to
    // level 1 and the text "1 or 2" to level 2 gives both levels the same label.
    for (std::size_t a = 0; a < texts.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        if (texts[a] == texts[b]) {
          return "--recode: levels " + std::to_string(b + 1) + " and " + std::to_string(a + 1) +
                 " would both be labelled " + in_quotes(texts[a]) +
                 "; name the levels with --levels";
        }
      }
    }
  }
  // level_of goes by the mapping from now on, so no numeric values are kept that could disagree
  // with it.
  scale.numeric = false;
  scale.values.clear();
  scale.texts = std::move(texts);
  scale.recode = std::move(recode);
  return "";
}

std::string collapsing_recode(const std::vector<double>& values, int most) {
  const std::size_t n = values.size();
  std::string out;
  for (std::size_t k = 0; k < n; ++k) {
    // Integer division spreads the n values evenly and in order. Seven values onto 5 levels get 1,
    // 1, 2, 3, 3, 4, 5. Every level is reached only when n is at least most; with fewer values
    // there would be gaps.
    const std::size_t level = k * static_cast<std::size_t>(most) / n + 1;
    out += (k == 0 ? "" : ",") + shortest_text(values[k]) + "=" + std::to_string(level);
  }
  return out;
}

}  // namespace rps
