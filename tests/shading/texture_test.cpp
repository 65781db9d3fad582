/*
 * Checks how the exterior and interior textures turn an angle and a height into pattern
 * coordinates and combine the pattern values. A typical test fills a parameter struct, calls the
 * Prepare function to build the texture, replaces its pattern pointers with stubs and then
 * evaluates it. The stubs either return a constant, so that mixing can be worked out by hand, or
 * log their coordinates in gCalls, which a test clears before it counts calls. The seam tests keep
 * the real patterns and compare both sides of the angle wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pattern_expectations.h"
#include "shading/pattern_math.h"
#include "shading/textures.h"

namespace kel {
namespace {

// Test patterns that record their arguments.
struct TCall {
    // Coordinates as the pattern receives them, after skew, shift, frequency and rotation.
    double U, V;
};
// A pattern is a plain function pointer and can't carry state, so the log has to live outside it.
// It keeps growing until a test clears it.
thread_local std::vector<TCall> gCalls;

double recordingPattern(double u, double v, const TPatternParams&) {
    // Calls are logged in order of evaluation, which lets tests tell pattern 1 from pattern 2, or
    // one octave from the next, by index.
    gCalls.push_back({u, v});
    return 0.5;
}
double constantLow(double, double, const TPatternParams&) { return 0.2; }
double constantHigh(double, double, const TPatternParams&) { return 0.6; }

// The interior keys with the latitude frequency of 4 that these cases are written for.
TInteriorParams interior() {
    TInteriorParams p;
    // The longitude frequency keeps its default, which the cases below take to be 4.
    p.IntPatFreqLat = 4;
    return p;
}

TEST(PowerCurve, ExponentsAndShapes) {
    // The setting acts as a power of two: 1 squares, -1 takes the square root and 0 changes
    // nothing.
    EXPECT_DOUBLE_EQ(PowerExponent(1), 2);
    EXPECT_DOUBLE_EQ(PowerExponent(-1), 0.5);
    EXPECT_DOUBLE_EQ(PowerExponent(0), 1);
    EXPECT_DOUBLE_EQ(PowerCurve(0.5, 2, false), 0.25);
    EXPECT_DOUBLE_EQ(PowerCurve(0.81, 0.5, false), 0.9);
    // The curve works on the magnitude and keeps the sign, so signed patterns stay defined for
    // fractional exponents.
    EXPECT_DOUBLE_EQ(PowerCurve(-0.5, 2, false), -0.25);
    // The centred form bends both halves about 0.5: 0.75 is 0.5 of the way from the middle to the
    // top, its square is 0.25, and 0.5 + 0.5 * 0.25 = 0.625.
    EXPECT_DOUBLE_EQ(PowerCurve(0.75, 2, true), 0.625);
    EXPECT_DOUBLE_EQ(PowerCurve(0.25, 2, true), 0.375);
    EXPECT_DOUBLE_EQ(PowerCurve(0.5, 3, true), 0.5);

    TExteriorParams s;
    TExtTexture t;
    PrepareExteriorTexture(s, false, 2, t);
    // With the default power the value must pass through untouched, hence the exact comparison.
    EXPECT_EQ(ExtPowerCurve(t, 0.3), 0.3);
    s.ExtPatPower = 1;
    // The exponent is worked out while preparing, so a change of s has no effect on t until this
    // call.
    PrepareExteriorTexture(s, false, 2, t);
    EXPECT_DOUBLE_EQ(ExtPowerCurve(t, 0.3), 0.09);
    s.ExtPatPower = -1;
    PrepareExteriorTexture(s, false, 2, t);
    EXPECT_DOUBLE_EQ(ExtPowerCurve(t, 0.09), 0.3);

    TInteriorParams is = interior();
    TIntTexture it;
    // The two null pointers stand for no turbulence function and no context for it.
    PrepareInteriorTexture(is, 2, nullptr, nullptr, it);
    EXPECT_EQ(IntPowerCurve(it, 0.3), 0.3);
    is.IntPatPower = 1;
    is.IntPatPowerMid = true;
    PrepareInteriorTexture(is, 2, nullptr, nullptr, it);
    EXPECT_DOUBLE_EQ(IntPowerCurve(it, 0.75), 0.625);
}

TEST(ExteriorTexture, MixAndBlend) {
    // The result is the sum of A and B moved by Blend towards their maximum. For mix 0.5 the sum
    // is 0.4 and the maximum 0.3, so blend 0.5 gives 0.35 and blend -1 goes the other way to 0.5.
    // Mix 2 gives A = -0.2 and B = 1.2, which add up to 1.0.
    struct TCase {
        double Mix, Blend, Expected;
    };
    // Pattern 1 gives 0.2, pattern 2 gives 0.6: A = (1 - m)·0.2, B = m·0.6.
    const TCase cases[] = {
        {0.5, 0, 0.4},   {0.5, 1, 0.3}, {0.5, 0.5, 0.35}, {0, 0, 0.2},
        {1, 0, 0.6},     {0.25, 0, 0.3}, {2, 0, 1.0},     {0.5, -1, 0.5},
    };
    for (const auto& c : cases) {
        TExteriorParams s;
        s.ExtMix = c.Mix;
        s.ExtBlend = c.Blend;
        TExtTexture t;
        PrepareExteriorTexture(s, false, 2, t);
        // The stubs go in after the call above, because preparing sets the pattern pointers from
        // the identifiers in s.
        t.Pat1 = constantLow;
        t.Pat2 = constantHigh;
        EXPECT_NEAR(ExteriorTexture(t, 0.3, 7.5), c.Expected, 1e-6) << c.Mix << " " << c.Blend;
    }
}

TEST(ExteriorTexture, MixOfOneOrZeroSkipsAPattern) {
    TExteriorParams s;
    TExtTexture t;
    s.ExtMix = 1;
    PrepareExteriorTexture(s, false, 2, t);
    t.Pat1 = recordingPattern;
    t.Pat2 = constantHigh;
    gCalls.clear();
    EXPECT_FLOAT_EQ(ExteriorTexture(t, 0.3, 2), 0.6f);
    // At mix 1 the weight of pattern 1 is 0, so it must not be evaluated at all.
    EXPECT_TRUE(gCalls.empty());

    s.ExtMix = 0;
    PrepareExteriorTexture(s, false, 2, t);
    t.Pat1 = constantLow;
    t.Pat2 = recordingPattern;
    EXPECT_FLOAT_EQ(ExteriorTexture(t, 0.3, 2), 0.2f);
    // The log is still empty from the first half, so a single call of pattern 2 would show.
    EXPECT_TRUE(gCalls.empty());
}

TEST(ExteriorTexture, CoordinatesOfBothPatterns) {
    TExteriorParams s;
    s.ExtMix = 0.5;
    s.ExtSkew1 = 0.1;
    s.ExtSkew2 = -0.2;
    s.ExtAlt1 = true;
    s.ExtAlt2 = true;
    s.ExtFreqLong = 3;
    s.ExtFreqR = 2;
    s.ExtFlipTexture = true;
    TExtTexture t;
    PrepareExteriorTexture(s, false, 3, t);
    // Both patterns share the stub; entry 0 of the log is pattern 1 and entry 1 is pattern 2.
    t.Pat1 = t.Pat2 = recordingPattern;
    gCalls.clear();
    // Flipped 0.5 is still 0.5.
    EXPECT_FLOAT_EQ(ExteriorTexture(t, 0.3, 5), 0.5f);
    ASSERT_EQ(gCalls.size(), 2u);
    // The skew grows with the height: 0.1 * 5 = 0.5 is added to the angle 0.3.
    EXPECT_NEAR(gCalls[0].U, 0.3 + 0.5 + 0.25, 1e-12);  // shift 0.5/(d - 1)
    EXPECT_NEAR(gCalls[0].V, 5, 1e-12);
    // The skew, -0.2 * 5 = -1.0, is added before the frequency 3 multiplies the angle. The row
    // shift comes after, so the frequency doesn't scale it.
    EXPECT_NEAR(gCalls[1].U, (0.3 - 1.0) * 3 + 0.25, 1e-12);
    EXPECT_NEAR(gCalls[1].V, 10, 1e-12);

    // The stub's 0.5 can't show a flip, so pattern 1 alone now gives 0.2, which becomes 1 - 0.2 =
    // 0.8.
    s.ExtFlipTexture = true;
    s.ExtMix = 0;
    PrepareExteriorTexture(s, false, 3, t);
    t.Pat1 = constantLow;
    EXPECT_FLOAT_EQ(ExteriorTexture(t, 0.3, 5), 0.8f);
}

TEST(ExteriorTexture, ClipThresholds) {
    struct TCase {
        double Mix, Blend, Clip;
        bool Fibers;
        double Threshold;
    };
    // With blend 0 the threshold is a fraction of the range the mix can reach, counted from the
    // bottom, or from the top if the clip is negative. Mix -0.5 weighs the patterns by 1.5 and
    // -0.5, giving -0.5 to 1.5, so clip 0.25 lands at -0.5 + 0.25 * 2 = 0. Fibers use -1 to 1,
    // where 0.3 lands at -0.4.
    const TCase cases[] = {
        {0.5, 0, 0.3, false, 0.3},  {0.5, 0, -0.3, false, 0.7}, {1.5, 0, 0.5, false, 0.5},
        {-0.5, 0, 0.25, false, 0},  {0.5, 2, 0.3, false, 0.6},  {0.5, 0, 0.3, true, -0.4},
        {0.5, 0, -0.3, true, 0.4},
    };
    for (const auto& c : cases) {
        TExteriorParams s;
        s.ExtMix = c.Mix;
        s.ExtBlend = c.Blend;
        s.ExtClip = c.Clip;
        TExtTexture t;
        PrepareExteriorTexture(s, c.Fibers, 2, t);
        EXPECT_NEAR(t.ClipThreshold, c.Threshold, 1e-12) << c.Mix << " " << c.Clip;
    }
    TExteriorParams s;
    s.ExtMix = 0.5;
    s.ExtClip = 0.3;
    TExtTexture t;
    PrepareExteriorTexture(s, false, 2, t);
    float v = 0.2f;
    // Both clip functions return whether v was clipped and change it in place: this one to 0,
    // ExtClipFlatten to the threshold. A value that isn't clipped keeps its number.
    EXPECT_TRUE(ExtClipTest(t, v));
    EXPECT_EQ(v, 0);
    // The test before has set v to 0, so it needs a new value.
    v = 0.2f;
    EXPECT_TRUE(ExtClipFlatten(t, v));
    EXPECT_FLOAT_EQ(v, 0.3f);
    v = 0.5f;
    EXPECT_FALSE(ExtClipTest(t, v));
    EXPECT_EQ(v, 0.5f);
    s.ExtClip = -0.3;  // clips above 0.7
    PrepareExteriorTexture(s, false, 2, t);
    v = 0.8f;
    EXPECT_TRUE(ExtClipTest(t, v));
    v = 0.5f;
    EXPECT_FALSE(ExtClipFlatten(t, v));
}

TEST(ExteriorTexture, EveryWaveTypeStaysInRange) {
    for (int type = 0; type < 15; ++type) {
        TExteriorParams s;
        s.ExtPat1 = 1;
        s.ExtPat2 = 2;
        s.ExtMix = 0.3;
        s.ExtPatWave = 0.35;
        s.ExtWaveType = type;
        TExtTexture t;
        PrepareExteriorTexture(s, false, 2, t);
        // A wave amplitude other than 0 must select a function for each of the identifiers 0 to
        // 14.
        ASSERT_NE(t.Wave, nullptr);
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 50; ++j) {
                const float x = ExteriorTexture(t, i * 0.0201, j * 0.313);
                // The weights 0.7 and 0.3 add up to 1, so patterns between 0 and 1 can't leave
                // that range, wherever the wave moves the coordinates. A NaN fails the condition
                // too.
                ASSERT_TRUE(x >= 0 && x <= 1) << type;
            }
    }
    // "Sine 1" moves the longitude by W·sin(πh).
    TExteriorParams s;
    // The wave type keeps its default, "Sine 1": 0.1 + 0.2 * sin(π/2) = 0.3. With the default mix
    // only pattern 1 is called.
    s.ExtPatWave = 0.2;
    TExtTexture t;
    PrepareExteriorTexture(s, false, 2, t);
    t.Pat1 = recordingPattern;
    gCalls.clear();
    ExteriorTexture(t, 0.1, 0.5);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_NEAR(gCalls[0].U, 0.3, 1e-12);
}

TEST(ExteriorTexture, SeamlessPatternsHaveNoSeamAtTheAngleWrap) {
    const auto list = PatternList(TPatternList::Exterior);
    for (size_t id = 0; id < list.size(); ++id) {
        const auto* e = test::FindExpectation(list[id].Fn);
        ASSERT_NE(e, nullptr) << list[id].Caption;
        // A pattern that isn't periodic may show a seam, so it is left out.
        if (!e->PeriodicU) continue;
        TExteriorParams s;
        s.ExtPat1 = s.ExtPat2 = static_cast<int>(id);
        s.ExtMix = 0.4;
        // The frequency has to be whole: one turn then covers exactly three periods of pattern 2.
        // Skew and wave depend on the height, so they move both sides of the wrap alike.
        s.ExtFreqLong = 3;
        s.ExtFreqR = 2;
        s.ExtPatWave = 0.15;
        TExtTexture t;
        PrepareExteriorTexture(s, false, 3, t);
        for (double h = 0.05; h < 6; h += 0.0731)
            EXPECT_NEAR(ExteriorTexture(t, 1 - 1e-9, h), ExteriorTexture(t, 1e-9, h), 1e-5) << list[id].Caption;
    }
}

TEST(InteriorTexture, OctavesEvaluatePatternOneAtRisingFrequencies) {
    // Octaves counts the extra evaluations on top of the first, so 0 still calls the pattern once
    // and 3 calls it four times.
    for (int octaves : {0, 3}) {
        TInteriorParams s = interior();
        s.IntOctaves = octaves;
        s.IntOctRatio = 2;
        s.IntOctRoughness = 0.5f;
        TIntTexture t;
        PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
        t.Octaves.Pat1 = recordingPattern;
        gCalls.clear();
        const double r = InteriorTexture(t, 0.125, 20);
        ASSERT_EQ(gCalls.size(), static_cast<size_t>(octaves + 1));
        // The height is scaled by 0.1 besides its frequency, so 20 becomes latitude 8.
        const double lon = 4 * 0.125, lat = 4 * 20 * 0.1;
        double f = 1, sum = 0, amp = 1;
        for (const auto& c : gCalls) {
            EXPECT_NEAR(c.U, lon * f, 1e-12);
            EXPECT_NEAR(c.V, lat * f, 1e-12);
            // The octaves are added without dividing by the total weight: 0.5 * (1 + 0.5 + 0.25 +
            // 0.125) = 0.9375 for three extra octaves.
            sum += 0.5 * amp;
            f *= 2;
            amp *= 0.5;
        }
        EXPECT_NEAR(r, sum, 1e-6);
    }
}

TEST(InteriorTexture, BlendPatternTwoAndAgate) {
    TInteriorParams s = interior();
    s.IntOctaves = 1;
    s.IntOctRoughness = 0.5f;
    s.IntBlend = 1;  // maximum
    s.IntPat2Amt = 0.5f;
    TIntTexture t;
    PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
    t.Octaves.Pat1 = constantHigh;
    t.Octaves.Pat2 = constantLow;
    // Terms 0.6, 0.3 and pattern 2's 0.5·0.2: the maximum is 0.6; the sum 1.0.
    EXPECT_NEAR(InteriorTexture(t, 0.3, 1), 0.6, 1e-6);
    // Blend and amount are read at evaluation, so they can be changed in t without preparing
    // again.
    t.Octaves.Blend = 0;
    EXPECT_NEAR(InteriorTexture(t, 0.3, 1), 1.0, 1e-6);
    t.Octaves.Pat2Amt = -0.5;  // lowered by 1 before weighting: (0.2 - 1)·-0.5 = 0.4
    t.Octaves.Blend = 1;
    EXPECT_NEAR(InteriorTexture(t, 0.3, 1), 0.6, 1e-6);
    // Pattern 1 now gives only 0.2 and 0.1, so the 0.4 of pattern 2 becomes the maximum. Without
    // the lowering by 1 its term would be -0.1.
    t.Octaves.Pat1 = constantLow;
    EXPECT_NEAR(InteriorTexture(t, 0.3, 1), 0.4, 1e-6);

    t.Agate = true;
    t.Octaves.Blend = 0;
    t.Octaves.Pat2Amt = 0;
    // Agate uses the octave sum as a phase: the sine of 2.4 + 1.3 * 0.3 = 2.79, brought from -1..1
    // to 0..1, gives about 0.672.
    const double r = 0.2 + 0.1;
    EXPECT_NEAR(InteriorTexture(t, 0.3, 3), (std::sin(4 * 3 * 0.2 + 1.3 * r) + 1) / 2, 1e-6);
}

TEST(InteriorTexture, RotationOfTheWholePatternOrOfExtraOctaves) {
    TInteriorParams s = interior();
    s.IntRotate = 90;
    s.IntOctaves = 1;
    // With ratio 1 the extra octave has the same frequency, so its coordinates differ from the
    // first only by rotation.
    s.IntOctRatio = 1;
    TIntTexture t;
    PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
    t.Octaves.Pat1 = recordingPattern;
    gCalls.clear();
    InteriorTexture(t, 0.25, 10);  // lon 1, lat 4
    ASSERT_EQ(gCalls.size(), 2u);
    // A turn by 90 degrees takes (1, 4) to (4, -1). The extra octave keeps U = 4, which shows that
    // the whole pattern is turned once, not once more per octave.
    EXPECT_NEAR(gCalls[0].U, 4, 1e-12);
    EXPECT_NEAR(gCalls[0].V, -1, 1e-12);
    EXPECT_NEAR(gCalls[1].U, 4, 1e-12);

    // A negative count means two extra octaves, with the first left unturned and each later one
    // turned by another 90 degrees: (1, 4), (4, -1), (-1, -4).
    s.IntOctaves = -2;
    PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
    t.Octaves.Pat1 = recordingPattern;
    gCalls.clear();
    InteriorTexture(t, 0.25, 10);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_NEAR(gCalls[0].U, 1, 1e-12);
    EXPECT_NEAR(gCalls[1].U, 4, 1e-12);
    EXPECT_NEAR(gCalls[2].U, -1, 1e-12);
}

TEST(InteriorTexture, AlternateRowsShiftAndTurbulenceHook) {
    TInteriorParams s = interior();
    s.IntShift1 = true;
    // Frequency 10 cancels the height factor 0.1, so the latitude equals the height passed in.
    s.IntPatFreqLat = 10;
    TIntTexture t;
    PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
    t.Octaves.Pat1 = recordingPattern;
    gCalls.clear();
    InteriorTexture(t, 0.125, 1.5);  // lat 1.5: odd row
    InteriorTexture(t, 0.125, 2.5);  // lat 2.5: even row
    ASSERT_EQ(gCalls.size(), 2u);
    // The longitude is 4 * 0.125 = 0.5. Latitude 1.5 lies in row 1 and gets 0.5 more; latitude 2.5
    // lies in row 2 and gets nothing.
    EXPECT_NEAR(gCalls[0].U, 1.0, 1e-12);
    EXPECT_NEAR(gCalls[1].U, 0.5, 1e-12);

    s.IntShift1 = false;
    // The function captures nothing and takes its data through the context pointer. It changes
    // height and angle in place.
    const TTurbulenceFn turbulence = [](const void* context, double& h, double& a) {
        a += *static_cast<const double*>(context);
        h += 1;
    };
    // Preparing takes the address, and the hook reads it later during evaluation, so the variable
    // has to outlive its use through t.
    const double shift = 0.125;
    PrepareInteriorTexture(s, 2, turbulence, &shift, t);
    t.Octaves.Pat1 = recordingPattern;
    gCalls.clear();
    InteriorTexture(t, 0.125, 1.5);
    ASSERT_EQ(gCalls.size(), 1u);
    // The hook sees the raw angle and height, before the frequencies apply: 0.125 + 0.125 = 0.25
    // and 1.5 + 1 = 2.5.
    EXPECT_NEAR(gCalls[0].U, 4 * 0.25, 1e-12);
    EXPECT_NEAR(gCalls[0].V, 10 * 2.5 * 0.1, 1e-12);
}

TEST(InteriorTexture, IdentifiersAndVariation) {
    TInteriorParams s = interior();
    // One identifier lies past the end of its list and one is negative; both must fall back to
    // PatRound instead of indexing outside the table.
    s.IntPattern1 = 55;
    s.IntPattern2 = -4;
    s.IntVariation1 = 2;
    TIntTexture t;
    PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
    EXPECT_EQ(t.Octaves.Pat1, PatRound);
    EXPECT_EQ(t.Octaves.Pat2, PatRound);
    EXPECT_EQ(t.Octaves.Variation, 2);
    // These three read their own settings from the variation, so the octaves must not apply the
    // same number a second time. IntVariation1 is still 2 here.
    for (int special : {kIntPatCombicons, kIntPatStripes, kIntPatStars}) {
        s.IntPattern1 = special;
        PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
        EXPECT_EQ(t.Octaves.Variation, 0) << special;
    }
    TExteriorParams e;
    e.ExtPat1 = 99;
    TExtTexture et;
    PrepareExteriorTexture(e, false, 2, et);
    EXPECT_EQ(et.Pat1, PatRound);
}

TEST(InteriorTexture, MirroredLongitudeRepeatsBothHalvesAndHasNoSeam) {
    const auto list = PatternList(TPatternList::Interior1);
    for (size_t id = 0; id < list.size(); ++id) {
        TInteriorParams s = interior();
        s.IntPattern1 = static_cast<int>(id);
        s.IntPattern2 = 5;
        s.IntPat2Amt = 0.3f;
        // The negative sign asks for mirroring: the angle runs up to the middle of the turn and
        // back down again, so even patterns that aren't periodic join at the wrap.
        s.IntPatFreqLong = -4;
        s.IntOctaves = 1;
        s.IntVariation1 = 30.507;
        TIntTexture t;
        PrepareInteriorTexture(s, 3, nullptr, nullptr, t);
        for (double h = 0.3; h < 40; h += 1.37) {
            for (int k = 1; k < 32; k += 3) {
                // Multiples of 1/64 make 1 - a exact in binary, so the two halves can be compared
                // for exact equality.
                const double a = k / 64.0;
                EXPECT_EQ(InteriorTexture(t, a, h), InteriorTexture(t, 1 - a, h)) << list[id].Caption;
            }
            EXPECT_NEAR(InteriorTexture(t, 1 - 1e-9, h), InteriorTexture(t, 1e-9, h), 1e-5) << list[id].Caption;
        }
    }
}

TEST(InteriorTexture, SeamlessPatternsHaveNoSeamWithIntegerFrequency) {
    const auto list = PatternList(TPatternList::Interior1);
    for (size_t id = 0; id < list.size(); ++id) {
        const auto* e = test::FindExpectation(list[id].Fn);
        ASSERT_NE(e, nullptr) << list[id].Caption;
        if (!e->PeriodicU) continue;
        TInteriorParams s = interior();
        s.IntPattern1 = static_cast<int>(id);
        // Identifier 0 is PatRound, which is periodic. Pattern 2 contributes to the result, so a
        // seam in it would fail the test for each pattern 1.
        s.IntPattern2 = 0;
        s.IntPat2Amt = 0.3f;
        s.IntPatFreqLong = 5;
        s.IntOctaves = 2;
        // The ratio must be whole as well: the octaves then run at 5, 10 and 20 periods per turn,
        // and each one closes at the wrap.
        s.IntOctRatio = 2;
        TIntTexture t;
        PrepareInteriorTexture(s, 2, nullptr, nullptr, t);
        for (double h = 0.3; h < 40; h += 0.737)
            EXPECT_NEAR(InteriorTexture(t, 1 - 1e-9, h), InteriorTexture(t, 1e-9, h), 1e-5) << list[id].Caption;
    }
}

}  // namespace
}  // namespace kel
