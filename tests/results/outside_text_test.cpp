// Names from RATERS.json on their way to the warnings and the figure: shown
// escaped and short, while the machine-readable results keep them exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_summary.h"
#include "model/likelihood.h"
#include "results/figure.h"
#include "results/rater_names.h"
#include "results/warnings.h"
#include "run/file_names.h"
#include "tests/support/designs.h"
#include "tests/support/shown_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::shown_text_problem;

const std::string kEsc = "\x1b[2J";

const std::string kFormat = std::string("\"") + kRatersFormat + "\"";

// Both arguments are pasted in as JSON text, without quoting or escaping, so callers pass complete
// arrays.
std::string names_file(const std::string& raters, const std::string& levels = R"(["1", "2"])") {
  return R"({"format": )" + kFormat + R"(, "raters": )" + raters + R"(, "levels": )" + levels + "}";
}

// A fitted design of two dichotomous items, as a run leaves it.
struct Fitted {
  // rs.console and summary.fitted point at members of this same object, so a moved Fitted would
  // leave them pointing at the old one.
  RunState rs;
  std::ostringstream console;
  RunSummary summary;
  Fitted() {
    rs.console = &console;
    std::mt19937 gen(5);
    test::make_design(rs, {"2 items", 2, 2, 11, 0, 0, 0, 1, 0}, gen);
    // No search runs: OBJFUN is called once on the design, and the outcome of a converged run is
    // then set by hand.
    OBJFUN(rs);
    summary.fitted = &rs;
    summary.status = 0;
    summary.flag = 1;
  }
};

TEST(RaterNamesText, AWarningQuotesTheFileEscapedAndShort) {
  struct Case {
    const char* name;
    std::string text;
    const char* said;
  };
  // Where a case has long filler, the character to be escaped follows it, so both the length and
  // the tail of a quotation are put to the test.
  const Case cases[] = {
      {"an unclosed string of 900 KB",
       R"({"format": )" + kFormat + R"(, "raters": [")" + std::string(900000, 'n') + kEsc,
       "not valid JSON ("},
      {"a raw escape in a string", R"({"format": ")" + kEsc + "\"}", "not valid JSON ("},
      {"a name twice", names_file("[\"\\u001b[2J\", \"\\u001b[2J\"]"), "twice"},
      {"a name that is not a string",
       names_file("[\"a\", {\"x\": \"" + std::string(100000, 'x') + "\\u001b\"}]"),
       "not a string in quotes"},
      {"a format of 100 KB", R"({"format": ")" + std::string(100000, 'f') + "\\u202e\"}",
       "the format is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RaterNames n = parse_rater_names(c.text, 2, 2);
    // The failure message is cut to 300 bytes, as a warning that wrongly quoted its input could
    // run to 900 KB.
    EXPECT_NE(n.warning.find(c.said), std::string::npos) << n.warning.substr(0, 300);
    EXPECT_EQ(shown_text_problem(n.warning), "");
    Fitted m;
    m.summary.names_warning = n.warning;
    std::ostringstream err;
    write_warnings(m.summary, err);
    EXPECT_EQ(shown_text_problem(err.str()), "");
    // Finding the closing words shows that shortening the quoted part did not cost the warning its
    // end.
    EXPECT_NE(err.str().find("; the file is ignored"), std::string::npos);
  }
}

TEST(RaterNamesText, TheFigureShowsNamesEscaped) {
  Fitted m;
  RunSummary& summary = m.summary;
  const RaterNames n = parse_rater_names(
      names_file("[\"Ames\\u001b[2J\", \"Bo\\u202eLind\"]", "[\"lo\\u0085w\", \"high\"]"), 2, 2);
  // Stops the test here, before raters[0] is read from a result that may hold no names.
  ASSERT_EQ(n.warning, "");
  ASSERT_EQ(n.raters[0], "Ames" + kEsc);  // exactly as the file has it
  summary.rater_names = n.raters;
  summary.level_labels = n.levels;
  const std::vector<std::string> texts = figure_texts(summary);
  // Compares whole strings, so a name must be a figure text of its own, not part of a longer one.
  const auto has = [&](const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  // The doubled backslash makes the expected text four visible characters, \x1b, where the name
  // holds one ESC byte.
  EXPECT_TRUE(has("Ames\\x1b[2J"));
  EXPECT_TRUE(has("Bo\\u202eLind"));
  EXPECT_TRUE(has("lo\\u0085w"));
  for (const std::string& t : texts) EXPECT_EQ(shown_text_problem(t), "") << t;
}

}  // namespace
}  // namespace rps
