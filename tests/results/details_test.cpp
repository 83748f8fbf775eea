// --details and --compare-one-class as a user runs them: DETAILS.RPS holds
// every section, its figures agree with the report where both give them,
// the run's own files are those of the plain run, and the comparison with
// one class reaches standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run/fields.h"
#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;

TEST(Details, EverySectionAndTheRunsFilesUnchanged) {
  TempDir with, plain;
  for (const TempDir* d : {&with, &plain}) {
    test::copy_example(d->path(), "pathologists");
  }
  const auto a = run_rpse(with.path(), {"--details", "--compare-one-class", "--bootstrap", "20"});
  const auto b = run_rpse(plain.path());
  ASSERT_EQ(a.status, kExitConverged) << a.out << a.err;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(with / f), read_file(plain / f)) << f;
  }
  const std::string details = read_file(with / "DETAILS.RPS");
  for (const char* section :
       {"1. STANDARD ERRORS FROM THE OBSERVED INFORMATION", "2. INFORMATION CRITERIA",
        "3. CLASSIFICATION", "4. RESIDUALS", "5. ONE LATENT CLASS OR TWO", "   Raters     Pearson",
        "Bootstrap p-value:"}) {
    EXPECT_NE(details.find(section), std::string::npos) << section;
  }
  // The report's AIC and Schwarz index (rounded, then to 6 decimals) are
  // the details' AIC and BIC.
  const std::string report = read_file(with / "OUTPUT.RPS");
  auto figure_after = [](const std::string& text, const std::string& label, int which) {
    const auto at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    std::istringstream in(text.substr(at + label.size(), 60));
    double v = 0.0;
    for (int k = 0; k < which; ++k) in >> v;
    return v;
  };
  EXPECT_NEAR(figure_after(details, "AIC = -2 log L + 2k:", 1), figure_after(report, "   AIC:", 2),
              1e-4);
  EXPECT_NEAR(figure_after(details, "BIC = -2 log L + k ln N:", 1),
              figure_after(report, "   Schwarz index:", 2), 1e-4);
  EXPECT_NE(a.err.find("rpse: one class against two: G2 "), std::string::npos) << a.err;
  EXPECT_EQ(details.find('\n'), details.find("\r\n") + 1);
}

// With --bootstrap the derived quantities' rows give the bootstrap's
// transformed normal interval and its scale, and the studentized interval,
// the very figures of the JSON (and of BOOTSTRAP.RPS), "-" where it is
// undefined; the replicates left out of the studentized interval are counted.
TEST(Details, DerivedQuantitiesCarryTheTransformedNormalInterval) {
  TempDir dir;
  test::copy_example(dir.path(), "pathologists");
  const auto a =
      run_rpse(dir.path(), {"--details", "--bootstrap", "12", "--jobs", "2", "--json", "r.json"});
  ASSERT_EQ(a.status, kExitConverged) << a.out << a.err;
  const std::string details = read_file(dir / "DETAILS.RPS");
  EXPECT_NE(details.find("   Bootstrap SE    TN 2.5%   TN 97.5%  Scale    ST 2.5%   ST 97.5%"),
            std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(read_file(dir / "r.json"));
  EXPECT_NE(
      details.find("(left out of it): " +
                   std::to_string(j["bootstrap"]["information_undefined"].get<int>()) + " of " +
                   std::to_string(j["bootstrap"]["converged"].get<int>()) + " converged."),
      std::string::npos);
  const auto fixed = [](const nlohmann::json& v) {
    return v.is_null() ? std::string(8, ' ') + "  -" : fmt_fix(v.get<double>(), 11, 6);
  };
  int rows = 0, studentized = 0;
  std::map<std::string, int> scales;
  for (const auto& s : j["bootstrap"]["derived"]) {
    const std::string name = s["name"].get<std::string>();
    std::string head = "\n   " + name;
    head.resize(18, ' ');
    const auto at = details.find(head);
    if (at == std::string::npos) continue;  // a quantity the information has no row for
    const std::string row = details.substr(at + 1, details.find("\r\n", at) - at - 1);
    const std::string scale = s["scale"].get<std::string>();
    const std::string want = fixed(s["transformed_lower"]) + fixed(s["transformed_upper"]) +
                             std::string(7 - scale.size(), ' ') + scale +
                             fixed(s["studentized_lower"]) + fixed(s["studentized_upper"]);
    EXPECT_EQ(row.substr(3 + 14 + 12 + 13 + 15, want.size()), want) << row;
    ++rows;
    if (!s["studentized_lower"].is_null()) ++studentized;
    ++scales[scale];
  }
  // V and 1/SLOPE on the log scale, R and R2 on Fisher's z, the accuracy
  // indices on the logit.
  EXPECT_GT(rows, 20);
  EXPECT_GT(studentized, 10);
  EXPECT_GT(scales["log"], 0);
  EXPECT_GT(scales["z"], 0);
  EXPECT_GT(scales["logit"], 0);
}

// One class against two where the two-class model does not contain one
// class (the neurosis panel holds the mean distance at 1.5), and where the
// report's fit is a worse optimum than the search from one class reaches
// (the neurologists on a grid of 21 levels): no ratio as a test in the first, the better fit and
// a warning in the second; the run's own files stay those of the plain run.
TEST(Details, OneClassNotNestedOrAWorseMainFit) {
  struct Case {
    const char* example;
    std::vector<const char*> in_details, not_in_details, in_err;
    int levels = 0;  // the control file's NLEV replaced when above 0
  };
  const Case cases[] = {
      {"neurosis",
       {"The models are not nested",
        "HDIFF, half the distance between the means, is held at 1.5000",
        "no likelihood-ratio test"},
       {"   LR:", "Bootstrap p-value"},
       {"the models are not nested"}},
      {"neurologists",
       {"   LR:", "is not the best two-class fit", "describes has G2 6.3394", "Bootstrap p-value:"},
       {"not nested", "  -"},
       {"rpse: warning: the two-class search from the one-class estimates reaches G2 5.0432, "
        "below the G2 6.3394",
        ", LR 2.9984, bootstrap p "},
       21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    TempDir with, plain;
    test::copy_example(with.path(), c.example);
    test::copy_example(plain.path(), c.example);
    if (c.levels > 0) {
      test::set_latent_levels(with.path(), c.levels);
      test::set_latent_levels(plain.path(), c.levels);
    }
    const auto a = run_rpse(with.path(), {"--details", "--compare-one-class", "--bootstrap", "4"});
    const auto b = run_rpse(plain.path());
    ASSERT_EQ(a.status, kExitConverged) << a.out << a.err;
    for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
      EXPECT_EQ(read_file(with / f), read_file(plain / f)) << f;
    }
    const std::string details = read_file(with / "DETAILS.RPS");
    const std::string section = details.substr(details.find("5. ONE LATENT CLASS OR TWO"));
    for (const char* s : c.in_details) EXPECT_NE(section.find(s), std::string::npos) << s;
    // The comparison itself, without the one-class model's own tables below
    // it (whose negative figures show the dash of a missing one).
    const std::string comparison = section.substr(0, section.find("   THE ONE-CLASS MODEL"));
    for (const char* s : c.not_in_details) EXPECT_EQ(comparison.find(s), std::string::npos) << s;
    for (const char* s : c.in_err) EXPECT_NE(a.err.find(s), std::string::npos) << s << a.err;
  }
}

TEST(Details, ItsFileIsCheckedBeforeTheFit) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  std::filesystem::create_directory(dir / "DETAILS.RPS");
  const auto r = run_rpse(dir.path(), {"--details"});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("DETAILS.RPS"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "OUTPUT.RPS"));
}

}  // namespace
}  // namespace rps
