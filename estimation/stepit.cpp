// STEPIT: direct-search minimization of FVAL over the free entries of X.
//
// The search uses objective values only. A cycle gives every parameter one
// turn: the parameter is stepped forward and backward by its own step; a
// successful step is repeated with doubled length until it fails, and the
// parabola through the last three values gives one more trial; when both
// steps fail, the parabola through the three values around the point gives
// one trial. From the second cycle after a restart on, a turn that carried
// its parameter two or more steps doubles that step, and a vein move of the
// whole vector may follow (vein.cpp); a successful vein move restarts the
// cycles. When as many turns in a row as there are free parameters brought no
// successful forward or backward step, all steps are divided by 10, and the
// search ends when such a division finds every free, non-flat step at or
// below its smallest step. Comparisons of objective values are exact.
//
// The steps of the search, as the comments below number them:
//   1. Open the trace and create second.mat.
//   2. Defaults of each free parameter: 2.1 a zero or negligible step
//      becomes 1% of the start value; 2.2 the smallest step; 2.3 an empty
//      interval means unbounded; 2.4 the parameter counts as free; 2.5 a
//      start value outside its bounds moves onto the nearer bound.
//   3. The alignment threshold of the vein moves.
//   4. The first trace line and the value at the start point.
//   5. Restart: the counts of misses and of cycles start again.
//   6. A cycle: one turn for every parameter.
//   7. The turn of parameter J: 7.1 its previous move becomes VLAST; 7.2 a
//      held parameter is flat; 7.3 it counts in the cycle; 7.4 a negligible
//      step is not tried; 7.5 the forward trial; 7.6 the backward trial;
//      7.7 what the two trials decide; 7.8 the parabola around the point;
//      7.9 flat; 7.10 a miss; 7.11 expansion of a successful step; 7.12
//      step enlargement and the vein stage; 7.13 the value at the end of
//      the turn is kept.
//   8. Step reduction, and the test of convergence.
//   9. Convergence: the trace, the console line and one last evaluation.
#include "estimation/stepit.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "estimation/stepit_work.h"
#include "estimation/vein.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/messages.h"

namespace rps {

namespace {

// A step is negligible when its magnitude times this ratio does not exceed
// the magnitude of its parameter; also the ratio of a step to its default
// smallest step.
constexpr double kNegligibleRatio = 2000000.0;
// Default step factor and default step: 0.01 as a single-precision literal
// (0.009999999776482582).
constexpr double kStepFactor = static_cast<double>(0.01f);
constexpr double kUnbounded = 1e65;    // magnitude of the default bounds
constexpr double kStepDivisor = 10.0;  // divisor of the step reduction
constexpr double kEnlargeMoves = 2.0;  // steps moved in one turn that double the step
constexpr int kValuesPerLine = 7;      // X values per line of the trace file

// Where the trials of a turn lead.
enum class Outcome {
  Flat,     // 7.9: flat objective or negligible step
  Miss,     // 7.10: no improvement; X(J) goes back to x0
  Counted,  // the parabola around x0 improved: already counted as a miss
  Moved,    // 7.11: an expansion moved X(J); on to 7.12
};

// How a turn ends.
enum class TurnEnd { Next, Reduce, Restart };

// 1. step.out (unless the caller already gave a trace stream), then
// second.mat, which is created when missing and never written.
void open_files(RunState& rs) {
  if (rs.trace == nullptr) {
    // The trace is kept in memory and replaces step.out whole when the run
    // closes it; the file exists from here on, an old one unchanged.
    prepare_output(rs.dir / kTraceFile, kTraceFile);
    rs.trace_file = std::make_shared<std::ostringstream>();
    rs.trace = rs.trace_file.get();
  }
  create_if_missing(rs.dir / kMatrixFile, kMatrixFile);
}

// 2. Defaults of the free parameters; returns their number. Held parameters
// keep their step, smallest step, bounds and start value.
int apply_defaults(RunState& rs) {
  int NFREE = 0;
  for (int J = 1; J <= rs.NV; ++J) {
    if (rs.IFIXED(J) != 0) continue;
    // 2.1 A zero or negligible step becomes 1% of the start value (0.01 at 0),
    //     keeping the sign of the start value.
    if (kNegligibleRatio * std::abs(rs.XSTEP(J)) - std::abs(rs.X(J)) <= 0.0) {
      rs.XSTEP(J) = (rs.X(J) == 0.0) ? kStepFactor : rs.X(J) * kStepFactor;
    }
    // 2.2 Smallest step.
    if (rs.XSTMIN(J) == 0.0) rs.XSTMIN(J) = rs.XSTEP(J) / kNegligibleRatio;
    // 2.3 An empty interval (also 0, 0) means unbounded.
    if (rs.XUPPER(J) - rs.XLOWER(J) <= 0.0) {
      rs.XUPPER(J) = kUnbounded;
      rs.XLOWER(J) = -kUnbounded;
    }
    // 2.4 Counted as free.
    NFREE += 1;
    // 2.5 The start value onto the nearer bound when it lies outside.
    rs.X(J) = std::max(rs.XLOWER(J), std::min(rs.XUPPER(J), rs.X(J)));
  }
  return NFREE;
}

// A coordinate trial on or beyond a bound is not evaluated.
bool out_of_bounds(const RunState& rs, int J) {
  return rs.X(J) <= rs.XLOWER(J) || rs.X(J) >= rs.XUPPER(J);
}

// 7.11 Expansion, entered with X(J) = x0 + STEP(J) better than BEST: the
// successful step is doubled while it improves. When a doubled step fails,
// the values fprev, BEST and FVAL lie at x0 - s/2, x0 and x0 + s, and the
// parabola through them has its minimum at x0 + t*s with
//   t = (4*fprev - 3*BEST - FVAL) / (4 * (2*fprev - 3*BEST + FVAL)),
// which lies between -0.25 and 0.5 when the middle value is the lowest.
Outcome expand(RunState& rs, StepitWork& w, int J) {
  w.NMISS = 0;
  double s = w.STEP(J);
  double fprev = 0.0;
  double x0 = 0.0;
  do {
    fprev = w.BEST;
    w.BEST = rs.FVAL;
    w.VMOVE(J) = w.VMOVE(J) + s / std::abs(w.STEP(J));
    w.IFLAT(J) = 0;
    w.XMOVE(J) = w.XMOVE(J) + s;
    s = 2.0 * s;
    x0 = rs.X(J);
    rs.X(J) = x0 + s;
    if (out_of_bounds(rs, J)) {
      rs.X(J) = x0;
      return Outcome::Moved;
    }
    evaluate(rs, w);
  } while (rs.FVAL < w.BEST);

  const double r = ((2.0 * fprev) - (3.0 * w.BEST)) + rs.FVAL;
  double t = 0.0;
  if (r != 0.0) t = (0.25 * (((4.0 * fprev) - (3.0 * w.BEST)) - rs.FVAL)) / r;
  rs.X(J) = x0 + t * s;
  evaluate(rs, w);
  if (rs.FVAL < w.BEST) {
    w.BEST = rs.FVAL;
    w.XMOVE(J) = w.XMOVE(J) + t * s;
    w.VMOVE(J) = w.VMOVE(J) + (t * s) / std::abs(w.STEP(J));
  } else {
    rs.X(J) = x0;
  }
  return Outcome::Moved;
}

// 7.8 Parabola around x0 through fminus, BEST and fplus at x0 - STEP, x0 and
// x0 + STEP: its minimum lies at x0 + XMOVE with
//   XMOVE = 0.5 * STEP * (fminus - fplus) / (fplus + fminus - 2*BEST).
// Even when it improves, the turn counts as a miss.
Outcome parabola(RunState& rs, StepitWork& w, int J, double x0, double fplus, double fminus) {
  const double q = (fplus + fminus) - 2.0 * w.BEST;
  if ((fminus - fplus) * q == 0.0) return Outcome::Miss;
  w.XMOVE(J) = ((0.5 * w.STEP(J)) * (fminus - fplus)) / q;
  w.VMOVE(J) = w.XMOVE(J) / std::abs(w.STEP(J));
  w.IFLAT(J) = 0;
  rs.X(J) = x0 + w.XMOVE(J);
  evaluate(rs, w);
  if (rs.FVAL < w.BEST) {
    w.BEST = rs.FVAL;
    w.NMISS += 1;
    return Outcome::Counted;
  }
  w.XMOVE(J) = 0.0;
  w.VMOVE(J) = 0.0;
  return Outcome::Miss;
}

// 7.5 - 7.8 Forward and backward trials. The outcome code starts at 1, gains
// 3 when the forward trial is out of bounds and 1 for each trial that gives
// exactly BEST: 3 is flat, 4 and 5 leave only the backward trial (no
// parabola), 1 and 2 fit the parabola around x0.
Outcome trials(RunState& rs, StepitWork& w, int J, double x0) {
  // 7.5 Forward.
  rs.X(J) = x0 + w.STEP(J);
  int code = 1;
  double fplus = 0.0;
  if (out_of_bounds(rs, J)) {
    code += 3;
  } else {
    evaluate(rs, w);
    fplus = rs.FVAL;
    if (rs.FVAL < w.BEST) return expand(rs, w, J);
    if (rs.FVAL == w.BEST) code += 1;
  }
  // 7.6 Backward; a success reverses the step.
  rs.X(J) = x0 - w.STEP(J);
  if (out_of_bounds(rs, J)) return Outcome::Miss;
  evaluate(rs, w);
  const double fminus = rs.FVAL;
  if (rs.FVAL < w.BEST) {
    w.STEP(J) = -w.STEP(J);
    return expand(rs, w, J);
  }
  if (rs.FVAL == w.BEST) code += 1;
  // 7.7 What the two trials decide.
  if (code == 3) return Outcome::Flat;
  if (code >= 4) return Outcome::Miss;
  return parabola(rs, w, J, x0, fplus, fminus);
}

// 7. The turn of parameter J; `handled` counts the free parameters of the
// cycle so far.
TurnEnd turn(RunState& rs, StepitWork& w, int J, int& handled) {
  // 7.1 The move of the previous turn becomes VLAST.
  w.VLAST(J) = w.VMOVE(J);
  w.VMOVE(J) = 0.0;
  w.XMOVE(J) = 0.0;
  // 7.2 Held.
  if (rs.IFIXED(J) != 0) {
    w.IFLAT(J) = 1;
    return TurnEnd::Next;
  }
  // 7.3 Counted in the cycle.
  handled += 1;
  const double x0 = rs.X(J);
  // 7.4 A negligible step is not tried; the parameter counts as flat.
  const bool negligible = kNegligibleRatio * std::abs(w.STEP(J)) - std::abs(x0) <= 0.0;
  // 7.5 - 7.8, 7.11
  Outcome out = Outcome::Flat;
  if (!negligible) out = trials(rs, w, J, x0);
  // 7.9 Flat.
  if (out == Outcome::Flat) {
    w.VMOVE(J) = 0.0;
    w.IFLAT(J) = 1;
    out = Outcome::Miss;
  }
  // 7.10 Miss.
  if (out == Outcome::Miss) {
    rs.X(J) = x0;
    w.NMISS += 1;
    out = Outcome::Counted;
  }
  if (out == Outcome::Counted && w.NMISS >= w.NFREE) return TurnEnd::Reduce;
  // 7.12 From the second cycle after a restart on: step enlargement, then the
  //      vein stage.
  if (w.NCYCLE != 0) {
    if (std::abs(w.VMOVE(J)) >= kEnlargeMoves) enlarge_step(w, J);
    if (vein_stage(rs, w, J, handled == w.NFREE)) return TurnEnd::Restart;
  }
  // 7.13 The value at the end of the turn.
  w.FTURN(J) = w.BEST;
  return TurnEnd::Next;
}

// 6. One cycle: a turn for every parameter. Next means the cycle completed.
TurnEnd cycle(RunState& rs, StepitWork& w) {
  int handled = 0;
  for (int J = 1; J <= rs.NV; ++J) {
    const TurnEnd end = turn(rs, w, J, handled);
    if (end != TurnEnd::Next) return end;
  }
  w.NCYCLE += 1;
  return TurnEnd::Next;
}

// 8. Step reduction. Converged unless some free, non-flat parameter still had
// a step above its smallest step before the division. Returns convergence.
bool reduce_steps(const RunState& rs, StepitWork& w) {
  empty_history(w);
  bool converged = true;
  for (int I = 1; I <= rs.NV; ++I) {
    if (rs.IFIXED(I) == 0 && w.IFLAT(I) == 0 && std::abs(w.STEP(I)) > std::abs(rs.XSTMIN(I))) {
      converged = false;
    }
  }
  for (int I = 1; I <= rs.NV; ++I) w.STEP(I) = w.STEP(I) / kStepDivisor;
  return converged;
}

// The point and its value in the trace file: an empty line, a line of one
// blank, X(1..NV) as (blank, exponential 16.9) fields, then an empty line and
// the CHISQ line.
//
// The values form a repeated group of seven fields; the empty line and the
// one-blank line before it lie outside the group. So when seven values have
// filled a line and values remain, a new line starts and writing resumes at
// the group, not at the start of the layout: every value line holds seven
// values except the last, which holds the rest (NV = 9 gives lines of 7 and
// 2; NV = 14 two lines of 7 and no empty line after them).
void write_point(const RunState& rs) {
  std::ostream& out = *rs.trace;
  put_line(out, "", kTraceFile);
  put_line(out, " ", kTraceFile);
  std::string line;
  for (int I = 1; I <= rs.NV; ++I) {
    line += " " + fmt_exp(rs.X(I), 16, 9);
    if (I % kValuesPerLine == 0 || I == rs.NV) {
      put_line(out, line, kTraceFile);
      line.clear();
    }
  }
  put_line(out, "", kTraceFile);
  put_line(out, "CHISQ =  " + fmt_fix(rs.FVAL, 10, 8), kTraceFile);
}

// 9. Convergence: trace, console line, and one last evaluation at X (not
// counted), so that the model quantities belong to the converged point.
void converge(RunState& rs, const StepitWork& w) {
  rs.FVAL = w.BEST;
  const std::string count = " " + fmt_int(w.NCALL, 5) + " FUNCTION COMPUTATIONS";
  put_line(*rs.trace, count, kTraceFile);
  put_line(*rs.trace, count, kTraceFile);
  if (rs.console != nullptr) put_line(*rs.console, kMsgConverged);
  write_point(rs);
  call_objective(rs);
  write_point(rs);
}

}  // namespace

void STEPIT(RunState& rs) {
  StepitWork w;

  // 1. Files.
  open_files(rs);

  // 2. Defaults; when every parameter is held, all are freed.
  w.NFREE = apply_defaults(rs);
  if (w.NFREE == 0) {
    for (int J = 1; J <= rs.NV; ++J) rs.IFIXED(J) = 0;
    w.NFREE = apply_defaults(rs);
  }

  // 3. Vein threshold.
  w.COSMIN = vein_threshold(w.NFREE);

  // 4. First line of the trace and the value at the start point.
  put_line(*rs.trace, "  ", kTraceFile);
  evaluate(rs, w);
  w.NCALL = 1;
  for (int J = 1; J <= rs.NV; ++J) {
    w.STEP(J) = rs.XSTEP(J);
    w.VMOVE(J) = 0.0;
    w.IFLAT(J) = 0;
  }
  empty_history(w);
  w.BEST = rs.FVAL;

  for (;;) {
    // 5. Restart.
    w.NMISS = 0;
    w.NCYCLE = 0;
    // 6. Cycles until a reduction or a restart.
    TurnEnd end = TurnEnd::Next;
    while (end == TurnEnd::Next) end = cycle(rs, w);
    if (end == TurnEnd::Restart) continue;
    // 8. Step reduction.
    if (reduce_steps(rs, w)) break;
  }

  // 9. Convergence.
  converge(rs, w);
}

void close_trace(RunState& rs) {
  if (rs.trace_file && rs.trace == rs.trace_file.get()) {
    rs.trace = nullptr;
    const std::string text = rs.trace_file->str();
    rs.trace_file.reset();
    // The first line written discards the old file; a run that stopped
    // before it (second.mat could not be created) leaves step.out as it was.
    if (!text.empty()) replace_file(rs.dir / kTraceFile, text, kTraceFile);
  }
}

}  // namespace rps
