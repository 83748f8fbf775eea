#include "data/startv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(StartValueFile, WrittenInTwentyColumnsWithTenDecimals) {
  TempDir dir;
  RunState rs;
  rs.dir = dir.path();
  rs.NV = 4;
  rs.X(1) = 0.5;
  rs.X(2) = -1.25;
  rs.X(3) = 1.0 / 3.0;
  rs.X(4) = 1e12;
  STARTV(rs, 1);
  EXPECT_EQ(read_file(dir / "START.RPS"),
            "        0.5000000000\r\n"
            "       -1.2500000000\r\n"
            "        0.3333333333\r\n"
            "********************\r\n");  // too wide for 20 columns
  // Nothing but START.RPS is left in the folder.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(StartValueFile, ReadsBackRoundedToTenDecimals) {
  TempDir dir;
  RunState rs;
  rs.dir = dir.path();
  rs.NV = 6;
  const double values[] = {0.123456789012345, -2.5, 1e-12, 9.87654321098765, 0.5, -0.0};
  for (int i = 1; i <= 6; ++i) rs.X(i) = values[i - 1];
  STARTV(rs, 1);
  RunState back;
  back.dir = dir.path();
  back.NV = 6;
  back.X(7) = 42.0;  // beyond NV: left alone
  STARTV(back, 0);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(back.X(i), std::round(values[i - 1] * 1e10) / 1e10) << i;
  }
  EXPECT_EQ(back.X(7), 42.0);
}

// The searches from several starts round their start vectors with
// as_saved: each value must be exactly what a run reads back from the file
// that STARTV writes, the bound 0.999f and a value too wide for the file
// included (that one stays as it was).
TEST(StartValueFile, AsSavedIsWhatTheFileReadsBack) {
  TempDir dir;
  RunState rs;
  rs.dir = dir.path();
  const double values[] = {
      0.123456789012345, static_cast<double>(0.999f), -2.00000000005, 1.0 / 3.0, 5e-11, -0.0};
  rs.NV = 6;
  for (int i = 1; i <= 6; ++i) rs.X(i) = values[i - 1];
  std::string text;
  rs.start_sink = &text;
  STARTV(rs, 1);
  std::string lines;
  for (const double v : values) lines += start_value_text(v) + "\r\n";
  EXPECT_EQ(text, lines);
  write_file(dir / "START.RPS", text);
  RunState back;
  back.dir = dir.path();
  back.NV = 6;
  STARTV(back, 0);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(as_saved(values[i - 1]), back.X(i)) << i;
  EXPECT_EQ(as_saved(1e12), 1e12);
}

TEST(StartValueFile, HandMadeFilesAndLongerFiles) {
  TempDir dir;
  write_file(dir / "START.RPS", "1\n  0.5 comment\n\n2.5E-1\n7\n8\n9\n10\n11\n12\n13\n14\n");
  RunState rs;
  rs.dir = dir.path();
  rs.NV = 6;
  STARTV(rs, 0);
  EXPECT_EQ(rs.X(1), 1.0);  // no implied decimals here
  EXPECT_EQ(rs.X(2), 0.5);
  EXPECT_EQ(rs.X(3), 0.25);
  EXPECT_EQ(rs.X(6), 9.0);
}

TEST(StartValueFile, ReadErrors) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    const char* says;
  };
  const Case cases[] = {
      {"missing", nullptr, "did not exist and was created empty"},
      {"too short", "1\n2\n", "parameter 3"},
      {"not a number", "1\n2\nabc\n4\n", "\"abc\""},
      {"overflowed field", "1\n2\n********************\n4\n", "parameter 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.text != nullptr) write_file(dir / "START.RPS", c.text);
    RunState rs;
    rs.dir = dir.path();
    rs.NV = 4;
    try {
      STARTV(rs, 0);
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.kind, EndKind::InputError);
      EXPECT_EQ(e.file, "START.RPS");
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "START.RPS"));
  }
}

TEST(StartValueFile, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  write_file(dir / "START.RPS", "old\n");
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  RunState rs;
  rs.dir = dir.path();
  rs.NV = 1;
  rs.X(1) = 1.0;
  if (access(dir.path().c_str(), W_OK) == 0)
    GTEST_SKIP() << "running as root: folder stays writable";
  EXPECT_THROW(STARTV(rs, 1), RunEnd);
  EXPECT_EQ(read_file(dir / "START.RPS"), "old\n");
}

TEST(StartValueFile, AFolderNamedStartIsAnError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "START.RPS");
  RunState rs;
  rs.dir = dir.path();
  rs.NV = 1;
  EXPECT_THROW(STARTV(rs, 1), RunEnd);
  EXPECT_THROW(STARTV(rs, 0), RunEnd);
}

}  // namespace
}  // namespace rps
