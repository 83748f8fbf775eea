// The page of --html. It is built from the results document that the JSON
// file is written from (results_json.h), section by section in the order a
// reader looks for them: the warnings, the design, the fit and the figures,
// the estimates with their standard errors and intervals, the accuracy of
// the ratings, the searches from several starts, the bootstrap, the models
// compared, the residuals of the cells and of the pairs of raters.
//
// Every number is formatted by the field writers of run/fields.h; every
// text that comes from outside (the title, the folder, the raters' names,
// the level labels, the warnings, which quote them) goes through
// html_escaped. The figures are cairo's SVG documents with their ids
// prefixed per figure.
#include "results/html_report.h"

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/fit_details.h"
#include "analysis/one_class.h"
#include "results/figure_plugin.h"
#include "results/results_json.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/input_notes.h"
#include "run/text.h"

namespace rps {

namespace {

using json = nlohmann::ordered_json;

// Shown in a cell whose value is undefined or not given.
constexpr const char* kNone = "&#8212;";  // an em dash
// Names and labels take at most this many columns on the page.
constexpr int kNameColumns = 80;
// A standardized residual beyond this is marked in the table of the cells.
constexpr double kLargeResidual = 2.0;
// Magnitudes from this one on are written with an exponent.
constexpr double kExponentFrom = 1e12;

// The style of the page: a column of readable width on a laptop's screen,
// wide tables scrolled within their own box, and on paper everything shown,
// figures one under the other, nothing cut inside a row.
constexpr const char* kStyle = R"css(
:root { --ink: #1b1f24; --muted: #57606a; --line: #d0d7de; --head: #eef1f4; --warn: #9a4d00;
  --warnbg: #fff6e5; --mark: #fde8e8; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: #fff;
  font: 14px/1.45 system-ui, "Segoe UI", Roboto, "DejaVu Sans", "Liberation Sans", sans-serif; }
header, nav, main, footer { max-width: 1240px; margin: 0 auto; padding: 0 20px; }
header { padding-top: 16px; }
h1 { font-size: 1.45em; margin: 0 0 4px; }
h2 { font-size: 1.2em; margin: 28px 0 8px; padding-bottom: 3px; border-bottom: 2px solid var(--line); }
h3 { font-size: 1.02em; margin: 18px 0 6px; }
p { margin: 6px 0; }
.meta, .note, figcaption { color: var(--muted); font-size: 12.5px; }
nav { margin-top: 8px; font-size: 13px; }
nav a { color: #0a58ca; text-decoration: none; margin-right: 12px; white-space: nowrap; }
.wide { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; margin: 4px 0 12px; font-size: 13px; }
th, td { padding: 3px 9px; border-bottom: 1px solid var(--line); text-align: left; vertical-align: top; }
thead th { background: var(--head); font-weight: 600; border-bottom: 1px solid #aab3bd; }
th.n, td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.kv th { font-weight: normal; color: var(--muted); }
table.kv td.n { text-align: left; }
td.mark { background: var(--mark); }
.warnings { border-left: 4px solid var(--warn); background: var(--warnbg); padding: 6px 12px 6px 28px; margin: 8px 0; }
.warnings li { margin: 3px 0; overflow-wrap: anywhere; }
.none { color: var(--muted); }
.figures { display: grid; grid-template-columns: repeat(auto-fit, minmax(900px, 1fr)); gap: 16px; }
td.t { min-width: 12em; }
.cols { display: flex; flex-wrap: wrap; column-gap: 48px; }
.cols > section { flex: 1 1 400px; max-width: 575px; min-width: 0; }
figure { margin: 0; }
figure svg { display: block; width: 100%; height: auto; border: 1px solid var(--line); }
footer { margin: 28px auto 20px; color: var(--muted); font-size: 12px; }
@media print {
  @page { margin: 12mm; }
  body { font-size: 9.5pt; }
  nav { display: none; }
  header, main, footer { max-width: none; padding: 0; }
  .wide { overflow: visible; }
  table { font-size: 8pt; }
  figcaption, .note, .meta { font-size: 8.5pt; }
  th, td { padding: 1px 5px; }
  h2, h3 { break-after: avoid; }
  tr, figure, .warnings { break-inside: avoid; }
  .figures { display: block; }
  figure { margin-bottom: 6mm; }
  a { color: inherit; }
}
)css";

// --- Values ----------------------------------------------------------------

// A number with d decimals (an exponent for magnitudes from kExponentFrom),
// or the dash when the value is null or not a number.
std::string fix(const json& v, int d) {
  // Null, strings and booleans all end here as the dash, so callers can pass the result of a
  // lookup straight in without testing it first.
  if (!v.is_number()) return kNone;
  const double x = v.get<double>();
  // A json number held in memory can still be an infinity or a NaN, which is_number accepts.
  // Without this test such a value would reach the formatters below instead of becoming the dash.
  if (!std::isfinite(x)) return kNone;
  // The magnitude is compared, so -3e12 takes the exponent form just as 3e12 does, while
  // 999999999999 is still written in full. This keeps a huge value from widening its column.
  if (std::fabs(x) >= kExponentFrom) return trimmed(fmt_exp(x, 30, d));
  std::string s = trimmed(fmt_fix(x, 40, d));
  if (d == 0 && !s.empty() && s.back() == '.') s.pop_back();  // a whole number
  return s;
}

// A count, or the dash.
std::string count(const json& v) {
  // The unsigned test has to come first, because is_number_integer is true for unsigned values
  // too, and one above the range of long long would come out wrong through the signed branch.
  if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  // A count stored as floating point is shown without decimals when it is whole and with two when
  // it is not: 12.0 is asked for with 0 decimals, 12.5 with 2. A NaN is unequal to its own floor,
  // takes the second way and becomes the dash inside fix.
  if (v.is_number()) return fix(v, v.get<double>() == std::floor(v.get<double>()) ? 0 : 2);
  return kNone;
}

// A text of the results, escaped; the dash when there is none.
std::string text(const json& v) {
  if (!v.is_string()) return kNone;
  // The reference avoids copying the string. It is valid here because the type was tested on the
  // line before; get_ref throws for a value of another type.
  return html_escaped(v.get_ref<const std::string&>());
}

// A name or a label from the user's files, shortened and escaped.
std::string name_text(const json& v) {
  if (!v.is_string()) return kNone;
  // Shortening comes before escaping. The other way round, a cut could fall inside an entity such
  // as &amp;amp; and leave half of it on the page, and the columns would be counted on the markup
  // instead of on what the reader sees.
  return html_escaped(shortened_text(v.get_ref<const std::string&>(), kNameColumns));
}

// Anything but a boolean gives the dash, so a missing answer is not shown as a "no".
std::string yes_no(const json& v) {
  return v.is_boolean() ? (v.get<bool>() ? "yes" : "no") : kNone;
}

// The member `key` of `j`, or null when `j` is no object or has none.
const json& at(const json& j, const char* key) {
  // The null is static because a reference to it is returned. Since null is itself no object,
  // lookups can be nested: at(at(r, "details"), "irt") gives null when either member is absent,
  // and a loop over that null runs zero times.
  static const json null_value;
  if (!j.is_object()) return null_value;
  const auto it = j.find(key);
  return it == j.end() ? null_value : *it;
}

// --- Tables ----------------------------------------------------------------

// A cell: its content (already HTML) and whether it is a number.
struct Cell {
  // Table writes this string unchanged, so text from outside must have been escaped (text,
  // name_text, html_escaped) before it is put here.
  std::string html;
  bool number = false;
  bool mark = false;  // a value to be noticed
  bool wide = false;  // a text that needs room
};
// The two makers for the common cells. The member left out of the braces, wide, keeps its default
// of false; a caller that needs it, or mark, sets it on the cell afterwards.
Cell num(std::string html) { return {std::move(html), true, false}; }
Cell word(std::string html) { return {std::move(html), false, false}; }

// A table with its head, written row by row, wrapped in a box that
// scrolls when the table is wider than the page; it is closed when the
// object goes, so each one stands in a block of its own that ends before
// anything else is written after it.
class Table {
 public:
  // The opening tags go into the shared page string at once, so the order in which tables are
  // constructed is their order on the page. An empty head leaves out the thead altogether, which
  // is what the tables of names and values use.
  Table(std::string& out, const std::vector<Cell>& head, const char* cls = nullptr) : out_(out) {
    out_ += "<div class=\"wide\"><table";
    if (cls != nullptr) out_ += std::string(" class=\"") + cls + "\"";
    out_ += ">";
    if (!head.empty()) {
      out_ += "<thead><tr>";
      for (const Cell& c : head)
        out_ += (c.number ? "<th class=\"n\">" : "<th>") + c.html + "</th>";
      out_ += "</tr></thead>";
    }
    out_ += "<tbody>\n";
  }
  // A copy would have a destructor of its own and would write the closing tags a second time, so
  // copying is ruled out.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { out_ += "</tbody></table></div>\n"; }

  // Writes one row of the body. The cells are not counted against the head, so the caller must
  // supply one for each column, blank ones included, or the later values slide under the wrong
  // titles.
  void row(const std::vector<Cell>& cells) {
    out_ += "<tr>";
    for (const Cell& c : cells) {
      out_ += "<td";
      std::string cls;
      // Collects the classes whose switch is on, separated by blanks: a number that is also marked
      // gets class="n mark", and a plain word gets no class attribute at all.
      for (const auto& [on, name] :
           {std::pair{c.number, "n"}, std::pair{c.mark, "mark"}, std::pair{c.wide, "t"}}) {
        if (on) cls += (cls.empty() ? "" : " ") + std::string(name);
      }
      if (!cls.empty()) out_ += " class=\"" + cls + "\"";
      out_ += ">" + c.html + "</td>";
    }
    out_ += "</tr>\n";
  }
  // A row of a table of names and values: the name as its head.
  void pair(const std::string& name, const std::string& value, bool number = true) {
    // Name and value are written as they are, so both must already be HTML. The number class keeps
    // digits aligned and unbroken, while the style of the kv tables still sets such a cell to the
    // left.
    out_ += "<tr><th>" + name + "</th><td" + (number ? " class=\"n\"" : "") + ">" + value +
            "</td></tr>\n";
  }

 private:
  // A reference to the page being built, not a copy: the string must outlive the table, since the
  // destructor still writes to it.
  std::string& out_;
};

// Opens a section that end_section must close, also on an early return. The id is the target of
// the link written by contents, so the two have to be spelled alike; the title is taken as HTML
// and not escaped.
void heading(std::string& out, const char* id, const std::string& title) {
  out += std::string("<section id=\"") + id + "\">\n<h2>" + title + "</h2>\n";
}
void end_section(std::string& out) { out += "</section>\n"; }
void note(std::string& out, const std::string& html) {
  out += "<p class=\"note\">" + html + "</p>\n";
}

// The raters' names of the results, by item (empty when the case has none).
std::vector<std::string> rater_names(const json& r) {
  std::vector<std::string> names;
  const json& raters = at(r, "raters");
  // An entry that is not a string becomes an empty name instead of being skipped, so that position
  // i - 1 in the list still belongs to item i.
  for (const json& n : at(raters, "names"))
    names.push_back(n.is_string() ? n.get<std::string>() : "");
  return names;
}

// Item i as a person reads it: the rater's name when there is one.
std::string item_label(const json& item, const std::vector<std::string>& names) {
  // An item without a number stands for the raters taken together. Otherwise items count from 1
  // and names from 0: with two names, item 2 gives names[1], while item 3 is past the end and
  // reads "item 3".
  if (!item.is_number_integer()) return "the panel";
  const int i = item.get<int>();
  if (i >= 1 && static_cast<std::size_t>(i) <= names.size()) {
    // The name is wrapped in a json value so that it passes through the same shortening and
    // escaping as names read directly from the results.
    return name_text(json(names[static_cast<std::size_t>(i - 1)]));
  }
  return "item " + std::to_string(i);
}

// --- Sections --------------------------------------------------------------

void header_section(std::string& out, const json& r) {
  const json& design = at(r, "design");
  // The lookup with at comes before design["title"] because operator[] on a const json object must
  // not be given a key that is absent. An empty title is treated like a missing one.
  const std::string title =
      at(design, "title").is_string() && !design["title"].get<std::string>().empty()
          ? text(design["title"])
          : "(untitled run)";
  const json& search = at(r, "search");
  out += "<header>\n<h1>" + title + "</h1>\n<p class=\"meta\">rpse " +
         text(at(at(r, "program"), "version")) + " &#183; folder " +
         text(at(at(r, "options"), "directory")) + " &#183; the search " +
         (at(search, "converged").is_boolean() && search["converged"].get<bool>()
              ? std::string("converged")
              : std::string("stopped at the evaluation limit")) +
         " after " + count(at(search, "evaluations")) + " evaluations (exit status " +
         count(at(search, "exit_status")) + ")</p>\n</header>\n";
}

// Links to the sections that the page has.
void contents(std::string& out, const json& r) {
  // The first five links and the last one stand for sections that are written for each run. Those
  // between depend on the same members of the results that the section functions look at, and they
  // follow the order of the calls in html_page. A new section needs its id here as well as in its
  // heading.
  std::vector<std::pair<const char*, const char*>> links = {{"warnings", "Warnings"},
                                                            {"design", "Design"},
                                                            {"fit", "Fit"},
                                                            {"figures", "Figures"},
                                                            {"estimates", "Estimates"}};
  if (!at(r, "accuracy").is_null()) links.emplace_back("accuracy", "Accuracy");
  if (!at(r, "multistart").is_null()) links.emplace_back("search", "Searches");
  if (!at(r, "bootstrap").is_null()) links.emplace_back("bootstrap", "Bootstrap");
  if (!at(at(r, "details"), "one_class").is_null()) links.emplace_back("one-class", "One class");
  if (!at(r, "latent_class").is_null()) links.emplace_back("latent-class", "Latent classes");
  links.emplace_back("residuals", "Residuals");
  out += "<nav>";
  for (const auto& [id, name] : links)
    out += std::string("<a href=\"#") + id + "\">" + name + "</a>";
  out += "</nav>\n";
}

// The readers' warnings about the input files, then those of the fit.
void warnings_section(std::string& out, const json& r, const std::vector<std::string>& input) {
  heading(out, "warnings", "Warnings");
  const json& warnings = at(r, "warnings");
  // The placeholder appears only when both sources are empty. A missing list in the results counts
  // as empty, as does any value that is not an array.
  if (input.empty() && (!warnings.is_array() || warnings.empty())) {
    out += "<p class=\"none\">The run gave no warnings.</p>\n";
  } else {
    out += "<ul class=\"warnings\">\n";
    // The two lists differ in type: the readers' warnings are plain strings and are escaped
    // directly, those of the fit are json values and go through text, which escapes them too.
    for (const std::string& w : input) out += "<li>" + html_escaped(w) + "</li>\n";
    for (const json& w : warnings) out += "<li>" + text(w) + "</li>\n";
    out += "</ul>\n";
  }
  end_section(out);
}

// Writes the layout and size of the run as names and values, then two tables of names from the
// raters' file when the results carry them. Each table sits in a block so that its closing tags
// are written before the next heading.
void design_section(std::string& out, const json& r) {
  const json& d = at(r, "design");
  heading(out, "design", "Design");
  {
    Table t(out, {}, "kv");
    t.pair("layout", text(at(d, "layout")), false);
    t.pair("items (raters)", count(at(d, "items")));
    t.pair("response levels", count(at(d, "levels")));
    t.pair("cases", count(at(d, "cases")));
    t.pair("cells listed", count(at(d, "patterns")));
    t.pair("ogive", text(at(d, "ogive")), false);
    t.pair("latent levels", count(at(d, "latent_levels")));
    t.pair("spacing of the latent grid", fix(at(at(d, "latent_grid"), "spacing"), 4));
    t.pair("parameters", count(at(d, "parameters")));
    t.pair("estimated parameters", count(at(d, "estimated_parameters")));
    std::string held;
    // Joins the numbers of the held parameters with commas: the list 3, 7 becomes "3, 7", and an
    // empty or absent list leaves the string empty, which is then shown as "none".
    for (const json& p : at(d, "held_parameters")) held += (held.empty() ? "" : ", ") + count(p);
    t.pair("parameters held", held.empty() ? "none" : held, false);
    t.pair("evaluation limit", count(at(d, "evaluation_limit")));
  }
  const json& raters = at(r, "raters");
  if (raters.is_object()) {
    out += "<h3>Raters and levels (RATERS.json)</h3>\n";
    {
      Table t(out, {num("item"), word("rater")});
      // Item numbers are not stored with the names; they come from the position in the list,
      // counted from 1. The levels below are numbered in the same way.
      int i = 0;
      for (const json& n : at(raters, "names"))
        t.row({num(std::to_string(++i)), word(name_text(n))});
    }
    {
      Table t(out, {num("level"), word("label")});
      int k = 0;
      for (const json& l : at(raters, "levels"))
        t.row({num(std::to_string(++k)), word(name_text(l))});
    }
  }
  end_section(out);
}

// The fit statistics of a model (the two-class fit or the one-class one).
void fit_table(std::string& out, const json& f) {
  // Serves both fit_section and one_class_section, so the two models are listed line for line
  // alike. A statistic that a model lacks shows as the dash and its line stays in place.
  Table t(out, {}, "kv");
  t.pair("G&#178; (likelihood ratio)", fix(at(f, "g2"), 4));
  t.pair("degrees of freedom", count(at(f, "df")));
  t.pair("p-value of G&#178; (chi-square)", fix(at(f, "g2_p_value"), 4));
  t.pair("Pearson X&#178;", fix(at(f, "pearson_x2"), 4));
  t.pair("p-value of X&#178; (chi-square)", fix(at(f, "pearson_x2_p_value"), 4));
  t.pair("X&#178; / df", fix(at(f, "pearson_x2_per_df"), 4));
  t.pair("estimated parameters", count(at(f, "estimated_parameters")));
  t.pair("log-likelihood", fix(at(f, "log_likelihood"), 4));
  t.pair("AIC", fix(at(f, "aic"), 2));
  t.pair("BIC", fix(at(f, "bic"), 2));
  t.pair("adjusted BIC", fix(at(f, "adjusted_bic"), 2));
  t.pair("entropy R&#178; of the classification", fix(at(f, "entropy_r2"), 4));
  const json& g = at(f, "grid_check");
  // The rows on the finer grid are added only when the check was made, unlike the statistics
  // above, which keep their lines even when undefined.
  if (g.is_object()) {
    t.pair("G&#178; on a grid of " + count(at(g, "fine_levels")) + " latent levels",
           fix(at(g, "fine_g2"), 4));
    t.pair("difference from the grid of the fit", fix(at(g, "difference"), 4));
  }
}

void fit_section(std::string& out, const json& r) {
  heading(out, "fit", "Fit");
  fit_table(out, at(r, "fit"));
  const json& c = at(at(r, "details"), "classification");
  if (c.is_object()) {
    out += "<h3>Classification of the cases</h3>\n";
    note(out,
         "Expected cases by latent distribution (rows) and the distribution each is assigned "
         "to (columns), and the mean posterior probability of the assigned distribution.");
    Table t(out, {word(""), num("assigned 1"), num("assigned 2"), num("mean posterior")});
    // Two rows are written whatever the table holds, because the model compared here has two
    // distributions. With a table of [[40.2, 1.8], [2.1, 55.9]], the first row reads 40.20 and
    // 1.80 and the second 2.10 and 55.90.
    for (std::size_t k = 0; k < 2; ++k) {
      // The size is tested before indexing, since reading past the end of a const json array is
      // undefined. One arm is a temporary, so the expression yields a copy, and binding it to the
      // const reference keeps that copy alive for the whole turn of the loop.
      const json& row = at(c, "table").is_array() && c["table"].size() > k ? c["table"][k] : json();
      const json& mean = at(c, "mean_posterior").is_array() && c["mean_posterior"].size() > k
                             ? c["mean_posterior"][k]
                             : json();
      t.row({word("distribution " + std::to_string(k + 1)),
             num(fix(row.is_array() && !row.empty() ? row[0] : json(), 2)),
             num(fix(row.is_array() && row.size() > 1 ? row[1] : json(), 2)), num(fix(mean, 4))});
    }
  }
  end_section(out);
}

void figures_section(std::string& out, const std::vector<PageFigure>& figures) {
  heading(out, "figures", "Figures");
  if (figures.empty()) out += "<p class=\"none\">No figure.</p>\n";
  out += "<div class=\"figures\">\n";
  for (std::size_t k = 0; k < figures.size(); ++k) {
    // The prefix differs for each figure (figure1-, figure2-) because all the drawings share one
    // page, where ids must be unique. Without it, a reference in the second drawing could resolve
    // to a shape of the first.
    out += "<figure>\n" + inline_svg(figures[k].svg, "figure" + std::to_string(k + 1) + "-") +
           "\n<figcaption>" + html_escaped(figures[k].caption) + "</figcaption>\n</figure>\n";
  }
  out += "</div>\n";
  end_section(out);
}

// The bootstrap's statistic of parameter P, or null.
const json& bootstrap_parameter(const json& r, int P) {
  static const json null_value;
  // A search by the stored position, not by index, so the list need not hold an entry for each
  // parameter. The reference returned points into r, or to the static null, and so stays valid as
  // long as r does.
  for (const json& s : at(at(r, "bootstrap"), "parameters")) {
    if (at(s, "position").is_number_integer() && s["position"].get<int>() == P) return s;
  }
  return null_value;
}

// The dash stands alone only when both limits are missing. With one limit known, the other shows
// as a dash beside it: the limits 0.5 and null at 4 decimals give "0.5000", "to" and the dash.
std::string interval(const json& lo, const json& hi, int d) {
  if (!lo.is_number() && !hi.is_number()) return kNone;
  return fix(lo, d) + " to " + fix(hi, d);
}

// The parameter vector: each estimate with its standard error from the
// information, and with the bootstrap's standard error and intervals.
void parameters_table(std::string& out, const json& r, const json& parameters,
                      bool with_bootstrap) {
  // The raters' column only when the case names its raters.
  bool named = false;
  // The column is decided over the whole list before the head is built, since the head and each of
  // the rows must agree on it.
  for (const json& p : parameters) named = named || at(p, "rater").is_string();
  std::vector<Cell> head = {num("#"), word("parameter"), word("meaning")};
  if (named) head.push_back(word("rater"));
  for (const Cell& c : {num("estimate"), word(""), num("SE (information)")}) head.push_back(c);
  if (with_bootstrap) {
    // The transformed normal interval beside the percentile one, as in
    // BOOTSTRAP.RPS (the bias-corrected one, which the JSON keeps, does not
    // hold its level).
    for (const char* h :
         {"SE (bootstrap)", "95% percentile interval", "95% transformed normal interval"})
      head.push_back(num(h));
  }
  Table t(out, head);
  for (const json& p : parameters) {
    // The bound is tested last and overwrites the other state, so a parameter flagged both ways is
    // shown as on its bound. A freely estimated one leaves the cell blank.
    std::string state;
    if (at(p, "held").is_boolean() && p["held"].get<bool>()) state = "held";
    if (at(p, "on_bound").is_string()) state = "on its " + text(p["on_bound"]) + " bound";
    Cell meaning = word(text(at(p, "meaning")));
    meaning.wide = true;
    std::vector<Cell> row = {num(count(at(p, "number"))), word(text(at(p, "name"))), meaning};
    // With the column present, a parameter that belongs to no rater gets a blank cell, not the
    // dash, and the cells after it stay under their titles.
    if (named) row.push_back(word(at(p, "rater").is_string() ? name_text(p["rater"]) : ""));
    row.push_back(num(fix(at(p, "value"), 4)));
    row.push_back(word(state));
    row.push_back(num(fix(at(p, "standard_error"), 4)));
    if (with_bootstrap) {
      // The parameter's number is the key into the bootstrap's list, where it is called position.
      // A parameter with no number, or with no entry there, gives null, and its cells then show
      // the dash.
      const json& b = at(p, "number").is_number_integer()
                          ? bootstrap_parameter(r, p["number"].get<int>())
                          : json();
      // Blank and dash mean different things in these three columns: a held parameter was not
      // estimated, so its cells stay empty, while an estimated one without a bootstrap value gets
      // the dash.
      const bool held = at(p, "held").is_boolean() && p["held"].get<bool>();
      row.push_back(num(held ? "" : fix(at(b, "se"), 4)));
      row.push_back(num(held ? "" : interval(at(b, "lower"), at(b, "upper"), 4)));
      row.push_back(
          num(held ? "" : interval(at(b, "transformed_lower"), at(b, "transformed_upper"), 4)));
    }
    t.row(row);
  }
}

// The latent distributions, the slopes and the thresholds of a model.
void model_estimates(std::string& out, const json& m, const std::vector<std::string>& names) {
  // The argument m is either the whole results document or its one_class member. Both are read
  // through the same keys (latent, slopes, thresholds), which is what lets one function serve the
  // two models.
  const json& latent = at(m, "latent");
  out += "<h3>Latent distributions</h3>\n";
  {
    Table t(out, {word("distribution"), num("prevalence"), num("mean"), num("standard deviation")});
    for (const json& d : at(latent, "distributions")) {
      t.row({word(count(at(d, "number"))), num(fix(at(d, "prevalence"), 4)),
             num(fix(at(d, "mean"), 4)), num(fix(at(d, "sd"), 4))});
    }
  }
  note(out, "distance between the means " + fix(at(latent, "mean_difference"), 4) +
                " &#183; mean of the trait " + fix(at(latent, "mean"), 4) + " &#183; variance " +
                fix(at(latent, "variance"), 4) + " (within the distributions " +
                fix(at(latent, "within_variance"), 4) + ", between them " +
                fix(at(latent, "between_variance"), 4) + ")");
  out += "<h3>Slopes</h3>\n";
  {
    Table t(out, {word("item"), num("slope"), num("measurement error"), num("latent correlation"),
                  num("&#961;&#178;")});
    for (const json& s : at(m, "slopes")) {
      t.row({word(item_label(at(s, "item"), names)), num(fix(at(s, "slope"), 4)),
             num(fix(at(s, "measurement_error"), 4)), num(fix(at(s, "latent_correlation"), 4)),
             num(fix(at(s, "rho2"), 4))});
    }
  }
  out += "<h3>Thresholds</h3>\n";
  {
    const json& thresholds = at(m, "thresholds");
    std::vector<Cell> head = {word("item")};
    // The first item decides the columns: one for each of its threshold values, and the column of
    // means only if it has a mean. The rows below write their own values without checking, so the
    // items must list the same levels in the same order to stay under the titles.
    const json& first = thresholds.is_array() && !thresholds.empty() ? thresholds[0] : json();
    for (const json& v : at(first, "values")) head.push_back(num("level " + count(at(v, "level"))));
    const bool means = !at(first, "mean").is_null();
    if (means) head.push_back(num("mean"));
    Table t(out, head);
    for (const json& th : thresholds) {
      std::vector<Cell> row = {word(item_label(at(th, "item"), names))};
      for (const json& v : at(th, "values")) row.push_back(num(fix(at(v, "threshold"), 4)));
      if (means) row.push_back(num(fix(at(th, "mean"), 4)));
      t.row(row);
    }
  }
}

void estimates_section(std::string& out, const json& r) {
  // Puts together what is known of the estimates: the parameter vector, remarks on the information
  // matrix, the latent distributions with slopes and thresholds, the derived quantities and the
  // IRT metric. The last two appear only when the results hold them.
  const std::vector<std::string> names = rater_names(r);
  // This one flag picks the wording of the note and the extra columns of both tables below, so
  // head and rows are switched together.
  const bool with_bootstrap = at(r, "bootstrap").is_object();
  heading(out, "estimates", "Estimates");
  note(out,
       std::string("Standard errors from the observed information") +
           (with_bootstrap ? "; standard errors and 95% intervals from the parametric bootstrap"
                           : "; --bootstrap B adds the bootstrap&#8217;s standard errors and "
                             "intervals") +
           ". A held parameter has none, one on a bound none from the information.");
  parameters_table(out, r, at(r, "parameters"), with_bootstrap);
  const json& information = at(at(r, "details"), "information");
  // The remark needs the information to be present and not marked as defined. When the member is
  // missing altogether nothing is said here, and the standard errors simply show as dashes.
  if (information.is_object() &&
      !(at(information, "defined").is_boolean() && information["defined"].get<bool>())) {
    note(out,
         "The information matrix gives no standard errors: " + text(at(information, "problem")));
  }
  // If there is no such list, at gives null and the loop writes nothing, so no test is needed
  // around it.
  for (const json& u : at(information, "understated")) {
    note(out, "The standard errors from the information understate the uncertainty: " +
                  text(at(u, "text")));
  }
  model_estimates(out, r, names);

  // Quantities derived from the parameters, with the information's and the
  // bootstrap's standard errors side by side.
  const json& derived = at(information, "derived");
  const json& boot = at(at(r, "bootstrap"), "derived");
  // One list with entries is enough for the table, since a quantity may be known to the
  // information, to the bootstrap or to both.
  if ((derived.is_array() && !derived.empty()) || (boot.is_array() && !boot.empty())) {
    out += "<h3>Derived quantities</h3>\n";
    std::vector<Cell> head = {word("quantity"), num("estimate"), num("SE (information)")};
    if (with_bootstrap) {
      // The transformed normal and the studentized intervals beside the
      // percentile one, as in DETAILS.RPS.
      for (const char* h : {"SE (bootstrap)", "95% percentile interval",
                            "95% transformed normal interval", "95% studentized interval"})
        head.push_back(num(h));
    }
    Table t(out, head);
    // In the order of the information's list, then those only the
    // bootstrap has.
    std::vector<std::string> order;
    // Builds the union of the names without repeats. If the information lists A and B and the
    // bootstrap B and C, the rows come out as A, B, C, and B takes values from both lists.
    for (const json& e : derived)
      order.push_back(at(e, "name").is_string() ? e["name"].get<std::string>() : "");
    for (const json& e : boot) {
      const std::string n = at(e, "name").is_string() ? e["name"].get<std::string>() : "";
      bool known = false;
      for (const std::string& o : order) known = known || o == n;
      if (!known) order.push_back(n);
    }
    // Looks an entry up by name in either list. The first match counts, and an unknown name gives
    // the static null, from which the lookups below go on to produce dashes.
    const auto find = [](const json& list, const std::string& n) -> const json& {
      static const json null_value;
      for (const json& e : list) {
        if (at(e, "name").is_string() && e["name"].get<std::string>() == n) return e;
      }
      return null_value;
    };
    for (const std::string& n : order) {
      const json& e = find(derived, n);
      const json& b = find(boot, n);
      // The estimate comes from the information's entry when there is one and from the bootstrap's
      // only otherwise. The choice hangs on the entry, not on its value, so an entry with an
      // undefined estimate shows the dash.
      std::vector<Cell> row = {word(html_escaped(n)),
                               num(fix(e.is_object() ? at(e, "estimate") : at(b, "estimate"), 4)),
                               num(fix(at(e, "standard_error"), 4))};
      if (with_bootstrap) {
        row.push_back(num(fix(at(b, "se"), 4)));
        row.push_back(num(interval(at(b, "lower"), at(b, "upper"), 4)));
        row.push_back(num(interval(at(b, "transformed_lower"), at(b, "transformed_upper"), 4)));
        row.push_back(num(interval(at(b, "studentized_lower"), at(b, "studentized_upper"), 4)));
      }
      t.row(row);
    }
  }

  const json& irt = at(at(r, "details"), "irt");
  if (irt.is_object()) {
    out += "<h3>IRT metric (the trait standardized over both distributions)</h3>\n";
    note(out, "Ogive " + text(at(irt, "ogive")) + "; the trait&#8217;s mean " +
                  fix(at(irt, "trait_mean"), 4) + " and variance " +
                  fix(at(irt, "trait_variance"), 4) + " before standardizing.");
    std::vector<Cell> head = {word("item"), num("discrimination"),    num("SE"), num("loading"),
                              num("SE"),    word("difficulties (SE)")};
    Table t(out, head);
    for (const json& it : at(irt, "items")) {
      // The difficulties share one cell because their number can differ with the levels. Two of
      // them read, for example, "level 2: -0.5000 (0.1000); level 3: 0.7500 (0.1200)".
      std::string difficulties;
      for (const json& b : at(it, "difficulties")) {
        difficulties += (difficulties.empty() ? "" : "; ") + std::string("level ") +
                        count(at(b, "level")) + ": " + fix(at(b, "estimate"), 4) + " (" +
                        fix(at(b, "standard_error"), 4) + ")";
      }
      t.row({word(item_label(at(it, "item"), names)),
             num(fix(at(at(it, "discrimination"), "estimate"), 4)),
             num(fix(at(at(it, "discrimination"), "standard_error"), 4)),
             num(fix(at(at(it, "loading"), "estimate"), 4)),
             num(fix(at(at(it, "loading"), "standard_error"), 4)), word(difficulties)});
    }
  }
  end_section(out);
}

// The five indices of one rule in cells.
std::vector<Cell> indices(std::vector<Cell> row, const json& a) {
  // The order of the keys must match the titles in indices_head, which is used with this function
  // for each table of indices. The row comes in by value with its first cell already set, and is
  // returned with five more.
  for (const char* k : {"se", "sp", "pv_plus", "pv_minus", "pc"})
    row.push_back(num(fix(at(a, k), 4)));
  return row;
}
// The head that goes with indices: the caller's own first column, then the five titles in the
// order in which indices writes the values.
std::vector<Cell> indices_head(const char* first) {
  return {word(first), num("sensitivity"), num("specificity"),
          num("PV+"),  num("PV&#8722;"),   num("proportion correct")};
}

void accuracy_section(std::string& out, const json& r) {
  const json& a = at(r, "accuracy");
  if (!a.is_object()) return;
  const std::vector<std::string> names = rater_names(r);
  heading(out, "accuracy", "Accuracy of the ratings");
  note(out,
       "Against the latent distributions: distribution 2 is the positive one. "
       "With --bootstrap, the intervals of these indices are among the derived quantities "
       "(SE(i,c), SP(i,c), PV+(i,c), PV&#8722;(i,c), PC(i,c)).");
  const json& labels = at(at(r, "raters"), "levels");
  // Writes a level as its number with the label behind it, such as "2 (mild)". A label equal to
  // the number is left out, so level 2 labelled "2" reads "2" and not "2 (2)". A value that is no
  // integer gives k = 0, fails the range test and falls through to count.
  const auto level = [&labels](const json& l) {
    const int k = l.is_number_integer() ? l.get<int>() : 0;
    if (labels.is_array() && k >= 1 && static_cast<std::size_t>(k) <= labels.size()) {
      const std::string label = name_text(labels[static_cast<std::size_t>(k - 1)]);
      if (label != count(l)) return count(l) + " (" + label + ")";
    }
    return count(l);
  };
  // Each cut gets its own heading and table. The table is declared inside the loop's body, so it
  // is closed at the end of the turn, before the next heading is written.
  for (const json& cut : at(a, "cuts")) {
    std::string positive;
    for (const json& l : at(cut, "positive_levels"))
      positive += (positive.empty() ? "" : ", ") + level(l);
    out += "<h3>Positive: level " + positive + "</h3>\n";
    Table t(out, indices_head("item"));
    for (const json& i : at(cut, "items"))
      t.row(indices({word(item_label(at(i, "item"), names))}, i));
    const json& mean = at(cut, "mean");
    // The mean is a last row of the same table, formed with the same keys as the items, and it
    // names how many items it was taken over.
    if (mean.is_object())
      t.row(indices({word("mean of " + count(at(mean, "items")) + " items")}, mean));
  }
  // The array test also proves that the key exists, which the operator[] on the const object two
  // lines further down relies on.
  if (at(a, "decision_rules").is_array()) {
    out += "<h3>Decision rules: at least r positive ratings</h3>\n";
    Table t(out, indices_head("r"));
    for (const json& d : a["decision_rules"]) t.row(indices({num(count(at(d, "required")))}, d));
  }
  if (at(a, "unanimous").is_array()) {
    out += "<h3>Unanimous panels of s raters</h3>\n";
    Table t(out, indices_head("s"));
    for (const json& d : a["unanimous"]) t.row(indices({num(count(at(d, "panel_size")))}, d));
  }
  end_section(out);
}

// --starts: the distinct optima side by side, then every continued search.
void search_section(std::string& out, const json& r) {
  const json& m = at(r, "multistart");
  if (!m.is_object()) return;
  heading(out, "search", "Searches from several starts");
  // The number of screened starts is not stored as a count; it is the size of their list, wrapped
  // in json so that count can format it. An absent list has size 0 and is reported as 0.
  note(out, count(at(m, "converged")) + " converged, " + count(at(m, "stopped")) +
                " stopped at the evaluation limit, " + count(at(m, "failed")) +
                " failed; the best is search " + count(at(m, "best")) + "; " +
                count(json(at(m, "screened").size())) + " starts screened with at most " +
                count(at(m, "screen_budget")) + " evaluations each (seed " + count(at(m, "seed")) +
                ").");
  const json& optima = at(m, "optima");
  if (optima.is_array() && !optima.empty()) {
    out += "<h3>Distinct optima</h3>\n";
    std::vector<Cell> head = {word("")};
    for (std::size_t k = 0; k < optima.size(); ++k)
      head.push_back(num("optimum " + std::to_string(k + 1)));
    Table t(out, head);
    // The results list the optima one after another, but the table has a column for each, so it is
    // written crosswise: line takes a function that picks one quantity and applies it to each
    // optimum in turn. Three optima give rows of four cells, the name included.
    const auto line = [&t, &optima](const std::string& name, auto value) {
      std::vector<Cell> row = {word(name)};
      for (const json& o : optima) row.push_back(num(value(o)));
      t.row(row);
    };
    line("G&#178;", [](const json& o) { return fix(at(o, "g2"), 4); });
    line("searches that reach it", [](const json& o) { return count(at(o, "starts")); });
    line("search shown", [](const json& o) { return count(at(o, "search")); });
    const json& parameters = at(r, "parameters");
    // The estimates of an optimum have no names; they are matched to the parameters by position
    // alone. P therefore indexes both lists, and an optimum whose list is shorter shows the dash.
    for (std::size_t P = 0; P < parameters.size(); ++P) {
      line(text(at(parameters[P], "name")), [P](const json& o) {
        const json& e = at(o, "estimates");
        return fix(e.is_array() && e.size() > P ? e[P] : json(), 4);
      });
    }
  }
  out += "<h3>Continued searches</h3>\n";
  {
    Table t(out,
            {num("search"), num("from start"), word("end"), num("G&#178;"), num("evaluations")});
    for (const json& s : at(m, "starts")) {
      // A failure takes precedence over the other flag in the wording below. A search that neither
      // failed nor converged is reported as stopped at the limit.
      const bool failed = at(s, "failed").is_boolean() && s["failed"].get<bool>();
      const bool converged = at(s, "converged").is_boolean() && s["converged"].get<bool>();
      t.row({num(count(at(s, "number"))), num(count(at(s, "from"))),
             word(failed      ? "failed"
                  : converged ? "converged"
                              : "stopped at the limit"),
             num(fix(at(s, "g2"), 4)), num(count(at(s, "evaluations")))});
    }
  }
  end_section(out);
}

void bootstrap_section(std::string& out, const json& r) {
  // Reports how the replicates ended and the test of fit made from them. The standard errors and
  // intervals from the same replicates are not shown here; they stand beside the estimates in
  // parameters_table and in the table of derived quantities.
  const json& b = at(r, "bootstrap");
  if (!b.is_object()) return;
  heading(out, "bootstrap", "Parametric bootstrap");
  note(out, count(at(b, "replicates")) + " replicates (seed " + count(at(b, "seed")) +
                "): " + count(at(b, "converged")) + " converged, " + count(at(b, "not_converged")) +
                " not converged, " + count(at(b, "failed")) + " failed; " +
                count(at(b, "exchanged")) + " with the distributions exchanged; " +
                fix(at(b, "evaluations_mean"), 1) + " evaluations a replicate on average.");
  // The p-value from the replicates and the one from the chi-square distribution are put in one
  // table, so that the reader can see how far the asymptotic one is off for this design. The lines
  // on the replicates' G&#178; describe the reference distribution.
  const json& f = at(b, "fit_test");
  {
    Table t(out, {}, "kv");
    t.pair("G&#178; of the fit", fix(at(f, "g2"), 4));
    t.pair("p-value, bootstrap", fix(at(f, "p_bootstrap"), 4));
    t.pair("replicates with G&#178; at least as large", count(at(f, "at_least_observed")));
    t.pair("p-value, chi-square on " + count(at(f, "df")) + " df", fix(at(f, "p_asymptotic"), 4));
    t.pair("G&#178; of the replicates: mean (SD)",
           fix(at(f, "g2_mean"), 4) + " (" + fix(at(f, "g2_sd"), 4) + ")");
    t.pair("G&#178; of the replicates: 95% range",
           interval(at(f, "g2_lower"), at(f, "g2_upper"), 4));
  }
  end_section(out);
}

void one_class_section(std::string& out, const json& r) {
  // This section draws on two places: the comparison of the models is in the details, while the
  // fit and estimates of the one-class model are in the member one_class of the document itself.
  const json& c = at(at(r, "details"), "one_class");
  if (!c.is_object()) return;
  heading(out, "one-class", "One latent class against two");
  const bool fitted = at(c, "fitted").is_boolean() && c["fitted"].get<bool>();
  // The heading has already opened the section, so it must be closed before leaving; otherwise the
  // sections that follow would be nested inside this one.
  if (!fitted) {
    note(out, "The one-class model was not fitted: " + text(at(c, "problem")));
    end_section(out);
    return;
  }
  {
    Table t(out, {}, "kv");
    t.pair("G&#178; of one class", fix(at(c, "g2_one_class"), 4));
    t.pair("G&#178; of two classes", fix(at(c, "g2_two_classes"), 4));
    t.pair("likelihood ratio", fix(at(c, "lr"), 4));
    t.pair("parameters of one class", count(at(c, "parameters_one_class")));
    // The p-value needs replicates, so without a number the cell says how to get one instead of
    // showing the dash. The test also makes the following c["p_bootstrap"] valid.
    t.pair("bootstrap p-value",
           at(c, "p_bootstrap").is_number()
               ? fix(c["p_bootstrap"], 4) + " (" + count(at(c, "replicates_used")) + " replicates)"
               : std::string("needs --bootstrap B"));
    t.pair("one-class search converged", yes_no(at(c, "converged")), false);
  }
  // Only an explicit false brings the note; when nothing is recorded about nesting, nothing is
  // claimed either way.
  if (at(c, "nested").is_boolean() && !c["nested"].get<bool>()) {
    note(out, "The models are not nested (" + text(at(c, "not_nested")) +
                  "), so their difference is no likelihood-ratio test.");
  }
  const json& one = at(r, "one_class");
  if (one.is_object()) {
    out += "<h3>Fit of the one-class model</h3>\n";
    fit_table(out, at(one, "fit"));
    out += "<h3>Estimates of the one-class model</h3>\n";
    // The bootstrap is switched off here on purpose: parameters_table would look the numbers up in
    // the bootstrap of r, which belongs to the two-class fit, and would set its errors beside
    // other parameters that happen to have the same number.
    parameters_table(out, r, at(one, "parameters"), false);
    model_estimates(out, one, rater_names(r));
  }
  end_section(out);
}

void latent_class_section(std::string& out, const json& r) {
  // Sets a second model of the same ratings beside the fitted one: first the fit statistics in two
  // columns, then the class sizes, then the probability of each level by rater and class.
  const json& c = at(r, "latent_class");
  if (!c.is_object()) return;
  heading(out, "latent-class", "The latent class model beside this one");
  const bool fitted = at(c, "fitted").is_boolean() && c["fitted"].get<bool>();
  if (!fitted) {
    note(out, "The latent class model was not fitted: " + text(at(c, "problem")));
    end_section(out);
    return;
  }
  note(out, text(at(c, "model")) + "; EM from " + count(at(c, "starts")) +
                " starts, its best log-likelihood reached by " + count(at(c, "reached")) +
                " of them.");
  // The values of the fitted model are read from this member and not from the document's own fit,
  // so both columns of the table come from the same comparison.
  const json& trait = at(c, "latent_trait");
  {
    Table t(out, {word(""), num("latent class model"), num("this model")});
    // The first value belongs to the latent class model and the second to this one, as in the
    // head. Swapping the arguments would give a plausible but wrong table.
    const auto row = [&t](const std::string& n, std::string a, std::string b) {
      t.row({word(n), num(std::move(a)), num(std::move(b))});
    };
    row("log-likelihood", fix(at(c, "log_likelihood"), 4), fix(at(trait, "log_likelihood"), 4));
    row("parameters", count(at(c, "parameters")), count(at(trait, "parameters")));
    row("G&#178;", fix(at(c, "g2"), 4), fix(at(trait, "g2"), 4));
    row("Pearson X&#178;", fix(at(c, "x2"), 4), fix(at(trait, "x2"), 4));
    row("degrees of freedom", count(at(c, "df")), count(at(trait, "df")));
    row("AIC", fix(at(c, "aic"), 2), fix(at(trait, "aic"), 2));
    row("BIC", fix(at(c, "bic"), 2), fix(at(trait, "bic"), 2));
    row("adjusted BIC", fix(at(c, "adjusted_bic"), 2), fix(at(trait, "adjusted_bic"), 2));
  }
  // Writes an estimate with its standard error and a remark, for example "0.0000 on a boundary" or
  // "0.4213 (0.0312)". The error is left out when it is not a number, so no empty brackets appear.
  // The dash is made a std::string so that both returns have the same type.
  const auto probability = [](const json& p) {
    if (!p.is_object()) return std::string(kNone);
    std::string s = fix(at(p, "estimate"), 4);
    if (at(p, "standard_error").is_number()) s += " (" + fix(p["standard_error"], 4) + ")";
    if (at(p, "boundary").is_boolean() && p["boundary"].get<bool>()) s += " on a boundary";
    return s;
  };
  const json& sizes = at(c, "class_sizes");
  if (sizes.is_array() && sizes.size() == 2) {
    note(out, "class sizes (SE): " + probability(sizes[0]) + " and " + probability(sizes[1]));
  }
  const json& raters = at(c, "raters");
  // The first rater sets the number of columns, all levels of class 1 and then all of class 2.
  // With three levels that makes six columns after the name. The rows are filled in the same
  // order, so the raters need equal numbers of levels.
  const json& first = raters.is_array() && !raters.empty() ? raters[0] : json();
  std::vector<Cell> head = {word("rater")};
  for (int k = 1; k <= 2; ++k) {
    for (std::size_t l = 1; l <= at(first, k == 1 ? "class_1" : "class_2").size(); ++l) {
      head.push_back(num("class " + std::to_string(k) + ", level " + std::to_string(l)));
    }
  }
  out += "<h3>Level probabilities by class (SE)</h3>\n";
  {
    Table t(out, head);
    for (const json& rater : raters) {
      // Falls back from the rater's name to the number and then to the panel as a whole, so that
      // the row has a label in each case.
      std::vector<Cell> row = {word(at(rater, "name").is_string() ? name_text(rater["name"])
                                    : at(rater, "rater").is_number()
                                        ? "rater " + count(rater["rater"])
                                        : std::string("the panel"))};
      for (const char* k : {"class_1", "class_2"}) {
        for (const json& p : at(rater, k)) row.push_back(num(probability(p)));
      }
      t.row(row);
    }
  }
  end_section(out);
}

void residuals_section(std::string& out, const json& r) {
  const std::vector<std::string> names = rater_names(r);
  heading(out, "residuals", "Residuals");
  const json& patterns = at(r, "patterns");
  // With a varying panel a cell is defined by how many ratings were positive, not by the level
  // each rater gave, so the second column changes both its title and its source.
  const bool panel = at(at(r, "design"), "layout") == "varying panel";
  note(out,
       "Every listed cell with its observed and expected frequency, the standardized residual "
       "(observed &#8722; expected) / &#8730;expected (marked beyond &#177;2), and the "
       "posterior classification of its cases.");
  {
    Table t(out, {num("cell"), word(panel ? "positive ratings" : "levels"), num("observed"),
                  num("expected"), num("standardized residual"), num("P(distribution 2)"),
                  num("most likely"), num("E(trait)")});
    for (const json& p : patterns) {
      std::string levels;
      if (panel) {
        levels = count(at(p, "positive_ratings"));
      } else {
        // The levels are joined by blanks in the order given, so a cell of three raters reads, for
        // example, "1 2 2".
        for (const json& l : at(p, "levels")) levels += (levels.empty() ? "" : " ") + count(l);
      }
      const json& z = at(p, "standardized_residual");
      Cell residual = num(fix(z, 3));
      // The unrounded value is compared, strictly: 2.0 is not marked, while 2.0004 is, although
      // both print as 2.000. An undefined residual is not marked.
      residual.mark = z.is_number() && std::fabs(z.get<double>()) > kLargeResidual;
      t.row({num(count(at(p, "cell"))), word(levels), num(count(at(p, "observed"))),
             num(fix(at(p, "expected"), 3)), residual, num(fix(at(p, "p_distribution_2"), 4)),
             num(count(at(p, "most_likely"))), num(fix(at(p, "expected_trait"), 4))});
    }
  }
  const json& pairs = at(r, "rater_pairs");
  if (pairs.is_array() && !pairs.empty()) {
    out += "<h3>Pairs of raters, the worst fitting first</h3>\n";
    note(out,
         "Pearson&#8217;s statistic of each pair&#8217;s two-way table of levels, and the "
         "table as observed (expected).");
    Table t(out, {word("raters"), num("Pearson X&#178;"), word("observed (expected)")});
    // The rows are written in the order of the list. Nothing is sorted here, so the order promised
    // by the heading has to be there already in the results.
    for (const json& p : pairs) {
      const json& both = at(p, "raters");
      std::string who = both.is_array() && both.size() == 2
                            ? item_label(both[0], names) + " &amp; " + item_label(both[1], names)
                            : kNone;
      std::string cells;
      const json& o = at(p, "observed");
      const json& e = at(p, "expected");
      // Turns the two-way table into one cell: a line for each row, its entries separated by dots,
      // such as "12 (10.4)" and "3 (4.6)". The observed table sets the shape, and an expected
      // value that is missing at some place shows as the dash within its brackets.
      for (std::size_t a = 0; a < o.size(); ++a) {
        cells += a == 0 ? "" : "<br>";
        for (std::size_t b = 0; b < o[a].size(); ++b) {
          cells += (b == 0 ? "" : " &#183; ") + fix(o[a][b], 0) + " (" +
                   fix(e.size() > a && e[a].size() > b ? e[a][b] : json(), 1) + ")";
        }
      }
      t.row({word(who), num(fix(at(p, "pearson"), 3)), word(cells)});
    }
  }
  end_section(out);
}

// The end of the attribute value that starts at `from` (its closing quote).
std::size_t value_end(std::string_view s, std::size_t from) {
  // Without a closing quote the end of the text is returned. The caller then adds 1 and lands
  // beyond the end, which still ends its loop, since that tests for less than the size.
  const std::size_t q = s.find('"', from);
  return q == std::string_view::npos ? s.size() : q;
}

}  // namespace

// Makes a complete SVG document fit to stand inside a page next to others. It drops what comes
// before the root, takes the fixed size off the root and prefixes the ids. The caller must give a
// different prefix for each drawing on the page; text without a root element gives an empty
// string.
std::string inline_svg(std::string_view svg, std::string_view prefix) {
  // From the root element on: the XML declaration (and anything before the
  // root) has no place inside a page.
  const std::size_t root = svg.find("<svg");
  if (root == std::string_view::npos) return "";
  svg.remove_prefix(root);
  std::string out;
  // The extra sixteenth is room for the prefixes. It only saves reallocations; if the prefixes
  // need more, the string grows.
  out.reserve(svg.size() + svg.size() / 16);
  // The root's start tag without its width and height.
  const std::size_t tag_end = svg.find('>');
  // The closing bracket of the start tag is not part of this view, so it becomes the first
  // character of rest and is copied by the second loop.
  std::string_view tag = svg.substr(0, tag_end == std::string_view::npos ? svg.size() : tag_end);
  // Without a fixed size the drawing follows the style sheet, which gives it the full width and a
  // height to match. A tag such as &lt;svg width="900" height="600" viewBox="0 0 900 600" comes
  // out with the viewBox alone. The blank in front of each name keeps an attribute like
  // stroke-width from matching.
  for (std::size_t i = 0; i < tag.size();) {
    bool dropped = false;
    for (const std::string_view attr :
         {std::string_view(" width=\""), std::string_view(" height=\"")}) {
      if (tag.substr(i, attr.size()) == attr) {
        // Moves just past the closing quote, so the blank before the next attribute is still there
        // to be matched or copied.
        i = value_end(tag, i + attr.size()) + 1;
        dropped = true;
        break;
      }
    }
    if (!dropped) out += tag[i++];
  }
  // Every id and every reference to one, prefixed.
  std::string_view rest = svg.substr(tag.size());
  // Definitions and references must get the same prefix or the links between them break: with
  // figure1-, id="g1" becomes id="figure1-g1" and url(#g1) becomes url(#figure1-g1). The href mark
  // has no leading blank, so it also matches the xlink:href form.
  for (std::size_t i = 0; i < rest.size();) {
    bool done = false;
    for (const std::string_view mark :
         {std::string_view(" id=\""), std::string_view("href=\"#"), std::string_view("url(#")}) {
      if (rest.substr(i, mark.size()) == mark) {
        out += mark;
        out += prefix;
        // Only the mark is skipped; the old id after it is copied by the following turns, which
        // puts it directly behind the prefix.
        i += mark.size();
        done = true;
        break;
      }
    }
    if (!done) out += rest[i++];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Builds the whole page in memory from the results, the drawings and the readers' warnings,
// without touching a file. The section functions append to one string in the order of the calls,
// and those for optional results return without writing when theirs are absent, so they can be
// called unconditionally.
std::string html_page(const json& r, const std::vector<PageFigure>& figures,
                      const std::vector<std::string>& input_warnings) {
  std::string out;
  const json& design = at(r, "design");
  const std::string title =
      at(design, "title").is_string() && !design["title"].get<std::string>().empty()
          ? text(design["title"])
          : "(untitled run)";
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing may be loaded from anywhere: the page holds all it shows.
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // The title has been escaped by text, or is the fixed wording. The style is written into the
  // page itself, which the policy above allows and a linked sheet would not be.
  out +=
      "<title>" + title + " &#8212; rpse</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  header_section(out, r);
  contents(out, r);
  out += "<main>\n";
  warnings_section(out, r, input_warnings);
  // The design and the fit side by side where the screen is wide enough.
  out += "<div class=\"cols\">\n";
  design_section(out, r);
  fit_section(out, r);
  out += "</div>\n";
  figures_section(out, figures);
  estimates_section(out, r);
  accuracy_section(out, r);
  search_section(out, r);
  bootstrap_section(out, r);
  one_class_section(out, r);
  latent_class_section(out, r);
  residuals_section(out, r);
  out += "</main>\n<footer>Written by rpse " + text(at(at(r, "program"), "version")) +
         "; every figure of this page is also in the JSON results (--json).</footer>\n</body>\n"
         "</html>\n";
  // Lines end with CR LF like every file of the program.
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (const char c : out) {
    // A carriage return is put before a line feed only if there is none yet, so text that already
    // has CR LF, as from a drawing, does not end up with two.
    if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// Gathers everything first and writes last. If the document or a drawing throws, replace_file is
// not reached, so a page from an earlier run is left as it was.
void write_html(const RunSummary& summary) {
  const json results = results_document(summary);
  std::vector<PageFigure> figures;
  // The caption names the fourth panel on the condition that the details hold pairs of raters, and
  // so must be kept in step with what the figure draws.
  figures.push_back(
      {"The fitted model: a. the latent distributions, b. the category response "
       "curves, c. observed against expected frequencies" +
           std::string(summary.details != nullptr && !summary.details->pairs.empty()
                           ? ", d. the pairs of raters"
                           : ""),
       svg_through_plugin(summary)});
  // The one-class model drawn as the fitted one is, from its own state.
  const FitDetails* d = summary.details;
  // The second drawing needs the one-class model's own state, so a comparison without one leaves
  // the page with a single figure.
  if (d != nullptr && d->one_class && d->one_class->state) {
    // The drawing code takes a whole summary, so a copy is redirected to the other model while the
    // caller's stays untouched. The pointers set here are borrowed from summary.details, which
    // keeps the objects alive during the call.
    RunSummary one = summary;
    one.fitted = d->one_class->state.get();
    one.details = d->one_class->details.get();
    one.flag = d->one_class->converged ? 1 : 0;
    // These three describe the search and the bootstrap of the two-class fit. They are cleared so
    // that the drawing of the one-class model cannot pick them up.
    one.starts = nullptr;
    one.screened = nullptr;
    one.bootstrap = nullptr;
    figures.push_back({"The one-class model, drawn in the same way", svg_through_plugin(one)});
  }
  replace_file(summary.asked.html, html_page(results, figures, summary.input_warnings),
               summary.asked.html);
}

}  // namespace rps
