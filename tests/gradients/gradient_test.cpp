/*
 * Checks gradients from single colours up to whole lists, mostly by building a small gradient,
 * sampling it and comparing a few entries with values worked out by hand. Node lists are edited
 * and sampled directly through TGradientSrc, while lookups go through a TFGradient table that is
 * given the source and refreshed before it is read. Shape, colour mode and modifiers set on a node
 * act on the segment to its right, which is why many tests set them on node 0 alone. Random
 * operations use fixed seeds, so a failure can be repeated.
 */
#include "gradients/gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace kel {
namespace {

constexpr TColorRec kBlack = MakeColor(0, 0, 0);
constexpr TColorRec kWhite = MakeColor(255, 255, 255);
constexpr TColorRec kRed = MakeColor(255, 0, 0);
constexpr TColorRec kGreen = MakeColor(0, 255, 0);
constexpr TColorRec kBlue = MakeColor(0, 0, 255);

// Builds a gradient from (position, colour) pairs.
TGradientSrc makeGradient(std::initializer_list<std::pair<float, TColorRec>> nodes) {
    TGradientSrc g;
    // setTwoColors takes the end colour first and the start colour second. Swapping them would
    // reverse every gradient built here.
    g.setTwoColors(nodes.end()[-1].second, nodes.begin()->second);
    g.node(0).Pos = nodes.begin()->first;
    g.node(1).Pos = nodes.end()[-1].first;
    // Needs at least two pairs, in rising order, since the first and last become the end nodes.
    // Among equal positions the node added later ends up to the right, which the hard-edge test
    // relies on.
    for (auto it = nodes.begin() + 1; it + 1 != nodes.end(); ++it) g.addNode(it->second, it->first);
    return g;
}

// Entry k of n lies at t = k / (n - 1), so both ends are included: with n = 5 the entries are at
// 0, 0.25, 0.5, 0.75 and 1.
std::vector<TColorRec> sample(const TGradientSrc& g, int n) {
    std::vector<TColorRec> table(static_cast<std::size_t>(n));
    g.sampleInto(table.data(), n);
    return table;
}

void expectColorNear(TColorRec actual, TColorRec expected, int tol, const std::string& what) {
    EXPECT_NEAR(actual.R, expected.R, tol) << what;
    EXPECT_NEAR(actual.G, expected.G, tol) << what;
    EXPECT_NEAR(actual.B, expected.B, tol) << what;
}

TEST(GradientColor, IntegerConventions) {
    const TColorRec c = MakeColor(0x12, 0x34, 0x56);
    // The plain integer has red in the high byte, the OS form has red in the low byte. Three
    // different bytes make any swapped channel visible.
    EXPECT_EQ(ColorToInt(c), 0x123456);
    EXPECT_EQ(ColorToOS(c), 0x563412);
    EXPECT_EQ(ColorFromInt(0x123456), c);
    EXPECT_EQ(ColorFromOS(0x563412), c);
}

TEST(GradientLookup, TwoNodeBlackToRed) {
    TGradientSrc src;
    src.setTwoColors(kRed, kBlack);
    TFGradient table(kRegionGradientSize, &src);
    table.Refresh();
    EXPECT_EQ(table.LookupIndex(0), kBlack);
    EXPECT_EQ(table.LookupIndex(3999), kRed);
    EXPECT_EQ(table.LookupFrac(1.0), kRed);
}

TEST(GradientLookup, NodePositionsMidpointsAndLimits) {
    const TGradientSrc src = makeGradient({{0.0f, kBlack}, {0.5f, kWhite}, {1.0f, kBlue}});
    TFGradient table(kSmallGradientSize, &src);
    table.Refresh();
    struct Case {
        double x;
        TColorRec expected;
        int tol;
    };
    // Tolerance 0 demands the exact node colour. At 0.25 the true value is 127.5, so 127 to 129 is
    // accepted. Input below 0 and NaN must give the first colour, input above 1 the last; 1e300
    // would not fit an integer index if it were converted before being limited.
    const Case cases[] = {
        {0.0, kBlack, 0},
        {0.5, kWhite, 0},
        {1.0, kBlue, 0},
        {0.25, MakeColor(128, 128, 128), 1},
        {0.75, MakeColor(128, 128, 255), 1},
        {-0.5, kBlack, 0},
        {std::nan(""), kBlack, 0},
        {7.0, kBlue, 0},
        {1e300, kBlue, 0},
    };
    for (const auto& c : cases) expectColorNear(table.LookupFrac(c.x), c.expected, c.tol, std::to_string(c.x));
    EXPECT_EQ(table.LookupIndex(-3), table.LookupIndex(0));
    EXPECT_EQ(table.LookupIndex(123456), kBlue);
}

TEST(GradientLookup, InterpolatesBetweenEntries) {
    TGradientSrc src;
    src.setTwoColors(kWhite, kBlack);
    TFGradient table(3, &src);  // entries at t = 0, 0.5, 1
    table.Refresh();
    // The stored middle entry is 127, cut down from 127.5, and lookups between entries work from
    // that stored value: (0 + 127) / 2 = 63.5 and (127 + 255) / 2 = 191.
    EXPECT_EQ(table.LookupIndex(1), MakeColor(127, 127, 127));
    EXPECT_EQ(table.LookupFrac(0.25), MakeColor(64, 64, 64));  // 63.5 rounds to even
    EXPECT_EQ(table.LookupFrac(0.75), MakeColor(191, 191, 191));
}

TEST(GradientShapes, ValuesAtFractions) {
    struct Case {
        int interp;
        double x;
        double expected;
    };
    // Shapes need not rise from 0 to 1: shape 10 is at 1 for 0.25 and at 0 for 0.75. Shape 5 jumps
    // at 0.5, with 0.5 itself already on the high side. The unknown number 99 must behave like
    // shape 0 and return x.
    const Case cases[] = {
        {0, 0.3, 0.3},        {1, 0.5, 0.5},       {2, 0.5, 0.7071068},  {3, 0.5, 0.2928932},
        {4, 0.25, 0.484375},  {5, 0.49, 0.0},      {5, 0.5, 1.0},        {6, 0.3, 0.5},
        {6, 0.8, 1.0},        {7, 0.5, 0.333333},  {7, 0.9, 0.999999},   {8, 0.5, 3.0 / 7},
        {9, 0.4, 0.666667},   {9, 0.7, 0.333333},  {9, 1.0, 1.0},        {10, 0.25, 1.0},
        {10, 0.75, 0.0},      {11, 0.25, 0.5},     {11, 0.75, 0.5},      {12, 0.3, 0.7},
        {12, 0.2, 0.2},       {13, 0.3, 0.7},      {13, 0.4, 0.4},       {14, 0.1, 0.9},
        {15, 0.25, 0.8826834}, {16, 0.5, 0.5},     {16, 0.2, 0.9045085}, {17, 0.5, 0.95},
        {17, 0.25, 0.3625},   {99, 0.3, 0.3},
    };
    // The name index stops at 17 because the case with shape 99 would otherwise read past the
    // listed names.
    for (const auto& c : cases)
        EXPECT_NEAR(InterpShape(c.interp, c.x), c.expected, 1e-6) << kInterpNames[std::min(c.interp, 17)] << " at " << c.x;
}

// Black to white with the first node shaped; entries at t = k / 12.
TEST(GradientShapes, FrequencyMidAndAmount) {
    struct Case {
        const char* name;
        int freq;
        float mid;
        float amount;
        int interp;
        int k;         // entry index of 13
        int expected;  // red channel
    };
    // A frequency of 1 makes three ramps, up, down and up, each a third long, so k = 4 is the top
    // and k = 8 the bottom. A frequency of -1 makes two rising ramps and drops to 0 at k = 6. Mid
    // is where the shape reaches its half: with 0.25, k = 3 already gives 128. Amount blends from
    // linear to the shape: at k = 9 linear is 0.75 and the step 1, so 0.5 gives 0.875 * 255 = 223.
    const Case cases[] = {
        {"freq 1 rises", 1, 0.5f, 1, 0, 2, 128},  {"freq 1 top", 1, 0.5f, 1, 0, 4, 255},
        {"freq 1 falls", 1, 0.5f, 1, 0, 6, 128},  {"freq 1 bottom", 1, 0.5f, 1, 0, 8, 0},
        {"freq 1 end", 1, 0.5f, 1, 0, 12, 255},   {"saw -1 half", -1, 0.5f, 1, 0, 3, 128},
        {"saw -1 reset", -1, 0.5f, 1, 0, 6, 0},   {"mid 0.25", 0, 0.25f, 1, 0, 3, 128},
        {"mid 0.5", 0, 0.5f, 1, 0, 3, 64},        {"amount 0 step", 0, 0.5f, 0, 5, 3, 64},
        {"amount 1 step", 0, 0.5f, 1, 5, 3, 0},   {"amount 0.5 step", 0, 0.5f, 0.5f, 5, 9, 223},
    };
    for (const auto& c : cases) {
        TGradientSrc g;
        // The argument order is frequency, amount, mid, end colour, start colour; amount and mid
        // stand the other way round in Case. Both are floats, so a swap would compile silently.
        g.setTwoColorsShaped(c.freq, c.amount, c.mid, kWhite, kBlack);
        g.node(0).Interp = c.interp;
        EXPECT_NEAR(sample(g, 13)[static_cast<std::size_t>(c.k)].R, c.expected, 1) << c.name;
    }
}

TEST(GradientModifiers, FoldAtThePeak) {
    TGradientSrc g;
    // Equal end colours leave the modifiers as the only source of change. They are fractions of a
    // full channel, with full effect in the middle of the segment and none at its ends.
    g.setTwoColors(MakeColor(200, 20, 0), MakeColor(200, 20, 0));
    g.node(0).ModR = 100.0f / 255;   // 200 + 100 = 300 folds to 211
    g.node(0).ModG = -30.0f / 255;   // 20 - 30 = -10 folds to 9
    g.node(0).ModB = 0.5f;
    const auto t = sample(g, 3);
    EXPECT_EQ(t[0], MakeColor(200, 20, 0));
    // Folding mirrors with the edge value repeated: 511 - 300 = 211 and -1 + 10 = 9. Blue is 0 +
    // 127.5, rounded to 128.
    EXPECT_EQ(t[1], MakeColor(211, 9, 128));
    EXPECT_EQ(t[2], MakeColor(200, 20, 0));
}

TEST(GradientGhost, FadesTheNodeOutOfBothSegments) {
    TGradientSrc g = makeGradient({{0.0f, kRed}, {0.5f, kGreen}, {1.0f, kBlue}});
    const auto plain = sample(g, 5);
    g.node(1).Ghost = 1;
    const auto ghost = sample(g, 5);
    // The node itself and the ends keep their colours.
    EXPECT_EQ(ghost[0], kRed);
    EXPECT_EQ(ghost[2], kGreen);
    EXPECT_EQ(ghost[4], kBlue);
    // Between them the red-to-blue run shows through.
    expectColorNear(plain[1], MakeColor(128, 127, 0), 1, "plain left");
    // At 0.25 green keeps its weight of one half. The other half comes from the red-to-blue run a
    // quarter of the way along: 0.75 * 0.5 * 255 is about 95 red and 0.25 * 0.5 * 255 about 31
    // blue.
    expectColorNear(ghost[1], MakeColor(95, 127, 31), 1, "ghost left");
    expectColorNear(ghost[3], MakeColor(31, 127, 95), 1, "ghost right");
}

TEST(GradientHSV, Conversions) {
    struct Case {
        TColorRec c;
        float h, s, v;
    };
    // Hue is in degrees, saturation and value run from 0 to 1. Greys and black have no hue of
    // their own and must report 0 for both hue and saturation.
    const Case cases[] = {
        {kRed, 0, 1, 1},           {kGreen, 120, 1, 1},          {kBlue, 240, 1, 1},
        {MakeColor(255, 0, 255), 300, 1, 1}, {MakeColor(255, 255, 0), 60, 1, 1},
        {MakeColor(128, 128, 128), 0, 0, 128 / 255.0f}, {kBlack, 0, 0, 0},
        {MakeColor(255, 128, 0), 60 * 128 / 255.0f, 1, 1},
    };
    for (const auto& c : cases) {
        float h, s, v;
        RGBToHSV(c.c, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-4) << ColorToInt(c.c);
        EXPECT_NEAR(s, c.s, 1e-6) << ColorToInt(c.c);
        EXPECT_NEAR(v, c.v, 1e-6) << ColorToInt(c.c);
        EXPECT_EQ(HSVToRGB(h, s, v), c.c) << ColorToInt(c.c);
    }
    // Hues outside 0 to 360 wrap around, so 360 equals 0 and -60 equals 300. The hue interpolation
    // across the seam can then pass such values on.
    EXPECT_EQ(HSVToRGB(360, 1, 1), kRed);
    EXPECT_EQ(HSVToRGB(-60, 1, 1), MakeColor(255, 0, 255));
    EXPECT_EQ(HSVToRGB(330, 1, 1), MakeColor(255, 0, 128));
    // Every colour survives the round trip.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                // Steps of 15 divide 255 evenly, so each channel takes 18 levels including both
                // extremes, 5832 colours in all.
                float h, s, v;
                RGBToHSV(MakeColor(r, g, b), h, s, v);
                expectColorNear(HSVToRGB(h, s, v), MakeColor(r, g, b), 1, std::to_string(r * 65536 + g * 256 + b));
            }
}

TEST(GradientHSV, HueModesAcrossTheSeam) {
    const TColorRec magenta = MakeColor(255, 0, 255);  // hue 300
    const TColorRec yellow = MakeColor(255, 255, 0);   // hue 60
    const TColorRec cyan = MakeColor(0, 255, 255);     // hue 180
    struct Case {
        TColorRec from, to;
        int mode;
        TColorRec middle;
    };
    // Mode 0 mixes the channels. Mode 1 takes the shorter way round the hue circle and mode 2 the
    // longer, so their middle is the same in both directions. Mode 3 always raises the hue and
    // mode 4 always lowers it, so swapping the ends swaps their results: rising from 300 to 60
    // passes 0 (red), rising from 60 to 300 passes 180 (cyan).
    const Case cases[] = {
        {magenta, yellow, 0, MakeColor(255, 127, 127)},
        {magenta, yellow, 1, kRed},  {magenta, yellow, 2, cyan},
        {magenta, yellow, 3, kRed},  {magenta, yellow, 4, cyan},
        {yellow, magenta, 1, kRed},  {yellow, magenta, 2, cyan},
        {yellow, magenta, 3, cyan},  {yellow, magenta, 4, kRed},
    };
    for (const auto& c : cases) {
        TGradientSrc g;
        g.setTwoColors(c.to, c.from);
        g.node(0).ColorMode = c.mode;
        EXPECT_EQ(sample(g, 3)[1], c.middle) << kColorModeNames[c.mode] << " from " << ColorToInt(c.from);
    }
    TGradientSrc g;
    g.setTwoColors(yellow, magenta);
    g.node(0).ColorMode = 3;
    EXPECT_EQ(sample(g, 5)[1], MakeColor(255, 0, 128));  // hue 330 on the way to 360
}

TEST(GradientSampling, EqualPositionsMakeAHardEdge) {
    const TGradientSrc g = makeGradient({{0.0f, kBlack}, {0.5f, kBlack}, {0.5f, kWhite}, {1.0f, kWhite}});
    const auto t = sample(g, 1000);
    // Samples 499 and 500 lie at 499/999 and 500/999, just either side of 0.5, so no blend may
    // appear between them. The zero-width segment between the equal nodes must not disturb its
    // neighbours.
    EXPECT_EQ(t[499], kBlack);
    EXPECT_EQ(t[500], kWhite);
}

TEST(GradientSampling, ExtremeSettingsStayInRange) {
    // The outer nodes sit at 0.1 and 0.9, so the first and last samples fall outside all nodes.
    TGradientSrc g = makeGradient({{0.1f, kRed}, {0.5f, kBlue}, {0.9f, kWhite}});
    for (int interp = 0; interp < kInterpCount; ++interp) {
        for (int i = 0; i < g.count(); ++i) {
            auto& n = g.node(i);
            n.Interp = interp;
            n.Freq = interp % 2 ? 1000 : -1000;
            n.Amount = 50;
            n.Mid = 0;
            n.Ghost = 2;
            // Far beyond what an integer can hold, so folding has to cope with the value before it
            // becomes a channel byte.
            n.ModR = 1e30f;
            n.ColorMode = i % 5;
        }
        const auto t = sample(g, 200);  // must not trap or read out of range
        EXPECT_EQ(t.size(), 200u);
    }
}

TEST(GradientNodes, EditingOperations) {
    TGradientSrc g = makeGradient({{0.0f, kBlack}, {1.0f, kWhite}});
    // addNode returns the index at which the node lands in position order. Green at 0.25 also gets
    // 1 and pushes red to 2.
    EXPECT_EQ(g.addNode(kRed, 0.5f), 1);
    EXPECT_EQ(g.addNode(kGreen, 0.25f), 1);
    EXPECT_EQ(g.addNode(kBlue, 0.75f), 3);
    ASSERT_EQ(g.count(), 5);  // 0 .25 .5 .75 1

    // Each block below edits its own copy, so all of them start from black, green, red, blue,
    // white.
    TGradientSrc t = g;
    ASSERT_TRUE(t.trimLeft(2));  // red, blue, white
    ASSERT_EQ(t.count(), 3);
    // Trimming stretches what is left back over 0 to 1: blue at 0.75 in the range 0.5 to 1 lands
    // at 0.5.
    EXPECT_FLOAT_EQ(t.node(1).Pos, 0.5f);
    EXPECT_EQ(t.node(0).Color, kRed);
    EXPECT_TRUE(t.trimRight(1));
    EXPECT_EQ(t.count(), 2);
    // Two nodes are the minimum, so the delete is refused and the gradient stays as it was.
    EXPECT_FALSE(t.deleteNode(0));
    EXPECT_FLOAT_EQ(t.node(1).Pos, 1.0f);

    TGradientSrc d = g;
    ASSERT_TRUE(d.deleteNode(0));
    EXPECT_EQ(d.node(0).Color, kGreen);
    // Deleting an end node pulls its neighbour out to the edge, which keeps the gradient covering
    // 0 to 1.
    EXPECT_FLOAT_EQ(d.node(0).Pos, 0.0f);

    TGradientSrc c = g;
    ASSERT_TRUE(c.deleteNodeCloseGap(1));  // its segment .25-.5 goes: 0, .25/.75, .5/.75, 1
    ASSERT_EQ(c.count(), 4);
    EXPECT_NEAR(c.node(1).Pos, 1.0 / 3, 1e-6);
    EXPECT_NEAR(c.node(2).Pos, 2.0 / 3, 1e-6);
    EXPECT_EQ(c.node(1).Color, kRed);

    TGradientSrc m = g;
    // Moving past other nodes re-sorts the list, so an index held from before is stale. Green
    // passes red and blue and goes from 1 to 3; the return value is the one to use afterwards.
    EXPECT_EQ(m.setNodePos(1, 0.9f), 3);
    EXPECT_EQ(m.node(3).Color, kGreen);

    TGradientSrc r = g;
    // The first argument is the fixed node, the second the one to move. Node 2 goes from 0.5 to
    // 0.25, so node 1 between them is halved from 0.25 to 0.125.
    r.moveNodeRescale(0, 2, 0.25f);  // nodes before node 2 squeezed into 0..0.25
    EXPECT_FLOAT_EQ(r.node(1).Pos, 0.125f);
    EXPECT_FLOAT_EQ(r.node(2).Pos, 0.25f);
    r.moveNodeRescale(4, 3, 0.0f);   // kept 0.001 beyond its outer neighbour
    EXPECT_FLOAT_EQ(r.node(3).Pos, 0.251f);

    TGradNode rec;
    // Close enough to node 0 to count as the same place: the record replaces that node, so the
    // count stays at 5.
    rec.Pos = 0.00001f;
    rec.Color = kBlue;
    rec.Interp = 4;
    TGradientSrc i = g;
    EXPECT_EQ(i.insertNodeRecord(rec), 0);
    EXPECT_EQ(i.count(), 5);
    EXPECT_EQ(i.node(0).Interp, 4);
}

TEST(GradientNodes, ReverseGradientTwiceRestores) {
    TGradientSrc g = makeGradient({{0.0f, kBlack}, {0.2f, kRed}, {0.7f, kGreen}, {1.0f, kWhite}});
    // Four nodes have three segments, and reversing sends segment i to 2 - i. Node 0's settings
    // therefore move to node 2 with Mid mirrored, while node 1 keeps its frequency because it owns
    // the middle segment.
    g.node(0).Mid = 0.3f;
    g.node(0).Interp = 2;
    g.node(1).Freq = 3;
    const std::string before = g.writeText();
    g.reverseGradient();
    EXPECT_EQ(g.node(0).Color, kWhite);
    EXPECT_NEAR(g.node(1).Pos, 0.3, 1e-6);
    EXPECT_NEAR(g.node(2).Mid, 0.7, 1e-6);  // node 0's segment is now the last one
    EXPECT_EQ(g.node(2).Interp, 2);
    EXPECT_EQ(g.node(1).Freq, 3);
    g.reverseGradient();
    EXPECT_EQ(g.writeText(), before);
}

TEST(GradientNodes, RandomOperationsKeepOrder) {
    TGradientRandom rng(7);
    TGradientSrc g;
    g.resetWhite(20);
    // Red values 0, 10, up to 190 add up to 1900, so the sum at the end shows a colour lost or
    // duplicated by the shuffle.
    for (int i = 0; i < g.count(); ++i) g.node(i).Color = MakeColor(i * 10, 0, 0);
    g.randomisePositions(30, rng);
    g.shuffleColors(rng);
    for (int i = 1; i < g.count(); ++i) EXPECT_LE(g.node(i - 1).Pos, g.node(i).Pos);
    // Compared exactly: the end nodes must not take part in the random movement.
    EXPECT_EQ(g.node(0).Pos, 0.0f);
    EXPECT_EQ(g.node(19).Pos, 1.0f);
    int sum = 0;
    for (const auto& n : g.nodes()) sum += n.Color.R;
    EXPECT_EQ(sum, 1900);  // the same colours, only moved
}

// The distance of node k from the segment between two kept nodes, as simplify measures it.
double spanDistance(const TGradNode& p, const TGradNode& a, const TGradNode& b) {
    auto pt = [](const TGradNode& n) {
        // Position counts ten times as much as a channel, so a shift of 0.1 weighs the same as a
        // full channel change.
        return std::array<double, 4>{10.0 * n.Pos, n.Color.R / 255.0, n.Color.G / 255.0, n.Color.B / 255.0};
    };
    const auto P = pt(p), A = pt(a), B = pt(b);
    double len2 = 0, dot = 0;
    for (int i = 0; i < 4; ++i) {
        len2 += (B[i] - A[i]) * (B[i] - A[i]);
        dot += (B[i] - A[i]) * (P[i] - A[i]);
    }
    // Clamping u measures to the segment, not to the endless line through it. If both ends
    // coincide, u = 0 gives the plain distance to a.
    const double u = len2 > 0 ? std::clamp(dot / len2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int i = 0; i < 4; ++i) d2 += std::pow(P[i] - (A[i] + u * (B[i] - A[i])), 2);
    return std::sqrt(d2);
}

TEST(GradientSimplify, StaysWithinTolerance) {
    TGradientRandom rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    TGradientSrc wild;
    wild.resetWhite(200);
    for (int i = 0; i < wild.count(); ++i) {
        const double s = std::sin(i * 0.05);
        // Blue equals i, so no two nodes share a colour and the walk below can recognise a kept
        // node without mistakes.
        wild.node(i).Color = MakeColor(static_cast<int>(127.5 + 127.5 * s), byte(rng) / 8, i);
    }
    for (double tol : {0.0, 0.01, 0.05, 0.2, 1.0}) {
        TGradientSrc out;
        wild.simplify(out, tol);
        ASSERT_GE(out.count(), 2);
        EXPECT_EQ(out.node(0).Color, wild.node(0).Color);
        EXPECT_EQ(out.node(out.count() - 1).Color, wild.node(199).Color);
        // Walk the original: every dropped node lies within tol of its kept span.
        int kept = 0;
        for (int i = 1; i < wild.count(); ++i) {
            const TGradNode& next = out.node(kept + 1);
            if (wild.node(i).Pos == next.Pos && wild.node(i).Color == next.Color) {
                ++kept;
                continue;
            }
            EXPECT_LE(spanDistance(wild.node(i), out.node(kept), next), tol + 1e-9) << "tol " << tol << " node " << i;
        }
        // Reaching the last output node proves that each one was found in the original, in order
        // and unaltered.
        EXPECT_EQ(kept, out.count() - 1) << "tol " << tol;
    }

    TGradientSrc out;
    // No distance here can exceed the square root of 100 + 3, about 10.1, so only the two ends
    // remain.
    wild.simplify(out, 100.0);
    EXPECT_EQ(out.count(), 2);

    // Exactly collinear points go at tolerance 0; a node one step off stays.
    TGradientSrc line;
    line.resetWhite(5);
    for (int i = 0; i < 5; ++i) line.node(i).Color = kRed;
    line.simplify(out, 0.0);
    EXPECT_EQ(out.count(), 2);
    // One step is 1/255, about 0.004. It bends the line at node 2, which also puts nodes 1 and 3
    // off their spans, so all five stay at tolerance 0 and the inner three go at 0.01.
    line.node(2).Color = MakeColor(254, 0, 0);
    line.simplify(out, 0.0);
    EXPECT_EQ(out.count(), 5);
    line.simplify(out, 0.01);
    EXPECT_EQ(out.count(), 2);
}

TEST(GradientTools, RandomiseColorsByRules) {
    TGradientRandom rng(3);
    TGradientSrc g = makeGradient({{0.0f, kRed}, {0.3f, kGreen}, {0.6f, kBlue}, {1.0f, kWhite}});
    for (int hueRule = 1; hueRule <= 7; ++hueRule) {
        // The third argument is the value rule. Rule 5 must force black whatever hue the other
        // rules choose.
        g.randomiseColors(hueRule, 3, 5, rng);
        for (const auto& n : g.nodes()) EXPECT_EQ(n.Color, kBlack) << "value rule 5, hue rule " << hueRule;
    }
    g.randomiseColors(1, 1, 1, rng);  // one base colour for every node
    for (const auto& n : g.nodes()) EXPECT_EQ(n.Color, g.node(0).Color);
    EXPECT_EQ(g.HueRule, 1);
    const TColorRec before = g.node(2).Color;
    // Rule 0 for all three components leaves the colours alone.
    g.randomiseColors(0, 0, 0, rng);
    EXPECT_EQ(g.node(2).Color, before);
}

TEST(GradientTools, Snippets) {
    const TGradientSrc snippet = makeGradient({{0.0f, kRed}, {0.5f, kGreen}, {1.0f, kBlue}});
    struct Case {
        const char* name;
        bool paste;
        int at;
        std::vector<float> pos;
        std::vector<TColorRec> colors;
    };
    // Insertion goes after the node at the given index, and the nodes are spread evenly: inserting
    // after the last one moves white from 1 to 0.25. Pasting replaces nodes from the index on, and
    // what does not fit extends the gradient: three nodes pasted at 1 of 3 make 4.
    const Case cases[] = {
        {"insert at first", false, 0, {0, 0.25f, 0.5f, 0.75f, 1}, {kBlack, kRed, kGreen, kBlue, kWhite}},
        {"insert at last", false, 1, {0, 0.25f, 0.5f, 0.75f, 1}, {kBlack, kWhite, kRed, kGreen, kBlue}},
        {"paste at first", true, 0, {0, 0.5f, 1}, {kRed, kGreen, kBlue}},
        {"paste past the end", true, 1, {0, 1 / 3.0f, 2 / 3.0f, 1}, {kBlack, kRed, kGreen, kBlue}},
    };
    for (const auto& c : cases) {
        TGradientSrc g = makeGradient({{0.0f, kBlack}, {1.0f, kWhite}});
        if (c.paste) {
            g.addNode(kWhite, 0.5f);
            g.pasteSnippetOver(snippet, c.at);
        } else {
            g.insertSnippet(snippet, c.at);
        }
        ASSERT_EQ(g.count(), static_cast<int>(c.pos.size())) << c.name;
        for (int i = 0; i < g.count(); ++i) {
            EXPECT_NEAR(g.node(i).Pos, c.pos[static_cast<std::size_t>(i)], 1e-6) << c.name << " node " << i;
            EXPECT_EQ(g.node(i).Color, c.colors[static_cast<std::size_t>(i)]) << c.name << " node " << i;
        }
    }
    TGradientSrc full;
    // Three more nodes would make 514. The count has to stop at kMaxSnippetNodes, and a second
    // insert into the full gradient must add nothing.
    full.resetWhite(511);
    full.insertSnippet(snippet, 10);
    EXPECT_EQ(full.count(), kMaxSnippetNodes);
    full.insertSnippet(snippet, 10);
    EXPECT_EQ(full.count(), kMaxSnippetNodes);
    for (int i = 1; i < full.count(); ++i) EXPECT_LE(full.node(i - 1).Pos, full.node(i).Pos);
}

TEST(GradientList, OwnsItsItems) {
    TCustGradientList list;
    TGradientSrc g;
    g.resetWhite(5);
    EXPECT_EQ(list.add(g), 0);
    // This overload takes over the pointer. A default gradient has 2 nodes and g has 5, so the
    // counts tell which item moved down to index 0 after the removal.
    EXPECT_EQ(list.add(std::make_unique<TGradientSrc>()), 1);
    EXPECT_EQ(list.get(0).count(), 5);
    list.remove(0);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.get(0).count(), 2);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace kel
