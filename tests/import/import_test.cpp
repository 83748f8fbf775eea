// rpse import: tables of ratings become cases that run as they are, in the
// cell order of the report, and nothing of the user's is overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

using Pattern = std::vector<int>;

// A CSV of one row per case: the header, then `count` rows of each pattern,
// the level l of a rater written as texts[l - 1]. Patterns are written in
// the order given, so that the file's row order is not the table's.
std::string rows_text(const std::vector<std::string>& header,
                      const std::vector<std::pair<Pattern, int>>& table,
                      const std::vector<std::string>& texts, char delimiter = ',',
                      const std::string& end = "\n") {
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i)
    out += (i ? std::string(1, delimiter) : "") + header[i];
  out += end;
  for (const auto& [pattern, count] : table) {
    for (int c = 0; c < count; ++c) {
      // A pattern's levels count from 1 and must not exceed texts.size(), since each is used as an
      // index without a check.
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        out +=
            (i ? std::string(1, delimiter) : "") + texts[static_cast<std::size_t>(pattern[i] - 1)];
      }
      out += end;
    }
  }
  return out;
}

// Headers R1 to Rn. The names must differ from each other, because the import refuses two raters
// of one name.
std::vector<std::string> raters(int n) {
  std::vector<std::string> h;
  for (int i = 1; i <= n; ++i) h.push_back("R" + std::to_string(i));
  return h;
}

// The frequency of pattern p, summed over its entries in the table. A pattern that is not listed
// gives 0, which is what lets the expected cells be written by looping over every possible
// pattern.
int count_of(const std::vector<std::pair<Pattern, int>>& table, const Pattern& p) {
  int n = 0;
  for (const auto& [q, c] : table) n += q == p ? c : 0;
  return n;
}

void expect_checks_clean(const fs::path& dir) {
  const auto check = run_rpse(dir, {"--check"});
  EXPECT_EQ(check.status, kExitConverged) << check.out;
  EXPECT_NE(check.out.find("\r\nNo warnings.\r\n"), std::string::npos) << check.out;
}

// The parser throws on text that is not JSON, so the tests call this only after asserting that the
// import ended with status 0.
nlohmann::json raters_json(const fs::path& dir) {
  return nlohmann::json::parse(read_file(dir / "RATERS.json"));
}

// Each layout, numeric and labelled levels, CSV and TSV, LF and CR LF, with
// and without a byte order mark: the DATA.RPS of a known table, written out
// here cell by cell, and a control file that --check reads without warning.
TEST(Import, RoundTripOfEachLayout) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "import FILE"
    std::string file;
    std::string text;
    std::string data;  // the DATA.RPS expected
    const char* layout;
    std::vector<std::string> levels;
    bool numeric;
  };
  std::vector<Case> cases;
  {
    // 3 raters on the values 0, 5, 10: numeric order, not the order of the
    // texts ("10" < "5"); "5.0" and "5" are one level. Item 1 slowest.
    const std::vector<std::pair<Pattern, int>> t = {{{3, 3, 3}, 4}, {{1, 1, 1}, 6}, {{1, 2, 3}, 2},
                                                    {{3, 2, 1}, 1}, {{2, 2, 2}, 5}, {{1, 1, 2}, 3}};
    std::string text = rows_text(raters(3), t, {"0", "5", "10"}, ',', "\r\n");
    text += "5.0,10,1e1\r\n";  // one more of pattern 2 3 3
    std::string data;
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        for (int c = 1; c <= 3; ++c) {
          const int n = count_of(t, {a, b, c}) + (Pattern{a, b, c} == Pattern{2, 3, 3} ? 1 : 0);
          data += std::to_string(n) + (c == 3 ? "\r\n" : " ");
        }
      }
    }
    cases.push_back(
        {"full", {}, "ratings.csv", "\xEF\xBB\xBF" + text, data, "full", {"0", "5", "10"}, true});
  }
  {
    // 6 raters on 3 levels: 729 cells, so the observed patterns are listed.
    const std::vector<std::pair<Pattern, int>> t = {{{3, 3, 3, 3, 3, 3}, 7},
                                                    {{1, 1, 1, 1, 1, 1}, 9},
                                                    {{1, 2, 1, 2, 1, 2}, 2},
                                                    {{2, 2, 2, 2, 2, 3}, 4},
                                                    {{1, 1, 1, 1, 1, 2}, 1}};
    const std::string data =
        "5\r\n1 1 1 1 1 1 9\r\n1 1 1 1 1 2 1\r\n1 2 1 2 1 2 2\r\n2 2 2 2 2 3 4\r\n3 3 3 3 3 3 "
        "7\r\n";
    cases.push_back({"indexed",
                     {},
                     "ratings.tsv",
                     rows_text(raters(6), t, {"1", "2", "3"}, '\t'),
                     data,
                     "indexed",
                     {"1", "2", "3"},
                     true});
  }
  {
    // 10 exchangeable dichotomous ratings counted by positive ratings.
    const std::vector<std::pair<Pattern, int>> t = {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 8},
                                                    {{2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2},
                                                    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 3},
                                                    {{2, 2, 2, 2, 2, 1, 1, 1, 1, 1}, 5},
                                                    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 6}};
    cases.push_back({"panel",
                     {"--panel"},
                     "panel.txt",
                     rows_text(raters(10), t, {"0", "1"}),
                     "8 5 0 0 0 5 0 0 0 0 6\r\n",
                     "panel",
                     {"0", "1"},
                     true});
  }
  {
    // Labels in the order given, a label never used still a level, and a
    // column of other text that --columns leaves aside.
    const std::vector<std::pair<Pattern, int>> t = {
        {{4, 4}, 3}, {{1, 1}, 5}, {{1, 2}, 2}, {{2, 4}, 1}, {{4, 1}, 1}};
    std::string text = rows_text({"A", "B"}, t, {"absent", "possible", "probable", "certain"});
    std::string csv = "id,first,second\n";
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    for (int k = 1; std::getline(in, line); ++k) {
      const auto comma = line.find(',');
      csv += "slide " + std::to_string(k) + "," + line.substr(0, comma) + "," +
             line.substr(comma + 1) + "\n";
    }
    std::string data;
    for (int a = 1; a <= 4; ++a) {
      for (int b = 1; b <= 4; ++b)
        data += std::to_string(count_of(t, {a, b})) + (b == 4 ? "\r\n" : " ");
    }
    cases.push_back({"labels",
                     {"--levels", "absent, possible,probable,certain", "--columns", "first,3"},
                     "grades.csv",
                     csv,
                     data,
                     "full",
                     {"absent", "possible", "probable", "certain"},
                     false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / c.file, c.text);
    std::vector<std::string> args = {"import", c.file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "DATA.RPS"), c.data);
    const auto j = raters_json(dir.path());
    EXPECT_EQ(j["format"], "rpse raters 1");
    EXPECT_EQ(j["source"], c.file);
    EXPECT_EQ(j["layout"], c.layout);
    EXPECT_EQ(j["levels"].get<std::vector<std::string>>(), c.levels);
    EXPECT_EQ(j["numeric_levels"], c.numeric);
    EXPECT_EQ(j["delimiter"], c.file.ends_with(".tsv") ? "\t" : ",");
    expect_checks_clean(dir.path());
    // Every start value has its decimal point; thresholds ascend.
    const std::string control = read_file(dir / "INPUT.RPS");
    std::istringstream lines(control);
    std::string l;
    std::vector<std::string> all;
    while (std::getline(lines, l)) all.push_back(l);
    // Line 5: the finest latent grid, and a comment that says what NLEV is.
    ASSERT_GT(all.size(), 4u);
    EXPECT_EQ(all[4].substr(0, 4), "  51") << all[4];
    EXPECT_NE(all[4].find("NLEV latent trait levels"), std::string::npos) << all[4];
    for (std::size_t k = 24; k < all.size(); ++k) {
      EXPECT_NE(all[k].substr(0, 10).find('.'), std::string::npos) << all[k];
    }
  }
}

TEST(Import, LabelsChooseColumnsByNameOrPosition) {
  TempDir dir;
  write_file(dir / "grades.csv", "id,first,second\nx,absent,certain\ny,possible,absent\n");
  const auto r =
      run_rpse(dir.path(), {"import", "grades.csv", "--levels", "absent,possible,probable,certain",
                            "--columns", "3, first"});
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  const auto j = raters_json(dir.path());
  EXPECT_EQ(j["raters"], nlohmann::json::parse(R"(["second", "first"])"));
  EXPECT_EQ(j["columns"], nlohmann::json::parse("[3, 2]"));
  // Pattern (certain, absent) and (absent, possible): cells 13 and 2.
  EXPECT_EQ(read_file(dir / "DATA.RPS"), "0 1 0 0\r\n0 0 0 0\r\n0 0 0 0\r\n1 0 0 0\r\n");
}

// The cell order of a full table is the report's: every cell of the report's
// listing holds the frequency that the test gave its pattern.
TEST(Import, FullTableCellsAreThoseOfTheReport) {
  const std::vector<std::pair<Pattern, int>> t = {{{2, 1, 1}, 1}, {{1, 2, 1}, 2}, {{1, 1, 2}, 3},
                                                  {{2, 2, 1}, 4}, {{1, 1, 1}, 9}, {{2, 1, 2}, 5},
                                                  {{1, 2, 2}, 6}, {{2, 2, 2}, 12}};
  TempDir dir;
  write_file(dir / "r.csv", rows_text(raters(3), t, {"1", "2"}));
  ASSERT_EQ(run_rpse(dir.path(), {"import", "r.csv"}).status, kExitConverged);
  const auto run = run_rpse(dir.path(), {"--quiet"});
  ASSERT_NE(run.status, kExitError) << run.out << run.err;
  const std::string report = read_file(dir / "OUTPUT.RPS");
  std::istringstream in(report.substr(report.find("Rating Pattern")));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // the rule under the heading
  int cells = 0;
  while (std::getline(in, line) && cells < 8) {
    std::istringstream words(line);
    int cell = 0;
    double observed = 0.0, expected = 0.0;
    Pattern p(3);
    words >> cell >> observed >> expected >> p[0] >> p[1] >> p[2];
    ASSERT_TRUE(words) << line;
    EXPECT_EQ(observed, count_of(t, p)) << line;
    ++cells;
  }
  EXPECT_EQ(cells, 8);
}

// Errors name the file, the line and what was wrong, and nothing is written.
TEST(Import, BadTablesAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> args;
    std::string message;
  };
  std::string many_patterns = "a,b,c,d,e,f\n";
  for (int k = 0; k < 300; ++k) {
    std::string row;
    for (int i = 0, v = k; i < 6; ++i, v /= 3) row += (i ? "," : "") + std::to_string(v % 3 + 1);
    many_patterns += row + "\n";
  }
  const Case cases[] = {
      {"empty file", "", {}, "t.csv: the file is empty"},
      {"header only", "A,B\r\n", {}, "t.csv line 1: the file holds the header line and no rows"},
      {"ragged row",
       "A,B\n1,2\n\"x\ny\",1\n1,2,1\n",
       {"--columns", "B"},
       "t.csv line 5: the row has 3 fields where the header (line 1) has 2"},
      {"short row", "A,B\n1,2\n1\n", {}, "t.csv line 3: the row has 1 field where"},
      {"unknown label",
       "A,B\nno,yes\nyes,maybe\n",
       {"--levels", "no,yes"},
       "t.csv line 3: column \"B\": \"maybe\" is not one of the levels (no, yes)"},
      {"text without --levels",
       "A,B\n1,2\n2,yes\n",
       {},
       "t.csv line 3: column \"B\": \"yes\" is not a number"},
      {"unclosed quote",
       "A,B\n1,2\n\"1,2\n2,1\n",
       {},
       "t.csv line 3: a quoted field that begins on this line has no closing quote"},
      {"stray quote", "A,B\n1,2\n1,2\"\n", {}, "t.csv line 3: a quote inside a field"},
      {"one level", "A,B\n1,1\n1,1\n", {}, "every rating is 1: a model needs at least 2 levels"},
      {"six levels",
       "A,B\n1,2\n3,4\n5,6\n",
       {},
       "the ratings take 6 levels (1, 2, 3, 4, 5, 6), more than the 5"},
      {"panel of three levels",
       "A,B\n1,2\n3,1\n",
       {"--panel"},
       "--panel counts positive ratings, so the ratings must have 2 levels; these have 3"},
      {"nine raters",
       "a,b,c,d,e,f,g,h,i\n1,2,1,2,1,2,1,2,1\n",
       {},
       "9 raters: a table holds at most 8"},
      {"21 in a panel",
       "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u\n1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1\n",
       {"--panel"},
       "21 ratings per case: a varying panel holds at most 20"},
      {"too many parameters",
       "a,b,c,d,e\n1,2,3,4,5\n5,4,3,2,1\n",
       {},
       "5 raters with 5 levels need 29 parameters, more than the 25"},
      {"too many patterns",
       many_patterns,
       {},
       "the ratings show 300 distinct patterns, more than the 256"},
      {"unknown column",
       "A,B\n1,2\n",
       {"--columns", "A,C"},
       "t.csv line 1: --columns: no column is named \"C\""},
      {"column beyond", "A,B\n1,2\n", {"--columns", "3"}, "--columns: there is no column 3"},
      {"column twice",
       "A,B\n1,2\n",
       {"--columns", "A,1"},
       "--columns: column \"A\" is chosen twice"},
      {"two columns of a name",
       "A,A,B\n1,2,1\n",
       {"--columns", "A,B"},
       "2 columns are named \"A\"; choose them by position"},
      {"a rater without a name",
       "id,,B\n1,1,2\n2,2,1\n",
       {"--columns", "2,3"},
       "t.csv line 1: column 2 has no name in the header line"},
      {"two raters of a name",
       "A,A\n1,2\n2,1\n",
       {},
       "t.csv line 1: columns 1 and 2 are both named \"A\"; the raters' names label the results"},
      {"no complete row", "A,B\n1,\nNA,2\n", {}, "no row has a rating in every chosen column"},
      {"repeated label",
       "A,B\nx,y\n",
       {"--levels", "x,y,x"},
       "--levels: the label \"x\" is given twice"},
      {"bare CR", "A,B\r1,2\r2,1\r", {}, "t.csv line 1: a line ends with a carriage return alone"},
      {"bare CR before the last row",
       "A,B\n1,2\r2,1",
       {},
       "t.csv line 2: a line ends with a carriage return alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "t.csv", c.text);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"t.csv"});
  }
}

// Quoted fields with the delimiter, doubled quotes and line breaks; the rows
// after a field of two lines keep their line numbers.
TEST(Import, QuotedFieldsAndTheirLines) {
  TempDir dir;
  const std::string text =
      "\"slide, as filed\",\"Dr \"\"A\"\"\",B\r\n"
      "\"one,\r\ntwo\",1,2\r\n"
      "\"three\",2,2\r\n"
      "\"\",2,.\r\n"
      "four,NA,1\r\n";
  write_file(dir / "q.csv", text);
  const auto r = run_rpse(dir.path(), {"import", "q.csv", "--columns", "2,3"});
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  const auto j = raters_json(dir.path());
  EXPECT_EQ(j["raters"], nlohmann::json::parse(R"(["Dr \"A\"", "B"])"));
  EXPECT_EQ(read_file(dir / "DATA.RPS"), "0 1\r\n0 1\r\n");
  // The two rows left out begin on lines 5 and 6, after the field of two lines.
  EXPECT_NE(r.err.find("2 rows left out for a missing rating (an empty cell, NA or .): lines 5, 6"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("degrees of freedom 4 cells - 7 free parameters - 1 = -4"),
            std::string::npos)
      << r.err;
}

TEST(Import, ColumnOfOneLevelIsNoted) {
  TempDir dir;
  write_file(dir / "r.csv", "A,B,C\n1,2,2\n2,2,1\n1,2,1\n2,2,2\n1,2,1\n");
  const auto r = run_rpse(dir.path(), {"import", "r.csv"});
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  EXPECT_NE(r.err.find("note: column \"B\" has one level only (2)"), std::string::npos) << r.err;
  expect_checks_clean(dir.path());
}

TEST(Import, NothingIsReplacedWithoutForce) {
  TempDir dir;
  write_file(dir / "r.csv", "A,B\n1,2\n2,2\n1,1\n");
  write_file(dir / "INPUT.RPS", "my own control file\n");
  const auto r = run_rpse(dir.path(), {"import", "r.csv"});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("the folder holds INPUT.RPS already; give --force to replace it"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir / "INPUT.RPS"), "my own control file\n");
  EXPECT_FALSE(fs::exists(dir / "DATA.RPS"));
  EXPECT_FALSE(fs::exists(dir / "RATERS.json"));

  const auto forced = run_rpse(dir.path(), {"import", "r.csv", "--force"});
  ASSERT_EQ(forced.status, kExitConverged) << forced.out;
  EXPECT_NE(read_file(dir / "INPUT.RPS"), "my own control file\n");
  EXPECT_EQ(read_file(dir / "DATA.RPS"), "1 1\r\n0 1\r\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATA.RPS", "INPUT.RPS", "RATERS.json", "r.csv"}));
  // A second import without --force names all three.
  const auto again = run_rpse(dir.path(), {"import", "r.csv"});
  EXPECT_NE(
      again.out.find("DATA.RPS, INPUT.RPS, RATERS.json already; give --force to replace them"),
      std::string::npos)
      << again.out;
}

// A first run in an empty folder leaves its inputs empty and points to the
// import; the import then fills them without --force, since an empty file
// holds nothing to lose. One that holds a byte is kept.
TEST(Import, EmptyInputsOfAFirstRunAreFilled) {
  TempDir dir;
  write_file(dir / "r.csv", "A,B\n1,2\n2,2\n1,1\n");
  const auto first = run_rpse(dir.path());
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.out.find("rpse import writes both files"), std::string::npos) << first.out;
  ASSERT_EQ(fs::file_size(dir / "INPUT.RPS"), 0u);
  const auto r = run_rpse(dir.path(), {"import", "r.csv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir / "DATA.RPS"), "1 1\r\n0 1\r\n");
  EXPECT_EQ(run_rpse(dir.path()).status, 0);

  TempDir kept;
  write_file(kept / "r.csv", "A,B\n1,2\n2,2\n1,1\n");
  write_file(kept / "DATA.RPS", "");
  write_file(kept / "INPUT.RPS", " ");
  const auto refused = run_rpse(kept.path(), {"import", "r.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("the folder holds INPUT.RPS already"), std::string::npos)
      << refused.out;
  EXPECT_EQ(read_file(kept / "INPUT.RPS"), " ");
}

TEST(Import, DirectoryAndRunOptions) {
  TempDir here, there;
  write_file(here / "r.csv", "A,B\n1,2\n2,2\n1,1\n");
  const auto r = run_rpse(here.path(), {"import", "r.csv", "-C", there.path().string()});
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  EXPECT_TRUE(fs::exists(there / "INPUT.RPS"));
  EXPECT_FALSE(fs::exists(here / "INPUT.RPS"));
  const auto bad = run_rpse(here.path(), {"--json", "x.json", "import", "r.csv"});
  EXPECT_EQ(bad.status, kExitError);
  EXPECT_NE(bad.err.find("usage: rpse import"), std::string::npos) << bad.err;
  // Both texts of --help hold lines within 80 columns.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "--help"}, std::vector<std::string>{"--help"}}) {
    const auto help = run_rpse(here.path(), args);
    EXPECT_EQ(help.status, kExitConverged);
    EXPECT_NE(help.out.find("rpse import DATA.csv"), std::string::npos) << help.out;
    std::istringstream in(help.out);
    for (std::string line; std::getline(in, line);) {
      EXPECT_LE(line.size(), 81u) << line;  // with the CR of the line end
    }
  }
}

// The names of the files in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Two cases of other designs: a.csv of two raters, b.csv of three.
const char* const kTableA = "A,B\n1,2\n2,2\n1,1\n";
const char* const kTableB = "P,Q,R\n1,2,1\n2,2,2\n1,1,2\n2,1,1\n";

// An import stopped by a full disk (here a limit on the size of a file that
// DATA.RPS and INPUT.RPS pass and RATERS.json does not) replaces none of
// the three: the old case stays whole, with no temporary and no marker.
TEST(Import, FullDiskLeavesTheOldCaseWhole) {
  TempDir dir;
  write_file(dir / "a.csv", kTableA);
  ASSERT_EQ(run_rpse(dir.path(), {"import", "a.csv"}).status, kExitConverged);
  std::map<std::string, std::string> old;
  for (const char* f : {"DATA.RPS", "INPUT.RPS", "RATERS.json"}) old[f] = read_file(dir / f);
  // Long names make RATERS.json about 24 KB; the comments of INPUT.RPS cut
  // them to a few words.
  const std::string name(8000, 'n');
  write_file(dir / "b.csv", name + "1," + name + "2," + name + "3\n1,2,1\n2,2,2\n1,1,2\n");
  test::RunLimits limits;
  limits.max_file_bytes = 16000;
  const auto r = run_rpse(dir.path(), {"import", "b.csv", "--force"}, limits);
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("RATERS.json: the file cannot be written (File too large)"),
            std::string::npos)
      << r.out;
  for (const auto& [f, text] : old) EXPECT_EQ(read_file(dir / f), text) << f;
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"DATA.RPS", "INPUT.RPS", "RATERS.json", "a.csv", "b.csv"}));
  // Without the limit the same import goes through.
  ASSERT_EQ(run_rpse(dir.path(), {"import", "b.csv", "--force"}).status, kExitConverged);
  EXPECT_NE(read_file(dir / "RATERS.json"), old["RATERS.json"]);
}

// A kill between two replacements leaves the marker beside a mixed set
// (here DATA.RPS of b.csv beside INPUT.RPS and RATERS.json of a.csv): the
// plain run, --check and --classify stop before they write anything and
// say to repeat the import; an import without --force names the marker;
// the import with --force replaces all three and removes it.
TEST(Import, StoppedImportIsRefusedUntilRepeated) {
  TempDir dir, b_case;
  write_file(dir / "a.csv", kTableA);
  write_file(dir / "b.csv", kTableB);
  ASSERT_EQ(run_rpse(dir.path(), {"import", "a.csv"}).status, kExitConverged);
  ASSERT_EQ(run_rpse(b_case.path(), {"import", (dir / "b.csv").string()}).status, kExitConverged);
  fs::copy_file(b_case / "DATA.RPS", dir / "DATA.RPS", fs::copy_options::overwrite_existing);
  write_file(dir / "IMPORT.INCOMPLETE", "left by a killed import\r\n");
  const auto before = names_in(dir.path());
  const std::string says =
      " <<ERROR>>  the folder holds IMPORT.INCOMPLETE: an rpse import was stopped while it "
      "replaced DATA.RPS, INPUT.RPS and RATERS.json, which may now come from two different "
      "tables; repeat the import with --force, which replaces all three; run stopped.\r\n";
  const std::vector<std::string> runs[] = {
      {}, {"--check"}, {"--classify", "a.csv", "o.csv"}, {"--json", "r.json"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.empty() ? "plain" : args[0]);
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_EQ(r.out, says);
    EXPECT_EQ(names_in(dir.path()), before);  // no OUTPUT.RPS, START.RPS, step.out, o.csv
  }
  const auto unforced = run_rpse(dir.path(), {"import", "b.csv"});
  EXPECT_EQ(unforced.status, kExitError);
  EXPECT_NE(unforced.out.find("(and IMPORT.INCOMPLETE: an import into it was stopped halfway); "
                              "give --force to replace them"),
            std::string::npos)
      << unforced.out;
  ASSERT_EQ(run_rpse(dir.path(), {"import", "b.csv", "--force"}).status, kExitConverged);
  EXPECT_FALSE(fs::exists(dir / "IMPORT.INCOMPLETE"));
  for (const char* f : {"DATA.RPS", "INPUT.RPS"}) {
    EXPECT_EQ(read_file(dir / f), read_file(b_case / f)) << f;
  }
  const auto run = run_rpse(dir.path(), {"--quiet"});
  EXPECT_EQ(run.status, kExitConverged) << run.out;
}

// The import writes only what the runs accept: a name that the results'
// tables use for a column of their own, two names that RATERS.json writes
// alike, or names that would make RATERS.json larger than a run reads are
// refused with the header's line and how to rename the column; nothing is
// written.
TEST(Import, NamesThatARunWouldIgnoreAreRefused) {
  // Each byte 0x01 is written \u0001, six bytes: three names of 60 000
  // such bytes make the file over 1 MiB.
  const std::string control(60000, '\x01');
  const std::pair<std::string, std::string> cases[] = {
      {"cell,B\n1,2\n2,1\n",
       "t.csv line 1: column 1 is named \"cell\", as is a column of the results' table of "
       "patterns (--csv); rename the column in the header line of the table (for example to "
       "\"rater cell\"), import it again, and give that table to --classify"},
      {"A,observed\n1,2\n2,1\n", "column 2 is named \"observed\", as is a column"},
      {"A,positive_ratings\n1,2\n2,1\n", "column 2 is named \"positive_ratings\", as is"},
      {"a\xff,a\xfe\n1,2\n2,1\n", "columns 1 and 2 are both named"},
      {control + "1," + control + "2," + control + "3\n1,2,1\n2,1,2\n",
       "t.csv line 1: the names of the chosen columns and the levels make RATERS.json 1080"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    TempDir dir;
    write_file(dir / "t.csv", text);
    const auto r = run_rpse(dir.path(), {"import", "t.csv"});
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});
  }
  // A name of the results' tables that is not a whole name is a name.
  TempDir dir;
  write_file(dir / "t.csv", "cells,observed2\n1,2\n2,1\n1,1\n");
  ASSERT_EQ(run_rpse(dir.path(), {"import", "t.csv"}).status, kExitConverged);
  const auto r = run_rpse(dir.path(), {"--quiet", "--csv", "out"});
  EXPECT_EQ(r.status, kExitConverged) << r.out;
  EXPECT_EQ(r.err.find("RATERS.json"), std::string::npos) << r.err;
}

// A field or a row beyond the reader's limits stops the import at the line
// where the row begins, with the limit; a long line is not read whole
// first (tests/stress measures the memory).
TEST(Import, FieldsAndRowsBeyondTheLimits) {
  const std::string field(65537, 'x');
  std::string wide = "A,B\n1,2\n";
  for (int k = 0; k < 20; ++k) wide += std::string(60000, '1') + (k < 19 ? "," : "\n");
  const std::pair<std::string, std::string> cases[] = {
      {"A,B\n1,2\n" + field + ",1\n",
       "t.csv line 3: a field of the row that begins on this line is longer than 65536 bytes "
       "(64 KiB), more than a table of ratings holds (is a quote left open?)"},
      {"A,B\n1,2\n\"open,1\n" + std::string(70000, '\n'),
       "t.csv line 3: a field of the row that begins on this line is longer than 65536"},
      {"A," + field + "\n1,2\n",
       "t.csv line 1: a name in the header line is longer than 65536 bytes (64 KiB); the names "
       "label the results, so rename the column in the header line (a few words suffice), or "
       "close the quote left open"},
      {wide,
       "t.csv line 3: the row that begins on this line is longer than 1048576 bytes (1 MiB), "
       "more than a table of ratings holds"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    TempDir dir;
    write_file(dir / "t.csv", text);
    const auto r = run_rpse(dir.path(), {"import", "t.csv"});
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});
  }
  // A field of exactly 64 KiB is read (in a column that is not a rater).
  TempDir dir;
  write_file(dir / "t.csv", "note,A,B\n" + std::string(65536, 'x') + ",1,2\n,2,2\n,1,1\n");
  const auto r = run_rpse(dir.path(), {"import", "t.csv", "--columns", "A,B"});
  EXPECT_EQ(r.status, kExitConverged) << r.out;
}

}  // namespace
}  // namespace rps
