/*
 * Checks how a pixel caught by an orbit trap gets its colour and its surface for the lighting.
 * Parameters are first prepared into a colouring state, and the shading functions then read that
 * state together with a pixel record. On the way to a colour, the base value is mixed with the
 * texture, scaled by the density, offset, and wrapped or mirrored into [0, 1]. That result is the
 * position looked up in the trap's gradient, as the compositor test shows. A changed parameter has
 * no effect until the state is prepared again.
 */
#include "shading/trap_colouring.h"

#include "shading/compositor.h"
#include "shading/orbit_trap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kel {
namespace {

// A record caught by trap 1 at iteration `iter` with distance d, point (x, y), angle a
// (turns) and part.
TPixelRec trapped(double d, int iter = 1, double x = 0.3, double y = -0.2, double a = 0.1, double part = 0) {
    TPixelRec p;
    p.Kind = trappedKind(1);
    p.Dist = 3.0;
    p.Smooth = d;
    p.TrapIter = iter;
    p.DZ = {x, y};
    p.Angle = a;
    p.DZMag = part;
    // 2 stands for "no second hit", so a test of the cells mode must lower it to get a division.
    p.TrapPrev = 2.0;
    return p;
}

// Holds the parameters of one trap and the state prepared from them. prepare() refills the same c
// and returns a reference to it, so f.c stays usable until P or mode changes; after that it is
// stale.
struct ColourFixture {
    TOrbitTrapParams P;
    int32_t mode = 0;
    TTrapColouring c;
    const TTrapColouring& prepare() {
        PrepareOneTrapColouring(P, mode, nullptr, c);
        return c;
    }
};

TEST(TrapColouring, BaseValues) {
    ColourFixture f;
    // Centred folds the distance about 0.5: 0.25 doubles to 0.5, and 0.75 comes back as 2 - 1.5 =
    // 0.5.
    f.P.OTCentered = true;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.25)), 0.5);
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.c, trapped(0.75)), 0.5) << "0.25 and 0.75 meet in the middle";
    f.P.OTCentered = false;
    // Type 1 takes the angle: -0.25 turns give 0.25 plain and twice that when centred.
    f.P.OTBaseType = 1;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.5, 1, 0, 0, -0.25)), 0.25);
    f.P.OTCentered = true;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.5, 1, 0, 0, -0.25)), 0.5);
    // Types 2 and 3 take x and y of the hit point. Centred, x = -0.3 loses its sign; not centred,
    // y = -0.4 keeps it.
    f.P.OTBaseType = 2;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.5, 1, -0.3, 0.4)), 0.3);
    f.P.OTBaseType = 3;
    f.P.OTCentered = false;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.5, 1, -0.3, -0.4)), -0.4);
    f.P.OTBaseType = 9;  // unknown: "Distance"
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), trapped(0.7)), 0.7);
}

// "Cells": the distance is divided by the runner-up's; halfway between two equally near
// hits it is 1. A trap with OTFirst, or another mode, keeps the plain distance.
TEST(TrapColouring, CellsDivideByTheSecondDistance) {
    ColourFixture f;
    f.mode = kTrapModeCells;
    TPixelRec p = trapped(0.3);
    p.TrapPrev = 0.3;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), p), 1.0);
    p.TrapPrev = 0.6;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.c, p), 0.5);
    // Dividing here would give 0.15; the plain 0.3 shows that 2 is treated as a marker and not as
    // a distance.
    p.TrapPrev = 2.0;  // no runner-up
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.c, p), 0.3);
    p.TrapPrev = 0.6;
    f.P.OTFirst = true;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), p), 0.3);
    f.P.OTFirst = false;
    f.mode = 2;
    EXPECT_DOUBLE_EQ(TrapBaseValue(f.prepare(), p), 0.3);
}

TEST(TrapColouring, ShiftDensityOffsetAndPart) {
    ColourFixture f;
    f.P.OTGradWrap = true;
    f.P.OTShift = 0.1;
    f.prepare();
    EXPECT_NEAR(TrapColourValue(f.c, trapped(0.2, 1)), 0.2, 1e-12) << "iteration 1 is not shifted";
    EXPECT_NEAR(TrapColourValue(f.c, trapped(0.2, 4)), 0.5, 1e-12) << "iteration 4 by 0.3";
    EXPECT_NEAR(TrapColourValue(f.c, trapped(0.2, 0)), 0.1, 1e-12) << "a background hit by -0.1";
    // The density scales the base value only; the offsets are added afterwards, the part offset
    // times the record's part: 0.2 * 2 + 0.05 + 1 * 0.25 = 0.7.
    f.P.OTShift = 0;
    f.P.OTDensity = 2;
    f.P.OTOffset = 0.05;
    f.P.OTPartOffset = 0.25;
    f.prepare();
    EXPECT_NEAR(TrapColourValue(f.c, trapped(0.2, 1, 0, 0, 0, 1)), 0.4 + 0.05 + 0.25, 1e-12);
    // 0.4 * 3 = 1.2 lies past the end, and the mirror gives 2 - 1.2; wrapping would give 0.2.
    f.P.OTGradWrap = false;  // mirror: 1.2 comes back to 0.8
    f.P.OTPartOffset = 0;
    f.P.OTOffset = 0;
    f.P.OTDensity = 3;
    EXPECT_NEAR(TrapColourValue(f.prepare(), trapped(0.4)), 0.8, 1e-12);
}

// v + (T t - T' v) f with T' = T within [-2, 2].
TEST(TrapColouring, TextureMix) {
    // With f = 1 and v = 0.35, an amount of 3 gives v + 3t - 2v = 3t - v, because only the weight
    // of v is held at 2.
    for (bool polar : {false, true}) {
        ColourFixture f;
        f.P.OTGradWrap = true;
        f.P.OTPolar = polar;
        f.P.OTPattern1 = 17;  // "Perlin grad": values that vary
        f.P.OTDensity = 0.1;  // keeps 3 t - v inside [0, 1) before the wrap
        const TPixelRec p = trapped(0.35, 2, 0.27, -0.41, 0.12);
        f.prepare();
        // The texture is read at (angle, distance) when polar and at (y, x) otherwise, so y comes
        // first.
        const double t = polar ? TrapTexture(f.c, 2, 0.12, 0.35) : TrapTexture(f.c, 2, -0.41, 0.27);
        auto value = [&](double texture) {
            f.P.OTTexture = texture;
            f.prepare();
            return TrapColourValue(f.c, p);
        };
        // WrapUnit changes its argument in place, hence the copy taken by value.
        auto wrapped = [](double x) {
            WrapUnit(x);
            return x;
        };
        EXPECT_NEAR(value(1), wrapped(0.1 * t), 1e-12) << "the texture replaces the base";
        EXPECT_NEAR(value(0.5), wrapped(0.1 * (0.35 + t) / 2), 1e-12) << "the mean";
        EXPECT_NEAR(value(3), wrapped(0.1 * (3 * t - 0.35)), 1e-12) << "beyond 2: 3t - v";
    }
}

TEST(TrapColouring, TextureMovesShiftsAndClip) {
    ColourFixture f;
    f.P.OTPattern1 = 17;
    f.P.OTMoveLat = 0.3;
    // Texture shifts count the full iteration number, 4 * 0.1 at iteration 4, unlike OTShift,
    // which counts from iteration 1 and would apply three times.
    f.P.OTShiftLat = 0.1;
    f.P.OTMoveLong = -0.2;
    f.P.OTShiftLong = 0.05;
    f.prepare();
    ColourFixture plain;
    plain.P.OTPattern1 = 17;
    plain.prepare();
    // Iteration 4: lat moves by 0.3 + 0.4, lon by -0.2 + 0.2.
    EXPECT_DOUBLE_EQ(TrapTexture(f.c, 4, 0.11, 0.42), TrapTexture(plain.c, 0, 0.11, 0.42 + 0.3 + 4 * 0.1));
    f.P.OTClip = 3;  // threshold (3 - 2) |3 - 2| / 3
    f.prepare();
    // The factor is 0.3333 and not 1/3: the two differ by about 3e-5, far more than the tolerance.
    EXPECT_NEAR(f.c.ClipThreshold, 0.3333, 1e-12);
    EXPECT_TRUE(TrapClipTest(f.c, 0.2));
    EXPECT_FALSE(TrapClipTest(f.c, 0.5));
    // The threshold is 4 * 0.3333 = 1.3332, between the two distances tried below.
    f.P.OTClip = -1;  // threshold (2)|2|/3, clips above
    f.prepare();
    EXPECT_TRUE(TrapClipTest(f.c, 1.5));
    EXPECT_FALSE(TrapClipTest(f.c, 1.0));
}

TEST(TrapColouring, Fades) {
    ColourFixture f;
    EXPECT_EQ(TrapFade(f.prepare(), 0.9), 1);
    f.P.OTTextureFade = 10;  // (0.05 * 10)^2 = 0.25
    EXPECT_NEAR(TrapFade(f.prepare(), 0.8), 1 - 0.64 * 0.25, 1e-12);
    // The sign picks the end that fades: a negative amount uses 1 - x, so 0.2 gives the same 0.84
    // as 0.8 did above.
    f.P.OTTextureFade = -10;  // fades toward the core instead
    EXPECT_NEAR(TrapFade(f.prepare(), 0.2), 1 - 0.64 * 0.25, 1e-12);
    f.P.OTHardFade = true;
    // The hard fade is a ramp of slope 14 starting at 0.5: 0.52 gives 0.72, and 0.6 would give
    // -0.4, which is held at 0.
    f.P.OTTextureFade = 100;  // F = 1 - 0.5
    f.prepare();
    EXPECT_EQ(TrapFade(f.c, 0.4), 1);
    EXPECT_EQ(TrapFade(f.c, 0.6), 0);
    EXPECT_NEAR(TrapFade(f.c, 0.52), 1 - 14 * 0.02, 1e-12);
}

TEST(TrapColouring, Profiles) {
    ColourFixture f;
    // h is the height expected at x. Contour 2 joins two cubes at 0.5: 4 * 0.25^3 = 0.0625 at
    // 0.25, and 1 - 0.0625 at 0.75.
    struct Case {
        int contour;
        double x, h;
    } cases[] = {
        {0, 0.3, 0.3},   {1, 0.5, 0.125}, {2, 0.25, 0.0625}, {2, 0.75, 1 - 4 * 0.015625},
        {3, 0.75, (0.125 + 1) / 2}, {4, 0.25, 0.5}, {5, 0.25, 0.125}, {6, 0.25, 1 - 0.125},
        {6, 1.7, 1.7},   {7, 0.5, 0},    {8, 0.5, 0.5},     {9, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        f.P.OTContour = c.contour;
        EXPECT_NEAR(TrapProfile(f.prepare(), c.x), c.h, 1e-12) << c.contour << " at " << c.x;
    }
    f.P.OTContour = 0;
    f.P.OTPower = 3;  // e = 1 / (0.9 + 1)
    EXPECT_NEAR(TrapProfile(f.prepare(), 0.5), std::pow(0.5, 1 / 1.9), 1e-12);
    f.P.OTPower = -3;
    // Prepared in a statement of its own because the last check also reads f.c.ProfileSlope, and
    // the order in which a call's arguments are evaluated is not fixed.
    f.prepare();
    EXPECT_NEAR(TrapProfile(f.c, 0.5), 1 - std::pow(0.5, 1 / 1.9), 1e-12);
    EXPECT_NEAR(TrapProfile(f.c, 1.5), 1.5 + 0.5 * f.c.ProfileSlope, 1e-12);
}

// The trap surface: slopes from the profile of the three hit distances, J from the spread
// of the three hit points; with bump the texture difference adds to the slopes. With
// SyncOT trap 1's surface settings serve every trap.
TEST(TrapColouring, SurfaceForTheLighting) {
    TTrapParams traps;
    traps.OTNumTraps = 2;
    traps.OT[0].OTContour = 0;  // "Linear"
    traps.OT[0].OTMaterial = 3;
    traps.OT[1].OTContour = 1;  // "Cube"
    traps.OT[1].OTMaterial = 4;
    std::array<TFGradient, kMaxOrbitTraps> tables{TFGradient(8), TFGradient(8), TFGradient(8), TFGradient(8),
                                                  TFGradient(8), TFGradient(8), TFGradient(8), TFGradient(8),
                                                  TFGradient(8), TFGradient(8), TFGradient(8), TFGradient(8)};
    TTrapColourSet set;
    PrepareTrapColouring(traps, false, tables, set);
    TPixelRec p = trapped(0.5, 1, 0.3, 0.3);
    p.Kind = trappedKind(2);
    // SmoothX and DZX belong to one neighbouring hit, SmoothY and DZY to the other. Both points
    // lie 0.1 from the pixel's own, which gives J its 0.1.
    p.SmoothX = 0.6;
    p.SmoothY = 0.4;
    p.DZX = {0.4, 0.3};
    p.DZY = {0.3, 0.4};
    TTrapSurface s = TrapSurface(set, p);
    EXPECT_NEAR(s.E, 0.216 - 0.125, 1e-12) << "trap 2's cube profile";
    EXPECT_NEAR(s.G, 0.064 - 0.125, 1e-12);
    EXPECT_NEAR(s.J, 0.1 + 1e-10, 1e-12);
    EXPECT_EQ(s.Material, 4);
    EXPECT_FALSE(s.HasTexture);

    PrepareTrapColouring(traps, true, tables, set);  // SyncOT: trap 1's linear profile
    s = TrapSurface(set, p);
    EXPECT_NEAR(s.E, 0.1, 1e-12);
    EXPECT_NEAR(s.G, -0.1, 1e-12);
    EXPECT_EQ(s.Material, 3);

    traps.OT[0].OTBump = 20;  // bump scale 20 * 20 * 0.0025 = 1
    // Sync shares the surface settings, bump included, but the pattern still comes from the trap
    // that was hit, so trap 2 needs one.
    traps.OT[1].OTPattern1 = 17;
    PrepareTrapColouring(traps, true, tables, set);
    s = TrapSurface(set, p);
    ASSERT_TRUE(s.HasTexture);
    const TTrapColouring& own = set.T[1];
    // Arguments are (y, x) again: tR is taken at the point DZX and tD at DZY. Dividing by J, about
    // 0.1, magnifies their differences tenfold.
    const double tc = TrapTexture(own, 1, 0.3, 0.3), tR = TrapTexture(own, 1, 0.3, 0.4), tD = TrapTexture(own, 1, 0.4, 0.3);
    EXPECT_NEAR(s.E, 0.1 + (tc - tR) / s.J, 1e-9);
    EXPECT_NEAR(s.G, -0.1 + (tc - tD) / s.J, 1e-9);
}

// Records with absurd numbers still give a gradient position in [0, 1].
TEST(TrapColouring, AbsurdRecordsGiveFinitePositions) {
    ColourFixture f;
    f.P.OTTexture = 1;
    f.P.OTPattern1 = 17;
    f.P.OTTextureCurve = 2;
    f.P.OTTurbAmtTexture = 0.5;
    f.mode = kTrapModeCells;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (bool polar : {false, true}) {
        f.P.OTPolar = polar;
        f.prepare();
        // Zero matters in the cells mode: both distances are then 0, and a plain division would be
        // 0 / 0.
        for (double v : {nan, inf, -inf, 1e300, 0.0}) {
            TPixelRec p = trapped(v, 3, v, v, v, v);
            p.TrapPrev = v;
            const double t = TrapColourValue(f.c, p);
            // A NaN fails both comparisons, so this also rejects NaN results.
            EXPECT_TRUE(t >= 0 && t <= 1) << v << " polar " << polar;
        }
    }
}

// Through the compositor: an enabled trap colours its pixels from its own gradient;
// the gradient picker finds the position it used.
TEST(TrapColouring, CompositorColoursTrapPixelsFromTheirGradient) {
    auto doc = std::make_unique<TKelDocument>();
    doc->P.OTEnabled = true;
    doc->P.OTNumTraps = 2;
    doc->P.OT[1].OTGradWrap = true;
    // The exact comparison at the end needs the trap's colour alone, with no boundary colour over
    // it.
    doc->P.BndThickness = 0;
    TGradientTables tables(*doc);
    // Holds plain pointers to the document's parameters and the tables, so both must outlive the
    // shading calls.
    TShadingInputs in;
    in.P = &doc->P;
    in.Tables = &tables;
    TShadingState s;
    const TViewRec view{};
    PrepareShading(in, view, s);
    TPixelRec p = trapped(0.25);
    // Kinds count traps from 1 while the arrays count from 0: kind 2 uses OT[1] and its table.
    p.Kind = trappedKind(2);
    p.DistF = 3.0f;
    TColorRec c;
    ShadePixel(s, p, view, c);
    EXPECT_EQ(c, tables.OT[1].LookupFrac(0.25));
}

}  // namespace
}  // namespace kel
