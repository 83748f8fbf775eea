// The choice of the best start: a converged search wins over one that the
// evaluation limit stopped, whatever their G². Starts drawn for a table of
// huge frequencies.
#include "analysis/multistart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rps {
namespace {

// One outcome: 'c' converged, 's' stopped at the limit, 'f' failed.
StartOutcome outcome(int number, char how, double g2, double mean_distance = 1.0) {
  StartOutcome o;
  o.number = number;
  o.end(1) = mean_distance;
  o.converged = how == 'c';
  o.failed = how == 'f';
  o.g2 = g2;
  return o;
}

TEST(Multistart, BestPrefersConvergedStarts) {
  struct Case {
    const char* what;
    std::vector<StartOutcome> outcomes;
    std::size_t best;
    StartCounts counts;
  };
  const Case cases[] = {
      {"a stopped start lower than every converged one",
       {outcome(1, 'c', 7.0), outcome(2, 's', 3.0), outcome(3, 'c', 6.5)},
       2,
       {2, 1, 0}},
      {"ties go to the lower start number",
       {outcome(1, 'c', 5.0), outcome(2, 'c', 4.0), outcome(3, 'c', 4.0)},
       1,
       {3, 0, 0}},
      {"none converged: the lowest stopped one",
       {outcome(1, 's', 9.0), outcome(2, 'f', 0.0), outcome(3, 's', 8.0)},
       2,
       {0, 2, 1}},
      {"a failed start never wins", {outcome(1, 'f', 0.0), outcome(2, 's', 9.0)}, 1, {0, 1, 1}},
      {"all failed: the first", {outcome(1, 'f', 0.0), outcome(2, 'f', 0.0)}, 0, {0, 0, 2}},
      {"the same optimum in both labellings: distribution 2 above",
       {outcome(1, 'c', 4.0, -1.2), outcome(2, 'c', 5.0, 1.0), outcome(3, 'c', 4.0, 1.2)},
       2,
       {3, 0, 0}},
      {"a better optimum below beats a worse one above",
       {outcome(1, 'c', 4.0, -1.2), outcome(2, 'c', 4.1, 1.2)},
       0,
       {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(best_outcome(c.outcomes), c.best);
    const StartCounts n = count_starts(c.outcomes);
    EXPECT_EQ(n.converged, c.counts.converged);
    EXPECT_EQ(n.stopped, c.counts.stopped);
    EXPECT_EQ(n.failed, c.counts.failed);
  }
}

// A frequency of 2^53 and more puts the marginal shares within half a case
// of 1 closer than a double can tell from 1, and a share of 1 has an
// infinite normal quantile: the thresholds of the drawn starts must stay
// finite. Every run ends by itself, converged, at the limit or with an
// error that leaves the old outputs; none is stopped by a signal. The
// bootstrap's replicates draw their own starts from tables of as many cases.
TEST(Multistart, StartsForHugeFrequenciesEndWithoutASignal) {
  for (const char* f : {"9007199254740992", "1e18", "1.7e308"}) {
    SCOPED_TRACE(f);
    test::TempDir dir;
    test::copy_example(dir.path(), "neurologists");
    test::write_file(dir / "DATA.RPS", std::string(f) + " 5 0 1\n33 11 3 0\n10 14 5 6\n3 7 3 10\n");
    test::write_file(dir / "OUTPUT.RPS", "old report\n");
    const auto r =
        test::run_rpse(dir.path(), {"--quiet", "--starts", "2", "--jobs", "2", "--bootstrap", "2"});
    ASSERT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    if (r.status == 1) {
      EXPECT_EQ(test::read_file(dir / "OUTPUT.RPS"), "old report\n");
      EXPECT_NE((r.out + r.err).find("ERROR"), std::string::npos) << r.out << r.err;
    }
  }
}

}  // namespace
}  // namespace rps
