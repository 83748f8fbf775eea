#include "run/control.h"

#include <string>

#include "run/run_end.h"

namespace rps {

namespace {

constexpr int kIntWidth = 4;    // integer fields: columns 1-4
constexpr int kRealWidth = 10;  // real fields: columns 1-10
constexpr int kImplied = 2;     // implied decimals of a real field without a point

[[noreturn]] void reject(const LineReader& in, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, in.file(), line, what};
}

std::string range_text(const char* name, int value, int lo, int hi) {
  return std::string(name) + " = " + std::to_string(value) + " is outside the range " +
         std::to_string(lo) + " to " + std::to_string(hi);
}

int power(int base, int n) {
  int r = 1;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

// The designs that the fixed tables can hold. Checked after the ten
// fixed-parameter lines, before any start value is read or saved, so that a
// rejected run writes nothing.
void check_design(const RunState& rs, const LineReader& in) {
  constexpr int kLineNLEV = 5, kLineNITEMS = 6, kLineMC = 7, kLineIFIX = 15;
  if (rs.NLEV < kMinLatent || rs.NLEV > kMaxLatent) {
    reject(in, kLineNLEV,
           range_text("NLEV (latent trait levels)", rs.NLEV, kMinLatent, kMaxLatent));
  }
  if (rs.MC < kMinLevels || rs.MC > kMaxLevels) {
    reject(in, kLineMC, range_text("MC (response levels)", rs.MC, kMinLevels, kMaxLevels));
  }
  if (rs.IVARY == 1) {
    if (rs.NITEMS < 1 || rs.NITEMS > kMaxPanel) {
      reject(in, kLineNITEMS,
             range_text("NITEMS (raters of a varying panel)", rs.NITEMS, 1, kMaxPanel));
    }
  } else {
    if (rs.NITEMS < 1 || rs.NITEMS > kMaxItems) {
      reject(in, kLineNITEMS, range_text("NITEMS (items or raters)", rs.NITEMS, 1, kMaxItems));
    }
    if (rs.INDEXD != 1 && power(rs.MC, rs.NITEMS) > kMaxCells) {
      reject(in, kLineNITEMS,
             "a full table of NITEMS = " + std::to_string(rs.NITEMS) + " items with MC = " +
                 std::to_string(rs.MC) + " levels has " + std::to_string(power(rs.MC, rs.NITEMS)) +
                 " cells, more than the limit of " + std::to_string(kMaxCells));
    }
  }
  for (int k = 1; k <= kMaxFixed; ++k) {
    if (rs.IFIX(k) < 0 || rs.IFIX(k) > kMaxParams) {
      reject(in, kLineIFIX + k - 1,
             range_text(("IFIX(" + std::to_string(k) + ") (fixed parameter number)").c_str(),
                        rs.IFIX(k), 0, kMaxParams));
    }
  }
  if (rs.NV > kMaxParams) {
    reject(in, 0,
           "the design needs NV = " + std::to_string(rs.NV) +
               " parameters (4 + NSLOPE + NTHR x (MC - 1)), more than the limit of " +
               std::to_string(kMaxParams));
  }
}

}  // namespace

void read_control(RunState& rs, LineReader& in) {
  // Lines 1 to 10.
  rs.TITLE = read_title_field(in, kTitleLength);
  rs.MAXFN = read_int_field(in, kIntWidth, "MAXFN (evaluation limit)");
  rs.IPREV = read_int_field(in, kIntWidth, "IPREV (previous start values)");
  rs.INDEXD = read_int_field(in, kIntWidth, "INDEXD (indexed table)");
  rs.NLEV = read_int_field(in, kIntWidth, "NLEV (latent trait levels)");
  rs.NITEMS = read_int_field(in, kIntWidth, "NITEMS (items or raters)");
  rs.MC = read_int_field(in, kIntWidth, "MC (response levels)");
  rs.NDIST = read_int_field(in, kIntWidth, "NDIST (latent distributions)");
  rs.IOGIVE = read_int_field(in, kIntWidth, "IOGIVE (ogive)");
  rs.IEME = read_int_field(in, kIntWidth, "IEME (EME restriction)");
  rs.NSLOPE = rs.IEME == 1 ? 1 : rs.NITEMS;

  // Lines 11 to 14; line 13 is read and ignored.
  rs.IFREQ = read_int_field(in, kIntWidth, "IFREQ (frequency section)");
  rs.IACCUR = read_int_field(in, kIntWidth, "IACCUR (rating accuracy)");
  read_int_field(in, kIntWidth, "line 13 (unused)");
  rs.IVARY = read_int_field(in, kIntWidth, "IVARY (varying panel)");

  // A varying panel has one shared slope and one shared rating function.
  if (rs.IVARY == 1) rs.NSLOPE = 1;
  rs.NTHR = rs.NITEMS;
  if (rs.IVARY == 1) {
    rs.NTHR = 1;
    rs.IEME = 0;
  }

  // The one design rule of the model: a varying panel counts dichotomous
  // ratings.
  if (rs.MC > 2 && rs.IVARY == 1) {
    throw RunEnd{EndKind::DesignCheck, in.file(), in.line_number(), ""};
  }

  // Lines 15 to 24: the fixed-parameter list.
  int NFIX = 0;
  for (int k = 1; k <= kMaxFixed; ++k) {
    rs.IFIX(k) = read_int_field(in, kIntWidth, "IFIX(" + std::to_string(k) + ")");
    if (rs.IFIX(k) != 0) ++NFIX;
  }

  rs.NV = (rs.MC - 1) * rs.NTHR + rs.NSLOPE + 4;
  rs.NPAR = rs.NV - NFIX;
  check_design(rs, in);
}

void read_start_values(RunState& rs, LineReader& in, ParameterWords meaning) {
  for (int P = 1; P <= rs.NV; ++P) {
    rs.X(P) = read_real_field(
        in, kRealWidth, kImplied,
        "start value of parameter " + std::to_string(P) + " (" + meaning(rs, P) + ")");
  }
}

}  // namespace rps
