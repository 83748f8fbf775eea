// The raters' names of RATERS.json in every output that names a rater:
// DETAILS.RPS, the JSON results, both CSV tables and the figure. Texts for
// people show a name escaped and cut; machine-readable files keep it
// exactly. Without RATERS.json, or with one that is ignored, every output
// numbers the raters and is the same byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results/results_csv.h"
#include "run/text.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using nlohmann::json;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

// RATERS.json for the anaesthetists' four raters and four levels.
std::string raters_file(const std::vector<std::string>& names) {
  json j = {{"format", "rpse raters 1"}, {"source", "ratings.csv"},
            {"delimiter", ","},          {"raters", names},
            {"columns", {2, 3, 4, 5}},   {"levels", {"I", "II", "III", "IV"}},
            {"numeric_levels", false},   {"layout", "full"}};
  return j.dump() + "\n";
}

// `j` without the members that name raters, at any depth.
json without_names(json j) {
  if (j.is_object()) {
    j.erase("rater");
    j.erase("rater_names");
  }
  if (j.is_structured()) {
    for (auto& v : j) v = without_names(v);
  }
  return j;
}

// Whether `j` holds a member `key` at any depth.
bool holds_key(const json& j, const std::string& key) {
  if (j.is_object() && j.contains(key)) return true;
  if (j.is_structured()) {
    for (const auto& v : j) {
      if (holds_key(v, key)) return true;
    }
  }
  return false;
}

TEST(RaterNamesInEveryOutput, NamedWithNamesNumberedWithout) {
  // A long name (with a comma, quoted in the CSV), one with an escape
  // sequence that would colour a terminal, and one beyond ASCII.
  const std::string long_name =
      "Ngaio Marsh-Wellington, " + std::string(300, 'W') + " of the Dunedin branch";
  const std::vector<std::string> names = {"Zephyrine Quast", "Bo\x1b[31mLind", long_name,
                                          "\xC3\x9Cnal \xC3\x87"
                                          "elik"};
  const std::vector<std::string> shown_names = {"Zephyrine Quast", "Bo\\x1b[31mLind",
                                                shortened_text(long_name, 40),
                                                "\xC3\x9Cnal \xC3\x87"
                                                "elik"};
  ASSERT_EQ(shown_names[2], "Ngaio Marsh-Wellington, WWWWWWWWWWWWWWW\xE2\x80\xA6");

  TempDir plain, named, ignored;
  for (const TempDir* d : {&plain, &named, &ignored}) {
    test::copy_example(d->path(), "anaesthetists");
    // With the accuracy tables, which name the raters too.
    std::string input = read_file(*d / "INPUT.RPS");
    const std::string off = "   0      IACCUR";
    ASSERT_NE(input.find(off), std::string::npos);
    input.replace(input.find(off), off.size(), "   1      IACCUR");
    write_file(*d / "INPUT.RPS", input);
  }
  write_file(named / "RATERS.json", raters_file(names));
  // Three names for four raters: ignored with a warning.
  write_file(ignored / "RATERS.json", raters_file({"A", "B", "C"}));
  const std::vector<std::string> args = {"--details", "--json", "r.json", "--csv",
                                         "out",       "--plot", "f.svg"};
  const auto a = run_rpse(plain.path(), args);
  const auto b = run_rpse(named.path(), args);
  const auto c = run_rpse(ignored.path(), args);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;

  // The run's own files and the console never change.
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, c.out);
  EXPECT_EQ(a.err, b.err);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(plain / f), read_file(named / f)) << f;
  }

  // An ignored file: a warning, then every output as without one.
  EXPECT_NE(c.err.find("rpse: warning: RATERS.json line 1: \"raters\" holds 3 names"),
            std::string::npos)
      << c.err;
  for (const char* f : {"DETAILS.RPS", "out-patterns.csv", "out-parameters.csv", "f.svg"}) {
    EXPECT_EQ(read_file(plain / f), read_file(ignored / f)) << f;
  }
  const json ja = json::parse(read_file(plain / "r.json"));
  const json jb = json::parse(read_file(named / "r.json"));
  json jc = json::parse(read_file(ignored / "r.json"));
  ASSERT_FALSE(jc["warnings"].empty());
  EXPECT_EQ(jc["warnings"][0].get<std::string>().rfind("RATERS.json line 1:", 0), 0u);
  jc["warnings"].erase(0);
  EXPECT_EQ(ja, jc);
  EXPECT_TRUE(ja["raters"].is_null());
  EXPECT_FALSE(holds_key(ja, "rater"));
  EXPECT_FALSE(holds_key(ja, "rater_names"));

  // DETAILS.RPS: the raters listed, then every line of the page without
  // names, its columns where they were, with the name after them. Names
  // are escaped and cut; no control character reaches the page.
  const std::string details = read_file(named / "DETAILS.RPS");
  EXPECT_EQ(details.find('\x1b'), std::string::npos);
  EXPECT_EQ(details.find(long_name.substr(0, 60)), std::string::npos);
  const std::vector<std::string> pa = test::split_lines(read_file(plain / "DETAILS.RPS"));
  const std::vector<std::string> pb = test::split_lines(details);
  ASSERT_EQ(pb.size(), pa.size() + 6);
  EXPECT_EQ(pb[2], "   The raters, as RATERS.json names them:");
  for (int I = 1; I <= 4; ++I) {
    EXPECT_EQ(pb[static_cast<std::size_t>(2 + I)],
              "      " + std::to_string(I) + "  " + shown_names[I - 1]);
  }
  EXPECT_EQ(pb[7], "");
  {
    // --details alone reads the names too.
    TempDir alone;
    test::copy_example(alone.path(), "anaesthetists");
    write_file(alone / "INPUT.RPS", read_file(named / "INPUT.RPS"));
    write_file(alone / "RATERS.json", raters_file(names));
    ASSERT_EQ(run_rpse(alone.path(), {"--details"}).status, 0);
    EXPECT_EQ(read_file(alone / "DETAILS.RPS"), details);
  }
  const auto name_of = [&](const std::string& digit) { return shown_names[std::stoul(digit) - 1]; };
  int slopes = 0, thresholds = 0, pair_rows = 0, pair_tables = 0, derived = 0;
  for (std::size_t k = 0; k < pa.size(); ++k) {
    const std::string& was = pa[k];
    const std::string& now = pb[k < 2 ? k : k + 6];
    SCOPED_TRACE(was);
    if (was.rfind("   Raters ", 0) == 0 && was.find("(rows)") != std::string::npos) {
      // "   Raters 1 (rows) and 2 (columns): ..." names both raters.
      const std::string i = was.substr(10, 1), j = was.substr(was.find(" and ") + 5, 1);
      EXPECT_EQ(now, "   Raters " + i + " " + name_of(i) + " (rows) and " + j + " " + name_of(j) +
                         " (columns): observed / expected");
      ++pair_tables;
      continue;
    }
    ASSERT_EQ(now.substr(0, was.size()), was);
    const std::string added = now.substr(was.size());
    const auto field = [&](std::size_t at) { return was.substr(at, 1); };
    if (was.find("  slope of item ") != std::string::npos) {
      EXPECT_EQ(added, " (" + name_of(was.substr(was.size() - 1)) + ")");
      ++slopes;
    } else if (was.find("  threshold of item ") != std::string::npos) {
      EXPECT_EQ(added, " (" + name_of(was.substr(was.find(" of item ") + 9, 1)) + ")");
      ++thresholds;
    } else if (was.size() > 6 && was.substr(5, 5) == " and " && was.rfind("    ", 0) == 0) {
      EXPECT_EQ(added, "   " + name_of(field(4)) + " and " + name_of(field(10)));
      ++pair_rows;
    } else if (was.rfind("   SE(", 0) == 0 || was.rfind("   SP(", 0) == 0 ||
               was.rfind("   R(", 0) == 0 || was.rfind("   R2(", 0) == 0 ||
               was.rfind("   1/SLOPE(", 0) == 0 || was.rfind("   T(", 0) == 0 ||
               was.rfind("   ALPHA(", 0) == 0 || was.rfind("   ALPHAL(", 0) == 0 ||
               was.rfind("   LAMBDA(", 0) == 0 || was.rfind("   BETA(", 0) == 0 ||
               was.rfind("   PV+(", 0) == 0 || was.rfind("   PV-(", 0) == 0 ||
               was.rfind("   PC(", 0) == 0) {
      EXPECT_EQ(added, "   " + name_of(was.substr(was.find('(') + 1, 1)));
      ++derived;
    } else if (was == "   Raters     Pearson") {
      EXPECT_EQ(added, "   Names");
    } else if (was.rfind("   Quantity ", 0) == 0) {
      EXPECT_EQ(added, "   Rater");
    } else {
      EXPECT_EQ(added, "");
    }
  }
  EXPECT_EQ(slopes, 4);
  EXPECT_EQ(thresholds, 12);
  EXPECT_EQ(pair_rows, 6);
  EXPECT_EQ(pair_tables, 6);
  // 1/SLOPE, R, R2 and T, then SE and SP at 3 cuts, then (after the
  // prevalence, which no rater has) PV+, PV- and PC at 3 cuts, then the IRT
  // metric: ALPHA, ALPHAL (a logistic ogive), LAMBDA and BETA at 3 levels.
  EXPECT_EQ(derived, 4 * 4 + 4 * 3 * 2 + 4 * 3 * 3 + 4 * 6);

  // The JSON: the names exactly as the file gives them, beside the raters'
  // numbers, and nothing else changed.
  EXPECT_EQ(jb["raters"]["names"], names);
  json unnamed = ja;
  unnamed["raters"] = jb["raters"];
  EXPECT_EQ(without_names(jb), unnamed);
  int rated = 0;
  for (const json& p : jb["parameters"]) {
    const std::string meaning = p["meaning"];
    const auto at = meaning.find(" of item ");
    if (at == std::string::npos) {
      EXPECT_FALSE(p.contains("rater")) << meaning;
      continue;
    }
    EXPECT_EQ(p["rater"], names[std::stoul(meaning.substr(at + 9, 1)) - 1]) << meaning;
    ++rated;
  }
  EXPECT_EQ(rated, 16);
  const auto by_item = [&](const json& list, const char* what) {
    ASSERT_EQ(list.size(), 4u) << what;
    for (const json& e : list) {
      EXPECT_EQ(e["rater"], names[e["item"].get<std::size_t>() - 1]) << what;
    }
  };
  by_item(jb["slopes"], "slopes");
  by_item(jb["thresholds"], "thresholds");
  by_item(jb["model_curves"]["items"], "model curves");
  ASSERT_EQ(jb["accuracy"]["cuts"].size(), 3u);
  for (const json& cut : jb["accuracy"]["cuts"]) by_item(cut["items"], "accuracy");
  ASSERT_EQ(jb["rater_pairs"].size(), 6u);
  for (const json& p : jb["rater_pairs"]) {
    const auto i = p["raters"][0].get<std::size_t>(), j = p["raters"][1].get<std::size_t>();
    EXPECT_EQ(p["rater_names"], (std::vector<std::string>{names[i - 1], names[j - 1]}));
  }

  // The patterns' table: the raters' columns named by them, the rows as
  // they were.
  const std::vector<std::string> ca = test::split_lines(read_file(plain / "out-patterns.csv"));
  const std::vector<std::string> cb = test::split_lines(read_file(named / "out-patterns.csv"));
  ASSERT_EQ(ca.size(), cb.size());
  std::string header = "cell";
  for (const std::string& n : names) header += "," + csv_field(n);
  EXPECT_EQ(cb[0], header + ca[0].substr(ca[0].find(",observed")));
  for (std::size_t k = 1; k < ca.size(); ++k) EXPECT_EQ(ca[k], cb[k]);
  // The parameters' table: two columns after those it has without names,
  // the rater's number and name for a rater's own parameter.
  const std::vector<std::string> qa = test::split_lines(read_file(plain / "out-parameters.csv"));
  const std::vector<std::string> qb = test::split_lines(read_file(named / "out-parameters.csv"));
  ASSERT_EQ(qa.size(), qb.size());
  EXPECT_EQ(qa[0].substr(qa[0].size() - 15), ",standard_error");
  EXPECT_EQ(qb[0], qa[0] + ",item,rater_name");
  for (std::size_t k = 1; k < qa.size(); ++k) {
    const json& p = jb["parameters"][k - 1];
    const std::string tail =
        p.contains("rater") ? "," +
                                  std::to_string(std::stoul(p["meaning"].get<std::string>().substr(
                                      p["meaning"].get<std::string>().find(" of item ") + 9, 1))) +
                                  "," + csv_field(p["rater"].get<std::string>())
                            : ",,";
    EXPECT_EQ(qb[k], qa[k] + tail);
  }

  // The figure draws the names (its frame titles and the pairs' bars; the
  // texts themselves are checked in the figure's tests).
  EXPECT_NE(read_file(plain / "f.svg"), read_file(named / "f.svg"));
}

}  // namespace
}  // namespace rps
