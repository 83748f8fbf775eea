// rpse import --recode and --missing: the values of a table put on the
// model's levels, several on one, the values that stand for a missing
// rating, what the summary says of them, what RATERS.json records, and the
// errors that say which value of which cell is not mapped and what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/raters_file.h"
#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each import reads the table as the mapping says: the frequencies of
// DATA.RPS (two raters, item 1 slowest), the labels of the levels, the
// mapping that RATERS.json records and the lines of the summary.
TEST(Recode, ValuesBecomeTheLevelsTheMappingGives) {
  struct Case {
    const char* name;
    std::string csv;
    // In a mapping the last = of an item parts the value from its level, and a backslash keeps a
    // comma inside the value. So `a\,b=1, c=d = 2` maps "a,b" to 1 and "c=d" to 2, with the spaces
    // around the parts dropped.
    std::vector<std::string> args;  // after "import t.csv"
    // One line for each level of the first column, one number for each level of the second, with
    // CRLF line ends. In the first case the rows 1,2 and 2,1 both become (1, 1), which gives the
    // leading 2. Row 3,4 becomes (2, 3), hence `0 0 1`, and 5,5, 4,3 and 5,1 become (3, 3), (3, 2)
    // and (3, 1), hence `1 1 1`.
    std::string data;               // DATA.RPS
    std::vector<std::string> levels;
    // Entries keep the order of the option. With --missing alone this is an empty array, not an
    // absent member.
    json recode;                     // RATERS.json's "recode"
    // Without --missing this holds the defaults "", NA and the full stop, less any that --recode
    // maps: `=1` takes the empty cell out. A list given with --missing replaces the defaults
    // whole, so "-9" stands alone.
    json missing;                    // RATERS.json's "missing"
    std::vector<std::string> notes;  // in the summary
  };
  // Numbers match by value and not by text: 1.0 and " 1 " meet the mapping's 1, +2 and 2e0 its 2,
  // and -9.0 the missing value -9. A mapped level keeps its place even if no row takes it, so the
  // last case still writes a 3 by 3 table, with zeros throughout the row and the column of level
  // 2.
  const Case cases[] = {
      {"numbers, many to one",
       "A,B\n1,2\n3,4\n5,5\n2,1\n4,3\n5,1\n",
       {"--recode", "1=1,2=1,3=2,4=3,5=3"},
       "2 0 0\r\n0 0 1\r\n1 1 1\r\n",
       {"1 or 2", "3", "4 or 5"},
       json::parse(R"([{"value": "1", "level": 1}, {"value": "2", "level": 1},
                       {"value": "3", "level": 2}, {"value": "4", "level": 3},
                       {"value": "5", "level": 3}])"),
       json::parse(R"(["", "NA", "."])"),
       {"recoded, value -> level (ratings in the rows kept): 1 -> 1 (3), 2 -> 1 (2), 3 -> 2 (2), "
        "4 -> 3 (2), 5 -> 3 (3)",
        "levels 1 = 1 or 2, 2 = 3, 3 = 4 or 5", "no row left out"}},
      {"labels, many to one, in the mapping's order",
       "A,B\nno,yes\nmaybe,yes\nno,no\nyes,maybe\n",
       {"--recode", "no=1,yes=2,maybe=2"},
       "1 1\r\n0 2\r\n",
       {"no", "yes or maybe"},
       json::parse(R"([{"value": "no", "level": 1}, {"value": "yes", "level": 2},
                       {"value": "maybe", "level": 2}])"),
       json::parse(R"(["", "NA", "."])"),
       {"no -> 1 (3), yes -> 2 (3), maybe -> 2 (2)"}},
      {"a number stands for its every text",
       "A,B\n1.0,+2\n 1 ,2e0\n2,1\n",
       {"--recode", "1=1,2=2"},
       "0 2\r\n1 0\r\n",
       {"1", "2"},
       json::parse(R"([{"value": "1", "level": 1}, {"value": "2", "level": 2}])"),
       json::parse(R"(["", "NA", "."])"),
       {"1 -> 1 (3), 2 -> 2 (3)"}},
      {"--levels names the recoded levels",
       "A,B\n1,2\n3,4\n",
       {"--recode", "1=1,2=1,3=2,4=2", "--levels", "low,high"},
       "1 0\r\n0 1\r\n",
       {"low", "high"},
       json::parse(R"([{"value": "1", "level": 1}, {"value": "2", "level": 1},
                       {"value": "3", "level": 2}, {"value": "4", "level": 2}])"),
       json::parse(R"(["", "NA", "."])"),
       {"levels 1 = low, 2 = high"}},
      {"missing values listed, an empty cell among them",
       "A,B\nno,yes\nNA,yes\nunsure,no\nyes,\nyes,yes\n",
       {"--recode", "no=1,yes=2", "--missing", "NA,unsure,"},
       "0 1\r\n0 1\r\n",
       {"no", "yes"},
       json::parse(R"([{"value": "no", "level": 1}, {"value": "yes", "level": 2}])"),
       json::parse(R"(["NA", "unsure", ""])"),
       {"3 rows left out for a missing rating (NA, unsure or an empty cell): lines 3, 4, 5",
        "missing ratings by column (a row counted under each column it misses): A 2, B 1; "
        "missing ratings by value: NA 1, unsure 1, empty 1"}},
      {"--missing alone, numbers as levels",
       "A,B\n0,1\n-9,1\n1,1\n1,-9.0\n0,0\n",
       {"--missing=-9"},
       "1 1\r\n0 1\r\n",
       {"0", "1"},
       json::array(),
       json::parse(R"(["-9"])"),
       {"2 rows left out for a missing rating (-9): lines 3, 5", "by value: -9 2"}},
      {"the empty cell mapped: a rating, no longer missing",
       "A,B\n,x\nx,\nx,x\nNA,x\n",
       {"--recode", "=1,x=2"},
       "0 1\r\n1 1\r\n",
       {"(empty)", "x"},
       json::parse(R"([{"value": "", "level": 1}, {"value": "x", "level": 2}])"),
       json::parse(R"(["NA", "."])"),
       {"1 row left out for a missing rating (NA or .): line 5"}},
      {"a comma and = in a value",
       "A,B\n\"a,b\",c=d\nc=d,\"a,b\"\n",
       {"--recode", "a\\,b=1, c=d = 2"},
       "0 1\r\n1 0\r\n",
       {"a,b", "c=d"},
       json::parse(R"([{"value": "a,b", "level": 1}, {"value": "c=d", "level": 2}])"),
       json::parse(R"(["", "NA", "."])"),
       {"a,b -> 1 (2), c=d -> 2 (2)"}},
      {"a level that no row takes",
       "A,B\n1,3\n3,1\n1,1\n",
       {"--recode", "1=1,2=2,3=3"},
       "1 0 1\r\n0 0 0\r\n1 0 0\r\n",
       {"1", "2", "3"},
       json::parse(R"([{"value": "1", "level": 1}, {"value": "2", "level": 2},
                       {"value": "3", "level": 3}])"),
       json::parse(R"(["", "NA", "."])"),
       {"2 -> 2 (0)",
        "note: no rating of the rows kept is at level 2 (2): the data say nothing of the "
        "thresholds next to it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "t.csv", c.csv);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    // An ASSERT, because the checks below need the files of a finished import. It ends the whole
    // test, not just this case.
    ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "DATA.RPS"), c.data);
    const json j = json::parse(read_file(dir / "RATERS.json"));
    // Either option alone brings the second format, even --missing with no value mapped.
    EXPECT_EQ(j["format"], "rpse raters 2");
    EXPECT_EQ(j["levels"], json(c.levels));
    EXPECT_EQ(j["recode"], c.recode);
    EXPECT_EQ(j["missing"], c.missing);
    // Levels made by --recode count as labels even when they look like numbers: `1=1,2=2` gives
    // the levels "1" and "2" with numeric_levels false. Only the case with --missing alone expects
    // true.
    EXPECT_EQ(j["numeric_levels"], c.recode.empty());
    for (const std::string& n : c.notes) EXPECT_NE(r.err.find(n), std::string::npos) << r.err;
    // The case reads as a run reads it.
    EXPECT_EQ(run_rpse(dir.path(), {"--check"}).status, kExitConverged);
    // The file reads back as the import wrote it.
    const RatersFile back = read_raters_file(dir / "RATERS.json");
    EXPECT_EQ(back.scale.texts, c.levels);
    // Comparing sizes is enough for these two, as the entries themselves were compared in the JSON
    // above.
    EXPECT_EQ(back.scale.recode.size(), c.recode.size());
    EXPECT_EQ(back.scale.missing.values.size(), c.missing.size());
  }
}

// An import without the two options writes the first format, byte for byte
// as before, so that every program that reads it reads it as before.
TEST(Recode, WithoutTheOptionsTheFileKeepsItsFirstFormat) {
  TempDir dir;
  // The last row has an empty cell, which the default missing values leave out, and the file
  // written has no "missing" member to say so.
  write_file(dir / "t.csv", "A,B\n1,2\n2,2\n,1\n");
  ASSERT_EQ(run_rpse(dir.path(), {"import", "t.csv"}).status, kExitConverged);
  // Compares bytes, so the order of the members, the spacing and the CRLF line ends all count: a
  // change that leaves the JSON's meaning alone still fails here.
  EXPECT_EQ(read_file(dir / "RATERS.json"),
            "{\"format\": \"rpse raters 1\", \"source\": \"t.csv\", \"delimiter\": \",\",\r\n"
            " \"raters\": [\"A\", \"B\"], \"columns\": [1, 2],\r\n"
            " \"levels\": [\"1\", \"2\"], \"numeric_levels\": true, \"layout\": \"full\"}\r\n");
  const RatersFile r = read_raters_file(dir / "RATERS.json");
  // The first format lists no missing values, so `given` is false, yet words() names the three
  // defaults: the reader's result carries them without the file's help.
  EXPECT_FALSE(r.scale.recoded());
  EXPECT_FALSE(r.scale.missing.given);
  EXPECT_EQ(r.scale.missing.words(), "an empty cell, NA or .");
}

// Every mistake of the mapping or of the table stops the import with what
// was wrong and what to do, and writes nothing.
TEST(Recode, MistakesAreRefusedWithTheirPlace) {
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> args;
    // Looked for anywhere in the output, so a case may give just the part it is about, as the one
    // with tenths does.
    std::string message;
  };
  const std::string yn = "A,B\nno,yes\nyes,no\nno,maybe\n";
  // The mappings suggested for too many levels fit one rule: of n values in order, the one at
  // place k, counted from 0, gets level floor(5k / n) + 1. With n = 6, k = 1 gives floor(0.83) + 1
  // = 1 and k = 5 gives floor(4.17) + 1 = 5. With n = 8, k = 4 gives floor(2.5) + 1 = 3 and k = 5
  // gives floor(3.125) + 1 = 4.
  const Case cases[] = {
      {"a value not mapped",
       yn,
       {"--recode", "no=1,yes=2"},
       "t.csv line 4: column 2 (\"B\"): \"maybe\" is none of the values that --recode maps "
       "(\"no\", \"yes\") and no missing rating (an empty cell, NA or .): map it to a level with "
       "--recode, or list it with --missing, and import the table again"},
      {"an empty cell that --missing leaves out",
       "A,B\n1,2\n2,\n",
       {"--missing", "NA"},
       "t.csv line 3: column \"B\": the cell is empty, and the missing ratings of --missing (NA) "
       "leave out the empty cell: give --missing an empty item (a comma at its end) to leave "
       "such rows out"},
      {"an empty cell, recoded, that --missing leaves out",
       "A,B\n1,2\n2,\n",
       {"--recode", "1=1,2=2", "--missing", "NA"},
       "t.csv line 3: column \"B\": the cell is empty, and the missing ratings of --missing (NA) "
       "leave out the empty cell: give --missing an empty item (a comma at its end) to leave "
       "such rows out, or map the empty cell to a level with --recode (\"=1\")"},
      {"six levels",
       "A,B\n1,2\n3,4\n5,6\n",
       {},
       "t.csv: the ratings take 6 levels (1, 2, 3, 4, 5, 6), more than the 5 the program holds; "
       "collapse them onto at most 5 levels with --recode, which maps each value to a level "
       "(value=level, several values to one level), for example --recode "
       "\"1=1,2=1,3=2,4=3,5=4,6=5\""},
      {"eight values of tenths",
       "A,B\n0.1,0.2\n0.3,0.4\n0.5,0.6\n0.7,0.8\n",
       {},
       "for example --recode \"0.1=1,0.2=1,0.3=2,0.4=2,0.5=3,0.6=4,0.7=4,0.8=5\""},
      {"a level above the most",
       yn,
       {"--recode", "no=1,yes=6"},
       "--recode: \"yes=6\" maps to level 6, above the 5 levels the program holds"},
      {"level 0",
       yn,
       {"--recode", "no=0,yes=1"},
       "--recode: \"no=0\" maps to level 0, but the levels begin at 1"},
      {"a level that is no number",
       yn,
       {"--recode", "no=1,yes=two"},
       "--recode: \"yes=two\": the level \"two\" is not a whole number"},
      {"no =", yn, {"--recode", "no=1,yes"}, "--recode: \"yes\" has no \"=\""},
      {"an empty mapping", yn, {"--recode", ""}, "--recode: the mapping is empty"},
      {"a value twice",
       yn,
       {"--recode", "no=1,yes=2,no=2"},
       "--recode: the value \"no\" is mapped twice (to levels 1 and 2); map each value once"},
      {"one number twice",
       "A,B\n1,2\n",
       {"--recode", "1=1,2=2,1.0=2"},
       "--recode: the values \"1\" and \"1.0\" are one number, mapped twice (to levels 1 and 2)"},
      {"a level without a value",
       yn,
       {"--recode", "no=1,yes=3,maybe=3"},
       "--recode maps no value to level 2, below its highest level 3"},
      {"one level only",
       yn,
       {"--recode", "no=1,yes=1,maybe=1"},
       "--recode maps every value to level 1: a model needs at least 2 levels"},
      {"labels of another number of levels",
       yn,
       {"--recode", "no=1,yes=2,maybe=2", "--levels", "a,b,c"},
       "--levels gives 3 labels, but --recode maps the values onto 2 levels"},
      {"a value both mapped and missing",
       yn,
       {"--recode", "no=1,yes=2,maybe=2", "--missing", "NA,maybe"},
       "--recode maps \"maybe\" to level 2, and --missing lists it as a missing rating"},
      {"a missing value twice", yn, {"--missing", "NA,NA"}, "--missing: \"NA\" is given twice"},
      {"a panel recoded onto three levels",
       yn,
       {"--panel", "--recode", "no=1,yes=2,maybe=3"},
       "--panel counts positive ratings, so the ratings must have 2 levels; these have 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "t.csv", c.csv);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // The whole listing is compared, so a partly written result or a temporary file left under any
    // name fails the case too.
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"t.csv"});
  }
}

// A file of the second format that another program wrote wrongly stops
// --classify with the reason: it would map the rows otherwise than the
// import did.
TEST(Recode, MappingOfTheFileIsChecked) {
  // The object is left open: each tail adds the last members and the closing brace. Its two level
  // names set the bounds for the cases, so level 3 is too high, and a mapping to level 2 alone
  // leaves level 1 without a value.
  const std::string head =
      "{\"format\": \"rpse raters 2\", \"source\": \"t.csv\", \"delimiter\": \",\", "
      "\"raters\": [\"A\", \"B\"], \"columns\": [1, 2], \"levels\": [\"no\", \"yes\"], "
      "\"numeric_levels\": false, \"layout\": \"full\", ";
  struct Case {
    const char* name;
    std::string tail;
    std::string message;
  };
  // As in the import, "1" and "1.0" are one value here, so the second entry is a repeat although
  // the texts differ.
  const Case cases[] = {
      {"a level above MC",
       R"("recode": [{"value": "n", "level": 1}, {"value": "y", "level": 3}], "missing": []})",
       "\"recode\" maps \"y\" to level 3, but \"levels\" names levels 1 to 2"},
      {"a value twice",
       R"("recode": [{"value": "1", "level": 1}, {"value": "1.0", "level": 2}], "missing": []})",
       "\"recode\" maps \"1.0\" twice"},
      {"a level without a value", R"("recode": [{"value": "n", "level": 2}], "missing": []})",
       "\"recode\" maps no value to level 1"},
      {"a value both rated and missing",
       R"("recode": [{"value": "n", "level": 1}, {"value": "y", "level": 2}], "missing": ["y"]})",
       "\"y\" is both in \"recode\" and in \"missing\""},
      {"an entry of another kind", R"("recode": [["n", 1]], "missing": []})",
       "\"recode\" holds [\"n\",1], not {\"value\": \"text\", \"level\": number}"},
      {"no missing values", R"("recode": []})", "a member is missing or of the wrong kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "RATERS.json", head + c.tail);
    // The reader is called in this process and reports a bad file by throwing RunEnd. Returning at
    // all is the failure, which ADD_FAILURE records without leaving the loop, so the other cases
    // still run. An exception of another type is not caught here and ends the test as failed.
    try {
      read_raters_file(dir / "RATERS.json");
      ADD_FAILURE() << "read";
    } catch (const RunEnd& e) {
      EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    }
  }
}

// --classify maps a new table's rows as the import mapped its own: a value
// the mapping does not hold stops it before the fit.
TEST(Recode, ClassifyRefusesAValueTheImportDidNotMap) {
  TempDir dir;
  // With "maybe" on level 2 the five rows fill all four cells of the 2 by 2 table: (1, 2), (2, 1)
  // and (1, 1) once, and (2, 2) twice, from yes,yes and maybe,yes.
  write_file(dir / "t.csv", "A,B\nno,yes\nyes,no\nno,no\nyes,yes\nmaybe,yes\n");
  ASSERT_EQ(run_rpse(dir.path(), {"import", "t.csv", "--recode", "no=1,yes=2,maybe=2"}).status,
            kExitConverged);
  write_file(dir / "new.csv", "A,B\nno,yes\nperhaps,no\n");
  const auto r = run_rpse(dir.path(), {"--classify", "new.csv", "out.csv"});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("new.csv line 3: column 1 (\"A\"): \"perhaps\" is none of the values that "
                       "--recode maps (\"no\", \"yes\", \"maybe\")"),
            std::string::npos)
      << r.out;
  // OUTPUT.RPS would be a trace of the fit, and out.csv one of the classification; neither may be
  // there after the refusal.
  EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

// Every RATERS.json that the import writes, of either format, validates
// against the file's schema (with Python's jsonschema, the full standard).
TEST(Recode, RatersFilesValidateAgainstTheirSchema) {
  // The command's status is not 0 if python3 is not found or the import of the module fails. The
  // test is then skipped, so a machine without them does not count as a failure.
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with the jsonschema module is needed";
  }
  struct Case {
    std::string csv;
    std::vector<std::string> args;
  };
  // The first two cases use neither --recode nor --missing and so give the first format. The other
  // three give the second, from both options, from --missing alone and from --recode alone.
  const Case cases[] = {
      {"A,B\n1,2\n2,1\n", {}},
      {"A\tB\nno\tyes\nyes\tyes\n", {"--tsv", "--levels", "no,yes"}},
      {"A,B\n1,2\n3,4\n5,\n", {"--recode", "1=1,2=1,3=2,4=3,5=3", "--missing", "NA,"}},
      {"A,B\n0,1\n-9,1\n", {"--missing", "-9"}},
      {"A,B,C\nn,y,n\ny,y,y\n", {"--panel", "--recode", "n=1,y=2", "--levels", "neg,pos"}},
  };
  TempDir dir;
  std::string files;
  int k = 0;
  for (const Case& c : cases) {
    // Each import writes its result under the same name, RATERS.json, so each case gets a
    // directory of its own, case1 to case5, and all five files are still there for the one
    // validator run at the end.
    const fs::path at = dir / ("case" + std::to_string(++k));
    fs::create_directory(at);
    write_file(at / "t.csv", c.csv);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(at, args);
    ASSERT_EQ(r.status, kExitConverged) << r.out;
    // Gathered as words for the shell, each with a space before it and in single quotes, so that a
    // space in the temporary path does not split it.
    files += " '" + (at / "RATERS.json").string() + "'";
  }
  // A file of the second format without its mapping, and one of the first
  // with it, are not RATERS.json.
  write_file(dir / "bad2.json",
             "{\"format\": \"rpse raters 2\", \"source\": \"t.csv\", \"delimiter\": \",\", "
             "\"raters\": [\"A\"], \"columns\": [1], \"levels\": [\"1\", \"2\"], "
             "\"numeric_levels\": true, \"layout\": \"full\"}");
  // Differs from a proper first-format file by the "missing" member alone, so the schema has to
  // forbid that member there, not just leave it undescribed.
  write_file(dir / "bad1.json",
             "{\"format\": \"rpse raters 1\", \"source\": \"t.csv\", \"delimiter\": \",\", "
             "\"raters\": [\"A\"], \"columns\": [1], \"levels\": [\"1\", \"2\"], "
             "\"numeric_levels\": true, \"layout\": \"full\", \"missing\": []}");
  // Exits with 1 if a file that an import wrote has errors, or if one of the two bad files has
  // none; without the second check a schema that accepts everything would pass. The bad files are
  // known by the ends of their names, which no RATERS.json shares. check_schema raises on a schema
  // that is itself invalid, and that too ends the script with a status other than 0.
  write_file(dir / "validate.py",
             "import json, sys, jsonschema\n"
             "schema = json.load(open(sys.argv[1]))\n"
             "jsonschema.Draft202012Validator.check_schema(schema)\n"
             "v = jsonschema.Draft202012Validator(schema)\n"
             "bad = 0\n"
             "for f in sys.argv[2:]:\n"
             "    errors = list(v.iter_errors(json.load(open(f))))\n"
             "    if f.endswith('bad1.json') or f.endswith('bad2.json'):\n"
             "        if not errors:\n"
             "            bad += 1\n"
             "            print(f, 'validates')\n"
             "        continue\n"
             "    for e in errors:\n"
             "        bad += 1\n"
             "        print(f, list(e.absolute_path), e.message)\n"
             "sys.exit(1 if bad else 0)\n");
  // The script takes the schema as its first argument and the files to validate after it. Both
  // output streams go to errors.txt, so a failure below shows the findings or Python's traceback.
  const std::string cmd = "python3 '" + (dir / "validate.py").string() + "' '" +
                          test::source_path("schema/rpse-raters.schema.json").string() + "'" +
                          files + " '" + (dir / "bad1.json").string() + "' '" +
                          (dir / "bad2.json").string() + "' > '" + (dir / "errors.txt").string() +
                          "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "errors.txt");
}

}  // namespace
}  // namespace rps
