// The plain run, from the control file to the report. The steps of a run,
// as the comments below number them:
//   1. Open the control file, the data file and the report file.
//   2. to 7. Read the control file: the settings, the design check, the
//      fixed parameters and the derived sizes (read_control).
//   8. The start values, from START.RPS or from the control file.
//   9. The data (DATAIN).
//   10. The set-up before the search (INIT).
//   11. The search (STEPIT).
//   12. The report, then the final X saved to START.RPS.
//   13. The trace put in place as step.out (also when the run stops after
//       the search began).
#include "driver/driver.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/datain.h"
#include "data/startv.h"
#include "estimation/stepit.h"
#include "model/evaluation_steps.h"
#include "model/fast_likelihood.h"
#include "model/parameter_layout.h"
#include "model/setup.h"
#include "report/report.h"
#include "run/control.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/input_notes.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

// Writes the whole report to OUTPUT.RPS, then the final X to START.RPS.
// REPORT ends by saving X; here the report goes to memory first and
// replaces OUTPUT.RPS whole, and only then is START.RPS rewritten, so that a
// report that cannot be written leaves the start values of the run as they
// were.
void write_report(RunState& rs, int flag) {
  std::ostringstream out;
  std::string saved_by_report;  // REPORT's copy of the start-value file, not used
  rs.report = &out;
  rs.start_sink = &saved_by_report;
  REPORT(rs, flag);
  rs.report = nullptr;
  rs.start_sink = nullptr;
  replace_file(rs.dir / kOutputFile, out.str(), kOutputFile);
  STARTV(rs, 1);
}

void console_line(RunState& rs, const std::string& text) {
  if (rs.console != nullptr) put_line(*rs.console, text);
  if (rs.errors != nullptr) put_line(*rs.errors, text);
}

namespace {

// Start values outside the bounds of their parameters: a held one stays
// there for the whole search, a free one starts the search outside them.
// `first` is the listing's entry of parameter 1.
void note_bounds(const RunState& rs, InputNotes& notes, std::size_t first) {
  for (int P = 1; P <= rs.NV; ++P) {
    if (!parameter_bounded(P)) continue;
    const double lo = parameter_lower(rs, P), hi = parameter_upper(rs, P);
    const double v = rs.X(P);
    if (v >= lo && v <= hi) continue;
    // A bound as START.RPS writes it (0.999, held in single precision, is
    // saved as 0.9990000129): a fit that ended on the bound, read again.
    if (v >= as_saved(lo) && v <= as_saved(hi)) continue;
    const std::size_t k = first + static_cast<std::size_t>(P - 1);
    const ReadValue* read = k < notes.values.size() ? &notes.values[k] : nullptr;
    const std::string bounds = short_number(lo) + " to " + short_number(hi);
    const std::string what = "parameter " + std::to_string(P) + " (" + parameter_meaning(rs, P) +
                             ")" +
                             (parameter_listed_as_held(rs, P) ? " is held at " : " starts at ") +
                             number_text(v) + ", outside its bounds " + bounds;
    notes.warn(
        read != nullptr ? read->file : kInputFile, read != nullptr ? read->line : 0,
        what + (parameter_listed_as_held(rs, P) ? ": the search keeps it there"
                                                : ": the search starts from the nearer bound"));
  }
}

void read_inputs(RunState& rs, Reading how);

// The file and line of every start value, as the readers listed them from
// entry `first` on, and the value as read.
void note_start_origin(RunState& rs, const InputNotes& notes, std::size_t first) {
  rs.start_file = nullptr;
  for (int P = 1; P <= rs.NV; ++P) {
    const std::size_t k = first + static_cast<std::size_t>(P - 1);
    rs.start_line(P) = 0;
    rs.start_read(P) = rs.X(P);
    if (k >= notes.values.size()) continue;
    rs.start_line(P) = notes.values[k].line;
    rs.start_file = notes.values[k].file == kStartFile ? kStartFile : kInputFile;
  }
}

// How an input file stood before the run opened it.
enum class Presence { Present, Missing, Empty };

Presence presence(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(p, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found) return Presence::Missing;
  if (std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) == 0 && !ec) {
    return Presence::Empty;
  }
  return Presence::Present;
}

// The folder of the run as the user finds it: absolute, without a trailing
// separator.
std::string folder_text(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  if (ec) abs = dir;
  std::string text = abs.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The stop of a run in a folder that holds no case yet: the control file or
// the data file is missing, or empty (as a run in a folder without it
// leaves it). One line says which, in which folder, and where the files
// come from; the file and line of the read that failed stay in front.
RunEnd no_case(const RunState& rs, const RunEnd& end, Presence control, Presence data) {
  struct Part {
    const char* text;
    Presence state;
  };
  std::vector<Part> parts;
  if (control != Presence::Present) parts.push_back({"INPUT.RPS (the control file)", control});
  if (data != Presence::Present) parts.push_back({"DATA.RPS (the data file)", data});
  auto state = [](Presence p) { return p == Presence::Missing ? "missing" : "empty"; };
  std::string what = parts[0].text;
  if (parts.size() == 1) {
    what += std::string(" is ") + state(parts[0].state);
  } else if (parts[0].state == parts[1].state) {
    what += std::string(" and ") + parts[1].text + " are " + state(parts[0].state);
  } else {
    what += std::string(" is ") + state(parts[0].state) + " and " + parts[1].text + " is " +
            state(parts[1].state);
  }
  return RunEnd{EndKind::InputError, end.file, end.line,
                "the folder \"" + folder_text(rs.dir) + "\" holds no case to analyse: " + what +
                    "; rpse import writes both files from a table of ratings, and "
                    "docs/input-files.md describes them"};
}

void read_files(RunState& rs, Reading how) {
  const bool run = how == Reading::Run;
  const Presence control_was = presence(rs.dir / kInputFile);
  const Presence data_was = presence(rs.dir / kDataFile);
  try {
    read_inputs(rs, how);
  } catch (const RunEnd& end) {
    // A read from a file that was missing or empty (or, for a check, which
    // creates nothing, the file not found).
    auto first_contact = [&](const char* file, Presence was) {
      return end.kind == EndKind::InputError && end.file == file && was != Presence::Present &&
             (end.line > 0 || (!run && was == Presence::Missing));
    };
    if (first_contact(kInputFile, control_was)) throw no_case(rs, end, control_was, data_was);
    if (first_contact(kDataFile, data_was)) {
      throw no_case(rs, end, Presence::Present, data_was);
    }
    throw;
  }
}

void read_inputs(RunState& rs, Reading how) {
  const bool run = how == Reading::Run;
  // 1. Open the control, data and report files, in this order. A missing
  // input is created empty, so that the first read from it ends the run
  // with a message and the empty file stays for the user to fill; the
  // report file exists from here on, an old report unchanged until the new
  // one is complete. A check creates nothing.
  InputFile input(rs.dir / kInputFile, kInputFile, run);
  InputFile data(rs.dir / kDataFile, kDataFile, run);
  if (run) prepare_output(rs.dir / kOutputFile, kOutputFile);

  // 2. to 7. Settings, design check, fixed parameters, derived sizes.
  LineReader control(input.stream(), kInputFile);
  read_control(rs, control);
  if (rs.previous) rs.IPREV = 1;

  // 8. Start values: from START.RPS, or from the control file and saved.
  const std::size_t first = rs.input_notes->values.size();
  if (rs.IPREV == 1) {
    if (run) {
      STARTV(rs, 0);
    } else {
      InputFile start(rs.dir / kStartFile, kStartFile, false);
      read_start_file(rs, start.stream());
    }
    note_unread_lines(rs, control, false);
  } else {
    read_start_values(rs, control, parameter_meaning);
    note_unread_lines(rs, control, true);
    // The model members take the start values as an evaluation unpacks them.
    unpack(rs);
    if (run) STARTV(rs, 1);
  }
  note_bounds(rs, *rs.input_notes, first);
  note_start_origin(rs, *rs.input_notes, first);

  // 9. The data.
  LineReader table(data.stream(), kDataFile);
  DATAIN(rs, table);
}

}  // namespace

void prepare_run(RunState& rs, Reading how) {
  // The readers note what they read; a run prints the warnings on standard
  // error as soon as the files are read, or when a file stops the run (what
  // was noticed before it often tells why), and keeps nothing else of it.
  InputNotes own;
  InputNotes* const given = rs.input_notes;
  if (given == nullptr) rs.input_notes = &own;
  struct Done {
    RunState& rs;
    InputNotes* given;
    ~Done() {
      rs.input_warnings = rs.input_notes->warnings;
      if (given == nullptr && rs.notes != nullptr) {
        for (const std::string& w : rs.input_notes->warnings) {
          put_line(*rs.notes, bounded_line(shown("rpse: warning: " + w)));
        }
      }
      rs.input_notes = given;
    }
  } done{rs, given};
  read_files(rs, how);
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
  // The search forms the expected frequencies of the observed cells only;
  // whatever reads EXPF afterwards (the report, the results) sees them all.
  try {
    STEPIT(rs);
  } catch (const RunEnd& end) {
    // The evaluation limit ends the search; the report then describes the
    // last evaluated vector and says that convergence was not reached.
    if (end.kind == EndKind::LimitReached) {
      complete_expected(rs);
      return 0;
    }
    throw;
  }
  complete_expected(rs);
  return 1;
}

int RPSE(RunState& rs, int max_evaluations, const AfterFit& fitted) {
  try {
    prepare_run(rs);
    if (max_evaluations > 0) rs.MAXFN = max_evaluations;
    const int flag = fit(rs);
    if (fitted) fitted(rs);
    // 12. and 13. The report and START.RPS, then step.out.
    write_report(rs, flag);
    close_trace(rs);
    return flag == 1 ? kExitConverged : kExitLimit;
  } catch (const RunEnd& end) {
    return stop_run(rs, end, rs);
  }
}

int stop_run(RunState& rs, const RunEnd& end, RunState& traced) {
  console_line(rs, end_message(end));
  // A stop after the search began leaves step.out with the lines written
  // so far, as every other end of a run does.
  try {
    close_trace(traced);
  } catch (const RunEnd& trace_end) {
    console_line(rs, end_message(trace_end));
  }
  return exit_status(end.kind);
}

}  // namespace rps
