/*
 * Turns the counted patterns of complete rows into the frequency table of a case. tabulate first
 * checks the design against the program's limits, cheapest facts first, and ends the run through
 * refuse at the first one broken, so a caller gets either a whole table or an exception. It then
 * fills one of three forms: counts by number of positive ratings for a panel, a dense table when
 * every possible pattern fits, or else a list of the patterns seen.
 */
#include "import/layout.h"

#include <map>

#include "run/limits.h"
#include "run/parameter_positions.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

[[noreturn]] void refuse(const std::string& shown, const std::string& why) {
  throw RunEnd{EndKind::InputError, shown, 0, why};
}

}  // namespace

const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::Full: return "full";
    case Layout::Indexed: return "indexed";
    case Layout::Panel: return "panel";
  }
  return "full";
}

// The raters of a panel are exchangeable and share one slope and one set of thresholds, so its
// size does not grow with items. Full and Indexed give the same number.
int parameter_count(Layout layout, int items, int levels) {
  const int nslope = layout == Layout::Panel ? 1 : items;
  const int nthr = layout == Layout::Panel ? 1 : items;
  return parameter_vector_size(nslope, nthr, levels);
}

// Reads the levels as digits in base mc, first item most significant. With mc = 3, levels {2, 1,
// 3} run 1, then 1*3+0 = 3, then 3*3+2 = 11, so the cell is 12. Each level must lie in 1..mc, or
// two patterns could share a cell.
int full_cell(const std::vector<int>& levels, int mc) {
  int cell = 0;
  for (int l : levels) cell = cell * mc + (l - 1);
  return cell + 1;
}

int positive_ratings(const std::vector<int>& levels) {
  int k = 0;
  for (int l : levels) k += l == 2 ? 1 : 0;
  return k;
}

CaseTable tabulate(const Ratings& ratings, bool panel, const std::string& shown) {
  CaseTable t;
  t.items = ratings.items();
  t.levels = ratings.scale.count();
  t.cases = ratings.complete;
  if (t.levels < kMinLevels) {
    // Zero levels must be told apart first, because texts[0] exists only when there is a level.
    refuse(shown, t.levels == 0
                      ? "the chosen columns hold no rating"
                      : "every rating is " + rps::shown(ratings.scale.texts[0], kShownText) +
                            ": a model needs at least 2 levels");
  }
  if (t.levels > kMaxLevels) {
    // Say how to collapse them: an example that puts neighbouring values
    // together, when it is short enough to type.
    constexpr int kExampleValues = 30;
    const std::string example = t.levels <= kExampleValues
                                    ? ", for example --recode \"" +
                                          collapsing_recode(ratings.scale.values, kMaxLevels) + "\""
                                    : "";
    refuse(shown,
           "the ratings take " + std::to_string(t.levels) + " levels (" +
               shown_list(ratings.scale.texts) + "), more than the " + std::to_string(kMaxLevels) +
               " the program holds; collapse them onto at most " + std::to_string(kMaxLevels) +
               " levels with --recode, which maps each value to a level (value=level, "
               "several values to one level)" +
               example +
               ", list the values that are no rating with --missing, or choose the rating "
               "columns with --columns");
  }
  if (panel) {
    t.layout = Layout::Panel;
    if (t.levels != 2) {
      refuse(shown,
             "--panel counts positive ratings, so the ratings must have 2 levels; these have " +
                 std::to_string(t.levels));
    }
    if (t.items > kMaxPanel) {
      refuse(shown, std::to_string(t.items) + " ratings per case: a varying panel holds at most " +
                        std::to_string(kMaxPanel));
    }
  } else if (t.items > kMaxItems) {
    refuse(shown, std::to_string(t.items) + " raters: a table holds at most " +
                      std::to_string(kMaxItems) +
                      " (--panel counts the positive ratings of up to " +
                      std::to_string(kMaxPanel) + " exchangeable dichotomous raters)");
  }
  if (t.cases == 0) {
    refuse(shown, "no row has a rating in every chosen column");
  }
  // Full stands here for Indexed too, as the layout is not chosen yet and both need the same
  // number of parameters.
  if (!panel) {
    const int nv = parameter_count(Layout::Full, t.items, t.levels);
    if (nv > kMaxParams) {
      refuse(shown, std::to_string(t.items) + " raters with " + std::to_string(t.levels) +
                        " levels need " + std::to_string(nv) + " parameters, more than the " +
                        std::to_string(kMaxParams) + " the program holds");
    }
  }

  if (panel) {
    // A case can have 0 to items positive ratings, hence one cell more than there are raters.
    // Different patterns add to one cell: {1, 2} and {2, 1} both count in cell index 1.
    t.cells = t.items + 1;
    t.counts.assign(static_cast<std::size_t>(t.cells), 0);
    for (const auto& [levels, count] : ratings.patterns) {
      t.counts[static_cast<std::size_t>(positive_ratings(levels))] += count;
    }
    return t;
  }
  // The limits on raters and levels checked above keep this product small enough for the int in
  // t.cells; 8 raters with 5 levels give 390625.
  long cells = 1;
  for (int i = 0; i < t.items; ++i) cells *= t.levels;
  t.cells = static_cast<int>(cells);
  if (cells <= kMaxCells) {
    t.layout = Layout::Full;
    t.counts.assign(static_cast<std::size_t>(cells), 0);
    for (const auto& [levels, count] : ratings.patterns) {
      // full_cell counts from 1 and the vector from 0.
      t.counts[static_cast<std::size_t>(full_cell(levels, t.levels) - 1)] += count;
    }
    return t;
  }
  t.layout = Layout::Indexed;
  // Ordered as a full table would order them: item 1 slowest.
  const std::map<std::vector<int>, long>& seen = ratings.patterns;
  // The limit applies to the patterns seen, not to the possible ones: t.cells keeps the full
  // design size and may be far larger than the list.
  if (seen.size() > static_cast<std::size_t>(kMaxCells)) {
    refuse(shown, "the ratings show " + std::to_string(seen.size()) +
                      " distinct patterns, more than the " + std::to_string(kMaxCells) +
                      " cells a table holds (of " + std::to_string(cells) + " possible)");
  }
  for (const auto& [levels, count] : seen) t.listed.push_back({levels, count});
  return t;
}

}  // namespace rps
