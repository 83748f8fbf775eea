// Synthetic designs for the tests and the benchmark: a run state of a given
// design with frequencies drawn at random, set up for the search.
#pragma once

#include <random>

#include "run/run_state.h"

namespace rps::test {

struct Design {
  const char* name;
  int NITEMS, MC, NLEV, INDEXD, IVARY, IEME, IOGIVE;
  int NPAT;  // cells listed in an indexed table
};

// Fills rs with the design, random frequencies (about a third zero), a
// valid start vector (ascending thresholds) and the set-up of INIT.
void make_design(RunState& rs, const Design& d, std::mt19937& gen);

// Frequencies from the model at X: a run state whose OBSF are the expected
// frequencies of `cases` cases (whole numbers, rounded) at the current X.
void simulate_frequencies(RunState& rs, double cases);

}  // namespace rps::test
