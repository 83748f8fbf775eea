// --plot FILE: one figure of the fitted model in three or four panels,
// drawn with cairo as SVG, PDF or PNG (by the file's extension):
//   a. the two latent distributions, weights on the grid points: a stem of
//      height WGT(d, L) / DTHETA (density times prevalence) at each grid
//      point, the two distributions' stems side by side;
//   b. the category response curves of every item (or of the one shared
//      rating function), one small frame per item, each curve the model's
//      probability at kCurvePoints trait levels, not only at the grid;
//   c. observed against expected frequency per pattern on log scales, with
//      the line of equality; cells observed 0 times, and frequencies under
//      the floor of the scales, are drawn at its edge with open markers,
//      cells with no expected frequency omitted;
//   d. when the design has pairs of raters (and the details are computed),
//      the Pearson statistic of each pair's two-way table as a bar, the
//      worst kMaxPairBars first. The figure is wider by this panel.
// The figure is drawn into memory and then replaces the file whole, so that
// a figure that cannot be drawn or written leaves the old file as it was.
#include "results/figure.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/fit_details.h"
#include "model/likelihood.h"
#include "report/fit.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// Size of the figure in points (1/72 inch); a PNG has kPngScale pixels a point.
// The panel of the pairs of raters widens it by kPairsWidth and a gap.
constexpr double kWidth = 1260.0;
constexpr double kPairsWidth = 396.0;
constexpr double kHeight = 480.0;
constexpr double kPngScale = 1.5;

constexpr double kMargin = 14.0;        // around the figure
constexpr double kHeaderHeight = 44.0;  // title lines above the panels
constexpr double kPanelGap = 24.0;      // between panels
constexpr double kLeftAxis = 50.0;      // room for the y tick labels and label
constexpr double kBottomAxis = 38.0;    // room for the x tick labels and label
constexpr double kPanelTitle = 20.0;    // room for the panel's letter and title
constexpr double kFont = 10.0;          // tick labels and legends
constexpr double kTitleFont = 13.0;
constexpr double kTick = 4.0;          // tick length
constexpr int kMaxPatternLabels = 16;  // patterns labelled in panel c up to this many
// Names of raters and labels of levels are shown in at most this many
// columns (a wide character takes two), wider than any place in the figure
// gives them.
constexpr int kNameColumns = 40;

// The frequencies from this one up set the floor of panel c, a decade
// under the smallest of them: rarer cells cannot be told apart on the
// figure, and would only push the axes down by decades.
constexpr double kFloorReference = 0.01;
// The largest exponent of a power of ten that a double holds.
constexpr int kMaxDecimalExponent = 308;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlack{0.0, 0.0, 0.0};
constexpr Rgb kGrey{0.55, 0.55, 0.55};
constexpr Rgb kLight{0.9, 0.9, 0.9};
constexpr Rgb kDist[2] = {{0.12, 0.47, 0.71}, {0.84, 0.15, 0.16}};  // distributions 1, 2
constexpr Rgb kBar{0.26, 0.55, 0.76};  // the bars of the pairs of raters

// Signs in UTF-8: the minus sign, the superscript two, the multiplication sign.
constexpr const char* kMinus = "\xE2\x88\x92";
constexpr const char* kSquared = "\xC2\xB2";
constexpr const char* kTimes = "\xC3\x97";
// Response levels 1..5, in the order blue, teal, green, orange, crimson:
// adjacent levels differ clearly in hue and in lightness.
constexpr Rgb kLevel[5] = {{0.17, 0.25, 0.58},
                           {0.16, 0.60, 0.55},
                           {0.55, 0.70, 0.15},
                           {0.93, 0.55, 0.10},
                           {0.80, 0.15, 0.35}};

// A number for a label: d decimals, blanks trimmed, and no point when
// there are no decimals.
std::string label_number(double v, int d) {
  std::string t = fmt_fix(v, 30, d);
  t.erase(0, t.find_first_not_of(' '));
  if (d == 0 && !t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// Decimals that a tick step needs (0.25 needs 2, 5 none).
int step_decimals(double step) {
  int d = 0;
  double scaled = step;
  while (d < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled)) {
    scaled *= 10.0;
    ++d;
  }
  return d;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double nice_step(double span, int count) {
  const double raw = span / count;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m < 1.5 ? 1.0 : m < 3.5 ? 2.0 : m < 7.5 ? 5.0 : 10.0) * p;
}

// A linear or base-10 logarithmic scale from lo to hi.
struct Scale {
  double lo = 0.0, hi = 1.0;
  bool log = false;
  double unit(double v) const {  // 0 at lo, 1 at hi
    if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    return (v - lo) / (hi - lo);
  }
};

// A plotting frame: its place on the page and its two scales.
struct Frame {
  double x = 0.0, y = 0.0, w = 0.0, h = 0.0;  // top left corner and size, points
  Scale sx, sy;
  double px(double v) const { return x + w * sx.unit(v); }
  double py(double v) const { return y + h * (1.0 - sy.unit(v)); }
};

class Painter {
 public:
  // `texts`, when not null, collects every text drawn.
  explicit Painter(cairo_t* cr, std::vector<std::string>* texts = nullptr)
      : cr_(cr), texts_(texts) {}
  void color(const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha); }
  void width(double w) { cairo_set_line_width(cr_, w); }
  void dash(bool on) {
    const double d[2] = {5.0, 3.0};
    cairo_set_dash(cr_, d, on ? 2 : 0, 0.0);
  }
  void line(double x0, double y0, double x1, double y1) {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
  }
  void rect(double x, double y, double w, double h, bool fill) {
    cairo_rectangle(cr_, x, y, w, h);
    fill ? cairo_fill(cr_) : cairo_stroke(cr_);
  }
  void dot(double x, double y, double r, bool fill) {
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x, y, r, 0.0, 2.0 * std::numbers::pi);
    fill ? cairo_fill(cr_) : cairo_stroke(cr_);
  }
  void triangle(double x, double y, double r) {
    cairo_move_to(cr_, x, y - r);
    cairo_line_to(cr_, x + r, y + 0.7 * r);
    cairo_line_to(cr_, x - r, y + 0.7 * r);
    cairo_close_path(cr_);
    cairo_stroke(cr_);
  }
  // The polyline through the points, clipped to the frame.
  void polyline(const Frame& f, const std::vector<double>& xs, const std::vector<double>& ys) {
    cairo_save(cr_);
    cairo_rectangle(cr_, f.x, f.y, f.w, f.h);
    cairo_clip(cr_);
    bool started = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!std::isfinite(ys[i])) {
        started = false;
        continue;
      }
      if (started) {
        cairo_line_to(cr_, f.px(xs[i]), f.py(ys[i]));
      } else {
        cairo_move_to(cr_, f.px(xs[i]), f.py(ys[i]));
      }
      started = true;
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }
  // Text with its anchor: ax, ay in {0, 0.5, 1} of its width and height.
  // cairo takes UTF-8 only (and stops drawing at the first invalid string),
  // so the user's bytes, a Latin-1 title for one, are shown escaped first:
  // valid UTF-8 without a control character.
  void text(const std::string& raw, double x, double y, double size, double ax, double ay,
            bool bold = false, bool vertical = false) {
    const std::string s = shown(raw);  // valid UTF-8, no control character
    if (texts_ != nullptr) texts_->push_back(s);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    if (vertical) cairo_rotate(cr_, -std::numbers::pi / 2.0);
    // The anchor lies ax of the advance width right of the start and ay of
    // the cap height (about 0.72 em) above the baseline.
    cairo_move_to(cr_, -ax * e.x_advance, ay * 0.72 * size);
    cairo_show_text(cr_, s.c_str());
    cairo_restore(cr_);
  }
  double text_width(const std::string& s, double size) {
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, shown(s).c_str(), &e);
    return e.x_advance;
  }

 private:
  cairo_t* cr_;
  std::vector<std::string>* texts_;
};

// One legend entry: a line, a filled or open dot, an open triangle, a stem,
// a bar or no mark, and its text.
struct LegendEntry {
  enum Kind { Line, DashedLine, Dot, OpenDot, Triangle, Stem, Bar, Note } kind;
  Rgb color;
  std::string text;
};

constexpr double kLegendRow = kFont + 4.0;

// Height of a legend box of n entries.
double legend_height(std::size_t n) { return kLegendRow * static_cast<double>(n) + 6.0; }

// A legend box with its upper left corner at x, y. A Note is a text
// without a mark, set in the column of the entries' texts.
void legend_at(Painter& p, double x, double y, const std::vector<LegendEntry>& entries) {
  double wide = 0.0;
  for (const auto& e : entries) wide = std::max(wide, p.text_width(e.text, kFont));
  const double row = kLegendRow, w = wide + 34.0, h = legend_height(entries.size());
  p.color({1.0, 1.0, 1.0}, 0.9);
  p.rect(x, y, w, h, true);
  p.color(kGrey);
  p.width(0.5);
  p.rect(x, y, w, h, false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const double cy = y + 3.0 + row * (static_cast<double>(i) + 0.5);
    p.color(e.color);
    p.width(1.6);
    if (e.kind == LegendEntry::Line || e.kind == LegendEntry::DashedLine) {
      p.dash(e.kind == LegendEntry::DashedLine);
      p.line(x + 5.0, cy, x + 25.0, cy);
      p.dash(false);
    } else if (e.kind == LegendEntry::Dot) {
      p.dot(x + 15.0, cy, 3.0, true);
    } else if (e.kind == LegendEntry::OpenDot) {
      p.width(1.0);
      p.dot(x + 15.0, cy, 3.0, false);
    } else if (e.kind == LegendEntry::Stem) {
      p.width(1.2);
      p.line(x + 15.0, cy + row / 2.0 - 1.0, x + 15.0, cy - 2.0);
      p.dot(x + 15.0, cy - 2.0, 2.2, true);
    } else if (e.kind == LegendEntry::Bar) {
      p.rect(x + 6.0, cy - 3.5, 18.0, 7.0, true);
    } else if (e.kind == LegendEntry::Note) {
      // no mark
    } else {
      p.width(1.0);
      p.triangle(x + 15.0, cy, 3.5);
    }
    p.color(kBlack);
    p.text(e.text, x + 30.0, cy, kFont, 0.0, 0.5);
  }
}

// A legend box in the frame's upper left corner.
void legend(Painter& p, const Frame& f, const std::vector<LegendEntry>& entries) {
  legend_at(p, f.x + 6.0, f.y + 6.0, entries);
}

// Ticks of a linear scale: multiples of the step inside [lo, hi].
std::vector<double> linear_ticks(const Scale& s, int count) {
  const double step = nice_step(s.hi - s.lo, count);
  std::vector<double> t;
  for (double v = std::ceil(s.lo / step - 1e-9) * step; v <= s.hi + 1e-9 * step; v += step) {
    t.push_back(std::fabs(v) < 1e-12 * step ? 0.0 : v);
  }
  return t;
}

std::vector<double> log_ticks(const Scale& s) { return rps::log_ticks(s.lo, s.hi); }

std::string tick_label(double v, const Scale& s, double step) {
  if (!s.log) return label_number(v, step_decimals(step));
  const int k = static_cast<int>(std::lround(std::log10(v)));
  if (k >= 0 && k <= 4) return label_number(v, 0);
  if (k < 0 && k >= -3) return label_number(v, -k);
  return "1e" + std::to_string(k);
}

// The frame's box, ticks, tick labels and axis labels. `xlabels` false
// leaves the x tick labels off (a frame of a stack that is not the last); a
// count of 0 leaves that axis without ticks.
void axes(Painter& p, const Frame& f, const std::string& xlabel, const std::string& ylabel,
          int xcount, int ycount, bool xlabels = true, double font = kFont) {
  p.color(kBlack);
  p.width(0.8);
  p.dash(false);
  p.rect(f.x, f.y, f.w, f.h, false);
  const auto xt = f.sx.log ? log_ticks(f.sx) : linear_ticks(f.sx, xcount);
  const auto yt = f.sy.log     ? log_ticks(f.sy)
                  : ycount > 0 ? linear_ticks(f.sy, ycount)
                               : std::vector<double>{};
  const double xstep = xt.size() > 1 ? xt[1] - xt[0] : 1.0;
  const double ystep = yt.size() > 1 ? yt[1] - yt[0] : 1.0;
  for (double v : xt) {
    const double x = f.px(v);
    p.color(kBlack);
    p.width(0.8);
    p.line(x, f.y + f.h, x, f.y + f.h + kTick);
    if (xlabels) {
      p.text(tick_label(v, f.sx, xstep), x, f.y + f.h + kTick + 2.0 + font * 0.72, font, 0.5, 0.0);
    }
  }
  for (double v : yt) {
    const double y = f.py(v);
    p.color(kBlack);
    p.width(0.8);
    p.line(f.x - kTick, y, f.x, y);
    p.text(tick_label(v, f.sy, ystep), f.x - kTick - 2.0, y, font, 1.0, 0.5);
  }
  p.color(kBlack);
  if (!xlabel.empty()) p.text(xlabel, f.x + f.w / 2.0, f.y + f.h + 32.0, kFont + 1.0, 0.5, 0.0);
  if (!ylabel.empty()) {
    p.text(ylabel, f.x - kLeftAxis + 10.0, f.y + f.h / 2.0, kFont + 1.0, 0.5, 0.5, false, true);
  }
}

// Light grid lines at the ticks, drawn before the curves.
void grid(Painter& p, const Frame& f, int xcount, int ycount) {
  p.color(kLight);
  p.width(0.5);
  for (double v : f.sx.log ? log_ticks(f.sx) : linear_ticks(f.sx, xcount)) {
    p.line(f.px(v), f.y, f.px(v), f.y + f.h);
  }
  if (ycount == 0 && !f.sy.log) return;
  for (double v : f.sy.log ? log_ticks(f.sy) : linear_ticks(f.sy, ycount)) {
    p.line(f.x, f.py(v), f.x + f.w, f.py(v));
  }
}

void panel_title(Painter& p, const Frame& f, const std::string& title) {
  p.color(kBlack);
  p.text(title, f.x, f.y - kPanelTitle / 2.0, kFont + 2.0, 0.0, 0.5, true);
}

// The trait range shown in panels a and b: where the latent densities have
// their mass (4 standard deviations about each mean) and where the
// thresholds lie, within the grid, rounded out to whole numbers.
Scale trait_scale(const RunState& rs) {
  double lo = std::min(rs.XMU(1) - 4.0 * rs.XSD(1), rs.XMU(2) - 4.0 * rs.XSD(2));
  double hi = std::max(rs.XMU(1) + 4.0 * rs.XSD(1), rs.XMU(2) + 4.0 * rs.XSD(2));
  for (int i = 1; i <= rs.NTHR; ++i) {
    for (int k = 2; k <= rs.MC; ++k) {
      lo = std::min(lo, rs.THRESH(i, k) - 1.0);
      hi = std::max(hi, rs.THRESH(i, k) + 1.0);
    }
  }
  Scale s;
  s.lo = std::max(rs.THETA(1), std::floor(lo));
  s.hi = std::min(rs.THETA(rs.NLEV), std::ceil(hi));
  if (!(s.hi > s.lo)) {
    s.lo = rs.THETA(1);
    s.hi = rs.THETA(rs.NLEV);
  }
  return s;
}

std::vector<double> grid_theta(const RunState& rs) {
  std::vector<double> t;
  for (int L = 1; L <= rs.NLEV; ++L) t.push_back(rs.THETA(L));
  return t;
}

// Half the distance between the two distributions' stems of a grid point,
// and the radius of the dot on a stem, points.
constexpr double kStemShift = 1.5;
constexpr double kStemDot = 2.0;

// A stem at a grid point inside the trait range with a weight that shows:
// one under a tenth of a point high would be a dot on the axis, and those
// of the far tails would crowd the axis with them.
bool stem_shown(double theta, double v, const Frame& f) {
  return theta >= f.sx.lo && theta <= f.sx.hi && std::isfinite(v) && f.py(0.0) - f.py(v) >= 0.1;
}

// a. The latent distributions as what the model holds: weights WGT(d, L) at
// the grid points, drawn as stems of height WGT(d, L) / DTHETA, so that a
// distribution's stems add up (times DTHETA) to its prevalence, and the
// two together to 1.
void density_panel(Painter& p, const RunState& rs, Frame f) {
  const auto theta = grid_theta(rs);
  std::vector<double> dens[2];
  double top = 0.0;
  for (int d = 1; d <= 2; ++d) {
    for (int L = 1; L <= rs.NLEV; ++L) {
      const double v = rs.WGT(d, L) / rs.DTHETA;
      dens[d - 1].push_back(v);
      if (std::isfinite(v) && theta[static_cast<std::size_t>(L - 1)] >= f.sx.lo &&
          theta[static_cast<std::size_t>(L - 1)] <= f.sx.hi) {
        top = std::max(top, v);
      }
    }
  }
  f.sy.lo = 0.0;
  // Room above the highest point for the legend.
  f.sy.hi = top > 0.0 ? top * 1.45 : 1.0;
  f.sy.hi = std::ceil(f.sy.hi / nice_step(f.sy.hi, 5)) * nice_step(f.sy.hi, 5);
  panel_title(p, f, "a. Latent distributions");
  grid(p, f, 8, 5);
  // Distribution 1 a little left of the grid point, 2 a little right, so
  // that both stems of a point show.
  for (int d = 0; d < 2; ++d) {
    const double shift = d == 0 ? -kStemShift : kStemShift;
    p.color(kDist[d]);
    p.width(1.2);
    for (std::size_t L = 0; L < theta.size(); ++L) {
      if (!stem_shown(theta[L], dens[d][L], f)) continue;
      const double x = f.px(theta[L]) + shift;
      p.line(x, f.py(0.0), x, f.py(dens[d][L]));
      p.dot(x, f.py(dens[d][L]), kStemDot, true);
    }
  }
  axes(p, f, "latent trait", "density \xC3\x97 prevalence", 8, 5);
  std::vector<LegendEntry> entries;
  for (int d = 1; d <= 2; ++d) {
    entries.push_back({LegendEntry::Stem, kDist[d - 1],
                       "distribution " + std::to_string(d) + ": prevalence " +
                           label_number(rs.PREV(d), 3) + ", mean " + label_number(rs.XMU(d), 2) +
                           ", sd " + label_number(rs.XSD(d), 2)});
  }
  legend(p, f, entries);
}

// A name from RATERS.json as one line of the figure: control characters
// (a line break, a tab, a reversal of direction) shown escaped.
std::string one_line(const std::string& s) { return shown(s); }

// A name from RATERS.json as the figure shows it: on one line and at most
// kNameColumns columns wide. Cut here first, a name of any length costs
// the figure no more than a short one: its text is measured only within
// that bound.
std::string figure_name(const std::string& name) {
  return shortened_text(one_line(name), kNameColumns);
}

// The item's frame title: its rater's name, or "item I".
std::string item_label(const RunSummary& s, int I) {
  const auto i = static_cast<std::size_t>(I - 1);
  return i < s.rater_names.size() ? figure_name(s.rater_names[i]) : "item " + std::to_string(I);
}

// The label of response level J: the level's label, or J.
std::string level_label(const RunSummary& s, int J) {
  const auto j = static_cast<std::size_t>(J - 1);
  return j < s.level_labels.size() ? figure_name(s.level_labels[j]) : std::to_string(J);
}

// `text` cut, at a character boundary and with an ellipsis, to what fits in
// `width` at `size` points; a text that fits stays whole.
// The longest prefix that fits is found by bisection over the character
// boundaries (a longer prefix is never narrower), with a few measurements
// whatever the length.
std::string fitted_text(Painter& p, const std::string& text, double width, double size) {
  if (p.text_width(text, size) <= width) return text;
  const std::string ellipsis = "\xE2\x80\xA6";  // U+2026
  const std::string t = valid_utf8(text);
  // The ends of the characters of t: prefixes of 1, 2, ... characters.
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i <= t.size(); ++i) {
    if (i == t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  // Prefixes of lo characters fit (none at all, at the worst); of hi do not.
  std::size_t lo = 0, hi = ends.size();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (p.text_width(t.substr(0, ends[mid - 1]) + ellipsis, size) <= width) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return t.substr(0, lo == 0 ? 0 : ends[lo - 1]) + ellipsis;
}

// b. Category response curves: one small frame per item with its own
// rating function (one for a varying panel), stacked in one or two columns;
// each curve the model's probability of the level at kCurvePoints trait
// levels, so that a steep ogive shows as the curve it is and not as lines
// between the grid points.
void curves_panel(Painter& p, const RunSummary& summary, const Frame& area) {
  const RunState& rs = *summary.fitted;
  const int n = rs.NTHR;
  const int cols = n <= 3 ? 1 : 2;
  const int rows = (n + cols - 1) / cols;
  panel_title(p, area, "b. Category response curves");
  // The level legend sits in one row above the frames.
  const double legend_h = 20.0;
  double lx = area.x;
  const double ly = area.y + 6.0;
  p.text("level", lx, ly, kFont, 0.0, 0.5);
  lx += p.text_width("level", kFont) + 6.0;
  // Labels of RATERS.json share the row equally when they are too long for
  // it: each keeps at most its share beside its line.
  const double share = (area.x + area.w - lx) / rs.MC - 19.0 - 8.0;
  for (int J = 1; J <= rs.MC; ++J) {
    p.color(kLevel[J - 1]);
    p.width(2.0);
    p.line(lx, ly, lx + 16.0, ly);
    p.color(kBlack);
    std::string label = level_label(summary, J);
    if (!summary.level_labels.empty()) label = fitted_text(p, label, share, kFont);
    p.text(label, lx + 19.0, ly, kFont, 0.0, 0.5);
    lx += 32.0;
    // A label longer than a digit pushes the next entry on.
    if (!summary.level_labels.empty()) {
      lx += std::max(0.0, p.text_width(label, kFont) - p.text_width("0", kFont));
    }
  }
  const double small_font = rows > 2 ? kFont - 2.0 : kFont - 1.0;
  const double gap_x = cols > 1 ? 30.0 : 0.0;
  const double gap_y = 16.0;
  const double top = area.y + legend_h;
  const double cell_w = (area.w - gap_x * (cols - 1)) / cols;
  const double cell_h = (area.h - legend_h - gap_y * (rows - 1)) / rows;
  for (int I = 1; I <= n; ++I) {
    const int r = (I - 1) / cols, c = (I - 1) % cols;
    Frame f;
    f.x = area.x + c * (cell_w + gap_x);
    f.y = top + r * (cell_h + gap_y) + 10.0;
    f.w = cell_w;
    f.h = cell_h - 10.0;
    f.sx = area.sx;
    f.sy.lo = 0.0;
    f.sy.hi = 1.0;
    // Fewer trait ticks in the narrow frames of two columns.
    const int xcount = cols > 1 ? 4 : 8;
    grid(p, f, xcount, 2);
    for (int J = 1; J <= rs.MC; ++J) {
      const ResponseCurve curve = response_curve(rs, I, J, area.sx.lo, area.sx.hi);
      p.color(kLevel[J - 1]);
      p.width(1.6);
      p.polyline(f, curve.theta, curve.prob);
    }
    const bool last_row = r == rows - 1 || (I + cols > n);
    axes(p, f, last_row && c == 0 ? "latent trait" : "", "", xcount, 2, last_row, small_font);
    std::string name = rs.IVARY == 1 ? "all raters" : item_label(summary, I);
    if (rs.IEME == 1 && rs.NITEMS > 1) name += " (shared slope)";
    p.color(kBlack);
    p.text(fitted_text(p, name, f.w - 2.0, small_font + 1.0), f.x + 2.0, f.y - 5.0,
           small_font + 1.0, 0.0, 0.0);
  }
  p.color(kBlack);
  p.text("probability", area.x - kLeftAxis + 10.0, top + (area.h - legend_h) / 2.0, kFont + 1.0,
         0.5, 0.5, false, true);
}

// The levels of pattern N as a short label ("231"; for a varying panel
// the number of positive ratings, "3+").
std::string pattern_label(const RunState& rs, int N) {
  if (rs.IVARY == 1) return std::to_string(N - 1) + "+";
  std::string s;
  for (int I = 1; I <= rs.NITEMS; ++I) s += std::to_string(rs.IPAT(N, I));
  return s;
}

// Where a cell of panel c is drawn, and how.
struct CellMark {
  bool shown = false;  // false: no expected frequency, left out
  double x = 0.0, y = 0.0;
  bool zero = false;   // observed 0 times: an open triangle at the floor
  bool below = false;  // a frequency under the floor: an open dot at its edge
};

// A value that lies under the scale's floor is drawn just inside the edge,
// where the cells observed 0 times lie too.
constexpr double kFloorInset = 4.0;

CellMark cell_mark(const RunState& rs, const Frame& f, int N) {
  CellMark m;
  const double e = rs.EXPF(N), o = rs.OBSF(N);
  if (!(e > 0.0) || !std::isfinite(e)) return m;
  m.shown = true;
  if (e >= f.sx.lo) {
    m.x = f.px(e);
  } else {
    m.below = true;
    m.x = f.px(f.sx.lo) + kFloorInset;
  }
  if (!(o > 0.0)) {
    m.zero = true;
    m.y = f.py(f.sy.lo) - kFloorInset;
  } else if (o >= f.sy.lo) {
    m.y = f.py(o);
  } else {
    m.below = true;
    m.y = f.py(f.sy.lo) - kFloorInset;
  }
  return m;
}

// c. Observed against expected frequency, both on log scales. A cell
// observed 0 times has no place on a log scale: it is drawn at the bottom
// edge (the floor of the scale) with an open triangle. A frequency under the
// floor (see frequency_range) is drawn at the floor's edge too, with an open
// dot (a triangle when the cell is also observed 0 times). The legend counts
// both kinds, a cell observed 0 times and expected below the floor in both.
// A cell whose expected frequency is 0 or undefined is left out.
void frequency_panel(Painter& p, const RunState& rs, Frame f) {
  const FrequencyRange range = frequency_range(rs);
  f.sx.log = f.sy.log = true;
  f.sx.lo = f.sy.lo = range.lo;
  f.sx.hi = f.sy.hi = range.hi;
  panel_title(p, f, "c. Observed and expected frequencies");
  grid(p, f, 5, 5);
  p.color(kGrey);
  p.width(1.0);
  p.dash(true);
  p.line(f.px(f.sx.lo), f.py(f.sy.lo), f.px(f.sx.hi), f.py(f.sy.hi));
  p.dash(false);
  const bool labels = rs.NPAT <= kMaxPatternLabels;
  // Boxes of the labels drawn so far: a label goes to the first place
  // around its point where it overlaps none of them, or is left out.
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> taken;
  const double label_font = kFont - 1.0;
  const auto place = [&](const std::string& s, double x, double y) {
    const double w = p.text_width(s, label_font), hgt = label_font * 0.72;
    const double dx[4] = {5.0, -5.0 - w, -w / 2.0, -w / 2.0};
    const double dy[4] = {-hgt / 2.0, -hgt / 2.0, -6.0 - hgt, 6.0};
    for (int k = 0; k < 4; ++k) {
      const Box b{x + dx[k], y + dy[k], x + dx[k] + w, y + dy[k] + hgt};
      bool free = b.x0 >= f.x && b.x1 <= f.x + f.w && b.y0 >= f.y && b.y1 <= f.y + f.h;
      for (const Box& t : taken) {
        if (b.x0 < t.x1 + 1.0 && t.x0 < b.x1 + 1.0 && b.y0 < t.y1 + 1.0 && t.y0 < b.y1 + 1.0) {
          free = false;
        }
      }
      if (free) {
        taken.push_back(b);
        // On a light ground, so that the line of equality does not cross
        // the label's glyphs.
        p.color({1.0, 1.0, 1.0}, 0.8);
        p.rect(b.x0 - 1.0, b.y0 - 1.0, b.x1 - b.x0 + 2.0, b.y1 - b.y0 + 2.0, true);
        p.color(kGrey);
        p.text(s, b.x0, b.y1, label_font, 0.0, 0.0);
        return;
      }
    }
  };
  // The points themselves are taken first, so that no label covers one.
  for (int N = 1; N <= rs.NPAT; ++N) {
    const CellMark m = cell_mark(rs, f, N);
    if (m.shown) taken.push_back({m.x - 3.0, m.y - 3.0, m.x + 3.0, m.y + 3.0});
  }
  int zeros = 0, below = 0, below_dots = 0, omitted = 0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    const CellMark m = cell_mark(rs, f, N);
    if (!m.shown) {
      ++omitted;
      continue;
    }
    p.color(kDist[0]);
    if (m.zero) {
      p.width(1.0);
      p.triangle(m.x, m.y, 3.5);
    } else if (m.below) {
      ++below_dots;
      p.width(1.0);
      p.dot(m.x, m.y, 3.0, false);
    } else {
      p.dot(m.x, m.y, 3.0, true);
    }
    zeros += m.zero ? 1 : 0;
    below += m.below ? 1 : 0;
    if (labels) place(pattern_label(rs, N), m.x, m.y);
  }
  axes(p, f, "expected frequency", "observed frequency", 5, 5);
  std::vector<LegendEntry> entries = {
      {LegendEntry::Dot, kDist[0], rs.IVARY == 1 ? "cell (positive ratings)" : "cell (levels)"},
      {LegendEntry::DashedLine, kGrey, "observed = expected"}};
  if (zeros > 0) {
    entries.push_back({LegendEntry::Triangle, kDist[0],
                       "observed 0 (" + std::to_string(zeros) + "), drawn at the floor"});
  }
  if (below > 0) {
    // The open dot when any cell shows one; when every such cell is also
    // observed 0, they are the triangles in the floor's corner.
    entries.push_back({below_dots > 0 ? LegendEntry::OpenDot : LegendEntry::Triangle, kDist[0],
                       "below " + tick_label(f.sy.lo, f.sy, 1.0) + " (" + std::to_string(below) +
                           "), drawn at the floor"});
  }
  if (omitted > 0) {
    entries.push_back({LegendEntry::Triangle, kGrey,
                       std::to_string(omitted) + " cells with expected 0 left out"});
  }
  if (!labels) entries[0].text = "cell";
  legend(p, f, entries);
}

// The name of a pair of raters within `width` points: their names from
// RATERS.json ("Ames – Lind") or their numbers ("1–2"). When the two names
// are too long for the width, the longer is cut first and neither below
// half of the room, so that the pair can still be told.
std::string pair_label(Painter& p, const RunSummary& s, const PairResidual& q, double width) {
  const std::string dash = "\xE2\x80\x93";  // U+2013, an en dash
  const auto i = static_cast<std::size_t>(q.i - 1), j = static_cast<std::size_t>(q.j - 1);
  if (i >= s.rater_names.size() || j >= s.rater_names.size()) {
    return std::to_string(q.i) + dash + std::to_string(q.j);
  }
  std::string a = figure_name(s.rater_names[i]), b = figure_name(s.rater_names[j]);
  const std::string between = " " + dash + " ";
  const double room = width - p.text_width(between, kFont);
  const double wa = p.text_width(a, kFont), wb = p.text_width(b, kFont);
  if (wa + wb > room) {
    const double half = room / 2.0;
    const double for_a = wb <= half ? room - wb : wa <= half ? wa : half;
    a = fitted_text(p, a, for_a, kFont);
    b = fitted_text(p, b, room - p.text_width(a, kFont), kFont);
  }
  return a + between + b;
}

// The pairs of raters of panel d: those of the details, none when the
// details were not computed or the design has no pairs.
const std::vector<PairResidual>* figure_pairs(const RunSummary& summary) {
  if (summary.details == nullptr || summary.details->pairs.empty()) return nullptr;
  return &summary.details->pairs;
}

double figure_width(const RunSummary& summary) {
  return figure_pairs(summary) != nullptr ? kWidth + kPanelGap + kPairsWidth : kWidth;
}

// d. The pairs of raters: the Pearson statistic of each pair's two-way
// table against the model's expected table, sum over the MC x MC cells of
// (O - E)² / E, one bar per pair, the worst first and at most kMaxPairBars
// of them. The dashed line at (MC - 1)², the degrees of freedom of an
// MC x MC table's test of independence, gives the statistic a yardstick of
// its size; it is not a test of the pair (the cells of the pairs share
// the cases, and the model is fitted to them).
void pairs_panel(Painter& p, const RunSummary& summary, const std::vector<PairResidual>& pairs,
                 const Frame& area) {
  const RunState& rs = *summary.fitted;
  const std::size_t n = std::min(pairs.size(), static_cast<std::size_t>(kMaxPairBars));
  const double reference = static_cast<double>((rs.MC - 1) * (rs.MC - 1));
  panel_title(p, area, "d. Pairs of raters");
  // The legend above the bars, where it covers none of them.
  const std::string mc = std::to_string(rs.MC);
  const std::string count = std::to_string(pairs.size());
  std::vector<LegendEntry> entries = {
      {LegendEntry::Bar, kBar,
       pairs.size() > n
           ? "a pair of raters: the " + std::to_string(n) + " worst of " + count + ", " +
                 std::to_string(pairs.size() - n) + " left out"
           : "a pair of raters (" + count + (pairs.size() == 1 ? " pair)" : " pairs)")},
      {LegendEntry::DashedLine, kGrey,
       std::string("(MC") + kMinus + "1)" + kSquared + " = " + label_number(reference, 0) +
           ": the degrees of freedom of a " + mc + kTimes + mc + " table's"},
      {LegendEntry::Note, kBlack, "test of independence, a yardstick of size"}};
  legend_at(p, area.x, area.y, entries);
  // The pairs' names in a column at the panel's left edge, set right
  // against the frame, taking at most 40 % of the panel's width.
  std::vector<std::string> labels;
  double label_w = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    labels.push_back(pair_label(p, summary, pairs[k], 0.4 * area.w));
    label_w = std::max(label_w, p.text_width(labels.back(), kFont));
  }
  Frame f;
  f.x = area.x + label_w + kTick + 4.0;
  f.y = area.y + legend_height(entries.size()) + 10.0;
  f.w = area.x + area.w - f.x;
  f.h = area.y + area.h - f.y;
  // The scale from 0 to a fifth beyond the largest statistic or the
  // reference, whichever is larger, so that every bar's number has room.
  double top = reference;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::isfinite(pairs[k].pearson)) top = std::max(top, pairs[k].pearson);
  }
  top *= 1.2;
  const double step = nice_step(top, 5);
  f.sx.lo = 0.0;
  f.sx.hi = std::ceil(top / step) * step;
  f.sy.lo = 0.0;
  f.sy.hi = 1.0;
  grid(p, f, 5, 0);
  // The reference under the bars.
  p.color(kGrey);
  p.width(1.0);
  p.dash(true);
  p.line(f.px(reference), f.y, f.px(reference), f.y + f.h);
  p.dash(false);
  // Rows of a height that at least six pairs would fill, from the top.
  const double row = f.h / static_cast<double>(std::max<std::size_t>(n, 6));
  const double bar = std::min(0.6 * row, 16.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double cy = f.y + row * (static_cast<double>(k) + 0.5);
    const double v = pairs[k].pearson;
    p.color(kBlack);
    p.text(labels[k], f.x - kTick - 2.0, cy, kFont, 1.0, 0.5);
    if (!std::isfinite(v)) {
      p.color(kGrey);
      p.text(std::isnan(v) ? "undefined" : "infinite", f.x + 3.0, cy, kFont - 1.0, 0.0, 0.5);
      continue;
    }
    p.color(kBar);
    p.rect(f.px(0.0), cy - bar / 2.0, f.px(v) - f.px(0.0), bar, true);
    // The number on a light ground, clear of the reference line.
    const std::string number = label_number(v, v >= 1000.0 ? 0 : v >= 100.0 ? 1 : 2);
    const double number_h = (kFont - 1.0) * 0.72;
    p.color({1.0, 1.0, 1.0}, 0.8);
    p.rect(f.px(v) + 2.0, cy - number_h / 2.0 - 1.5, p.text_width(number, kFont - 1.0) + 2.0,
           number_h + 3.0, true);
    p.color(kBlack);
    p.text(number, f.px(v) + 3.0, cy, kFont - 1.0, 0.0, 0.5);
  }
  axes(p, f, std::string("Pearson X") + kSquared + " of the pair's two-way table", "", 5, 0);
}

void draw(cairo_t* cr, const RunSummary& summary, std::vector<std::string>* texts = nullptr) {
  const RunState& rs = *summary.fitted;
  Painter p(cr, texts);
  p.color({1.0, 1.0, 1.0});
  cairo_paint(cr);
  // Header: the title and the fit.
  std::string title = rs.TITLE;
  title.erase(title.find_last_not_of(' ') == std::string::npos ? 0
                                                               : title.find_last_not_of(' ') + 1);
  p.color(kBlack);
  p.text(title, kMargin, kMargin + 6.0, kTitleFont, 0.0, 0.5, true);
  const FitStatistics fs = fit_statistics(rs);
  const std::string fit =
      "G\xC2\xB2 = " + label_number(rs.GSQ, 3) + " on " + std::to_string(fs.DF) + " df, " +
      label_number(rs.NCASES, rs.NCASES == std::floor(rs.NCASES) ? 0 : 2) + " cases, " +
      std::to_string(rs.NPAT) + " cells, " + std::to_string(rs.NLEV) + " latent levels; " +
      (summary.flag == 1 ? "converged" : "convergence not reached");
  p.text(fit, kMargin, kMargin + 24.0, kFont + 1.0, 0.0, 0.5);

  const double panel_w = (kWidth - 2.0 * kMargin - 2.0 * kPanelGap) / 3.0;
  const double top = kMargin + kHeaderHeight + kPanelTitle;
  const double h = kHeight - top - kMargin - kBottomAxis;
  const Scale trait = trait_scale(rs);
  for (int k = 0; k < 3; ++k) {
    Frame f;
    f.x = kMargin + k * (panel_w + kPanelGap) + kLeftAxis;
    f.y = top;
    f.w = panel_w - kLeftAxis;
    f.h = h;
    f.sx = trait;
    if (k == 0) density_panel(p, rs, f);
    if (k == 1) curves_panel(p, summary, f);
    if (k == 2) frequency_panel(p, rs, f);
  }
  if (const auto* pairs = figure_pairs(summary)) {
    Frame area;
    area.x = kMargin + 3.0 * (panel_w + kPanelGap);
    area.y = top;
    area.w = kPairsWidth;
    area.h = h;
    pairs_panel(p, summary, *pairs, area);
  }
}

// Every cairo object is gone: release cairo's font caches, then
// fontconfig's configuration, which cairo loaded for the text. Nothing is
// left allocated, so the leak checkers of the sanitizer and valgrind builds
// see no leak in the libraries. fontconfig comes in as cairo's dependency,
// not linked by name, so its FcFini is looked up in the loaded libraries.
void release_font_caches() {
  cairo_debug_reset_static_data();
  using Fini = void (*)();
  if (void* fini = dlsym(RTLD_DEFAULT, "FcFini")) reinterpret_cast<Fini>(fini)();
}

bool ends_with(const std::string& s, const char* ext) {
  const std::string e(ext);
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// cairo's write function for a stream: appends the bytes to the string
// behind `closure`. No exception may cross cairo's C frames, so a failed
// allocation becomes cairo's own status.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Draws the figure into `bytes` in the format that the file's extension
// names; returns cairo's status, CAIRO_STATUS_SUCCESS when the figure is
// complete. A PNG is drawn on an image surface and then encoded, SVG and
// PDF are written as they are drawn and completed by finishing the surface.
cairo_status_t render(const RunSummary& summary, const std::string& file, std::string& bytes) {
  const bool png = ends_with(file, ".png");
  const double width = figure_width(summary);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width * kPngScale),
                                       static_cast<int>(kHeight * kPngScale))
      : ends_with(file, ".pdf")
          ? cairo_pdf_surface_create_for_stream(append_bytes, &bytes, width, kHeight)
          : cairo_svg_surface_create_for_stream(append_bytes, &bytes, width, kHeight));
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) return status;
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    if (png) cairo_scale(cr.get(), kPngScale, kPngScale);
    try {
      draw(cr.get(), summary);
    } catch (const std::bad_alloc&) {
      return CAIRO_STATUS_NO_MEMORY;
    }
    status = cairo_status(cr.get());
  }
  if (status != CAIRO_STATUS_SUCCESS) return status;
  if (png) {
    cairo_surface_flush(surface.get());
    return cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes);
  }
  cairo_surface_finish(surface.get());  // writes the rest of the document
  return cairo_surface_status(surface.get());
}

}  // namespace

std::vector<std::string> figure_texts(const RunSummary& summary) {
  std::vector<std::string> texts;
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, nullptr);
  cairo_t* cr = cairo_create(surface);
  draw(cr, summary, &texts);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  release_font_caches();
  return texts;
}

FrequencyRange frequency_range(const RunState& rs) {
  // The smallest and largest positive frequency of the cells shown, and the
  // smallest of at least kFloorReference (the largest when none is).
  double lo = HUGE_VAL, hi = 0.0, reference = HUGE_VAL;
  const auto take = [&](double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    if (v >= kFloorReference) reference = std::min(reference, v);
  };
  for (int N = 1; N <= rs.NPAT; ++N) {
    const double e = rs.EXPF(N), o = rs.OBSF(N);
    if (!(e > 0.0) || !std::isfinite(e)) continue;  // a cell left out of the panel
    take(e);
    if (o > 0.0 && std::isfinite(o)) take(o);
  }
  FrequencyRange r;
  if (!(hi > 0.0)) return r;
  if (reference == HUGE_VAL) reference = hi;
  // At least 0.3 of a decade below the smallest value, so that the floor
  // of the cells observed 0 times lies clearly below every other point;
  // but no lower than the decade under the reference value.
  const double natural = std::floor(std::log10(lo) - 0.3);
  const double lowest = std::floor(std::log10(reference)) - 1.0;
  r.lo = std::pow(10.0, std::max(natural, lowest));
  r.hi = std::pow(
      10.0, std::min(std::ceil(std::log10(hi) + 0.15), static_cast<double>(kMaxDecimalExponent)));
  return r;
}

ResponseCurve response_curve(const RunState& rs, int I, int J, double lo, double hi) {
  ResponseCurve c;
  c.theta.reserve(kCurvePoints);
  c.prob.reserve(kCurvePoints);
  for (int k = 0; k < kCurvePoints; ++k) {
    // Both ends exactly: the last point is hi itself, not lo plus a sum of
    // rounded steps.
    const double theta =
        k == kCurvePoints - 1 ? hi : lo + (hi - lo) * k / static_cast<double>(kCurvePoints - 1);
    c.theta.push_back(theta);
    c.prob.push_back(category_probability(rs, I, J, theta));
  }
  return c;
}

std::vector<double> log_ticks(double lo, double hi) {
  std::vector<double> t;
  if (!(lo > 0.0) || !(hi >= lo) || !std::isfinite(hi)) return t;
  const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
  std::vector<int> inside;
  for (int k = first; k <= last; ++k) {
    const double v = std::pow(10.0, k);
    if (v >= lo * (1.0 - 1e-9) && v <= hi * (1.0 + 1e-9)) inside.push_back(k);
  }
  // Every k-th decade, counted from 10^0 so that 1 keeps its label: among n
  // consecutive exponents at most ceil(n / k) are multiples of k.
  const int n = static_cast<int>(inside.size());
  const int every = (n + kMaxLogTicks - 1) / kMaxLogTicks;
  for (int k : inside) {
    if (every <= 1 || k % every == 0) t.push_back(std::pow(10.0, k));
  }
  return t;
}

std::string figure_svg(const RunSummary& summary) {
  std::string bytes;
  const cairo_status_t status = render(summary, ".svg", bytes);
  release_font_caches();
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RunEnd{EndKind::InputError, summary.asked.html, 0,
                 std::string("the figure cannot be drawn: ") + cairo_status_to_string(status)};
  }
  return bytes;
}

void write_plot(const RunSummary& summary) {
  const std::string& file = summary.asked.plot;
  std::string bytes;
  const cairo_status_t status = render(summary, file, bytes);
  release_font_caches();
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RunEnd{EndKind::InputError, file, 0,
                 std::string("the figure cannot be drawn: ") + cairo_status_to_string(status)};
  }
  // Replaced whole or not at all: a failed write leaves the old file.
  replace_file(file, bytes, file);
}

}  // namespace rps
