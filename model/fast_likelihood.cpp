#include "model/fast_likelihood.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/evaluation_steps.h"
#include "model/fast_ogive.h"
#include "model/parameter_layout.h"

namespace rps {

namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// ---------------------------------------------------------------------------
// Latent weights (steps 2 to 4 of the plain evaluation).
//
// WGT(d, L) = ((PREV(d) * R(d)) * exp(-(z*z*0.5))) * DTHETA, z = (THETA(L) -
// XMU(d)) / XSD(d), then rescaled by PREV(d) / S(d). The exponentials of
// distribution d are formed again only where form[d - 1] (its mean or
// standard deviation changed) and no earlier call left them (see Memo); the
// products, the sums and the rescaling are formed as the plain evaluation
// forms them. The two distributions' values are independent, so handling
// one distribution after the other changes no bit.
void latent_weights_fast(RunState& rs, const bool (&form)[2], double* const (&density)[2]) {
  const int n = rs.NLEV;
  const double* const theta = &rs.THETA(1);
  for (int d = 1; d <= 2; ++d) {
    if (!form[d - 1]) continue;
    density_levels(theta, rs.XMU(d), rs.XSD(d), kWeightCutoff, n, density[d - 1]);
  }
  // The two distributions side by side: each weight and each sum is formed
  // as the plain evaluation forms it, and the two sums are independent.
  double f[2];
  for (int d = 1; d <= 2; ++d) f[d - 1] = rs.PREV(d) * (1.0 / (std::sqrt(2.0 * kPi) * rs.XSD(d)));
  const double dtheta = rs.DTHETA;
  double* const w1 = &rs.WGT(1, 1);
  double* const w2 = &rs.WGT(2, 1);
  const double* const d1 = density[0];
  const double* const d2 = density[1];
  double s1 = 0.0;
  double s2 = 0.0;
  for (int L = 0; L < n; ++L) {
    const double a = d1[L] >= 0.0 ? (f[0] * d1[L]) * dtheta : 0.0;
    const double b = d2[L] >= 0.0 ? (f[1] * d2[L]) * dtheta : 0.0;
    w1[L] = a;
    w2[L] = b;
    s1 = s1 + a;
    s2 = s2 + b;
  }
  const double g1 = rs.PREV(1) / s1;
  const double g2 = rs.PREV(2) / s2;
  for (int L = 0; L < n; ++L) w1[L] = g1 * w1[L];
  for (int L = 0; L < n; ++L) w2[L] = g2 * w2[L];
}

// ---------------------------------------------------------------------------
// Full table.
//
// At one latent level L the prefix of items 1..k with levels j1..jk has the
// value (((W * P(j1,1)) * P(j2,2)) * ...) * P(jk,k), W = WGT(1,L) + WGT(2,L).
// Storing the prefixes of depth k in the order "item k slowest", the block of
// item k's level j is the whole depth k-1 times P(j,k,L): a contiguous
// vector times one number, the same products as the plain evaluation forms
// pattern by pattern. Depths 0 .. NITEMS-1 are stored, each starting on a
// 32-byte boundary; the products with the last item are formed in
// registers and go straight into their patterns' sums, T * NCASES + EXPF.
//
// kBlock latent levels are handled together: their prefixes are formed one
// level after the other, then each pattern's sum is loaded once, receives
// the block's terms in ascending order of L, and is stored once. The sums
// of adjacent patterns are independent, so they advance side by side, a
// vector of them at a time.
//
// Every call forms all the products. Depth k holds MC**k prefixes, so the
// depths below the first changed item, which a memory between calls could
// keep, are the small ones: with 8 dichotomous items they hold 254 of the
// 766 products per latent level even when only item 8 moved, and storing
// them for all levels would cost more than forming them.

constexpr int power(int base, int n) {
  int r = 1;
  for (int i = 0; i < n; ++i) r = r * base;
  return r;
}

// The kernels' helpers pass 256-bit values, which the baseline passes
// otherwise than a processor with AVX would; they are local to this file and
// inlined, so that matters to no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#define RPS_KERNELS baseline
#define RPS_WIDTH 2
#include "model/fast_kernels.inc"
#undef RPS_WIDTH
#undef RPS_KERNELS

// The same kernels for 256-bit registers (AVX2, without FMA, which would
// change the bits), chosen at run time where the processor has them.
#ifdef RPS_WIDE_KERNELS
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
#define RPS_KERNELS wide
#define RPS_WIDTH 4
#include "model/fast_kernels.inc"
#undef RPS_WIDTH
#undef RPS_KERNELS
#pragma GCC pop_options
#endif

FullExpected full_expected(int MC, int K) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::full_expected(MC, K);
#endif
  return baseline::full_expected(MC, K);
}

PartExpected tree_expected() {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::tree_expected;
#endif
  return baseline::tree_expected;
}

void choose_panel(const RunState& rs, EvalCache& c) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::choose_panel(rs, c);
#endif
  baseline::choose_panel(rs, c);
}

// Is the table every cell of MC**NITEMS exactly once? Then the full layout
// holds it, whatever the order of the cells.
bool prepare_full(const RunState& rs, EvalCache& c) {
  int leaves = 1;
  for (int I = 1; I <= rs.NITEMS; ++I) leaves = leaves * rs.MC;
  if (rs.NPAT != leaves) return false;
  bool seen[kMaxCells] = {};
  for (int N = 1; N <= rs.NPAT; ++N) {
    int m = 0;
    int place = 1;
    for (int I = 1; I <= rs.NITEMS; ++I) {
      const int lev = rs.IPAT(N, I);
      if (lev < 1 || lev > rs.MC) return false;
      m = m + (lev - 1) * place;
      place = place * rs.MC;
    }
    if (seen[m]) return false;
    seen[m] = true;
    c.cell_of_leaf[at(m)] = N;
  }
  c.full_expected = full_expected(rs.MC, rs.NITEMS);
  return c.full_expected != nullptr;
}

// ---------------------------------------------------------------------------
// Tree of an indexed table.
//
// The inner nodes are stored per latent level, row after row (each row
// a whole number of vectors long), so that the extension of a node by one
// level of its item is one vector product over L. A call recomputes the rows
// from the first item whose probabilities changed; the patterns' own
// products, one item deeper, go straight into their sums.

// The prefix tree of the first NITEMS-1 items of the patterns of c.cells, in
// order of first appearance; each pattern hangs below the node of its first
// NITEMS-1 levels. Returns the number of inner nodes.
int prepare_tree(const RunState& rs, EvalCache& c) {
  const int K = rs.NITEMS;
  const int m = static_cast<int>(c.cells.size());
  const int most = 1 + (K - 1) * m;  // a node per pattern and depth at most
  c.parent.assign(at(most), 0);
  c.level.assign(at(most), 0);
  // child[node * (MC + 1) + level]: the node extending `node` by one more
  // item's level.
  std::vector<int> child(at(most) * at(kMaxLevels + 1), -1);
  std::vector<int> current(at(m), 0);  // node of each pattern's prefix so far
  int next = 1;
  c.begin[0] = 0;
  for (int k = 1; k < K; ++k) {
    c.begin[at(k)] = next;
    for (int q = 0; q < m; ++q) {
      const int lev = rs.IPAT(c.cells[at(q)], k);
      int& slot = child[at(current[at(q)]) * at(kMaxLevels + 1) + at(lev)];
      if (slot < 0) {
        slot = next;
        c.parent[at(next)] = current[at(q)];
        c.level[at(next)] = lev;
        ++next;
      }
      current[at(q)] = slot;
    }
  }
  c.begin[at(K)] = next;
  for (int q = 0; q < m; ++q) {
    const int N = c.cells[at(q)];
    c.leaf_parent[at(N)] = current[at(q)];
    c.leaf_level[at(N)] = rs.IPAT(N, K);
  }
  c.stride = (rs.NLEV + kLanes - 1) / kLanes * kLanes;
  c.rows.assign(at(next) * at(c.stride), 0.0);
  return next;
}

// ---------------------------------------------------------------------------
// Varying panel.
//
// IPOW(x, n) squares x repeatedly (x, x^2, x^4, ...) and multiplies into
// r = 1 the squares of n's set bits, lowest first. The bits below n's
// highest one, 2^t, are those of n - 2^t and are taken first, so
//   IPOW(x, n) = IPOW(x, n - 2^t) * x^(2^t),   IPOW(x, 0) = 1,
// with the same multiplications in the same order. At each latent level the
// squares of p = PROB(2, 1, L) and of 1 - p = PROB(1, 1, L) are formed once,
// then every power up to NITEMS from a smaller one with one product; the
// cells then combine them side by side.

void prepare_panel(const RunState& rs, EvalCache& c) {
  const int m = static_cast<int>(c.cells.size());
  for (int s = 0; s < kPanelCells; ++s) {
    const int N = s < m ? c.cells[at(s)] : 0;
    c.positives[at(s)] = s < m ? N - 1 : rs.NITEMS + 1;
    c.negatives[at(s)] = s < m ? rs.NITEMS - (N - 1) : rs.NITEMS + 1;
    c.combinations[at(s)] = s < m ? static_cast<double>(rs.NCOMB(N)) : 0.0;
  }
  // Room for the powers, starting on a 64-byte boundary, once for the
  // cache; they are read only once they are formed.
  if (!c.powers) c.powers.reset(new double[2 * kPanelCells * kMaxLatent + 8]);
  const auto address = reinterpret_cast<std::uintptr_t>(c.powers.get());
  c.powers_begin = (64 - address % 64) % 64 / sizeof(double);
  c.powers_of = -1;
  choose_panel(rs, c);
}

// The work of one evaluation per latent level, in products: the full layout
// forms every prefix of every depth and every pattern, about
// cells x MC / (MC - 1); the tree forms its inner nodes and its patterns,
// each a pass over memory that costs about twice a product of the full
// layout's registers.
bool tree_is_cheaper(const RunState& rs, int inner_nodes, int patterns) {
  const double full = static_cast<double>(rs.NPAT) * rs.MC / (rs.MC - 1);
  return 2.0 * (inner_nodes + patterns) < full;
}

// G^2 = sum of 2 O ln(O / E) over the observed cells in ascending order, as
// the plain evaluation sums it, from the list of the observed cells (kept in
// step with the data by objfun_fast): the quotients first, a pass that the
// compiler puts in vector registers, then the logarithms alone, then the
// sum.
double chi_square_observed(const RunState& rs, const EvalCache& c) {
  const int m = static_cast<int>(c.cells.size());
  double o[kMaxCells];
  double q[kMaxCells];
  for (int s = 0; s < m; ++s) {
    o[s] = rs.OBSF(c.cells[at(s)]);
    q[s] = rs.EXPF(c.cells[at(s)]);
  }
  for (int s = 0; s < m; ++s) q[s] = o[s] / q[s];
  for (int s = 0; s < m; ++s) q[s] = std::log(q[s]);
  double G = 0.0;
  for (int s = 0; s < m; ++s) G = G + (o[s] + o[s]) * q[s];
  return G;
}

// Forgets every set of values kept for a parameter's bits.
void forget_kept_sets(EvalCache& c) {
  for (Memo& m : c.density_memo) m.clear();
  for (Memo& m : c.level_memo) m.clear();
  c.powers_of = -1;
}

}  // namespace

void prepare_fast_evaluation(const RunState& rs, EvalCache& c) {
  c.valid = false;
  forget_kept_sets(c);
  c.every_cell = true;
  c.cells.clear();
  if (rs.NPAT > 0) std::memcpy(c.seen.data(), &rs.OBSF(1), at(rs.NPAT) * sizeof(double));
  for (int N = 1; N <= rs.NPAT; ++N) {
    c.observed[at(N)] = rs.OBSF(N) >= kMinObserved;
    if (c.observed[at(N)]) c.cells.push_back(N);
  }
  // A table without an observed cell has nothing to fit; its tree or panel
  // holds every cell, so that G² still comes out as the plain evaluation's.
  if (c.cells.empty()) {
    for (int N = 1; N <= rs.NPAT; ++N) c.cells.push_back(N);
  }
  const bool all = static_cast<int>(c.cells.size()) == rs.NPAT;
  if (rs.IVARY == 1) {
    c.layout = FastLayout::Panel;
    prepare_panel(rs, c);
    c.every_cell = all;
    return;
  }
  const int nodes = prepare_tree(rs, c);
  if (prepare_full(rs, c) && !tree_is_cheaper(rs, nodes, static_cast<int>(c.cells.size()))) {
    c.layout = FastLayout::Full;
    c.rows.clear();
    return;
  }
  c.layout = FastLayout::Tree;
  c.part_expected = tree_expected();
  c.every_cell = all;
}

void forget_fast_results(RunState& rs) {
  if (rs.eval_cache == nullptr) return;
  rs.eval_cache->valid = false;
  forget_kept_sets(*rs.eval_cache);
}

// The steps of OBJFUN (likelihood.cpp), numbered as there: 1. unpack X;
// 2.-4. the latent weights; 5.-6. the category probabilities; 7.-8. the
// expected frequencies; 9.-11. G^2, the count, the console line and the
// ends of the run. Steps 2 to 8 are taken only for what changed.
void objfun_fast(RunState& rs) {
  EvalCache& c = *rs.eval_cache;
  // A tree or panel of the observed cells holds while the same cells are
  // observed; the cells are looked at one by one only when the data changed
  // at all.
  const std::size_t data_bytes = at(rs.NPAT) * sizeof(double);
  if (!c.every_cell && std::memcmp(&rs.OBSF(1), c.seen.data(), data_bytes) != 0) {
    std::memcpy(c.seen.data(), &rs.OBSF(1), data_bytes);
    for (int N = 1; N <= rs.NPAT; ++N) {
      if ((rs.OBSF(N) >= kMinObserved) != c.observed[at(N)]) {
        prepare_fast_evaluation(rs, c);
        break;
      }
    }
  }
  // 1. Unpack the parameter vector; find what changed since the last call.
  unpack(rs);
  auto changed = [&](int P) { return !c.valid || bits(rs.X(P)) != c.xbits[at(P)]; };
  const bool weights = changed(1) || changed(2) || changed(3) || changed(4);
  // The densities of distribution d: XMU(1) = -X(1), XMU(2) = X(1), XSD(d) = X(1 + d).
  const bool densities[2] = {changed(1) || changed(2), changed(1) || changed(3)};
  int first_item = rs.NITEMS + 1;  // first item whose probabilities changed
  bool items[kMaxItems + 1] = {};
  bool moved[kMaxItems + 1][kMaxLevels + 1] = {};  // levels whose cumulative values move
  for (int I = 1; I <= rs.NTHR; ++I) {
    const bool slope = changed(slope_position(rs, I));
    bool any = slope;
    for (int J = 2; J <= rs.MC; ++J) {
      moved[I][J] = slope || changed(threshold_position(rs, I, J));
      any = any || moved[I][J];
    }
    items[I] = any;
    if (any && I < first_item) first_item = I;
  }
  // EXPF also scales with NCASES.
  const bool cases = !c.valid || bits(rs.NCASES) != c.ncases_bits;
  for (int P = 1; P <= rs.NV; ++P) c.xbits[at(P)] = bits(rs.X(P));
  c.ncases_bits = bits(rs.NCASES);
  c.valid = true;

  // 2.-6. Weights and category probabilities where their parameters moved,
  // each set of exponentials or ogive values taken from an earlier call
  // where it was formed from the same bits.
  if (weights) {
    bool form[2] = {false, false};
    double* density[2];
    for (int d = 1; d <= 2; ++d) {
      Memo& memo = c.density_memo[at(d - 1)];
      if (densities[d - 1]) form[d - 1] = !memo.find(bits(rs.XMU(d)), bits(rs.XSD(d)));
      density[d - 1] = c.density.data() + at((d - 1) * kMemo + memo.current) * kMaxLatent;
    }
    latent_weights_fast(rs, form, density);
  }
  for (int I = 1; I <= rs.NTHR; ++I) {
    if (!items[I]) continue;
    // Under EME every item shares the one slope.
    const std::uint64_t slope = bits(rs.IEME == 1 ? rs.SLOPE(1) : rs.SLOPE(I));
    bool form[kMaxLevels + 2] = {};
    double* cumulative[kMaxLevels + 2] = {};
    for (int J = 2; J <= rs.MC; ++J) {
      const int row = I * (kMaxLevels - 1) + (J - 2);
      Memo& memo = c.level_memo[at(row)];
      if (moved[I][J]) form[J] = !memo.find(slope, bits(rs.THRESH(I, J)));
      cumulative[J] = c.cumulative.data() + at(row * kMemo + memo.current) * kMaxLatent;
    }
    item_probabilities_fast(rs, I, form, cumulative);
    // The panel's powers belong to the set of item 1's level 2.
    if (I == 1 && c.layout == FastLayout::Panel) {
      c.powers_slot = c.level_memo[at(kMaxLevels - 1)].current;
      if (form[2] && c.powers_of == c.powers_slot) c.powers_of = -1;
    }
  }

  // 7.-8. Expected frequencies, unless they belong to this X already.
  if (weights || first_item <= rs.NITEMS || cases) {
    switch (c.layout) {
      case FastLayout::Full: c.full_expected(rs, c); break;
      case FastLayout::Tree: c.part_expected(rs, c, weights ? 0 : first_item); break;
      case FastLayout::Panel: c.part_expected(rs, c, 0); break;
    }
  }
  // 9.-11. G^2, count, trace and the ends of the run.
  if (c.every_cell) {
    finish_evaluation(rs);
  } else {
    finish_evaluation(rs, chi_square_observed(rs, c));
  }
}

void complete_expected(RunState& rs) {
  if (rs.eval_cache != nullptr && !rs.eval_cache->every_cell) expected_frequencies(rs);
}

}  // namespace rps
