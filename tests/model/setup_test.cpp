// The set-up: grid, pattern and binomial tables, minimizer controls and the
// console lines.
#include "model/setup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace rps {
namespace {

// A run state with the sizes of a full table of `nitems` items with `mc`
// levels, one slope per item, and the console captured.
struct SetupCase {
  RunState rs;
  std::ostringstream console;
  std::ostringstream notes;
  SetupCase(int nitems, int mc, int nlev) {
    rs.NITEMS = nitems;
    rs.MC = mc;
    rs.NLEV = nlev;
    rs.NSLOPE = nitems;
    rs.NTHR = nitems;
    rs.NV = 4 + rs.NSLOPE + rs.NTHR * (mc - 1);
    rs.console = &console;
    rs.notes = &notes;
    rs.IFIX(1) = 2;  // holds the scale, so no note unless a test wants one
  }
};

TEST(Init, GridOfTwoLevels) {
  SetupCase c(1, 2, 2);
  INIT(c.rs);
  EXPECT_EQ(c.rs.DTHETA, 20.0);
  EXPECT_EQ(c.rs.THETA(1), -10.0);
  EXPECT_EQ(c.rs.THETA(2), 10.0);
}

TEST(Init, GridOfTwentyOneLevelsIsTheIntegers) {
  // Spacing 1: every partial sum of -11 + 1 + 1 ... is an exact integer.
  SetupCase c(1, 2, 21);
  INIT(c.rs);
  EXPECT_EQ(c.rs.DTHETA, 1.0);
  for (int L = 1; L <= 21; ++L) {
    SCOPED_TRACE(L);
    EXPECT_EQ(c.rs.THETA(L), static_cast<double>(L - 11));
  }
}

TEST(Init, GridIsBuiltByRepeatedAddition) {
  // With spacing 0.4 the running sum collects rounding: the middle point is
  // not 0 and the last not 10, which a grid of -10 + (L-1)*DTHETA would give.
  SetupCase c(1, 2, 51);
  INIT(c.rs);
  EXPECT_EQ(c.rs.DTHETA, 0.4);
  EXPECT_EQ(c.rs.THETA(1), -10.0);
  EXPECT_EQ(c.rs.THETA(4), -8.799999999999999);
  EXPECT_EQ(c.rs.THETA(26), 4.3298697960381105e-15);
  EXPECT_EQ(c.rs.THETA(51), 0x1.4000000000005p+3);  // 10.000000000000009
}

std::vector<std::string> patterns(const RunState& rs, int n) {
  std::vector<std::string> out;
  for (int N = 1; N <= n; ++N) {
    std::string p;
    for (int I = 1; I <= rs.NITEMS; ++I) p += static_cast<char>('0' + rs.IPAT(N, I));
    out.push_back(p);
  }
  return out;
}

TEST(Init, FullTablePatterns) {
  struct Case {
    int nitems, mc;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, 2, {"1", "2"}},
      {2, 3, {"11", "12", "13", "21", "22", "23", "31", "32", "33"}},
      {3, 2, {"111", "112", "121", "122", "211", "212", "221", "222"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.nitems * 10 + k.mc);
    SetupCase c(k.nitems, k.mc, 3);
    INIT(c.rs);
    EXPECT_EQ(patterns(c.rs, static_cast<int>(k.expected.size())), k.expected);
  }
}

TEST(Init, PatternNumberIsTheMixedRadixNumberOfItsLevels) {
  // 5 levels of 3 items: N = 1 + sum (l(I)-1) * 5**(3-I), all 125 patterns.
  SetupCase c(3, 5, 3);
  INIT(c.rs);
  for (int N = 1; N <= 125; ++N) {
    SCOPED_TRACE(N);
    const int number =
        1 + (c.rs.IPAT(N, 1) - 1) * 25 + (c.rs.IPAT(N, 2) - 1) * 5 + (c.rs.IPAT(N, 3) - 1);
    EXPECT_EQ(number, N);
  }
}

TEST(Init, IndexedTableKeepsThePatternsRead) {
  SetupCase c(2, 3, 3);
  c.rs.INDEXD = 1;
  c.rs.IPAT(1, 1) = 3;
  c.rs.IPAT(1, 2) = 1;
  c.rs.IPAT(2, 1) = 2;
  c.rs.IPAT(2, 2) = 2;
  INIT(c.rs);
  EXPECT_EQ(patterns(c.rs, 2), (std::vector<std::string>{"31", "22"}));
}

// Varying panel: one slope, one set of thresholds, two levels.
void make_panel(SetupCase& c) {
  c.rs.IVARY = 1;
  c.rs.NSLOPE = 1;
  c.rs.NTHR = 1;
  c.rs.NV = 6;
}

TEST(Init, BinomialRowOfFourRaters) {
  SetupCase c(4, 2, 3);
  make_panel(c);
  c.rs.NCOMB(6) = 99;  // beyond the row: untouched
  INIT(c.rs);
  const int expected[] = {1, 4, 6, 4, 1};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.rs.NCOMB(k), expected[k - 1]) << k;
  EXPECT_EQ(c.rs.NCOMB(6), 99);
  EXPECT_EQ(c.rs.IPAT(1, 1), 0);  // no pattern table for a panel
}

TEST(Init, BinomialRowOfTwentyRaters) {
  const int expected[21] = {1,     20,     190,    1140,   4845,   15504,  38760,
                            77520, 125970, 167960, 184756, 167960, 125970, 77520,
                            38760, 15504,  4845,   1140,   190,    20,     1};
  for (int indexed : {0, 1}) {  // the indexed switch does not matter for a panel
    SCOPED_TRACE(indexed);
    SetupCase c(20, 2, 3);
    make_panel(c);
    c.rs.INDEXD = indexed;
    INIT(c.rs);
    for (int k = 1; k <= 21; ++k) EXPECT_EQ(c.rs.NCOMB(k), expected[k - 1]) << k;
  }
}

TEST(Init, StepsBoundsAndMarks) {
  // 2 items, 3 levels: NV = 10; slopes at 5 and 6, thresholds at 7 to 10.
  SetupCase c(2, 3, 3);
  const double start[10] = {0.5, 1.0, 2.0, 0.3, 1.2, 0.8, -1.0, 1.0, 0.0, 2.0};
  for (int I = 1; I <= 10; ++I) c.rs.X(I) = start[I - 1];
  // Stale values that the set-up must clear.
  c.rs.XLOWER(1) = 3.0;
  c.rs.XUPPER(1) = 4.0;
  c.rs.XSTMIN(5) = 1e-3;
  c.rs.IFIXED(7) = 1;
  c.rs.NITER = 17;
  c.rs.IFIX(1) = 3;
  c.rs.IFIX(4) = 3;    // repeated: simply fixed
  c.rs.IFIX(10) = 12;  // beyond NV: marks an unused position
  INIT(c.rs);

  EXPECT_EQ(c.rs.NITER, 0);
  // Steps: 1% of the start value in single precision, sign kept, 0 for 0.
  EXPECT_EQ(c.rs.XSTEP(2), 0.009999999776482582);
  EXPECT_EQ(c.rs.XSTEP(7), -0.009999999776482582);
  EXPECT_EQ(c.rs.XSTEP(3), 0.019999999552965164);
  EXPECT_EQ(c.rs.XSTEP(1), 0.004999999888241291);
  EXPECT_EQ(c.rs.XSTEP(9), 0.0);
  for (int I = 1; I <= 10; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(c.rs.XSTEP(I), start[I - 1] * 0.009999999776482582);
    EXPECT_EQ(c.rs.XSTMIN(I), 0.0);
    EXPECT_EQ(c.rs.IFIXED(I), I == 3 ? 1 : 0);
  }
  EXPECT_EQ(c.rs.IFIXED(12), 1);

  struct Bound {
    int position;
    double lower, upper;
  };
  const Bound bounds[] = {
      {1, 0.0, 0.0},  // unbounded
      {2, 0.5, 5.0},
      {3, 0.5, 5.0},
      {4, 0.0010000000474974513, 0.9990000128746033},
      {5, 0.009999999776482582, 10.0},
      {6, 0.009999999776482582, 10.0},
      {7, -10.0, 10.0},
      {8, -10.0, 10.0},
      {9, -10.0, 10.0},
      {10, -10.0, 10.0},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.position);
    EXPECT_EQ(c.rs.XLOWER(b.position), b.lower);
    EXPECT_EQ(c.rs.XUPPER(b.position), b.upper);
  }
  EXPECT_EQ(c.console.str(), " BEGIN\r\n");
}

TEST(Init, EmptyFixedListLeavesEveryParameterFree) {
  SetupCase c(2, 2, 3);
  c.rs.IFIX(1) = 0;
  INIT(c.rs);
  for (int I = 1; I <= c.rs.NV; ++I) EXPECT_EQ(c.rs.IFIXED(I), 0) << I;
}

TEST(Init, ScaleNoteWhenBothDeviationsAndAllSlopesAreFree) {
  struct Case {
    const char* name;
    int eme;               // 1: one shared slope
    std::vector<int> fix;  // the fixed-parameter list
    bool note;
  };
  const Case cases[] = {
      {"nothing held", 0, {}, true},
      {"mean distance held", 0, {1}, true},
      {"prevalence and a threshold held", 0, {4, 9}, true},
      {"first deviation held", 0, {2}, false},
      {"second deviation held", 0, {0, 0, 3}, false},
      {"first slope held", 0, {5}, false},
      {"last slope held", 0, {7}, false},
      {"shared slope held", 1, {5}, false},
      {"shared slope free, threshold 6 held", 1, {6}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetupCase c(3, 2, 3);
    if (k.eme == 1) {
      c.rs.IEME = 1;
      c.rs.NSLOPE = 1;
      c.rs.NV = 4 + 1 + 3;
    }
    c.rs.IFIX(1) = 0;
    for (std::size_t e = 0; e < k.fix.size(); ++e) c.rs.IFIX(static_cast<int>(e) + 1) = k.fix[e];
    // Notes and console in one stream, to see the order.
    std::ostringstream both;
    c.rs.notes = &both;
    c.rs.console = &both;
    INIT(c.rs);
    const std::string begin = " BEGIN\r\n";
    if (k.note) {
      EXPECT_EQ(both.str(), std::string(kMsgScaleNote) + "\r\n" + begin);
    } else {
      EXPECT_EQ(both.str(), begin);
    }
  }
}

TEST(Init, ScaleNoteSaysWhatToDo) {
  const std::string note = kMsgScaleNote;
  EXPECT_EQ(note.find('\n'), std::string::npos);
  EXPECT_NE(note.find("not identified"), std::string::npos);
  EXPECT_NE(note.find("parameter 2 at 1.0"), std::string::npos);
  EXPECT_EQ(note[0], ' ');
}

TEST(Init, NoNotesStreamNoConsole) {
  SetupCase c(2, 2, 3);
  c.rs.IFIX(1) = 0;
  c.rs.notes = nullptr;
  c.rs.console = nullptr;
  INIT(c.rs);                      // writes nothing and does not fail
  EXPECT_EQ(c.rs.XUPPER(2), 5.0);  // the bounds, its last step, are set
}

}  // namespace
}  // namespace rps
