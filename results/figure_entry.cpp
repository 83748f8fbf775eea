// The entry of the figure's plug-in (see figure_plugin.h): the program hands
// it the summary of the finished run; a RunEnd thrown while drawing or
// writing reaches the program as it would from write_plot itself.
#include "analysis/run_summary.h"
#include "results/figure.h"

extern "C" void rpse_figure_write_plot(const void* summary) {
  rps::write_plot(*static_cast<const rps::RunSummary*>(summary));
}
