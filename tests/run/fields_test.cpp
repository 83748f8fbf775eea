#include "run/fields.h"

#include <gtest/gtest.h>

namespace rps {
namespace {
TEST(Fields, Placeholder) { EXPECT_EQ(fmt_fix(0.5, 8, 3), "   0.500"); }
}  // namespace
}  // namespace rps
