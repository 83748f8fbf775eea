// --classify: the user's rows with the posteriors of their patterns, the
// same numbers as the JSON results, rows left out with empty cells, and a
// file that other programs read as CSV.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/csv_table.h"
#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

// Reads a cell as a double, which must take up the whole text. An empty cell or trailing
// characters record a failure, but the caller goes on with whatever was parsed, or 0.0. from_chars
// ignores the locale, so the decimal point is a full stop on every machine.
double number(const std::string& text) {
  double v = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(res.ec == std::errc{} && res.ptr == text.data() + text.size()) << text;
  return v;
}

struct Layout {
  const char* name;
  std::string csv;                  // the user's table
  std::vector<std::string> import;  // options of the import
  std::vector<int> rating_columns;  // 0-based positions of the ratings in a row
  std::vector<int> left_out;        // rows (0-based) with a missing rating
  bool panel = false;
  // The level of each value when the import recodes them; empty: the
  // values are the levels.
  std::map<std::string, int> recode = {};
};

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  {
    // An id column, quoted names and fields, missing ratings of each kind.
    std::string csv = "id,\"first, A\",B,C,note\r\n";
    const char* rows[] = {"1,1,1", "2,2,2", "1,2,1", "2,2,1", "1,1,2", "2,1,2", "1,1,1", "2,2,2"};
    int k = 0;
    for (int rep = 0; rep < 4; ++rep) {
      for (const char* r : rows)
        csv += "s" + std::to_string(++k) + "," + r + ",\"said \"\"ok\"\"\r\nthen\"\r\n";
    }
    csv += "s40,,1,2,x\r\ns41,2,NA,1,y\r\ns42,1,2,.,z\r\n";
    out.push_back({"full", csv, {"--columns", "2,B,C"}, {1, 2, 3}, {32, 33, 34}});
  }
  {
    std::string csv = "a,b,c,d,e,f\n";
    const char* rows[] = {"1,1,1,1,1,1", "3,3,3,3,3,3", "1,2,1,2,1,2",
                          "2,2,2,2,2,3", "3,3,3,2,3,3", "1,1,1,1,2,1"};
    for (int rep = 0; rep < 5; ++rep) {
      for (const char* r : rows) csv += std::string(r) + "\n";
    }
    csv += "1,1,,1,1,1\n";
    out.push_back({"indexed", csv, {}, {0, 1, 2, 3, 4, 5}, {30}});
  }
  {
    std::string csv = "r1\tr2\tr3\tr4\tr5\tr6\tr7\tr8\tr9\n";
    const char* rows[] = {"0\t0\t0\t0\t0\t0\t0\t0\t0", "1\t1\t1\t1\t1\t1\t1\t1\t1",
                          "1\t0\t1\t0\t1\t1\t1\t1\t1", "0\t0\t0\t1\t0\t0\t0\t0\t0"};
    for (int rep = 0; rep < 6; ++rep) {
      for (const char* r : rows) csv += std::string(r) + "\n";
    }
    csv += "0\t0\t0\t\t0\t0\t0\t0\t0\n";
    out.push_back({"panel", csv, {"--panel", "--tsv"}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {24}, true});
  }
  {
    // Five values collapsed onto three levels, "1.0" the number 1, and the
    // values 9 and "unsure" missing ratings where an empty cell is none.
    std::string csv = "case,R1,R2,R3\n";
    const char* rows[] = {"1,2,1", "5,4,5", "3,3,2", "4,5,3", "2,1.0,1", "5,5,5", "1,3,4"};
    int k = 0;
    for (int rep = 0; rep < 4; ++rep) {
      for (const char* r : rows) csv += "c" + std::to_string(++k) + "," + r + "\n";
    }
    csv += "c29,9,1,1\nc30,2,unsure,3\nc31,4,4,9\n";
    out.push_back(
        {"recoded",
         csv,
         {"--columns", "R1,R2,R3", "--recode", "1=1,2=1,3=2,4=3,5=3", "--missing", "9,unsure"},
         {1, 2, 3},
         {28, 29, 30},
         false,
         {{"1", 1}, {"1.0", 1}, {"2", 1}, {"3", 2}, {"4", 3}, {"5", 3}}});
  }
  return out;
}

TEST(Classify, RowsCarryTheJsonPosteriorsOfTheirPatterns) {
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.name);
    TempDir dir;
    write_file(dir / "data.csv", l.csv);
    std::vector<std::string> args = {"import", "data.csv"};
    args.insert(args.end(), l.import.begin(), l.import.end());
    const auto imp = run_rpse(dir.path(), args);
    ASSERT_EQ(imp.status, kExitConverged) << imp.out << imp.err;
    const auto run = run_rpse(
        dir.path(), {"--quiet", "--json", "res.json", "--classify", "data.csv", "out.csv"});
    ASSERT_EQ(run.status, kExitConverged) << run.out << run.err;
    const auto json = nlohmann::json::parse(read_file(dir / "res.json"));
    const char d = l.panel ? '\t' : ',';
    const CsvTable in = parse_csv(l.csv, "data.csv", d);
    const std::string out_text = read_file(dir / "out.csv");
    const CsvTable out = parse_csv(out_text, "out.csv", d);
    // Every field of the user's rows as it was, three more after them.
    ASSERT_EQ(out.rows.size(), in.rows.size());
    const std::size_t width = in.header.fields.size();
    ASSERT_EQ(out.header.fields.size(), width + 3);
    EXPECT_EQ(out.header.fields[width], "p_distribution_2");
    EXPECT_EQ(out.header.fields[width + 1], "likely_distribution");
    EXPECT_EQ(out.header.fields[width + 2], "expected_trait");
    int classified = 0;
    for (std::size_t r = 0; r < in.rows.size(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const auto& fields = out.rows[r].fields;
      EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + static_cast<long>(width)),
                in.rows[r].fields);
      EXPECT_EQ(out.raw(out.rows[r]).substr(0, in.raw(in.rows[r]).size()), in.raw(in.rows[r]));
      const bool left_out =
          std::find(l.left_out.begin(), l.left_out.end(), static_cast<int>(r)) != l.left_out.end();
      if (left_out) {
        EXPECT_EQ(fields[width], "");
        EXPECT_EQ(fields[width + 1], "");
        EXPECT_EQ(fields[width + 2], "");
        continue;
      }
      // The pattern of the row, found among the JSON's listed patterns.
      std::vector<int> levels;
      for (int c : l.rating_columns) {
        const std::string& v = in.rows[r].fields[static_cast<std::size_t>(c)];
        levels.push_back(l.panel            ? (v == "1" ? 2 : 1)
                         : l.recode.empty() ? std::stoi(v)
                                            : l.recode.at(v));
      }
      int positive = 0;
      for (int v : levels) positive += v == 2 ? 1 : 0;
      const nlohmann::json* match = nullptr;
      for (const auto& p : json["patterns"]) {
        if (l.panel ? p["positive_ratings"] == positive : p["levels"] == levels) match = &p;
      }
      ASSERT_NE(match, nullptr);
      EXPECT_EQ(number(fields[width]), (*match)["p_distribution_2"].get<double>());
      EXPECT_EQ(fields[width + 1], std::to_string((*match)["most_likely"].get<int>()));
      EXPECT_EQ(number(fields[width + 2]), (*match)["expected_trait"].get<double>());
      ++classified;
    }
    EXPECT_EQ(classified, static_cast<int>(in.rows.size() - l.left_out.size()));
  }
}

// Another program reads OUT.csv as CSV: Python's csv module finds the
// user's fields (commas, doubled quotes and line breaks inside quotes) and
// the three numbers in every row.
TEST(Classify, PythonReadsTheClassifiedTable) {
  const Layout l = layouts()[0];
  TempDir dir;
  write_file(dir / "data.csv", l.csv);
  ASSERT_EQ(run_rpse(dir.path(), {"import", "data.csv", "--columns", "2,B,C"}).status,
            kExitConverged);
  ASSERT_EQ(run_rpse(dir.path(), {"--quiet", "--classify", "data.csv", "out.csv"}).status,
            kExitConverged);
  write_file(dir / "check.py", R"(import csv, sys
with open("data.csv", newline="") as f:
    data = list(csv.reader(f))
with open("out.csv", newline="") as f:
    out = list(csv.reader(f))
assert len(out) == len(data), (len(out), len(data))
assert out[0] == data[0] + ["p_distribution_2", "likely_distribution", "expected_trait"], out[0]
assert data[1][4] == 'said "ok"\r\nthen', repr(data[1][4])
for d, o in zip(data[1:], out[1:]):
    assert o[:len(d)] == d, (o, d)
    p, likely, trait = o[len(d):]
    if "" in d[1:4] or "NA" in d[1:4] or "." in d[1:4]:
        assert (p, likely, trait) == ("", "", ""), o
    else:
        assert 0.0 <= float(p) <= 1.0 and likely == ("2" if float(p) > 0.5 else "1"), o
        assert repr(float(p)) == p or float(repr(float(p))) == float(p)
        float(trait)
print("ok")
)");
  const std::string command = "cd '" + dir.path().string() + "' && python3 check.py > py.out 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir / "py.out");
}

// Wrong uses stop before the fit, with the reason, and write nothing.
TEST(Classify, RefusedBeforeTheFit) {
  struct Case {
    const char* name;
    bool import;
    std::vector<std::string> args;
    std::string message;
    std::string after_import;  // the table as it is when the run reads it, empty: unchanged
  };
  const std::string csv = "A,B\n1,2\n2,2\n1,1\n2,1\n1,1\n";
  const Case cases[] = {
      {"not imported",
       false,
       {"--classify", "d.csv", "o.csv"},
       "RATERS.json: the file is missing: run rpse import first",
       ""},
      {"the table itself",
       true,
       {"--classify", "d.csv", "d.csv"},
       "d.csv: the file of --classify is the table that --classify reads",
       ""},
      {"a file of the run",
       true,
       {"--classify", "d.csv", "RATERS.json"},
       "the file of --classify is the run's own RATERS.json",
       ""},
      {"the json's file",
       true,
       {"--json", "o.csv", "--classify", "d.csv", "o.csv"},
       "the file of --classify is also the file of --json",
       ""},
      {"renamed column",
       true,
       {"--classify", "d.csv", "o.csv"},
       "d.csv line 1: column 2 is named \"C\", but RATERS.json takes rater 2 \"B\" from it",
       "A,C\n1,2\n"},
      {"new level",
       true,
       {"--classify", "d.csv", "o.csv"},
       "d.csv line 3: column \"B\": \"3\" is not one of the levels (1, 2)",
       "A,B\n1,2\n1,3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "d.csv", csv);
    if (c.import) {
      ASSERT_EQ(run_rpse(dir.path(), {"import", "d.csv"}).status, kExitConverged);
    }
    if (!c.after_import.empty()) write_file(dir / "d.csv", c.after_import);
    const auto r = run_rpse(dir.path(), c.args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
    EXPECT_FALSE(fs::exists(dir / "o.csv"));
    EXPECT_EQ(read_file(dir / "d.csv"), c.after_import.empty() ? csv : c.after_import);
  }
}

// A mapping of another case is refused before the fit: its raters and
// levels are not those of the control file.
TEST(Classify, MappingOfAnotherDesignIsRefused) {
  TempDir three, two;
  write_file(three / "d.csv", "A,B,C\n1,2,1\n2,2,2\n1,1,1\n");
  write_file(two / "d.csv", "A,B\n1,2\n2,2\n1,1\n");
  ASSERT_EQ(run_rpse(three.path(), {"import", "d.csv"}).status, kExitConverged);
  ASSERT_EQ(run_rpse(two.path(), {"import", "d.csv"}).status, kExitConverged);
  fs::copy_file(two / "RATERS.json", three / "RATERS.json", fs::copy_options::overwrite_existing);
  const auto r = run_rpse(
      three.path(), {"--classify", "../" + two.path().filename().string() + "/d.csv", "o.csv"});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(
      r.out.find("RATERS.json: the file maps 2 columns with 2 levels to a full table, but the "
                 "case's design has NITEMS = 3 and MC = 2 in a full table; run rpse import again"),
      std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(three / "OUTPUT.RPS"));
}

// The positions of RATERS.json are whole numbers from 1 to 2147483647: any
// other stops the run before the fit, the error quoting it as the file
// writes it (the parser of the library wrapped 4294967297 to 1 and cut 1.9
// to 1). A file over 1 MiB is refused before it is parsed.
TEST(Classify, PositionsMustBeWholeNumbersInRange) {
  TempDir dir;
  write_file(dir / "d.csv", "A,B\n1,2\n2,2\n1,1\n2,1\n1,1\n");
  ASSERT_EQ(run_rpse(dir.path(), {"import", "d.csv"}).status, kExitConverged);
  const std::string raters = read_file(dir / "RATERS.json");
  const std::string from = "\"columns\": [1, 2]";
  ASSERT_NE(raters.find(from), std::string::npos) << raters;
  const auto with_columns = [&](const std::string& columns) {
    std::string t = raters;
    t.replace(t.find(from), from.size(), "\"columns\": " + columns);
    return t;
  };
  const std::pair<std::string, std::string> refused[] = {
      {"[4294967297, 2]", "4294967297 as the position of rater 1"},
      {"[1.9, 2]", "1.9 as the position of rater 1"},
      {"[1, 2147483648]", "2147483648 as the position of rater 2"},
      {"[1, 1e300]", "1e300 as the position of rater 2"},
      {"[1, -1]", "-1 as the position of rater 2"},
      {"[0, 2]", "0 as the position of rater 1"},
      {"[1, \"2\"]", "\"2\" as the position of rater 2"},
      {"[1, 18446744073709551617]", "18446744073709551617 as the position of rater 2"},
  };
  for (const auto& [columns, says] : refused) {
    SCOPED_TRACE(columns);
    write_file(dir / "RATERS.json", with_columns(columns));
    const auto r = run_rpse(dir.path(), {"--classify", "d.csv", "o.csv"});
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(" <<ERROR>>  RATERS.json: \"columns\" holds " + says +
                         "; a position is a whole number from 1 (the first column) to "
                         "2147483647; run stopped."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
    EXPECT_FALSE(fs::exists(dir / "o.csv"));
  }
  // 2.0 is a whole number; blanks pad a file to more than 1 MiB.
  write_file(dir / "RATERS.json", with_columns("[1, 2.0]"));
  EXPECT_EQ(run_rpse(dir.path(), {"--quiet", "--classify", "d.csv", "o.csv"}).status,
            kExitConverged);
  write_file(dir / "RATERS.json", raters + std::string((1 << 20) - raters.size() + 1, ' '));
  const auto big = run_rpse(dir.path(), {"--classify", "d.csv", "o2.csv"});
  EXPECT_EQ(big.status, kExitError);
  EXPECT_NE(big.out.find("RATERS.json: the file is larger than 1 MiB"), std::string::npos)
      << big.out;
  EXPECT_FALSE(fs::exists(dir / "o2.csv"));
}

}  // namespace
}  // namespace rps
