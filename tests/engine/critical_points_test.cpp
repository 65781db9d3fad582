#include "engine_test_support.h"
#include "formulas/registry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kel {
namespace {

using test::EngineFixture;

TEST(CriticalPoints, ClassicHasTheSinglePointZero) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel());
    const TKelDraw& e = *fx.engine;
    EXPECT_FALSE(e.CritDependsOnC);
    ASSERT_EQ(e.SearchList.size(), 1u);
    EXPECT_EQ(e.SearchList[0].Re, 0);
    EXPECT_EQ(e.SearchList[0].Im, 0);
    ASSERT_EQ(e.MandelList.size(), 2u);  // the pair holds it twice
    EXPECT_EQ(e.MandelList[0].Re, 0);
    EXPECT_EQ(e.MandelList[1].Re, 0);
    EXPECT_EQ(e.MandelList[1].Im, 0);
    EXPECT_FALSE(e.criticalPointChoiceEnabled());
    int cpMessages = 0;
    while (auto m = fx.messages.take())
        if (m->Msg == kMsgEngine && m->WParam == kEngCritPoints) ++cpMessages;
    EXPECT_GE(cpMessages, 1);
}

TEST(Cycles, ZeroSeedGivesSuperAttractingFixedPoint) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const auto& a = fx.engine->Attractors;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Kind, 1);
    EXPECT_EQ(a[0].Period, 1);
    EXPECT_NEAR(a[0].K, 1 / std::log(2.0), 1e-9);
    EXPECT_EQ(a[0].Point.Re, 0);
    EXPECT_EQ(a[0].Rho, 0);
    EXPECT_EQ(fx.engine->MainCycles.Cyclical, 0);
    EXPECT_EQ(fx.engine->MainCycles.MaxPeriod, 1);
}

TEST(Cycles, MinusOneGivesTheSuperAttractingTwoCycle) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(-1, 0));
    const auto& a = fx.engine->Attractors;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Kind, 1);
    EXPECT_EQ(a[0].Period, 2);
    // The point met at multiples of the period: 0 (the orbit runs 0, -1, 0, ...).
    EXPECT_EQ(a[0].Point.Re, 0);
    EXPECT_EQ(a[0].Point.Im, 0);
    EXPECT_EQ(fx.engine->MainCycles.Cyclical, 1);
    EXPECT_EQ(fx.engine->MainCycles.MaxPeriod, 2);
}

TEST(Cycles, RabbitHasOneAttractingThreeCycle) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L));
    const auto& a = fx.engine->Attractors;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Period, 3);
    EXPECT_EQ(a[0].Kind, 0);
    EXPECT_GT(a[0].K, 0);
    EXPECT_GE(a[0].Rho, 0);
    EXPECT_LT(a[0].Rho, 1);
}

TEST(Cycles, SeedOutsideTheSetFindsNone) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    EXPECT_TRUE(fx.engine->Attractors.empty());
    EXPECT_EQ(fx.engine->MainCycles.Count, 0);
}

TEST(Cycles, RepellingCycleOfAMisiurewiczSeedIsNotAttracting) {
    // c = i: the critical orbit lands exactly on a repelling 2-cycle.
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 1));
    EXPECT_TRUE(fx.engine->Attractors.empty());
}

TEST(Cycles, BasinInformationLines) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const auto lines = fx.engine->BasinInfoLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Period   Type                     Velocity           Fixed point");
    EXPECT_EQ(lines[1], "    1       SuperAttracting    1.442695        (0.0000000, 0.0000000)");

    ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L));
    const auto rabbit = fx.engine->BasinInfoLines();
    ASSERT_EQ(rabbit.size(), 2u);
    EXPECT_EQ(rabbit[1].rfind("    3       Attracting            ", 0), 0u) << rabbit[1];

    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    EXPECT_EQ(fx.engine->BasinInfoLines().size(), 1u);
}

TEST(Cycles, InteriorDetectionFollowsTheOption) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel());
    fx.params.MandelOption = 1;
    EXPECT_FALSE(fx.engine->interiorDetection());  // degree 2
    fx.params.MandelOption = 2;
    EXPECT_TRUE(fx.engine->interiorDetection());
    fx.params.MandelOption = 0;
    EXPECT_FALSE(fx.engine->interiorDetection());
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Gnarls has no derivative: no critical points, the start value is c itself.
TEST(CriticalPoints, FormulaWithoutDerivativeDependsOnC) {
    if (!FormulaAvailable(24)) GTEST_SKIP() << "Gnarls not built";
    test::EngineFixture fx;
    fx.engine->SelectFormula(24);
    const auto& rows = fx.engine->formula().GetParamDefs().Rows;
    for (size_t k = 0; k < rows.size(); ++k) fx.params.Param[k] = rows[k].defaultValue();
    ASSERT_TRUE(fx.prepareMandel(32));
    EXPECT_TRUE(fx.engine->CritDependsOnC);
    EXPECT_TRUE(fx.engine->SearchList.empty());
    EXPECT_EQ(fx.engine->MandelList.size(), 2u);
    EXPECT_FALSE(fx.engine->criticalPointChoiceEnabled());
    ASSERT_TRUE(fx.prepareJulia(0.1L, 0.1L, 32));
    EXPECT_TRUE(fx.engine->Attractors.empty());
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The Mandelbrot list puts conjugate off-axis points side by side, then the near-real
// points taken alternately from both ends.
TEST(CriticalPoints, MandelbrotListPairsConjugates) {
    test::EngineFixture fx;
    fx.engine->SelectFormula(5);  // Devanian: A z^N + B / z^M
    const auto& rows = fx.engine->formula().GetParamDefs().Rows;
    for (size_t k = 0; k < rows.size(); ++k) fx.params.Param[k] = rows[k].defaultValue();
    ASSERT_TRUE(fx.prepareMandel());
    const auto& list = fx.engine->MandelList;
    ASSERT_GT(list.size(), 2u);
    EXPECT_EQ(list.size() % 2, 0u);
    EXPECT_TRUE(fx.engine->criticalPointChoiceEnabled());
    // z^4 = 0.1: the off-axis pair first (upper, lower), then the real points from both ends.
    ASSERT_EQ(list.size(), 4u);
    const double r = std::pow(0.1, 0.25);
    EXPECT_NEAR(static_cast<double>(list[0].Im), r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[1].Im), -r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[2].Re), -r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[3].Re), r, 1e-7);
    // The search list runs by increasing |z|^2.
    const auto& search = fx.engine->SearchList;
    for (size_t i = 1; i < search.size(); ++i) EXPECT_LE(norm2(search[i - 1]), norm2(search[i]));
}

}  // namespace
}  // namespace kel
