// The two-class latent class model against an independent EM
// (tests/analysis/data/latent_class_reference.py, whose numbers are in
// latent_class_reference.txt): the maximum, the statistics, the class
// sizes, every probability with its standard error and the boundary ones,
// the order of the classes, an indexed table, and the designs that the
// model cannot identify.
#include "analysis/latent_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/setup.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

// The table of a case folder, read only, with the patterns of a full table
// set up.
std::unique_ptr<RunState> table_of(const std::filesystem::path& dir) {
  auto rs = std::make_unique<RunState>();
  rs->dir = dir;
  prepare_run(*rs, Reading::CheckOnly);
  INIT(*rs);
  return rs;
}

struct Reference {
  double loglik = 0.0, g2 = 0.0, x2 = 0.0, size2 = 0.0, size2_se = 0.0;
  struct P {
    int c, i, j;
    double estimate;
    bool boundary;
    double se;
  };
  std::vector<P> p;
};

std::map<std::string, Reference> references() {
  std::ifstream in(test::source_path("tests/analysis/data/latent_class_reference.txt"));
  std::map<std::string, Reference> all;
  std::string line, name;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    Reference& r = all[name];
    if (key == "case") {
      s >> name;
    } else if (key == "loglik") {
      s >> r.loglik;
    } else if (key == "g2") {
      s >> r.g2;
    } else if (key == "x2") {
      s >> r.x2;
    } else if (key == "size2") {
      s >> r.size2 >> r.size2_se;
    } else if (key == "p") {
      Reference::P p{};
      std::string se;
      s >> p.c >> p.i >> p.j >> p.estimate >> se;
      p.boundary = se == "boundary";
      p.se = p.boundary ? 0.0 : std::stod(se);
      r.p.push_back(p);
    }
  }
  return all;
}

TEST(LatentClass, AgreesWithAnIndependentEm) {
  const auto refs = references();
  struct Case {
    const char* name;
    const char* folder;
  };
  for (const Case& c : {Case{"pathologists", "examples/pathologists"},
                        Case{"anaesthetists", "examples/anaesthetists"},
                        Case{"three_raters", "tests/analysis/data/three_raters"},
                        Case{"three_raters", "tests/analysis/data/three_raters_indexed"},
                        Case{"neurosis", "examples/neurosis"}}) {
    SCOPED_TRACE(c.folder);
    ASSERT_EQ(refs.count(c.name), 1u);
    const Reference& ref = refs.at(c.name);
    const auto rs = table_of(test::source_path(c.folder));
    const LatentClassResult r = fit_latent_class(*rs, 7, 30);
    ASSERT_TRUE(r.fitted) << r.problem;
    EXPECT_TRUE(r.converged);
    EXPECT_GT(r.reached, 1);
    EXPECT_NEAR(r.log_likelihood, ref.loglik, 1e-6);
    EXPECT_NEAR(r.g2, ref.g2, 2e-6);
    EXPECT_NEAR(r.x2, ref.x2, 1e-4);
    EXPECT_NEAR(r.class_size[1].estimate, ref.size2, 1e-4);
    EXPECT_NEAR(r.class_size[0].estimate + r.class_size[1].estimate, 1.0, 1e-15);
    ASSERT_TRUE(r.se_defined) << r.se_problem;
    // The difference Hessian of the reference has about 5 digits.
    EXPECT_NEAR(r.class_size[1].se, ref.size2_se, 1e-4 * ref.size2_se + 1e-6);
    ASSERT_EQ(ref.p.size(), static_cast<std::size_t>(2 * r.raters * r.levels));
    for (const Reference::P& p : ref.p) {
      SCOPED_TRACE("class " + std::to_string(p.c) + " rater " + std::to_string(p.i) + " level " +
                   std::to_string(p.j));
      const ClassProbability& mine = class_probability(r, p.c, p.i, p.j);
      EXPECT_NEAR(mine.estimate, p.estimate, 1e-4);
      EXPECT_EQ(mine.boundary, p.boundary);
      if (p.boundary) {
        EXPECT_TRUE(std::isnan(mine.se));
      } else {
        EXPECT_NEAR(mine.se, p.se, 1e-3 * p.se + 1e-6);
      }
    }
    // AIC, BIC and the adjusted BIC count k = 1 + 2 R (MC - 1).
    EXPECT_EQ(r.parameters, rs->IVARY == 1 ? 3 : 1 + 2 * rs->NITEMS * (rs->MC - 1));
    EXPECT_EQ(r.df, rs->NCELL - 1 - r.parameters);
    const double k = r.parameters;
    EXPECT_DOUBLE_EQ(r.aic, -2 * r.log_likelihood + 2 * k);
    EXPECT_DOUBLE_EQ(r.bic, -2 * r.log_likelihood + k * std::log(rs->NCASES));
    EXPECT_DOUBLE_EQ(r.adjusted_bic,
                     -2 * r.log_likelihood + k * std::log((rs->NCASES + 2.0) / 24.0));
    ASSERT_EQ(r.expected.size(), static_cast<std::size_t>(rs->NPAT));
  }
}

// The second class is the one whose raters give the higher levels more
// often, whatever the starts; the same seed gives the same fit.
TEST(LatentClass, OrdersTheClassesAndRepeats) {
  const auto rs = table_of(test::source_path("examples/pathologists"));
  const LatentClassResult a = fit_latent_class(*rs, 1, 20);
  const LatentClassResult b = fit_latent_class(*rs, 99, 20);
  const LatentClassResult again = fit_latent_class(*rs, 1, 20);
  for (const LatentClassResult* r : {&a, &b}) {
    for (int i = 1; i <= 7; ++i) {
      // Every pathologist calls the second class positive more often.
      EXPECT_GT(class_probability(*r, 2, i, 2).estimate, class_probability(*r, 1, i, 2).estimate);
    }
  }
  EXPECT_NEAR(a.class_size[1].estimate, b.class_size[1].estimate, 1e-6);
  EXPECT_EQ(a.log_likelihood, again.log_likelihood);
  EXPECT_EQ(a.reached, again.reached);
  EXPECT_EQ(a.class_size[1].estimate, again.class_size[1].estimate);
}

// Two raters: not identified, whatever df says (2 for the neurologists'
// 4 levels, 16 cells and 13 parameters; below 0 for 2 or 3 levels), and no
// fit; three dichotomous raters have df 0 and are fitted.
TEST(LatentClass, DesignsItCannotIdentify) {
  {
    const auto rs = table_of(test::source_path("examples/neurologists"));
    const LatentClassResult r = fit_latent_class(*rs, 1, 5);
    EXPECT_FALSE(r.fitted);
    EXPECT_EQ(r.df, 2);
    EXPECT_NE(r.problem.find("with 2 raters the two-class latent class model is not identified"),
              std::string::npos)
        << r.problem;
  }
  {
    auto rs = table_of(test::source_path("examples/neurologists"));
    rs->MC = 2;  // 4 cells, 5 parameters
    rs->NCELL = 4;
    const LatentClassResult r = fit_latent_class(*rs, 1, 5);
    EXPECT_FALSE(r.fitted);
    EXPECT_EQ(r.df, -2);
    EXPECT_NE(r.problem.find("5 free parameters but the table only 3 independent cells (df -2)"),
              std::string::npos)
        << r.problem;
  }
  {
    // A panel of 2 ratings: 3 cells, 3 parameters.
    auto rs = table_of(test::source_path("examples/neurosis"));
    rs->NITEMS = 2;
    rs->NCELL = 3;
    const LatentClassResult r = fit_latent_class(*rs, 1, 5);
    EXPECT_FALSE(r.fitted);
    EXPECT_EQ(r.df, -1);
  }
  {
    // Three dichotomous raters, the pathologists' first three summed over
    // the others: 8 cells, 7 parameters.
    const auto rs = table_of(test::source_path("examples/pathologists"));
    double counts[8] = {};
    for (int N = 1; N <= rs->NPAT; ++N) {
      counts[(rs->IPAT(N, 1) - 1) * 4 + (rs->IPAT(N, 2) - 1) * 2 + rs->IPAT(N, 3) - 1] +=
          rs->OBSF(N);
    }
    auto three = std::make_unique<RunState>(*rs);
    three->NITEMS = 3;
    three->NCELL = three->NPAT = 8;
    for (int N = 1; N <= 8; ++N) {
      three->OBSF(N) = counts[N - 1];
      for (int I = 1; I <= 3; ++I) three->IPAT(N, I) = ((N - 1) >> (3 - I)) % 2 + 1;
    }
    const LatentClassResult r = fit_latent_class(*three, 1, 30);
    ASSERT_TRUE(r.fitted) << r.problem;
    EXPECT_EQ(r.df, 0);
    // As many parameters as cells less one: the table is reproduced.
    EXPECT_NEAR(r.g2, 0.0, 1e-6);
  }
}

}  // namespace
}  // namespace rps
