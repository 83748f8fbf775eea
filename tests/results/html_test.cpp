// --html: the page's texts from files are HTML-escaped, two figures on one
// page keep their element ids apart with every reference inside its own
// figure, the page loads nothing from anywhere, and its bootstrap intervals
// are those of the bootstrap's tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fit_details.h"
#include "analysis/run_summary.h"
#include "model/likelihood.h"
#include "results/figure.h"
#include "results/html_report.h"
#include "results/results_json.h"
#include "run/fields.h"
#include "run/input_notes.h"
#include "run/limits.h"
#include "run/text.h"
#include "tests/support/designs.h"
#include "tests/support/html_checks.h"

namespace rps {
namespace {

constexpr const char* kHostile = "<script>&\"'";
constexpr const char* kHostileEscaped = "&lt;script&gt;&amp;&quot;&#39;";

TEST(HtmlEscaped, MarkupCharactersBecomeReferencesAndControlsShowEscaped) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain name", "plain name"},
      {kHostile, kHostileEscaped},
      {"&amp;", "&amp;amp;"},
      {"a<b>c</b>", "a&lt;b&gt;c&lt;/b&gt;"},
      {"x=\"1\" onload='y'", "x=&quot;1&quot; onload=&#39;y&#39;"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},  // UTF-8 kept
      {"caf\xE9", "caf\\xe9"},                                   // Latin-1 byte shown
      {"a\x1b[2Jb", "a\\x1b[2Jb"},                               // no escape sequence
      {"line\nbreak", "line\\x0abreak"},
      {"\xE2\x80\xAE<rtl", "\\u202e&lt;rtl"},  // no reversed direction
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html_escaped(c.in), c.out);
  }
}

TEST(InlineSvg, DropsTheDeclarationAndTheSizeAndPrefixesEveryIdAndReference) {
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"1260pt\" height=\"480pt\" viewBox=\"0 0 1260 480\" version=\"1.1\">\n"
      "<defs><symbol overflow=\"visible\" id=\"glyph0-1\"><path d=\"M 1 1\"/></symbol>"
      "<clipPath id=\"clip1\"><rect width=\"5\" height=\"6\"/></clipPath></defs>\n"
      "<g clip-path=\"url(#clip1)\"><use xlink:href=\"#glyph0-1\" x=\"1\" y=\"2\"/></g>\n"
      "</svg>\n";
  EXPECT_EQ(
      inline_svg(svg, "figure2-"),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "viewBox=\"0 0 1260 480\" version=\"1.1\">\n"
      "<defs><symbol overflow=\"visible\" id=\"figure2-glyph0-1\"><path d=\"M 1 1\"/></symbol>"
      "<clipPath id=\"figure2-clip1\"><rect width=\"5\" height=\"6\"/></clipPath></defs>\n"
      "<g clip-path=\"url(#figure2-clip1)\"><use xlink:href=\"#figure2-glyph0-1\" x=\"1\" "
      "y=\"2\"/></g>\n"
      "</svg>");
  EXPECT_EQ(inline_svg("no figure at all", "f-"), "");
}

// A fitted-looking run of 3 raters on 3 levels whose title, raters' names
// and level labels are hostile, with the details (the residuals and the
// pairs of raters) and a warning that quotes the file.
struct HostileRun {
  RunState rs;
  std::ostringstream console;
  FitDetails details;
  RunSummary summary;
  HostileRun() {
    rs.console = &console;
    std::mt19937 gen(5);
    test::make_design(rs, {"3 items, 3 levels", 3, 3, 21, 0, 0, 0, 1, 0}, gen);
    OBJFUN(rs);
    rs.TITLE = std::string("Title <i>") + kHostile;
    rs.TITLE.resize(kTitleLength, ' ');
    details = compute_fit_details(rs);
    summary.fitted = &rs;
    summary.status = 0;
    summary.flag = 1;
    summary.details = &details;
    summary.rater_names = {kHostile, "B</td><td>", "C"};
    summary.level_labels = {"low", "<mid>", "high & up"};
    summary.names_warning = "RATERS.json: a note about <b>" + std::string(kHostile);
  }
};

// What follows each `mark` in `page` up to the next `end` (not included).
std::vector<std::string> after(const std::string& page, const std::string& mark, char end) {
  std::vector<std::string> out;
  for (std::size_t i = page.find(mark); i != std::string::npos; i = page.find(mark, i + 1)) {
    const std::size_t from = i + mark.size();
    const std::size_t to = page.find(end, from);
    out.push_back(page.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return out;
}

TEST(HtmlPage, TwoFiguresKeepTheirIdsApartAndEveryReferenceStaysInItsFigure) {
  HostileRun run;
  const std::string svg = figure_svg(run.summary);
  // cairo's own ids, which two plain copies of the figure would repeat.
  ASSERT_NE(svg.find("id=\"glyph"), std::string::npos);
  ASSERT_NE(svg.find("href=\"#glyph"), std::string::npos);
  const std::string page =
      html_page(results_document(run.summary), {{"first", svg}, {"second <same>", svg}});
  EXPECT_EQ(test::html_nesting_problem(page), "");
  const std::vector<std::string> ids = after(page, " id=\"", '"');
  const std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size()) << "an id stands twice in the page";
  // Each figure's references name ids of that figure itself.
  std::size_t from = 0;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("figure " + std::to_string(k));
    const std::size_t begin = page.find("<svg ", from);
    const std::size_t end = page.find("</svg>", begin);
    ASSERT_NE(end, std::string::npos);
    from = end;
    const std::string figure = page.substr(begin, end - begin);
    const std::string prefix = "figure" + std::to_string(k) + "-";
    const std::vector<std::string> own = after(figure, " id=\"", '"');
    const std::set<std::string> mine(own.begin(), own.end());
    EXPECT_GT(mine.size(), 10u);
    for (const std::string& id : own) EXPECT_EQ(id.rfind(prefix, 0), 0u) << id;
    std::vector<std::string> refs = after(figure, "href=\"#", '"');
    for (const std::string& u : after(figure, "url(#", ')')) refs.push_back(u);
    EXPECT_GT(refs.size(), 10u);
    for (const std::string& ref : refs) EXPECT_EQ(mine.count(ref), 1u) << ref;
  }
  // The links of the page's contents lead to its sections.
  for (const std::string& ref : after(page, "<a href=\"#", '"')) {
    EXPECT_EQ(distinct.count(ref), 1u) << ref;
  }
  // Both figures stand in the page whole, each one root element.
  EXPECT_EQ(after(page, "<svg ", '>').size(), 2u);
  EXPECT_EQ(after(page, "</svg>", '>').size(), 2u);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  EXPECT_NE(page.find("second &lt;same&gt;"), std::string::npos);
}

TEST(HtmlPage, TextsFromFilesAreEscapedAndNothingIsLoaded) {
  HostileRun run;
  const nlohmann::ordered_json results = results_document(run.summary);
  const std::string page = html_page(results, {{"the model", figure_svg(run.summary)}});
  EXPECT_EQ(test::html_nesting_problem(page), "");
  // The hostile texts only escaped: no tag, attribute or cell of theirs.
  for (const char* raw : {"<script", "<i>", "B</td>", "<mid>", "<b>", "&\"'"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(page.find(std::string("<title>Title &lt;i&gt;") + kHostileEscaped), std::string::npos);
  EXPECT_NE(page.find(std::string("<td>") + kHostileEscaped + "</td>"), std::string::npos);
  EXPECT_NE(page.find("B&lt;/td&gt;&lt;td&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;mid&gt;"), std::string::npos);
  EXPECT_NE(page.find("high &amp; up"), std::string::npos);
  // Every warning of the run, escaped.
  ASSERT_FALSE(results["warnings"].empty());
  for (const auto& w : results["warnings"]) {
    EXPECT_NE(page.find("<li>" + html_escaped(w.get<std::string>()) + "</li>"), std::string::npos)
        << w;
  }
  // The fit as the field writers give it.
  EXPECT_NE(page.find(trimmed(fmt_fix(run.rs.GSQ, 40, 4))), std::string::npos);
  // Nothing outside the page: no script, no style sheet, font or image to
  // fetch; the only addresses are the SVG namespaces, and the policy
  // forbids every load.
  for (const char* load : {"<script", "<link", " src=", "@import", "@font-face", "<iframe"}) {
    EXPECT_EQ(page.find(load), std::string::npos) << load;
  }
  EXPECT_TRUE(after(page, "https://", '"').empty());
  for (const std::string& url : after(page, "http://", '"')) {
    EXPECT_TRUE(url == "www.w3.org/2000/svg" || url == "www.w3.org/1999/xlink") << url;
  }
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'"),
            std::string::npos);
  // Lines end with CR LF like every file of the program.
  for (std::size_t i = page.find('\n'); i != std::string::npos; i = page.find('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "a bare LF at byte " << i;
  }
}

// The bootstrap's intervals on the page are those that BOOTSTRAP.RPS and
// DETAILS.RPS give: the percentile and transformed normal intervals of the
// parameters and derived quantities, and the studentized one of the derived
// quantities; not the bias-corrected one the JSON keeps for older readers.
TEST(HtmlPage, TheBootstrapsIntervalsAreThoseOfItsTables) {
  const nlohmann::ordered_json r = nlohmann::ordered_json::parse(R"json({
    "parameters": [{"number": 1, "name": "HDIFF", "meaning": "mean distance", "value": 1.5,
                    "standard_error": 0.25}],
    "bootstrap": {
      "parameters": [{"position": 1, "se": 0.3, "lower": 1.11, "upper": 2.22,
                      "transformed_lower": 1.33, "transformed_upper": 2.44,
                      "bc_lower": 9.91, "bc_upper": 9.92}],
      "derived": [{"name": "R(1)", "estimate": 0.8, "se": 0.05, "lower": 0.61, "upper": 0.91,
                   "transformed_lower": 0.62, "transformed_upper": 0.92,
                   "studentized_lower": 0.63, "studentized_upper": 0.93,
                   "bc_lower": 9.93, "bc_upper": 9.94}]}})json");
  const std::string page = html_page(r, {});
  EXPECT_EQ(test::html_nesting_problem(page), "");
  for (const char* shown :
       {"1.1100 to 2.2200", "1.3300 to 2.4400", "0.6100 to 0.9100", "0.6200 to 0.9200",
        "0.6300 to 0.9300", "95% transformed normal interval", "95% studentized interval"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
  for (const char* left_out : {"9.91", "9.93", "bias-corrected"}) {
    EXPECT_EQ(page.find(left_out), std::string::npos) << left_out;
  }
}

}  // namespace
}  // namespace rps
