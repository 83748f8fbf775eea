// The options of rpse and of rpse import, their checks, and the one text of
// --help of each (printed in place of the parser's own help).
#include "command/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "run/fields.h"
#include "run/text.h"
#include "run/version.h"

namespace rps {

namespace {

// Ends the error line when the command line cannot be read and the word import was not reached. It
// is kept apart from kHelp and from the parser's own declarations, so a new option has to be
// entered in all three places.
constexpr const char* kUsage =
    "usage: rpse [--help] [--version] [-C DIR] [--check] [--quiet] [--previous] [--starts N] "
    "[--seed S] "
    "[--jobs J] [--max-evaluations N] [--json FILE] [--html FILE] [--plot FILE] [--csv PREFIX] "
    "[--bootstrap B] [--details] [--compare-one-class] [--compare-latent-class] "
    "[--classify DATA.csv OUT.csv]";
// Takes the place of kUsage in the error line once the import subcommand has started parsing, so
// that a mistake there is answered with import's own options.
constexpr const char* kImportUsage =
    "usage: rpse import DATA.csv [-C DIR] [--columns A,B,...] [--levels L1,L2,...] "
    "[--recode V=L,...] [--missing V,...] [--panel] [--tsv] [--force]";

// What --help prints, line by line, within 80 columns.
constexpr const char* kHelp[] = {
    "usage: rpse [options]",
    "       rpse import DATA.csv [-C DIR] [options]",
    "",
    "rpse fits a latent-trait model to rating data: a panel of items or raters puts",
    "each case into one of a few ordered levels, and the frequencies of the response",
    "patterns are explained by a latent trait that follows a mixture of two normal",
    "distributions, with one ogive per item. It reads INPUT.RPS (the control file)",
    "and DATA.RPS (the frequencies) in the folder of the run, and writes OUTPUT.RPS",
    "(the report), START.RPS (the estimates) and step.out there. Without options it",
    "is the plain analysis. docs/input-files.md describes the input files.",
    "",
    "Run:",
    "  -C, --directory DIR    run in folder DIR instead of the current one",
    "  --check                read the files as a run would, list every value as",
    "                         read and what it means, flag likely mistakes; with",
    "                         the options below, read their inputs and check that",
    "                         their files can be written; write nothing",
    "  --quiet                no console line per likelihood evaluation: errors,",
    "                         warnings and a final summary only",
    "  --max-evaluations N    limit of evaluations of every search, in place of the",
    "                         control file's line 2 (which holds at most 9999) and",
    "                         of the budget that --starts and --bootstrap give",
    "  --previous             start from the estimates in START.RPS, as IPREV = 1 in",
    "                         line 3 of the control file does, without editing it",
    "  --help, --version      print this text or the version and exit",
    "",
    "Search:",
    "  --starts N             search in two stages: 8N starts that cover the",
    "                         parameter space are screened with at most 2000",
    "                         evaluations each, and the N most promising continue to",
    "                         convergence; the best one's outputs are written, and",
    "                         MULTISTART.RPS lists every search and optimum; the",
    "                         values START.RPS held before the run are one more",
    "                         start, so a second run never ends worse",
    "  --seed S               seed of the drawn starts and the bootstrap tables",
    "                         (default 20261222, so that runs repeat)",
    "  --jobs J               threads for the starts and the bootstrap replicates",
    "                         (default: all cores)",
    "",
    "Results:",
    "  --bootstrap B          standard errors, percentile intervals and a fit test",
    "                         from B parametric bootstrap replicates (BOOTSTRAP.RPS)",
    "  --json FILE            every result of the run as JSON",
    "  --html FILE            every result of the run on one page for a browser, the",
    "                         figures inline, nothing loaded from elsewhere",
    "  --details              DETAILS.RPS: standard errors from the information",
    "                         matrix, information criteria, classification quality,",
    "                         residuals per cell and per pair of raters",
    "  --compare-one-class    also fit a single latent class and give the likelihood",
    "                         ratio against two (its p-value with --bootstrap B);",
    "                         its estimates, fit and curves in DETAILS.RPS, the JSON",
    "                         and PREFIX-one-class-parameters.csv",
    "  --compare-latent-class also fit the two-class latent class model (EM from 100",
    "                         starts) and compare its criteria with this model's",
    "  --plot FILE            figure of the latent densities, the response curves and",
    "                         observed against expected frequencies (.svg .pdf .png)",
    "  --csv PREFIX           the cells and the parameters as tables for spreadsheets",
    "                         (PREFIX-patterns.csv, PREFIX-parameters.csv)",
    "  --classify DATA.csv OUT.csv",
    "                         the imported table's rows with P(distribution 2), the",
    "                         likely distribution and E(trait) of each (RATERS.json)",
    "",
    "Import (rpse import --help for more):",
    "  rpse import DATA.csv [-C DIR] [--columns A,B] [--levels L1,L2] [--panel]",
    "                         a table of ratings (one row per case, one column per",
    "                         rater, a header of names) becomes DATA.RPS, INPUT.RPS",
    "                         and RATERS.json in DIR",
    "",
    "Examples:",
    "  rpse --check -C examples/neurologists",
    "  rpse --quiet --starts 64 --json results.json -C mydata",
    "  rpse import ratings.csv -C mydata",
    "  rpse --classify ratings.csv classified.csv -C mydata",
    "",
    "Exit status: 0 converged, 2 stopped at the evaluation limit, 1 stopped by an",
    "error (written on standard output, and on standard error when that is",
    "elsewhere).",
    "docs/model.md gives the model in formulas and what every figure means.",
};

// What rpse import --help prints, within 80 columns.
constexpr const char* kImportHelp[] = {
    "usage: rpse import DATA.csv [-C DIR] [options]",
    "",
    "Reads a table of ratings, one row per case and one column per item or rater,",
    "with a header line of names (CSV as RFC 4180 writes it; TSV when the name ends",
    "in .tsv), and writes a case for rpse into DIR: DATA.RPS (the frequencies),",
    "INPUT.RPS (a commented control file with start values from the data) and",
    "RATERS.json (the columns and levels, for --classify). Rows with a missing",
    "rating (an empty cell, NA or ., or the values of --missing) are left out and",
    "counted by column and value. The layout is a full table when it has at most",
    "256 cells, otherwise an indexed table of the observed patterns; --panel counts",
    "cases by their number of positive ratings.",
    "",
    "Options:",
    "  -C, --directory DIR    write the case into DIR (default: the current folder),",
    "                         made when it does not exist (its parent must)",
    "  --columns A,B,...      the rating columns, by name or 1-based position, in",
    "                         item order (default: every column)",
    "  --levels L1,L2,...     the labels of the levels 1, 2, ... in order (default:",
    "                         numbers, the distinct values ascending)",
    "  --recode V=L,...       map each value V of the table (a number or a label)",
    "                         to level L, several values to one level if need be:",
    "                         \"1=1,2=1,3=2\" or \"no=1,maybe=2,yes=2\"; a value not",
    "                         mapped and not missing stops the import; write \\,",
    "                         for a comma in a value (the level follows the last =);",
    "                         with --levels, the labels of the levels 1, 2, ...",
    "  --missing V,...        the values that stand for a missing rating, in place",
    "                         of the default \",NA,.\" (an empty item is the empty",
    "                         cell: \"NA,unsure,\"); numbers match as in --recode",
    "  --panel                a varying panel of exchangeable dichotomous ratings",
    "                         (up to 20 a case); level 2 is a positive rating",
    "  --tsv                  fields separated by tabs, whatever the file's name",
    "  --force                replace DATA.RPS, INPUT.RPS and RATERS.json when the",
    "                         folder holds them already",
    "",
    "Examples:",
    "  rpse import ratings.csv -C case --levels \"absent,possible,probable,certain\"",
    "  rpse import survey.csv -C case --recode \"1=1,2=1,3=2,4=3,5=3\" --missing \"NA,\"",
};

// A seed: decimal digits for a value from 0 to 2^64 - 1.
std::string check_seed(const std::string& text) {
  // Only a target for from_chars: the value is dropped, and the parser converts the text itself
  // for search.seed. The target's unsigned 64-bit type is what sets the upper limit of the check.
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, v);
  // from_chars takes no leading space or plus sign, and for an unsigned target no minus, so " 5",
  // "+5" and "-1" are invalid. "12a" fails because reading stops at the a, before the end. A
  // number that is too large still has all its digits consumed, so it passes this test and gets
  // the more exact message below.
  if (text.empty() || res.ptr != end || res.ec == std::errc::invalid_argument) {
    return "the seed must be a whole number from 0 to 18446744073709551615";
  }
  // For example 18446744073709551616, one above the largest 64-bit value: every character is a
  // digit, but the result does not fit.
  if (res.ec == std::errc::result_out_of_range) {
    return "the seed must be at most 18446744073709551615";
  }
  // For a CLI11 check an empty string means that the value is accepted; other text is the reason
  // for refusing it.
  return "";
}

}  // namespace

// Declares the options, parses, and sorts the outcome. Help and version print to out and return
// with kind and status as CommandLine initialises them; a mistake prints one line to err and sets
// kExitError; otherwise kind tells the caller whether to import or to run. No parser exception of
// type ParseError leaves the function.
CommandLine read_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CommandLine result;
  // References into result: the parser stores most values straight into the structure that is
  // returned, so only the few that need work afterwards have locals.
  Options& options = result.options;
  SearchSettings& search = options.search;
  CLI::App app{"", "rpse"};
  const std::string version = std::string("rpse ") + kVersion;
  // The parser answers this flag by throwing CallForVersion, which is caught below; the same
  // string is printed there.
  app.set_version_flag("--version", version);
  // The folder when no -C is given. It serves the run and is also the fallback of import.
  std::string dir = ".";
  std::vector<std::string> classify;
  // The folder must exist because a run reads its files there. The check belongs to the option of
  // the main command, so it also holds for a -C written before the word import, unlike import's
  // own -C.
  app.add_option("-C,--directory", dir)->check(CLI::ExistingDirectory);
  // Both ends are allowed. 1 is the plain run and anything above it the search in two stages; 0 is
  // refused.
  app.add_option("--starts", search.starts)->check(CLI::Range(1, 100000));
  app.add_option("--seed", search.seed)->check(check_seed);
  app.add_option("--jobs", search.jobs)->check(CLI::Range(1, 4096));
  // An empty name is refused here because run_with_options takes an empty string to mean that the
  // option was not given: the file asked for would silently not be written. The checks of --html,
  // --plot and --csv guard the same convention.
  app.add_option("--json", options.json)->check([](const std::string& f) -> std::string {
    return f.empty() ? "the JSON file's name is empty" : "";
  });
  app.add_option("--html", options.html)->check([](const std::string& f) -> std::string {
    return f.empty() ? "the page's file name is empty" : "";
  });
  app.add_option("--plot", options.plot)->check([](const std::string& f) -> std::string {
    if (f.empty()) return "the figure's file name is empty";
    // The name must be longer than the extension, so "a.svg" (5 characters) passes and a bare
    // ".svg" (4) does not. The comparison is case-sensitive: "a.SVG" is refused.
    for (const char* ext : {".svg", ".pdf", ".png"}) {
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ext) == 0) return "";
    }
    return "the figure's file name must end in .svg, .pdf or .png";
  });
  app.add_option("--csv", options.csv)->check([](const std::string& f) -> std::string {
    return f.empty() ? "the CSV files' prefix is empty" : "";
  });
  // The upper end is the largest signed 32-bit integer.
  app.add_option("--max-evaluations", search.max_evaluations)->check(CLI::Range(1, 2147483647));
  app.add_flag("--check", options.check);
  app.add_flag("--quiet", options.quiet);
  app.add_flag("--previous", search.previous);
  app.add_flag("--details", options.details);
  app.add_flag("--compare-one-class", options.compare_one_class);
  app.add_flag("--compare-latent-class", options.compare_latent_class);
  // Starts at 1 because 0 replicates is how run_with_options sees a run without a bootstrap; to
  // have none, the option is left out.
  app.add_option("--bootstrap", options.bootstrap)->check(CLI::Range(1, 1000000));
  // Takes exactly two values, the table read and then the table written; one name alone is a parse
  // error. The check is applied to each name by itself.
  app.add_option("--classify", classify)
      ->expected(2)
      ->type_name("DATA.csv OUT.csv")
      ->check([](const std::string& f) -> std::string {
        return f.empty() ? "a file name of --classify is empty" : "";
      });

  ImportOptions& import_options = result.import;
  // Stays empty when import has no -C of its own, which is how the choice of folder after the
  // parse can tell.
  std::string import_dir;
  // The subcommand is not required: without the word import the command line is that of a run.
  CLI::App* import = app.add_subcommand("import");
  import->add_option("DATA.csv", import_options.data)->required();
  // The case's folder is made when it does not exist yet.
  import->add_option("-C,--directory", import_dir);
  import->add_option("--columns", import_options.columns);
  import->add_option("--levels", import_options.levels);
  // This handle and the next are kept to ask after the parse whether the option was given at all,
  // which the stored text alone need not show.
  CLI::Option* recode = import->add_option("--recode", import_options.recode);
  CLI::Option* missing = import->add_option("--missing", import_options.missing);
  import->add_flag("--panel", import_options.panel);
  import->add_flag("--tsv", import_options.tsv);
  import->add_flag("--force", import_options.force);
  try {
    app.parse(argc, argv);
    if (import->parsed()) {
      // Options of a run written before the word import are accepted by the main command and would
      // then be ignored, as in "rpse --json a.json import t.csv". They are refused instead.
      for (const CLI::Option* o : app.get_options()) {
        // The folder option is the exception, since import falls back on it. Both spellings are
        // compared, so the test holds whether the library returns the long name alone or the full
        // list.
        if (o->count() > 0 && o->get_name() != "-C,--directory" && o->get_name() != "--directory") {
          // A ValidationError is a ParseError, so the handler below reports it in the same form as
          // the parser's own errors.
          throw CLI::ValidationError(o->get_name(), "is an option of a run, not of rpse import");
        }
      }
    }
  } catch (const CLI::CallForHelp&) {
    // CallForHelp and CallForVersion derive from ParseError too, so their handlers must stay ahead
    // of the general one; otherwise --help would end as an error.
    if (import->parsed()) {
      for (const char* line : kImportHelp) put_line(out, line);
    } else {
      for (const char* line : kHelp) put_line(out, line);
    }
    return result;
  } catch (const CLI::CallForVersion&) {
    put_line(out, version);
    return result;
  } catch (const CLI::ParseError& e) {
    // The parser's message quotes the arguments as given: shown escaped and
    // bounded, on one line.
    std::string what = e.what();
    // By reference, so that the message itself is changed: each line break becomes a space.
    for (auto& c : what) {
      if (c == '\n') c = ' ';
    }
    err << "rpse: " << shown(what, kShownList) << "; " << (import->parsed() ? kImportUsage : kUsage)
        << "\r\n";
    result.status = kExitError;
    return result;
  }
  if (import->parsed()) {
    // The nearer option wins: "rpse -C a import t.csv -C b" writes into b, without the second -C
    // into a, and with neither into the current folder.
    import_options.dir = import_dir.empty() ? dir : import_dir;
    import_options.missing_given = missing->count() > 0;
    import_options.recode_given = recode->count() > 0;
    result.kind = CommandLine::Kind::Import;
    return result;
  }
  // Without --classify the vector is empty and both names stay unset; an empty classify_out is
  // what tells run_with_options to skip the classified table.
  if (classify.size() == 2) {
    options.classify_data = classify[0];
    options.classify_out = classify[1];
  }
  options.dir = dir;
  result.kind = CommandLine::Kind::Run;
  return result;
}

}  // namespace rps
