// The run as the command line asks for it: the folder locked, the options'
// outputs checked, the plain run or the search from several starts, then the
// bootstrap, the figure, the CSV tables, the classified table, the page, the
// JSON and the warnings, in this order.
#include "command/command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "analysis/grid_check.h"
#include "analysis/latent_class.h"
#include "analysis/multistart.h"
#include "analysis/run_summary.h"
#include "analysis/trust.h"
#include "command/check.h"
#include "driver/driver.h"
#include "results/bootstrap_table.h"
#include "results/classify.h"
#include "results/details.h"
#include "results/figure_plugin.h"
#include "results/html_report.h"
#include "results/multistart_table.h"
#include "results/rater_names.h"
#include "results/results_csv.h"
#include "results/results_json.h"
#include "results/warnings.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/input_notes.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// Every name that the program reads or writes in the folder of a run.
constexpr const char* kRunFiles[] = {kInputFile,   kDataFile,   kStartFile,      kOutputFile,
                                     kTraceFile,   kMatrixFile, kMultistartFile, kBootstrapFile,
                                     kDetailsFile, kRatersFile, kImportMarker};
// Those that it replaces through temporary files.
constexpr const char* kReplacedFiles[] = {kOutputFile,     kStartFile,     kTraceFile,
                                          kMultistartFile, kBootstrapFile, kDetailsFile};

// The path that a name leads to, for comparing two names of one file.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (ec) return p.lexically_normal();
  std::filesystem::path canon = std::filesystem::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : canon;
}

// Before anything is read: the files that options ask for may not be files
// of the run nor each other, and each of them must be possible to create,
// so that a long fit never ends in a file that cannot be written. With
// `write_nothing` (rpse --check) no temporary file is made for the test.
void check_option_outputs(const Options& options, bool write_nothing = false) {
  const auto check = [write_nothing](const std::filesystem::path& p, const std::string& shown) {
    if (write_nothing) {
      check_output_unwritten(p, shown);
    } else {
      check_output(p, shown);
    }
  };
  std::vector<std::pair<std::string, std::string>> outputs;  // option, file
  if (!options.plot.empty()) outputs.emplace_back("--plot", options.plot);
  if (!options.json.empty()) outputs.emplace_back("--json", options.json);
  if (!options.html.empty()) outputs.emplace_back("--html", options.html);
  if (!options.csv.empty()) {
    outputs.emplace_back("--csv", csv_patterns_file(options.csv));
    outputs.emplace_back("--csv", csv_parameters_file(options.csv));
    outputs.emplace_back("--csv", csv_covariance_file(options.csv));
    if (options.compare_latent_class)
      outputs.emplace_back("--csv", csv_latent_class_file(options.csv));
    if (options.compare_one_class)
      outputs.emplace_back("--csv", csv_one_class_parameters_file(options.csv));
  }
  if (!options.classify_out.empty()) outputs.emplace_back("--classify", options.classify_out);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const auto& [option, file] = outputs[k];
    const std::filesystem::path mine = resolved(file);
    for (const char* name : kRunFiles) {
      if (mine == resolved(options.dir / name)) {
        throw RunEnd{
            EndKind::InputError, file, 0,
            "the file of " + option + " is the run's own " + name + "; choose another name"};
      }
    }
    // The table that --classify reads is the user's data: never written.
    if (!options.classify_data.empty() && mine == resolved(options.classify_data)) {
      throw RunEnd{EndKind::InputError, file, 0,
                   "the file of " + option + " is the table that --classify reads, " +
                       shown_file(options.classify_data) + "; choose another name"};
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (mine == resolved(outputs[j].second)) {
        throw RunEnd{EndKind::InputError, file, 0,
                     "the file of " + option + " is also the file of " + outputs[j].first +
                         "; choose another name"};
      }
    }
    check(file, file);
  }
  // The figure's plug-in must open before a fit is started for it (the
  // page draws its figures through it too).
  if (!options.plot.empty() || !options.html.empty()) open_figure_plugin();
  if (options.search.starts > 1) check(options.dir / kMultistartFile, kMultistartFile);
  if (options.bootstrap > 0) check(options.dir / kBootstrapFile, kBootstrapFile);
  if (options.details) check(options.dir / kDetailsFile, kDetailsFile);
}

// rpse --check with options that read or write files: after the listing of
// the run's files, the options' inputs are read (the table of --classify and
// the case's RATERS.json) and their files checked as a run checks them
// before its fit, with nothing written. Returns the exit status.
int check_option_files(RunState& rs, const Options& options, int status) {
  std::vector<std::string> asked;
  if (!options.classify_out.empty()) asked.emplace_back("--classify");
  if (!options.json.empty()) asked.emplace_back("--json");
  if (!options.plot.empty()) asked.emplace_back("--plot");
  if (!options.html.empty()) asked.emplace_back("--html");
  if (!options.csv.empty()) asked.emplace_back("--csv");
  if (options.details) asked.emplace_back("--details");
  if (options.search.starts > 1) asked.emplace_back("--starts");
  if (options.bootstrap > 0) asked.emplace_back("--bootstrap");
  if (asked.empty()) return status;
  try {
    check_option_outputs(options, true);
    if (!options.classify_out.empty()) {
      prepare_classification(options.dir, options.classify_data, options.classify_out);
    }
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return std::max(status, exit_status(end.kind));
  }
  std::string list;
  for (const std::string& o : asked) list += (list.empty() ? "" : ", ") + o;
  if (rs.console != nullptr) {
    put_line(*rs.console, "");
    put_line(*rs.console, "Options " + list +
                              ": their inputs read and their files can be written (nothing "
                              "was written)");
  }
  return status;
}

// Temporaries of the run's files and of the options' outputs, wherever
// these are, left by a run that was killed; those of a run still going
// (which holds their locks) stay.
void remove_stale(const Options& options) {
  for (const char* name : kReplacedFiles) remove_stale_temporaries(options.dir, name);
  const std::string csv_files[] = {
      options.csv.empty() ? "" : csv_patterns_file(options.csv),
      options.csv.empty() ? "" : csv_parameters_file(options.csv),
      options.csv.empty() ? "" : csv_latent_class_file(options.csv),
      options.csv.empty() ? "" : csv_covariance_file(options.csv),
      options.csv.empty() ? "" : csv_one_class_parameters_file(options.csv)};
  for (const std::string& file :
       {options.json, options.plot, options.html, csv_files[0], csv_files[1], csv_files[2],
        csv_files[3], csv_files[4], options.classify_out}) {
    if (file.empty()) continue;
    // Beside the name as given, where the temporaries are made.
    const std::filesystem::path p(file);
    if (!p.has_filename()) continue;
    remove_stale_temporaries(p.has_parent_path() ? p.parent_path() : std::filesystem::path("."),
                             p.filename().string());
  }
}

// The one-class comparison in one line on standard error.
std::string one_class_line(const OneClassResult& o) {
  if (!o.fitted) return "rpse: one class against two: " + o.problem;
  std::string line = "rpse: one class against two: G2 " + trimmed(fmt_fix(o.g2_one, 30, 4)) +
                     " against " + trimmed(fmt_fix(o.g2_two, 30, 4));
  if (!o.nested) {
    return line + "; the models are not nested (" + o.not_nested +
           "), so their difference is no likelihood-ratio test";
  }
  line += ", LR " + trimmed(fmt_fix(o.lr, 30, 4));
  if (o.replicates == 0) return line + " (its p-value needs --bootstrap B)";
  return line + ", bootstrap p " +
         (o.used > 0 ? trimmed(fmt_fix(o.p_bootstrap, 30, 4)) : std::string("undefined")) + " (" +
         std::to_string(o.lr_at_least) + " of " + std::to_string(o.used) + " replicates)";
}

// The latent class model beside this one in one line on standard error.
std::string latent_class_line(const LatentClassResult& r) {
  const std::string head = "rpse: the latent class model: ";
  if (!r.fitted) return head + r.problem;
  const auto fix = [](double v, int d) { return trimmed(fmt_fix(v, 30, d)); };
  std::string line = head + "G2 " + fix(r.g2, 4) + " (df " + std::to_string(r.df) +
                     (r.df == 0 ? ", none left to test its fit" : "") + ", " +
                     std::to_string(r.parameters) + " parameters), BIC " + fix(r.bic, 2) +
                     " against " + fix(r.trait.bic, 2) + " of this model (" +
                     std::to_string(r.trait.parameters) + " parameters); ";
  if (r.reached <= 1) {
    return line + "its best log-likelihood was reached by only 1 of " + std::to_string(r.starts) +
           " EM starts and may not be the maximum";
  }
  return line + "its best log-likelihood reached by " + std::to_string(r.reached) + " of " +
         std::to_string(r.starts) + " EM starts";
}

}  // namespace

int run_with_options(RunState& rs, const Options& options) {
  const SearchSettings& search = options.search;
  rs.dir = options.dir;
  rs.previous = search.previous;
  // Two runs in one folder would mix their files: the folder is locked for
  // the whole run.
  std::unique_ptr<FolderLock> lock;
  std::unique_ptr<Classification> classification;
  try {
    lock = std::make_unique<FolderLock>(rs.dir);
    // A case whose import was stopped halfway is not read at all, not even
    // by --check: its files may belong to two tables.
    check_case_complete(rs.dir);
    if (options.check) return check_option_files(rs, options, check_files(rs));
    remove_stale(options);
    check_option_outputs(options);
    // The table and its mapping are read before the fit, so that a long fit
    // never ends in a table that cannot be read.
    if (!options.classify_out.empty()) {
      classification = std::make_unique<Classification>(
          prepare_classification(options.dir, options.classify_data, options.classify_out));
    }
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
  RunSummary summary;
  summary.asked = options;
  MultistartResult multi;
  // With several starts the bootstrap's replicates (and the one-class
  // comparison's) are refitted also from the other optima that the search
  // of the data found.
  std::vector<Vector> optima;
  // The bootstrap's replicates need only the fit: they start as soon as the
  // search has ended and are searched while the run writes its files.
  std::unique_ptr<BootstrapReplicates> replicates;
  const AfterFit start_replicates = [&](const RunState& fitted) {
    if (options.bootstrap > 0) {
      replicates = std::make_unique<BootstrapReplicates>(fitted, options.bootstrap, search,
                                                         rs.notes, optima);
    }
  };
  if (search.starts <= 1) {
    summary.status = RPSE(rs, search.max_evaluations, start_replicates);
    if (summary.status == kExitConverged || summary.status == kExitLimit) {
      summary.fitted = &rs;
      summary.flag = summary.status == kExitConverged ? 1 : 0;
    }
  } else {
    try {
      // START.RPS as the folder holds it: the run replaces it with the
      // control file's start values before the search (IPREV other than 1).
      FolderBefore before;
      before.start_file = saved_start_text(rs.dir);
      // The control file's start values are not saved over START.RPS here:
      // it keeps the previous best fit until the best search of this run
      // replaces it, so that a run killed or stopped during the searches
      // loses nothing.
      std::string control_start;
      struct Unsink {
        RunState& rs;
        ~Unsink() { rs.start_sink = nullptr; }
      } unsink{rs};
      rs.start_sink = &control_start;
      prepare_run(rs);
      rs.start_sink = nullptr;
      before.maxfn = rs.MAXFN;
      // The continued searches, and the best one repeated for its outputs,
      // have the limit that the design needs (or --max-evaluations).
      rs.MAXFN = continuation_limit(rs, search.max_evaluations);
      search_multistart(rs, search, before, multi);
      optima = other_optima(multi.outcomes, multi.best);
      write_multistart_table(rs, multi);
      summary.status = refit_best(rs, multi, start_replicates);
    } catch (const RunEnd& end) {
      console_line(rs, end_message(end));
      return exit_status(end.kind);
    }
    summary.starts = &multi.outcomes;
    summary.screened = &multi.screened;
    summary.screen_budget = multi.screen_budget;
    summary.best = multi.best;
    summary.previous_start = multi.previous_start;
    if (multi.best_state && summary.status != kExitError) {
      summary.fitted = multi.best_state.get();
      summary.flag = multi.outcomes[multi.best].converged ? 1 : 0;
    }
  }
  if (summary.fitted == nullptr) return summary.status;
  // The readers' warnings, which the run printed as it read its files.
  summary.input_warnings = rs.input_warnings;
  // The latent grid at the estimates: one pass over a grid twice as fine,
  // after the fit (never inside the bootstrap's replicates).
  const GridCheck grid = check_grid(*summary.fitted);
  summary.grid_check = &grid;

  // Results that options ask for, after the files of the run are complete;
  // the JSON last, so that it never tells of a run that then failed.
  BootstrapResult bootstrap;
  std::optional<FitDetails> details;
  std::optional<InformationResult> own_information;
  TrustVerdict trust;
  // The raters' names label the items of the results that an option asks
  // for; a RATERS.json that cannot be used is ignored with a warning.
  if (options.details || !options.plot.empty() || !options.json.empty() || !options.csv.empty() ||
      !options.html.empty()) {
    RaterNames names = read_rater_names(options.dir, summary.fitted->NITEMS, summary.fitted->MC);
    summary.rater_names = std::move(names.raters);
    summary.level_labels = std::move(names.levels);
    summary.names_warning = std::move(names.warning);
  }
  try {
    // The figure draws the pairs of raters from the details. They, or the
    // information alone, are formed while the replicates are searched.
    const bool with_details = options.details || !options.json.empty() || !options.csv.empty() ||
                              !options.plot.empty() || !options.html.empty() ||
                              options.compare_one_class || options.compare_latent_class;
    // Whether the information's standard errors understate the uncertainty;
    // a bootstrap without the details forms the information for it alone.
    if (with_details) {
      details = compute_fit_details(*summary.fitted);
    } else if (options.bootstrap > 0) {
      own_information = observed_information(*summary.fitted);
    }
    if (options.bootstrap > 0) {
      if (replicates) {
        replicates->finish(*summary.fitted, bootstrap);
      } else {
        bootstrap_fit(*summary.fitted, options.bootstrap, search, bootstrap, rs.notes, optima);
      }
      write_bootstrap_table(*summary.fitted, bootstrap);
      summary.bootstrap = &bootstrap;
    }
    if (with_details) {
      if (options.compare_one_class) {
        details->one_class =
            compare_one_class(*summary.fitted, options.bootstrap, search, rs.notes, optima);
        if (rs.notes != nullptr) put_line(*rs.notes, one_class_line(*details->one_class));
      }
      if (options.compare_latent_class) {
        details->latent_class = fit_latent_class(*summary.fitted, options.search.seed);
        if (rs.notes != nullptr) put_line(*rs.notes, latent_class_line(*details->latent_class));
      }
      summary.details = &*details;
    }
    const InformationResult* information = details           ? &details->information
                                           : own_information ? &*own_information
                                                             : nullptr;
    trust = judge_trust(trust_inputs(*summary.fitted, summary.starts, summary.best, information,
                                     summary.bootstrap));
    summary.trust = &trust;
    if (options.details)
      write_details(*summary.fitted, *details, summary.bootstrap, summary.rater_names,
                    summary.trust);
    if (!options.plot.empty()) plot_through_plugin(summary);
    if (!options.csv.empty()) write_csv(summary);
    if (classification) write_classification(*classification, *summary.fitted);
    if (!options.html.empty()) write_html(summary);
    if (!options.json.empty()) write_json(summary);
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
  if (rs.notes != nullptr) write_warnings(summary, *rs.notes);
  if (options.quiet && rs.notes != nullptr && search.starts <= 1) {
    // The console was silent: one line says how the search ended.
    const RunState& f = *summary.fitted;
    std::string g2 = fmt_fix(f.GSQ, 14, 4);
    g2.erase(0, g2.find_first_not_of(' '));
    put_line(*rs.notes, "rpse: " +
                            std::string(summary.flag == 1 ? "the search converged"
                                                          : "the search stopped at the limit") +
                            " after " + std::to_string(f.NITER) + " evaluations, G2 " + g2 +
                            "; the report is in " + kOutputFile);
  }
  return summary.status;
}

}  // namespace rps
