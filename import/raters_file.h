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
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "import/layout.h"
#include "import/levels.h"
#include "run/file_names.h"

namespace rps {

struct RatersFile {
  std::string source;
  char delimiter = ',';
  std::vector<std::string> raters;
  std::vector<int> columns;
  LevelScale scale;
  Layout layout = Layout::Full;
};

// The file's text, in the layout above, lines ending with CR LF. Text that
// is not valid UTF-8 is written with each bad sequence replaced by U+FFFD.
std::string raters_text(const RatersFile& r);

// Reads RATERS.json at `p`. Throws RunEnd{InputError} naming the file: when
// it is missing (with the advice to run rpse import first), is not JSON, or
// lacks or mistypes a member.
RatersFile read_raters_file(const std::filesystem::path& p);

// A text as RATERS.json holds it (invalid UTF-8 replaced), for comparing a
// header's name with the file's.
std::string as_written(const std::string& text);

}  // namespace rps
