// The figure is drawn by a plug-in, rpse-figure.so, that the program opens
// only when --plot is given: a run without it does not load the drawing
// library and its chain of some twenty shared libraries, and starts in
// about a millisecond. The plug-in holds the figure's code and takes
// everything else from the program (which exports its symbols for it).
#pragma once

#include <string>

#include "analysis/run_summary.h"

namespace rps {

// Opens the plug-in, once: beside the program, or in ../lib/rpse from it
// (as installed). Only those two places, both fixed by where the program
// itself lies: no folder of the run, no variable of the environment. Throws
// RunEnd{InputError} naming the plug-in when it cannot be opened; the
// options' check calls it before anything is read.
void open_figure_plugin();

// write_plot (results/figure.h) through the plug-in.
void plot_through_plugin(const RunSummary& summary);

// figure_svg (results/figure.h) through the plug-in: the figure as an SVG
// document.
std::string svg_through_plugin(const RunSummary& summary);

}  // namespace rps
