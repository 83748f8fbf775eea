#include "report/report.h"
#include "data/startv.h"
namespace rps {
void REPORT(RunState& rs, int) { STARTV(rs, 1); }
}  // namespace rps
