// The one run state: every quantity that the routines of a run share.
// main() creates it on its stack and passes it by reference; each member is
// zero when the run starts. Arrays are numbered from 1 (see fixed_array.h).
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run/fixed_array.h"
#include "run/limits.h"

namespace rps {

struct RunState;
struct EvalCache;   // memory of the fast evaluation between its calls
struct InputNotes;  // what the readers saw (input_notes.h)
// An objective evaluation: reads X, sets FVAL and the model quantities.
using Objective = void (*)(RunState&);

struct RunState {
  // --- Run settings, read once from the control file --------------------
  std::string TITLE = std::string(kTitleLength, ' ');  // run title, 72 characters
  int MAXFN = 0;   // limit on the number of likelihood evaluations
  int IPREV = 0;   // 1: start values from START.RPS
  int INDEXD = 0;  // 1: indexed frequency table
  int NLEV = 0;    // number of latent trait levels (grid points)
  int NITEMS = 0;  // items or raters; panel size of a varying panel
  int MC = 0;      // number of ordered response levels, coded 1..MC
  int NDIST = 0;   // latent distributions as written (printed only; the model has 2)
  int IOGIVE = 0;  // 1 normal, 2 normal approximation, other: logistic
  int IEME = 0;    // 1: one slope shared by all items (forced 0 for a varying panel)
  int IFREQ = 0;   // 1: write the observed/expected frequency section
  int IACCUR = 0;  // 0: no rating accuracy; 1 also lists the option; -999 adds decision rules
  int IVARY = 0;   // 1: varying panel of dichotomous ratings
  Fixed1<int, kMaxFixed> IFIX;  // numbers of held parameters, 0 = empty entry

  // --- Design sizes, derived by the control and data readers ------------
  int NSLOPE = 0;       // slope parameters: NITEMS, or 1 under EME / varying panel
  int NTHR = 0;         // items with thresholds of their own: NITEMS, or 1 for a varying panel
  int NV = 0;           // entries of X: 4 + NSLOPE + NTHR*(MC-1)
  int NPAR = 0;         // estimated parameters: NV minus the nonzero IFIX entries
  int NCELL = 0;        // possible cells: MC**NITEMS, or NITEMS+1 for a varying panel (DATAIN)
  int NPAT = 0;         // cells held in the tables (DATAIN)
  double NCASES = 0.0;  // sum of OBSF(1..NPAT) (DATAIN)

  // --- Data tables -------------------------------------------------------
  Fixed1<double, kMaxCells> OBSF;          // observed frequency of each cell (DATAIN)
  Fixed1<double, kMaxCells> EXPF;          // expected frequency of each cell (OBJFUN)
  Fixed2<int, kMaxCells, kMaxItems> IPAT;  // level of item I in cell N (INIT or DATAIN)
  Fixed1<int, kMaxComb> NCOMB;             // NCOMB(k+1) = C(NITEMS, k) (INIT, varying panel)

  // --- Parameter vector and evaluation count ------------------------------
  Fixed1<double, kMaxParams> X;  // parameter vector, entries 1..NV
  double FVAL = 0.0;             // objective value at the latest evaluated X (OBJFUN)
  int NITER = 0;                 // likelihood evaluations so far (INIT zeroes, OBJFUN counts)

  // --- Where the start values were read (the driver notes it) -------------
  // The file (the control file or START.RPS; null when X was not read from
  // a file), the line of each value there, and the value as read, so that a
  // model undefined at its start can name the lines that hold the cause.
  const char* start_file = nullptr;
  Fixed1<int, kMaxParams> start_line;
  Fixed1<double, kMaxParams> start_read;

  // --- Minimizer controls (INIT sets them, STEPIT defaults and uses them) --
  Fixed1<double, kMaxParams> XLOWER;  // lower bound of each position
  Fixed1<double, kMaxParams> XUPPER;  // upper bound of each position
  Fixed1<double, kMaxParams> XSTEP;   // initial search step
  Fixed1<double, kMaxParams> XSTMIN;  // smallest step (convergence threshold)
  Fixed1<int, kMaxParams> IFIXED;     // 1: held at its start value

  // --- Model quantities of the latest evaluation (OBJFUN) -----------------
  double HDIFF = 0.0;                            // half the distance between the latent means
  Fixed1<double, 2> XMU;                         // means of the two latent distributions
  Fixed1<double, 2> XSD;                         // standard deviations
  Fixed1<double, 2> PREV;                        // prevalences
  Fixed1<double, kMaxSlopes> SLOPE;              // item slopes
  Fixed2<double, kMaxItems, kMaxLevels> THRESH;  // THRESH(I, J), levels 2..MC used
  Fixed1<double, kMaxLatent> THETA;              // latent trait grid (INIT)
  double DTHETA = 0.0;                           // grid spacing (INIT)
  Fixed2<double, 2, kMaxLatent> WGT;             // joint weight of distribution d and level L
  Fixed3<double, kMaxLevels, kMaxItems, kMaxLatent> PROB;  // PROB(J, I, L)
  double GSQ = 0.0;                                        // likelihood-ratio chi-square

  // --- Where the run reads and writes --------------------------------------
  // main() points the console and the notes at standard output and standard
  // error; the driver points the report at memory while REPORT writes it, and
  // a null trace makes STEPIT open step.out itself. Tests point them at
  // string streams.
  std::ostream* console = nullptr;  // progress and error lines (standard output)
  std::ostream* notes = nullptr;    // notes and warnings (standard error)
  std::ostream* report = nullptr;   // OUTPUT.RPS
  std::ostream* trace = nullptr;    // step.out
  std::filesystem::path dir = ".";  // folder of every file of the run
  // The text of step.out once STEPIT opened it; close_trace() puts it in
  // place whole.
  std::shared_ptr<std::ostringstream> trace_file;
  // When set, STARTV(1) leaves the start-value file's text here instead of
  // writing START.RPS (searches that run in memory, and the report, which
  // saves the start values only once OUTPUT.RPS is complete).
  std::string* start_sink = nullptr;
  // The evaluation STEPIT calls: the fast evaluation, which the driver sets
  // up when none is given, or OBJFUN; tests put simple functions with known
  // minima here.
  Objective objective = nullptr;
  EvalCache* eval_cache = nullptr;  // set up for the fast evaluation by the driver
  // When set, the readers of the input files list what they read here and
  // add their warnings (the driver sets it while it reads).
  InputNotes* input_notes = nullptr;
  // The readers' warnings of the last reading, as the run printed them on
  // standard error (for the page of --html, which lists every warning).
  std::vector<std::string> input_warnings;
  // When set, the start values come from START.RPS as IPREV = 1 has them
  // read, whatever line 3 of the control file says (--previous); IPREV is
  // then 1, and the run is the one with IPREV = 1 in its control file.
  bool previous = false;
  // When set, every error line of the console goes here too (standard
  // error, when standard output goes elsewhere).
  std::ostream* errors = nullptr;
};

}  // namespace rps
