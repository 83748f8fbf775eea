// Faults of the machine: folders and files that cannot be written or read,
// and a full disk. Each run must end with one clear message naming the file
// and exit status 1, and must never leave a half-written START.RPS.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::read_file;
using test::run_rpse;
using test::RunLimits;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

constexpr auto kAll = fs::perms::all;
constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kReadExec =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

std::string control(int iprev, int maxfn = 2000) {
  return test::two_rater_control("Faults", iprev, maxfn);
}

const std::string kOldStart = "old start values\r\n";

// A case folder that the unprivileged program may read and write.
void lay_case(const TempDir& dir, int iprev = 0, int maxfn = 2000) {
  write_file(dir / "INPUT.RPS", control(iprev, maxfn));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
  for (const char* f : {"INPUT.RPS", "DATA.RPS"}) fs::permissions(dir / f, kAll);
  fs::permissions(dir.path(), kAll);
}

bool no_temporary_files(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().find(".new-") != std::string::npos) return false;
  }
  return true;
}

void expect_error(const test::RunResult& r, const std::string& file) {
  EXPECT_EQ(r.status, kExitError) << r.out;
  EXPECT_NE(r.out.find(" <<ERROR>>  " + file), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<<ERROR>>"), r.out.rfind("<<ERROR>>")) << "one message only: " << r.out;
}

TEST(Faults, FolderThatCannotBeWritten) {
  TempDir dir;
  lay_case(dir);
  fs::permissions(dir.path(), kReadExec);
  const auto r = run_rpse(dir.path(), {}, RunLimits{true, -1});
  expect_error(r, "OUTPUT.RPS");
  EXPECT_FALSE(fs::exists(dir / "START.RPS"));
}

TEST(Faults, FolderThatCannotBeWrittenKeepsTheOldStartFile) {
  TempDir dir;
  lay_case(dir);
  write_file(dir / "OUTPUT.RPS", "");
  write_file(dir / "START.RPS", kOldStart);
  fs::permissions(dir / "OUTPUT.RPS", kAll);
  fs::permissions(dir / "START.RPS", kAll);
  fs::permissions(dir.path(), kReadExec);
  const auto r = run_rpse(dir.path(), {}, RunLimits{true, -1});
  expect_error(r, "START.RPS");
  EXPECT_EQ(read_file(dir / "START.RPS"), kOldStart);
}

TEST(Faults, ReportFileThatCannotBeOpened) {
  TempDir dir;
  lay_case(dir);
  write_file(dir / "OUTPUT.RPS", "old report\r\n");
  write_file(dir / "START.RPS", kOldStart);
  fs::permissions(dir / "OUTPUT.RPS", kReadOnly);
  const auto r = run_rpse(dir.path(), {}, RunLimits{true, -1});
  expect_error(r, "OUTPUT.RPS");
  EXPECT_EQ(read_file(dir / "START.RPS"), kOldStart);  // stopped before the start values
  EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "old report\r\n");
}

TEST(Faults, StartFileThatIsAFolder) {
  for (int iprev : {0, 1}) {
    SCOPED_TRACE(iprev);
    TempDir dir;
    lay_case(dir, iprev);
    fs::create_directory(dir / "START.RPS");
    const auto r = run_rpse(dir.path());
    expect_error(r, "START.RPS");
    EXPECT_TRUE(fs::is_directory(dir / "START.RPS"));
    EXPECT_TRUE(no_temporary_files(dir));
    EXPECT_EQ(fs::file_size(dir / "OUTPUT.RPS"), 0u);
  }
}

TEST(Faults, StartFileThatCannotBeRead) {
  TempDir dir;
  lay_case(dir, 1);
  write_file(dir / "START.RPS", "1\n1\n1\n0.4\n1\n1\n0\n0\n");
  fs::permissions(dir / "START.RPS", fs::perms::none);
  const auto r = run_rpse(dir.path(), {}, RunLimits{true, -1});
  expect_error(r, "START.RPS");
  fs::permissions(dir / "START.RPS", kAll);
  EXPECT_EQ(read_file(dir / "START.RPS"), "1\n1\n1\n0.4\n1\n1\n0\n0\n");
}

TEST(Faults, FullDiskWhileTheStartValuesAreSaved) {
  TempDir dir;
  lay_case(dir);
  write_file(dir / "START.RPS", kOldStart);
  // Eight start values take 176 bytes; the disk takes 100.
  const auto r = run_rpse(dir.path(), {}, RunLimits{false, 100});
  expect_error(r, "START.RPS");
  EXPECT_EQ(read_file(dir / "START.RPS"), kOldStart);
  EXPECT_TRUE(no_temporary_files(dir));
}

TEST(Faults, FullDiskWhileTheReportIsWritten) {
  TempDir dir;
  // Three evaluations, so that the console (a file here too) stays short.
  lay_case(dir, 0, 3);
  write_file(dir / "OUTPUT.RPS", "old report\r\n");
  // The start values (176 bytes) fit, the report (some 3 KB) does not.
  const auto r = run_rpse(dir.path(), {}, RunLimits{false, 1000});
  expect_error(r, "OUTPUT.RPS");
  EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "old report\r\n");
  // The run stopped before the report's save: START.RPS still holds the
  // control-file start values, complete.
  EXPECT_EQ(read_file(dir / "START.RPS"),
            lines({"        1.0000000000", "        1.0000000000", "        1.0000000000",
                   "        0.4000000000", "        1.5000000000", "        1.5000000000",
                   "       -0.5000000000", "        0.5000000000"}));
  EXPECT_TRUE(no_temporary_files(dir));
}

}  // namespace
}  // namespace rps
