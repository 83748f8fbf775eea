// --plot: the figure is written in the format its extension names, and the
// file is well formed, for every kind of design: a full table of 2 raters on
// 4 levels and of 7 dichotomous raters, a varying panel, an indexed table, a
// shared slope, and a run stopped by the evaluation limit. The log scales of
// the frequency panel keep a floor that no tiny frequency pushes down. The
// response curves are the model's between the grid points too, and the
// panel of the pairs of raters is drawn exactly when the design has pairs.
#include "results/figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fit_details.h"
#include "analysis/run_summary.h"
#include "model/likelihood.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/run_end.h"
#include "run/text.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::split_lines;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// Size of a PNG figure in pixels: 1260 x 480 points at 1.5 pixels a point,
// 1680 points wide with the panel of the pairs of raters.
constexpr std::uint32_t kPngWidth = 1890;
constexpr std::uint32_t kPngWidthWithPairs = 2520;
constexpr std::uint32_t kPngHeight = 720;

// A design: an example folder with some control-file lines changed
// (line, value), and for `indexed` the table rewritten as its observed cells.
struct Design {
  const char* name;
  const char* example;
  std::vector<std::pair<int, int>> settings;
  bool indexed = false;
  int drop_line = 0;  // a start value to remove (the slope that EME shares)
  bool pairs = true;  // the design has pairs of raters: the wider figure
};

const Design kDesigns[] = {
    {"2 raters, 4 levels", "neurologists", {}},
    {"7 raters", "pathologists", {}},
    {"varying panel", "neurosis", {}, false, 0, false},
    {"indexed", "neurologists", {{4, 1}}, true},
    {"EME", "neurologists", {{10, 1}}, false, 30},
    {"limit, logistic", "neurologists", {{2, 40}, {9, 3}}},
};

void lay_design(const TempDir& dir, const Design& d) {
  const std::string base = "examples/" + std::string(d.example) + "/";
  auto control = split_lines(read_file(test::source_path(base + "INPUT.RPS")));
  for (const auto& [line, value] : d.settings) {
    control[static_cast<std::size_t>(line - 1)] = fmt_int(value, 4);
  }
  if (d.drop_line > 0) control.erase(control.begin() + (d.drop_line - 1));
  write_file(dir / "INPUT.RPS", test::lines(control));
  std::string data = read_file(test::source_path(base + "DATA.RPS"));
  if (d.indexed) {
    std::istringstream in(data);
    std::vector<int> f;
    for (int v; in >> v;) f.push_back(v);
    std::string rows;
    int n = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] == 0) continue;
      ++n;
      rows += std::to_string(i / 4 + 1) + " " + std::to_string(i % 4 + 1) + " " +
              std::to_string(f[i]) + "\r\n";
    }
    data = std::to_string(n) + "\r\n" + rows;
  }
  write_file(dir / "DATA.RPS", data);
}

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// PNG: the signature, then the IHDR chunk with the figure's size.
void check_png(const std::string& f, std::uint32_t width = kPngWidth) {
  ASSERT_GT(f.size(), 33u);
  EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(f.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(f, 16), width);
  EXPECT_EQ(big_endian(f, 20), kPngHeight);
  EXPECT_EQ(f.substr(f.size() - 8, 4), "IEND");
}

// SVG: an XML declaration, one <svg> root element that closes at the end.
// With Python at hand the file is also parsed as XML.
void check_svg(const std::string& f, const fs::path& path, const char* width = "1260pt") {
  EXPECT_EQ(f.rfind("<?xml", 0), 0u);
  const std::size_t root = f.find("<svg");
  ASSERT_NE(root, std::string::npos);
  EXPECT_EQ(f.find("<svg", root + 1), std::string::npos);
  EXPECT_NE(f.find("width=\"" + std::string(width) + "\"", root), std::string::npos);
  const std::size_t close = f.rfind("</svg>");
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(f.find_first_not_of(" \r\n", close + 6), std::string::npos);
  if (std::system("python3 -c '' >/dev/null 2>&1") == 0) {
    const std::string cmd =
        "python3 -c \"import sys, xml.etree.ElementTree as E; "
        "sys.exit(0 if E.parse(sys.argv[1]).getroot().tag.endswith('svg') else 1)\" '" +
        path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

// PDF: the header and, after the last object, the end-of-file marker.
void check_pdf(const std::string& f) {
  EXPECT_EQ(f.rfind("%PDF-", 0), 0u);
  const std::size_t eof = f.rfind("%%EOF");
  ASSERT_NE(eof, std::string::npos);
  EXPECT_EQ(f.find_first_not_of("\r\n", eof + 5), std::string::npos);
}

TEST(Figure, EveryDesignInEveryFormat) {
  for (const auto& d : kDesigns) {
    for (const char* ext : {".png", ".svg", ".pdf"}) {
      SCOPED_TRACE(std::string(d.name) + " " + ext);
      TempDir dir;
      lay_design(dir, d);
      const std::string name = std::string("figure") + ext;
      const auto r = run_rpse(dir.path(), {"--plot", name});
      ASSERT_NE(r.status, kExitError) << r.out;
      ASSERT_TRUE(fs::exists(dir / name));
      const std::string f = read_file(dir / name);
      // --plot computes the pairs of raters for the panel that widens it.
      if (std::string(ext) == ".png") check_png(f, d.pairs ? kPngWidthWithPairs : kPngWidth);
      if (std::string(ext) == ".svg") check_svg(f, dir / name, d.pairs ? "1680pt" : "1260pt");
      if (std::string(ext) == ".pdf") check_pdf(f);
    }
  }
}

// The figure goes where the path says from the current folder (not from
// -C); a figure that cannot be written ends the run with status 1 and the
// error line before the fit starts.
TEST(Figure, PathsAndWriteFailure) {
  TempDir here, there;
  lay_design(there, kDesigns[2]);
  const auto r = run_rpse(here.path(), {"-C", there.path().string(), "--plot", "f.png"});
  EXPECT_EQ(r.status, kExitConverged);
  EXPECT_TRUE(fs::exists(here / "f.png"));
  EXPECT_FALSE(fs::exists(there / "f.png"));

  for (const char* ext : {".png", ".svg", ".pdf"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    lay_design(dir, kDesigns[2]);
    const std::string name = std::string("no/such/folder/f") + ext;
    const auto bad = run_rpse(dir.path(), {"--plot", name});
    EXPECT_EQ(bad.status, kExitError);
    EXPECT_NE(
        bad.out.find(" <<ERROR>>  " + name + ": the file cannot be written (no temporary file"),
        std::string::npos)
        << bad.out;
    // Found before the fit: the run's files are not touched.
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  }
}

// The range of the frequency panel: 0.3 of a decade or more under the
// smallest frequency and above the largest, rounded out to powers of ten,
// but never starting more than a decade under the smallest frequency of at
// least 0.01.
TEST(Figure, FrequencyAxesHaveAFloor) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> observed, expected;
    double lo, hi;
  };
  const Case cases[] = {
      {"ordinary table", {38, 5, 0, 1}, {36.2, 6.1, 0.5, 0.25}, 0.1, 100.0},
      {"observed 1e-323", {38, 1e-323, 3}, {30, 2, 0.25}, 0.01, 100.0},
      {"expected near 1e-17", {0, 0, 12, 3}, {1e-17, 3e-17, 11, 0.02}, 1e-3, 100.0},
      {"expected 5e-324, the smallest double", {1, 0}, {1, 5e-324}, 0.1, 10.0},
      {"every frequency tiny", {0, 0}, {2e-6, 1e-5}, 1e-6, 1e-4},
      {"no cell with an expected frequency", {3, 1}, {0, kNaN}, 0.1, 10.0},
      {"the largest doubles", {1.7e308, 1}, {1, 1.7e308}, 0.1, 1e308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs;
    rs.NPAT = static_cast<int>(c.observed.size());
    for (int N = 1; N <= rs.NPAT; ++N) {
      rs.OBSF(N) = c.observed[static_cast<std::size_t>(N - 1)];
      rs.EXPF(N) = c.expected[static_cast<std::size_t>(N - 1)];
    }
    const FrequencyRange r = frequency_range(rs);
    EXPECT_EQ(r.lo, c.lo);
    EXPECT_EQ(r.hi, c.hi);
  }
}

// A log axis labels every power of ten in its range up to kMaxLogTicks of
// them, and every k-th one (1 among them) on a longer axis.
TEST(Figure, LogAxesLabelABoundedNumberOfDecades) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const auto range = [](int from, int to, int step) {
    std::vector<int> k;
    for (int e = from; e <= to; e += step) k.push_back(e);
    return k;
  };
  struct Case {
    const char* name;
    double lo, hi;
    std::vector<int> exponents;
  };
  const Case cases[] = {
      {"four decades", 0.1, 100.0, range(-1, 2, 1)},
      {"kMaxLogTicks decades", 1e-11, 1.0, range(-11, 0, 1)},
      {"one more: every second", 1e-12, 1.0, range(-12, 0, 2)},
      {"from 1e-3 to 1e308: every 26th", 1e-3, 1e308, range(0, 286, 26)},
      {"from 1e-300 to 1e5", 1e-300, 1e5, range(-286, 0, 26)},
      {"no power of ten inside", 0.2, 0.9, {}},
      {"from 0", 0.0, 10.0, {}},
      {"undefined", kNaN, 10.0, {}},
      {"infinite", 1.0, HUGE_VAL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ticks = log_ticks(c.lo, c.hi);
    std::vector<int> exponents;
    for (double v : ticks) {
      const int k = static_cast<int>(std::lround(std::log10(v)));
      EXPECT_EQ(v, std::pow(10.0, k));
      exponents.push_back(k);
    }
    EXPECT_EQ(exponents, c.exponents);
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(kMaxLogTicks));
  }
}

// Frequencies far below any count: a table with a frequency of 1e-323 and
// a model that expects 1e-17 cases in some cells give an ordinary figure
// (before the floor, the axis ran over hundreds of decades and the figure
// needed gigabytes).
TEST(Figure, TinyFrequenciesGiveAnOrdinaryFigure) {
  // Well above the figure of a table of 128 cells (about 260 kB).
  constexpr std::size_t kOrdinarySvg = 1 << 20;
  {
    TempDir dir;
    lay_design(dir, kDesigns[2]);
    write_file(dir / "DATA.RPS", "14 4 1E-323 2 6 3 1\r\n");
    const auto r = run_rpse(dir.path(), {"--plot", "f.svg"});
    ASSERT_EQ(r.status, kExitConverged) << r.out;
    const std::string f = read_file(dir / "f.svg");
    check_svg(f, dir / "f.svg");
    EXPECT_LT(f.size(), kOrdinarySvg);
  }
  RunState rs;
  std::ostringstream console;
  rs.console = &console;
  std::mt19937 gen(11);
  test::make_design(rs, {"3 items, 2 levels", 3, 2, 21, 0, 0, 0, 1, 0}, gen);
  OBJFUN(rs);
  rs.EXPF(1) = 1e-17;
  rs.EXPF(2) = 3e-17;
  rs.OBSF(3) = 1e-323;
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  EXPECT_GE(frequency_range(rs).lo, 1e-3);
  for (const char* name : {"f.svg", "f.png"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    summary.asked.plot = (dir / name).string();
    write_plot(summary);
    const std::string f = read_file(dir / name);
    if (name[2] == 's') {
      check_svg(f, dir / name);
      EXPECT_LT(f.size(), kOrdinarySvg);
    } else {
      check_png(f);
    }
  }
}

// A fitted-looking run state of a synthetic design, evaluated once, and a
// summary of it.
struct Fitted {
  RunState rs;
  std::ostringstream console;
  RunSummary summary;
  explicit Fitted(const test::Design& d, unsigned seed = 3) {
    rs.console = &console;
    std::mt19937 gen(seed);
    test::make_design(rs, d, gen);
    OBJFUN(rs);
    summary.fitted = &rs;
    summary.status = 0;
    summary.flag = 1;
  }
};

// The curves of panel b: kCurvePoints trait levels from one end of the
// range to the other, and at each the probability that the evaluation
// gives a latent grid placed there, bit for bit. An item of slope 10 (the
// upper bound) is drawn without a jump: on the 21 grid points its curve
// jumps by most of its height.
TEST(Figure, ResponseCurvesAreTheModelBetweenTheGridPoints) {
  for (int ogive = 1; ogive <= 3; ++ogive) {
    SCOPED_TRACE("ogive " + std::to_string(ogive));
    Fitted m({"3 items, 3 levels", 3, 3, 21, 0, 0, 0, ogive, 0});
    RunState& rs = m.rs;
    rs.X(slope_position(rs, 2)) = kSlopeUpper;
    OBJFUN(rs);
    const double lo = -5.5, hi = 4.25;
    // A state whose latent grid is 51 of the curve's trait levels.
    RunState moved = rs;
    moved.NLEV = 51;
    std::vector<int> at;
    for (int L = 1; L <= moved.NLEV; ++L) {
      at.push_back((L - 1) * (kCurvePoints - 1) / (moved.NLEV - 1));
    }
    for (int I = 1; I <= rs.NTHR; ++I) {
      for (int J = 1; J <= rs.MC; ++J) {
        SCOPED_TRACE("item " + std::to_string(I) + ", level " + std::to_string(J));
        const ResponseCurve c = response_curve(rs, I, J, lo, hi);
        ASSERT_EQ(c.theta.size(), static_cast<std::size_t>(kCurvePoints));
        ASSERT_EQ(c.prob.size(), c.theta.size());
        EXPECT_EQ(c.theta.front(), lo);
        EXPECT_EQ(c.theta.back(), hi);
        double step = 0.0;
        for (std::size_t k = 1; k < c.theta.size(); ++k) {
          EXPECT_LT(c.theta[k - 1], c.theta[k]);
          step = std::max(step, std::fabs(c.prob[k] - c.prob[k - 1]));
        }
        if (I == 2) {
          EXPECT_LT(step, 0.15);
          double grid_step = 0.0;
          for (int L = 2; L <= rs.NLEV; ++L) {
            grid_step = std::max(grid_step, std::fabs(rs.PROB(J, I, L) - rs.PROB(J, I, L - 1)));
          }
          if (J == 1 || J == rs.MC) {
            EXPECT_GE(grid_step, 0.45);
          }
        }
        for (int L = 1; L <= moved.NLEV; ++L) {
          moved.THETA(L) = c.theta[static_cast<std::size_t>(at[static_cast<std::size_t>(L - 1)])];
        }
        OBJFUN(moved);
        for (int L = 1; L <= moved.NLEV; ++L) {
          const auto k = static_cast<std::size_t>(at[static_cast<std::size_t>(L - 1)]);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(c.prob[k]),
                    std::bit_cast<std::uint64_t>(moved.PROB(J, I, L)))
              << "theta " << c.theta[k];
        }
      }
    }
  }
}

bool has_text(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The labels of panel d's bars, in the order drawn: the texts between the
// legend's explanation of the reference line and the axis's first tick.
std::vector<std::string> bar_labels(const std::vector<std::string>& texts) {
  std::vector<std::string> labels;
  const auto from =
      std::find(texts.begin(), texts.end(), "test of independence, a yardstick of size");
  for (auto t = from == texts.end() ? from : from + 1; t != texts.end() && *t != "0"; ++t) {
    if (t->find("\xE2\x80\x93") != std::string::npos) labels.push_back(*t);
  }
  return labels;
}

// Panel d is drawn exactly when the design has pairs of raters and the
// summary holds them (none for one rater or a varying panel), with the
// worst fitting pairs first and at most kMaxPairBars of them, the rest
// counted; the figure is wider by the panel.
TEST(Figure, PairsPanelExactlyWhenThereArePairs) {
  struct Case {
    test::Design design;
    std::size_t pairs;
    const char* left_out;  // the legend's count of the pairs left out
  };
  const Case cases[] = {
      {{"one rater", 1, 4, 11, 0, 0, 0, 1, 0}, 0, ""},
      {{"varying panel of 6", 6, 2, 21, 0, 1, 0, 1, 0}, 0, ""},
      {{"2 raters, 4 levels", 2, 4, 21, 0, 0, 0, 3, 0}, 1, ""},
      {{"5 raters, EME", 5, 2, 21, 0, 0, 1, 1, 0}, 10, ""},
      {{"indexed table of 6 raters", 6, 2, 21, 1, 0, 0, 2, 40}, 15, "3 left out"},
      {{"8 raters", 8, 2, 31, 0, 0, 0, 1, 0}, 28, "16 left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design.name);
    Fitted m(c.design);
    FitDetails details;
    details.pairs = pair_residuals(m.rs);
    ASSERT_EQ(details.pairs.size(), c.pairs);
    // Without the details there is no panel d, whatever the design.
    EXPECT_FALSE(has_text(figure_texts(m.summary), "d. Pairs of raters"));
    m.summary.details = &details;
    const std::vector<std::string> texts = figure_texts(m.summary);
    EXPECT_EQ(has_text(texts, "d. Pairs of raters"), c.pairs > 0);
    EXPECT_EQ(has_text(texts, "Pearson X\xC2\xB2 of the pair's two-way table"), c.pairs > 0);
    const std::vector<std::string> labels = bar_labels(texts);
    ASSERT_EQ(labels.size(), std::min(c.pairs, static_cast<std::size_t>(kMaxPairBars)));
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const PairResidual& q = details.pairs[k];
      EXPECT_EQ(labels[k], std::to_string(q.i) + "\xE2\x80\x93" + std::to_string(q.j));
      if (k > 0) {
        EXPECT_GE(details.pairs[k - 1].pearson, q.pearson);
      }
    }
    bool counted = false;
    for (const auto& t : texts) counted = counted || t.find("left out") != std::string::npos;
    EXPECT_EQ(counted, *c.left_out != '\0');
    if (counted) {
      EXPECT_TRUE(has_text(texts, "a pair of raters: the 12 worst of " + std::to_string(c.pairs) +
                                      ", " + c.left_out));
    }
    if (c.pairs > 0) {
      const std::string df = std::to_string((c.design.MC - 1) * (c.design.MC - 1));
      const std::string mc = std::to_string(c.design.MC);
      const std::string minus = "\xE2\x88\x92", squared = "\xC2\xB2", times = "\xC3\x97";
      EXPECT_TRUE(has_text(texts, "(MC" + minus + "1)" + squared + " = " + df +
                                      ": the degrees of freedom of a " + mc + times + mc +
                                      " table's"));
    }
    TempDir dir;
    m.summary.asked.plot = (dir / "f.png").string();
    write_plot(m.summary);
    check_png(read_file(dir / "f.png"), c.pairs > 0 ? kPngWidthWithPairs : kPngWidth);
  }
}

// Panel d names the pairs by the raters' names when RATERS.json gives
// them; names too long for the panel are both cut, so that the pair can
// still be told.
TEST(Figure, PairsNamedByTheRaters) {
  Fitted m({"3 raters", 3, 2, 21, 0, 0, 0, 1, 0});
  FitDetails details;
  details.pairs = pair_residuals(m.rs);
  m.summary.details = &details;
  const std::string long_name(80, 'W');
  m.summary.rater_names = {"Ames", "Bo\nLind", long_name};
  const std::vector<std::string> labels = bar_labels(figure_texts(m.summary));
  ASSERT_EQ(labels.size(), 3u);
  const std::string names[] = {"Ames", "Bo\\x0aLind", long_name};  // the line break escaped
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(labels[k]);
    const PairResidual& q = details.pairs[k];
    const std::string a = names[q.i - 1], b = names[q.j - 1];
    const std::string between = " \xE2\x80\x93 ";
    if (q.j == 3) {
      // "Ames – WWW…": the short name whole, the long one cut.
      EXPECT_EQ(labels[k].rfind(a + between + "WWW", 0), 0u);
      EXPECT_EQ(labels[k].substr(labels[k].size() - 3), "\xE2\x80\xA6");
      EXPECT_LT(labels[k].size(), a.size() + between.size() + long_name.size());
    } else {
      EXPECT_EQ(labels[k], a + between + b);
    }
  }
}

// Names of any length cost the figure no more than short ones: they are cut
// to a bounded width, with an ellipsis, before anything measures them, and
// what is drawn stays valid UTF-8 whatever bytes the names hold. (A figure
// of names of 16,000 characters once took seconds, as each name was
// measured again for every character dropped.)
TEST(Figure, LongNamesAreCutAndCostNoTime) {
  Fitted m({"3 raters", 3, 2, 21, 0, 0, 0, 1, 0});
  FitDetails details;
  details.pairs = pair_residuals(m.rs);
  m.summary.details = &details;
  std::string wide, accented, broken;
  for (int k = 0; k < 16000; ++k) {
    wide += "\xE6\xBC\xA2";        // U+6F22, two columns
    accented += "e\xCC\x81";       // e and a combining acute accent
    broken += "\xC3\xA9\xE6\xBC";  // é, then a character cut short
  }
  TempDir dir;
  auto draw = [&](const std::vector<std::string>& raters, const std::vector<std::string>& levels) {
    m.summary.rater_names = raters;
    m.summary.level_labels = levels;
    m.summary.asked.plot = (dir / "f.svg").string();
    const auto start = std::chrono::steady_clock::now();
    write_plot(m.summary);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  draw({"Ames", "Bo", "Lind"}, {"no", "yes"});  // the fonts loaded once
  const double short_names = draw({"Ames", "Bo", "Lind"}, {"no", "yes"});
  const double long_names = draw({wide, accented, broken}, {std::string(16000, 'L'), accented});
  EXPECT_LT(long_names, 5.0 * short_names + 0.5) << short_names;
  const std::vector<std::string> texts = figure_texts(m.summary);
  int cut = 0;
  for (const std::string& t : texts) {
    EXPECT_EQ(valid_utf8(t), t);
    EXPECT_LT(t.size(), 400u);
    if (t.find("\xE2\x80\xA6") != std::string::npos) ++cut;
  }
  EXPECT_GE(cut, 4);  // three frame titles, a level label and the pairs
  // The first rater's name: its wide characters up to the width, cut.
  const std::string han = "\xE6\xBC\xA2";
  const auto first = std::find_if(texts.begin(), texts.end(),
                                  [&](const std::string& t) { return t.rfind(han + han, 0) == 0; });
  ASSERT_NE(first, texts.end());
  EXPECT_EQ(first->substr(first->size() - 3), "\xE2\x80\xA6");
  EXPECT_LE(first->size(), 19 * han.size() + 3);  // at most 39 columns and the ellipsis
}

}  // namespace
}  // namespace rps
