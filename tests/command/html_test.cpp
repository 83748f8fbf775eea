// --html FILE as a user gives it: the page of an imported case holds the
// run's warnings, the readers' first, the fit and the raters' names
// (escaped), and the files of the plain run stay as they are. The sections
// of the options that fit again are tested in tests/search.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run/fields.h"
#include "run/input_notes.h"
#include "run/run_end.h"
#include "run/text.h"
#include "tests/support/html_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

// Three raters, one of them named to break a page that did not escape.
void import_hostile(const TempDir& dir) {
  write_file(dir / "t.csv",
             "\"<script>&\"\"'\",B <b>,C\n1,1,1\n1,2,1\n2,1,2\n2,2,2\n1,1,1\n2,2,2\n2,2,1\n1,1,1\n"
             "1,1,2\n2,2,2\n1,2,2\n2,1,1\n");
  const auto r = run_rpse(dir.path(), {"import", "t.csv"});
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

TEST(Html, ThePageHoldsTheRunAndThePlainFilesStayAsTheyAre) {
  TempDir plain, dir;
  import_hostile(plain);
  import_hostile(dir);
  const auto p = run_rpse(plain.path(), {"--quiet"});
  const auto r = run_rpse(dir.path(), {"--quiet", "--html", "p.html", "--json", "r.json"});
  ASSERT_EQ(r.status, p.status) << r.out << r.err;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(dir / f), read_file(plain / f)) << f;
  }
  const std::string page = read_file(dir / "p.html");
  const auto results = nlohmann::json::parse(read_file(dir / "r.json"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\r\n", 0), 0u);
  EXPECT_EQ(test::html_nesting_problem(page), "");
  EXPECT_NE(page.find("&lt;script&gt;&amp;&quot;&#39;"), std::string::npos);
  EXPECT_NE(page.find("B &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find(trimmed(fmt_fix(results["fit"]["g2"].get<double>(), 40, 4))),
            std::string::npos);
  ASSERT_FALSE(results["warnings"].empty());
  for (const auto& w : results["warnings"]) {
    EXPECT_NE(page.find(html_escaped(w.get<std::string>())), std::string::npos) << w;
  }
  EXPECT_EQ(occurrences(page, "<svg "), 1u);
  // Without the options that fit again, no section of theirs.
  for (const char* s : {"id=\"search\"", "id=\"bootstrap\"", "id=\"one-class\""}) {
    EXPECT_EQ(page.find(s), std::string::npos) << s;
  }
}

// The warnings of the readers, printed while the files are read, are on
// the page too, before those of the fit, with one search or several.
TEST(Html, TheReadersWarningsStandBeforeTheFitsOwn) {
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, std::vector<std::string>{"--starts", "2", "--jobs", "2"}}) {
    SCOPED_TRACE(more.size());
    TempDir dir;
    test::copy_example(dir.path(), "neurologists");
    write_file(dir / "DATA.RPS", read_file(dir / "DATA.RPS") + "99\r\n");
    std::vector<std::string> args = {"--quiet", "--html", "p.html"};
    args.insert(args.end(), more.begin(), more.end());
    const auto r = run_rpse(dir.path(), args);
    ASSERT_NE(r.status, kExitError) << r.out << r.err;
    const std::string said = "DATA.RPS line 5: 1 number stands after the last value";
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    const std::string page = read_file(dir / "p.html");
    const std::size_t reader = page.find("<li>" + said);
    const std::size_t bound =
        page.find("<li>parameter 5 (slope of item 1) ends on its upper bound");
    EXPECT_NE(reader, std::string::npos);
    EXPECT_NE(bound, std::string::npos);
    EXPECT_LT(reader, bound);
  }
}

}  // namespace
}  // namespace rps
