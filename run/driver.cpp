#include "run/driver.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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
#include "run/run_end.h"

namespace rps {

namespace {

constexpr const char* kInputFile = "INPUT.RPS";
constexpr const char* kDataFile = "DATA.RPS";
constexpr const char* kOutputFile = "OUTPUT.RPS";

[[noreturn]] void cannot(const char* file, const std::string& what) {
  throw RunEnd{EndKind::InputError, file, 0, what};
}

// Opens an input file; a missing one is created empty first, so that the
// first read from it ends the run with a message and the empty file stays
// for the user to fill.
void open_input(std::ifstream& f, const std::filesystem::path& p, const char* name) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) cannot(name, "is a folder, not a file");
  if (!std::filesystem::exists(p, ec)) {
    std::ofstream create(p, std::ios::binary | std::ios::app);
  }
  f.open(p, std::ios::binary);
  if (!f) cannot(name, "the file cannot be opened for reading");
}

// Makes sure the report file can be written, creating it when missing and
// leaving an existing report unchanged until the new one is written.
void check_output(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) cannot(kOutputFile, "is a folder, not a file");
  std::ofstream f(p, std::ios::binary | std::ios::app);
  if (!f) cannot(kOutputFile, "the file cannot be opened for writing");
}

}  // namespace

// Writes the whole report to OUTPUT.RPS; REPORT then saves X to START.RPS.
void write_report(RunState& rs, int flag) {
  std::ofstream out(rs.dir / kOutputFile, std::ios::binary | std::ios::trunc);
  if (!out) cannot(kOutputFile, "the file cannot be opened for writing");
  rs.report = &out;
  REPORT(rs, flag);
  rs.report = nullptr;
  out.close();
  if (!out) cannot(kOutputFile, "the file cannot be written (the disk may be full)");
}

// Closes step.out, reporting a write that failed on the way.
void close_trace(RunState& rs) {
  if (rs.trace_file && rs.trace == rs.trace_file.get()) {
    rs.trace = nullptr;
    rs.trace_file->close();
    const bool failed = !*rs.trace_file;
    rs.trace_file.reset();
    if (failed) cannot("step.out", "the file cannot be written (the disk may be full)");
  }
}

void console_line(RunState& rs, const std::string& text) {
  if (rs.console != nullptr) put_line(*rs.console, text);
}

void prepare_run(RunState& rs) {
  // 1. Open the control, data and report files, in this order.
  std::ifstream input, data;
  open_input(input, rs.dir / kInputFile, kInputFile);
  open_input(data, rs.dir / kDataFile, kDataFile);
  check_output(rs.dir / kOutputFile);

  // 2. to 7. Settings, design check, fixed parameters, derived sizes.
  LineReader control(input, kInputFile);
  read_control(rs, control);

  // 8. Start values: from START.RPS, or from the control file and saved.
  if (rs.IPREV == 1) {
    STARTV(rs, 0);
  } else {
    read_start_values(rs, control);
    STARTV(rs, 1);
  }

  // 9. The data.
  LineReader table(data, kDataFile);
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

int run_with_options(RunState& rs, const Options& options) {
  rs.dir = options.dir;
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
    } catch (const RunEnd& end) {
      console_line(rs, end_message(end));
      return exit_status(end.kind);
    }
    summary.status = run_multistart(rs, options, multi);
    summary.starts = &multi.outcomes;
    summary.best = multi.best;
    if (multi.best_state && summary.status != 1) {
      summary.fitted = multi.best_state.get();
      summary.flag = multi.outcomes[multi.best].converged ? 1 : 0;
    }
  }
  if (summary.fitted == nullptr) return summary.status;

  // Results that options ask for, after the files of the run are complete.
  BootstrapResult bootstrap;
  try {
    if (options.bootstrap > 0) {
      run_bootstrap(*summary.fitted, options, bootstrap, rs.notes);
      summary.bootstrap = &bootstrap;
    }
    if (!options.json.empty()) write_json(summary, options);
    if (!options.plot.empty()) write_plot(summary, options);
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    return exit_status(end.kind);
  }
  if (rs.notes != nullptr) write_warnings(summary, *rs.notes);
  return summary.status;
}

}  // namespace rps
