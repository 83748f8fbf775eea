// MULTISTART.RPS (--starts n): the searches in two stages, their outcomes,
// the distinct optima with their solutions, and the screened starts.
#pragma once

#include <string>

#include "analysis/multistart.h"
#include "run/run_state.h"

namespace rps {

// The text of MULTISTART.RPS for the search of rs (the run state as the
// search had it, before the best search is repeated for its outputs).
std::string multistart_table(const RunState& rs, const MultistartResult& result);

// Writes it to MULTISTART.RPS in the folder of the run, replacing it whole.
void write_multistart_table(const RunState& rs, const MultistartResult& result);

}  // namespace rps
