/*
 * Turns the rows of a CSV table into ratings by item and counts their response patterns. The
 * column positions from chosen_columns, tested by check_rater_names, say which fields of a record
 * are read. RatingTally takes the rows one at a time through add, and finish hands over the counts
 * at the end. With a known scale, rate_row gives each row its levels at once; numbers are gathered
 * as values and become levels in finish, when the distinct values are known. A cell, name or
 * column that does not fit ends the work with a RunEnd thrown through fail.
 */
#include "import/ratings.h"

#include <algorithm>
#include <charconv>

#include "import/raters_file.h"
#include "run/limits.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// Callers go on as if this cannot return: in chosen_columns the throw is what keeps a column still
// at 0 from being used as a position.
[[noreturn]] void fail(const std::string& shown, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, shown, line, what};
}

// An empty cell when the missing values that --missing lists leave it out.
[[noreturn]] void empty_cell(const CsvTable& table, int line, int column, const LevelScale& scale) {
  fail(table.shown, line,
       column_title(table, column) + ": the cell is empty, and the missing ratings of --missing (" +
           scale.missing.words() +
           ") leave out the empty cell: give --missing an empty item (a comma at its end) to "
           "leave such rows out" +
           (scale.recoded() ? ", or map the empty cell to a level with --recode (\"=1\")"
                            : std::string()));
}

// Blanks and tabs alone count as empty, so such a cell gets the advice about empty cells and is
// not quoted as a bad value.
bool empty_text(const std::string& cell) {
  return cell.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::string column_title(const CsvTable& table, int column) {
  // The position is 1-based and not tested here: it must lie between 1 and the number of header
  // fields.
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
    // The list is split at every comma, so a column whose name holds a comma can be chosen by
    // position only. A comma at the end leaves an empty last token, which goes through the same
    // lookup as the others.
    const std::size_t comma = list.find(',', pos);
    // Blanks around a name or position are not part of it, as blanks around
    // an unquoted field of the header are not.
    std::string token =
        list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // For a token of blanks alone the first erase removes everything; the second then finds npos,
    // and npos + 1 is 0, which is a valid place to erase from in an empty string.
    token.erase(0, token.find_first_not_of(" \t"));
    token.erase(token.find_last_not_of(" \t") + 1);
    // Names go before positions: under the header "3,P1,P2" the token "3" chooses column 1, not
    // column 3.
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
      // The whole token must be a number that fits an int. "2x" stops early and a number too large
      // sets ec, so both are reported as unknown names; 0 or -1 gets through to the range test
      // below.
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
    // Compared by position, so a name and its own position clash too: "P1,1" is refused when P1 is
    // the first column.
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
      // Two names that differ in the table can become equal here, when they differ just in invalid
      // bytes that are both replaced by U+FFFD.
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

// Missing values are tested before the scale, so a value listed as missing is not looked up as a
// level. Levels, and recoded for a recoded scale, get one entry per column even for a missing
// cell, which keeps entry i on item i + 1. The row must have a field for each chosen position.
RatedRow rate_row(const CsvTable& table, const CsvRecord& r, const std::vector<int>& columns,
                  const LevelScale& scale) {
  RatedRow row;
  row.line = r.line;
  row.complete = true;
  for (int c : columns) {
    const std::string& cell = r.fields[static_cast<std::size_t>(c - 1)];
    if (scale.missing.holds(cell)) {
      row.complete = false;
      row.levels.push_back(0);
      if (scale.recoded()) row.recoded.push_back(-1);
      // The remaining cells are still examined, so a bad value fails the import even in a row that
      // is left out.
      continue;
    }
    if (scale.recoded()) {
      const int k = scale.recoded_index(cell);
      if (k < 0 && empty_text(cell)) empty_cell(table, r.line, c, scale);
      if (k < 0) {
        std::vector<std::string> mapped;
        for (const RecodedValue& v : scale.recode) mapped.push_back(v.value.text);
        fail(table.shown, r.line,
             "column " + std::to_string(c) +
                 (table.header.fields[static_cast<std::size_t>(c - 1)].empty()
                      ? std::string()
                      : " (" + in_quotes(table.header.fields[static_cast<std::size_t>(c - 1)]) +
                            ")") +
                 ": " + in_quotes(cell) + " is none of the values that --recode maps (" +
                 shown_list(mapped, ", ", true) + ") and no missing rating (" +
                 scale.missing.words() +
                 "): map it to a level with --recode, or list it with --missing, and import "
                 "the table again");
      }
      row.levels.push_back(scale.recode[static_cast<std::size_t>(k)].level);
      row.recoded.push_back(k);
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

// With labels their own missing values count and the argument `missing` is not used.
RatingTally::RatingTally(const CsvTable& table, const std::vector<int>& columns,
                         const LevelScale* labels, bool panel, const MissingValues& missing)
    : missing_(labels != nullptr ? labels->missing : missing),
      numeric_(labels == nullptr),
      panel_(panel) {
  out_.columns = columns;
  for (int c : columns) out_.raters.push_back(table.header.fields[static_cast<std::size_t>(c - 1)]);
  out_.missing_by_item.assign(columns.size(), 0);
  out_.missing_by_value.assign(missing_.values.size(), 0);
  if (labels != nullptr) {
    out_.scale = *labels;
    out_.item_levels.assign(columns.size(),
                            std::vector<long>(static_cast<std::size_t>(labels->count()), 0));
    out_.recoded_counts.assign(labels->recode.size(), 0);
  } else {
    // Set before any row is read, because the message for an empty cell quotes these values.
    out_.scale.missing = missing_;
    item_values_.resize(columns.size());
  }
  // A design of more raters is refused whatever their patterns.
  const int most = panel ? kMaxPanel : kMaxItems;
  // Rows are still read and checked after this, and the totals of complete and missing rows still
  // kept; patterns and item levels are not counted.
  if (static_cast<int>(columns.size()) > most) counting_ = false;
}

// The cell must be one that missing_ holds, since its index is used without a test.
void RatingTally::count_missing(const std::string& cell, std::size_t item, bool& complete) {
  const int k = missing_.index_of(cell);
  ++out_.missing_by_value[static_cast<std::size_t>(k)];
  // A row is counted once for each item it misses.
  ++out_.missing_by_item[item];
  complete = false;
}

void RatingTally::add(const CsvTable& table, const CsvRecord& r) {
  ++out_.rows;
  bool complete = true;
  if (!numeric_) {
    RatedRow row = rate_row(table, r, out_.columns, out_.scale);
    complete = row.complete;
    if (!complete) {
      for (std::size_t i = 0; i < row.levels.size(); ++i) {
        if (row.levels[i] == 0) {
          count_missing(r.fields[static_cast<std::size_t>(out_.columns[i] - 1)], i, complete);
        }
      }
    }
    if (complete) {
      ++out_.complete;
      // Inside the test for a complete row, so no -1 of a missing rating is used as an index.
      for (int k : row.recoded) ++out_.recoded_counts[static_cast<std::size_t>(k)];
      if (counting_) {
        // Item levels are counted before the sort, which loses the order of the items. A panel row
        // 2, 1, 2 adds level 2 to items 1 and 3 and level 1 to item 2, and then counts as pattern
        // 1, 2, 2.
        for (std::size_t i = 0; i < row.levels.size(); ++i) {
          ++out_.item_levels[i][static_cast<std::size_t>(row.levels[i] - 1)];
        }
        if (panel_) std::sort(row.levels.begin(), row.levels.end());
        ++out_.patterns[row.levels];
      }
    }
  } else {
    // Missing cells add nothing here, so values[i] belongs to item i + 1 only in a complete row,
    // where it is used.
    std::vector<double> values;
    for (std::size_t i = 0; i < out_.columns.size(); ++i) {
      const int c = out_.columns[i];
      const std::string& cell = r.fields[static_cast<std::size_t>(c - 1)];
      if (missing_.holds(cell)) {
        count_missing(cell, i, complete);
        continue;
      }
      const std::optional<double> v = rating_number(cell);
      if (!v && empty_text(cell)) empty_cell(table, r.line, c, out_.scale);
      if (!v) {
        fail(table.shown, r.line,
             column_title(table, c) + ": " + in_quotes(cell) +
                 " is not a number; give the levels in order with --levels, for example "
                 "--levels \"absent,present\", or map the values to levels with --recode, for "
                 "example --recode \"no=1,maybe=2,yes=2\" (or list it with --missing)");
      }
      values.push_back(*v);
      // Values of incomplete rows enter as well, so a number found only in rows left out still
      // becomes a level, with a count of 0 for every item.
      values_.insert(*v);
    }
    // Tested before the row is counted: once item_values_ is cleared it has no entries to index,
    // and counting_ keeps the code below away from it.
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

// To be called once, after the last row: the result is moved out of the tally.
Ratings RatingTally::finish() {
  if (numeric_) {
    out_.scale = numeric_levels(std::vector<double>(values_.begin(), values_.end()));
    out_.scale.missing = missing_;
    // Expects v among the scale's values, in ascending order: with 0, 2.5 and 4, the value 2.5 is
    // found at index 1 and gives level 2.
    const auto level = [&](double v) {
      const auto& vs = out_.scale.values;
      return static_cast<int>(std::lower_bound(vs.begin(), vs.end(), v) - vs.begin()) + 1;
    };
    // When counting has stopped, patterns and item levels stay empty for numbers, while the scale
    // still holds all the values found.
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
