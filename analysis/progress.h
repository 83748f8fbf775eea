// One progress line on a terminal for the loops that repeat the fit (the
// starts, the bootstrap replicates, the comparisons): the counts of every
// loop of the run so far, the time since the first began and an estimate
// of the time the current one still needs, e.g.
//   rpse: starts 128/128, bootstrap replicates 12/200, 0:14 elapsed, about 3:40 left
// It is rewritten in place ("\r", then the text, then clear to the end of
// the line) at most four times a second and erased when its loop ends, so
// that the lines written after a loop (its summary, warnings) start on a
// clean line. Nothing is shown unless show_progress_on() was given a
// stream that is a terminal.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace rps {

// Where the progress goes: `err` when it is standard error and that is a
// terminal; nullptr (the default) shows none.
void show_progress_on(std::ostream* err);
// The same, for a stream that is taken to be a terminal of `columns`
// columns whatever it is (the tests).
void show_progress_on_terminal(std::ostream* err, int columns);

// A loop of `total` tasks, from its start to its end (the destructor). Only
// the outermost loop counts when loops nest; step() may be called from any
// thread.
class ProgressLoop {
 public:
  ProgressLoop(const std::string& what, int total);
  ~ProgressLoop();
  ProgressLoop(const ProgressLoop&) = delete;
  ProgressLoop& operator=(const ProgressLoop&) = delete;

  // One task done.
  void step();
  // Shows the line again when it is due (the elapsed time moves on while
  // no task ends).
  void tick();

 private:
  bool active_ = false;
};

// The text of the line: the loops done so far with their counts, the time
// since the first began and what the current loop still needs (from its
// pace so far), in whole seconds.
std::string progress_text(const std::string& loops, double elapsed_seconds, int done, int total,
                          double loop_seconds);
// A duration as M:SS, or H:MM:SS from an hour on.
std::string progress_duration(double seconds);

}  // namespace rps
