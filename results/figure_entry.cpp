// The entries of the figure's plug-in (see figure_plugin.h): the program
// hands them the summary of the finished run; a RunEnd thrown while drawing
// or writing reaches the program as it would from write_plot or figure_svg
// themselves.
#include <string>

#include "analysis/run_summary.h"
#include "results/figure.h"

extern "C" void rpse_figure_write_plot(const void* summary) {
  rps::write_plot(*static_cast<const rps::RunSummary*>(summary));
}

// The figure as an SVG document, into the std::string behind `svg`.
extern "C" void rpse_figure_svg(const void* summary, void* svg) {
  *static_cast<std::string*>(svg) = rps::figure_svg(*static_cast<const rps::RunSummary*>(summary));
}
