// --csv PREFIX and the raters' names of RATERS.json. The two tables read
// with Python's csv module and hold the very doubles of the JSON results;
// fields are quoted as RFC 4180 has it; the bootstrap adds its columns; the
// names label the JSON, the figure and the tables, and a RATERS.json that
// cannot be used is reported and ignored without touching the run; names
// that would overwrite a file of the run are refused before the fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fit_details.h"
#include "analysis/information.h"
#include "analysis/run_summary.h"
#include "model/likelihood.h"
#include "results/figure.h"
#include "results/rater_names.h"
#include "results/results_csv.h"
#include "run/run_end.h"
#include "run/text.h"
#include "tests/support/designs.h"
#include "tests/support/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using nlohmann::json;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// RATERS.json as `rpse import` writes it, with the given lists.
std::string raters_file(const std::string& raters, const std::string& levels) {
  return "{\"format\": \"rpse raters 1\", \"source\": \"ratings.csv\", \"delimiter\": \",\", "
         "\"raters\": " +
         raters + ", \"columns\": [2, 3], \"levels\": " + levels +
         ", \"numeric_levels\": false, \"layout\": \"full\"}\n";
}

// The neurologists (2 raters, 4 levels) with names that need quoting in a
// CSV file: a comma, a quote.
const std::string kQuotedNames = R"(["Dr. Ames, senior", "Dr \"Bo\" Lind"])";
const std::string kLevelLabels = R"(["certain", "probable", "possible", "doubtful"])";

// Compares both CSV files of a run with its JSON results, in Python: the
// csv module in strict mode reads them, every number is the JSON's double,
// the columns are named as they should be. Prints what differs and exits 1.
constexpr const char* kCompare = R"(import csv, json, math, sys
folder = sys.argv[1]
j = json.load(open(folder + '/r.json'))
def table(name):
    with open(folder + '/out-' + name + '.csv', newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f, strict=True))
    return rows[0], [dict(zip(rows[0], r)) for r in rows[1:]], rows
bad = []
def same(what, csv_text, value):
    got = float(csv_text) if csv_text != '' else None
    if got != value:
        bad.append('%s: csv %r, json %r' % (what, csv_text, value))
head, pats, rows = table('patterns')
if any(len(r) != len(head) for r in rows):
    bad.append('rows of unequal length')
design = j['design']
if design['layout'] == 'varying panel':
    raters = ['positive_ratings']
elif j['raters'] is not None:
    raters = j['raters']['names']
else:
    raters = ['item%d' % (i + 1) for i in range(design['items'])]
want = ['cell'] + raters + ['observed', 'expected', 'standardized_residual',
                            'p_distribution_2', 'likely_distribution', 'expected_trait']
if head != want:
    bad.append('columns %r, not %r' % (head, want))
if len(pats) != len(j['patterns']):
    bad.append('%d rows for %d patterns' % (len(pats), len(j['patterns'])))
for r, p in zip(pats, j['patterns']):
    c = 'cell %s ' % r['cell']
    if int(r['cell']) != p['cell']:
        bad.append(c + 'number')
    if p['levels'] is None:
        if int(r['positive_ratings']) != p['positive_ratings']:
            bad.append(c + 'positive ratings')
    elif [int(r[k]) for k in raters] != p['levels']:
        bad.append(c + 'levels')
    for k in ['observed', 'expected', 'p_distribution_2', 'expected_trait']:
        same(c + k, r[k], p[k])
    same(c + 'likely', r['likely_distribution'], p['most_likely'])
    o, e = p['observed'], p['expected']
    same(c + 'residual', r['standardized_residual'], (o - e) / math.sqrt(e) if e > 0 else None)
head, pars, rows = table('parameters')
want = ['number', 'name', 'meaning', 'estimate', 'lower_bound', 'upper_bound', 'held', 'on_bound',
        'standard_error']
boot = j['bootstrap']
if boot is not None:
    want += ['bootstrap_se', 'interval_lower', 'interval_upper']
named = j['raters'] is not None and design['layout'] != 'varying panel'
if named:
    want += ['item', 'rater_name']
if head != want:
    bad.append('columns %r, not %r' % (head, want))
if len(pars) != len(j['parameters']):
    bad.append('%d rows for %d parameters' % (len(pars), len(j['parameters'])))
stats = {s['position']: s for s in boot['parameters']} if boot else {}
for r, p in zip(pars, j['parameters']):
    c = 'parameter %s ' % r['number']
    if int(r['number']) != p['number'] or r['name'] != p['name'] or r['meaning'] != p['meaning']:
        bad.append(c + 'number, name or meaning')
    same(c + 'estimate', r['estimate'], p['value'])
    same(c + 'lower', r['lower_bound'], p['lower'])
    same(c + 'upper', r['upper_bound'], p['upper'])
    if r['held'] != ('true' if p['held'] else 'false'):
        bad.append(c + 'held')
    if (r['on_bound'] or None) != p['on_bound']:
        bad.append(c + 'on bound')
    same(c + 'standard error', r['standard_error'], p['standard_error'])
    if boot is not None:
        s = stats.get(p['number'], {})
        if p['held'] == (p['number'] in stats):
            bad.append(c + 'held parameters have no bootstrap statistics, free ones have')
        same(c + 'se', r['bootstrap_se'], s.get('se'))
        same(c + 'interval lower', r['interval_lower'], s.get('lower'))
        same(c + 'interval upper', r['interval_upper'], s.get('upper'))
    # The rater of a rater's own parameter, by number and by name exactly as
    # the JSON names it.
    if named and (r['rater_name'] != p.get('rater', '') or
                  (r['item'] != '') != ('rater' in p) or
                  (r['item'] != '' and raters[int(r['item']) - 1] != p['rater'])):
        bad.append(c + 'rater')
# The covariance matrix: named as the JSON's parameters, the JSON's doubles,
# symmetric, and the square roots of its diagonal are the standard errors
# exactly.
cov = j['details']['information']['covariance']
head, covs, rows = table('covariance')
if cov is None:
    bad.append('the covariance is null in the JSON')
else:
    names = {p['number']: p['name'] for p in j['parameters']}
    if cov['names'] != [names[q] for q in cov['positions']]:
        bad.append('covariance names %r' % cov['names'])
    if head != ['parameter'] + cov['names'] or [r[0] for r in rows[1:]] != cov['names']:
        bad.append('covariance columns %r' % head)
    n = len(cov['names'])
    se = {p['number']: p['standard_error'] for p in j['parameters']}
    for a in range(n):
        if math.sqrt(cov['matrix'][a][a]) != se[cov['positions'][a]]:
            bad.append('covariance diagonal %d against the standard error' % a)
        for b in range(n):
            same('covariance %d,%d' % (a, b), rows[a + 1][b + 1], cov['matrix'][a][b])
            if cov['matrix'][a][b] != cov['matrix'][b][a]:
                bad.append('covariance not symmetric at %d,%d' % (a, b))
# The JSON, with the raters' names or without, against the schema (when
# Python has jsonschema).
try:
    import jsonschema
    schema = json.load(open(sys.argv[2]))
    for e in jsonschema.Draft202012Validator(schema).iter_errors(j):
        bad.append('schema: %r %s' % (list(e.absolute_path), e.message))
except ImportError:
    pass
print('\n'.join(bad))
sys.exit(1 if bad else 0)
)";

struct CsvCase {
  const char* name;
  const char* example;
  std::string raters;  // RATERS.json, none when empty
  std::vector<std::string> args;
};

// Every line of `text` ends with CR LF (a line feed inside a quoted field
// aside, which none of these holds).
void expect_crlf(const std::string& text, const std::string& what) {
  ASSERT_FALSE(text.empty()) << what;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << what;
  for (std::size_t k = text.find('\n'); k != std::string::npos; k = text.find('\n', k + 1)) {
    ASSERT_TRUE(k > 0 && text[k - 1] == '\r') << what << " at byte " << k;
  }
}

// The run's own files and console are those of the plain run, and the
// tables agree with the JSON in every design: a full table of seven raters,
// a varying panel, two raters with names to quote, and the bootstrap's
// columns (free and held parameters).
TEST(CsvTables, AgreeWithTheJsonAndReadWithPython) {
  if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is needed";
  }
  const CsvCase cases[] = {
      {"seven raters", "pathologists", "", {}},
      {"varying panel", "neurosis", "", {}},
      {"names to quote", "neurologists", raters_file(kQuotedNames, kLevelLabels), {}},
      {"bootstrap", "neurosis", "", {"--bootstrap", "20", "--jobs", "2"}},
      {"bootstrap, seven raters", "pathologists", "", {"--bootstrap", "20", "--jobs", "2"}},
  };
  TempDir scripts;
  write_file(scripts / "compare.py", kCompare);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir plain, dir;
    test::copy_example(plain.path(), c.example);
    test::copy_example(dir.path(), c.example);
    if (!c.raters.empty()) write_file(dir / "RATERS.json", c.raters);
    auto args = c.args;
    args.insert(args.end(), {"--json", "r.json", "--csv", "out"});
    const auto a = run_rpse(plain.path());
    const auto b = run_rpse(dir.path(), args);
    ASSERT_EQ(b.status, kExitConverged) << b.out;
    EXPECT_EQ(a.out, b.out);
    for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
      EXPECT_EQ(read_file(plain / f), read_file(dir / f)) << f;
    }
    expect_crlf(read_file(dir / "out-patterns.csv"), "patterns");
    expect_crlf(read_file(dir / "out-parameters.csv"), "parameters");
    expect_crlf(read_file(dir / "out-covariance.csv"), "covariance");
    const std::string cmd = "python3 '" + (scripts / "compare.py").string() + "' '" +
                            dir.path().string() + "' '" +
                            test::source_path("schema/rpse-results.schema.json").string() +
                            "' > '" + (dir / "diff.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "diff.txt");
  }
}

// The header of the neurologists' patterns as written: each name with a
// comma or a quote in quotes, its quotes doubled.
TEST(CsvTables, NamesAreQuotedInTheHeader) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  write_file(dir / "RATERS.json", raters_file(kQuotedNames, kLevelLabels));
  const auto r = run_rpse(dir.path(), {"--quiet", "--csv", "out"});
  ASSERT_EQ(r.status, kExitConverged) << r.out;
  const std::string text = read_file(dir / "out-patterns.csv");
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "cell,\"Dr. Ames, senior\",\"Dr \"\"Bo\"\" Lind\",observed,expected,"
            "standardized_residual,p_distribution_2,likely_distribution,expected_trait");
  // A threshold's name holds a comma too.
  EXPECT_NE(read_file(dir / "out-parameters.csv")
                .find("\r\n7,\"THRESH(1,2)\",threshold of item 1 for level 2,"),
            std::string::npos);
}

TEST(CsvTables, FieldsAndNumbers) {
  const std::pair<std::string, std::string> fields[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {" blanks kept ", " blanks kept "},
      {"semi;colon", "semi;colon"},
  };
  for (const auto& [in, out] : fields) EXPECT_EQ(csv_field(in), out) << in;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> numbers[] = {
      {1.0, "1"},     {0.1, "0.1"},       {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"}, {1e-300, "1e-300"}, {nan, ""},
      {inf, ""},      {-inf, ""},         {5e-324, "5e-324"},
  };
  for (const auto& [v, text] : numbers) EXPECT_EQ(csv_number(v), text) << v;
  // Every double reads back as itself.
  std::mt19937_64 gen(7);
  for (int k = 0; k < 10000; ++k) {
    const std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string t = csv_number(v);
    double back = 0.0;
    std::from_chars(t.data(), t.data() + t.size(), back);
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << t;
  }
}

// --- RATERS.json ------------------------------------------------------------

TEST(RaterNames, ReadFromTheFile) {
  const RaterNames n = parse_rater_names(raters_file(kQuotedNames, kLevelLabels), 2, 4);
  EXPECT_TRUE(n.warning.empty()) << n.warning;
  EXPECT_EQ(n.raters, (std::vector<std::string>{"Dr. Ames, senior", "Dr \"Bo\" Lind"}));
  EXPECT_EQ(n.levels, (std::vector<std::string>{"certain", "probable", "possible", "doubtful"}));
}

// Each file that cannot be used is ignored with the reason, the file and,
// where it is known, the line.
TEST(RaterNames, FilesThatCannotBeUsed) {
  const std::string two_levels = R"(["no", "yes"])";
  struct Case {
    const char* name;
    std::string text;
    const char* warning;  // the start of the warning
  };
  const Case cases[] = {
      {"not JSON", "{\"format\": \"rpse raters 1\",\n\"raters\": [\"A\" \"B\"]}",
       "RATERS.json line 2: not valid JSON (syntax error"},
      {"empty", "", "RATERS.json line 1: not valid JSON ("},
      {"not UTF-8", "{\"format\": \"rpse raters 1\", \"raters\": [\"Caf\xE9\", \"B\"]}",
       "RATERS.json line 1: not valid JSON (syntax error"},
      {"a list", "[\"A\", \"B\"]\n", "RATERS.json line 1: not a JSON object of names"},
      {"no format", "{\"raters\": [\"A\", \"B\"], \"levels\": [\"no\", \"yes\"]}",
       "RATERS.json: there is no \"format\""},
      {"other format", "{\n\"format\": \"rpse raters 3\", \"raters\": [\"A\", \"B\"]}",
       "RATERS.json line 2: the format is \"rpse raters 3\", not \"rpse raters 1\" (or \"rpse "
       "raters 2\")"},
      {"three raters for two items", raters_file(R"(["A", "B", "C"])", two_levels),
       "RATERS.json line 1: \"raters\" holds 3 names, but the design has NITEMS = 2"},
      {"no raters", "{\"format\": \"rpse raters 1\", \"levels\": [\"no\", \"yes\"]}",
       "RATERS.json: there is no \"raters\" list"},
      {"a number for a name", raters_file(R"(["A", 2])", two_levels),
       "RATERS.json line 1: \"raters\" holds 2, not a string in quotes"},
      {"a name twice", raters_file(R"(["A", "A"])", two_levels),
       "RATERS.json line 1: \"raters\" holds the name \"A\" twice"},
      {"an empty name", raters_file(R"(["A", ""])", two_levels),
       "RATERS.json line 1: \"raters\" holds an empty name"},
      {"three levels for two", raters_file(R"(["A", "B"])", R"(["1", "2", "3"])"),
       "RATERS.json line 1: \"levels\" holds 3 level labels, but the design has MC = 2"},
      {"a rater named like a column", raters_file(R"(["A", "observed"])", two_levels),
       "RATERS.json line 1: the rater name \"observed\" is the name of another column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RaterNames n = parse_rater_names(c.text, 2, 2);
    EXPECT_TRUE(n.raters.empty());
    EXPECT_TRUE(n.levels.empty());
    EXPECT_EQ(n.warning.rfind(c.warning, 0), 0u) << n.warning;
    const std::string end = "; the file is ignored";
    EXPECT_TRUE(n.warning.size() > end.size() &&
                n.warning.compare(n.warning.size() - end.size(), end.size(), end) == 0)
        << n.warning;
    EXPECT_EQ(n.warning.find('\n'), std::string::npos) << n.warning;
    EXPECT_EQ(valid_utf8(n.warning), n.warning);
  }
  // No file: no names, no warning; a folder in its place: a warning.
  TempDir dir;
  EXPECT_TRUE(read_rater_names(dir.path(), 2, 2).warning.empty());
  fs::create_directory(dir / "RATERS.json");
  const RaterNames folder = read_rater_names(dir.path(), 2, 2);
  EXPECT_TRUE(folder.raters.empty());
  EXPECT_EQ(folder.warning.rfind("RATERS.json: ", 0), 0u) << folder.warning;
}

// A bad RATERS.json never stops a run: one warning line, the JSON and the
// tables without names, and the run's files as without the file.
TEST(RaterNames, BadFileWarnsAndIsIgnored) {
  TempDir plain, dir;
  test::copy_example(plain.path(), "neurologists");
  test::copy_example(dir.path(), "neurologists");
  const std::string bad = raters_file(R"(["A", "B", "C"])", kLevelLabels);
  write_file(dir / "RATERS.json", bad);
  const std::vector<std::string> args = {"--json", "r.json", "--csv", "out", "--plot", "f.svg"};
  const auto a = run_rpse(plain.path(), args);
  const auto b = run_rpse(dir.path(), args);
  ASSERT_EQ(b.status, a.status) << b.out;
  EXPECT_EQ(a.out, b.out);
  const std::string warning =
      "rpse: warning: RATERS.json line 1: \"raters\" holds 3 names, but the design has NITEMS = 2; "
      "the file is ignored\r\n";
  EXPECT_EQ(b.err, warning + a.err);
  for (const char* f :
       {"OUTPUT.RPS", "START.RPS", "step.out", "out-patterns.csv", "out-parameters.csv", "f.svg"}) {
    EXPECT_EQ(read_file(plain / f), read_file(dir / f)) << f;
  }
  EXPECT_EQ(read_file(dir / "RATERS.json"), bad);
  const json j = json::parse(read_file(dir / "r.json"));
  EXPECT_TRUE(j["raters"].is_null());
  EXPECT_EQ(j["warnings"][0].get<std::string>() + "\r\n", warning.substr(15));
  // A plain run does not read the file at all.
  EXPECT_EQ(run_rpse(dir.path()).err, run_rpse(plain.path()).err);
}

// The names reach the JSON, the figure and the tables' columns.
TEST(RaterNames, LabelTheJsonAndTheFigure) {
  TempDir plain, dir;
  test::copy_example(plain.path(), "neurologists");
  test::copy_example(dir.path(), "neurologists");
  write_file(dir / "RATERS.json", raters_file(kQuotedNames, kLevelLabels));
  const std::vector<std::string> args = {"--json", "r.json", "--plot", "f.svg"};
  const auto a = run_rpse(plain.path(), args);
  const auto b = run_rpse(dir.path(), args);
  ASSERT_EQ(b.status, kExitConverged) << b.out;
  EXPECT_EQ(a.err, b.err);  // no warning about the names
  const json j = json::parse(read_file(dir / "r.json"));
  EXPECT_EQ(j["raters"]["names"], (std::vector<std::string>{"Dr. Ames, senior", "Dr \"Bo\" Lind"}));
  EXPECT_EQ(j["raters"]["levels"][3], "doubtful");
  EXPECT_EQ(j["options"]["csv"], nullptr);
  // cairo draws text as glyph outlines, so the SVG holds no words to
  // search; the names change its glyphs.
  EXPECT_NE(read_file(plain / "f.svg"), read_file(dir / "f.svg"));

  // The texts the figure draws: the frames named by the raters, the level
  // legend by the labels; without names, "item I" and the level numbers.
  RunState rs;
  std::ostringstream console;
  rs.console = &console;
  std::mt19937 gen(5);
  test::make_design(rs, {"3 items, 3 levels", 3, 3, 11, 0, 0, 0, 1, 0}, gen);
  OBJFUN(rs);
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  const auto has = [](const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  std::vector<std::string> texts = figure_texts(summary);
  for (const char* t : {"item 1", "item 2", "item 3", "1", "2", "3"}) {
    EXPECT_TRUE(has(texts, t)) << t;
  }
  summary.rater_names = {"Ames", "Bo\nLind", std::string(200, 'W')};
  summary.level_labels = {"low", "middle", "high"};
  texts = figure_texts(summary);
  for (const char* t : {"Ames", "Bo\\x0aLind", "low", "middle", "high"}) {
    EXPECT_TRUE(has(texts, t)) << t;
  }
  EXPECT_FALSE(has(texts, "item 1"));
  // A name too long for its frame ends in an ellipsis.
  bool cut = false;
  for (const std::string& t : texts) {
    if (t.rfind("WWW", 0) == 0) {
      cut = true;
      EXPECT_LT(t.size(), 200u);
      EXPECT_EQ(t.substr(t.size() - 3), "\xE2\x80\xA6");
    }
  }
  EXPECT_TRUE(cut);
}

// Names of the tables that lead to a file of the run or to another option's
// file are refused before anything is read, like a folder that cannot take
// them.
TEST(CsvTables, NamesThatClashAreRefusedBeforeTheFit) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* link;  // a link made in the folder first, to INPUT.RPS
    const char* message;
  };
  const Case cases[] = {
      {"the JSON's file",
       {"--json", "out-patterns.csv", "--csv", "out"},
       nullptr,
       " <<ERROR>>  out-patterns.csv: the file of --csv is also the file of --json; choose "
       "another name"},
      {"a link to the control file",
       {"--csv", "x"},
       "x-parameters.csv",
       " <<ERROR>>  x-parameters.csv: the file of --csv is the run's own INPUT.RPS; choose another "
       "name"},
      {"the names file",
       {"--json", "RATERS.json"},
       nullptr,
       " <<ERROR>>  RATERS.json: the file of --json is the run's own RATERS.json"},
      {"a folder that does not exist",
       {"--csv", "no/such/folder/out"},
       nullptr,
       " <<ERROR>>  no/such/folder/out-patterns.csv: the file cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::copy_example(dir.path(), "neurosis");
    if (c.link != nullptr) fs::create_symlink("INPUT.RPS", dir / c.link);
    const std::string control = read_file(dir / "INPUT.RPS");
    const auto r = run_rpse(dir.path(), c.args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // Nothing was read or written: no report, the control file as it was.
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
    EXPECT_EQ(read_file(dir / "INPUT.RPS"), control);
  }
}

}  // namespace
}  // namespace rps

namespace rps {
namespace {

// PREFIX-covariance.csv is checked with the other tables before the fit: a
// folder in its place ends the run with an error that names it, before any
// file of the run is written.
TEST(CsvTables, CovarianceFileCheckedBeforeTheFit) {
  TempDir dir;
  test::copy_example(dir.path(), "neurologists");
  fs::create_directory(dir / "out-covariance.csv");
  const auto r = run_rpse(dir.path(), {"--csv", "out"});
  EXPECT_EQ(r.status, kExitError) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("out-covariance.csv"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  EXPECT_FALSE(fs::exists(dir / "out-patterns.csv"));
}

}  // namespace
}  // namespace rps

namespace rps {
namespace {

// The covariance table of a fit: the names of the estimated parameters as
// header and first column, the matrix of the information in between; when
// the information matrix is not positive definite, the header alone.
TEST(CsvTables, CovarianceTableAndItsHeaderAlone) {
  TempDir dir;
  const test::Model m = {
      2, 0, {1.2, 1.0, 0.8, 0.35, 1.3, 0.9, -0.5, 0.7, -0.2, 1.1}, {1, 2, 3, 4}, 3};
  const auto truth = test::model_state(m, dir.path());
  std::mt19937_64 gen(5);
  std::ostringstream trace;
  const auto f = test::fitted(*truth, test::simulate(*truth, gen, 500.0), trace);
  FitDetails details = compute_fit_details(*f);
  ASSERT_TRUE(details.information.defined) << details.information.problem;
  RunSummary summary;
  summary.fitted = f.get();
  summary.details = &details;
  summary.asked.csv = (dir / "out").string();
  const std::string header =
      "parameter,SLOPE(1),SLOPE(2),\"THRESH(1,2)\",\"THRESH(1,3)\",\"THRESH(2,2)\","
      "\"THRESH(2,3)\"\r\n";
  write_csv(summary);
  const std::string text = read_file(dir / "out-covariance.csv");
  ASSERT_EQ(text.substr(0, header.size()), header);
  std::istringstream rows(text.substr(header.size()));
  const InformationResult& info = details.information;
  std::string line;
  for (std::size_t p = 0; p < 6; ++p) {
    ASSERT_TRUE(std::getline(rows, line));
    std::string want = csv_field(info.names[p]);
    for (std::size_t q = 0; q < 6; ++q) want += "," + csv_number(info.covariance[p * 6 + q]);
    EXPECT_EQ(line, want + "\r");
  }
  EXPECT_FALSE(std::getline(rows, line));
  details.information.defined = false;
  details.information.problem = "the information matrix is not positive definite";
  write_csv(summary);
  EXPECT_EQ(read_file(dir / "out-covariance.csv"), header);
}

}  // namespace
}  // namespace rps
