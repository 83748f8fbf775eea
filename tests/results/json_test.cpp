// --json: the results for programs. The file validates against the schema
// for every kind of design, repeats the report's statistics exactly (every
// number the report prints is the JSON number in the report's field), gives
// p-values of the chi-square distribution, ties the posterior classification
// back to the model, writes null for undefined values, and leaves the run's
// own files and console as the plain run writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_summary.h"
#include "model/likelihood.h"
#include "results/results_csv.h"
#include "results/results_json.h"
#include "run/fields.h"
#include "run/run_end.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using nlohmann::json;
using test::read_file;
using test::run_rpse;
using test::split_lines;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// --- Case folders ---------------------------------------------------------

// A case folder made from an example: `edit` changes the control file's
// lines (line 1 is the title; the integer settings are lines 2 to 14, the
// fixed parameters 15 to 24, the start values from 25 on).
struct CaseSpec {
  const char* name;
  const char* example;
  void (*edit)(std::vector<std::string>& control, std::string& data);
  std::vector<std::string> args;
};

void set_int(std::vector<std::string>& c, int line, int value) {
  c[static_cast<std::size_t>(line - 1)] = fmt_int(value, 4);
}

// The neurologists' table as an indexed table of its observed cells, and
// without the accuracy section.
void make_indexed(std::vector<std::string>& c, std::string& data) {
  set_int(c, 4, 1);
  set_int(c, 12, 0);
  std::istringstream in(data);
  std::vector<double> f;
  for (double v; in >> v;) f.push_back(v);
  std::string rows;
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    if (f[static_cast<std::size_t>(i)] == 0.0) continue;
    ++n;
    rows += std::to_string(i / 4 + 1) + " " + std::to_string(i % 4 + 1) + " " +
            std::to_string(static_cast<int>(f[static_cast<std::size_t>(i)])) + "\r\n";
  }
  data = std::to_string(n) + "\r\n" + rows;
}

// One slope for both neurologists: the second slope's start value goes.
void make_eme(std::vector<std::string>& c, std::string&) {
  set_int(c, 10, 1);
  c.erase(c.begin() + 29);  // line 30: slope of neurologist 2
}

// The logistic ogive, stopped by the evaluation limit.
void make_limit(std::vector<std::string>& c, std::string&) {
  set_int(c, 2, 40);
  set_int(c, 9, 3);
}

// The neurologists on the 21 latent levels that the example had before:
// the narrow second class falls between the grid points.
void make_coarse(std::vector<std::string>& c, std::string&) { set_int(c, 5, 21); }

const CaseSpec kCases[] = {
    {"full table", "neurologists", nullptr, {}},
    {"seven raters", "pathologists", nullptr, {}},
    {"varying panel", "neurosis", nullptr, {}},
    {"indexed", "neurologists", make_indexed, {}},
    {"EME", "neurologists", make_eme, {}},
    {"limit", "neurologists", make_limit, {}},
    {"multi-start", "neurologists", nullptr, {"--starts", "6"}},
    {"bootstrap", "neurosis", nullptr, {"--bootstrap", "5", "--jobs", "2"}},
    {"one class or two", "pathologists", nullptr, {"--compare-one-class", "--bootstrap", "5"}},
    {"coarse grid", "neurologists", make_coarse, {}},
    {"one class, not nested", "neurosis", nullptr, {"--compare-one-class", "--bootstrap", "5"}},
    // On the coarse grid of 21 levels the neurologists' control file ends at
    // a worse optimum than the search from the one-class estimates.
    {"one class, main fit not best",
     "neurologists",
     make_coarse,
     {"--compare-one-class", "--bootstrap", "5"}},
    // The latent class model: dichotomous ratings with boundary estimates,
    // four levels, a varying panel, and two raters, which it cannot identify.
    {"latent class", "pathologists", nullptr, {"--compare-latent-class"}},
    {"latent class, four levels", "anaesthetists", nullptr, {"--compare-latent-class"}},
    {"latent class, panel", "neurosis", nullptr, {"--compare-latent-class"}},
    {"latent class, not identified", "neurologists", nullptr, {"--compare-latent-class"}},
};

void lay_case(const TempDir& dir, const CaseSpec& c) {
  std::string control =
      read_file(test::source_path("examples/" + std::string(c.example) + "/INPUT.RPS"));
  std::string data =
      read_file(test::source_path("examples/" + std::string(c.example) + "/DATA.RPS"));
  if (c.edit != nullptr) {
    auto ls = split_lines(control);
    c.edit(ls, data);
    control = test::lines(ls);
  }
  write_file(dir / "INPUT.RPS", control);
  write_file(dir / "DATA.RPS", data);
}

// A case run with --json results.json.
struct CaseRun {
  TempDir dir;
  test::RunResult result;
  json j;
  std::string text;
  explicit CaseRun(const CaseSpec& c) {
    lay_case(dir, c);
    auto args = c.args;
    args.insert(args.end(), {"--json", "results.json"});
    result = run_rpse(dir.path(), args);
    if (!fs::exists(dir / "results.json")) {
      ADD_FAILURE() << c.name << ": no results; status " << result.status << "\n" << result.out;
      return;
    }
    text = read_file(dir / "results.json");
    j = json::parse(text);
  }
};

bool has_python_jsonschema() {
  return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
}

// --- Schema ---------------------------------------------------------------

// The schema is itself valid (draft 2020-12), and the results of every kind
// of design validate against it. Validation uses Python's jsonschema, the
// full implementation of the standard, rather than a partial one of our own.
TEST(JsonResults, ValidateAgainstTheSchema) {
  if (!has_python_jsonschema()) GTEST_SKIP() << "python3 with the jsonschema module is needed";
  TempDir checks;
  std::string files;
  std::vector<std::unique_ptr<CaseRun>> runs;
  for (const auto& c : kCases) {
    runs.push_back(std::make_unique<CaseRun>(c));
    ASSERT_NE(runs.back()->result.status, kExitError) << c.name << runs.back()->result.out;
    // Round-trip doubles, and no NaN or infinity (which JSON does not have).
    EXPECT_EQ(runs.back()->text.find("NaN"), std::string::npos) << c.name;
    EXPECT_EQ(runs.back()->text.find("Infinity"), std::string::npos) << c.name;
    files += " '" + (runs.back()->dir / "results.json").string() + "'";
  }
  write_file(checks / "validate.py",
             "import json, sys, jsonschema\n"
             "schema = json.load(open(sys.argv[1]))\n"
             "jsonschema.Draft202012Validator.check_schema(schema)\n"
             "v = jsonschema.Draft202012Validator(schema)\n"
             "bad = 0\n"
             "for f in sys.argv[2:]:\n"
             "    for e in v.iter_errors(json.load(open(f))):\n"
             "        bad += 1\n"
             "        print(f, list(e.absolute_path), e.message)\n"
             "sys.exit(1 if bad else 0)\n");
  const std::string cmd = "python3 '" + (checks / "validate.py").string() + "' '" +
                          test::source_path("schema/rpse-results.schema.json").string() + "'" +
                          files + " > '" + (checks / "errors.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(checks / "errors.txt");
}

// --- The report's numbers -------------------------------------------------

// Each line, as the report writes it from the JSON numbers, is a line of
// OUTPUT.RPS: so the JSON holds the very values the report printed.
void expect_report_line(const std::string& report, const std::string& line) {
  EXPECT_NE(report.find("\r\n" + line + "\r\n"), std::string::npos) << "missing: [" << line << "]";
}

double num(const json& v) { return v.get<double>(); }

std::string index_fields(const json& a, int last_width) {
  return fmt_fix(num(a["se"]), 8, 3) + fmt_fix(num(a["sp"]), 8, 3) +
         fmt_fix(num(a["pv_plus"]), 8, 3) + fmt_fix(num(a["pv_minus"]), 8, 3) +
         fmt_fix(num(a["pc"]), last_width, 3);
}

void expect_report_numbers(const json& j, const std::string& report, const std::string& start) {
  const json& fit = j["fit"];
  const double g2 = num(fit["g2"]), x2 = num(fit["pearson_x2"]);
  expect_report_line(
      report, "   Likelihood ratio chi-square:      " + fmt_fix(g2, 9, 2) + fmt_fix(g2, 20, 6));
  expect_report_line(
      report, "   Pearson chi-square:               " + fmt_fix(x2, 9, 2) + fmt_fix(x2, 20, 6));
  expect_report_line(report,
                     "   Degrees of freedom:               " + fmt_int(fit["df"].get<int>(), 6));
  const std::pair<const char*, const char*> big[] = {
      {"   Log-likelihood:                   ", "log_likelihood"},
      {"   AIC:                              ", "aic"},
      {"   Schwarz index:                    ", "schwarz"}};
  for (const auto& [label, key] : big) {
    expect_report_line(report,
                       label + fmt_fix(num(fit[key]), 7, 0) + fmt_fix(num(fit[key]), 22, 6));
  }
  expect_report_line(report, "   STEPIT iterations:                " +
                                 fmt_int(j["search"]["evaluations"].get<int>(), 6));
  expect_report_line(report, j["search"]["converged"].get<bool>() ? "   Convergence achieved"
                                                                  : "   Convergence not reached");
  // Section 3.
  for (const auto& d : j["latent"]["distributions"]) {
    expect_report_line(report, " " + fmt_int(d["number"].get<int>(), 9) + blanks(2) +
                                   fmt_fix(num(d["prevalence"]), 12, 3) +
                                   fmt_fix(num(d["mean"]), 12, 3) + fmt_fix(num(d["sd"]), 11, 3));
  }
  expect_report_line(report, "      Difference between means:" +
                                 fmt_fix(num(j["latent"]["mean_difference"]), 9, 3));
  expect_report_line(
      report, "      Latent trait variance:   " + fmt_fix(num(j["latent"]["variance"]), 9, 3));
  for (const auto& s : j["slopes"]) {
    const std::string label =
        s["item"].is_null()
            ? blanks(7) + "all " + fmt_fix(num(s["slope"]), 10, 3)
            : " " + fmt_int(s["item"].get<int>(), 9) + fmt_fix(num(s["slope"]), 11, 3);
    expect_report_line(report, label + fmt_fix(num(s["measurement_error"]), 11, 3) +
                                   fmt_fix(num(s["latent_correlation"]), 11, 3) +
                                   fmt_fix(num(s["rho2"]), 11, 3));
  }
  for (const auto& t : j["thresholds"]) {
    for (const auto& v : t["values"]) {
      const int k = v["level"].get<int>();
      const std::string label = t["item"].is_null()
                                    ? blanks(7) + "all" + fmt_int(k, 10)
                                    : " " + fmt_int(t["item"].get<int>(), 9) + fmt_int(k, 11);
      expect_report_line(report, label + fmt_fix(num(v["threshold"]), 15, 3));
    }
    if (!t["mean"].is_null()) {
      expect_report_line(report, " " + fmt_int(t["item"].get<int>(), 9) + blanks(8) + "mean" +
                                     fmt_fix(num(t["mean"]), 14, 3));
    }
  }
  // Section 4.
  if (j["design"]["frequency_section"].get<bool>()) {
    for (const auto& p : j["patterns"]) {
      std::string row = " " + fmt_int(p["cell"].get<int>(), 6) + " " +
                        fmt_fix(num(p["observed"]), 16, 8) + fmt_fix(num(p["expected"]), 16, 8) +
                        blanks(11);
      if (p["levels"].is_null()) {
        row += fmt_int(p["positive_ratings"].get<int>(), 2) + " positive ratings";
      } else {
        for (const auto& l : p["levels"]) row += fmt_int(l.get<int>(), 2);
      }
      expect_report_line(report, row);
    }
  }
  // Section 5.
  const json& acc = j["accuracy"];
  EXPECT_EQ(acc.is_null(), report.find("5. RATING ACCURACY") == std::string::npos);
  if (!acc.is_null()) {
    for (const auto& cut : acc["cuts"]) {
      for (const auto& row : cut["items"]) {
        const std::string label = row["item"].is_null()
                                      ? blanks(1) + "   all" + blanks(23)
                                      : blanks(1) + fmt_int(row["item"].get<int>(), 5) + blanks(24);
        expect_report_line(report, label + index_fields(row, 9));
      }
      if (!cut["mean"].is_null()) {
        expect_report_line(report,
                           blanks(1) + "  mean" + blanks(23) + index_fields(cut["mean"], 9));
      }
    }
    if (!acc["decision_rules"].is_null()) {
      for (const auto& row : acc["decision_rules"]) {
        expect_report_line(report, blanks(5) + fmt_int(row["required"].get<int>(), 5) + blanks(5) +
                                       index_fields(row, 8));
      }
    }
    if (!acc["unanimous"].is_null()) {
      for (const auto& row : acc["unanimous"]) {
        expect_report_line(report, blanks(5) + fmt_int(row["panel_size"].get<int>(), 5) +
                                       blanks(5) + index_fields(row, 9));
      }
    }
  }
  // Every parameter as START.RPS saved it, which is X itself.
  const auto saved = split_lines(start);
  ASSERT_EQ(saved.size(), j["parameters"].size());
  for (std::size_t P = 0; P < saved.size(); ++P) {
    EXPECT_EQ(fmt_fix(num(j["parameters"][P]["value"]), 20, 10), saved[P]) << "parameter " << P + 1;
  }
}

TEST(JsonResults, HoldTheReportsNumbers) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CaseRun run(c);
    ASSERT_NE(run.result.status, kExitError) << run.result.out;
    expect_report_numbers(run.j, read_file(run.dir / "OUTPUT.RPS"),
                          read_file(run.dir / "START.RPS"));
    EXPECT_EQ(run.j["search"]["exit_status"].get<int>(), run.result.status);
    EXPECT_EQ(run.j["search"]["converged"].get<bool>(), run.result.status == kExitConverged);
  }
}

// The p-values are upper tails of the chi-square distribution, which for 3
// and 4 degrees of freedom have closed forms:
//   Q(3, x) = erfc(sqrt(x/2)) + sqrt(2x/pi) exp(-x/2),
//   Q(4, x) = exp(-x/2) (1 + x/2).
TEST(JsonResults, PValuesOfTheChiSquareDistribution) {
  // Boost's incomplete gamma function and the closed forms agree to a few
  // units in the last place of values near 0.2.
  constexpr double kTolerance = 1e-14;
  const auto q = [](int df, double x) {
    if (df == 3)
      return std::erfc(std::sqrt(x / 2.0)) +
             std::sqrt(2.0 * x / std::numbers::pi) * std::exp(-x / 2.0);
    return std::exp(-x / 2.0) * (1.0 + x / 2.0);
  };
  for (const auto& c : {kCases[0], kCases[2]}) {
    SCOPED_TRACE(c.name);
    CaseRun run(c);
    const json& fit = run.j["fit"];
    const int df = fit["df"].get<int>();
    ASSERT_TRUE(df == 3 || df == 4) << df;
    EXPECT_NEAR(num(fit["g2_p_value"]), q(df, num(fit["g2"])), kTolerance);
    EXPECT_NEAR(num(fit["pearson_x2_p_value"]), q(df, num(fit["pearson_x2"])), kTolerance);
    EXPECT_DOUBLE_EQ(num(fit["pearson_x2_per_df"]), num(fit["pearson_x2"]) / df);
  }
}

// Over the cells of a full table (or a panel), the expected frequencies
// weight the posteriors back to the prevalence of distribution 2, and each
// pattern's most likely distribution is the one with posterior above 1/2.
TEST(JsonResults, PosteriorClassificationAveragesToThePrevalence) {
  constexpr double kTolerance = 1e-12;  // sums of a few hundred products
  for (const auto& c : {kCases[0], kCases[1], kCases[2]}) {
    SCOPED_TRACE(c.name);
    CaseRun run(c);
    double sum = 0.0;
    for (const auto& p : run.j["patterns"]) {
      const double p2 = num(p["p_distribution_2"]);
      EXPECT_EQ(p["most_likely"].get<int>(), p2 > 0.5 ? 2 : 1);
      sum += num(p["expected"]) * p2;
      EXPECT_TRUE(p["expected_trait"].is_number());
    }
    EXPECT_NEAR(sum / num(run.j["design"]["cases"]),
                num(run.j["latent"]["distributions"][1]["prevalence"]), kTolerance);
  }
  // The neurologists: a case rated "doubtful" (level 4) by the first and
  // "certain" (level 1) by the second is more likely of distribution 2 than
  // one rated level 1 by both, and the expected traits follow the ratings.
  CaseRun run(kCases[0]);
  const json& pats = run.j["patterns"];
  EXPECT_LT(num(pats[0]["p_distribution_2"]), num(pats[12]["p_distribution_2"]));
  EXPECT_LT(num(pats[0]["expected_trait"]), num(pats[15]["expected_trait"]));
}

TEST(JsonResults, MultiStartAndBootstrapSections) {
  CaseRun run(kCases[6]);
  ASSERT_EQ(run.result.status, kExitConverged);
  const json& m = run.j["multistart"];
  ASSERT_TRUE(m.is_object());
  ASSERT_EQ(m["starts"].size(), 6u);
  EXPECT_EQ(m["seed"].get<std::uint64_t>(), 20261222u);  // the default seed
  // The best start gives the fit of the results, and its row is the one
  // marked in MULTISTART.RPS.
  const int best = m["best"].get<int>();
  const json& row = m["starts"][static_cast<std::size_t>(best - 1)];
  EXPECT_EQ(num(row["g2"]), num(run.j["fit"]["g2"]));
  EXPECT_NE(read_file(run.dir / "MULTISTART.RPS").find("  *" + fmt_int(best, 7)),
            std::string::npos);
  // The optima are those of the converged starts; the counts add up.
  int reached = 0, counted = 0, stopped = 0, failed = 0;
  for (const auto& s : m["starts"]) {
    EXPECT_EQ(s["start"].size(), run.j["parameters"].size());
    if (s["converged"].get<bool>()) ++reached;
    if (!s["converged"].get<bool>() && !s["failed"].get<bool>()) ++stopped;
    if (s["failed"].get<bool>()) ++failed;
  }
  EXPECT_EQ(m["converged"].get<int>(), reached);
  EXPECT_EQ(m["stopped"].get<int>(), stopped);
  EXPECT_EQ(m["failed"].get<int>(), failed);
  double previous = -1.0;
  for (const auto& o : m["optima"]) {
    EXPECT_GT(num(o["g2"]), previous);  // ascending
    previous = num(o["g2"]);
    counted += o["starts"].get<int>();
  }
  EXPECT_EQ(counted, reached);
  EXPECT_EQ(num(m["optima"][0]["g2"]), num(run.j["fit"]["g2"]));
  // Each optimum has its fitted table, the best one that of the results;
  // two optima are two tables (G2 more than 0.001 apart, or a cell more
  // than 0.01).
  const json& optima = m["optima"];
  EXPECT_EQ(optima[0]["search"].get<int>(), best);
  for (std::size_t c = 0; c < run.j["patterns"].size(); ++c) {
    EXPECT_EQ(num(optima[0]["expected"][c]), num(run.j["patterns"][c]["expected"])) << c;
  }
  for (std::size_t a = 0; a < optima.size(); ++a) {
    ASSERT_EQ(optima[a]["expected"].size(), run.j["patterns"].size());
    for (std::size_t b = 0; b < a; ++b) {
      double apart = std::abs(num(optima[a]["g2"]) - num(optima[b]["g2"])) > 0.001 ? 1.0 : 0.0;
      for (std::size_t c = 0; c < optima[a]["expected"].size(); ++c) {
        apart = std::max(apart,
                         std::abs(num(optima[a]["expected"][c]) - num(optima[b]["expected"][c])));
      }
      EXPECT_GT(apart, 0.01) << a << " " << b;
    }
  }
  EXPECT_TRUE(m["previous_start"].is_null());  // a fresh folder
  EXPECT_FALSE(run.j["options"]["previous"].get<bool>());
  EXPECT_TRUE(run.j["bootstrap"].is_null());
  // With --bootstrap its figures, and no multi-start section.
  CaseRun boot(kCases[7]);
  ASSERT_EQ(boot.result.status, kExitConverged);
  ASSERT_TRUE(boot.j["bootstrap"].is_object());
  EXPECT_EQ(boot.j["bootstrap"]["replicates"].get<int>(), 5);
  EXPECT_TRUE(boot.j["multistart"].is_null());
  // Without either option both are null.
  CaseRun plain(kCases[0]);
  EXPECT_TRUE(plain.j["multistart"].is_null());
  EXPECT_TRUE(plain.j["bootstrap"].is_null());
}

// Parameters carry their bounds (none for the mean distance), whether they
// were held and whether they end on a bound; the warnings are listed too.
// The comparison with one class: a ratio only where the models are nested,
// never negative, from the better two-class fit, which the warnings name.
TEST(JsonResults, OneClassRatioOnlyForNestedModels) {
  {
    CaseRun run(kCases[10]);
    const json& o = run.j["details"]["one_class"];
    EXPECT_FALSE(o["nested"].get<bool>());
    EXPECT_NE(o["not_nested"].get<std::string>().find("HDIFF"), std::string::npos);
    EXPECT_TRUE(o["lr"].is_null());
    EXPECT_TRUE(o["p_bootstrap"].is_null());
    EXPECT_EQ(o["replicates"].get<int>(), 0);
    EXPECT_EQ(num(o["g2_two_classes"]), num(run.j["fit"]["g2"]));
  }
  CaseRun run(kCases[11]);
  const json& o = run.j["details"]["one_class"];
  EXPECT_TRUE(o["nested"].get<bool>());
  EXPECT_TRUE(o["not_nested"].is_null());
  EXPECT_TRUE(o["main_not_best"].get<bool>());
  EXPECT_EQ(num(o["g2_main_fit"]), num(run.j["fit"]["g2"]));
  EXPECT_LT(num(o["g2_from_one_class"]), num(o["g2_main_fit"]) - 1.0);
  EXPECT_EQ(num(o["g2_two_classes"]), num(o["g2_from_one_class"]));
  EXPECT_GE(num(o["lr"]), 0.0);
  EXPECT_EQ(num(o["lr"]), num(o["g2_one_class"]) - num(o["g2_two_classes"]));
  EXPECT_FALSE(o["p_bootstrap"].is_null());
  bool warned = false;
  for (const auto& w : run.j["warnings"]) {
    warned = warned || w.get<std::string>().find("not the best two-class fit") != std::string::npos;
  }
  EXPECT_TRUE(warned) << run.j["warnings"].dump();
}

TEST(JsonResults, ParametersAndWarnings) {
  CaseRun run(kCases[0]);
  const json& p = run.j["parameters"];
  ASSERT_EQ(p.size(), 12u);
  EXPECT_TRUE(p[0]["lower"].is_null());
  EXPECT_TRUE(p[0]["upper"].is_null());
  EXPECT_EQ(p[0]["name"], "HDIFF");
  EXPECT_EQ(num(p[1]["lower"]), 0.5);
  EXPECT_EQ(num(p[1]["upper"]), 5.0);
  EXPECT_TRUE(p[1]["held"].get<bool>());
  EXPECT_EQ(num(p[3]["lower"]), static_cast<double>(0.001f));
  EXPECT_EQ(p[10]["meaning"], "threshold of item 2 for level 3");
  // On 51 latent levels the slope of the first neurologist ends at 10.
  EXPECT_EQ(p[4]["on_bound"], "upper");
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i != 4) {
      EXPECT_TRUE(p[i]["on_bound"].is_null()) << i;
    }
  }
  // The bound, then (the details being computed for the JSON) the pairs of
  // the two raters' estimates that the information barely tells apart.
  ASSERT_EQ(run.j["warnings"].size(), 2u);
  EXPECT_EQ(run.j["warnings"][1].get<std::string>().rfind("12 pairs of estimates correlated", 0),
            0u)
      << run.j["warnings"][1];
  EXPECT_EQ(run.result.err, "rpse: warning: " + run.j["warnings"][0].get<std::string>() +
                                "\r\nrpse: warning: " + run.j["warnings"][1].get<std::string>() +
                                "\r\n");
}

// fit.grid_check holds the check of the latent grid at the estimates: on
// the 51 levels of the example the finer grid of 101 moves G2 by less than
// 0.1 and nothing warns; on 21 levels the narrow class is missed, G2 moves
// by more than 9 on 41 levels, and the warning is listed and printed. The
// one-class fit has a check of its own.
TEST(JsonResults, GridCheckOfTheFit) {
  struct Expect {
    const CaseSpec& spec;
    int levels;
    bool warned;
  };
  for (const Expect& e : {Expect{kCases[0], 51, false}, Expect{kCases[9], 21, true}}) {
    SCOPED_TRACE(e.spec.name);
    CaseRun run(e.spec);
    const json& g = run.j["fit"]["grid_check"];
    ASSERT_TRUE(g.is_object()) << run.text;
    EXPECT_EQ(g["levels"].get<int>(), e.levels);
    EXPECT_EQ(g["fine_levels"].get<int>(), 2 * e.levels - 1);
    EXPECT_DOUBLE_EQ(num(g["spacing"]), 20.0 / (e.levels - 1));
    EXPECT_NEAR(num(g["g2"]), num(run.j["fit"]["g2"]), 1e-9);
    EXPECT_DOUBLE_EQ(num(g["difference"]), num(g["fine_g2"]) - num(g["g2"]));
    EXPECT_EQ(g["warned"].get<bool>(), e.warned);
    EXPECT_EQ(std::fabs(num(g["difference"])) > 0.1, e.warned);
    ASSERT_EQ(g["classes"].size(), 2u);
    for (std::size_t d = 0; d < 2; ++d) {
      const json& k = g["classes"][d];
      EXPECT_EQ(k["distribution"].get<std::size_t>(), d + 1);
      EXPECT_EQ(num(k["end_mass"]), std::max(num(k["lower_end_mass"]), num(k["upper_end_mass"])));
      EXPECT_LT(num(k["end_mass"]), 0.005);
      EXPECT_GE(k["points_within_sd"].get<int>(), e.levels == 21 ? 1 : 5);
    }
    bool listed = false;
    for (const auto& w : run.j["warnings"]) {
      if (w.get<std::string>().find("the latent grid of ") == 0) listed = true;
    }
    EXPECT_EQ(listed, e.warned);
    EXPECT_EQ(run.result.err.find("rpse: warning: the latent grid of 21 levels (spacing 1) "
                                  "integrates the fit poorly") != std::string::npos,
              e.warned)
        << run.result.err;
  }
  CaseRun one(kCases[8]);
  const json& g = one.j["details"]["one_class"]["grid_check"];
  ASSERT_TRUE(g.is_object()) << one.text;
  EXPECT_EQ(g["levels"].get<int>(), 51);
  EXPECT_NEAR(num(g["g2"]), num(one.j["details"]["one_class"]["g2_one_class"]), 1e-9);
}

// The options add files; the run's own files and console stay byte for byte
// as the plain run writes them.
TEST(JsonResults, RunFilesAndConsoleUnchanged) {
  TempDir plain, with;
  lay_case(plain, kCases[0]);
  lay_case(with, kCases[0]);
  const auto a = run_rpse(plain.path());
  const auto b = run_rpse(with.path(), {"--json", "r.json", "--plot", "f.svg"});
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.out, b.out);
  // The warnings of the plain run, then the one that the information of
  // the details adds (12 pairs of correlated estimates of the two raters).
  EXPECT_EQ(b.err.rfind(a.err, 0), 0u) << b.err;
  EXPECT_EQ(b.err.substr(a.err.size()).rfind("rpse: warning: 12 pairs of estimates correlated", 0),
            0u)
      << b.err;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(plain / f), read_file(with / f)) << f;
  }
  EXPECT_TRUE(fs::exists(with / "r.json"));
  EXPECT_TRUE(fs::exists(with / "f.svg"));
}

// The file's path is taken from the current folder, not from -C; a file
// that cannot be written ends the run with status 1 after its files are
// complete.
TEST(JsonResults, PathsAndWriteFailure) {
  TempDir here, there;
  lay_case(there, kCases[2]);
  const auto r = run_rpse(here.path(), {"-C", there.path().string(), "--json", "out.json"});
  EXPECT_EQ(r.status, kExitConverged);
  EXPECT_TRUE(fs::exists(here / "out.json"));
  EXPECT_FALSE(fs::exists(there / "out.json"));
  EXPECT_EQ(json::parse(read_file(here / "out.json"))["options"]["directory"],
            there.path().string());

  TempDir dir;
  lay_case(dir, kCases[2]);
  const auto bad = run_rpse(dir.path(), {"--json", "no/such/folder/out.json"});
  EXPECT_EQ(bad.status, kExitError);
  EXPECT_NE(
      bad.out.find(
          " <<ERROR>>  no/such/folder/out.json: the file cannot be written (no temporary file"),
      std::string::npos)
      << bad.out;
  // Found before the fit: the run's files are not touched.
  EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
}

// Undefined values are null: with a zero expected frequency the Pearson
// statistic is infinite, without degrees of freedom there is no p-value,
// and where the model gives a pattern no probability (all weights zero
// here) its posterior and the accuracy quotients are 0/0.
TEST(JsonResults, UndefinedValuesAreNull) {
  RunState rs;
  std::ostringstream console;
  rs.console = &console;
  std::mt19937 gen(3);
  test::make_design(rs, {"2 items, 3 levels", 2, 3, 11, 0, 0, 0, 1, 0}, gen);
  OBJFUN(rs);
  rs.IACCUR = 1;
  rs.NPAR = rs.NCELL;  // df = -1
  rs.OBSF(1) = 0.0;
  rs.EXPF(1) = 0.0;
  for (int L = 1; L <= rs.NLEV; ++L) rs.WGT(1, L) = rs.WGT(2, L) = 0.0;
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  TempDir dir;
  summary.asked.json = (dir / "u.json").string();
  write_json(summary);
  const std::string text = read_file(dir / "u.json");
  EXPECT_EQ(text.find("NaN"), std::string::npos);
  const json j = json::parse(text);
  EXPECT_TRUE(j["fit"]["pearson_x2"].is_null());
  EXPECT_TRUE(j["fit"]["g2_p_value"].is_null());
  EXPECT_TRUE(j["fit"]["pearson_x2_per_df"].is_null());
  EXPECT_EQ(j["fit"]["df"].get<int>(), -1);
  EXPECT_TRUE(j["patterns"][0]["p_distribution_2"].is_null());
  EXPECT_TRUE(j["patterns"][0]["most_likely"].is_null());
  EXPECT_TRUE(j["patterns"][0]["expected_trait"].is_null());
  EXPECT_TRUE(j["accuracy"]["cuts"][0]["items"][0]["pv_plus"].is_null());
  // Lines end with CR LF, as in every file the program writes.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
}

// The JSON file and the figure are replaced whole or not at all: when the
// new file cannot be written (a disk that fills up, here a limit on the
// size of a file that lets the run's own files pass), the old file stays as
// it was, no temporary is left, and the run ends with status 1.
TEST(JsonResults, FailedWriteKeepsTheOldFile) {
  constexpr long kRoom = 8000;  // more than the report and console of the panel, less than results
  const std::pair<std::string, std::string> cases[] = {
      {"--json", "r.json"}, {"--plot", "f.png"}, {"--plot", "f.svg"}};
  for (const auto& [option, name] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    lay_case(dir, kCases[2]);
    write_file(dir / name, "old\r\n");
    test::RunLimits limits;
    limits.max_file_bytes = kRoom;
    const auto run = run_rpse(dir.path(), {option, name}, limits);
    EXPECT_EQ(run.status, kExitError);
    EXPECT_NE(run.out.find(" <<ERROR>>  " + name + ": the file cannot be written"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir / name), "old\r\n");
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
    }
  }
}

// Text from the user that is not UTF-8 (a title in Latin-1, a title of 72
// bytes cut inside a character, a file or folder name in Latin-1) reaches
// the JSON with U+FFFD in place of each bad sequence, and the figure is
// drawn: the run ends as it would with plain ASCII.
TEST(JsonResults, TextThatIsNotUtf8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::string seventy(70, 'a');
  struct Case {
    const char* name;
    std::string title;  // line 1 of the control file, its first 72 bytes the title
    std::string folder, json_file, plot_file;
    std::string title_out, folder_out, json_out;
  };
  const Case cases[] = {
      {"Latin-1 title", "Caf\xE9 na\xEFve", "", "r.json", "f.png", "Caf" + r + " na" + r + "ve", "",
       "r.json"},
      {"title cut inside a character at column 72", seventy + "\xE2\x82\xAC and more", "", "r.json",
       "f.svg", seventy + r, "", "r.json"},
      {"file names in Latin-1", "Title", "", "r\xE9sultats.json", "fig\xFCre.pdf", "Title", "",
       "r" + r + "sultats.json"},
      {"folder in Latin-1", "Title", "caf\xE9", "r.json", "f.png", "Title", "caf" + r, "r.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const fs::path folder = c.folder.empty() ? here.path() : here / c.folder;
    fs::create_directories(folder);
    auto control = split_lines(read_file(test::source_path("examples/neurosis/INPUT.RPS")));
    control[0] = c.title;
    write_file(folder / "INPUT.RPS", test::lines(control));
    write_file(folder / "DATA.RPS", read_file(test::source_path("examples/neurosis/DATA.RPS")));
    std::vector<std::string> args = {"--json", c.json_file, "--plot", c.plot_file};
    if (!c.folder.empty()) args.insert(args.begin(), {"-C", c.folder});
    const auto run = run_rpse(here.path(), args);
    ASSERT_EQ(run.status, kExitConverged) << run.out;
    const std::string text = read_file(here / c.json_file);
    // nlohmann's parser, like Python's, refuses text that is not UTF-8.
    json j;
    ASSERT_NO_THROW(j = json::parse(text));
    EXPECT_EQ(j["design"]["title"].get<std::string>(), c.title_out);
    EXPECT_EQ(j["options"]["json"].get<std::string>(), c.json_out);
    if (!c.folder.empty()) {
      EXPECT_EQ(j["options"]["directory"].get<std::string>(), c.folder_out);
    }
    EXPECT_GT(fs::file_size(here / c.plot_file), 1000u);
  }
}

TEST(BootstrapOutput, JsonCarriesEveryResultAndNullsTheUndefined) {
  BootstrapResult r;
  r.replicates = 3;
  r.seed = 99;
  r.cases = 30;
  r.cells = 7;
  r.converged = 1;
  r.not_converged = 1;
  r.failed = 1;
  r.g2 = 1.25;
  r.df = 0;
  r.p_asymptotic = std::nan("");
  r.p_bootstrap = 1.0;
  r.g2_at_least = 1;
  r.information_undefined = 1;
  BootstrapStatistic s;
  s.name = "SLOPE(1)";
  s.position = 5;
  s.estimate = 0.1 + 0.2;  // full precision survives
  s.mean = 0.3;
  s.se = std::nan("");  // one replicate: no standard error
  s.lower = s.upper = 0.3;
  s.bc_lower = 0.25;
  s.bc_upper = std::nan("");
  s.scale = IntervalScale::Log;
  s.tn_lower = 0.125;
  s.tn_upper = std::nan("");
  s.st_lower = 0.0625;
  s.st_upper = std::nan("");
  s.st_left_out = 2;
  s.bounded = true;
  s.on_bound = 1;
  r.parameters.push_back(s);
  s.name = "V";
  s.position = 0;
  r.derived.push_back(s);
  const nlohmann::json j = bootstrap_json(r);
  EXPECT_EQ(j["replicates"], 3);
  EXPECT_EQ(j["seed"], 99);
  EXPECT_EQ(j["not_converged"], 1);
  EXPECT_EQ(j["failed"], 1);
  EXPECT_TRUE(j["fit_test"]["p_asymptotic"].is_null());
  EXPECT_EQ(j["fit_test"]["p_bootstrap"], 1.0);
  EXPECT_EQ(j["parameters"][0]["position"], 5);
  EXPECT_EQ(j["parameters"][0]["estimate"].get<double>(), 0.1 + 0.2);
  EXPECT_TRUE(j["parameters"][0]["se"].is_null());
  EXPECT_EQ(j["parameters"][0]["on_bound"], 1);
  EXPECT_EQ(j["derived"][0]["name"], "V");
  EXPECT_FALSE(j["derived"][0].contains("on_bound"));
  // The bias-corrected interval beside the percentile one.
  EXPECT_EQ(j["derived"][0]["bc_lower"], 0.25);
  EXPECT_TRUE(j["derived"][0]["bc_upper"].is_null());
  // The transformed normal interval and its scale, for the parameters too.
  for (const char* part : {"parameters", "derived"}) {
    EXPECT_EQ(j[part][0]["scale"], "log");
    EXPECT_EQ(j[part][0]["transformed_lower"], 0.125);
    EXPECT_TRUE(j[part][0]["transformed_upper"].is_null());
  }
  // The studentized interval and the replicates it left out, for the
  // derived quantities alone (the parameters have no delta-method row).
  EXPECT_EQ(j["information_undefined"], 1);
  EXPECT_EQ(j["derived"][0]["studentized_lower"], 0.0625);
  EXPECT_TRUE(j["derived"][0]["studentized_upper"].is_null());
  EXPECT_EQ(j["derived"][0]["studentized_left_out"], 2);
  for (const char* key : {"studentized_lower", "studentized_upper", "studentized_left_out"}) {
    EXPECT_FALSE(j["parameters"][0].contains(key)) << key;
  }
  // The text is valid JSON that reads back to the same numbers.
  EXPECT_EQ(nlohmann::json::parse(j.dump()), j);
}

// --- The one-class model against an independent fit ------------------------

// The numbers of tests/analysis/data/one_class_reference.txt, which
// one_class_reference.py there wrote from its own marginal-likelihood fit of
// the normal-ogive model with one standard normal class on the same grid.
struct OneClassReference {
  std::map<std::string, double> fit;   // g2, x2, loglik, aic, bic, adjusted_bic, k, df
  std::map<int, double> estimate, se;  // per position of X; no se on a bound
  std::map<std::string, double> prob;  // "item level point"
};

std::map<std::string, OneClassReference> one_class_references() {
  std::map<std::string, OneClassReference> all;
  std::istringstream in(
      read_file(test::source_path("tests/analysis/data/one_class_reference.txt")));
  std::string key, name;
  OneClassReference* r = nullptr;
  while (in >> key) {
    if (key == "case") {
      in >> name;
      r = &all[name];
    } else if (key == "end") {
      r = nullptr;
    } else if (key == "x") {
      int P = 0;
      std::string v, se;
      in >> P >> v >> se;
      r->estimate[P] = std::stod(v);
      if (se != "bound") r->se[P] = std::stod(se);
    } else if (key == "prob") {
      int i = 0, j = 0, L = 0;
      std::string v;
      in >> i >> j >> L >> v;
      r->prob[std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(L)] = std::stod(v);
    } else {
      std::string v;
      in >> v;
      r->fit[key] = std::stod(v);
    }
  }
  return all;
}

// The one-class model of --compare-one-class on two real tables, seven
// pathologists' dichotomous ratings (a slope ends on its bound) and four
// anaesthetists' ratings of four levels with the normal ogive, against the
// independent fit: G2 to four decimals and more, the estimates, the
// information standard errors, the criteria (the report's count of free
// parameters) and the curves; its CSV holds the same estimates and
// standard errors, and DETAILS.RPS prints them.
TEST(OneClassModel, AgreesWithAnIndependentMarginalLikelihoodFit) {
  const auto references = one_class_references();
  const auto normal_ogive = [](std::vector<std::string>& ls, std::string&) {
    ls[8].replace(0, 4, "   1");
  };
  const CaseSpec cases[] = {
      {"pathologists", "pathologists", nullptr, {"--compare-one-class", "--details", "--csv", "r"}},
      {"anaesthetists",
       "anaesthetists",
       normal_ogive,
       {"--compare-one-class", "--details", "--csv", "r"}},
  };
  for (const CaseSpec& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(references.count(c.name), 1u);
    const OneClassReference& ref = references.at(c.name);
    CaseRun run(c);
    const json& one = run.j["one_class"];
    ASSERT_TRUE(one.is_object()) << run.result.err;
    const json& f = one["fit"];
    EXPECT_NEAR(num(f["g2"]), ref.fit.at("g2"), 2e-6);
    EXPECT_NEAR(num(f["pearson_x2"]), ref.fit.at("x2"), 1e-3 * ref.fit.at("x2"));
    EXPECT_NEAR(num(f["log_likelihood"]), ref.fit.at("loglik"), 1e-6);
    EXPECT_EQ(f["estimated_parameters"].get<int>(), static_cast<int>(ref.fit.at("k")));
    EXPECT_EQ(f["df"].get<int>(), static_cast<int>(ref.fit.at("df")));
    EXPECT_NEAR(num(f["aic"]), ref.fit.at("aic"), 1e-6);
    EXPECT_NEAR(num(f["bic"]), ref.fit.at("bic"), 1e-6);
    EXPECT_NEAR(num(f["adjusted_bic"]), ref.fit.at("adjusted_bic"), 1e-6);
    // The comparison's G2 of one class is this fit's.
    EXPECT_EQ(num(f["g2"]), num(run.j["details"]["one_class"]["g2_one_class"]));

    const json& ps = one["parameters"];
    ASSERT_EQ(ps.size(), ref.estimate.size() + 4);
    for (int P = 1; P <= 4; ++P) {
      EXPECT_TRUE(ps[P - 1]["held"].get<bool>()) << P;
      EXPECT_TRUE(ps[P - 1]["standard_error"].is_null()) << P;
    }
    EXPECT_EQ(num(ps[0]["value"]), 0.0);
    const auto csv = split_lines(read_file(run.dir / "r-one-class-parameters.csv"));
    EXPECT_EQ(split_lines(read_file(run.dir / "r-parameters.csv"))[0], csv[0]);
    ASSERT_EQ(csv.size(), ps.size() + 1);
    for (const auto& [P, v] : ref.estimate) {
      const json& p = ps[static_cast<std::size_t>(P - 1)];
      EXPECT_NEAR(num(p["value"]), v, 2e-5) << P;
      if (ref.se.count(P) != 0) {
        EXPECT_NEAR(num(p["standard_error"]), ref.se.at(P), 1e-4 * ref.se.at(P)) << P;
      } else {
        EXPECT_EQ(p["on_bound"], "upper") << P;
        EXPECT_TRUE(p["standard_error"].is_null()) << P;
      }
      // The CSV row: the same estimate and standard error as the JSON.
      const std::string& row = csv[static_cast<std::size_t>(P)];
      EXPECT_NE(row.find("," + csv_number(num(p["value"])) + ","), std::string::npos) << row;
      if (!p["standard_error"].is_null()) {
        EXPECT_TRUE(row.ends_with("," + csv_number(num(p["standard_error"])))) << row;
      }
    }

    const json& items = one["model_curves"]["items"];
    double worst = 0.0;
    for (const auto& [where, v] : ref.prob) {
      std::istringstream w(where);
      int i = 0, j = 0, L = 0;
      w >> i >> j >> L;
      worst = std::max(worst, std::abs(num(items[i - 1]["probabilities"][j - 1][L - 1]) - v));
    }
    EXPECT_LT(worst, 2e-5);
    // One class: both densities are the one normal density.
    const json& density = one["model_curves"]["density"];
    double mass = 0.0;
    for (std::size_t L = 0; L < density[0].size(); ++L) {
      mass += (num(density[0][L]) + num(density[1][L])) *
              num(run.j["design"]["latent_grid"]["spacing"]);
    }
    EXPECT_NEAR(mass, 1.0, 1e-12);

    const std::string details = read_file(run.dir / "DETAILS.RPS");
    EXPECT_NE(details.find("   THE ONE-CLASS MODEL"), std::string::npos);
    EXPECT_NE(details.find("   G2:                      " + fmt_fix(ref.fit.at("g2"), 14, 4)),
              std::string::npos);
  }
  // Without the option there is none.
  CaseRun plain(kCases[0]);
  EXPECT_TRUE(plain.j["one_class"].is_null());
}

// The one-class CSV is checked with the other outputs before the fit: a
// folder in its place stops the run before anything is written.
TEST(OneClassModel, ItsCsvIsCheckedBeforeTheFit) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  fs::create_directory(dir / "r-one-class-parameters.csv");
  const auto r = run_rpse(dir.path(), {"--compare-one-class", "--csv", "r"});
  EXPECT_EQ(r.status, kExitError) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("r-one-class-parameters.csv: is a folder"), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  EXPECT_FALSE(fs::exists(dir / "r-parameters.csv"));
}

// The raters' names of RATERS.json name the one-class model's raters as
// they name the two-class model's: in its JSON entries, its CSV rows and
// its tables of DETAILS.RPS.
TEST(OneClassModel, TheRatersNamesNameItsRaters) {
  TempDir dir;
  test::copy_example(dir.path(), "pathologists");
  write_file(dir / "RATERS.json",
             R"({"format": "rpse raters 1", "raters": ["Ada", "Bea", "Cyd", "Dee", "Eve", )"
             R"("Fay", "Gus"], "levels": ["no", "yes"]})");
  const auto r =
      run_rpse(dir.path(), {"--compare-one-class", "--details", "--json", "r.json", "--csv", "r"});
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
  const json one = json::parse(read_file(dir / "r.json"))["one_class"];
  EXPECT_EQ(one["parameters"][4]["rater"], "Ada");
  EXPECT_EQ(one["parameters"][17]["rater"], "Gus");
  EXPECT_EQ(one["slopes"][1]["rater"], "Bea");
  EXPECT_EQ(one["thresholds"][2]["rater"], "Cyd");
  EXPECT_EQ(one["model_curves"]["items"][6]["rater"], "Gus");
  const auto csv = split_lines(read_file(dir / "r-one-class-parameters.csv"));
  EXPECT_TRUE(csv[0].ends_with(",item,rater_name")) << csv[0];
  EXPECT_TRUE(csv[5].ends_with(",1,Ada")) << csv[5];
  const std::string details = read_file(dir / "DETAILS.RPS");
  const std::string model = details.substr(details.find("   THE ONE-CLASS MODEL"));
  EXPECT_NE(model.find("slope of item 7 (Gus)"), std::string::npos);
  EXPECT_NE(model.find("   Ada\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rps
