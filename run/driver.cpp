#include "run/driver.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/datain.h"
#include "data/startv.h"
#include "estimation/stepit.h"
#include "model/fast_likelihood.h"
#include "model/setup.h"
#include "report/report.h"
#include "run/control.h"
#include "run/driver_bootstrap.h"
#include "run/driver_extras.h"
#include "run/driver_multistart.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr const char* kInputFile = "INPUT.RPS";
constexpr const char* kDataFile = "DATA.RPS";
constexpr const char* kOutputFile = "OUTPUT.RPS";

}  // namespace

// Writes the whole report to OUTPUT.RPS, then the final X to START.RPS.
// REPORT ends by saving X; here the report goes to memory first and
// replaces OUTPUT.RPS whole, and only then is START.RPS rewritten, so that a
// report that cannot be written leaves the start values of the run as they
// were.
void write_report(RunState& rs, int flag) {
  std::ostringstream out;
  std::string saved_by_report;
  std::string* const sink = rs.start_sink;
  rs.report = &out;
  if (sink == nullptr) rs.start_sink = &saved_by_report;
  REPORT(rs, flag);
  rs.report = nullptr;
  rs.start_sink = sink;
  replace_file(rs.dir / kOutputFile, out.str(), kOutputFile);
  if (sink == nullptr) STARTV(rs, 1);
}

void console_line(RunState& rs, const std::string& text) {
  if (rs.console != nullptr) put_line(*rs.console, text);
}

void prepare_run(RunState& rs) {
  // 1. Open the control, data and report files, in this order. A missing
  // input is created empty, so that the first read from it ends the run
  // with a message and the empty file stays for the user to fill; the
  // report file exists from here on, an old report unchanged until the new
  // one is complete.
  InputFile input(rs.dir / kInputFile, kInputFile, true);
  InputFile data(rs.dir / kDataFile, kDataFile, true);
  prepare_output(rs.dir / kOutputFile, kOutputFile);

  // 2. to 7. Settings, design check, fixed parameters, derived sizes.
  LineReader control(input.stream(), kInputFile);
  read_control(rs, control);

  // 8. Start values: from START.RPS, or from the control file and saved.
  if (rs.IPREV == 1) {
    STARTV(rs, 0);
  } else {
    read_start_values(rs, control);
    STARTV(rs, 1);
  }

  // 9. The data.
  LineReader table(data.stream(), kDataFile);
  DATAIN(rs, table);
}

int fit(RunState& rs) {
  // 10. Set-up.
  INIT(rs);
  // 11. The search evaluates through the fast evaluation, which gives the
  // same bits as OBJFUN with less work (unless the caller chose one).
  std::unique_ptr<EvalCache> cache;
  struct Forget {
    RunState& rs;
    bool own = false;
    ~Forget() {
      if (own) {
        rs.eval_cache = nullptr;
        rs.objective = nullptr;
      }
    }
  } forget{rs};
  if (rs.objective == nullptr) {
    cache = std::make_unique<EvalCache>();
    prepare_fast_evaluation(rs, *cache);
    rs.eval_cache = cache.get();
    rs.objective = objfun_fast;
    forget.own = true;
  }
  try {
    STEPIT(rs);
  } catch (const RunEnd& end) {
    // The evaluation limit ends the search; the report then describes the
    // last evaluated vector and says that convergence was not reached.
    if (end.kind == EndKind::LimitReached) return 0;
    throw;
  }
  return 1;
}

int RPSE(RunState& rs) {
  try {
    prepare_run(rs);
    const int flag = fit(rs);
    // 12. and 13. The report, then the files are closed.
    write_report(rs, flag);
    close_trace(rs);
    return flag == 1 ? kExitConverged : exit_status(EndKind::LimitReached);
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
}

namespace {

// Every name that the program reads or writes in the folder of a run.
constexpr const char* kRunFiles[] = {kInputFile, kDataFile,         "START.RPS",     kOutputFile,
                                     "step.out", "second.mat",      "MULTISTART.RPS", "BOOTSTRAP.RPS"};
// Those that it replaces through temporary files.
constexpr const char* kReplacedFiles[] = {kOutputFile, "START.RPS", "step.out", "MULTISTART.RPS",
                                          "BOOTSTRAP.RPS"};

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
// so that a long fit never ends in a file that cannot be written.
void check_option_outputs(const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, file
  if (!options.plot.empty()) outputs.emplace_back("--plot", options.plot);
  if (!options.json.empty()) outputs.emplace_back("--json", options.json);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const auto& [option, file] = outputs[k];
    const std::filesystem::path mine = resolved(file);
    for (const char* name : kRunFiles) {
      if (mine == resolved(options.dir / name)) {
        throw RunEnd{EndKind::InputError, file, 0,
                     "the file of " + option + " is the run's own " + name + "; choose another name"};
      }
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (mine == resolved(outputs[j].second)) {
        throw RunEnd{EndKind::InputError, file, 0,
                     "the file of " + option + " is also the file of " + outputs[j].first +
                         "; choose another name"};
      }
    }
    check_output(file, file);
  }
  if (options.starts > 1) check_output(options.dir / "MULTISTART.RPS", "MULTISTART.RPS");
  if (options.bootstrap > 0) check_output(options.dir / "BOOTSTRAP.RPS", "BOOTSTRAP.RPS");
}

// Temporaries of the run's files left in its folder by a run that was
// killed; the folder is locked, so no other run owns them.
void remove_stale(const Options& options) {
  for (const char* name : kReplacedFiles) remove_stale_temporaries(options.dir, name);
  for (const std::string& file : {options.json, options.plot}) {
    if (file.empty()) continue;
    const std::filesystem::path p = resolved(file);
    if (p.parent_path() == resolved(options.dir)) {
      remove_stale_temporaries(p.parent_path(), p.filename().string());
    }
  }
}

}  // namespace

int run_with_options(RunState& rs, const Options& options) {
  rs.dir = options.dir;
  // Two runs in one folder would mix their files: the folder is locked for
  // the whole run.
  std::unique_ptr<FolderLock> lock;
  try {
    lock = std::make_unique<FolderLock>(rs.dir);
    remove_stale(options);
    check_option_outputs(options);
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
  RunSummary summary;
  MultistartResult multi;
  if (options.starts <= 1) {
    summary.status = RPSE(rs);
    if (summary.status == kExitConverged || summary.status == exit_status(EndKind::LimitReached)) {
      summary.fitted = &rs;
      summary.flag = summary.status == kExitConverged ? 1 : 0;
    }
  } else {
    try {
      prepare_run(rs);
      summary.status = run_multistart(rs, options, multi);
    } catch (const RunEnd& end) {
      console_line(rs, end_message(end));
      return exit_status(end.kind);
    }
    summary.starts = &multi.outcomes;
    summary.best = multi.best;
    if (multi.best_state && summary.status != 1) {
      summary.fitted = multi.best_state.get();
      summary.flag = multi.outcomes[multi.best].converged ? 1 : 0;
    }
  }
  if (summary.fitted == nullptr) return summary.status;

  // Results that options ask for, after the files of the run are complete;
  // the JSON last, so that it never tells of a run that then failed.
  BootstrapResult bootstrap;
  try {
    if (options.bootstrap > 0) {
      run_bootstrap(*summary.fitted, options, bootstrap, rs.notes);
      summary.bootstrap = &bootstrap;
    }
    if (!options.plot.empty()) write_plot(summary, options);
    if (!options.json.empty()) write_json(summary, options);
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
  if (rs.notes != nullptr) write_warnings(summary, *rs.notes);
  return summary.status;
}

}  // namespace rps
