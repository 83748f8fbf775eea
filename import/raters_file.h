// RATERS.json, written by rpse import beside DATA.RPS and INPUT.RPS: how the
// columns of the user's table became the items and levels of the case, so
// that the results can be put back onto the table's names and rows:
//
//   {"format": "rpse raters 1", "source": "ratings.csv", "delimiter": ",",
//    "raters": ["P1", "P2"], "columns": [2, 3],
//    "levels": ["1", "2"], "numeric_levels": true, "layout": "full"}
//
// source: the table's file name; raters: the names of the columns used, in
// item order; columns: their 1-based positions in the table; levels: the
// texts of levels 1..MC (for numbers the shortest decimal text of each
// value); layout: "full", "indexed" or "panel".
//
// An import with --recode or --missing writes the format "rpse raters 2",
// the same members and two more after them:
//
//    "recode": [{"value": "1", "level": 1}, {"value": "2", "level": 1}, ...],
//    "missing": ["NA", "unsure", ""]}
//
// recode: the values of the table and their levels, in the order given
// (empty when the levels are the numbers or labels themselves); missing:
// the values that stand for a missing rating ("" the empty cell).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "import/layout.h"
#include "import/levels.h"
#include "run/file_names.h"

namespace rps {

// What a run accepts of RATERS.json, shared by the import that writes the
// file and the programs that read it, so that the import never writes a
// file that a run then ignores.
//
// A file of names is a few hundred bytes; one larger than this is not one,
// and is not read.
inline constexpr std::size_t kMaxRatersBytes = std::size_t{1} << 20;
// The columns of the patterns' CSV table (--csv) around the raters' (or the
// one column "positive_ratings" of a varying panel): "cell" before them, the
// others after. No rater may bear one of these names, so that every column
// of that table keeps one name.
inline constexpr const char* kCellColumn = "cell";
inline constexpr const char* kPositiveRatingsColumn = "positive_ratings";
inline constexpr const char* kPatternValueColumns[] = {
    "observed",      "expected", "standardized_residual", "p_distribution_2", "likely_distribution",
    "expected_trait"};

// Whether a rater's name (as the file holds it) is one of the columns above.
bool reserved_rater_name(const std::string& name);

// The text of RATERS.json at `p`, read up to kMaxRatersBytes. Throws
// RunEnd{InputError} naming the file: when it is not a regular file, cannot
// be read or is larger.
std::string read_raters_text(const std::filesystem::path& p);

struct RatersFile {
  std::string source;
  char delimiter = ',';
  std::vector<std::string> raters;
  std::vector<int> columns;
  LevelScale scale;
  Layout layout = Layout::Full;
};

// Whether the scale has a mapping that only the second format records.
bool recorded_mapping(const LevelScale& scale);

// The file's text, in the layout above (the second format when the scale
// is recoded or its missing values were given), lines ending with CR LF. Text that
// is not valid UTF-8 is written with each bad sequence replaced by U+FFFD.
std::string raters_text(const RatersFile& r);

// Reads RATERS.json at `p`. Throws RunEnd{InputError} naming the file: when
// it is missing (with the advice to run rpse import first), larger than
// kMaxRatersBytes, is not JSON, or lacks or mistypes a member; a column's
// position must be a whole number from 1 to 2147483647, and the error
// quotes any other as the file writes it.
RatersFile read_raters_file(const std::filesystem::path& p);

// A text as RATERS.json holds it (invalid UTF-8 replaced), for comparing a
// header's name with the file's.
std::string as_written(const std::string& text);

}  // namespace rps
