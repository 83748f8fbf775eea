#include "import/ratings.h"

#include <algorithm>
#include <charconv>

#include "import/raters_file.h"
#include "run/limits.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

[[noreturn]] void fail(const std::string& shown, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, shown, line, what};
}

}  // namespace

std::string column_title(const CsvTable& table, int column) {
  const std::string& name = table.header.fields[static_cast<std::size_t>(column - 1)];
  if (name.empty()) return "column " + std::to_string(column);
  return "column " + in_quotes(name);
}

std::vector<int> chosen_columns(const CsvTable& table, const std::string& list) {
  const std::vector<std::string>& names = table.header.fields;
  const int width = static_cast<int>(names.size());
  std::vector<int> chosen;
  if (list.empty()) {
    for (int c = 1; c <= width; ++c) chosen.push_back(c);
    return chosen;
  }
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = list.find(',', pos);
    // Blanks around a name or position are not part of it, as blanks around
    // an unquoted field of the header are not.
    std::string token =
        list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    token.erase(0, token.find_first_not_of(" \t"));
    token.erase(token.find_last_not_of(" \t") + 1);
    const auto count = std::count(names.begin(), names.end(), token);
    int column = 0;
    if (count > 1) {
      fail(table.shown, table.header.line,
           "--columns: " + std::to_string(count) + " columns are named " + in_quotes(token) +
               "; choose them by position");
    } else if (count == 1) {
      column = static_cast<int>(std::find(names.begin(), names.end(), token) - names.begin()) + 1;
    } else {
      int k = 0;
      const auto res = std::from_chars(token.data(), token.data() + token.size(), k);
      if (token.empty() || res.ec != std::errc{} || res.ptr != token.data() + token.size()) {
        fail(table.shown, table.header.line,
             "--columns: no column is named " + in_quotes(token) + " (the header names " +
                 std::to_string(width) + " columns)");
      }
      if (k < 1 || k > width) {
        fail(table.shown, table.header.line,
             "--columns: there is no column " + shown(token, kShownText) +
                 "; the header names columns 1 to " + std::to_string(width));
      }
      column = k;
    }
    if (std::find(chosen.begin(), chosen.end(), column) != chosen.end()) {
      fail(table.shown, table.header.line,
           "--columns: " + column_title(table, column) + " is chosen twice");
    }
    chosen.push_back(column);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return chosen;
}

void check_rater_names(const CsvTable& table, const std::vector<int>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = table.header.fields[static_cast<std::size_t>(columns[i] - 1)];
    if (name.empty()) {
      fail(table.shown, table.header.line,
           "column " + std::to_string(columns[i]) +
               " has no name in the header line; the raters' names label the results, so name "
               "it, or leave it out with --columns");
    }
    // RATERS.json holds the names as it writes them (invalid UTF-8
    // replaced), and a run ignores the file when two are the same there or
    // one is the name of a column of the results' tables.
    if (reserved_rater_name(as_written(name))) {
      fail(table.shown, table.header.line,
           "column " + std::to_string(columns[i]) + " is named " + in_quotes(name) +
               ", as is a column of the results' table of patterns (--csv); rename the column "
               "in the header line of the table (for example to \"rater " +
               as_written(name).substr(0, 40) +
               "\"), import it again, and give that table to --classify");
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (as_written(table.header.fields[static_cast<std::size_t>(columns[k] - 1)]) ==
          as_written(name)) {
        fail(table.shown, table.header.line,
             "columns " + std::to_string(columns[k]) + " and " + std::to_string(columns[i]) +
                 " are both named " + in_quotes(name) +
                 "; the raters' names label the results, so they must differ");
      }
    }
  }
}

RatedRow rate_row(const CsvTable& table, const CsvRecord& r, const std::vector<int>& columns,
                  const LevelScale& scale) {
  RatedRow row;
  row.line = r.line;
  row.complete = true;
  for (int c : columns) {
    const std::string& cell = r.fields[static_cast<std::size_t>(c - 1)];
    if (missing_rating(cell)) {
      row.complete = false;
      row.levels.push_back(0);
      continue;
    }
    const int level = scale.level_of(cell);
    if (level == 0) {
      fail(table.shown, r.line,
           column_title(table, c) + ": " + in_quotes(cell) + " is not one of the levels (" +
               shown_list(scale.texts) + ")");
    }
    row.levels.push_back(level);
  }
  return row;
}

RatingTally::RatingTally(const CsvTable& table, const std::vector<int>& columns,
                         const LevelScale* labels, bool panel)
    : numeric_(labels == nullptr), panel_(panel) {
  out_.columns = columns;
  for (int c : columns) out_.raters.push_back(table.header.fields[static_cast<std::size_t>(c - 1)]);
  if (labels != nullptr) {
    out_.scale = *labels;
    out_.item_levels.assign(columns.size(),
                            std::vector<long>(static_cast<std::size_t>(labels->count()), 0));
  } else {
    item_values_.resize(columns.size());
  }
  // A design of more raters is refused whatever their patterns.
  const int most = panel ? kMaxPanel : kMaxItems;
  if (static_cast<int>(columns.size()) > most) counting_ = false;
}

void RatingTally::add(const CsvTable& table, const CsvRecord& r) {
  ++out_.rows;
  bool complete = true;
  if (!numeric_) {
    RatedRow row = rate_row(table, r, out_.columns, out_.scale);
    complete = row.complete;
    if (complete) {
      ++out_.complete;
      if (counting_) {
        for (std::size_t i = 0; i < row.levels.size(); ++i) {
          ++out_.item_levels[i][static_cast<std::size_t>(row.levels[i] - 1)];
        }
        if (panel_) std::sort(row.levels.begin(), row.levels.end());
        ++out_.patterns[row.levels];
      }
    }
  } else {
    std::vector<double> values;
    for (int c : out_.columns) {
      const std::string& cell = r.fields[static_cast<std::size_t>(c - 1)];
      if (missing_rating(cell)) {
        complete = false;
        continue;
      }
      const std::optional<double> v = rating_number(cell);
      if (!v) {
        fail(table.shown, r.line,
             column_title(table, c) + ": " + in_quotes(cell) +
                 " is not a number; give the levels in order with --levels, for example "
                 "--levels \"absent,present\"");
      }
      values.push_back(*v);
      values_.insert(*v);
    }
    if (static_cast<int>(values_.size()) > kMaxLevels) {
      // More levels than the program holds: refused at the end, whatever the
      // patterns; only the values are still gathered, for the message.
      counting_ = false;
      value_patterns_.clear();
      item_values_.clear();
    }
    if (complete) {
      ++out_.complete;
      if (counting_) {
        for (std::size_t i = 0; i < values.size(); ++i) ++item_values_[i][values[i]];
        if (panel_) std::sort(values.begin(), values.end());
        ++value_patterns_[values];
      }
    }
  }
  if (!complete) {
    ++out_.missing;
    if (out_.missing_lines.size() < kMissingLinesKept) out_.missing_lines.push_back(r.line);
  }
}

Ratings RatingTally::finish() {
  if (numeric_) {
    out_.scale = numeric_levels(std::vector<double>(values_.begin(), values_.end()));
    const auto level = [&](double v) {
      const auto& vs = out_.scale.values;
      return static_cast<int>(std::lower_bound(vs.begin(), vs.end(), v) - vs.begin()) + 1;
    };
    if (counting_) {
      out_.item_levels.assign(out_.columns.size(),
                              std::vector<long>(static_cast<std::size_t>(out_.scale.count()), 0));
      for (std::size_t i = 0; i < item_values_.size(); ++i) {
        for (const auto& [v, n] : item_values_[i]) {
          out_.item_levels[i][static_cast<std::size_t>(level(v) - 1)] += n;
        }
      }
      // Ascending values give ascending levels: a panel's patterns stay sorted.
      for (const auto& [values, n] : value_patterns_) {
        std::vector<int> levels;
        for (double v : values) levels.push_back(level(v));
        out_.patterns[levels] += n;
      }
    }
  }
  return std::move(out_);
}

}  // namespace rps
