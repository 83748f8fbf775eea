/*
 * Plot output is a no-op here: the call returns without writing.
 */
#include "run/driver_extras.h"

namespace rps {

void write_plot(const RunSummary&, const Options&) {}

}  // namespace rps
