// --details and --compare-one-class as a user runs them: DETAILS.RPS holds
// every section, its figures agree with the report where both give them,
// the run's own files are those of the plain run, and the comparison with
// one class reaches standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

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
  ASSERT_EQ(a.status, 0) << a.out << a.err;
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

TEST(Details, ItsFileIsCheckedBeforeTheFit) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  std::filesystem::create_directory(dir / "DETAILS.RPS");
  const auto r = run_rpse(dir.path(), {"--details"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DETAILS.RPS"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "OUTPUT.RPS"));
}

}  // namespace
}  // namespace rps
