/*
 * Checks how a control file's text becomes a run state and how bad input ends the run. Settings
 * are turned into 24 lines of text, which read_control parses through a LineReader over a string
 * stream, so no file on disk is needed. Start values follow on the same reader, so they can only
 * be read after the control lines. Failures arrive as a thrown RunEnd, whose kind, line number and
 * message the tests compare.
 */
#include "run/control.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/evaluation_steps.h"
#include "model/parameter_layout.h"
#include "run/run_end.h"

namespace rps {
namespace {

// Lines 1 to 24 of a control file: title, the 13 integer settings (line 13
// unused) and ten fixed-parameter entries.
struct Settings {
  // The defaults are a design that reads without error: 3^4 = 81 cells and 16 parameters. Tests
  // change only the settings they are about.
  int MAXFN = 500, IPREV = 0, INDEXD = 0, NLEV = 21, NITEMS = 4, MC = 3, NDIST = 2, IOGIVE = 1,
      IEME = 0, IFREQ = 1, IACCUR = 1, IVARY = 0;
  int IFIX[10] = {};
};

std::string head(const Settings& s) {
  std::string t = "Test run\n";
  for (int v : {s.MAXFN, s.IPREV, s.INDEXD, s.NLEV, s.NITEMS, s.MC, s.NDIST, s.IOGIVE, s.IEME,
                s.IFREQ, s.IACCUR, 0, s.IVARY}) {
    t += std::to_string(v) + "\n";
  }
  // A zero entry becomes an empty line, which reads as 0, so the text has ten fixed-parameter
  // lines whatever their values.
  for (int f : s.IFIX) t += (f == 0 ? std::string() : std::to_string(f)) + "\n";
  return t;
}

// The reader ends with this call, so tests that go on to the start values build their own and keep
// it.
RunState read(const std::string& text) {
  std::istringstream in(text);
  LineReader r(in, "INPUT.RPS");
  RunState rs;
  read_control(rs, r);
  return rs;
}

// Returns the RunEnd that reading throws. If nothing is thrown, the failure is recorded and an
// empty RunEnd returned, so the caller's comparisons still run.
RunEnd read_fails(const std::string& text) {
  try {
    read(text);
  } catch (const RunEnd& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return {};
}

// The expected sizes follow NV = 4 + NSLOPE + NTHR * (MC - 1). Four items with 3 levels give 4 + 4
// + 4 * 2 = 16; EME shares one slope, giving 13; a varying panel has one slope and one threshold,
// giving 6 for any number of raters.
TEST(ControlFile, DerivedSizesOfEachDesign) {
  struct Case {
    const char* name;
    int NITEMS, MC, IEME, IVARY;
    int NSLOPE, NTHR, NV;
  };
  const Case cases[] = {
      {"4 items, 3 levels", 4, 3, 0, 0, 4, 4, 16}, {"EME, 4 items, 3 levels", 4, 3, 1, 0, 1, 4, 13},
      {"varying panel", 6, 2, 1, 1, 1, 1, 6},      {"2 items, 3 levels", 2, 3, 0, 0, 2, 2, 10},
      {"one item", 1, 2, 0, 0, 1, 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.NITEMS = c.NITEMS;
    s.MC = c.MC;
    s.IEME = c.IEME;
    s.IVARY = c.IVARY;
    const RunState rs = read(head(s));
    EXPECT_EQ(rs.NSLOPE, c.NSLOPE);
    EXPECT_EQ(rs.NTHR, c.NTHR);
    EXPECT_EQ(rs.NV, c.NV);
    // No parameter is fixed here, so all NV of them stay free.
    EXPECT_EQ(rs.NPAR, c.NV);
    if (c.IVARY == 1) {
      EXPECT_EQ(rs.IEME, 0);  // forced off for a varying panel
    }
  }
}

TEST(ControlFile, RepeatedAndUnusedFixedEntriesStillCount) {
  Settings s;
  s.IFIX[0] = 3;
  s.IFIX[2] = 3;
  s.IFIX[4] = 20;  // beyond NV = 16: holds nothing, still counted
  const RunState rs = read(head(s));
  // NPAR drops by one for each nonzero entry, without checking for duplicates or range: 3, 3 and
  // 20 take off three, though only parameter 3 is held.
  EXPECT_EQ(rs.NPAR, 16 - 3);
  EXPECT_EQ(rs.IFIX(1), 3);
  EXPECT_EQ(rs.IFIX(2), 0);
}

TEST(ControlFile, SettingsReadFromTheirColumns) {
  // Values anywhere in columns 1-4, text after them ignored; -999 fills the
  // field; an empty line reads 0.
  std::string t =
      "My title\r\n9999 limit\r\n   0\r\n\r\n 21\r\n4\r\n3\r\n1\r\n\r\n0\r\n1\r\n-999\r\n\r\n0\r\n";
  for (int i = 0; i < 10; ++i) t += "\r\n";
  const RunState rs = read(t);
  // The title is padded with blanks to 72 characters, 8 + 64 here, and the carriage return is not
  // part of it.
  EXPECT_EQ(rs.TITLE, "My title" + std::string(64, ' '));
  EXPECT_EQ(rs.MAXFN, 9999);
  EXPECT_EQ(rs.INDEXD, 0);
  EXPECT_EQ(rs.NLEV, 21);
  EXPECT_EQ(rs.IOGIVE, 0);  // empty: logistic, no ogive line
  EXPECT_EQ(rs.IACCUR, -999);
}

TEST(ControlFile, StartValuesInParameterOrder) {
  Settings s;
  std::string t = head(s);
  // 16 start values on lines 25 to 40: 1, 2, ..., 16 written without a
  // point, so they read as hundredths.
  for (int i = 1; i <= 16; ++i) t += std::to_string(i) + "\n";
  std::istringstream in(t);
  LineReader r(in, "INPUT.RPS");
  RunState rs;
  read_control(rs, r);
  read_start_values(rs, r, parameter_meaning);
  // Parameters 1 to 4 describe the latent distributions, 5 to 8 are the slopes and 9 to 16 the
  // thresholds, two per item. So SLOPE(4) comes from X(8) = 0.08.
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(rs.X(i), i / 100.0);
  // Item 2's thresholds for levels 2 and 3 are parameters 11 and 12.
  unpack(rs);
  EXPECT_EQ(rs.THRESH(2, 2), 0.11);
  EXPECT_EQ(rs.THRESH(2, 3), 0.12);
  EXPECT_EQ(rs.SLOPE(4), 0.08);
  EXPECT_EQ(rs.PREV(2), 0.04);
}

TEST(ControlFile, MissingStartValueNamesTheParameter) {
  Settings s;
  std::string t = head(s) + "100\n100\n";
  std::istringstream in(t);
  LineReader r(in, "INPUT.RPS");
  RunState rs;
  read_control(rs, r);
  try {
    read_start_values(rs, r, parameter_meaning);
    ADD_FAILURE();
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.line, 27);
    EXPECT_NE(
        e.message.find("start value of parameter 3 (standard deviation of latent distribution 2)"),
        std::string::npos)
        << e.message;
  }
}

TEST(ControlFile, VaryingPanelWithMoreThanTwoLevelsStopsAfterLine14) {
  Settings s;
  s.IVARY = 1;
  // Only 14 lines: the fixed-parameter lines are never read.
  std::string fourteen = "Test\n500\n0\n0\n21\n4\n3\n2\n1\n0\n1\n1\n0\n1\n";
  const RunEnd e = read_fails(fourteen);
  // This end has its own kind, unlike the InputError of the table limits below.
  EXPECT_EQ(e.kind, EndKind::DesignCheck);
  s.MC = 2;
  EXPECT_NO_THROW(read(head(s)));
}

TEST(ControlFile, DesignsBeyondTheTablesAreRejectedWithTheirLimit) {
  struct Case {
    const char* name;
    Settings s;
    int line;
    const char* says;
  };
  // Applies one change to the default settings, so a case differs from a readable design only in
  // what it lists.
  auto with = [](auto f) {
    Settings s;
    f(s);
    return s;
  };
  const Case cases[] = {
      {"NLEV 1", with([](Settings& s) { s.NLEV = 1; }), 5, "NLEV"},
      {"NLEV 52", with([](Settings& s) { s.NLEV = 52; }), 5, "51"},
      {"MC 1", with([](Settings& s) { s.MC = 1; }), 7, "MC"},
      {"MC 6", with([](Settings& s) { s.MC = 6; }), 7, "MC"},
      {"no items", with([](Settings& s) { s.NITEMS = 0; }), 6, "NITEMS"},
      {"9 items", with([](Settings& s) {
         // Two levels give 2^9 = 512 cells, one item past the 2^8 = 256 that still pass.
         s.NITEMS = 9;
         s.MC = 2;
       }),
       6, "8"},
      {"21 raters", with([](Settings& s) {
         s.NITEMS = 21;
         // Two levels are needed here, as a varying panel with more would stop as a DesignCheck
         // instead.
         s.MC = 2;
         s.IVARY = 1;
       }),
       6, "20"},
      {"full table of 3^6 cells", with([](Settings& s) {
         s.NITEMS = 6;
         s.IEME = 1;
       }),
       6, "729"},
      {"28 parameters", with([](Settings& s) {
         s.NITEMS = 8;
         s.INDEXD = 1;
       }),
       0, "NV = 28"},
      {"IFIX -1", with([](Settings& s) { s.IFIX[3] = -1; }), 18, "IFIX(4)"},
      {"IFIX 26", with([](Settings& s) { s.IFIX[9] = 26; }), 24, "26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunEnd e = read_fails(head(c.s));
    EXPECT_EQ(e.kind, EndKind::InputError);
    EXPECT_EQ(e.file, "INPUT.RPS");
    EXPECT_EQ(e.line, c.line);
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  }
  // The limits themselves pass: 8 dichotomous items, 3 items of 5 levels,
  // 20 raters, an indexed table of 8 items with 3 levels under EME (NV 21).
  for (auto s : {with([](Settings& t) {
                   t.NITEMS = 8;
                   t.MC = 2;
                 }),
                 with([](Settings& t) {
                   t.NITEMS = 3;
                   t.MC = 5;
                 }),
                 with([](Settings& t) {
                   t.NITEMS = 20;
                   t.MC = 2;
                   t.IVARY = 1;
                 }),
                 with([](Settings& t) {
                   t.NITEMS = 8;
                   t.MC = 3;
                   t.INDEXD = 1;
                   t.IEME = 1;
                 }),
                 with([](Settings& t) { t.NLEV = 2; }), with([](Settings& t) { t.NLEV = 51; })}) {
    EXPECT_NO_THROW(read(head(s)));
  }
}

TEST(ControlFile, ShortFileAndBadCharacter) {
  const RunEnd e1 = read_fails("Title\n500\n0\n");
  // Three lines are present, so the fourth, INDEXD, is the first one missing.
  EXPECT_EQ(e1.line, 4);
  EXPECT_NE(e1.message.find("INDEXD"), std::string::npos) << e1.message;
  const RunEnd e2 = read_fails("Title\n500\n0\n0\n2x\n");
  EXPECT_EQ(e2.line, 5);
  EXPECT_NE(e2.message.find("\"2x\""), std::string::npos) << e2.message;
}

}  // namespace
}  // namespace rps
