#include "data/datain.h"

#include <charconv>
#include <string>

#include "run/run_end.h"

namespace rps {

namespace {

// A number as briefly as it reads back, for messages.
std::string shortest(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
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
        for (int i = 1; i <= rs.NITEMS; ++i) {
          const int level = op.next_int("the level of item " + std::to_string(i));
          if (level < 1 || level > rs.MC) {
            data.fail("the level of item " + std::to_string(i) + " in cell " + std::to_string(c) +
                      " is " + std::to_string(level) + ", outside the range 1 to " +
                      std::to_string(rs.MC));
          }
          rs.IPAT(c, i) = level;
        }
        rs.OBSF(c) = read_frequency(op, data, c, "the frequency");
      }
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
