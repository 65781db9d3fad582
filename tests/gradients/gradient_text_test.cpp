#include "gradients/gradient.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(GradientText, DefaultRoundTrip) {
    TGradientSrc src;
    const std::string text = src.writeText();
    TGradientSrc back;
    ASSERT_TRUE(back.readText(text));
    EXPECT_EQ(back.writeText(), text);
}

}  // namespace
}  // namespace kel
