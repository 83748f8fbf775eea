// --html FILE: every result of the run on one page for a browser, in one
// file that needs nothing else: the style inline, the figures inline as SVG,
// no script, no font, no link out of the page (its content security policy
// forbids the browser to load anything). It reads the results as the JSON
// file holds them, so that the page and the JSON never disagree.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_summary.h"

namespace rps {

// One figure of the page: its caption and its SVG document as drawn.
struct PageFigure {
  std::string caption;
  std::string svg;
};

// The SVG document `svg` made to stand inside a page beside other figures:
// the XML declaration dropped, the root's fixed width and height left to the
// page (its viewBox keeps the proportions), and every element id, with every
// reference to one (href="#id", url(#id)), begun with `prefix`, so that the
// ids of two figures on one page never collide.
std::string inline_svg(std::string_view svg, std::string_view prefix);

// The page of `results` (the document of results_document) with `figures`
// in the order given, each figure's ids prefixed "figureK-" (K from 1), and
// the readers' warnings about the input files before the run's own. Every
// text of the results that comes from the user's files (the title, the
// raters' names, the labels, the warnings) is HTML-escaped.
std::string html_page(const nlohmann::ordered_json& results, const std::vector<PageFigure>& figures,
                      const std::vector<std::string>& input_warnings = {});

// Writes the page of the run to summary.asked.html, replacing the file
// whole; the figures are drawn through the figure's plug-in (the fitted
// model, and the one-class model beside it when it was fitted). Throws
// RunEnd{InputError} when a figure cannot be drawn or the file written.
void write_html(const RunSummary& summary);

}  // namespace rps
