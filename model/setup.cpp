#include "model/setup.h"

#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/messages.h"

namespace rps {

namespace {

// Initial step as a fraction of the start value (single precision).
constexpr double kStepFactor = static_cast<double>(0.01f);

// Both standard deviations free and no slope held: scaling the trait by c
// (means, standard deviations and thresholds times c, slopes divided by c)
// leaves every category probability unchanged except for the fixed grid,
// so the likelihood is nearly flat along that direction.
bool scale_unidentified(const RunState& rs) {
  if (parameter_listed_as_held(rs, sd_position(1)) ||
      parameter_listed_as_held(rs, sd_position(2))) {
    return false;
  }
  for (int i = 1; i <= rs.NSLOPE; ++i) {
    if (parameter_listed_as_held(rs, slope_position(rs, i))) return false;
  }
  return true;
}

// Equally spaced grid over [-10, 10] by repeated addition of the spacing,
// so THETA(NLEV) is +10 only up to what the sums accumulate in the last bits.
void build_grid(RunState& rs) {
  rs.DTHETA = 20.0 / static_cast<double>(rs.NLEV - 1);
  double t = -10.0 - rs.DTHETA;
  for (int L = 1; L <= rs.NLEV; ++L) {
    t = t + rs.DTHETA;
    rs.THETA(L) = t;
  }
}

// Row NITEMS of the binomial triangle by NITEMS passes of Pascal's rule,
// each from the right so that one row is updated in place.
void build_binomial(RunState& rs) {
  for (int k = 1; k <= rs.NITEMS + 1; ++k) rs.NCOMB(k) = 0;
  rs.NCOMB(1) = 1;
  for (int pass = 1; pass <= rs.NITEMS; ++pass) {
    for (int k = rs.NITEMS + 1; k >= 2; --k) {
      rs.NCOMB(k) = rs.NCOMB(k) + rs.NCOMB(k - 1);
    }
  }
}

// All MC**NITEMS patterns, item 1 slowest and the last item fastest: item I
// runs through the levels 1..MC in blocks of MC**(NITEMS-I) equal entries,
// so pattern N = 1 + sum (l(I)-1) * MC**(NITEMS-I).
void build_patterns(RunState& rs) {
  int ncell = 1;
  for (int I = 1; I <= rs.NITEMS; ++I) ncell = ncell * rs.MC;
  int block = ncell;
  for (int I = 1; I <= rs.NITEMS; ++I) {
    block = block / rs.MC;  // MC**(NITEMS-I)
    for (int N = 1; N <= ncell; ++N) {
      rs.IPAT(N, I) = ((N - 1) / block) % rs.MC + 1;
    }
  }
}

}  // namespace

void INIT(RunState& rs) {
  // 1. Evaluation count and the start of estimation on the console; the
  //    scale note, when it applies, comes first.
  rs.NITER = 0;
  if (rs.notes != nullptr && scale_unidentified(rs)) put_line(*rs.notes, kMsgScaleNote);
  if (rs.console != nullptr) put_line(*rs.console, kMsgBegin);

  // 2. Latent trait grid.
  build_grid(rs);

  // 3. Binomial table (varying panel), nothing (indexed table: the data
  //    reader filled IPAT) or the full pattern table.
  if (rs.IVARY == 1) {
    build_binomial(rs);
  } else if (rs.INDEXD != 1) {
    build_patterns(rs);
  }

  // 4. No bounds, steps of 1% of the start value (sign kept, 0 for 0), all free.
  for (int I = 1; I <= rs.NV; ++I) {
    rs.XLOWER(I) = 0.0;
    rs.XUPPER(I) = 0.0;
    rs.XSTMIN(I) = 0.0;
    rs.XSTEP(I) = rs.X(I) * kStepFactor;
    rs.IFIXED(I) = 0;
  }

  // 5. Held parameters. An entry beyond NV flags an unused position and has
  //    no effect; an entry outside the 25 positions names no parameter and is
  //    passed over.
  for (int E = 1; E <= kMaxFixed; ++E) {
    const int k = rs.IFIX(E);
    if (1 <= k && k <= kMaxParams) rs.IFIXED(k) = 1;
  }

  // 6. Bounds; position 1 (half the distance of the means) stays unbounded.
  set_parameter_bounds(rs);
}

}  // namespace rps
