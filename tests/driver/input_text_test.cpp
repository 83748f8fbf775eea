// Text from the user's files as the whole program meets it: a title with
// control characters, a negative frequency and an overlong line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

// A control file for two dichotomous raters on 11 latent levels, holding
// parameter 2, with the given title.
std::string control(const std::string& title) {
  std::vector<std::string> ls = {title, "500", "0", "0", "11", "2", "2", "2",
                                 "1",   "0",   "1", "1", "0",  "0", "2"};
  for (int i = 0; i < 9; ++i) ls.push_back("");
  for (const char* v : {"1.0", "1.0", "1.0", "0.4", "1.5", "1.5", "-0.5", "0.5"}) ls.push_back(v);
  return lines(ls);
}

// Where `text` holds a control character that is not part of a CR LF line
// end, or a line end that is not CR LF; npos when there is none.
std::size_t stray_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (u < 32 || u == 127) return i;
  }
  return std::string::npos;
}

TEST(InputText, NoWrittenLineHoldsAControlCharacterOfTheTitle) {
  TempDir dir;
  const char raw[] = "Raters\0A\tB\x1b[2J\rC\x7f\x01 caf\xc3\xa9";
  const std::string title(raw, sizeof raw - 1);
  write_file(dir / "INPUT.RPS", control(title));
  write_file(dir / "DATA.RPS", "10 2 3 10\n");
  const auto r = run_rpse(dir.path());
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  const std::string report = read_file(dir / "OUTPUT.RPS");
  EXPECT_NE(report.find("TITLE:  Raters A B [2J C   caf\xc3\xa9"), std::string::npos);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"console", r.out},
                                   {"OUTPUT.RPS", report},
                                   {"START.RPS", read_file(dir / "START.RPS")},
                                   {"step.out", read_file(dir / "step.out")}}) {
    const std::size_t at = stray_control(text);
    EXPECT_EQ(at, std::string::npos)
        << name << ": byte " << static_cast<int>(static_cast<unsigned char>(text[at])) << " at "
        << at;
  }
}

TEST(InputText, RefusedDataStopTheRunBeforeTheFit) {
  struct Case {
    const char* name;
    std::string data;
    const char* console;
  };
  const Case cases[] = {
      {"negative frequency", "10 2\n-5 10\n",
       " <<ERROR>>  DATA.RPS line 2: the frequency of cell 3 is -5, a negative number of cases; "
       "run stopped.\r\n"},
      {"a line of 1 MB", "10 2 3 10" + std::string(1 << 20, ' ') + "\n",
       " <<ERROR>>  DATA.RPS line 1: the line is longer than 65536 characters; run stopped.\r\n"},
      {"too many digits", "1" + std::string(400, '0') + " 2 3 10\n",
       " <<ERROR>>  DATA.RPS line 1: the frequency of cell 1 of the full table: number out of "
       "range (beyond the largest double, about 1.8E308), found "
       "\"10000000000000000000000000000000...\" (401 characters); run stopped.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "INPUT.RPS", control("Refused data"));
    write_file(dir / "DATA.RPS", c.data);
    const auto r = run_rpse(dir.path());
    EXPECT_EQ(r.status, kExitError);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "");  // no report
  }
}

}  // namespace
}  // namespace rps
