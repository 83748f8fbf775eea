// Copies of a prepared run state for searches of their own: several starts
// and the bootstrap replicates each search in a copy, so that the run state
// the report describes never changes under them.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "run/run_state.h"

namespace rps {

// A copy of `base` that is ready for a search of its own: it shares no
// trace file and no fast evaluation with the base (the search sets up its
// own), and writes where the base writes.
std::unique_ptr<RunState> copy_for_search(const RunState& base);

// A copy that searches in memory and writes nowhere: no console and no
// notes, its trace and its start values kept here, no report.
struct SilentSearch {
  explicit SilentSearch(const RunState& base);
  RunState& rs() { return *state; }

  std::unique_ptr<RunState> state;
  std::ostringstream trace;
  std::string start_text;
};

}  // namespace rps
