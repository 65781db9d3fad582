// Orbit traps inside the iteration loops: the four modes and the iteration window on an
// orbit whose every point is known, background traps, and a whole picture checked against
// an orbit computed here.

#include "engine_test_support.h"
#include "shading/trap_colouring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kel {
namespace {

using test::EngineFixture;
using test::startAt;

// z -> z^2 from z0 = 0.9: z_n = 0.9^(2^n) = 0.81, 0.6561, 0.430, 0.185, 0.0343, 0.0012, ...
// falling to the attracting point 0.
double orbitPoint(int n) { return std::pow(0.9, std::pow(2.0, n)); }

// Distance of z_n from a circle trap at (x0, 0) of radius s.
double circleDistance(int n, double x0, double s) { return std::fabs(orbitPoint(n) - x0) / s; }

struct TrapOrbit : ::testing::Test {
    EngineFixture fx;
    TOrbitTrapParams& trap(int k) { return fx.doc.P.OT[static_cast<size_t>(k)]; }

    void SetUp() override {
        fx.options.Width = 40;
        fx.options.Height = 30;
        fx.doc.P.OTEnabled = true;
        fx.doc.P.OTNumTraps = 1;
        // Trap 1 takes z_1 (0.7), z_2 (0.187) and z_3 (0.565).
        trap(0).OTPosX = 0.6;
        trap(0).OTScale = 0.3;
        // Trap 2 (when counted) takes z_5 (0.043), z_6 (0.288) and the points near 0 (0.3).
        trap(1).OTPosX = 0.03;
        trap(1).OTScale = 0.1;
    }
    // The record of z0 = 0.9 after one pass of 50 iterations with trap mode `mode`.
    TPixelRec run(int mode) {
        fx.doc.P.OTMode = mode;
        EXPECT_TRUE(fx.prepareJulia(0, 0, 50));
        const TPreparedFractal& f = fx.f();
        auto formula = f.cloneFormula();
        TPixelRec p = startAt(f, {0.9L, 0});
        f.Loops.Loop(f.L, *formula, f.pass(50), p);
        return p;
    }
};

TEST_F(TrapOrbit, WithoutTrapsTheOrbitIsAttracted) {
    fx.doc.P.OTEnabled = false;
    const TPixelRec p = run(0);
    EXPECT_FALSE(isTrapped(p));
    EXPECT_EQ(p.Kind, 1);  // the super-attracting point 0
}

TEST_F(TrapOrbit, FirstStopsAtTheFirstHit) {
    const TPixelRec p = run(0);
    ASSERT_TRUE(isTrapped(p));
    EXPECT_EQ(trapNumber(p), 1);
    EXPECT_EQ(p.TrapIter, 1);
    EXPECT_EQ(p.Count, 1) << "the orbit ends at the hit";
    EXPECT_TRUE(p.Done);
    EXPECT_EQ(p.Dist, 3.0);
    EXPECT_NEAR(p.Smooth, circleDistance(1, 0.6, 0.3), 1e-12);
    EXPECT_NEAR(static_cast<double>(p.DZ.Re), (orbitPoint(1) - 0.6) / 0.3, 1e-12) << "the hit point";
    EXPECT_NEAR(p.Angle, 0, 1e-12) << "right of the centre";
}

TEST_F(TrapOrbit, LastKeepsTheLastHit) {
    const TPixelRec p = run(1);
    ASSERT_TRUE(isTrapped(p));
    EXPECT_EQ(p.TrapIter, 3);
    EXPECT_NEAR(p.Smooth, circleDistance(3, 0.6, 0.3), 1e-12);
    EXPECT_EQ(p.Count, 50) << "a trapped orbit runs on to the limit";
}

// "Merge" and "Cells" keep the nearest hit and the runner-up's distance.
TEST_F(TrapOrbit, MergeAndCellsKeepTheNearestHit) {
    for (int mode : {2, 3}) {
        const TPixelRec p = run(mode);
        ASSERT_TRUE(isTrapped(p)) << mode;
        EXPECT_EQ(p.TrapIter, 2) << mode;
        EXPECT_NEAR(p.Smooth, circleDistance(2, 0.6, 0.3), 1e-12) << mode;
        EXPECT_NEAR(p.TrapPrev, circleDistance(3, 0.6, 0.3), 1e-12) << mode;
    }
    // "Cells" colours by nearest / runner-up.
    TTrapColouring c;
    PrepareOneTrapColouring(trap(0), 3, nullptr, c);
    EXPECT_NEAR(TrapBaseValue(c, run(3)), circleDistance(2, 0.6, 0.3) / circleDistance(3, 0.6, 0.3), 1e-12);
}

TEST_F(TrapOrbit, MergeTakesTheNearerTrapWhicheverWasHitFirst) {
    fx.doc.P.OTNumTraps = 2;
    TPixelRec p = run(2);
    ASSERT_TRUE(isTrapped(p));
    EXPECT_EQ(trapNumber(p), 2);
    EXPECT_EQ(p.TrapIter, 5);
    EXPECT_NEAR(p.Smooth, circleDistance(5, 0.03, 0.1), 1e-12);
    EXPECT_NEAR(p.TrapPrev, circleDistance(2, 0.6, 0.3), 1e-12) << "the hit it displaced";

    trap(1).OTFirst = true;  // this trap ends the orbit at its first hit
    p = run(2);
    EXPECT_EQ(trapNumber(p), 2);
    EXPECT_EQ(p.TrapIter, 5);
    EXPECT_EQ(p.Count, 5);
    EXPECT_TRUE(p.Done);
}

TEST_F(TrapOrbit, IterationWindow) {
    struct Case {
        int mode, minits, maxits, step, iter;
    } cases[] = {
        {0, 2, 0, 1, 2},  // "First" from iteration 2
        {0, 2, 0, 3, 2},  // tests 2, 5, 8, ...
        {0, 4, 0, 1, 0},  // nothing after iteration 3 comes near
        {1, 1, 0, 2, 3},  // "Last" over 1, 3, 5, ...
        {1, 1, 2, 1, 2},  // "Last" up to iteration 2
        {1, 2, 0, 3, 2},
    };
    for (const Case& c : cases) {
        trap(0).OTMinits = c.minits;
        trap(0).OTMaxits = c.maxits;
        trap(0).OTIterstep = c.step;
        const TPixelRec p = run(c.mode);
        SCOPED_TRACE(std::to_string(c.minits) + " " + std::to_string(c.maxits) + " " + std::to_string(c.step));
        EXPECT_EQ(isTrapped(p), c.iter > 0);
        if (c.iter > 0) EXPECT_EQ(p.TrapIter, c.iter);
    }
}

// A background trap is drawn at the pixel's own position for pixels ending in its region.
TEST_F(TrapOrbit, BackgroundTrapsMatchTheirRegion) {
    struct Case {
        int region;
        double z0;  // 0.9 is attracted to 0, 1.1 escapes
        bool trapped;
    } cases[] = {
        {1, 0.9, false}, {2, 0.9, true}, {3, 0.9, false}, {4, 0.9, true}, {5, 0.9, true},
        {1, 1.1, true},  {2, 1.1, false}, {4, 1.1, false}, {5, 1.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.region) + " at " + std::to_string(c.z0));
        trap(0).OTBackregion = c.region;
        trap(0).OTPosX = c.z0;
        trap(0).OTScale = 0.05;
        fx.doc.P.OTMode = 0;
        ASSERT_TRUE(fx.prepareJulia(0, 0, 50));
        const TPreparedFractal& f = fx.f();
        EXPECT_TRUE(f.L.AnyBackRegion);
        auto formula = f.cloneFormula();
        TPixelRec p = startAt(f, {static_cast<Extended>(c.z0), 0});
        f.Loops.Loop(f.L, *formula, f.pass(50), p);
        EXPECT_EQ(isTrapped(p), c.trapped);
        if (c.trapped) {
            EXPECT_EQ(p.TrapIter, 0);
            EXPECT_EQ(p.Smooth, 0) << "at the trap's centre";
            EXPECT_TRUE(p.Done);
        } else {
            EXPECT_EQ(p.Kind, c.z0 < 1 ? 1 : 2);
        }
    }
}

// A circle of radius 0.5 at 0 in "First" mode with the window from iteration 3 on claims
// exactly the pixels whose orbit (iterated here, from iteration 3 until it escapes or
// reaches the limit) enters the circle, at the first such iteration.
TEST(TrapPicture, CircleClaimsExactlyTheOrbitsThatEnterIt) {
    EngineFixture fx;
    fx.options.Width = 96;
    fx.options.Height = 72;
    fx.doc.P.MandelOption = 0;
    fx.doc.P.OTEnabled = true;
    fx.doc.P.OTMode = 0;
    fx.doc.P.OT[0].OTScale = 0.5;
    fx.doc.P.OT[0].OTMinits = 3;
    constexpr int kLimit = 100;
    ASSERT_TRUE(fx.prepareMandel(kLimit));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    const Extended R2 = f.L.R2;
    int claimed = 0, free = 0;
    for (int row = 0; row < fx.options.Height; ++row) {
        for (int col = 0; col < fx.options.Width; ++col) {
            const TComplex c = f.View.pixelPoint(col, row);
            TPixelRec p = startAt(f, c);
            f.Loops.Loop(f.L, *formula, f.pass(kLimit), p);

            int expected = 0;
            Extended zr = 0, zi = 0;
            for (int n = 1; n <= kLimit; ++n) {
                const Extended re = zr * zr - zi * zi, im = 2 * zr * zi;
                zr = re + c.Re;
                zi = im + c.Im;
                if (zr * zr + zi * zi > R2) break;
                const double x = static_cast<double>(zr), y = static_cast<double>(zi);
                if (n >= 3 && x * x + y * y <= 0.25) {
                    expected = n;
                    break;
                }
            }
            SCOPED_TRACE(std::to_string(col) + ", " + std::to_string(row));
            ASSERT_EQ(isTrapped(p), expected > 0);
            if (expected > 0) {
                ASSERT_EQ(p.TrapIter, expected);
                ++claimed;
            } else {
                ++free;
            }
        }
    }
    EXPECT_GT(claimed, 500);
    EXPECT_GT(free, 500);
}

}  // namespace
}  // namespace kel
