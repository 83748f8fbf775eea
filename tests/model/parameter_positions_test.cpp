// The positions of the parameter vector: for designs of one or several
// slopes, two or more levels and a varying panel, the latent parameters,
// the slopes and the thresholds (levels fastest) fill 1..NV each exactly
// once in that order, and the layout's names agree with every position.
#include "run/parameter_positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/parameter_layout.h"

namespace rps {
namespace {

struct Design {
  int nitems, nslope, nthr, mc;
};

TEST(ParameterPositions, FillTheVectorInOrderAndMatchTheNames) {
  // Items with slopes of their own, one shared slope (EME), a varying panel
  // (one slope, one rating function), two and several levels.
  const Design designs[] = {{3, 3, 3, 2}, {4, 1, 4, 3}, {5, 1, 1, 4}, {2, 2, 2, 6}};
  for (const Design& d : designs) {
    RunState rs;
    rs.NITEMS = d.nitems;
    rs.NSLOPE = d.nslope;
    rs.NTHR = d.nthr;
    rs.MC = d.mc;
    rs.NV = parameter_vector_size(d.nslope, d.nthr, d.mc);
    EXPECT_EQ(rs.NV, 4 + d.nslope + d.nthr * (d.mc - 1));
    std::vector<int> order = {kMeanDistancePosition, sd_position(1), sd_position(2),
                              kPrevalencePosition};
    std::vector<std::string> names = {"HDIFF", "XSD(1)", "XSD(2)", "PREV(2)"};
    for (int i = 1; i <= d.nslope; ++i) {
      order.push_back(slope_position(rs, i));
      names.push_back("SLOPE(" + std::to_string(i) + ")");
    }
    EXPECT_EQ(first_threshold_position(rs), static_cast<int>(order.size()) + 1);
    for (int i = 1; i <= d.nthr; ++i) {
      for (int j = 2; j <= d.mc; ++j) {
        order.push_back(threshold_position(rs, i, j));
        names.push_back("THRESH(" + std::to_string(i) + "," + std::to_string(j) + ")");
      }
    }
    ASSERT_EQ(static_cast<int>(order.size()), rs.NV);
    for (int P = 1; P <= rs.NV; ++P) {
      EXPECT_EQ(order[static_cast<std::size_t>(P - 1)], P) << "design " << d.nslope << "/" << d.mc;
      EXPECT_EQ(parameter_name(rs, P), names[static_cast<std::size_t>(P - 1)]) << P;
    }
    // A single slope is shared by every item.
    if (d.nslope == 1) {
      EXPECT_EQ(slope_position(rs, d.nitems), kLatentParameters + 1);
    }
  }
}

}  // namespace
}  // namespace rps
