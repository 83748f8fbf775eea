/*
 * Takes a run summary and options and returns with both unchanged.
 */
#include "run/driver_extras.h"

namespace rps {

void write_json(const RunSummary&, const Options&) {}

}  // namespace rps
