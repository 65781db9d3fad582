#include "shading/orbit_trap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace kel {
namespace {

constexpr double kPi = std::numbers::pi;

// A trap of shape `shape` with the aspect and variation the window gives it, at a
// position away from 0 so that the translation is part of every case.
TTrapPlacement placement(int shape, double scale = 0.2) {
    TTrapPlacement p;
    p.OTShape = shape;
    const TTrapShapeDefaults d = TrapShapeDefaults(shape);
    p.OTAspect = d.Aspect;
    p.OTVariation = d.Variation;
    p.OTPosX = 0.3;
    p.OTPosY = -0.1;
    p.OTScale = scale;
    return p;
}

struct Unit {
    double u, v;  // coordinates in units of OTScale, relative to the trap's position
};

// The plane point of unit point q of the trap, turned by -degrees (which the trap's
// rotation by +degrees brings back to q).
TComplex planePoint(const TTrapPlacement& p, Unit q, double degrees = 0) {
    const double a = -degrees * kPi / 180;
    const double u = q.u * std::cos(a) - q.v * std::sin(a), v = q.u * std::sin(a) + q.v * std::cos(a);
    return {static_cast<Extended>(p.OTPosX + u * p.OTScale), static_cast<Extended>(p.OTPosY + v * p.OTScale)};
}

double distanceAt(const TOrbitTrap& t, const TComplex& z, int n = 1) {
    TTrapHit hit;
    TrapTest(t, z, n, hit);
    return hit.Dist;
}

// Unit points where the maths of each shape (with its default aspect and variation) puts
// its core and its edge. A NaN edge is found by bisection between core and far point
// (the two escape-time sets, whose edge has no closed form).
struct ShapeCase {
    int id;
    Unit core;
    double coreDist;
    Unit edge;
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
const double kTorusW = 2 / (1 - 0.00999 * 50);
const double kWheelW = 2 / (1 - 0.00999 * 75);
const double kShellGrowth = std::log(2.3);
const double kShellCoreRho = std::exp(kShellGrowth * (1.0 / 16 - 0.5));
const double kShellEdgeRho = std::exp(kShellGrowth * (1.0 / 16 - 1));
const double kGearHub = 0.695 * (1 - (1 - 0.6666667) / 2);
const double kDumbC = 1.21 / 1.65, kDumbO = 0.96825 / 1.65;
const double kBallAngle = 2 * kPi * (0.33 * 3 + 0.5);
// The repelling fixed point of z^2 + c, c = (-0.8, 0.18): on the Julia set.
const std::complex<double> kJuliaFixed = (1.0 + std::sqrt(1.0 - 4.0 * std::complex<double>(-0.8, 0.18))) / 2.0;

const ShapeCase kShapeCases[] = {
    {0, {0, 0}, 0, {1, 0}},
    {1, {1 - 1 / kTorusW, 0}, 0, {1, 0}},
    {2, {0, 0}, 0, {1, 0.5}},
    {3, {0, 0}, 0, {0, -0.5}},
    {4, {0, 0}, 0, {1, 0}},
    {5, {0, 0}, 0, {1, 0}},
    {6, {0, 0}, 0, {1, 0}},
    {7, {0, 0}, 0, {0, 1}},
    {8, {kDumbC + kDumbO, 0}, 0, {kDumbC + kDumbO + 1 / 1.65, 0}},
    {9, {0.25, 0.25}, 0, {0, 0.25}},
    {10, {0.25, 0.25}, 0, {0, 0}},
    {11, {0, 0}, 0, {0, 1.0 / 6}},
    // The heart's core is its smallest value, ((0 + 0.05)/4)^0.6667.
    {12, {0, -0.5 + 0.8 * std::sqrt(0.1)}, std::pow(0.05 / 4, 0.6667), {0, std::sqrt(3.95) - 0.5 + 0.8 * std::sqrt(0.1)}},
    {13, {0, 0}, 0, {0, 1}},
    {14, {1 - 1 / kWheelW, 0}, 0, {1, 0}},
    {15, {kGearHub, 0}, 0, {0.695 * 2 / 3, 0}},
    {16, {0, 0}, 0, {1, 0}},
    {17, {0.1 * std::cos(kPi / 5), 0.1 * std::sin(kPi / 5)}, 0, {0, 0}},
    {18, {1.0 / 6, 0}, 0, {0, 0}},
    {19, {1.0 / 8, 0}, 0, {0, 0}},
    {20, {0, 0}, 0, {1, 0}},
    {21, {kShellCoreRho * std::cos(kPi / 8), kShellCoreRho * std::sin(kPi / 8)}, 0,
     {kShellEdgeRho * std::cos(kPi / 8), kShellEdgeRho * std::sin(kPi / 8)}},
    {22, {0.25, 0}, 0, {0.3125 * std::cos(kPi / 8), 0.3125 * std::sin(kPi / 8)}},
    {23, {0, 0}, 0, {1, 0}},
    {24, {0, 0}, 0, {1, 0}},
    {25, {0, 0}, 0, {1, 0.15}},
    {26, {0.6, 0}, 0, {0, 0.225}},
    {27, {0, 0.5}, 0, {0, 1}},
    {28, {0, 0}, 0, {1, 0}},
    {29, {0, 0}, 0, {1, 0}},
    {30, {0, 0}, 0, {0, 0.08}},
    {31, {0.9, 0}, 0, {1, 0}},
    {32, {kJuliaFixed.real(), kJuliaFixed.imag()}, 0, {kNone, kNone}},
    {33, {0, 0}, 0, {kNone, kNone}},
    {34, {0.5, 0}, 0, {0.03 / std::sin(kPi / 11) * std::cos(kPi / 11), 0.03}},
    {35, {0, -0.1}, 0, {0, -0.7}},
    {36, {0, 0}, 0, {-0.5, 0.8660254}},
    {37, {0, 0}, 0, {std::sqrt(0.5), std::sqrt(0.5)}},
    {38, {0, 0}, 0, {1, 0}},
    {39, {0.8 * std::cos(kBallAngle), 0.8 * std::sin(kBallAngle)}, 0, {std::cos(kBallAngle), std::sin(kBallAngle)}},
};

TEST(TrapShapes, EveryShapeHasACaseAndAName) {
    ASSERT_EQ(std::size(kShapeCases), static_cast<size_t>(kTrapShapeCount));
    for (int i = 0; i < kTrapShapeCount; ++i) {
        EXPECT_EQ(kShapeCases[i].id, i);
        EXPECT_NE(TrapShapeFunction(i), nullptr);
    }
    EXPECT_STREQ(TrapShapeName(0), "Circle");
    EXPECT_STREQ(TrapShapeName(38), "Supershape");
    EXPECT_STREQ(TrapShapeName(39), "Spiral balls");
    EXPECT_STREQ(TrapShapeName(40), "Circle");  // unknown identifiers draw a circle
    EXPECT_EQ(TrapShapeDefaults(15).Aspect, -70);
    EXPECT_EQ(TrapShapeDefaults(15).Variation, -11);
}

class TrapShape : public ::testing::TestWithParam<ShapeCase> {};

// Core and edge at the known points, a far point misses; the same points of a turned
// trap (OTAngle, and OTIterAngle at iteration 3) lie where the rotation puts them.
TEST_P(TrapShape, CoreEdgeFarAndRotation) {
    const ShapeCase& c = GetParam();
    SCOPED_TRACE(TrapShapeName(c.id));
    const TTrapPlacement p = placement(c.id);
    TOrbitTrap t;
    EXPECT_FALSE(PrepareTrap(p, t));

    const double core = distanceAt(t, planePoint(p, c.core));
    EXPECT_NEAR(core, c.coreDist, 1e-6);
    TTrapHit hit;
    EXPECT_TRUE(TrapTest(t, planePoint(p, c.core), 1, hit));

    const Unit far{50, 50};
    const double farDist = distanceAt(t, planePoint(p, far));
    EXPECT_GT(farDist, 1) << "far point";
    EXPECT_FALSE(TrapTest(t, planePoint(p, far), 1, hit));

    Unit edge = c.edge;
    if (std::isnan(edge.u)) {
        // Continuity: the distance passes 1 on the way from the core to the far point.
        Unit lo = c.core, hi = far;
        for (int i = 0; i < 200; ++i) {
            const Unit mid{(lo.u + hi.u) / 2, (lo.v + hi.v) / 2};
            (distanceAt(t, planePoint(p, mid)) <= 1 ? lo : hi) = mid;
        }
        edge = lo;
    }
    EXPECT_NEAR(distanceAt(t, planePoint(p, edge)), 1, 1e-6) << "edge";

    TTrapPlacement turned = p;
    turned.OTAngle = 30;
    TOrbitTrap tt;
    PrepareTrap(turned, tt);
    EXPECT_NEAR(distanceAt(tt, planePoint(p, c.core, 30)), c.coreDist, 1e-6) << "turned core";
    EXPECT_NEAR(distanceAt(tt, planePoint(p, edge, 30)), 1, 1e-6) << "turned edge";

    TTrapPlacement spinning = p;
    spinning.OTIterAngle = 10;
    TOrbitTrap ts;
    PrepareTrap(spinning, ts);
    EXPECT_NEAR(distanceAt(ts, planePoint(p, edge, 30), 3), 1, 1e-6) << "iteration 3 turns by 30 degrees";
    EXPECT_NEAR(distanceAt(ts, planePoint(p, edge, 0), 0), 1, 1e-6) << "iteration 0 is not turned";
}

INSTANTIATE_TEST_SUITE_P(All, TrapShape, ::testing::ValuesIn(kShapeCases), [](const auto& info) {
    std::string n = TrapShapeName(info.param.id);
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Aspect a > 0 stretches x by sqrt(a + 1) and squeezes y by the same factor.
TEST(TrapShapes, AspectScalesTheAxes) {
    for (int shape : {0, 2, 13}) {
        TTrapPlacement p = placement(shape);
        p.OTAspect = 3;  // sx = 2, sy = 1/2
        TOrbitTrap t;
        PrepareTrap(p, t);
        // x = 0.5 OTScale is X = 1 (the hexagon's edge lies at 0.8660254 X = 1).
        EXPECT_NEAR(distanceAt(t, planePoint(p, {shape == 13 ? 0.5 / 0.8660254 : 0.5, 0})), 1, 1e-6) << shape;
        EXPECT_NEAR(distanceAt(t, planePoint(p, {0, 2})  /* |Y| = 2 sy = 1 */), 1, 1e-6) << shape;
        p.OTAspect = -3;  // sx = 1/2, sy = 2
        PrepareTrap(p, t);
        EXPECT_NEAR(distanceAt(t, planePoint(p, {0, 0.5})), 1, 1e-6) << shape;
    }
}

TEST(TrapShapes, HoleCutsOrFlattensTheCore) {
    TTrapPlacement p = placement(0);
    p.OTHole = 0.5;
    TOrbitTrap t;
    PrepareTrap(p, t);
    TTrapHit hit;
    EXPECT_FALSE(TrapTest(t, planePoint(p, {0.25, 0}), 1, hit)) << "inside the hole";
    EXPECT_NEAR(hit.Dist, -0.5, 1e-12);
    EXPECT_TRUE(TrapTest(t, planePoint(p, {0.75, 0}), 1, hit));
    EXPECT_NEAR(hit.Dist, 0.5, 1e-12);
    EXPECT_TRUE(TrapTest(t, planePoint(p, {1, 0}), 1, hit));
    EXPECT_NEAR(hit.Dist, 1, 1e-12);
    p.OTHole = -0.5;
    PrepareTrap(p, t);
    EXPECT_TRUE(TrapTest(t, planePoint(p, {0.25, 0}), 1, hit)) << "a flat core";
    EXPECT_EQ(hit.Dist, 0);
}

TEST(TrapShapes, HitRecordCarriesPointAngleAndPart) {
    TTrapPlacement p = placement(0);
    p.OTAngle = 90;
    TOrbitTrap t;
    PrepareTrap(p, t);
    TTrapHit hit;
    // The plane point at unit (0.8, 0) is turned by 90 degrees to (0, 0.8).
    ASSERT_TRUE(TrapTest(t, planePoint(p, {0.8, 0}), 1, hit));
    EXPECT_NEAR(static_cast<double>(hit.Point.Re), 0, 1e-12);
    EXPECT_NEAR(static_cast<double>(hit.Point.Im), 0.8, 1e-12);
    EXPECT_NEAR(hit.Angle, kPi / 2, 1e-12);
    EXPECT_EQ(hit.Part, 1.0f);  // beyond 0.6 of the radius
    EXPECT_EQ(hit.Value, hit.Part);
}

TEST(TrapShapes, BackgroundTrapIsNeverTestedDuringIteration) {
    TTrapPlacement p = placement(0);
    p.OTMaxits = 0;
    TOrbitTrap t;
    EXPECT_FALSE(PrepareTrap(p, t));
    EXPECT_EQ(t.LastIter, INT32_MAX);
    p.OTMaxits = 40;
    PrepareTrap(p, t);
    EXPECT_EQ(t.LastIter, 40);
    p.OTBackregion = 1;
    EXPECT_TRUE(PrepareTrap(p, t));
    EXPECT_EQ(t.LastIter, 0);
}

// Absurd placements from a file: no hit, and no non-finite number in the hit record.
TEST(TrapShapes, AbsurdPlacementsStayFinite) {
    for (int shape = 0; shape < kTrapShapeCount; ++shape) {
        SCOPED_TRACE(TrapShapeName(shape));
        TTrapPlacement zero = placement(shape);
        zero.OTScale = 0;
        TOrbitTrap t;
        PrepareTrap(zero, t);
        EXPECT_GT(t.Scale, 0);
        TTrapHit hit;
        TrapTest(t, {0.3L, -0.1L}, 1, hit);
        TrapTest(t, {0.31L, -0.1L}, 1, hit);
        EXPECT_TRUE(std::isfinite(static_cast<double>(hit.Point.Re)));

        TTrapPlacement nan = placement(shape);
        nan.OTPosX = std::numeric_limits<double>::quiet_NaN();
        PrepareTrap(nan, t);
        EXPECT_FALSE(TrapTest(t, {0.3L, -0.1L}, 1, hit));
        EXPECT_TRUE(std::isfinite(hit.Dist));
        EXPECT_TRUE(std::isfinite(static_cast<double>(hit.Point.Re)));
        EXPECT_TRUE(std::isfinite(hit.Angle));
    }
}

// The cheap rejection never rejects a point the shape would take.
TEST(TrapShapes, ReachRejectsOnlyMisses) {
    for (int shape : {0, 1, 2}) {
        for (double aspect : {0.0, 3.0, -5.0}) {
            for (double variation : {0.0, 30.0, -30.0}) {
                TTrapPlacement p = placement(shape);
                p.OTAspect = aspect;
                p.OTVariation = variation;
                TOrbitTrap t;
                PrepareTrap(p, t);
                for (int i = 0; i < 4000; ++i) {
                    const double a = i * 0.0137, r = 0.0005 * i;
                    const TComplex z = planePoint(p, {r * std::cos(a), r * std::sin(a)});
                    TTrapHit hit;
                    if (TrapTest(t, z, 1, hit)) ASSERT_TRUE(TrapMayHit(t, z)) << shape << " " << aspect << " " << variation;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kel
