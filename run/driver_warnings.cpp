#include "run/driver_extras.h"

namespace rps {

void write_warnings(const RunSummary&, std::ostream&) {}

}  // namespace rps
