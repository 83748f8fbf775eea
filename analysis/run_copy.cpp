/*
 * Clones a run state, then detaches the clone from what its own search must set up.
 */
#include "analysis/run_copy.h"

namespace rps {

std::unique_ptr<RunState> copy_for_search(const RunState& base) {
  auto copy = std::make_unique<RunState>(base);
  copy->trace_file.reset();
  // Null makes STEPIT open its own buffer; a stream the caller gave stays shared.
  copy->trace = base.trace_file && base.trace == base.trace_file.get() ? nullptr : base.trace;
  copy->objective = nullptr;
  copy->eval_cache = nullptr;
  copy->input_notes = nullptr;
  copy->errors = nullptr;
  return copy;
}

SilentSearch::SilentSearch(const RunState& base) : state(copy_for_search(base)) {
  RunState& r = *state;
  r.console = nullptr;
  r.notes = nullptr;
  r.report = nullptr;
  // The state now points into this object, which must stay in place while searching.
  r.trace = &trace;
  r.start_sink = &start_text;
}

}  // namespace rps
