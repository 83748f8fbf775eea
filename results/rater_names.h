// RATERS.json: the names of the raters and the labels of the response
// levels, as `rpse import` writes them next to the control and data files
// it makes from a spreadsheet of ratings:
//
//   {"format": "rpse raters 1", "source": "ratings.csv", "delimiter": ",",
//    "raters": ["P1", "P2"], "columns": [2, 3], "levels": ["1", "2"],
//    "numeric_levels": true, "layout": "full"}
//
// The names label the items in DETAILS.RPS, the JSON results, the figure
// and the CSV files; the report (OUTPUT.RPS) never uses them. The file is optional, and a file that
// cannot be used is reported by one warning and ignored: it never stops a
// run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run/file_names.h"
#include "run/run_state.h"

namespace rps {

struct RaterNames {
  std::vector<std::string> raters;  // one name per item; empty when none are given
  std::vector<std::string> levels;  // one label per response level; empty when none are given
  std::string warning;  // why a file that is there was ignored, without the warning prefix
};

// The names in `text`, the contents of RATERS.json, for a design of `items`
// items (NITEMS) and `levels` response levels (MC). The file is ignored,
// with the reason in `warning` ("RATERS.json line 3: ..."), when it is not
// valid JSON, has another "format", or names no list of `items` distinct,
// non-empty raters and `levels` level labels. A rater may not be named like
// one of the other columns of the patterns' CSV file (`cell`, `observed`,
// ...), so that every column keeps one name.
RaterNames parse_rater_names(const std::string& text, int items, int levels);

// Reads RATERS.json in `folder` when it is there; no names and no warning
// when it is not. A name that is not a regular file (a folder, a FIFO) or
// cannot be read gives a warning too.
RaterNames read_rater_names(const std::filesystem::path& folder, int items, int levels);

// The display columns that a rater's name takes at most in a text for
// people (DETAILS.RPS, the figure); a longer name is cut with an ellipsis.
constexpr int kShownRaterColumns = 40;

// The name of item I's rater for a text for people: control characters
// shown escaped (a line break as \x0a), then cut to kShownRaterColumns
// display columns. Empty when `names` holds no name for item I.
std::string shown_rater(const std::vector<std::string>& names, int I);

// The item whose own rater parameter P of X is (its slope, or one of its
// thresholds); 0 for the latent parameters and for a slope or thresholds
// that several raters share (one slope for all items, a varying panel).
int parameter_rater(const RunState& rs, int P);

}  // namespace rps
