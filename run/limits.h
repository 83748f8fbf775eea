// Sizes of the fixed tables and the design limits that follow from them.
#pragma once

namespace rps {

constexpr int kMaxParams = 25;           // entries of X and of the minimizer controls
constexpr int kMaxFixed = 10;            // entries of the fixed-parameter list IFIX
constexpr int kMaxItems = 8;             // items of a full or indexed table (IPAT, THRESH, PROB)
constexpr int kMaxSlopes = 9;            // entries of SLOPE (NSLOPE never exceeds 8)
constexpr int kMaxPanel = 20;            // raters of a varying panel
constexpr int kMaxComb = kMaxPanel + 1;  // entries of the binomial table NCOMB
constexpr int kMaxLevels = 5;            // response levels MC
constexpr int kMinLevels = 2;
constexpr int kMaxLatent = 51;  // latent trait levels NLEV
constexpr int kMinLatent = 2;
constexpr int kMaxCells = 256;    // cells held: OBSF, EXPF, IPAT
constexpr int kTitleLength = 72;  // characters of the run title

}  // namespace rps
