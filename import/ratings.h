// The ratings of a table: the columns chosen as raters, the levels their
// cells stand for, and each row's response pattern, or that it is left out
// for a missing rating.
#pragma once

#include <string>
#include <vector>

#include "import/csv_table.h"
#include "import/levels.h"

namespace rps {

struct RatedRow {
  int line = 0;             // line of the file on which the row begins
  bool complete = false;    // every chosen column holds a rating
  std::vector<int> levels;  // item by item, 1..MC (0 for a missing rating)
};

struct Ratings {
  std::vector<std::string> raters;  // names of the chosen columns, in item order
  std::vector<int> columns;         // their 1-based positions in the file
  LevelScale scale;
  std::vector<RatedRow> rows;      // every row of the file
  int complete = 0;                // rows with every rating
  std::vector<int> missing_lines;  // lines of the rows left out

  int items() const { return static_cast<int>(columns.size()); }
};

// The 1-based positions of the columns that `list` names (names or
// positions, separated by commas; a name of the header first), or all
// columns when `list` is empty. Throws RunEnd{InputError} naming the file
// for an unknown name or position, a name that two columns bear, or a
// column named twice.
std::vector<int> chosen_columns(const CsvTable& table, const std::string& list);

// The raters' names label the results (RATERS.json): every chosen column
// must have a name in the header, and no two the same. Throws
// RunEnd{InputError} naming the file and the header's line otherwise.
void check_rater_names(const CsvTable& table, const std::vector<int>& columns);

// The ratings of the chosen columns under the given scale: every cell that
// is not missing must stand for one of its levels. Throws RunEnd{InputError}
// naming the file, the row's line and the column otherwise.
Ratings rate_rows(const CsvTable& table, const std::vector<int>& columns, const LevelScale& scale);

// The numeric scale of the chosen columns: the distinct numbers of their
// cells that are not missing. Throws RunEnd{InputError} naming the file,
// the line and the column of the first cell that holds no number.
LevelScale scale_of_numbers(const CsvTable& table, const std::vector<int>& columns);

// A column's name for messages: "P1", or "column 3" when the header leaves
// it empty.
std::string column_title(const CsvTable& table, int column);

}  // namespace rps
