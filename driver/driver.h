// The run driver: one analysis from the control file to the report.
#pragma once

#include <functional>
#include <string>

#include "run/run_end.h"
#include "run/run_state.h"

namespace rps {

// Carries out the plain run in rs.dir and returns the exit status:
// kExitConverged, kExitLimit (stopped at the evaluation limit, report
// written), or kExitError (stopped by bad input, a rejected design, a file
// error or a model undefined at the start values).
// With max_evaluations > 0 that limit replaces the control file's MAXFN.
// `fitted`, when given, is called with the fitted state once the search has
// ended (converged or at its limit), before the report is written: work
// that needs only the fit (the bootstrap's replicates) starts there and runs
// while the files are written.
using AfterFit = std::function<void(const RunState& fitted)>;
int RPSE(RunState& rs, int max_evaluations = 0, const AfterFit& fitted = {});

// --- Steps of a run, shared by the plain run, the several starts and the bootstrap ---

// How prepare_run treats the folder: a run creates a missing input empty,
// prepares the report file and saves start values read from the control
// file; a check only reads.
enum class Reading { Run, CheckOnly };

// Opens the files, reads the control file and the start values (saving them
// when they came from the control file) and the data. What the readers
// notice goes to rs.input_notes when it is set; otherwise its warnings go
// to rs.notes, one line each.
void prepare_run(RunState& rs, Reading how = Reading::Run);
// Set-up and search with the fast evaluation; returns the report's flag:
// 1 converged, 0 stopped at the evaluation limit.
int fit(RunState& rs);
// Writes OUTPUT.RPS from scratch, then, once it is in place, X to START.RPS.
void write_report(RunState& rs, int flag);
// The console line of an early end, also written to rs.errors when set.
void console_line(RunState& rs, const std::string& text);
// Ends a run that stopped: the stop's message on the console of rs, then
// the trace of `traced` (the state whose search wrote it) put in place as
// step.out with the lines written so far, when the search had begun (a
// trace that cannot be written adds its own line). Returns the exit status.
int stop_run(RunState& rs, const RunEnd& end, RunState& traced);

}  // namespace rps
