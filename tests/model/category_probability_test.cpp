// The category probability at any trait level: at the grid points it is the
// evaluation's PROB(J, I, L) bit for bit, for the plain and the fast
// evaluation alike, in every design (the three ogives, one slope under EME,
// the varying panel, indexed tables), also where crossed thresholds make
// probabilities negative.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "model/likelihood.h"
#include "tests/support/fast_pairs.h"

namespace rps {
namespace {

using test::b;

void expect_grid_bits(const RunState& rs) {
  for (int I = 1; I <= rs.NTHR; ++I) {
    for (int J = 1; J <= rs.MC; ++J) {
      for (int L = 1; L <= rs.NLEV; ++L) {
        ASSERT_EQ(b(category_probability(rs, I, J, rs.THETA(L))), b(rs.PROB(J, I, L)))
            << "item " << I << ", level " << J << ", grid point " << L << ": "
            << category_probability(rs, I, J, rs.THETA(L)) << " against " << rs.PROB(J, I, L);
      }
    }
  }
}

TEST(CategoryProbability, IsTheEvaluationsValueAtEveryGridPoint) {
  bool crossed = false;  // some vector of the walk has crossed thresholds
  for (const auto& c : test::kCases) {
    SCOPED_TRACE(c.design.name);
    auto p = std::make_unique<test::Pair>(c);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    for (int trial = 0; trial < 8; ++trial) {
      SCOPED_TRACE(trial);
      // The start vector first, then slopes and thresholds moved at random.
      if (trial > 0) {
        for (int P = 5; P <= p->plain.NV; ++P) p->plain.X(P) = p->plain.X(P) + u(gen);
      }
      p->evaluate();
      for (int L = 1; L <= p->plain.NLEV; ++L) {
        for (int J = 1; J <= p->plain.MC; ++J) crossed = crossed || p->plain.PROB(J, 1, L) < 0.0;
      }
      expect_grid_bits(p->plain);
      expect_grid_bits(p->fast);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_TRUE(crossed);
}

}  // namespace
}  // namespace rps
