// A fast evaluation of the objective that gives the same bits as OBJFUN.
//
// Every value is formed by the same operations in the same order as in the
// plain evaluation; what changes is how much is computed, and in which order
// independent values are formed:
// - the weights only when a distribution parameter (1 to 4) changed, their
//   exponentials only for a distribution whose mean or standard deviation
//   moved (the prevalence only scales them), and an
//   item's category probabilities only when its slope or thresholds changed
//   since the previous call (the minimizer mostly moves one coordinate), and
//   no expected frequency at all when neither they nor NCASES changed;
// - the exponentials of each distribution, the ogive values of each item
//   and level and the panel's powers not even then where the parameters
//   they come from have come back to the bits of one of the last few calls
//   that formed them (Memo): those calls' sets are taken again;
// - the item's probabilities over the whole latent grid at once (fast_ogive.h);
// - the products over items, (((W * P1) * P2) * ...), once per prefix of
//   response levels shared by several patterns, and the products with the
//   last item fused with the sums over latent levels, so that the patterns'
//   own products are never stored;
// - the sum over latent levels of EXPF(N) still adds its terms in ascending
//   order of L, but the sums of different patterns advance side by side.
//
// Three layouts, chosen once from the design:
// - Full: the table holds every one of the MC**NITEMS cells once (in any
//   order). A few latent levels at a time in the outer loop, so that their
//   prefixes and the sums stay in the first-level cache; the prefixes of
//   depth k are those of depth k-1 times each level of item k, a block per
//   level, so each block is one contiguous vector times one probability.
//   Compiled for each shape (MC, NITEMS), so every loop has a fixed length.
// - Tree: any other pattern table. A prefix tree over the patterns, its
//   inner nodes stored per latent level and recomputed from the first
//   changed item on.
// - Panel: the varying panel. The integer powers of one latent level are
//   formed once for all cells, each from a smaller one by one product, and
//   kept, cell by cell, while the item's probabilities stay; the sums of the
//   observed cells then advance side by side, a vector of them at a time.
// Nothing is allocated during a call; prepare_fast_evaluation sizes the
// memory of the chosen layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/kernels.h"
#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

enum class FastLayout { Full, Tree, Panel };

// Latent levels of a full table whose patterns' terms are formed together.
constexpr int kBlock = 4;
// Doubles that the full table's kernels handle side by side.
constexpr int kLanes = 4;
// Room for the prefixes of depths 0 .. NITEMS-1 of a full table at one
// latent level, each depth padded to a multiple of kLanes: at most
// 4+4+4+8+...+128 = 260 (eight dichotomous items).
constexpr int kPrefixStride = kMaxCells + 2 * kLanes;
// Room for the sums of a full table, each level of the last item padded to
// a multiple of kLanes.
constexpr int kMaxSums = kMaxCells + kMaxLevels * kLanes;

// A panel's cells at one latent level, padded to a whole number of vectors
// of either width: 21 cells (20 raters) take 24.
constexpr int kPanelCells = (kMaxComb + kLanes - 1) / kLanes * kLanes;

// Bits of a panel exponent: at most 20 raters, so squares up to x^16.
constexpr int kMaxPowerBits = 5;

struct EvalCache;
using FullExpected = void (*)(RunState&, EvalCache&);
// The tree's and the panel's: `from` is the first item whose probabilities
// changed (0: the weights changed).
using PartExpected = void (*)(RunState&, EvalCache&, int from);

// The last few sets of values that the evaluation formed from a few
// parameters, keyed on those parameters' bits: a search that moves one
// coordinate back and forth (x + h, x - h, back to x) comes back to a set
// formed before. The keys of kMemo sets, and which of them is this call's;
// the set not taken for the longest time gives way to a new one.
constexpr int kMemo = 4;
struct Memo {
  std::array<std::uint64_t, kMemo> first{}, second{};
  std::array<std::uint64_t, kMemo> taken{};  // when each set was last taken; 0: empty
  std::uint64_t clock = 0;
  std::uint64_t reused = 0;  // sets found again, for the tests
  int current = 0;
  // Points `current` at the set of the keys (u, v): true where it is kept
  // already; false where it is not, and `current` is the set that gave way,
  // which the caller must form.
  bool find(std::uint64_t u, std::uint64_t v) {
    ++clock;
    int oldest = 0;
    for (int s = 0; s < kMemo; ++s) {
      if (taken[s] != 0 && first[s] == u && second[s] == v) {
        taken[s] = clock;
        current = s;
        ++reused;
        return true;
      }
      if (taken[s] < taken[oldest]) oldest = s;
    }
    first[oldest] = u;
    second[oldest] = v;
    taken[oldest] = clock;
    current = oldest;
    return false;
  }
  void clear() { taken.fill(0); }
};

struct EvalCache {
  // The kept sets (density, cumulative) and the powers are read only where
  // a call formed them, so a new cache leaves them as they come: every
  // search makes a cache of its own, and zeroing them would cost each one
  // the time of several evaluations.
  EvalCache() {}
  FastLayout layout = FastLayout::Tree;
  bool valid = false;                                 // holds the results of an earlier call
  std::array<std::uint64_t, kMaxParams + 1> xbits{};  // X of that call, bit for bit
  std::uint64_t ncases_bits = 0;                      // and its NCASES
  // The search needs the expected frequencies of the observed cells only
  // (OBSF >= kMinObserved): the others do not enter G². The full layout
  // forms every cell anyway (every_cell); the tree and the panel hold the
  // observed cells, in cell order, and `observed` says which they were when
  // they were laid out, so that new data lay them out again.
  bool every_cell = true;
  std::vector<int> cells;
  std::array<bool, kMaxCells + 1> observed{};
  // OBSF(1..NPAT) as the last call saw it: while it stays bit for bit, so
  // does the set of observed cells.
  std::array<double, kMaxCells> seen{};
  // exp(-(z*z*0.5)) of distribution d at every grid point, or -1 beyond the
  // cutoff: they depend on its mean and standard deviation only, not on the
  // prevalence. The last kMemo sets of each distribution are kept, set s at
  // density[((d - 1) * kMemo + s) * kMaxLatent + (L - 1)], keyed on the bits
  // of the mean and standard deviation they were formed from; the set of
  // this call is density_memo[d - 1].current.
  std::array<double, 2 * kMemo * kMaxLatent> density;
  std::array<Memo, 2> density_memo{};
  // Each item's cumulative probabilities of level J or above at every grid
  // point, as the ogives gave them (see item_probabilities_fast): the last
  // kMemo sets of each item and level, keyed on the bits of the slope and
  // the threshold, set s at cumulative[(row * kMemo + s) * kMaxLatent +
  // (L - 1)] with row = I * (kMaxLevels - 1) + (J - 2), and level_memo[row]
  // says which they are.
  std::array<double, (kMaxItems + 1) * (kMaxLevels - 1) * kMemo * kMaxLatent> cumulative;
  std::array<Memo, (kMaxItems + 1) * (kMaxLevels - 1)> level_memo{};

  // Full table: leaf m = sum over I of (IPAT(N, I) - 1) * MC**(I-1), item 1
  // fastest, is cell N = cell_of_leaf[m].
  std::array<int, kMaxCells> cell_of_leaf{};
  // The evaluation of this table's shape, MC levels and NITEMS items.
  FullExpected full_expected = nullptr;
  // The tree's or the panel's evaluation, for the registers at hand.
  PartExpected part_expected = nullptr;
  // Prefixes of depths 0 .. NITEMS-1 at kBlock latent levels, kPrefixStride
  // apart.
  alignas(32) std::array<double, kBlock * kPrefixStride> prefixes{};
  alignas(32) std::array<double, kMaxSums> sums{};  // EXPF in leaf (panel: cell) order

  // Tree: inner nodes (depths 0 .. NITEMS-1); node 0 is the empty prefix and
  // the nodes of depth k are begin[k] .. begin[k+1]-1.
  std::array<int, kMaxItems + 1> begin{};
  std::vector<int> parent, level;                              // of each inner node
  std::array<int, kMaxCells + 1> leaf_parent{}, leaf_level{};  // of pattern N
  // Product of the weight and the items' probabilities of each inner node
  // per latent level: rows[node * stride + (L - 1)], stride = NLEV rounded
  // up to a multiple of kLanes.
  int stride = 0;
  std::vector<double> rows;

  // Panel: the observed cells (those of `cells`) in slots 0, 1, ...: slot s
  // holds the cell of k = positives[s] positive ratings and NITEMS - k
  // negative ones (negatives[s]), with NCOMB(k+1) at combinations[s]; past
  // the last slot both counts are NITEMS + 1 and the combinations 0.
  std::array<int, kPanelCells> positives{};
  std::array<int, kPanelCells> negatives{};
  alignas(32) std::array<double, kPanelCells> combinations{};
  // Row L - 1 of 2 * kPanelCells values holds, slot by slot, the powers that
  // its cell's term takes at grid point L: IPOW(p, k) at row[s] and
  // IPOW(1 - p, NITEMS - k) kPanelCells further on, 0 past the last slot.
  // They are formed from the item's probabilities, so from one set of
  // cumulative values of item 1 and level 2: powers_of says which set of
  // level_memo they were formed from (-1: none, or the observed cells
  // changed since), so that they hold while the item stays and come back
  // when the item comes back to the values they were formed from (one set:
  // more would spread the powers over more memory than the first-level
  // cache holds). powers_slot is the set of this call; panel_powers forms
  // them for this NITEMS.
  std::unique_ptr<double[]> powers;  // for a panel only
  std::size_t powers_begin = 0;
  int powers_slot = 0;
  int powers_of = -1;
  void (*panel_powers)(const RunState& rs, EvalCache& c) = nullptr;
  double* panel_rows() { return powers.get() + powers_begin; }
};

// Chooses the layout of the design (after INIT: IPAT, NCOMB) and sizes its
// memory, empty; the driver then points rs.eval_cache at it.
void prepare_fast_evaluation(const RunState& rs, EvalCache& cache);

// The objective, as OBJFUN, through rs.eval_cache. EXPF is formed for the
// cells that enter G²; complete_expected forms the others.
void objfun_fast(RunState& rs);

// After a search through the fast evaluation: EXPF of every cell, as the
// plain evaluation leaves it, from the model quantities of the latest
// evaluation (the same bits for the cells the search formed).
void complete_expected(RunState& rs);

// forget_fast_results (model/evaluation_steps.h) forgets the remembered
// results after any other change of the model quantities in the run state.

}  // namespace rps
