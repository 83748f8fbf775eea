#include "data/datain.h"

#include <charconv>
#include <string>

#include "run/input_notes.h"
#include "run/run_end.h"

namespace rps {

namespace {

std::string shortest(double v) { return number_text(v); }

// Records the value that `op` took last, when the run keeps notes.
void note_value(const RunState& rs, const FreeRead& op, const std::string& file,
                const std::string& value, const std::string& meaning) {
  if (rs.input_notes == nullptr) return;
  rs.input_notes->read(file, op.last_token_line(), op.last_token(), value, meaning);
  ++rs.input_notes->data_values;
}

// The levels of cell c of a full table, as "levels 1 2 3" (item 1 first).
std::string full_cell_levels(const RunState& rs, int c) {
  std::string out = "levels";
  int rest = c - 1, place = 1;
  for (int i = 1; i < rs.NITEMS; ++i) place *= rs.MC;
  for (int i = 1; i <= rs.NITEMS; ++i) {
    out += " " + std::to_string(1 + rest / place);
    rest %= place;
    if (place > 1) place /= rs.MC;
  }
  return out;
}

// What cell c holds, for the listing.
std::string cell_words(const RunState& rs, int c) {
  if (rs.IVARY == 1) {
    return "cases with " + std::to_string(c - 1) +
           (c == 2 ? " positive rating" : " positive ratings");
  }
  return "frequency of cell " + std::to_string(c) + " (" + full_cell_levels(rs, c) + ")";
}

// The numbers that the last read operation leaves: the rest of its line,
// the copies of a repeat it did not take, and every later line. None is
// read; more than none usually means a table written for another design.
void note_left_over(RunState& rs, LineReader& data, const FreeRead& last) {
  InputNotes* notes = rs.input_notes;
  if (notes == nullptr) return;
  long left = add_counts(last.repeats_left(), count_numbers(last.rest_of_line()));
  int from = left > 0 ? data.line_number() : 0;
  std::string line;
  while (data.next_line(line)) {
    const long n = count_numbers(line);
    if (n > 0 && from == 0) from = data.line_number();
    left = add_counts(left, n);
    if (n > 0) notes->not_read(data.file(), data.line_number(), trimmed(line));
  }
  notes->data_left_over = left;
  notes->data_left_from = from;
  if (left > 0) {
    notes->warn(data.file(), from,
                std::to_string(left) + (left == 1 ? " number stands" : " numbers stand") +
                    " after the last value that the design reads (" +
                    std::to_string(notes->data_values) +
                    " values): not read; does the table fit the control file's design?");
  }
}

// The frequency of cell c, read by `op`: a number of cases, so never
// negative (a negative count would enter the likelihood as a negative
// weight of log(EXPF) and be fitted as if it were data). The reader never
// yields NaN or an infinity (a number needs digits, and one beyond the range
// of a double is refused), so what passes is finite and at least 0.
double read_frequency(FreeRead& op, const LineReader& data, int c, const std::string& name) {
  const double f = op.next_real(name);
  if (f < 0.0) {
    data.fail("the frequency of cell " + std::to_string(c) + " is " + shortest(f) +
              ", a negative number of cases");
  }
  return f;
}

// Reads OBSF(1..n) in one free-format read operation.
void read_frequencies(RunState& rs, LineReader& data, int n, const char* what) {
  FreeRead op(data, what);
  for (int c = 1; c <= n; ++c) {
    rs.OBSF(c) = read_frequency(op, data, c, "the frequency of cell " + std::to_string(c));
    note_value(rs, op, data.file(), shortest(rs.OBSF(c)), cell_words(rs, c));
  }
  note_left_over(rs, data, op);
}

// An indexed table holds one cell per line: a cell that goes on to the
// next line, or a line with numbers after a cell's frequency, means a line
// that holds fewer or more levels than the design has items.
void note_indexed_cell(RunState& rs, const LineReader& data, const FreeRead& op, int c,
                       int first_line) {
  InputNotes* notes = rs.input_notes;
  if (notes == nullptr) return;
  const std::string cell = "cell " + std::to_string(c);
  const std::string needs = " (a cell is " + std::to_string(rs.NITEMS) + " levels and a frequency)";
  if (data.line_number() > first_line) {
    notes->warn(data.file(), first_line,
                cell + " goes on to line " + std::to_string(data.line_number()) +
                    ": the line holds fewer values than a cell" + needs);
  } else if (c < rs.NPAT && count_numbers(op.rest_of_line()) > 0) {
    notes->warn(data.file(), first_line,
                "numbers stand after the frequency of " + cell + ", not read" + needs);
  }
}

// A pattern listed twice forms two cells of its own, each fitted with the
// whole expected frequency of the pattern: seldom what was meant.
void note_repeated_patterns(RunState& rs, const std::string& file) {
  InputNotes* notes = rs.input_notes;
  if (notes == nullptr) return;
  for (int c = 2; c <= rs.NPAT; ++c) {
    for (int e = 1; e < c; ++e) {
      bool same = true;
      for (int i = 1; i <= rs.NITEMS && same; ++i) same = rs.IPAT(c, i) == rs.IPAT(e, i);
      if (!same) continue;
      notes->warn(file, 0,
                  "cell " + std::to_string(c) + " lists the same pattern as cell " +
                      std::to_string(e) +
                      ": the two stay separate cells, each compared with the whole expected "
                      "frequency of the pattern; add their frequencies into one cell");
      break;
    }
  }
}

}  // namespace

void DATAIN(RunState& rs, LineReader& data) {
  if (rs.IVARY == 1) {
    // 1. Varying panel: the numbers of cases with 0, 1, ..., NITEMS positive
    //    ratings.
    rs.NCELL = rs.NITEMS + 1;
    rs.NPAT = rs.NCELL;
    read_frequencies(rs, data, rs.NPAT, "the varying-panel counts");
  } else {
    // 2. Full or indexed table over MC**NITEMS possible patterns.
    rs.NCELL = 1;
    for (int i = 1; i <= rs.NITEMS; ++i) rs.NCELL *= rs.MC;
    if (rs.INDEXD == 1) {
      {
        FreeRead op(data, "the indexed table");
        rs.NPAT = op.next_int("the number of cells");
        note_value(rs, op, data.file(), std::to_string(rs.NPAT), "number of cells listed");
      }
      const int count_line = data.line_number();
      if (rs.NPAT < 1 || rs.NPAT > kMaxCells) {
        throw RunEnd{EndKind::InputError, data.file(), count_line,
                     "the number of cells " + std::to_string(rs.NPAT) +
                         " is outside the range 1 to " + std::to_string(kMaxCells)};
      }
      for (int c = 1; c <= rs.NPAT; ++c) {
        const std::string what = "cell " + std::to_string(c);
        FreeRead op(data, what);
        int first_line = 0;  // the line of the cell's first value
        for (int i = 1; i <= rs.NITEMS; ++i) {
          const int level = op.next_int("the level of item " + std::to_string(i));
          if (level < 1 || level > rs.MC) {
            data.fail("the level of item " + std::to_string(i) + " in cell " + std::to_string(c) +
                      " is " + std::to_string(level) + ", outside the range 1 to " +
                      std::to_string(rs.MC));
          }
          rs.IPAT(c, i) = level;
          if (i == 1) first_line = op.last_token_line();
          note_value(rs, op, data.file(), std::to_string(level),
                     "level of item " + std::to_string(i) + " in cell " + std::to_string(c));
        }
        rs.OBSF(c) = read_frequency(op, data, c, "the frequency");
        note_value(rs, op, data.file(), shortest(rs.OBSF(c)),
                   "frequency of cell " + std::to_string(c));
        note_indexed_cell(rs, data, op, c, first_line);
        if (c == rs.NPAT) note_left_over(rs, data, op);
      }
      note_repeated_patterns(rs, data.file());
    } else {
      rs.NPAT = rs.NCELL;
      read_frequencies(rs, data, rs.NPAT, "the full table");
    }
  }
  // 3. Number of cases, summed in cell order.
  rs.NCASES = 0.0;
  for (int c = 1; c <= rs.NPAT; ++c) rs.NCASES = rs.NCASES + rs.OBSF(c);
  // A table without cases has no likelihood: the logarithms of the report
  // and the expected frequencies would all be undefined.
  if (!(rs.NCASES > 0.0)) {
    throw RunEnd{EndKind::InputError, data.file(), 0,
                 "the table holds no cases: its frequencies sum to " + shortest(rs.NCASES)};
  }
}

}  // namespace rps
