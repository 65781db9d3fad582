#include "shading/field_lines.h"

#include "model/document.h"
#include "shading/compositor.h"
#include "shading/pattern_math.h"
#include "shading/turbulence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace kel {
namespace {

// The shading inputs of one pass: a document's parameters (edited in place) and gradient
// tables sampled from it, no attracting cycles, the degree of z^2.
struct ShadingFixture {
    TKelDocument doc;
    TKelParams& params = doc.P;
    TGradientTables tables{doc};

    TViewRec view(int width, int height) const { return MakeView(params, width, height); }
    // Prepares `s` from the current parameters and freshly sampled gradients.
    void prepare(const TViewRec& view, TShadingState& s) {
        tables = TGradientTables(doc);
        TShadingInputs in;
        in.P = &params;
        in.Tables = &tables;
        PrepareShading(in, view, s);
    }
};

TFieldLines prepared(const TFieldLineParams& s, const TTurbulenceParams& ts = {}) {
    TTurbulence turb;
    PrepareTurbulence(ts, turb);
    TFieldLines f;
    PrepareFieldLines(s, turb, f);
    return f;
}

TFieldLineParams lines(int n, double thickness) {
    TFieldLineParams s;
    s.FieldLines = true;
    s.FldNumber = n;
    s.FldThickness = thickness;
    return s;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The Julia set of z^2 (c = 0): its basin around the super-attracting point 0, shaded with
// white field lines over a black interior. On a circle |z0| = r whose orbits reach the
// attractor after k steps the field angle turns 2^k times, so the circle crosses N 2^k
// lines for FldNumber N.
struct BasinCase {
    int Number;
    double Radius;
    int Steps;
};

// The stored record of z0 in the basin of 0 of z^2, followed here: the orbit is caught
// within |z| < 0.4, and the field angle is the turn of the value that was caught.
TPixelRec basinRecord(const TComplex& z0) {
    TComplex z = z0;
    int count = 0;
    while (norm2(z) > 0.16L && count < 256) {
        z = sqr(z);
        ++count;
    }
    TPixelRec rec;
    rec.Pos = z0;
    rec.Z = z;
    rec.Count = count;
    rec.Kind = norm2(z) <= 0.16L ? 1 : 2;
    rec.Basin = 0;
    rec.Smooth = count;
    rec.Dist = 0.5;
    rec.DistF = 0.5f;
    rec.Angle = std::atan2(static_cast<double>(z.Im), static_cast<double>(z.Re)) / (2 * std::numbers::pi);
    rec.Done = 1;
    return rec;
}

class FieldLinesOnBasin : public ::testing::TestWithParam<BasinCase> {};

TEST_P(FieldLinesOnBasin, CircleCrossesTheRequestedLines) {
    const BasinCase& bc = GetParam();
    constexpr int kSize = 121;
    ShadingFixture fx;
    const TViewRec view = fx.view(kSize, kSize);
    std::vector<TPixelRec> grid(kSize * kSize);
    for (int row = 0; row < kSize; ++row)
        for (int col = 0; col < kSize; ++col)
            grid[static_cast<size_t>(row * kSize + col)] = basinRecord(view.pixelPoint(col, row));

    fx.params.FieldLines = true;
    fx.params.FldNumber = bc.Number;
    fx.params.FldThickness = 1;
    fx.params.FldTransition = 0.5;
    fx.params.BndThickness = 0;
    fx.doc.IntGradient = TwoColourGradient(MakeColor(0, 0, 0), MakeColor(0, 0, 0));
    fx.doc.FldGradient = TwoColourGradient(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
    TShadingState shading;
    fx.prepare(view, shading);

    // Walk the circle through the nearest pixels; a line is where the colour is over half white.
    std::vector<bool> onLine;
    int last = -1;
    const double step = static_cast<double>(view.Step);
    for (int i = 0; i < 4000; ++i) {
        const double t = 2 * std::numbers::pi * i / 4000;
        const int col = kSize / 2 + static_cast<int>(std::lround(bc.Radius * std::cos(t) / step));
        const int row = kSize / 2 + static_cast<int>(std::lround(bc.Radius * std::sin(t) / step));
        const int index = row * kSize + col;
        if (index == last) continue;
        last = index;
        const TPixelRec& rec = grid[static_cast<size_t>(index)];
        ASSERT_EQ(rec.Kind, 1) << "pixel " << col << "," << row;
        ASSERT_EQ(rec.Count, bc.Steps) << "pixel " << col << "," << row;
        TColorRec c;
        ShadePixel(shading, rec, view, c);
        onLine.push_back(c.R > 127);
    }
    int crossings = 0;
    for (size_t i = 0; i < onLine.size(); ++i)
        crossings += onLine[i] && !onLine[(i + onLine.size() - 1) % onLine.size()];
    EXPECT_EQ(crossings, bc.Number << bc.Steps);
}

INSTANTIATE_TEST_SUITE_P(Julia, FieldLinesOnBasin,
                         ::testing::Values(BasinCase{1, 0.5, 1}, BasinCase{4, 0.5, 1},
                                           BasinCase{7, 0.5, 1}, BasinCase{12, 0.5, 1},
                                           BasinCase{3, 0.72, 2}, BasinCase{6, 0.72, 2}),
                         [](const ::testing::TestParamInfo<BasinCase>& p) {
                             std::string name = "N";
                             name += std::to_string(p.param.Number);
                             name += "Steps";
                             name += std::to_string(p.param.Steps);
                             return name;
                         });

// The base turbulence reaches the interior value through the compositor; the first four
// patterns move only the angle, which the base value does not read.
TEST(Turbulence, InteriorBaseThroughTheCompositor) {
    ShadingFixture fx;
    fx.params.IntDE = 0;
    const TViewRec view = fx.view(40, 30);
    // A few interior pixels: base values 0.004 Smooth, field angles around the circle.
    std::vector<TPixelRec> pixels;
    for (int i = 0; i < 6; ++i) {
        TPixelRec p;
        p.Kind = 0;
        p.Dist = 0.01;
        p.Smooth = 20 + 17.5 * i;
        p.Angle = 0.13 + 0.17 * i;
        pixels.push_back(p);
    }
    auto positions = [&](int pattern, double amount) {
        fx.params.TurbPattern1 = pattern;
        fx.params.TurbAmtBase = amount;
        TShadingState s;
        fx.prepare(view, s);
        std::vector<double> out;
        for (const TPixelRec& p : pixels)
            out.push_back(InteriorPosition(s, p, view));
        return out;
    };
    const std::vector<double> plain = positions(0, 0);
    for (int pattern = 0; pattern < kTurbPatternCount; ++pattern) {
        const std::vector<double> moved = positions(pattern, 0.2);
        if (pattern < 4)
            EXPECT_EQ(moved, plain) << pattern;
        else
            EXPECT_NE(moved, plain) << pattern;
    }
}

// The texture amount reaches the interior texture, the field amount the field lines.
TEST(Turbulence, TextureAndFieldAmountsThroughTheCompositor) {
    ShadingFixture fx;
    fx.params.IntTextureMix = 1;
    fx.params.FieldLines = true;
    fx.params.FldThickness = 1.01;
    fx.params.TurbPattern1 = 0;
    fx.params.TurbFreqLat = 4;
    const TViewRec view = fx.view(40, 30);
    TPixelRec p;
    p.Kind = 0;
    p.Dist = 0.01;
    p.Smooth = 3.3;
    p.Angle = 0.1;
    struct Seen {
        double Interior, Field;
    };
    auto shade = [&](double texture, double field) {
        fx.params.TurbAmtTexture = texture;
        fx.params.TurbAmtField = field;
        TShadingState s;
        fx.prepare(view, s);
        return Seen{InteriorPosition(s, p, view), FieldLinePosition(s, p)};
    };
    const Seen plain = shade(0, 0), texture = shade(0.07, 0), field = shade(0, 0.07);
    EXPECT_NE(texture.Interior, plain.Interior);
    EXPECT_EQ(texture.Field, plain.Field);
    EXPECT_EQ(field.Interior, plain.Interior);
    EXPECT_NE(field.Field, plain.Field);
}

// Distances and positions at chosen field angles (twist 0, so h only moves the position).
struct ValueCase {
    const char* Name;
    int Pattern; // 0 "Centered", 1 "Linear"
    double Angle;
    double Thickness;
    bool OnLine;
    double D;
    double P;
};

TEST(FieldLineValue, DistancesAndPositions) {
    const ValueCase cases[] = {
        {"centre of line 0", 0, 0.0, 1, true, 0, 0.2},
        {"centre of line 1", 0, 0.25, 1, true, 0, 0.2},
        {"centre of line 2", 0, 0.5, 1, true, 0, 0.2},
        {"centre of line 3", 0, 0.75, 1, true, 0, 0.2},
        {"edge between lines", 0, 0.125, 1, true, 1, 0.8}, // 1.2 mirrored
        {"centered, right of line 0", 0, 0.03125, 0.5, true, 0.5, 0.7},
        {"centered, left of line 0", 0, 0.96875, 0.5, true, 0.5, 0.7},
        {"linear, right of line 0", 1, 0.03125, 0.5, true, 0.5, 0.95},
        {"linear, left of line 0", 1, 0.96875, 0.5, true, 0.5, 0.45},
        {"between thin lines", 0, 0.125, 0.5, false, 2, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFieldLineParams s = lines(4, c.Thickness);
        s.FldPattern = c.Pattern;
        s.FldDensityLong = 0.1; // h = 2 adds 0.2
        const TFieldLines f = prepared(s);
        double p = -1, d = -1;
        EXPECT_EQ(FieldLineValue(f, c.Angle, 2, p, d), c.OnLine);
        EXPECT_NEAR(d, c.D, 1e-12);
        EXPECT_NEAR(p, c.P, 1e-12);
        EXPECT_NEAR(FieldLineDistance(f, c.Angle, 2), c.D, 1e-12);
    }
}

// FldShift moves each line by shift/N; the last half line belongs to line 0.
TEST(FieldLineValue, ShiftPerLine) {
    TFieldLineParams s = lines(4, 0.5);
    s.FldDensityLat = 0;
    s.FldShift = 1;
    s.FldWrap = true;
    const TFieldLines f = prepared(s);
    const double angles[] = {0.0, 0.25, 0.5, 0.75, 0.99};
    const double positions[] = {0.0, 0.25, 0.5, 0.75, 0.0};
    for (int i = 0; i < 5; ++i) {
        double p, d;
        ASSERT_TRUE(FieldLineValue(f, angles[i], 3, p, d)) << angles[i];
        EXPECT_NEAR(p, positions[i], 1e-12) << angles[i];
    }
}

TEST(FieldLineValue, ContinuousLinesLeaveNoGap) {
    const TFieldLines f = prepared(lines(5, 1.01));
    for (int i = 0; i < 2000; ++i) {
        double p, d;
        ASSERT_TRUE(FieldLineValue(f, i / 2000.0 + 0.0001, 1.5, p, d));
        ASSERT_LT(d, 1);
    }
}

// With no twist the lines are radial: the distance does not depend on the smooth count.
TEST(FieldLineValue, NoTwistGivesStraightLinesWhateverTheWave) {
    for (double wave : {0.0, 3.0, -2.0}) {
        TFieldLineParams s = lines(6, 0.4);
        s.FldWave = wave;
        const TFieldLines f = prepared(s);
        for (int i = 0; i < 200; ++i) {
            const double a = i / 200.0;
            const double d0 = FieldLineDistance(f, a, 0.3);
            for (double h : {1.7, 12.0, 240.5})
                ASSERT_TRUE(sameBits(FieldLineDistance(f, a, h), d0)) << a << " " << h;
        }
    }
    // With a twist the same angle moves across the lines as h grows.
    TFieldLineParams s = lines(6, 0.4);
    s.FldTwist = 0.05;
    const TFieldLines f = prepared(s);
    EXPECT_NE(FieldLineDistance(f, 0.01, 0.3), FieldLineDistance(f, 0.01, 3.3));
}

// A negative modulation switches the thickness between two values along each line; a
// positive one varies it smoothly.
TEST(FieldLineValue, ThicknessModulation) {
    auto distinctAlongLine = [](double mod) {
        TFieldLineParams s = lines(4, 0.5);
        s.FldThickMod = mod;
        const TFieldLines f = prepared(s);
        std::set<double> seen;
        for (int i = 0; i < 400; ++i)
            seen.insert(FieldLineDistance(f, 0.03, i * 0.037));
        return seen.size();
    };
    EXPECT_EQ(distinctAlongLine(0), 1u);
    EXPECT_EQ(distinctAlongLine(-1.3), 2u);
    EXPECT_GT(distinctAlongLine(1.3), 50u);
}

// A pattern across the line: u = (s + line) FldPatFreq, v = |FldDensityLong| h / 10.
TEST(FieldLineValue, PatternAlongAndAcross) {
    TFieldLineParams s = lines(4, 0.5);
    s.FldPattern = 2; // "Round"
    s.FldPatFreq = 2;
    s.FldDensityLong = -10;
    s.FldDensityLat = 0.8;
    const TFieldLines f = prepared(s);
    ASSERT_EQ(f.Pattern, &PatRound);
    const TPatternParams params;
    for (double h : {0.35, 1.35}) { // v = 0.35 (even row) and 1.35 (odd row, shifted by half)
        double p, d;
        ASSERT_TRUE(FieldLineValue(f, 0.25 + 0.03125, h, p, d)); // line 1, q = 0.5
        const double u = (0.75 + 1) * 2 + (h > 1 ? 0.5 : 0);
        EXPECT_NEAR(p, PatRound(u, h, params) * 0.8, 1e-12) << h;
    }
}

TEST(FieldLineValue, AbsurdSettingsStayFinite) {
    TFieldLineParams s = lines(0, 0);
    s.FldPattern = 999;
    s.FldTransition = 7;
    s.FldTwist = 1e300;
    const TFieldLines f = prepared(s);
    EXPECT_EQ(f.N, 1);
    EXPECT_TRUE(f.Centered);
    EXPECT_TRUE(std::isfinite(f.OpacityExp));
    double p = 0, d = 0;
    FieldLineValue(f, 0.3, 2, p, d);
    EXPECT_FALSE(std::isnan(d));
    EXPECT_TRUE(std::isfinite(p));
}

TEST(FieldLineOpacity, HalfAtTheTransition) {
    TFieldLineParams s = lines(4, 1);
    s.FldTransition = 0.8;
    const TFieldLines f = prepared(s);
    EXPECT_EQ(FieldLineOpacity(f, 0), 1);
    EXPECT_NEAR(FieldLineOpacity(f, 0.8), 0.5, 1e-12);
    EXPECT_EQ(FieldLineOpacity(f, 1), 0);
}

// Field-line turbulence moves the angle before the lines are found.
TEST(FieldLineValue, TurbulenceDisplacesTheLines) {
    TTurbulenceParams ts;
    ts.TurbPattern1 = 0; // "Sine lat": X += a sin(pi F h)
    ts.TurbAmtField = 0.05;
    ts.TurbFreqLat = 5; // F = 0.5
    const TFieldLines plain = prepared(lines(4, 0.5));
    const TFieldLines moved = prepared(lines(4, 0.5), ts);
    ASSERT_TRUE(moved.TurbOn);
    const double h = 1; // the angle moves by 0.05
    EXPECT_NEAR(FieldLineDistance(moved, 0.0, h), FieldLineDistance(plain, 0.05, h), 1e-12);
}

// One pass of each pattern with amount a, F, L and the bounds its table formula allows.
struct TurbCase {
    int Index;
    const char* Name;
    bool MovesW, MovesX; // in the texture and field-line uses
    bool OneSigned;      // displacement has the sign of a
    double (*BoundW)(double a, double cF, double cL);
    double (*BoundX)(double a, double cF, double cL);
};

double none(double, double, double) { return 0; }
double one(double a, double, double) { return a; }
double quarter(double a, double, double) { return a / 4; }
double chipsBound(double a, double, double) { return a / 4 * (1.7 * 12 - 0.3); }
template <int K> double kF(double a, double cF, double) { return K * a * cF; }
template <int K> double kL(double a, double, double cL) { return K * a * cL; }
double vortexF(double, double cF, double) { return 4 * cF; }
double vortexL(double, double, double cL) { return 4 * cL; }
double perlinF(double a, double cF, double) { return 2.5 * a * cF; }
double perlinL(double a, double, double cL) { return 2.5 * a * cL; }
// m = 2.5 a (F1^2 + 0.5)^2 times an offset below sqrt(F1^2), F1^2 < 12.
double bubblesF(double a, double cF, double) {
    return 2.5 * a * 12.5 * 12.5 * std::sqrt(12.0) * cF;
}
double bubblesL(double a, double, double cL) {
    return 2.5 * a * 12.5 * 12.5 * std::sqrt(12.0) * cL;
}

const TurbCase kTurbCases[] = {
    {0, "Sine lat", false, true, false, none, one},
    {1, "Triangle lat", false, true, false, none, one},
    {2, "Dome lat", false, true, true, none, one},
    {3, "Pleat long", false, true, false, none, one},
    {4, "Pleat lat", true, false, false, one, none},
    {5, "Sine long", true, false, false, one, none},
    {6, "Triangle long", true, false, false, one, none},
    {7, "Dome long", true, false, true, one, none},
    {8, "Spots1", true, true, false, kF<4>, kL<4>},
    {9, "Spots2", true, true, false, kF<4>, kL<4>},
    {10, "Spots3", true, true, false, kF<2>, kL<2>},
    {11, "Parquet", true, true, false, kF<1>, kL<1>},
    {12, "Vortex1", true, true, false, vortexF, vortexL},
    {13, "Vortex2", true, true, false, vortexF, vortexL},
    {14, "Spin", true, true, false, kF<5>, kL<5>},
    {15, "Gnarl", true, true, false, kF<4>, kL<4>},
    {16, "Perlin", true, true, false, perlinF, perlinL},
    {17, "Value", true, true, false, kF<1>, kL<1>},
    {18, "Drips", false, true, true, none, quarter},
    {19, "Chips", false, true, true, none, chipsBound},
    {20, "Bubbles", true, true, false, bubblesF, bubblesL},
};

TEST(Turbulence, EveryPatternStaysWithinItsBoundsAndRepeats) {
    const auto names = TurbulencePatternNames();
    ASSERT_EQ(names.size(), std::size(kTurbCases));
    for (const TurbCase& c : kTurbCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_STREQ(names[static_cast<size_t>(c.Index)], c.Name);
        TTurbulenceParams s;
        s.TurbPattern1 = c.Index;
        s.TurbAmtBase = s.TurbAmtTexture = s.TurbAmtField = 0.3;
        s.TurbFreqLat = 3;
        s.TurbFreqLong = 2;
        TTurbulence t;
        PrepareTurbulence(s, t);
        for (TTurbUse use : {TTurbUse::Base, TTurbUse::Texture, TTurbUse::Field}) {
            const bool base = use == TTurbUse::Base;
            const double F = base ? 1.5 : 0.3, L = 2, a = 0.3;
            const double cF = 1 / (F + 0.01), cL = 1 / (L + 0.01);
            // Drips and Chips move the latitude value instead of the angle for the base.
            const bool swap = base && (c.Index == 18 || c.Index == 19);
            const bool movesW = swap ? c.MovesX : c.MovesW, movesX = swap ? false : c.MovesX;
            const double boundW = (swap ? c.BoundX : c.BoundW)(a, cF, cL) + 1e-12;
            const double boundX = (swap ? none : c.BoundX)(a, cF, cL) + 1e-12;
            bool anyW = false, anyX = false;
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 40; ++j) {
                    const double h = 0.173 * i - 1.1, angle = 0.0371 * j - 0.3;
                    double W = h, X = angle;
                    Turbulence(t, W, X, use);
                    double W2 = h, X2 = angle;
                    Turbulence(t, W2, X2, use);
                    ASSERT_TRUE(sameBits(W, W2) && sameBits(X, X2));
                    const double dW = W - h, dX = X - angle;
                    ASSERT_TRUE(std::isfinite(dW) && std::isfinite(dX));
                    ASSERT_TRUE(movesW || sameBits(W, h)) << h << " " << angle;
                    ASSERT_TRUE(movesX || sameBits(X, angle)) << h << " " << angle;
                    ASSERT_LE(std::fabs(dW), boundW) << h << " " << angle;
                    ASSERT_LE(std::fabs(dX), boundX) << h << " " << angle;
                    ASSERT_TRUE(!c.OneSigned || dW + dX >= 0) << h << " " << angle;
                    anyW = anyW || dW != 0;
                    anyX = anyX || dX != 0;
                }
            EXPECT_EQ(anyW, movesW);
            EXPECT_EQ(anyX, movesX);
        }
    }
}

// Octaves: each extra pass scales the amount by the roughness and the frequencies by the
// ratio, always reading the unchanged input.
TEST(Turbulence, Octaves) {
    struct Row {
        int Octaves;
        double Expected; // displacement of "Sine lat" at h = 0.7 with F = 0.1
    };
    const double a = 0.4, fh = kPi * 0.1 * 0.7;
    const Row rows[] = {
        {-1, 0},
        {0, a * std::sin(fh)},
        {2, a * std::sin(fh) + a * 0.5 * std::sin(2 * fh) + a * 0.25 * std::sin(4 * fh)},
    };
    for (const Row& r : rows) {
        TTurbulenceParams s;
        s.TurbAmtTexture = a;
        s.TurbOctaves = r.Octaves;
        TTurbulence t;
        PrepareTurbulence(s, t);
        double W = 0.7, X = 0.2;
        Turbulence(t, W, X, TTurbUse::Texture);
        EXPECT_EQ(W, 0.7);
        EXPECT_NEAR(X - 0.2, r.Expected, 1e-15) << r.Octaves;
    }
}

// The base use reads fifty times the latitude frequency of the other two.
TEST(Turbulence, BaseUsesFiftyTimesTheLatitudeFrequency) {
    TTurbulenceParams s;
    s.TurbPattern1 = 4; // "Pleat lat": W += a sin(F h)
    s.TurbAmtBase = s.TurbAmtTexture = 1;
    s.TurbFreqLat = 2;
    TTurbulence t;
    PrepareTurbulence(s, t);
    double W = 0.3, X = 0;
    Turbulence(t, W, X, TTurbUse::Base);
    EXPECT_NEAR(W - 0.3, std::sin(10 * 0.3), 1e-15);
    W = 0.3;
    Turbulence(t, W, X, TTurbUse::Texture);
    EXPECT_NEAR(W - 0.3, std::sin(0.2 * 0.3), 1e-15);
}

// Patterns above 13, and any pattern above 2 with a negative longitude frequency, read the
// angle folded into [0, 1) and mirrored at 0.5.
TEST(Turbulence, MirroredAngle) {
    for (int index : {5, 16}) {
        TTurbulenceParams s;
        s.TurbPattern1 = index;
        s.TurbAmtTexture = 0.3;
        s.TurbFreqLong = -3;
        TTurbulence t;
        PrepareTurbulence(s, t);
        double W1 = 2, X1 = 0.3, W2 = 2, X2 = 1.7;
        Turbulence(t, W1, X1, TTurbUse::Texture);
        Turbulence(t, W2, X2, TTurbUse::Texture);
        EXPECT_NEAR(W1, W2, 1e-14) << index;
        EXPECT_NEAR(X1 - 0.3, X2 - 1.7, 1e-14) << index;
    }
}

TEST(Turbulence, AbsurdSettingsAreTamed) {
    TTurbulenceParams s;
    s.TurbPattern1 = 99;
    s.TurbOctaves = 2000000000;
    s.TurbAmtTexture = 1;
    s.TurbFreqLat = -0.1; // F = -0.01 would divide by zero in the scaled patterns
    TTurbulence t;
    PrepareTurbulence(s, t);
    EXPECT_EQ(t.Index, 0);
    EXPECT_EQ(t.Passes, kMaxTurbOctaves + 1);
    s.TurbPattern1 = 8;
    PrepareTurbulence(s, t);
    double W = 0.4, X = 0.2;
    Turbulence(t, W, X, TTurbUse::Texture);
    EXPECT_TRUE(std::isfinite(W) && std::isfinite(X));
}

} // namespace
} // namespace kel
