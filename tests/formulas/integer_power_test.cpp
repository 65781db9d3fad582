#include "formula_test_support.h"

#include "formulas/integer_power.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(Classic, ModelMember) {
    auto p = test::prepareFormula(TFClassic::ID);
    ASSERT_TRUE(p->valid);
    EXPECT_EQ(p->ctx.Degree, 2.0);
    for (const auto& z : test::samplePoints(8)) {
        TComplex step;
        p->f->CriticalStep(z, step);
        EXPECT_EQ(step.Re, z.Re);
        EXPECT_EQ(step.Im, z.Im);
        EXPECT_LT(test::derivativeError(*p->f, z), 1e-8);
    }
}

}  // namespace
}  // namespace kel
