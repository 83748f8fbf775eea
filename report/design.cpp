#include "report/design.h"

#include <cmath>
#include <string>

#include "report/report_line.h"
#include "run/fields.h"

namespace rps {

namespace {

constexpr int kCountWidth = 6;  // every count of section 1 is an int(6) field

// NCASES truncated toward zero, in the count field. Frequencies need not be
// whole numbers (12.7 cases print as 12). A total too large for any integer
// cannot fit the six columns either, so it shows the overflow asterisks.
std::string cases_field(double NCASES) {
  const double whole = std::trunc(NCASES);
  if (!(std::fabs(whole) < 1.0e15)) return std::string(kCountWidth, '*');
  return fmt_int(static_cast<long long>(whole), kCountWidth);
}

// The option lines: each one only under its switch, in this order. Exactly
// one of the three data-layout lines is always written; an ogive switch
// outside 1..3 and an accuracy switch other than 1 write no line.
void write_options(const RunState& rs) {
  if (rs.IPREV == 1) report_line(rs, "   Use previous start values     ");
  if (rs.IVARY == 1) {
    report_line(rs, "   Varying panel data            ");
  } else if (rs.INDEXD == 1) {
    report_line(rs, "   Indexed frequency table       ");
  } else {
    report_line(rs, "   Full data table input         ");
  }
  if (rs.IOGIVE == 1) report_line(rs, "   Normal ogive                  ");
  if (rs.IOGIVE == 2) report_line(rs, "   Normal approximation ogive    ");
  if (rs.IOGIVE == 3) report_line(rs, "   Logistic ogive                ");
  if (rs.IEME == 1) report_line(rs, "   EME restriction               ");
  if (rs.IACCUR == 1) report_line(rs, "   Rating accuracy indices       ");
}

}  // namespace

void write_design(const RunState& rs) {
  report_line(rs, "RPSE -- Rater Panel Scaling Estimator");
  report_line(rs, "Version 1.0");
  report_line(rs, "");
  report_line(rs, "");
  // The title exactly as stored, trailing blanks included.
  report_line(rs, "TITLE:  " + rs.TITLE);
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, "1. DESIGN INFORMATION");
  report_line(rs, "");
  // Each label is 37 characters, so every count starts in column 38.
  report_line(rs, "   Number of items or raters:        " + fmt_int(rs.NITEMS, kCountWidth));
  report_line(rs, "   Number of response levels:        " + fmt_int(rs.MC, kCountWidth));
  report_line(rs, "   Number of latent trait levels:    " + fmt_int(rs.NLEV, kCountWidth));
  // NDIST as the control file gave it; the model has two distributions
  // whatever it says, and section 3 lists both.
  report_line(rs, "   Number of latent distributions:   " + fmt_int(rs.NDIST, kCountWidth));
  report_line(rs, "   Number of cases:                  " + cases_field(rs.NCASES));
  report_line(rs, "   Number of response patterns:      " + fmt_int(rs.NPAT, kCountWidth));
  report_line(rs, "");
  report_line(rs, "   Options:");
  report_line(rs, "");
  write_options(rs);
}

}  // namespace rps
