#include "report/frequencies.h"

#include <string>

#include "report/report_line.h"
#include "run/fields.h"

namespace rps {

void write_frequencies(const RunState& rs) {
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, "4. OBSERVED/EXPECTED FREQUENCIES ");
  report_line(rs, "");
  report_line(rs, "             Observed       Expected     ");
  report_line(
      rs, std::string("   Cell      frequency      frequency    ") + "        Rating Pattern    ");
  report_line(
      rs, std::string("   -----     ---------      ---------    ") + "     -------------------- ");
  // One row per pattern in table order; the pattern starts in column 52.
  // A pattern of a varying panel is its number of positive ratings, i - 1.
  double SE = 0.0;
  for (int i = 1; i <= rs.NPAT; ++i) {
    std::string row = " " + fmt_int(i, 6) + " " + fmt_fix(rs.OBSF(i), 16, 8) +
                      fmt_fix(rs.EXPF(i), 16, 8) + blanks(11);
    if (rs.IVARY == 1) {
      row += fmt_int(i - 1, 2) + " positive ratings";
    } else {
      for (int j = 1; j <= rs.NITEMS; ++j) row += fmt_int(rs.IPAT(i, j), 2);
    }
    report_line(rs, row);
    SE = SE + rs.EXPF(i);
  }
  report_line(rs, "");
  // The observed total is the data reader's NCASES; the expected total covers
  // the listed patterns only, so an indexed table that omits patterns shows
  // less than NCASES here.
  report_line(rs, "   Total observed frequency        " + fmt_fix(rs.NCASES, 12, 3));
  report_line(rs, "   Total expected frequency        " + fmt_fix(SE, 12, 3));
}

}  // namespace rps
