// --compare-latent-class as a user runs it: the latent class model's fit in
// DETAILS.RPS, the JSON and PREFIX-latent-class.csv agree with each other
// and with the independent EM of tests/analysis/data, beside the report's
// criteria; a design it cannot identify gets its message and no fit; the
// run's own files stay those of the plain run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;

// The pathologists' G2 and class 2 size from the independent EM
// (tests/analysis/data/latent_class_reference.txt).
constexpr double kPathologistsG2 = 62.3654293629023;
constexpr double kPathologistsSize2 = 0.5012123864486047;

TEST(LatentClassOutput, EveryOutputAndTheRunsFilesUnchanged) {
  TempDir with, plain;
  for (const TempDir* d : {&with, &plain}) test::copy_example(d->path(), "pathologists");
  // The raters' names label the JSON and the CSV.
  test::write_file(with / "RATERS.json",
                   "{\"format\": \"rpse raters 1\", \"source\": \"ratings.csv\", "
                   "\"delimiter\": \",\", \"raters\": [\"P1\", \"P2\", \"P3\", \"P4\", "
                   "\"P5\", \"P6\", \"P7\"], \"columns\": [1, 2, 3, 4, 5, 6, 7], "
                   "\"levels\": [\"no\", \"yes\"], \"numeric_levels\": false, "
                   "\"layout\": \"full\"}\n");
  const auto a = run_rpse(
      with.path(), {"--details", "--compare-latent-class", "--json", "r.json", "--csv", "out"});
  const auto b = run_rpse(plain.path());
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(with / f), read_file(plain / f)) << f;
  }
  EXPECT_NE(a.err.find("rpse: the latent class model: G2 62.3654 (df 112, 15 parameters), BIC "),
            std::string::npos)
      << a.err;

  const auto j = nlohmann::json::parse(read_file(with / "r.json"));
  const auto& lc = j.at("latent_class");
  ASSERT_TRUE(lc.at("fitted").get<bool>());
  EXPECT_NEAR(lc.at("g2").get<double>(), kPathologistsG2, 2e-6);
  EXPECT_NEAR(lc.at("class_sizes")[1].at("estimate").get<double>(), kPathologistsSize2, 1e-4);
  EXPECT_EQ(lc.at("parameters").get<int>(), 15);
  EXPECT_EQ(lc.at("df").get<int>(), 112);
  // The latent-trait side is the report's: its criteria are those of the
  // details.
  const auto& fit = j.at("fit");
  EXPECT_EQ(lc.at("latent_trait").at("parameters"), fit.at("estimated_parameters"));
  for (const char* key : {"g2", "df", "log_likelihood", "aic", "bic", "adjusted_bic"}) {
    EXPECT_EQ(lc.at("latent_trait").at(key), fit.at(key)) << key;
  }
  EXPECT_EQ(lc.at("latent_trait").at("x2"), fit.at("pearson_x2"));
  // Pathologist 1 never misses class 2: a boundary sensitivity without a
  // standard error; its specificity has one.
  const auto& first = lc.at("raters")[0];
  EXPECT_EQ(first.at("name"), "P1");
  EXPECT_TRUE(first.at("sensitivity").at("boundary").get<bool>());
  EXPECT_TRUE(first.at("sensitivity").at("standard_error").is_null());
  EXPECT_GT(first.at("specificity").at("standard_error").get<double>(), 0.0);

  const std::string details = read_file(with / "DETAILS.RPS");
  for (const char* text :
       {"6. THE LATENT CLASS MODEL BESIDE THIS ONE", "reached by 100 of the 100 starts",
        "   rater 1         1.0000  boundary      0.8835    0.0429",
        "   G2                          62.3654         ",
        "   Free parameters k                15              16",
        "The models are not nested, so no"}) {
    EXPECT_NE(details.find(text), std::string::npos) << text << "\n" << details;
  }
  // The CSV holds the JSON's doubles.
  const std::string csv = read_file(with / "out-latent-class.csv");
  std::ostringstream g2;
  g2 << "latent class,g2,,,," << lc.at("g2").dump() << ",,\r\n";
  EXPECT_NE(csv.find(g2.str()), std::string::npos) << csv;
  EXPECT_NE(csv.find("latent class,sensitivity,2,P1,2,1,,true\r\n"), std::string::npos) << csv;
}

TEST(LatentClassOutput, DesignsItCannotIdentifyAndNoOption) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  const auto a = run_rpse(
      dir.path(), {"--details", "--compare-latent-class", "--json", "r.json", "--csv", "out"});
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  EXPECT_NE(
      a.err.find("rpse: the latent class model: with 2 raters the two-class latent class model "
                 "is not identified (df 2 "),
      std::string::npos)
      << a.err;
  const auto j = nlohmann::json::parse(read_file(dir / "r.json"));
  EXPECT_FALSE(j.at("latent_class").at("fitted").get<bool>());
  EXPECT_TRUE(j.at("latent_class").at("g2").is_null());
  EXPECT_NE(read_file(dir / "DETAILS.RPS").find("   Not fitted: with 2 raters"), std::string::npos);
  // The CSV keeps the latent-trait side only.
  const std::string csv = read_file(dir / "out-latent-class.csv");
  EXPECT_EQ(csv.find("latent class,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("latent trait,g2,"), std::string::npos) << csv;

  // Without the option: null in the JSON, no file of its own, no section.
  TempDir none;
  test::copy_example(none.path(), "pathologists");
  const auto b = run_rpse(none.path(), {"--details", "--json", "r.json", "--csv", "out"});
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_TRUE(nlohmann::json::parse(read_file(none / "r.json")).at("latent_class").is_null());
  EXPECT_FALSE(std::filesystem::exists(none / "out-latent-class.csv"));
  EXPECT_EQ(read_file(none / "DETAILS.RPS").find("LATENT CLASS MODEL"), std::string::npos);
  EXPECT_EQ(b.err.find("latent class"), std::string::npos) << b.err;
}

}  // namespace
}  // namespace rps
