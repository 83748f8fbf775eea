// The minimizer's files and console line: step.out line by line, second.mat
// created empty and never written, and open failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/stepit.h"
#include "run/run_end.h"
#include "tests/estimation/probe.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::probe;
using test::probe_objective;
using test::read_file;
using test::reset_probe;
using test::set_param;
using test::write_file;

// Start values and their trace fields (a blank, then D16.9), written by hand.
struct Value {
  double x;
  const char* field;
};
const Value kValues[] = {
    {1.5, "  0.150000000D+01"},       {-2.25, " -0.225000000D+01"}, {0.0, "  0.000000000D+00"},
    {1234.5678, "  0.123456780D+04"}, {1e-5, "  0.100000000D-04"},  {-0.001, " -0.100000000D-02"},
    {7.0, "  0.700000000D+01"},       {8.0, "  0.800000000D+01"},   {9.0, "  0.900000000D+01"},
    {10.0, "  0.100000000D+02"},      {-11.0, " -0.110000000D+02"}, {0.125, "  0.125000000D+00"},
    {13.0, "  0.130000000D+02"},      {5e5, "  0.500000000D+06"},
};

// offset + the number of parameters away from their start values. Started at
// its minimum with steps 1 and smallest steps 1, every turn misses (the two
// trials tie, so no parabola is fitted), and the first reduction converges:
// 1 + 2 * NV evaluations, and X stays exactly at the start.
double g_offset = 0.0;
double off_start(const RunState& rs) {
  double f = g_offset;
  for (int I = 1; I <= rs.NV; ++I) {
    if (rs.X(I) != kValues[I - 1].x) f = f + 1.0;
  }
  return f;
}

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_offset = 0.0;
    rs.dir = tmp.path();
    rs.console = &console;
    rs.objective = probe_objective;
  }
  void set_start(int nv) {
    rs.NV = nv;
    for (int J = 1; J <= nv; ++J) set_param(rs, J, kValues[J - 1].x, 1.0, 0.0, 0.0, 1.0);
  }
  test::TempDir tmp;
  std::ostringstream trace;
  std::ostringstream console;
  RunState rs;
};

TEST_F(TraceFileTest, StepOutLineByLine) {
  struct Case {
    int nv;
    double offset;
    const char* count;
    const char* chisq;
    std::vector<std::vector<int>> rows;  // value numbers on each line of X
  };
  const Case cases[] = {
      // 7 + 2: after a full group of seven a new line resumes at the group.
      {9,
       3.25,
       "    19 FUNCTION COMPUTATIONS",
       "CHISQ =  3.25000000",
       {{1, 2, 3, 4, 5, 6, 7}, {8, 9}}},
      // Exactly two groups: no empty line after them; 12.5 does not fit.
      {14,
       12.5,
       "    29 FUNCTION COMPUTATIONS",
       "CHISQ =  **********",
       {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}}},
      {6, 0.0, "    13 FUNCTION COMPUTATIONS", "CHISQ =  0.00000000", {{1, 2, 3, 4, 5, 6}}},
      {1, -0.5, "     3 FUNCTION COMPUTATIONS", "CHISQ =  -.50000000", {{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nv);
    rs = RunState{};
    trace.str("");
    rs.dir = tmp.path();
    rs.trace = &trace;
    rs.objective = probe_objective;
    set_start(c.nv);
    g_offset = c.offset;
    reset_probe(off_start);
    STEPIT(rs);
    std::vector<std::string> point = {"", " "};
    for (const auto& row : c.rows) {
      std::string l;
      for (int n : row) l += kValues[n - 1].field;
      point.push_back(l);
    }
    point.push_back("");
    point.push_back(c.chisq);
    std::vector<std::string> want = {"  ", c.count, c.count};
    want.insert(want.end(), point.begin(), point.end());
    want.insert(want.end(), point.begin(), point.end());
    EXPECT_EQ(trace.str(), lines(want));
    EXPECT_EQ(rs.NITER, 2 * c.nv + 2);  // the count plus the final evaluation
  }
}

// The second point block shows the value of the final evaluation, which may
// differ from BEST (here the objective changes between calls).
TEST_F(TraceFileTest, FinalBlockShowsFreshValue) {
  rs.trace = &trace;
  set_start(1);
  reset_probe([](const RunState& r) { return r.NITER <= 3 ? 1.0 : 2.5; });
  STEPIT(rs);
  const std::string text = trace.str();
  const std::string tail =
      "\r\nCHISQ =  1.00000000\r\n\r\n \r\n  0.150000000D+01\r\n"
      "\r\nCHISQ =  2.50000000\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(rs.FVAL, 2.5);
}

TEST_F(TraceFileTest, ConsoleShowsConvergenceLineOnly) {
  rs.trace = &trace;
  set_start(2);
  reset_probe(off_start);
  STEPIT(rs);
  EXPECT_EQ(console.str(), "  Convergence achieved\r\n");
}

TEST_F(TraceFileTest, OpensStepOutReplacingItAndCreatesSecondMatEmpty) {
  write_file(tmp / "step.out",
             "old trace that is longer than the new one will be, by far.....\r\n"
             "second old line\r\n"
             "third old line\r\n"
             "fourth old line\r\n"
             "fifth old line\r\n"
             "sixth old line\r\n");
  set_start(1);
  reset_probe(off_start);
  STEPIT(rs);
  ASSERT_EQ(rs.trace, rs.trace_file.get());
  // The old trace stays until the new one is complete.
  EXPECT_NE(read_file(tmp / "step.out").find("second old line"), std::string::npos);
  close_trace(rs);
  EXPECT_EQ(read_file(tmp / "step.out"),
            lines({"  ", "     3 FUNCTION COMPUTATIONS", "     3 FUNCTION COMPUTATIONS", "", " ",
                   "  0.150000000D+01", "", "CHISQ =  0.00000000", "", " ", "  0.150000000D+01", "",
                   "CHISQ =  0.00000000"}));
  ASSERT_TRUE(std::filesystem::exists(tmp / "second.mat"));
  EXPECT_EQ(std::filesystem::file_size(tmp / "second.mat"), 0u);
}

TEST_F(TraceFileTest, ExistingSecondMatKeepsItsContents) {
  const std::string old = "1 2 3\r\nkeep me\r\n";
  write_file(tmp / "second.mat", old);
  rs.trace = &trace;
  set_start(1);
  reset_probe(off_start);
  STEPIT(rs);
  EXPECT_EQ(read_file(tmp / "second.mat"), old);
}

TEST_F(TraceFileTest, FilesThatCannotBeOpenedEndTheRunBeforeAnyEvaluation) {
  struct Case {
    const char* what;
    bool preset_trace;
    const char* file;
  };
  const Case cases[] = {
      {"step.out in a missing folder", false, "step.out"},
      {"second.mat is a folder", true, "second.mat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs = RunState{};
    rs.objective = probe_objective;
    set_start(1);
    reset_probe(off_start);
    if (c.preset_trace) {
      rs.trace = &trace;
      rs.dir = tmp.path();
      std::filesystem::create_directory(tmp / "second.mat");
    } else {
      rs.dir = tmp / "no-such-folder";
    }
    try {
      STEPIT(rs);
      FAIL() << "the run did not end";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, EndKind::InputError);
      EXPECT_EQ(end.file, c.file);
    }
    EXPECT_TRUE(probe().points.empty());
  }
}

}  // namespace
}  // namespace rps
