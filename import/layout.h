// How the ratings become the frequencies of DATA.RPS: a full table over all
// MC^NITEMS patterns when it has at most 256 cells, otherwise an indexed
// table of the observed patterns, or with --panel the counts of cases by
// their number of positive ratings (exchangeable dichotomous raters).
#pragma once

#include <string>
#include <vector>

#include "import/ratings.h"

namespace rps {

enum class Layout { Full, Indexed, Panel };

// "full", "indexed" or "panel", as RATERS.json names them.
const char* layout_name(Layout layout);

struct IndexedCell {
  std::vector<int> levels;  // of items 1..NITEMS
  long count = 0;
};

struct CaseTable {
  Layout layout = Layout::Full;
  int items = 0;                    // NITEMS
  int levels = 0;                   // MC
  std::vector<long> counts;         // full table: MC^NITEMS cells; panel: NITEMS + 1
  std::vector<IndexedCell> listed;  // indexed table: the observed patterns, item 1 slowest
  int cells = 0;                    // cells of the design: MC^NITEMS, or NITEMS + 1
  long cases = 0;                   // the rows with every rating
};

// The number of parameters NV of the design (4 + NSLOPE + NTHR (MC - 1)).
int parameter_count(Layout layout, int items, int levels);

// The cell (1-based) of a pattern in a full table: item 1 varies slowest,
// 1 + sum over i of (l_i - 1) MC^(NITEMS - i).
int full_cell(const std::vector<int>& levels, int mc);

// The number of positive ratings (level 2) of a panel case.
int positive_ratings(const std::vector<int>& levels);

// The table of the complete rows (their patterns as the ratings count them). Throws
// RunEnd{InputError} naming `shown` with the reason when the program cannot hold the design: fewer
// than 2 or more than 5 levels, more than 8 raters for a table (more than 20 for a panel), a panel
// whose ratings are not dichotomous, more than 25 parameters, more than 256 distinct patterns, or
// no complete row.
CaseTable tabulate(const Ratings& ratings, bool panel, const std::string& shown);

}  // namespace rps
