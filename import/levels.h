// The response levels of the ratings: the texts of the table that stand for
// levels 1 to MC. Numbers stand for the levels in ascending numeric order
// (so "1" and "1.0" are one level); labels stand for them in the order the
// user gives. Empty cells, "NA" and "." are missing ratings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

struct LevelScale {
  bool numeric = true;
  std::vector<std::string> texts;  // levels 1..MC: the labels, or each number's shortest text
  std::vector<double> values;      // numeric levels: their values, ascending

  int count() const { return static_cast<int>(texts.size()); }
  // The level (1..MC) of a cell's text, or 0 when it stands for none.
  int level_of(std::string_view cell) const;
};

// Whether a cell holds no rating: empty (or blanks), "NA" or ".".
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

}  // namespace rps
