/*
 * Lays out the report of a multi-start search as fixed-width text and hands it to the file writer
 * in one piece. The text grows top to bottom in a single stream: summary counts, continued
 * searches, distinct optima, one solution block per optimum, then the screened starts. Both search
 * tables share one row builder, so its column widths must match two sets of headings. Nothing is
 * searched or refitted here; the run state supplies the title, the evaluation limit and the vector
 * length.
 */
#include "results/multistart_table.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "data/startv.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"

namespace rps {

namespace {

// A row of the tables of MULTISTART.RPS: number, G², evaluations, how the
// search ended, the vector.
std::string table_row(const RunState& rs, const StartOutcome& o, bool best, bool continued) {
  // Both markers are three characters wide, so a starred row keeps its columns. With the number's
  // 7 they end at column 10, where "Search" and "Start" end in the headings.
  std::string line = best ? "  *" : "   ";
  line += fmt_int(o.number, 7);
  if (continued) line += fmt_int(o.from, 7);
  // A failed search prints a word of 13 characters in place of its G2, the width of the number,
  // and its g2 is not read.
  line += o.failed ? std::string("    undefined") : fmt_fix(o.g2, 13, 6);
  line += fmt_int(o.evaluations, 13);
  // Failure is tested before convergence, so a failed search shows neither yes nor no, whatever
  // its converged flag holds. Each text is 11 characters wide.
  line += o.failed ? "     failed" : o.converged ? "        yes" : "         no";
  line += "  ";
  for (int P = 1; P <= rs.NV; ++P) line += start_value_text(o.start(P));
  return line;
}

}  // namespace

// `previous` says what became of START.RPS, `after` what the best search
// leaves there.
std::string multistart_table(const RunState& rs, const MultistartResult& result) {
  const std::vector<StartOutcome>& screened = result.screened;
  const int budget = result.screen_budget;
  const std::vector<StartOutcome>& outcomes = result.outcomes;
  const std::size_t best = result.best;
  const std::uint64_t seed = result.seed;
  const std::string& previous = result.previous;
  const std::string& after = result.after;
  std::ostringstream t;
  put_line(t, "RPSE -- multi-start search");
  put_line(t, "");
  put_line(t, "TITLE:  " + rs.TITLE);
  put_line(t, "");
  put_line(t, "   Starts:     " + fmt_int(static_cast<long long>(screened.size()), 8) +
                  "   screened with at most " + std::to_string(budget) + " evaluations each");
  put_line(t, "   Continued:  " + fmt_int(static_cast<long long>(outcomes.size()), 8) +
                  "   the most promising, to convergence or the limit of " +
                  std::to_string(rs.MAXFN));
  put_line(t, "   Previous:   " + previous);
  // The seed is unsigned: all 64 bits, as --seed takes it back.
  const std::string seed_text = std::to_string(seed);
  // The largest 64-bit value has 20 digits, so the count of blanks cannot go below zero; a seed of
  // 12345 gets 15.
  put_line(t, "   Seed:       " + blanks(20 - static_cast<int>(seed_text.size())) + seed_text);
  const StartCounts counts = count_starts(outcomes);
  put_line(t, "   Converged:  " + fmt_int(counts.converged, 8) + "   of the continued searches");
  put_line(
      t, "   Stopped:    " + fmt_int(counts.stopped, 8) + "   at the evaluation limit, not optima");
  put_line(t, "   Failed:     " + fmt_int(counts.failed, 8) + "   undefined at their start");
  put_line(t, "");
  put_line(t, "   Continued searches, each from where the screening of its start stopped");
  put_line(t, "");
  put_line(t, "    Search   From     Final G2  Evaluations  Converged   Start vector");
  put_line(t, "    ------   ----     --------  -----------  ---------   ------------");
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    // The best search is a position in outcomes counted from 0, not the search number printed in
    // the row.
    put_line(t, table_row(rs, outcomes[k], k == best, true));
  }
  put_line(t, "");
  put_line(t, "   * best search: the outputs of the run are those of this search");
  if (!after.empty()) put_line(t, "     " + after);
  put_line(t, "");
  put_line(t, "   Distinct optima            G2  Searches   (converged searches only)");
  put_line(t, "   ---------------  ------------  --------");
  const std::vector<Optimum> optima = distinct_optima(outcomes);
  for (std::size_t k = 0; k < optima.size(); ++k) {
    // The number printed is k + 1, and the solution blocks below count the same vector the same
    // way, so row 2 here is "Optimum 2" there.
    put_line(t, "   " + fmt_int(static_cast<long long>(k + 1), 15) + fmt_fix(optima[k].g2, 14, 4) +
                    fmt_int(optima[k].searches, 10));
  }
  if (optima.empty()) put_line(t, "   none: no search converged");
  if (!optima.empty()) {
    put_line(t, "");
    put_line(t, "   Searches whose G2 agree within 0.001 and whose expected frequencies agree");
    put_line(t, "   within 0.01 in every cell fit the same table (for example with the two");
    put_line(t, "   classes exchanged): one optimum, shown as the search that stands for it");
  }
  // Each optimum's solution: the final estimates of a search that reached
  // it, and its start vector, from which a plain run reaches it again.
  for (std::size_t k = 0; k < optima.size(); ++k) {
    // The example is an index into outcomes, valid because the optima were grouped from that same
    // vector.
    const StartOutcome& o = outcomes[optima[k].example];
    put_line(t, "");
    std::string g2 = fmt_fix(o.g2, 14, 4);
    // Strips the padding of the 14-wide field, since the number stands inside a sentence here.
    g2.erase(0, g2.find_first_not_of(' '));
    put_line(t, "   Optimum " + std::to_string(k + 1) + ": G2 " + g2 + ", reached by " +
                    std::to_string(optima[k].searches) + " of the converged searches; search " +
                    std::to_string(o.number));
    // Both labels are 19 characters long, so each estimate stands above the start value of the
    // same parameter.
    std::string estimates = "      Estimates:   ";
    std::string start = "      Start vector:";
    for (int P = 1; P <= rs.NV; ++P) {
      estimates += start_value_text(o.end(P));
      start += start_value_text(o.start(P));
    }
    put_line(t, estimates);
    put_line(t, start);
  }
  put_line(t, "");
  put_line(t, "   Screened starts");
  put_line(t, "");
  put_line(t, "     Start  G2 screened  Evaluations  Converged   Start vector");
  put_line(t, "     -----  -----------  -----------  ---------   ------------");
  // Screened starts get no star and no "From" column, as the best index refers to the continued
  // searches only.
  for (const auto& o : screened) put_line(t, table_row(rs, o, false, false));
  return t.str();
}

// The whole text is built before the file is touched, so an exception while composing it leaves an
// earlier table as it was.
void write_multistart_table(const RunState& rs, const MultistartResult& result) {
  replace_file(rs.dir / kMultistartFile, multistart_table(rs, result), kMultistartFile);
}

}  // namespace rps
