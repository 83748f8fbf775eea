// The texts of the two input files of a case: DATA.RPS with the frequencies
// of the table, and a control file INPUT.RPS that is ready to run, every
// line with its value in its field and a comment after it saying what it is
// (integers in columns 1-4, reals in columns 1-10, always with a decimal
// point, the comment from column 11 or 12 on). Lines end with CR LF, as in
// every file the program writes.
#pragma once

#include <string>
#include <vector>

#include "import/layout.h"

namespace rps {

// DATA.RPS: a full table one line per pattern of the items before the last
// (the last item's MC cells on it); an indexed table as its number of cells
// and then one line per observed pattern (levels, frequency); a panel's
// NITEMS + 1 counts on one line.
std::string data_text(const CaseTable& table);

// INPUT.RPS for the table with the start vector `x` (x[0] is parameter 1).
// `title` is cut to the 72 columns of line 1; the raters' names and the
// levels' texts appear in the comments of the slopes and thresholds.
std::string control_text(const std::string& title, const Ratings& ratings, const CaseTable& table,
                         const std::vector<double>& x);

// A real value as the control file holds it: at most four decimals, always
// a decimal point and at least one digit after it ("1.0", "-0.4307").
std::string real_text(double v);

}  // namespace rps
