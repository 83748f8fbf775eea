#include "report/report.h"

#include <cassert>

#include "data/startv.h"
#include "report/accuracy.h"
#include "report/design.h"
#include "report/estimates.h"
#include "report/fit.h"
#include "report/frequencies.h"
#include "report/report_line.h"
#include "run/run_end.h"

namespace rps {

// The whole report in one pass, from the run state as the last likelihood
// evaluation left it: header and design, fit statistics, estimates, the
// frequency table when IFREQ = 1, rating accuracy when IACCUR is not 0.
// The final parameter vector then goes to START.RPS, also after a search
// stopped by the evaluation limit. The report goes to the stream rs.report,
// which the caller opened and puts in place.
void REPORT(RunState& rs, int flag) {
  assert(rs.report != nullptr);
  write_design(rs);
  write_fit(rs, flag);
  write_estimates(rs);
  if (rs.IFREQ == 1) write_frequencies(rs);
  if (rs.IACCUR != 0) write_accuracy(rs);
  // A write error that the stream buffered shows only once it is flushed.
  rs.report->flush();
  if (!*rs.report) {
    throw RunEnd{EndKind::InputError, kReportFile, 0, "the file cannot be written"};
  }
  STARTV(rs, 1);
}

}  // namespace rps
