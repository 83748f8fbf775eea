#include "model/fast_likelihood.h"

#include <bit>
#include <vector>

#include "model/evaluation_steps.h"

namespace rps {

namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// out[L] = in[L] * p[L] for L = 0 .. n-1: one product per latent level,
// independent of each other, so the loop runs as vector operations.
void multiply_levels(double* __restrict out, const double* __restrict in,
                     const double* __restrict p, int n) {
  for (int L = 0; L < n; ++L) out[L] = in[L] * p[L];
}

// EXPF(N) = sum over L in ascending order of (T(N, L) * NCASES), each
// pattern's sum in its own order; four patterns at a time so that their
// additions overlap.
void expected_from_leaves(RunState& rs, const EvalCache& c) {
  const int n = rs.NLEV;
  const double cases = rs.NCASES;
  int N = 1;
  for (; N + 3 <= rs.NPAT; N += 4) {
    const double* t0 = &c.value[static_cast<std::size_t>(c.leaf[N]) * kMaxLatent];
    const double* t1 = &c.value[static_cast<std::size_t>(c.leaf[N + 1]) * kMaxLatent];
    const double* t2 = &c.value[static_cast<std::size_t>(c.leaf[N + 2]) * kMaxLatent];
    const double* t3 = &c.value[static_cast<std::size_t>(c.leaf[N + 3]) * kMaxLatent];
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    for (int L = 0; L < n; ++L) {
      e0 = t0[L] * cases + e0;
      e1 = t1[L] * cases + e1;
      e2 = t2[L] * cases + e2;
      e3 = t3[L] * cases + e3;
    }
    rs.EXPF(N) = e0;
    rs.EXPF(N + 1) = e1;
    rs.EXPF(N + 2) = e2;
    rs.EXPF(N + 3) = e3;
  }
  for (; N <= rs.NPAT; ++N) {
    const double* t = &c.value[static_cast<std::size_t>(c.leaf[N]) * kMaxLatent];
    double e = 0.0;
    for (int L = 0; L < n; ++L) e = t[L] * cases + e;
    rs.EXPF(N) = e;
  }
}

// The products of the prefix tree from depth `from` on.
void tree_products(RunState& rs, EvalCache& c, int from) {
  const int n = rs.NLEV;
  if (from == 0) {
    // The empty prefix: T = WGT(1, L) + WGT(2, L).
    for (int L = 1; L <= n; ++L) c.value[static_cast<std::size_t>(L - 1)] = rs.WGT(1, L) + rs.WGT(2, L);
    from = 1;
  }
  for (int k = from; k <= rs.NITEMS; ++k) {
    for (int node = c.begin[k]; node < c.begin[k + 1]; ++node) {
      multiply_levels(&c.value[static_cast<std::size_t>(node) * kMaxLatent],
                      &c.value[static_cast<std::size_t>(c.parent[node]) * kMaxLatent],
                      &rs.PROB(c.level[node], k, 1), n);
    }
  }
}

}  // namespace

void prepare_fast_evaluation(const RunState& rs, EvalCache& c) {
  c.valid = false;
  if (rs.IVARY == 1) return;  // a varying panel has no pattern table
  // child[node][level]: the node extending `node` by one more item's level.
  static_assert(kMaxLevels <= 5);
  std::vector<int> child(static_cast<std::size_t>((kMaxNodes + 1) * (kMaxLevels + 1)), -1);
  int current[kMaxCells + 1];  // node of each pattern's prefix so far
  for (int N = 1; N <= rs.NPAT; ++N) current[N] = 0;
  int next = 1;
  c.begin[0] = 0;
  for (int k = 1; k <= rs.NITEMS; ++k) {
    c.begin[k] = next;
    for (int N = 1; N <= rs.NPAT; ++N) {
      const int lev = rs.IPAT(N, k);
      int& slot = child[static_cast<std::size_t>(current[N] * (kMaxLevels + 1) + lev)];
      if (slot < 0) {
        slot = next;
        c.parent[static_cast<std::size_t>(next)] = current[N];
        c.level[static_cast<std::size_t>(next)] = lev;
        ++next;
      }
      current[N] = slot;
    }
  }
  c.begin[rs.NITEMS + 1] = next;
  for (int N = 1; N <= rs.NPAT; ++N) c.leaf[static_cast<std::size_t>(N)] = current[N];
}

void forget_fast_results(RunState& rs) {
  if (rs.eval_cache != nullptr) rs.eval_cache->valid = false;
}

void objfun_fast(RunState& rs) {
  EvalCache& c = *rs.eval_cache;
  // 1. Unpack the parameter vector; find what changed since the last call.
  unpack(rs);
  auto changed = [&](int P) { return !c.valid || bits(rs.X(P)) != c.xbits[static_cast<std::size_t>(P)]; };
  const bool weights = changed(1) || changed(2) || changed(3) || changed(4);
  int first_item = rs.NITEMS + 1;  // first item whose probabilities changed
  bool items[kMaxItems + 1] = {};
  const int thresholds = rs.MC - 1;
  for (int I = 1; I <= rs.NTHR; ++I) {
    const int slope = rs.IEME == 1 ? 5 : 4 + I;
    bool any = changed(slope);
    const int P0 = 4 + rs.NSLOPE + (I - 1) * thresholds;
    for (int J = 1; J <= thresholds; ++J) any = any || changed(P0 + J);
    items[I] = any;
    if (any && I < first_item) first_item = I;
  }
  for (int P = 1; P <= rs.NV; ++P) c.xbits[static_cast<std::size_t>(P)] = bits(rs.X(P));
  c.valid = true;

  // 2.-6. Weights and category probabilities where their parameters moved.
  if (weights) latent_weights(rs);
  for (int I = 1; I <= rs.NTHR; ++I) {
    if (items[I]) item_probabilities(rs, I);
  }

  // 7.-8. Expected frequencies.
  if (rs.IVARY == 1) {
    expected_panel(rs);
  } else {
    tree_products(rs, c, weights ? 0 : first_item);
    expected_from_leaves(rs, c);
  }
  // 9.-11. G^2, count, trace and the ends of the run.
  finish_evaluation(rs);
}

}  // namespace rps
