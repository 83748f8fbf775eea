/*
 * Reads and sets up a run, evaluates the objective once at the start values and reports what was
 * understood, without a search. check_files hangs a local InputNotes on the run state, which
 * collects values and warnings while prepare_run reads; start_value_line then needs the state that
 * prepare_run has filled. If both succeed, the values, the design, the start's G2 and the warnings
 * are listed in that order. If a RunEnd stops them, the notes gathered so far are listed with its
 * message, and its kind gives the exit status.
 */
#include "command/check.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/likelihood.h"
#include "model/setup.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/input_notes.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// Without a console the text is dropped, so the listing functions need no test of their own.
void line(const RunState& rs, const std::string& text) {
  if (rs.console != nullptr) put_line(*rs.console, text);
}

std::string plural(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void list_values(const RunState& rs, const InputNotes& notes) {
  std::string file;
  for (const ReadValue& v : notes.values) {
    // A blank line separates the files wherever the name changes from one value to the next,
    // except before the first. The values are not sorted here, so the grouping rests on the order
    // in which they were noted.
    if (v.file != file) {
      if (!file.empty()) line(rs, "");
      file = v.file;
    }
    line(rs, v.file + " line " + std::to_string(v.line) + ": " + v.meaning + ": " +
                 in_quotes(v.text) + (v.meaning == "title" ? "" : " read as " + v.value));
  }
  for (const ReadValue& v : notes.unread) {
    line(rs, v.file + " line " + std::to_string(v.line) + ": not read: " + in_quotes(v.text));
  }
  // The count of unread lines may exceed the lines kept for display: with 50 counted and 20 kept,
  // the last line speaks of 30 more.
  const long more = notes.unread_lines - static_cast<long>(notes.unread.size());
  if (more > 0) line(rs, "... and " + plural(more, "more line", "more lines") + " not read");
}

std::vector<std::string> split_text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    // getline removes only the line feed, so the carriage return of a CRLF ending is taken off
    // here.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// Fewer latent levels than this integrate a latent distribution whose
// standard deviation is near 1 or below with a spacing of 0.67 or more.
constexpr int kFewLevels = 31;

// The latent grid of the control file: its levels over [-10, 10] and their
// spacing.
std::string grid_line(const RunState& rs) {
  std::string text = "Latent grid: " + plural(rs.NLEV, "level", "levels") + " over [-10, 10]";
  // NLEV levels leave NLEV - 1 gaps over a width of 20, so 51 levels are 0.4 apart. A single level
  // has no spacing, and the test keeps the division from meeting zero.
  if (rs.NLEV >= 2) text += ", spacing " + short_number(20.0 / static_cast<double>(rs.NLEV - 1));
  if (rs.NLEV < kFewLevels) text += " (below 31 levels: see the warning)";
  return text;
}

// The warning of a coarse grid, in the list of warnings.
std::string coarse_grid_warning(const RunState& rs) {
  // The number 31 is written out in this text and in that of grid_line, so a change of kFewLevels
  // has to be carried into both.
  return std::string(kInputFile) + " line 5: NLEV is " + std::to_string(rs.NLEV) +
         ", fewer than 31 latent levels: a latent distribution whose standard deviation is near "
         "the spacing is integrated badly and G2 and the estimates depend on the grid; use 51 "
         "unless the analysis must repeat one made on this grid (every run checks the grid at "
         "its estimates)";
}

void list_design(const RunState& rs, const InputNotes& notes) {
  line(rs, "");
  std::string layout;
  // IVARY is tested before INDEXD, so a varying panel is described as such whatever INDEXD holds.
  if (rs.IVARY == 1) {
    layout = "varying panel of " + plural(rs.NITEMS, "rating", "ratings") +
             " per case: " + plural(rs.NCELL, "cell", "cells") + " (0 to " +
             std::to_string(rs.NITEMS) + " positive ratings)";
  } else if (rs.INDEXD == 1) {
    layout = "indexed table of " + plural(rs.NPAT, "cell", "cells") + " listed, of " +
             std::to_string(rs.NCELL) + " possible patterns of " +
             plural(rs.NITEMS, "item", "items") + " with " + std::to_string(rs.MC) +
             " levels (a pattern not listed counts as observed zero times)";
  } else {
    layout = "full table of " + plural(rs.NCELL, "cell", "cells") + ": " +
             plural(rs.NITEMS, "item", "items") + " with " + std::to_string(rs.MC) +
             " levels, item 1 varying slowest";
  }
  line(rs, "Design: " + layout);
  const int held = rs.NV - rs.NPAR;
  line(rs, "Parameters: " + std::to_string(rs.NV) + " in the vector, " + std::to_string(held) +
               " held, " + std::to_string(rs.NPAR) + " free");
  // The cells are all possible patterns, also those an indexed table does not list. One more is
  // subtracted because the cell probabilities sum to one: 27 cells and 10 free parameters leave
  // 16.
  line(rs, "Degrees of freedom: " + std::to_string(rs.NCELL) + " cells - " +
               std::to_string(rs.NPAR) +
               " free parameters - 1 = " + std::to_string(rs.NCELL - rs.NPAR - 1));
  line(rs, "Cases: " + number_text(rs.NCASES) + " (the sum of " +
               plural(rs.NPAT, "frequency", "frequencies") + ")");
  std::string data = "Data values: " + std::to_string(notes.data_values) + " read";
  if (notes.data_left_over > 0) {
    data += ", " + std::to_string(notes.data_left_over) + " left over from line " +
            std::to_string(notes.data_left_from) + " on (not read)";
  } else {
    data += ", none left over";
  }
  line(rs, data);
  line(rs, grid_line(rs));
}

void list_warnings(const RunState& rs, const InputNotes& notes) {
  line(rs, "");
  if (notes.warnings.empty()) {
    line(rs, "No warnings.");
    return;
  }
  line(rs, plural(static_cast<long>(notes.warnings.size()), "warning:", "warnings:"));
  for (const std::string& w : notes.warnings) line(rs, "warning: " + w);
}

// The objective once at the start values, as the first evaluation of a
// run computes it: a start where it is undefined stops a run before its
// search. Returns the line that says what it is there.
std::string start_value_line(RunState& rs, std::string& setup_notes) {
  std::ostream* const console = rs.console;
  std::ostream* const notes = rs.notes;
  std::ostringstream said;
  rs.console = nullptr;
  rs.notes = &said;
  // Puts both streams back on every way out, also when INIT or OBJFUN throws. Otherwise rs.notes
  // would still point to `said`, which ends with this function, and check_files could not print
  // its message.
  struct Restore {
    RunState& rs;
    std::ostream* console;
    std::ostream* notes;
    ~Restore() {
      rs.console = console;
      rs.notes = notes;
    }
  } restore{rs, console, notes};
  INIT(rs);
  // Taken before the evaluation, so that the text holds only what INIT wrote.
  setup_notes = said.str();
  // The search first moves a free start value that lies outside its
  // bounds onto the nearer bound, then evaluates.
  for (int J = 1; J <= rs.NV; ++J) {
    // Held parameters stay as they are, and so do those whose upper bound is not above the lower,
    // which marks no usable interval. With bounds 0.1 and 10, a start of 12 becomes 10. The change
    // is made in rs.X itself and outlasts this call.
    if (rs.IFIXED(J) == 0 && rs.XUPPER(J) > rs.XLOWER(J)) {
      rs.X(J) = std::max(rs.XLOWER(J), std::min(rs.XUPPER(J), rs.X(J)));
    }
  }
  try {
    OBJFUN(rs);
  } catch (const RunEnd& end) {
    // Reaching a limit does not make the check fail, and the G2 in the run state is still
    // reported. Every other end goes on to check_files, which turns it into a message and a
    // status.
    if (end.kind != EndKind::LimitReached) throw;
  }
  return "Start: G2 " + trimmed(fmt_fix(rs.GSQ, 14, 4)) + " at the start values";
}

}  // namespace

int check_files(RunState& rs) {
  if (rs.previous) {
    line(rs, "--previous: the start values are read from START.RPS, as IPREV = 1 in line 3 of " +
                 std::string(kInputFile) + " has them read");
  }
  InputNotes notes;
  rs.input_notes = &notes;
  int status = kExitConverged;
  std::string start, setup_notes;
  try {
    prepare_run(rs, Reading::CheckOnly);
    start = start_value_line(rs, setup_notes);
  } catch (const RunEnd& end) {
    list_values(rs, notes);
    // Tested here because list_warnings would otherwise print "No warnings." just above the
    // message that ended the check.
    if (!notes.warnings.empty()) list_warnings(rs, notes);
    line(rs, "");
    console_line(rs, end_message(end));
    status = exit_status(end.kind);
  }
  if (status == kExitConverged) {
    // Added after the reading, so it stands last in the list, and before list_warnings, which
    // would otherwise leave it out of both the list and its count.
    if (rs.NLEV < kFewLevels) notes.warnings.push_back(coarse_grid_warning(rs));
    list_values(rs, notes);
    list_design(rs, notes);
    line(rs, start);
    list_warnings(rs, notes);
    // The set-up's note (a scale that is not identified), as a run shows it.
    for (const auto& l : split_text_lines(setup_notes)) line(rs, l);
  }
  // The notes are local to this function, so the run state must not keep a pointer to them after
  // the return.
  rs.input_notes = nullptr;
  return status;
}

}  // namespace rps
