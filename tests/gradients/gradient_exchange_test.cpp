/*
 * Drives the gradient exchange functions through UltraFractal blocks, .map colour lists and GIMP
 * .ggr segments, using gradients built in code or short texts with known answers. The tests check
 * exact text and node values where a format stores them exactly, and sampled colours where a
 * conversion may place its nodes differently. The later tests work on real files under the test
 * temp folder, where the extension decides the reader or writer and imports pass through a merge
 * with caller-supplied exists and add callbacks. A refused read has to name the file, and mostly
 * the line, and leave the caller's output as it was.
 */
#include "gradients/gradient_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

namespace kel {
namespace {

namespace fs = std::filesystem;

// The default of 400 samples matches UltraFractal's index range 0 to 399, so sample k stands for
// position k/399. Tests that compare against a formula rely on that spacing.
std::vector<TColorRec> sample(const TGradientSrc& g, int n = 400) {
    std::vector<TColorRec> t(static_cast<std::size_t>(n));
    g.sampleInto(t.data(), n);
    return t;
}

// Gives the largest difference in one channel over the whole table, not an average, so a single
// wrong sample fails a test. The loop runs over the size of a, so b must be at least as long.
int maxDiff(const std::vector<TColorRec>& a, const std::vector<TColorRec>& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max({d, std::abs(a[i].R - b[i].R), std::abs(a[i].G - b[i].G), std::abs(a[i].B - b[i].B)});
    return d;
}

// Nodes on UltraFractal's 400-unit grid with colours off any straight line, so
// nothing is simplified away.
TGradientSrc gridGradient(int interp) {
    // A new gradient already has a start and an end node, so nodes 0 and 1 can be coloured before
    // others are added. After addNode the numbers follow position, and node 1 is then the one at
    // index 37.
    TGradientSrc g;
    g.node(0).Color = MakeColor(10, 200, 30);
    g.node(1).Color = MakeColor(250, 5, 128);
    const int idx[] = {37, 100, 101, 250, 398};
    const TColorRec col[] = {MakeColor(255, 0, 0), MakeColor(0, 0, 255), MakeColor(255, 255, 0),
                             MakeColor(0, 0, 0), MakeColor(40, 250, 250)};
    // Indexes 100 and 101 are direct neighbours and 398 sits right beside the end node, so a
    // rounding slip of one index would merge or swap nodes. Dividing by 399 maps index 399 to
    // exactly 1.
    for (int k = 0; k < 5; ++k) g.addNode(col[k], static_cast<float>(idx[k] / 399.0));
    // The last node is set as well, because the round trip compares Interp on all nodes, the end
    // included.
    for (int k = 0; k < g.count(); ++k) g.node(k).Interp = interp;
    return g;
}

TEST(UFExport, WritesTheBlockLayoutWithIndexesAndOSColours) {
    // A line is broken after the node that takes it beyond 75 characters, so an index
    // never leaves its colour.
    TGradientSrc g;
    g.node(0).Color = MakeColor(255, 0, 0);   // OS value 255
    g.node(1).Color = MakeColor(0, 0, 255);   // OS value 16711680
    g.addNode(MakeColor(0, 255, 0), 0.25f);  // index 100 (99.75 rounded), OS 65280
    const TUFExport ex = WriteUFGradients({{"Fire", g}});
    EXPECT_EQ(ex.Exported, 1);
    EXPECT_EQ(ex.Incompatible, 0);
    // OS colours keep red in the lowest byte: green is 255 * 256 = 65280. The gradient line has 64
    // characters after the second node, still under 75, so the third node joins it and the line
    // ends at 89 characters.
    EXPECT_EQ(ex.Text,
              "Fire {\r\n"
              "; exported from Kel\r\n"
              "gradient:\r\n"
              "  title=\"Fire\" smooth=no index=0 color=255 index=100 color=65280 index=399 color=16711680\r\n"
              "opacity:\r\n"
              "  smooth=no index=0 opacity=255\r\n"
              "}\r\n"
              " \r\n");
}

TEST(UFExport, CompatibilityRule) {
    struct Case {
        const char* what;
        std::function<void(TGradientSrc&)> change;
        bool compatible;
    };
    // The changes start from a default gradient and mostly touch one property, so a failing row
    // points at the property that was judged wrongly. The two midpoint rows pin the tolerance: 0.4
    // still passes and 0.3 does not.
    const Case cases[] = {
        {"plain", [](TGradientSrc&) {}, true},
        {"sine nodes", [](TGradientSrc& g) { g.node(0).Interp = 1; }, true},
        {"mid 0.4", [](TGradientSrc& g) { g.node(0).Mid = 0.4f; }, true},
        {"mid 0.3", [](TGradientSrc& g) { g.node(0).Mid = 0.3f; }, false},
        {"Hue+", [](TGradientSrc& g) { g.node(0).ColorMode = 3; }, false},
        {"ghost", [](TGradientSrc& g) { g.node(1).Ghost = 0.2f; }, false},
        {"freq", [](TGradientSrc& g) { g.node(0).Freq = 2; }, false},
        {"modifier", [](TGradientSrc& g) { g.node(0).ModG = 0.5f; }, false},
        {"Absin+", [](TGradientSrc& g) { g.node(0).Interp = 2; }, false},
        // Plain and more than nine nodes: stored as version 9, always exported.
        {"plain v9 with steps",
         [](TGradientSrc& g) {
             g.resetWhite(12);
             g.node(3).Interp = 5;
         },
         true},
    };
    // All rows are also exported in one call, which ties the writer's counts to the same rule: of
    // the ten rows, four are exported and six are counted as incompatible.
    std::vector<TNamedGradient> all;
    int expected = 0;
    for (const auto& c : cases) {
        TGradientSrc g;
        c.change(g);
        EXPECT_EQ(IsUFCompatible(g), c.compatible) << c.what;
        // The check on stored text has to agree with the check on the gradient object, since
        // either may be asked about the same preset.
        EXPECT_EQ(IsUFCompatibleText(g.writeText()), c.compatible) << c.what;
        all.push_back({c.what, g});
        expected += c.compatible ? 1 : 0;
    }
    const TUFExport ex = WriteUFGradients(all);
    EXPECT_EQ(ex.Exported, expected);
    EXPECT_EQ(ex.Incompatible, static_cast<int>(all.size()) - expected);
    EXPECT_EQ(GradientsExportedMessage(2, 3), "2 Gradient presets exported;\n3 incompatible presets not exported.");
    // A compact (version 8) text is compatible whatever its midpoints.
    EXPECT_TRUE(IsUFCompatibleText("8 2 0.000 0.200 4 255 1.000 0.500 0 0 "));
    // A text that is no gradient is answered with false, the same answer as for an incompatible
    // one.
    EXPECT_FALSE(IsUFCompatibleText("12 2 junk"));
}

TEST(UFRoundTrip, ExportThenImportGivesTheGradientBack) {
    for (int interp : {0, 1}) {
        const TGradientSrc g = gridGradient(interp);
        // The first name holds characters that come back replaced: '=' becomes ':' and square
        // brackets become round ones. The second gradient shows that a block's end is found and
        // the next one starts cleanly.
        const TUFExport ex = WriteUFGradients({{"A=b [c]", g}, {"Second", TGradientSrc()}});
        std::vector<TNamedGradient> back;
        std::string error;
        ASSERT_TRUE(ReadUFGradients(ex.Text, "x.ugr", back, error)) << error;
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].Name, "A:b (c)");
        EXPECT_EQ(back[1].Name, "Second");
        const TGradientSrc& r = back[0].Gradient;
        ASSERT_EQ(r.count(), g.count()) << interp;
        for (int k = 0; k < g.count(); ++k) {
            // The export rounds a position to a whole index, so it may move by up to half a step,
            // 0.5 / 399 or about 0.00125. Colours are whole numbers in the file and must match
            // exactly.
            EXPECT_NEAR(r.node(k).Pos, g.node(k).Pos, 0.5 / 399) << k;
            EXPECT_EQ(r.node(k).Color, g.node(k).Color) << k;
            EXPECT_EQ(r.node(k).Interp, interp) << k;
        }
        // Positions that differ by a float rounding can tip an interpolated channel to the next
        // value, hence one level of slack.
        EXPECT_LE(maxDiff(sample(r), sample(g)), 1) << interp;
    }
}

TEST(UFImport, EndsWrapAroundWhenNotGiven) {
    // Red at 100, blue at 300: the start takes the colour at 300, the end the one at 100.
    const char* text =
        "Two {\n"
        "gradient: title=\"Two\" smooth=no index=100 color=255 index=300 color=16711680\n"
        "opacity: smooth=no index=0 opacity=255\n"
        "}\n";
    std::vector<TNamedGradient> out;
    std::string error;
    ASSERT_TRUE(ReadUFGradients(text, "t.ugr", out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    const TGradientSrc& g = out[0].Gradient;
    // Two nodes come from the file and two are the ends filled in by the wrap. The index=0 in the
    // opacity section adds no colour node.
    ASSERT_EQ(g.count(), 4);
    const TColorRec red = MakeColor(255, 0, 0), blue = MakeColor(0, 0, 255);
    EXPECT_EQ(g.node(0).Color, blue);
    EXPECT_EQ(g.node(1).Color, red);
    EXPECT_EQ(g.node(2).Color, blue);
    EXPECT_EQ(g.node(3).Color, red);
    EXPECT_FLOAT_EQ(g.node(1).Pos, 100.0f / 399);
    EXPECT_FLOAT_EQ(g.node(2).Pos, 300.0f / 399);
    EXPECT_EQ(g.node(0).Interp, 0);
}

TEST(UFImport, BlockRules) {
    // The blocks up to TooFewColours must be passed over without an error: a block named comment,
    // one without indexes, and one whose second index has no colour. The braces in the comment
    // line and in the quoted title must not open or close a block, or the blocks after them would
    // be cut wrongly.
    const char* text =
        "; a comment line { with a brace\n"
        "comment {\n"
        "  index=0 color=255 index=399 color=255\n"
        "}\n"
        "NoIndexes {\n"
        "gradient: title=\"x\" smooth=yes\n"
        "}\n"
        "TooFewColours {\n"
        "gradient: index=0 color=255 index=399\n"
        "}\n"
        "Wrapped {\n"
        "; index=5 color=5 in a comment does not count\n"
        "gradient: title=\"index=200 color=7 } in a title\" index=-1 color=65280 index=0 color=255\n"
        " index=1000 color=16711680\n"
        "opacity: index=50 color=0\n"
        "}\n"
        "OneLine { index=0 color=0 index=399 color=16777215 }\n"
        "  {\n"
        "index=0 color=0 index=200 color=255\n"
        "}\n";
    std::vector<TNamedGradient> out;
    std::string error;
    ASSERT_TRUE(ReadUFGradients(text, "t.ugr", out, error)) << error;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Name, "Wrapped");
    // -1 wraps to 399 and 1000 counts as 399: the last of them wins the end node.
    const TGradientSrc& w = out[0].Gradient;
    // Green at -1 and blue at 1000 both land on 399, and blue comes later, so two nodes remain. A
    // count of 3 would mean that the index=50 of the opacity section or the quoted index=200 had
    // been taken as a colour.
    ASSERT_EQ(w.count(), 2);
    EXPECT_EQ(w.node(0).Color, MakeColor(255, 0, 0));
    EXPECT_EQ(w.node(1).Color, MakeColor(0, 0, 255));
    EXPECT_EQ(w.node(0).Interp, 1);  // smooth defaults to yes
    EXPECT_EQ(out[1].Name, "OneLine");
    EXPECT_EQ(out[1].Gradient.node(1).Color, MakeColor(255, 255, 255));
    EXPECT_EQ(out[2].Name, "Gradient 18");  // a block without a name is named after its line
}

TEST(UFImport, ImportingTwiceAddsNothing) {
    const fs::path dir = fs::path(testing::TempDir()) / "kel_ugr_twice";
    fs::create_directories(dir);
    const fs::path file = dir / "Warm.ugr";
    {
        // The inner scope closes the stream, so the file is complete on disk before the import
        // reads it.
        std::ofstream out(file, std::ios::binary);
        out << WriteUFGradients({{"One", gridGradient(1)}, {"Two", gridGradient(0)}}).Text;
    }
    // Stands in for the preset store, keyed by category and name. The add callback overwrites, so
    // a merge that ignored exists would show up in the returned count rather than in the map.
    std::map<std::pair<std::string, std::string>, std::string> presets;
    auto exists = [&](const std::string& c, const std::string& n) { return presets.count({c, n}) > 0; };
    auto add = [&](const std::string& c, const std::string& n, const std::string& t) { presets[{c, n}] = t; };

    const TGradientImport first = ImportGradientFile(file);
    ASSERT_TRUE(first.Error.empty()) << first.Error;
    // Without a category argument the file name without its extension becomes the category.
    EXPECT_EQ(first.Category, "Warm");
    const int added = MergeImportedGradients(first, exists, add);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(GradientsImportedMessage(added, first.Category), "2 Gradient presets imported into Warm category.");
    const auto before = presets;
    const int again = MergeImportedGradients(ImportGradientFile(file), exists, add);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(presets, before);
    EXPECT_EQ(GradientsImportedMessage(again, "Warm"), "0 Gradient presets imported into Warm category.");
    // A file naming two gradients alike adds the first, even into a store that does
    // not see its own additions.
    TGradientImport twice;
    twice.Category = "Dup";
    twice.Gradients = {{"Same", gridGradient(0)}, {"Same", gridGradient(1)}};
    std::vector<std::string> texts;
    EXPECT_EQ(MergeImportedGradients(
                  twice, [](const std::string&, const std::string&) { return false; },
                  [&](const std::string&, const std::string&, const std::string& t) { texts.push_back(t); }),
              1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], gridGradient(0).writeText());
    // Stored texts read back.
    TGradientSrc g;
    EXPECT_TRUE(g.readText(presets.begin()->second));
}

std::string mapText(int lines) {
    std::string s;
    for (int k = 0; k < lines; ++k) {
        // Black to red to yellow, two straight runs.
        const int half = lines / 2;
        const int r = k <= half ? 255 * k / half : 255;
        const int g = k <= half ? 0 : 255 * (k - half) / (lines - 1 - half);
        s += std::to_string(r) + " " + std::to_string(g) + " 0  colour " + std::to_string(k) + "\r\n";
    }
    return s;
}

TEST(MapImport, LongMapsAreSimplifiedShortOnesKeptWhole) {
    TGradientSrc g;
    std::string error;
    ASSERT_TRUE(ReadMapGradient(mapText(256), "fire.map", g, error)) << error;
    // The colours are cut to whole numbers and so lie up to one level off the straight runs. The
    // simplifier has to accept that, or it would keep far more than the few nodes that two runs
    // need.
    EXPECT_LE(g.count(), 6);
    EXPECT_EQ(g.node(0).Color, MakeColor(0, 0, 0));
    EXPECT_EQ(g.node(g.count() - 1).Color, MakeColor(255, 255, 0));

    // The same g is read into again, so the count of 10 also shows that a successful read replaces
    // the old nodes instead of adding to them.
    ASSERT_TRUE(ReadMapGradient(mapText(10), "ten.map", g, error)) << error;
    ASSERT_EQ(g.count(), 10);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(g.node(k).Pos, k / 9.0, 1e-6) << k;
    EXPECT_TRUE(g.isPlain());
}

TEST(MapImport, LineRules) {
    const std::string text =
        "1 2\n"               // too short: ignored
        "300 -5 7 extra\n"    // clamped, trailing text ignored
        "red 0 0 0\n"         // not numbers: ignored
        "1.5 2 3\n"           // not whole numbers: ignored
        "\t0\t128\t255\n";
    TGradientSrc g;
    std::string error;
    ASSERT_TRUE(ReadMapGradient(text, "m.map", g, error)) << error;
    // Two of the five lines count. 300 is clamped to 255 and -5 to 0, and the two remaining
    // colours become the start and end nodes.
    ASSERT_EQ(g.count(), 2);
    EXPECT_EQ(g.node(0).Color, MakeColor(255, 0, 7));
    EXPECT_EQ(g.node(1).Color, MakeColor(0, 128, 255));
    // Beyond 512 colours the rest is ignored.
    std::string big;
    for (int k = 0; k < 600; ++k) big += (k < 512 ? "10 10 10\n" : "200 200 200\n");
    ASSERT_TRUE(ReadMapGradient(big, "big.map", g, error)) << error;
    EXPECT_EQ(g.node(g.count() - 1).Color, MakeColor(10, 10, 10));
}

// ---- GIMP gradients ----

std::string ggrSegment(double l, double m, double r, const char* lc, const char* rc, int blend, int col) {
    char buf[256];
    // This makes 15 numbers: three positions, two colours of four, the blending, the colouring and
    // two closing zeros. Neighbouring segments given the same boundary value print the same six
    // decimals, so the reader finds no gap between them.
    std::snprintf(buf, sizeof buf, "%f %f %f %s 1 %s 1 %d %d 0 0\n", l, m, r, lc, rc, blend, col);
    return buf;
}

TEST(GgrEvaluate, MatchesGimpFormulas) {
    // Makes a gradient of one segment from 0 to 1. It uses EXPECT_TRUE because the fatal ASSERT
    // macros can't be used in a lambda that returns a value.
    auto one = [](int blend, int coloring, double middle, const char* a, const char* b) {
        TGgrGradient g;
        std::string error;
        const std::string text = "GIMP Gradient\nName: t\n1\n" + ggrSegment(0, middle, 1, a, b, blend, coloring);
        EXPECT_TRUE(ParseGgr(text, "t.ggr", g, error)) << error;
        return g;
    };
    double c[3];
    const double kPi = 3.14159265358979323846;
    // A linear blend reaches one half at the midpoint, wherever that lies. At 0.625, halfway
    // between the midpoint 0.25 and the end, it reaches 0.5 + 0.25 = 0.75.
    EvaluateGgr(one(0, 0, 0.25, "0 0 0", "1 1 1"), 0.25, c);
    EXPECT_NEAR(c[0], 0.5, 1e-9);
    EvaluateGgr(one(0, 0, 0.25, "0 0 0", "1 1 1"), 0.625, c);
    EXPECT_NEAR(c[1], 0.75, 1e-9);
    // The curved blend raises the position to log(0.5) / log(middle). For 0.25 that exponent is
    // 0.5, so position 0.5 gives about 0.707.
    EvaluateGgr(one(1, 0, 0.25, "0 0 0", "1 1 1"), 0.5, c);
    EXPECT_NEAR(c[2], std::pow(0.5, std::log(0.5) / std::log(0.25)), 1e-9);
    EvaluateGgr(one(2, 0, 0.5, "0 0 0", "1 1 1"), 0.25, c);
    EXPECT_NEAR(c[0], (1 - std::cos(kPi / 4)) / 2, 1e-9);
    EvaluateGgr(one(3, 0, 0.5, "0 0 0", "1 1 1"), 0.5, c);
    EXPECT_NEAR(c[0], std::sqrt(0.75), 1e-9);
    EvaluateGgr(one(4, 0, 0.5, "0 0 0", "1 1 1"), 0.5, c);
    EXPECT_NEAR(c[0], 1 - std::sqrt(0.75), 1e-9);
    // The step blend stays on the left colour up to the midpoint. No interpolation takes place at
    // 0.29, so the result is compared exactly.
    EvaluateGgr(one(5, 0, 0.3, "0 0 0", "1 1 1"), 0.29, c);
    EXPECT_EQ(c[0], 0.0);
    // Red to blue: counter-clockwise passes green, clockwise magenta.
    EvaluateGgr(one(0, 1, 0.5, "1 0 0", "0 0 1"), 0.5, c);
    // Red has hue 0 and blue hue 240 degrees. The counter-clockwise way passes 120, which is
    // green, and the clockwise way passes 300, which is magenta.
    EXPECT_NEAR(c[0], 0, 1e-9);
    EXPECT_NEAR(c[1], 1, 1e-9);
    EvaluateGgr(one(0, 2, 0.5, "1 0 0", "0 0 1"), 0.5, c);
    EXPECT_NEAR(c[0], 1, 1e-9);
    EXPECT_NEAR(c[1], 0, 1e-9);
    EXPECT_NEAR(c[2], 1, 1e-9);
}

TEST(GgrImport, EveryBlendingAndColouringConvertsWithinOneLevel) {
    for (int coloring = 0; coloring < 3; ++coloring) {
        std::string text = "GIMP Gradient\nName: All\n7\n";
        // The segment from 0.8 to 0.801 is narrower than one sample step of about 0.0025, so a
        // converter that looks at samples alone could miss it. Its bounds still fit the three
        // decimals of the stored text.
        const double cut[] = {0, 0.1, 0.3, 0.45, 0.6, 0.8, 0.801, 1};
        const char* colors[] = {"0.1 0.9 0.2", "0.9 0.1 0.5", "1 1 0", "0 0 0.3", "0.5 0.5 0.5", "0 1 1",
                                "1 0 0", "0.2 0.2 1"};
        for (int s = 0; s < 7; ++s) {
            const double l = cut[s], r = cut[s + 1];
            // s % 6 runs through blendings 0 to 5 and ends with 0 again, while the outer loop
            // covers the three colourings. The off-centre midpoints, 30 or 65 percent, keep the
            // midpoint handling in play.
            text += ggrSegment(l, l + (r - l) * (s == 1 ? 0.3 : 0.65), r, colors[s], colors[s + 1], s % 6, coloring);
        }
        TNamedGradient out;
        std::string error;
        ASSERT_TRUE(ReadGgrGradient(text, "all.ggr", out, error)) << error;
        EXPECT_EQ(out.Name, "All");
        TGgrGradient ggr;
        // The same text is parsed a second time to serve as the reference: EvaluateGgr computes
        // the exact colour, against which the converted gradient is measured.
        ASSERT_TRUE(ParseGgr(text, "all.ggr", ggr, error));
        // Judged as stored: the gradient text keeps positions to three decimals.
        TGradientSrc stored;
        ASSERT_TRUE(stored.readText(out.Gradient.writeText()));
        const auto table = sample(stored);
        for (int k = 0; k < 400; ++k) {
            double c[3];
            EvaluateGgr(ggr, k / 399.0, c);
            const TColorRec& t = table[static_cast<std::size_t>(k)];
            EXPECT_LE(std::abs(t.R - std::lrint(c[0] * 255)), 1) << coloring << " " << k;
            EXPECT_LE(std::abs(t.G - std::lrint(c[1] * 255)), 1) << coloring << " " << k;
            EXPECT_LE(std::abs(t.B - std::lrint(c[2] * 255)), 1) << coloring << " " << k;
        }
        // Limits the price of the accuracy, since a conversion with a node at each sample would
        // also pass the check above.
        EXPECT_LT(out.Gradient.count(), 150) << coloring;
        EXPECT_TRUE(out.Gradient.isPlain());
    }
}

TEST(GgrExport, ReadsBackAsTheSameGradient) {
    struct Case {
        const char* what;
        std::function<void(TGradientSrc&)> make;
        int tolerance;
    };
    // The rows use features that a .ggr segment has no direct field for, such as ghost, repetition
    // and colour modifiers, so the writer has to reproduce their look by other means. Two levels
    // are allowed because the colours pass through a conversion on the way out and another on the
    // way back.
    const Case cases[] = {
        {"linear with midpoint", [](TGradientSrc& g) { g.node(0).Mid = 0.3f; }, 2},
        {"sine", [](TGradientSrc& g) { g.node(0).Interp = 1; }, 2},
        {"Hue+", [](TGradientSrc& g) {
             g.node(0).Color = MakeColor(255, 0, 200);
             g.node(1).Color = MakeColor(200, 255, 0);
             g.node(0).ColorMode = 3;
         }, 2},
        {"Hue< between equal hues", [](TGradientSrc& g) {
             g.node(0).Color = MakeColor(0, 0, 0);
             g.node(0).ColorMode = 1;
         }, 2},
        {"modifiers, ghost, repetition", [](TGradientSrc& g) {
             g.addNode(MakeColor(0, 90, 255), 0.4f);
             // The second node at 0.4 makes the colour jump there. The edge must survive both
             // conversions, as a softened one would differ by far more than two levels at the
             // samples beside it.
             g.addNode(MakeColor(255, 90, 0), 0.4f);  // a hard edge
             g.node(0).ModR = 0.7f;
             g.node(1).Ghost = 0.5f;
             g.node(2).Interp = 2;
             g.node(2).Freq = 2;
         }, 2},
        {"nodes inside 0..1", [](TGradientSrc& g) {
             // GIMP segments must run from 0 to 1 without gaps, so the stretches before 0.2 and
             // after 0.7 have to be written too.
             g.setNodePos(0, 0.2f);
             g.setNodePos(1, 0.7f);
         }, 2},
    };
    for (const auto& c : cases) {
        TGradientSrc g;
        c.make(g);
        const std::string text = WriteGgrGradient("Case", g);
        TNamedGradient back;
        std::string error;
        ASSERT_TRUE(ReadGgrGradient(text, "case.ggr", back, error)) << c.what << ": " << error << "\n" << text;
        // Colours are compared instead of nodes, because the gradient may come back with other
        // nodes that look the same.
        EXPECT_LE(maxDiff(sample(back.Gradient), sample(g)), c.tolerance) << c.what << "\n" << text;
    }
}

// ---- Malformed input ----

TEST(GradientExchange, MalformedFilesAreRefusedWithFileAndLine) {
    const std::string longLine(kMaxExchangeLineLength + 1, 'x');
    std::string manyBlocks;
    for (int k = 0; k <= kMaxUFBlocks; ++k) manyBlocks += "b { index=0 color=0 }\n";
    std::string manyIndexes = "big {\n";
    for (int k = 0; k <= kMaxUFBlockNodes; ++k) manyIndexes += " index=5 color=5\n";
    manyIndexes += "}\n";
    const std::string ggrHead = "GIMP Gradient\nName: x\n";
    const std::string good = ggrSegment(0, 0.5, 1, "0 0 0", "1 1 1", 0, 0);
    struct Case {
        const char* file;
        std::string text;
        const char* message;
    };
    // A message is the beginning of the expected error, so the wording after it may change freely.
    // Texts holding a zero byte are built with an explicit length, as the string would otherwise
    // end at that byte.
    const Case cases[] = {
        {"a.ugr", "A {\n index=0 color=0\n", "a.ugr, line 1: the gradient 'A' begun here has no closing '}'"},
        {"a.ugr", "A {\n index=zero color=0\n}\n", "a.ugr, line 2: gradient 'A': index 'zero' is not a whole"},
        {"a.ugr", "A {\n\n index=0 color=16777216\n}\n", "a.ugr, line 3: gradient 'A': color 16777216 is outside"},
        {"a.ugr", "A {\n index=99999999999999999999 color=0\n}\n", "a.ugr, line 2:"},
        {"a.ugr", "A {\n" + longLine + "\n}\n", "a.ugr, line 2: the line is longer than"},
        {"a.ugr", std::string("A {\n ind\0ex=0\n}\n", 16), "a.ugr, line 2: the file holds binary data"},
        {"a.ugr", manyBlocks, "a.ugr, line 20001: more than 20000 gradients"},
        {"a.ugr", manyIndexes, "a.ugr, line 2002: gradient 'big' has more than 2000 colours"},
        {"m.map", std::string(kMaxExchangeLines + 1, '\n'), "m.map, line 400001: more than 400000 lines"},
        {"m.map", "just words\nand more words\n", "m.map: not a map file: fewer than two"},
        {"m.map", "1 2 3\n", "m.map: not a map file"},
        {"m.map", std::string("1 2 3\n4 5\0 6\n", 12), "m.map, line 2: the file holds binary data"},
        {"g.ggr", "GIMP Palette\n", "g.ggr, line 1: not a GIMP gradient"},
        {"g.ggr", "", "g.ggr, line 1: not a GIMP gradient"},
        {"g.ggr", ggrHead + "many\n", "g.ggr, line 3: expected the segment count"},
        {"g.ggr", ggrHead + "100000\n", "g.ggr, line 3: expected the segment count"},
        {"g.ggr", ggrHead + "2\n" + good, "g.ggr, line 3: the file announces 2 segments but holds 1"},
        {"g.ggr", ggrHead + "1\n0 0.5 1 0 0 0 1 1 1 one 1 0 0\n", "g.ggr, line 4: segment 1: 'one' is not a number"},
        {"g.ggr", ggrHead + "1\n0 0.5 1 0 0 0 1 1 1 1 1 0\n", "g.ggr, line 4: segment 1: expected 13 or 15 numbers"},
        {"g.ggr", ggrHead + "1\n0 0.7 0.5 0 0 0 1 1 1 1 1 0 0\n", "g.ggr, line 4: segment 1: positions must run"},
        {"g.ggr", ggrHead + "1\n0 nan 1 0 0 0 1 1 1 1 1 0 0\n", "g.ggr, line 4: segment 1: 'nan' is not a number"},
        {"g.ggr", ggrHead + "2\n" + ggrSegment(0, 0.2, 0.4, "0 0 0", "1 1 1", 0, 0) +
                      ggrSegment(0.5, 0.7, 1, "0 0 0", "1 1 1", 0, 0),
         "g.ggr, line 5: segment 2: the segment does not start where"},
        {"g.ggr", ggrHead + "1\n" + ggrSegment(0, 0.2, 0.4, "0 0 0", "1 1 1", 0, 0), "g.ggr, line 4: the last segment does not end at 1"},
        {"g.ggr", ggrHead + "1\n" + ggrSegment(0, 0.5, 1, "0 0 0", "1 1 1", 9, 0), "g.ggr, line 4: segment 1: blending 9"},
        {"g.ggr", ggrHead + "1\n" + ggrSegment(0, 0.5, 1, "0 0 0", "1 1 1", 0, 3), "g.ggr, line 4: segment 1: colouring 3"},
        {"g.ggr", ggrHead + "1\n" + good + "extra\n", "g.ggr, line 5: text after the last segment"},
    };
    for (const auto& c : cases) {
        std::string error;
        bool ok = true;
        const std::string file = c.file;
        if (file.ends_with(".ugr")) {
            // The entry already in the list must survive a refusal, so a reader may not clear or
            // fill its output before the whole file has been accepted.
            std::vector<TNamedGradient> out{{"keep", TGradientSrc()}};
            ok = ReadUFGradients(c.text, file, out, error);
            EXPECT_EQ(out.size(), 1u) << c.message;  // untouched
        } else if (file.ends_with(".map")) {
            TGradientSrc g;
            // The extra node makes this gradient differ from a new one, so a reader that resets
            // its output before failing is noticed.
            g.addNode(MakeColor(1, 2, 3), 0.5f);
            const TGradientSrc before = g;
            ok = ReadMapGradient(c.text, file, g, error);
            EXPECT_EQ(g, before) << c.message;
        } else {
            TNamedGradient out;
            ok = ReadGgrGradient(c.text, file, out, error);
            EXPECT_EQ(out.Gradient, TGradientSrc()) << c.message;
        }
        EXPECT_FALSE(ok) << c.message;
        EXPECT_TRUE(error.starts_with(c.message)) << "expected: " << c.message << "\n     got: " << error;
    }
}

// Damaged copies of good files: every reader answers, refusing or reading, and
// what it reads is a valid gradient.
TEST(GradientExchange, DamagedFilesNeverBreakAReader) {
    std::string ggr = "GIMP Gradient\nName: z\n3\n";
    ggr += ggrSegment(0, 0.2, 0.3, "0 0 0", "1 0 0", 3, 1);
    ggr += ggrSegment(0.3, 0.5, 0.7, "1 0 0", "0 1 1", 1, 2);
    ggr += ggrSegment(0.7, 0.9, 1, "0 1 1", "1 1 1", 4, 0);
    // With round % 3 below, 200 rounds go to each source. The fixed seed repeats the same damage
    // on a later run, so a failure can be reproduced.
    const std::string sources[] = {WriteUFGradients({{"A", gridGradient(1)}, {"B", gridGradient(0)}}).Text,
                                   mapText(40), ggr};
    // Digits, signs, exponent letters and the separators of the formats, so that many edits still
    // look like numbers or structure and get past the first checks. The closing zero of the array
    // is left out when one is picked.
    const char alphabet[] = "0123456789 -.=\t\n{};\"eE+x";
    std::mt19937 rng(12345);
    for (int round = 0; round < 600; ++round) {
        std::string text = sources[round % 3];
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Erasing can use up the whole text, and the remainder by its size would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1 + rng() % 8); break;
                default: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 20)); break;
            }
        }
        std::string error;
        std::vector<TNamedGradient> uf;
        TGradientSrc map;
        TNamedGradient gimp;
        // All three readers get the text whatever its source, so two of them also face a file of a
        // foreign format.
        const bool okUF = ReadUFGradients(text, "f.ugr", uf, error);
        const bool okMap = ReadMapGradient(text, "f.map", map, error);
        const bool okGgr = ReadGgrGradient(text, "f.ggr", gimp, error);
        // No test of okUF is needed: a refused read leaves the list empty and the loop does
        // nothing.
        for (const auto& g : uf) EXPECT_GE(g.Gradient.count(), 2);
        if (okMap) {
            EXPECT_GE(map.count(), 2);
        }
        if (okGgr) {
            EXPECT_GE(gimp.Gradient.count(), 2);
            EXPECT_LE(gimp.Gradient.count(), kGgrCheckSamples * 3);
        }
        (void)okUF;
    }
}

TEST(GradientExchange, FilesImportWholeOrNotAtAll) {
    const fs::path dir = fs::path(testing::TempDir()) / "kel_gradient_files";
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    // One bad block in a file of good ones: nothing from that file.
    const std::string good = WriteUFGradients({{"Good", gridGradient(0)}}).Text;
    TGradientImport imp = ImportGradientFile(write("mixed.gradient", good + "Bad {\n index=1 color=x\n}\n"));
    EXPECT_TRUE(imp.Gradients.empty());
    // The good text ends with a line break, so "Bad {" stands on the line after its count of
    // breaks and the faulty index one further down.
    const auto badLine = std::count(good.begin(), good.end(), '\n') + 2;
    EXPECT_TRUE(imp.Error.starts_with("mixed.gradient, line " + std::to_string(badLine) + ":")) << imp.Error;
    // A failed import is still handed to the merge, which must add nothing; the add callback fails
    // the test if it is called.
    int added = MergeImportedGradients(
        imp, [](const std::string&, const std::string&) { return false; },
        [](const std::string&, const std::string&, const std::string&) { ADD_FAILURE(); });
    EXPECT_EQ(added, 0);

    imp = ImportGradientFile(write("Sunset.map", mapText(10)), "Maps");
    ASSERT_TRUE(imp.Error.empty()) << imp.Error;
    EXPECT_EQ(imp.Category, "Maps");
    ASSERT_EQ(imp.Gradients.size(), 1u);
    EXPECT_EQ(imp.Gradients[0].Name, "Sunset");

    // The upper-case extension must still select the GIMP reader.
    imp = ImportGradientFile(write("Deep.GGR", "GIMP Gradient\n1\n" + ggrSegment(0, 0.5, 1, "0 0 0", "1 0 0", 0, 0)));
    ASSERT_TRUE(imp.Error.empty()) << imp.Error;
    EXPECT_EQ(imp.Category, "Deep");
    ASSERT_EQ(imp.Gradients.size(), 1u);
    EXPECT_EQ(imp.Gradients[0].Name, "Deep");  // no Name line: the file's name

    imp = ImportGradientFile(write("notes.txt", "hello"));
    EXPECT_FALSE(imp.Error.empty());
    imp = ImportGradientFile(dir / "missing.ugr");
    // An unreadable file is named with its full path, while errors in a file's content carry the
    // file name alone.
    EXPECT_TRUE(imp.Error.starts_with((dir / "missing.ugr").string() + ": cannot read")) << imp.Error;
    {
        std::ofstream big(dir / "huge.map", std::ios::binary);
        // Moving to the limit and writing one byte gives a file one byte too large without writing
        // all its content.
        big.seekp(static_cast<std::streamoff>(kMaxExchangeFileBytes));
        big.put('\n');
    }
    imp = ImportGradientFile(dir / "huge.map", "Maps");
    EXPECT_NE(imp.Error.find("larger than"), std::string::npos) << imp.Error;
}

TEST(GradientExchange, ExportFiles) {
    const fs::path dir = fs::path(testing::TempDir()) / "kel_gradient_export";
    fs::create_directories(dir);
    std::string message, error;
    TGradientSrc hue;
    hue.node(0).ColorMode = 3;
    // The refusal has to come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(ExportGradientFile(dir / "KelSystem.pcg", {{"a", TGradientSrc()}}, message, error));
    EXPECT_EQ(error, "That filename is reserved for system presets.");
    EXPECT_FALSE(fs::exists(dir / "KelSystem.pcg"));
    EXPECT_FALSE(ExportGradientFile(dir / "Mine.pcg", {{"a", TGradientSrc()}}, message, error));
    EXPECT_FALSE(fs::exists(dir / "Mine.pcg"));

    // One compatible gradient is enough for success; the Hue+ one is left out and reported in the
    // message, not as an error.
    ASSERT_TRUE(ExportGradientFile(dir / "out.ugr", {{"a", TGradientSrc()}, {"b", hue}}, message, error)) << error;
    EXPECT_EQ(message, "1 Gradient presets exported;\n1 incompatible presets not exported.");
    const TGradientImport back = ImportGradientFile(dir / "out.ugr");
    ASSERT_EQ(back.Gradients.size(), 1u);
    EXPECT_EQ(back.Gradients[0].Name, "a");

    // A .ggr file holds a single gradient, so two are refused as a whole instead of writing the
    // first.
    EXPECT_FALSE(ExportGradientFile(dir / "two.ggr", {{"a", hue}, {"b", hue}}, message, error));
    EXPECT_FALSE(fs::exists(dir / "two.ggr"));
    ASSERT_TRUE(ExportGradientFile(dir / "one.ggr", {{"a", hue}}, message, error)) << error;
    const TGradientImport ggr = ImportGradientFile(dir / "one.ggr");
    ASSERT_TRUE(ggr.Error.empty()) << ggr.Error;
    EXPECT_LE(maxDiff(sample(ggr.Gradients[0].Gradient), sample(hue)), 2);

    // The export does not create missing folders; it fails and says why.
    EXPECT_FALSE(ExportGradientFile(dir / "no-such-folder" / "x.ugr", {{"a", TGradientSrc()}}, message, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kel
