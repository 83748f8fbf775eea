// The program under limits of the machine: memory that grows with the
// number of starts only by a few hundred bytes a start, a clean error when
// the address space is too small, and fewer threads when the system gives
// no more. Kept out of the valgrind pass (limits on the address space and
// valgrind do not mix).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::RunLimits;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Two raters on two levels: a fit of a few hundred evaluations.
void lay_small_case(const TempDir& dir) {
  write_file(dir / "INPUT.RPS", test::two_rater_control("Resources"));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
  fs::permissions(dir.path(), fs::perms::all);
  for (const char* f : {"INPUT.RPS", "DATA.RPS"}) fs::permissions(dir / f, fs::perms::all);
}

TEST(Resources, MemoryOfManyStartsStaysSmall) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
  TempDir few, many;
  lay_small_case(few);
  lay_small_case(many);
  const auto a = run_rpse(few.path(), {"--starts", "4", "--jobs", "4"});
  // 12 000 screened starts, 1 500 continued.
  const auto b = run_rpse(many.path(), {"--starts", "1500", "--jobs", "4"});
  ASSERT_EQ(a.status, kExitConverged) << a.out;
  ASSERT_EQ(b.status, kExitConverged) << b.out;
  // Keeping each start's console, trace and report took about 200 KB a
  // start (600 MB here); the outcome alone is a few hundred bytes.
  const long grown_kb = b.max_rss_kb - a.max_rss_kb;
  EXPECT_LT(grown_kb, 20 * 1024) << a.max_rss_kb << " KB with 4 starts, " << b.max_rss_kb
                                 << " KB with 1500";
}

TEST(Resources, AddressSpaceTooSmallEndsWithTheErrorLine) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  TempDir dir;
  lay_small_case(dir);
  write_file(dir / "OUTPUT.RPS", "old report\r\n");
  RunLimits limits;
  limits.max_address_bytes = 40L << 20;  // a plain run needs less than 30 MB
  const auto plain = run_rpse(dir.path(), {}, limits);
  ASSERT_EQ(plain.status, kExitConverged) << plain.out;
  const std::string report = read_file(dir / "OUTPUT.RPS");
  // 100 000 start vectors alone take some 45 MB.
  const auto r = run_rpse(dir.path(), {"--starts", "100000", "--jobs", "2"}, limits);
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find(" <<ERROR>>  the memory of the machine ran out; run stopped.\r\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), report);
}

TEST(Resources, NoThreadsToBeHadRunsTheStartsOnOne) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run as another user with a process limit";
  if (kSanitized) GTEST_SKIP() << "the leak checker needs a thread of its own at the exit";
  TempDir free_dir, limited_dir;
  lay_small_case(free_dir);
  lay_small_case(limited_dir);
  const auto a = run_rpse(free_dir.path(), {"--starts", "6", "--jobs", "4"});
  RunLimits limits;
  limits.unprivileged = true;
  limits.max_processes = 1;  // the process itself: no thread can be made
  const auto b =
      run_rpse(limited_dir.path(), {"--starts", "6", "--jobs", "4", "--bootstrap", "4"}, limits);
  ASSERT_EQ(a.status, kExitConverged) << a.out;
  EXPECT_EQ(b.status, kExitConverged) << b.out << b.err;
  EXPECT_NE(b.err.find("starts screened on 1 threads"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("bootstrap replicates on 1 thread:"), std::string::npos) << b.err;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out", "MULTISTART.RPS"}) {
    EXPECT_EQ(read_file(limited_dir / f), read_file(free_dir / f)) << f;
  }
}

// rpse import of a million rows (14 MB) counts the patterns as it reads:
// it fits in 64 MB of address space (it needed 464 MB when it kept every
// row), and writes the table of the same counts as a small one would; and
// --classify of the same table.
TEST(Resources, ImportOfAMillionRowsNeedsLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  TempDir dir;
  std::string csv = "P1,P2,P3,P4,P5,P6,P7\n";
  csv.reserve(14'000'100);
  long first = 0;  // rows of pattern 1 1 1 1 1 1 1
  for (long r = 0; r < 1'000'000; ++r) {
    std::string row;
    for (int i = 0; i < 7; ++i) row += std::string(i ? "," : "") + (((r >> i) & 1) ? "2" : "1");
    first += row == "1,1,1,1,1,1,1" ? 1 : 0;
    csv += row + "\n";
  }
  write_file(dir / "m.csv", csv);
  csv.clear();
  csv.shrink_to_fit();
  RunLimits limits;
  limits.max_address_bytes = 64L << 20;
  const auto r = run_rpse(dir.path(), {"import", "m.csv"}, limits);
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
  EXPECT_NE(r.err.find("1000000 rows of ratings read, 1000000 cases in the table"),
            std::string::npos)
      << r.err;
  const std::string data = read_file(dir / "DATA.RPS");
  EXPECT_EQ(data.substr(0, data.find(' ')), std::to_string(first));
  // --classify keeps the table's text and 16 bytes a row, not the rows'
  // fields: 192 MB of address space suffice (it took 502 MB).
  limits.max_address_bytes = 192L << 20;
  const auto c = run_rpse(dir.path(), {"--quiet", "--classify", "m.csv", "c.csv"}, limits);
  ASSERT_EQ(c.status, kExitConverged) << c.out << c.err;
  const std::string classified = read_file(dir / "c.csv");
  EXPECT_EQ(std::count(classified.begin(), classified.end(), '\n'), 1'000'001);
}

// A line of 400 MB is refused at its first 64 KiB, in little time and
// memory (it was read whole first: 17 s and 1.2 GB). The file is sparse:
// its 400 MB of zero bytes take no room on the disk.
TEST(Resources, GiantLineIsRefusedEarly) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  TempDir dir;
  write_file(dir / "g.csv", "A,B\n1,");
  fs::resize_file(dir / "g.csv", 400L << 20);
  RunLimits limits;
  limits.max_address_bytes = 64L << 20;
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = run_rpse(dir.path(), {"import", "g.csv"}, limits);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("g.csv line 2: a field of the row that begins on this line is longer "
                       "than 65536 bytes (64 KiB)"),
            std::string::npos)
      << r.out;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
  EXPECT_LT(r.max_rss_kb, 32 * 1024);
}

}  // namespace
}  // namespace rps
