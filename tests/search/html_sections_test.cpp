// --html with the options that fit again (several starts, the bootstrap,
// both comparisons): each adds its section, the one-class model its own
// figure, and a second run replaces the page whole. In this folder since
// it runs many searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/run_end.h"
#include "tests/support/html_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

TEST(HtmlPage, SearchesBootstrapAndComparisonsAddTheirSections) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  const auto r =
      run_rpse(dir.path(), {"--quiet", "--html", "p.html", "--starts", "2", "--bootstrap", "2",
                            "--compare-one-class", "--compare-latent-class", "--jobs", "2"});
  ASSERT_NE(r.status, kExitError) << r.out << r.err;
  const std::string page = read_file(dir / "p.html");
  EXPECT_EQ(test::html_nesting_problem(page), "");
  for (const char* s : {"id=\"search\"", "Distinct optima", "id=\"bootstrap\"", "id=\"one-class\"",
                        "id=\"latent-class\"", "95% percentile interval", "id=\"residuals\"",
                        "standardized residual"}) {
    EXPECT_NE(page.find(s), std::string::npos) << s;
  }
  // The fitted model and the one-class model, each its own figure.
  EXPECT_EQ(occurrences(page, "<svg "), 2u);
  EXPECT_NE(page.find("id=\"figure2-"), std::string::npos);
  // A second run replaces the page whole and leaves no temporary.
  const auto again = run_rpse(dir.path(), {"--quiet", "--html", "p.html"});
  ASSERT_NE(again.status, kExitError) << again.out << again.err;
  const std::string second = read_file(dir / "p.html");
  EXPECT_EQ(occurrences(second, "<svg "), 1u);
  EXPECT_EQ(second.find("id=\"search\""), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace rps
