#include "data/datain.h"

#include <gtest/gtest.h>

#include <sstream>

#include "run/run_end.h"

namespace rps {
namespace {

RunState design(int NITEMS, int MC, int INDEXD, int IVARY) {
  RunState rs;
  rs.NITEMS = NITEMS;
  rs.MC = MC;
  rs.INDEXD = INDEXD;
  rs.IVARY = IVARY;
  return rs;
}

void read_data(RunState& rs, const std::string& text) {
  std::istringstream in(text);
  LineReader r(in, "DATA.RPS");
  DATAIN(rs, r);
}

TEST(DataFile, FullTableOnAnyNumberOfLines) {
  for (const char* text : {"1 2 3 4 5 6 7 8 9\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
                           "1 2\r\n3 4 5\r\n\r\n6,7,8 9 remark\r\n", "3*1 2 3 4 5 6 7\n"}) {
    SCOPED_TRACE(text);
    RunState rs = design(2, 3, 0, 0);
    read_data(rs, text);
    EXPECT_EQ(rs.NCELL, 9);
    EXPECT_EQ(rs.NPAT, 9);
    if (std::string(text).find('*') == std::string::npos) {
      for (int c = 1; c <= 9; ++c) EXPECT_EQ(rs.OBSF(c), c);
      EXPECT_EQ(rs.NCASES, 45.0);
    } else {
      EXPECT_EQ(rs.OBSF(3), 1.0);
      EXPECT_EQ(rs.OBSF(4), 2.0);
    }
  }
}

TEST(DataFile, IndexedTableKeepsFileOrderAndIgnoresRemarks) {
  RunState rs = design(4, 2, 1, 0);
  read_data(rs,
            "5   cells follow\n"
            "2 2 2 2 10.5\n"
            "1 1 1\n1 20.7 extra values\n"
            "1 1 1 1 3\n"
            "1 1 1 1 1\n"  // a pattern listed twice forms two cells
            "2 1 2 1 0\n");
  EXPECT_EQ(rs.NPAT, 5);
  EXPECT_EQ(rs.NCELL, 16);
  EXPECT_EQ(rs.IPAT(1, 1), 2);
  EXPECT_EQ(rs.IPAT(2, 4), 1);
  EXPECT_EQ(rs.OBSF(2), 20.7);
  EXPECT_EQ(rs.IPAT(5, 3), 2);
  EXPECT_EQ(rs.NCASES, ((((10.5 + 20.7) + 3.0) + 1.0) + 0.0));
}

TEST(DataFile, VaryingPanelCounts) {
  RunState rs = design(3, 2, 1, 1);  // INDEXD is not consulted
  read_data(rs, "7 1 2 5\n");
  EXPECT_EQ(rs.NCELL, 4);
  EXPECT_EQ(rs.NPAT, 4);
  EXPECT_EQ(rs.OBSF(1), 7.0);
  EXPECT_EQ(rs.NCASES, 15.0);
}

TEST(DataFile, FractionalFrequenciesSumAsRead) {
  RunState rs = design(1, 2, 1, 0);
  read_data(rs, "2\n1 10.5\n2 20.7\n");
  EXPECT_EQ(rs.NCASES, 10.5 + 20.7);
}

TEST(DataFile, ErrorsNameTheLineAndTheValue) {
  struct Case {
    const char* name;
    int NITEMS, MC, INDEXD, IVARY;
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"short full table", 2, 2, 0, 0, "1 2\n3\n", 3, "ends"},
      {"letter in a frequency", 2, 2, 0, 0, "1 2 x 4\n", 1, "\"x\""},
      {"count not an integer", 2, 2, 1, 0, "2.5\n", 1, "\"2.5\""},
      {"count zero", 2, 2, 1, 0, "0\n", 1, "1 to 256"},
      {"count above 256", 2, 2, 1, 0, "257\n", 1, "257"},
      {"level above MC", 2, 3, 1, 0, "2\n1 1 5\n1 4 5\n", 3, "item 2 in cell 2"},
      {"level zero", 2, 3, 1, 0, "1\n0 1 5\n", 2, "item 1 in cell 1"},
      {"no cases", 2, 2, 0, 0, "0 0 0 0\n", 0, "no cases"},
      {"empty file", 1, 2, 0, 1, "", 1, "ends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = design(c.NITEMS, c.MC, c.INDEXD, c.IVARY);
    try {
      read_data(rs, c.text);
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.kind, EndKind::InputError);
      EXPECT_EQ(e.file, "DATA.RPS");
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
  }
}

TEST(DataFile, NegativeFrequencyIsRefusedWhereItStands) {
  struct Case {
    const char* name;
    int NITEMS, MC, INDEXD, IVARY;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"full table", 2, 2, 0, 0, "1 2\n-5 4\n",
       "DATA.RPS line 2: the frequency of cell 3 is -5, a negative number of cases"},
      {"full table, repeated", 2, 2, 0, 0, "1 3*-0.5\n",
       "DATA.RPS line 1: the frequency of cell 2 is -0.5, a negative number of cases"},
      {"indexed table", 2, 2, 1, 0, "2\n1 1 10\n2\n2\n-1.25e-3\n",
       "DATA.RPS line 5: the frequency of cell 2 is -0.00125, a negative number of cases"},
      {"varying panel", 3, 2, 0, 1, "7 1\n2 -3\n",
       "DATA.RPS line 2: the frequency of cell 4 is -3, a negative number of cases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = design(c.NITEMS, c.MC, c.INDEXD, c.IVARY);
    try {
      read_data(rs, c.text);
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.kind, EndKind::InputError);
      EXPECT_EQ(end_message(e), std::string(" <<ERROR>>  ") + c.message + "; run stopped.");
    }
  }
}

TEST(DataFile, EveryFrequencyReadIsAFiniteCount) {
  // NaN and infinities have no text that reads as a number, and a number
  // beyond the range of a double is refused; a negative zero is a zero.
  for (const char* f : {"nan", "inf", "-inf", "1e400", "-1e400", "1e99999999"}) {
    SCOPED_TRACE(f);
    RunState rs = design(1, 2, 0, 0);
    EXPECT_THROW(read_data(rs, std::string("3 ") + f + "\n"), RunEnd);
  }
  RunState rs = design(1, 2, 0, 0);
  read_data(rs, "3 -0\n");
  EXPECT_EQ(rs.OBSF(2), 0.0);
  EXPECT_EQ(rs.NCASES, 3.0);
}

}  // namespace
}  // namespace rps
