// The choice of the best start: a converged search wins over one that the
// evaluation limit stopped, whatever their G²; the optima: searches that
// fit the same table are one. Starts drawn for a table of huge frequencies.
#include "analysis/multistart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_end.h"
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

// A converged search that fitted `table` with final G² g2, labelled with
// the mean distance h (negative: distribution 2 below).
StartOutcome fitted(int number, double g2, std::vector<double> table, double h = 1.0) {
  StartOutcome o = outcome(number, 'c', g2, h);
  o.expected = std::move(table);
  return o;
}

TEST(Multistart, OptimaThatFitTheSameTableAreOne) {
  const std::vector<double> table = {40.2, 7.9, 6.8, 45.1};
  // The table with one cell moved by d.
  const auto moved = [&](double d) {
    std::vector<double> t = table;
    t[1] += d;
    t[2] -= d;
    return t;
  };
  struct Optimum {
    double g2;
    int searches;
    int number;  // of the search that stands for it
  };
  struct Case {
    const char* what;
    std::vector<StartOutcome> outcomes;
    std::vector<Optimum> optima;
    int at_best;  // searches at the best optimum
  };
  const Case cases[] = {
      {"the classes exchanged: one optimum, shown as the best",
       {fitted(1, 4.0, table, -1.2), fitted(2, 4.0000001, table, 1.2)},
       {{4.0, 2, 1}},
       2},
      {"G2 within 0.001, each cell within 0.01",
       {fitted(1, 5.1004, table), fitted(2, 5.1008, moved(0.009)),
        fitted(3, 5.1010, moved(-0.009))},
       {{5.1004, 3, 1}},
       3},
      {"the same G2 to 4 decimals, another table",
       {fitted(1, 5.10041, table), fitted(2, 5.10043, moved(0.02))},
       {{5.10041, 1, 1}, {5.10043, 1, 2}},
       1},
      {"the same table, G2 more than 0.001 apart",
       {fitted(1, 5.1004, table), fitted(2, 5.1016, table)},
       {{5.1004, 1, 1}, {5.1016, 1, 2}},
       1},
      {"each search compared with the lowest of an optimum, not a chain",
       {fitted(1, 6.0, table), fitted(2, 6.0006, table), fitted(3, 6.0012, table)},
       {{6.0, 2, 1}, {6.0012, 1, 3}},
       2},
      {"taken by G2, not by number",
       {fitted(1, 7.0012, table), fitted(2, 7.0006, table), fitted(3, 7.0, table)},
       {{7.0, 2, 3}, {7.0012, 1, 1}},
       2},
      {"another optimum shown in the labelling of the best",
       {fitted(1, 3.0, moved(1.0), 1.5), fitted(2, 4.0, table, -1.0),
        fitted(3, 4.0002, table, 1.0)},
       {{3.0, 1, 1}, {4.0002, 2, 3}},
       1},
      {"searches that stopped or failed are no optima",
       {outcome(1, 's', 1.0), fitted(2, 2.0, table), outcome(3, 'f', 0.0), fitted(4, 2.0, table)},
       {{2.0, 2, 2}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<rps::Optimum> got = distinct_optima(c.outcomes);
    ASSERT_EQ(got.size(), c.optima.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].g2, c.optima[k].g2) << k;
      EXPECT_EQ(got[k].searches, c.optima[k].searches) << k;
      EXPECT_EQ(c.outcomes[got[k].example].number, c.optima[k].number) << k;
    }
    EXPECT_EQ(searches_at_best(c.outcomes, best_outcome(c.outcomes)), c.at_best);
  }
}

// The optima that the bootstrap's replicates are refitted from besides the
// estimate: one solution per distinct optimum other than the best's, the
// lowest search of each, by ascending G²; none when the best search did
// not converge (there is no optimum to stand beside).
TEST(Multistart, OtherOptimaForTheReplicates) {
  const std::vector<double> table = {40.2, 7.9, 6.8, 45.1}, other = {30.2, 17.9, 6.8, 45.1};
  // A converged search whose end carries its number, to tell them apart.
  const auto search = [](int number, double g2, const std::vector<double>& t, double h = 1.0) {
    StartOutcome o = fitted(number, g2, t, h);
    o.end(2) = number;
    return o;
  };
  struct Case {
    const char* what;
    std::vector<StartOutcome> outcomes;
    std::vector<int> numbers;  // of the searches whose ends are given, in order
  };
  const Case cases[] = {
      {"one optimum: none other", {search(1, 4.0, table), search(2, 4.0, table, -1.0)}, {}},
      {"the best's optimum left out, the others by G2, each its lowest search",
       {search(1, 8.5004, other), search(2, 4.0, table), search(3, 6.0, table),
        search(4, 8.5, other), search(5, 4.0004, table)},
       {3, 4}},
      {"the best in the labelling with distribution 2 above, its optimum still left out",
       {search(1, 5.0, table, -1.0), search(2, 5.0, table, 1.0), search(3, 7.0, other)},
       {3}},
      {"stopped and failed searches stand for no optimum",
       {search(1, 4.0, table), outcome(2, 's', 2.0), outcome(3, 'f', 0.0), search(4, 6.0, other)},
       {4}},
      {"the best did not converge", {outcome(1, 's', 3.0), outcome(2, 'f', 0.0)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Vector> got = other_optima(c.outcomes, best_outcome(c.outcomes));
    ASSERT_EQ(got.size(), c.numbers.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k](2), c.numbers[k]) << k;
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
    ASSERT_TRUE(r.status == kExitConverged || r.status == kExitError || r.status == kExitLimit)
        << r.status << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    if (r.status == 1) {
      EXPECT_EQ(test::read_file(dir / "OUTPUT.RPS"), "old report\n");
      EXPECT_NE((r.out + r.err).find("ERROR"), std::string::npos) << r.out << r.err;
    }
  }
}

}  // namespace
}  // namespace rps
