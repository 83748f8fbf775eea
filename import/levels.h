// The response levels of the ratings: the texts of the table that stand for
// levels 1 to MC. Numbers stand for the levels in ascending numeric order
// (so "1" and "1.0" are one level); labels stand for them in the order the
// user gives; or a mapping (--recode) puts each value of the table, number
// or text, on a level, several values on one level if need be. Empty cells,
// "NA" and "." are missing ratings, or the values that --missing lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

// A value of the table as --recode and --missing name it. A number stands
// for every cell that holds the same number ("1" for "1.0", " 1" and "+1"),
// any other text for the cells that hold exactly that text (case counts;
// blanks around a cell are not part of it). The empty text is the empty
// cell.
struct TableValue {
  std::string text;              // as given, without the blanks around it
  std::optional<double> number;  // its number, when it holds one

  explicit TableValue(std::string_view t);
  // Whether a cell (blanks around it removed) with the number `cell_number`
  // (rating_number of the cell) is this value.
  bool matches(std::string_view trimmed, const std::optional<double>& cell_number) const;
  // Whether two values stand for the same cells.
  bool same_as(const TableValue& other) const;
};

// The values that stand for a missing rating: an empty cell, "NA" and "."
// unless --missing lists others.
struct MissingValues {
  std::vector<TableValue> values{TableValue(""), TableValue("NA"), TableValue(".")};
  bool given = false;  // the list was given (--missing, or read from RATERS.json)

  // The index in `values` of the value a cell holds, or -1.
  int index_of(std::string_view cell) const;
  bool holds(std::string_view cell) const { return index_of(cell) >= 0; }
  // The values in words: "an empty cell, NA or .".
  std::string words() const;
  // One value in words: "an empty cell", or the text.
  static std::string word(const TableValue& v);
};

// A value of the table mapped to a level by --recode.
struct RecodedValue {
  TableValue value;
  int level = 0;  // 1..MC
};

struct LevelScale {
  bool numeric = true;
  std::vector<std::string> texts;  // levels 1..MC: the labels, or each number's shortest text
  std::vector<double> values;      // numeric levels: their values, ascending
  // --recode: the values of the table and their levels, in the order given;
  // empty when the levels are the numbers or the labels themselves.
  std::vector<RecodedValue> recode;
  MissingValues missing;

  int count() const { return static_cast<int>(texts.size()); }
  bool recoded() const { return !recode.empty(); }
  // The level (1..MC) of a cell's text, or 0 when it stands for none.
  int level_of(std::string_view cell) const;
  // The index in `recode` of the value a cell holds, or -1.
  int recoded_index(std::string_view cell) const;
};

// Whether a cell holds no rating under the default list of missing values:
// empty (or blanks), "NA" or ".".
bool missing_rating(std::string_view cell);

// The number that a cell's text holds (blanks around it allowed, a leading
// "+", decimals, an exponent), or nothing when it holds no finite number.
std::optional<double> rating_number(std::string_view cell);

// The shortest decimal text that reads back as v (0 for -0).
std::string shortest_text(double v);

// The numeric levels: the distinct values, ascending.
LevelScale numeric_levels(std::vector<double> values);

// The labelled levels from the text of --levels: labels separated by
// commas, blanks around each removed. Returns an error in words when there
// are none, an empty or repeated label.
std::string labelled_levels(std::string_view list, LevelScale& scale);

// The items of a list of --recode or --missing: separated by commas, blanks
// around each removed; a backslash makes the character after it (a comma,
// "=", a backslash) part of the item, and any other backslash stands for
// itself. `equals` gets, for each item, the position in it of its last "="
// that no backslash precedes (std::string::npos without one).
std::vector<std::string> escaped_items(std::string_view list, std::vector<std::size_t>* equals);

// The mapping of --recode ("1=1,2=1,3=2" or "no=1,maybe=2,yes=2": each value
// before its last "=", the level after it) into `scale`: the levels 1 to the
// highest one named, each with a value; several values may share a level.
// `labels`: the labels of --levels, which must then name as many levels, or
// empty, when each level's label is made of its values ("1 or 2"). The
// missing values must be set in `scale` first: a value that --missing lists
// may not be mapped, and one of the default list that is mapped is no longer
// missing. Returns an error in words, or empty.
std::string recoded_levels(std::string_view list, const std::vector<std::string>& labels,
                           LevelScale& scale);

// The list of --missing ("NA,unsure," with an empty last item for the empty
// cell) into `missing`. Returns an error in words, or empty.
std::string missing_values(std::string_view list, MissingValues& missing);

// An example of --recode that collapses the ascending numeric values
// `values` onto at most `most` levels, neighbours together:
// "1=1,2=1,3=2,4=3,5=4,6=5".
std::string collapsing_recode(const std::vector<double>& values, int most);

}  // namespace rps
