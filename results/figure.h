// --plot FILE (.svg, .pdf or .png): the fitted model in one figure of
// three panels, the latent distributions, the category response curves and
// observed against expected frequencies, and a fourth of the pairs of
// raters when the design has pairs and the summary holds the details.
#pragma once

#include <string>
#include <vector>

#include "analysis/run_summary.h"
#include "run/run_state.h"

namespace rps {

// Draws the figure of summary.fitted to summary.asked.plot, replacing the
// file whole; throws RunEnd{InputError} when it cannot be drawn or written.
void write_plot(const RunSummary& summary);

// The same figure as one SVG document in memory (for the page of --html);
// throws RunEnd{InputError} when it cannot be drawn.
std::string figure_svg(const RunSummary& summary);

// Every text that the figure of summary.fitted draws, in the order drawn:
// the title, the legends, the frames' names, the tick labels.
std::vector<std::string> figure_texts(const RunSummary& summary);

// Trait levels at which panel b draws each category response curve.
constexpr int kCurvePoints = 400;

// Most pairs of raters that panel d draws, the worst fitting.
constexpr int kMaxPairBars = 12;

// The category response curve of level J of item I as panel b draws it:
// kCurvePoints trait levels evenly from lo to hi (both included) and the
// model's probability of the level at each (category_probability).
struct ResponseCurve {
  std::vector<double> theta, prob;
};
ResponseCurve response_curve(const RunState& rs, int I, int J, double lo, double hi);

// The log scales of the figure, exposed so that the tests can see the
// ranges and ticks that the figure draws.

// The range of panel c's two log axes (observed and expected frequency),
// both powers of ten. `lo` is the floor: 0.3 of a decade or more below the
// smallest positive frequency, but never more than about a decade below the
// smallest frequency of at least 0.01 (of the largest when none is that
// large), so that a cell expected 1e-17 times, or a frequency of 1e-323,
// cannot stretch the axis over hundreds of decades. Cells below the floor
// are drawn at its edge.
struct FrequencyRange {
  double lo = 0.1, hi = 10.0;
};
FrequencyRange frequency_range(const RunState& rs);

// Most decades labelled on a log axis; a longer axis labels every k-th.
constexpr int kMaxLogTicks = 12;

// The ticks of a log axis from lo to hi: the powers of ten inside the range,
// each one when there are at most kMaxLogTicks of them, otherwise those
// whose exponent is a multiple of the smallest k that leaves at most
// kMaxLogTicks. Empty for a range that is not positive and finite.
std::vector<double> log_ticks(double lo, double hi);

}  // namespace rps
