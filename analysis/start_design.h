// The start vectors of the search from several starts: the control file's
// start, starts built from the data, starts drawn over the box of the
// bounds and starts on its faces and corners, each with its twin of the two
// latent distributions exchanged; and the values of START.RPS as one more
// start when they fit the design. The search itself is analysis/multistart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

using Vector = Fixed1<double, kMaxParams>;

// n start vectors for the search with `seed`: start 1 is X as the run state
// holds it, start 2 the same exchanged, then the designed, drawn and corner
// starts in pairs with their twins. Held parameters keep their values;
// every other value is rounded to the decimals of START.RPS, so that any
// start can be run alone.
std::vector<Vector> draw_starts(const RunState& rs, int n, std::uint64_t seed);

// The same mixture with the two distributions exchanged (the mean distance
// negated, the standard deviations exchanged, one minus the prevalence),
// held values kept.
Vector exchanged(const RunState& rs, const Vector& x);

// x with every free value as START.RPS carries it (as_saved).
Vector rounded_as_saved(const RunState& rs, Vector x);

// The values of START.RPS's text as a start of this design, in x: read as a
// run with IPREV = 1 reads them, and then only when there are exactly NV of
// them, every one a number, each free one within its parameter's bounds as
// START.RPS writes them and each held one where the run holds it. Returns
// why they do not fit; empty when they do.
std::string start_of_file(const RunState& rs, const std::string& text, Vector& x);

}  // namespace rps
