#include "gradients/gradient.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(GradientLookup, TwoNodeBlackToRed) {
    TGradientSrc src;
    src.setTwoColors(MakeColor(255, 0, 0), MakeColor(0, 0, 0));
    TFGradient table(kRegionGradientSize, &src);
    table.Refresh();
    EXPECT_EQ(table.LookupIndex(0), MakeColor(0, 0, 0));
    EXPECT_EQ(table.LookupIndex(3999), MakeColor(255, 0, 0));
    EXPECT_EQ(table.LookupFrac(1.0), MakeColor(255, 0, 0));
}

}  // namespace
}  // namespace kel
