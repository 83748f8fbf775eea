// The ratings of a table: the columns chosen as raters, the levels their
// cells stand for, and the response patterns of the rows counted as the
// rows are read, or the rows left out for a missing rating.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/csv_table.h"
#include "import/levels.h"

namespace rps {

// Lines of the rows left out that are kept for the summary.
inline constexpr std::size_t kMissingLinesKept = 10;

struct RatedRow {
  int line = 0;             // line of the file on which the row begins
  bool complete = false;    // every chosen column holds a rating
  std::vector<int> levels;  // item by item, 1..MC (0 for a missing rating)
  // Item by item, the index of the cell's value in the scale's --recode
  // (-1 for a missing rating), when the scale is recoded.
  std::vector<int> recoded;
};

struct Ratings {
  std::vector<std::string> raters;  // names of the chosen columns, in item order
  std::vector<int> columns;         // their 1-based positions in the file
  LevelScale scale;
  long rows = 0;                   // rows of the file
  long complete = 0;               // rows with every rating
  long missing = 0;                // rows left out
  std::vector<int> missing_lines;  // the lines of the first kMissingLinesKept of them
  // missing_by_item[i]: the rows left out with a missing rating of item
  // i + 1; missing_by_value[k]: the missing ratings (cells) that hold value
  // k of scale.missing.
  std::vector<long> missing_by_item;
  std::vector<long> missing_by_value;
  // recoded_counts[k]: the ratings of the complete rows that hold value k
  // of scale.recode.
  std::vector<long> recoded_counts;
  // The complete rows by their pattern (item by item, 1..MC), counted; the
  // patterns of a varying panel, whose raters are exchangeable, with their
  // levels in ascending order.
  std::map<std::vector<int>, long> patterns;
  // item_levels[i][l - 1]: the complete rows in which item i + 1 has level l.
  std::vector<std::vector<long>> item_levels;

  int items() const { return static_cast<int>(columns.size()); }
};

// The 1-based positions of the columns that `list` names (names or
// positions, separated by commas; a name of the header first), or all
// columns when `list` is empty. Throws RunEnd{InputError} naming the file
// for an unknown name or position, a name that two columns bear, or a
// column named twice.
std::vector<int> chosen_columns(const CsvTable& table, const std::string& list);

// The raters' names label the results (RATERS.json): every chosen column
// must have a name in the header, none the name of a column of the
// results' tables, and no two the same as RATERS.json writes them. Throws
// RunEnd{InputError} naming the file and the header's line otherwise.
void check_rater_names(const CsvTable& table, const std::vector<int>& columns);

// The levels of one row under the given scale: every cell that is not
// missing (scale.missing) must stand for one of its levels. Throws
// RunEnd{InputError} naming the file, the row's line, the column and the
// value otherwise, with what to do.
RatedRow rate_row(const CsvTable& table, const CsvRecord& row, const std::vector<int>& columns,
                  const LevelScale& scale);

// Counts the patterns of the rows as they are read, so that its memory
// grows with the distinct patterns and not with the rows. With labels the
// scale is known from the start; with numbers it is made at the end from
// the distinct values of the chosen columns (the levels in ascending
// order). Once the values outnumber the levels the program holds, or the
// columns the raters a design holds, the patterns are no longer counted:
// the design is refused in any case.
class RatingTally {
 public:
  // `labels`: the scale of --levels or --recode (with its missing values),
  // or nullptr for numbers, whose missing values are `missing`.
  RatingTally(const CsvTable& table, const std::vector<int>& columns, const LevelScale* labels,
              bool panel, const MissingValues& missing = MissingValues{});
  // Throws RunEnd{InputError} naming the file, the line and the column of
  // a cell that holds no number (numbers) or none of the labels.
  void add(const CsvTable& table, const CsvRecord& row);
  Ratings finish();

 private:
  void count_missing(const std::string& cell, std::size_t item, bool& complete);

  Ratings out_;
  MissingValues missing_;
  bool numeric_;
  bool panel_;
  bool counting_ = true;
  std::set<double> values_;                             // numbers: the distinct values
  std::map<std::vector<double>, long> value_patterns_;  // numbers: the patterns of values
  std::vector<std::map<double, long>> item_values_;     // numbers: each item's values
};

// A column's name for messages: "P1", or "column 3" when the header leaves
// it empty.
std::string column_title(const CsvTable& table, int column);

}  // namespace rps
