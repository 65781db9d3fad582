/*
 * Checks the critical points found for a formula, the attracting cycles found from them, and the
 * parameters that choose where the Mandelbrot orbits start. Data runs from a document through the
 * fixture's preparation into the prepared fractal: the points are read from Crit, the cycles from
 * Attractors and MainCycles, and the values meant for the loops from L. A new preparation replaces
 * the fixture's fractal, so a reference taken from fx.f() must not be used after the next one. The
 * option and choice functions are also tested directly, without a preparation.
 */
#include "engine/critical_points.h"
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
    const TPreparedFractal& f = fx.f();
    EXPECT_TRUE(f.CritFound);
    const TCriticalPoints& cp = f.Crit;
    EXPECT_FALSE(cp.DependsOnC);
    EXPECT_FALSE(f.L.CritDependsOnC);
    // z^2 + c has the derivative 2z, whose only zero is 0 whatever c is, so one point is expected
    // and nothing depends on c.
    ASSERT_EQ(cp.SearchList.size(), 1u);
    EXPECT_EQ(cp.SearchList[0].Re, 0);
    EXPECT_EQ(cp.SearchList[0].Im, 0);
    ASSERT_EQ(cp.MandelList.size(), 2u);  // the pair holds it twice
    EXPECT_EQ(cp.MandelList[0].Re, 0);
    EXPECT_EQ(cp.MandelList[1].Re, 0);
    EXPECT_EQ(cp.MandelList[1].Im, 0);
    EXPECT_FALSE(cp.choiceEnabled());
    EXPECT_EQ(f.L.MandelZ0, TComplex{});
    EXPECT_EQ(f.L.MandelZ0b, TComplex{});
}

// The search on a formula instance of its own gives what a preparation holds.
TEST(CriticalPoints, SearchOnAFormulaEqualsThePreparedResult) {
    EngineFixture fx;
    test::setFormula(fx.doc, 5);  // Devanian: A z^N + B / z^M
    ASSERT_TRUE(fx.prepareJulia(-0.2L, 0.1L));
    TFormulaContext ctx;
    // The context takes the parameters and iteration limit of the prepared document, so both
    // searches work on the same input.
    ctx.FormulaParams = fx.doc.P.Param;
    ctx.FormulaMaxIter = fx.doc.P.Main.MaxIterations;
    auto formula = CreateFormula(5, ctx);
    ASSERT_TRUE(formula->Prepare());
    // The comparison below is exact, so the derivative step has to match the preparation's: 2.5 /
    // 600 * 1e-5 is about 4.17e-8.
    formula->Ctx.setDerivStep(2.5 / 600 * 1e-5);  // the preview's search step
    const TCriticalPoints cp = FindCriticalPoints(*formula);
    EXPECT_EQ(cp, fx.f().Crit);
    const auto cycles = ComputeAttractors(*formula, cp, fx.f().MainSearch);
    // An assertion rather than an expectation, because the loop indexes both lists by the size of
    // the first.
    ASSERT_EQ(cycles.size(), fx.f().Attractors.size());
    for (size_t i = 0; i < cycles.size(); ++i) {
        EXPECT_EQ(cycles[i].Point, fx.f().Attractors[i].Point);
        EXPECT_EQ(cycles[i].Period, fx.f().Attractors[i].Period);
    }
}

TEST(Cycles, ZeroSeedGivesSuperAttractingFixedPoint) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const auto& a = fx.f().Attractors;
    ASSERT_EQ(a.size(), 1u);
    // Kind 1 marks a super-attracting cycle and 0 an attracting one. Here the multiplier is 2 * 0
    // = 0.
    EXPECT_EQ(a[0].Kind, 1);
    EXPECT_EQ(a[0].Period, 1);
    // Near 0 the map z^2 doubles log|z| in each iteration, which gives the velocity 1 / ln 2,
    // about 1.442695.
    EXPECT_NEAR(a[0].K, 1 / std::log(2.0), 1e-9);
    EXPECT_EQ(a[0].Point.Re, 0);
    EXPECT_EQ(a[0].Rho, 0);
    EXPECT_EQ(fx.f().MainCycles.Cyclical, 0);
    EXPECT_EQ(fx.f().MainCycles.MaxPeriod, 1);
    EXPECT_EQ(fx.f().L.CycleCount, 1);
}

TEST(Cycles, MinusOneGivesTheSuperAttractingTwoCycle) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(-1, 0));
    const auto& a = fx.f().Attractors;
    ASSERT_EQ(a.size(), 1u);
    // The multiplier of the cycle 0, -1 is (2 * 0) * (2 * -1) = 0, so it is super-attracting
    // although its period is 2.
    EXPECT_EQ(a[0].Kind, 1);
    EXPECT_EQ(a[0].Period, 2);
    // The point met at multiples of the period: 0 (the orbit runs 0, -1, 0, ...).
    EXPECT_EQ(a[0].Point.Re, 0);
    EXPECT_EQ(a[0].Point.Im, 0);
    EXPECT_EQ(fx.f().MainCycles.Cyclical, 1);
    EXPECT_EQ(fx.f().MainCycles.MaxPeriod, 2);
}

TEST(Cycles, RabbitHasOneAttractingThreeCycle) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L));
    const auto& a = fx.f().Attractors;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Period, 3);
    // The seed is rounded to four decimals and so lies just beside the centre of its component:
    // the multiplier is small but not zero, and the cycle is attracting, not super-attracting.
    EXPECT_EQ(a[0].Kind, 0);
    EXPECT_GT(a[0].K, 0);
    EXPECT_GE(a[0].Rho, 0);
    EXPECT_LT(a[0].Rho, 1);
}

TEST(Cycles, SeedOutsideTheSetFindsNone) {
    EngineFixture fx;
    // The critical orbit runs 0, 0.5+0.5i, 0.5+i, -0.25+1.5i, -1.69-0.25i, 3.29+1.34i and escapes,
    // so it leads to no cycle.
    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    EXPECT_TRUE(fx.f().Attractors.empty());
    EXPECT_EQ(fx.f().MainCycles.Count, 0);
    EXPECT_EQ(fx.f().L.CycleCount, 0);
}

TEST(Cycles, RepellingCycleOfAMisiurewiczSeedIsNotAttracting) {
    // c = i: the critical orbit lands exactly on a repelling 2-cycle.
    EngineFixture fx;
    // The orbit is 0, i, -1+i, -i, -1+i, ... and the cycle's multiplier has the size |2(-1+i)| *
    // |2(-i)| = 4 * sqrt(2), about 5.7. Meeting a point again is therefore not enough to report an
    // attractor.
    ASSERT_TRUE(fx.prepareJulia(0, 1));
    EXPECT_TRUE(fx.f().Attractors.empty());
}

TEST(Cycles, BasinInformationLines) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const auto lines = BasinInfoLines(fx.f().Attractors);
    // One heading and one row for the single cycle.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Period   Type                     Velocity           Fixed point");
    EXPECT_EQ(lines[1], "    1       SuperAttracting    1.442695        (0.0000000, 0.0000000)");

    ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L));
    const auto rabbit = BasinInfoLines(fx.f().Attractors);
    ASSERT_EQ(rabbit.size(), 2u);
    // rfind with position 0 can match only at the start, so this compares the prefix and leaves
    // velocity and point open.
    EXPECT_EQ(rabbit[1].rfind("    3       Attracting            ", 0), 0u) << rabbit[1];

    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    // Without cycles the heading still comes out, alone.
    EXPECT_EQ(BasinInfoLines(fx.f().Attractors).size(), 1u);
}

struct InteriorCase {
    int option;
    double degree;
    bool detect;
};

class InteriorDetectionOption : public ::testing::TestWithParam<InteriorCase> {};

// "No", "Auto" (only below degree 2) and "Yes".
TEST_P(InteriorDetectionOption, FollowsTheOptionAndTheDegree) {
    const InteriorCase& c = GetParam();
    EXPECT_EQ(InteriorDetection(c.option, c.degree), c.detect);
}

// Degree 2 is the edge for option 1: 2 gives false and 1.5 gives true. Options 0 and 2 ignore the
// degree in these rows.
INSTANTIATE_TEST_SUITE_P(Cycles, InteriorDetectionOption,
                         ::testing::Values(InteriorCase{0, 2, false}, InteriorCase{1, 2, false},
                                           InteriorCase{2, 2, true}, InteriorCase{0, 1.5, false},
                                           InteriorCase{1, 1.5, true}, InteriorCase{2, 3, true}));

TEST(Cycles, PreparedInteriorDetectionFollowsTheOption) {
    EngineFixture fx;
    for (const InteriorCase& c : {InteriorCase{1, 2, false}, InteriorCase{2, 2, true}, InteriorCase{0, 2, false}}) {
        // Only the option goes into the document; the degree 2 of these rows is that of the
        // default formula.
        fx.doc.P.MandelOption = c.option;
        ASSERT_TRUE(fx.prepareMandel());
        EXPECT_EQ(fx.f().InteriorDetection, c.detect) << "MandelOption " << c.option;
        EXPECT_EQ(fx.f().Pass.WantInterior != 0, c.detect);
    }
}

// v counts points from 1, while first and second are indices from 0.
struct CritChoice {
    int v;
    bool same;
    int first, second;
};

class CriticalPointChoice : public ::testing::TestWithParam<CritChoice> {};

TEST_P(CriticalPointChoice, KeepsPairsTogether) {
    TRenderParams r;
    ChooseCriticalPoint(r, GetParam().same, GetParam().v);
    EXPECT_EQ(r.MandelCritPoint1, GetParam().first);
    EXPECT_EQ(r.MandelCritPoint2, GetParam().second);
}

// Indices pair up as 0-1, 2-3, 4-5: v = 5 gives index 4 with partner 5, and v = 6 gives 5 with
// partner 4. With same set, v = 3 gives index 2 twice.
INSTANTIATE_TEST_SUITE_P(CriticalPoints, CriticalPointChoice,
                         ::testing::Values(CritChoice{1, false, 0, 1}, CritChoice{2, false, 1, 0},
                                           CritChoice{5, false, 4, 5}, CritChoice{6, false, 5, 4},
                                           CritChoice{3, true, 2, 2}));

TEST(CriticalPoints, UseSameCPToggles) {
    TRenderParams r;
    bool same = false;
    r.MandelCritPoint1 = 4;
    SetUseSameCP(r, same, true);
    EXPECT_TRUE(same);
    EXPECT_EQ(r.MandelCritPoint2, 4);
    SetUseSameCP(r, same, false);
    EXPECT_FALSE(same);
    EXPECT_EQ(r.MandelCritPoint2, 5);
    // From the odd index 5 the partner lies below, at 4. The flag is already false here, yet the
    // call must still set the second point anew.
    r.MandelCritPoint1 = 5;
    SetUseSameCP(r, same, false);
    EXPECT_EQ(r.MandelCritPoint2, 4);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Gnarls has no derivative: no critical points, the start value is c itself.
TEST(CriticalPoints, FormulaWithoutDerivativeDependsOnC) {
    if (!FormulaAvailable(24)) GTEST_SKIP() << "Gnarls not built";
    EngineFixture fx;
    test::setFormula(fx.doc, 24);
    ASSERT_TRUE(fx.prepareMandel(32));
    const TPreparedFractal& f = fx.f();
    EXPECT_TRUE(f.Crit.DependsOnC);
    EXPECT_TRUE(f.L.CritDependsOnC);
    EXPECT_TRUE(f.Crit.SearchList.empty());
    // The Mandelbrot list keeps its two entries even when the search finds nothing.
    EXPECT_EQ(f.Crit.MandelList.size(), 2u);
    EXPECT_FALSE(f.Crit.choiceEnabled());
    // A Mandelbrot record starts at its own c.
    const TComplex c{0.3L, -0.2L};
    EXPECT_EQ(test::startAt(f, c).Z, c);
    ASSERT_TRUE(fx.prepareJulia(0.1L, 0.1L, 32));
    EXPECT_TRUE(fx.f().Attractors.empty());
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The Mandelbrot list puts conjugate off-axis points side by side, then the near-real
// points taken alternately from both ends.
TEST(CriticalPoints, MandelbrotListPairsConjugates) {
    EngineFixture fx;
    test::setFormula(fx.doc, 5);  // Devanian: A z^N + B / z^M
    // The choice has to be in the document before the preparation, which copies the chosen points
    // into L.
    fx.doc.P.Main.MandelCritPoint1 = 2;
    fx.doc.P.Main.MandelCritPoint2 = 3;
    ASSERT_TRUE(fx.prepareMandel());
    const auto& list = fx.f().Crit.MandelList;
    ASSERT_GT(list.size(), 2u);
    EXPECT_EQ(list.size() % 2, 0u);
    EXPECT_TRUE(fx.f().Crit.choiceEnabled());
    // z^4 = 0.1: the off-axis pair first (upper, lower), then the real points from both ends.
    ASSERT_EQ(list.size(), 4u);
    // The four roots share the modulus 0.1^(1/4), about 0.5623, and lie on the two axes.
    const double r = std::pow(0.1, 0.25);
    EXPECT_NEAR(static_cast<double>(list[0].Im), r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[1].Im), -r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[2].Re), -r, 1e-7);
    EXPECT_NEAR(static_cast<double>(list[3].Re), r, 1e-7);
    // The search list runs by increasing |z|^2.
    const auto& search = fx.f().Crit.SearchList;
    for (size_t i = 1; i < search.size(); ++i) EXPECT_LE(norm2(search[i - 1]), norm2(search[i]));
    // The chosen pair starts the two Mandelbrot orbits.
    EXPECT_EQ(fx.f().L.MandelZ0, list[2]);
    EXPECT_EQ(fx.f().L.MandelZ0b, list[3]);
}

}  // namespace
}  // namespace kel
