/*
 * Exercises the text form of a gradient from both sides: what writeText produces and what readText
 * accepts or refuses. Four builder functions each prepare a gradient whose contents lead writeText
 * to a different format version, and the round trip feeds that text into a fresh gradient and
 * writes it again. Further tests read hand-written text in older layouts, check the fast mode that
 * drops details, and repeat the trip under a locale with a decimal comma. The refusal test relies
 * on readText being all or nothing: a failed read leaves its target as it was.
 */
#include "gradients/gradient.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace kel {
namespace {

// In version 10 a node takes ten tokens, from position to colour. The colours are single numbers:
// 16777215 is white, and 4144959 is 63*65536 + 63*256 + 63, a dark grey.
TEST(GradientText, DefaultGradientText) {
    EXPECT_EQ(TGradientSrc().writeText(),
              "10 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 16777215 "
              "1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 4144959 ");
}

// The new node at 0.4 falls between the two default ends, so it is node 1 when Interp is set. The
// compact flag is what leads to version 8 here.
TGradientSrc compactGradient() {
    TGradientSrc g;
    g.setCompact(true);
    g.addNode(MakeColor(10, 20, 30), 0.4f);
    g.node(0).Mid = 0.25f;
    g.node(1).Interp = 4;
    return g;
}

// Deviates from the defaults only in colour and Interp, which version 9 can hold. Giving any node
// another Mid or Ghost would need a version with those fields.
TGradientSrc plainGradient() {
    TGradientSrc g;
    g.resetWhite(12);
    // The formula stays within a colour byte: node 11 gets 220, 35 and 11. Each node has its own
    // colour, so a swapped pair would be noticed.
    for (int i = 0; i < 12; ++i) g.node(i).Color = MakeColor(i * 20, 255 - i * 20, i);
    g.node(3).Interp = 1;
    return g;
}

// Sets the fields that need version 10. Each value fits the decimals written (three for Mid, two
// for Ghost, the Mod values and Amount), so nothing is lost to rounding. Interp 17 is the highest
// accepted value, as the refusal test rejects 18.
TGradientSrc detailedGradient() {
    TGradientSrc g;
    g.addNode(MakeColor(1, 2, 3), 0.333f);
    auto& n = g.node(1);
    n.Mid = 0.123f;
    n.Ghost = 0.45f;
    n.ModR = -9.99f;
    n.ModG = 0.01f;
    n.ModB = 2.5f;
    n.Amount = 0.75f;
    n.Freq = -64;
    n.Interp = 17;
    g.node(0).Freq = 7;
    return g;
}

TGradientSrc colorModeGradient() {
    TGradientSrc g = detailedGradient();
    // Non-zero colour modes move the text from version 10 to 11. Mode 4 is the highest accepted,
    // since 5 is refused further down.
    g.node(0).ColorMode = 3;
    g.node(1).ColorMode = 4;
    return g;
}

TEST(GradientText, RoundTripPerVersion) {
    struct Case {
        const char* name;
        std::function<TGradientSrc()> make;
        int version;
    };
    const Case cases[] = {
        {"compact", compactGradient, 8},
        {"plain, many nodes", plainGradient, 9},
        {"detailed", detailedGradient, 10},
        {"colour modes", colorModeGradient, 11},
    };
    for (const auto& c : cases) {
        const TGradientSrc g = c.make();
        const std::string text = g.writeText();
        // The version is the text up to the first space, so this also shows that the builder
        // reached the version its row is meant to cover.
        EXPECT_EQ(text.substr(0, text.find(' ')), std::to_string(c.version)) << c.name;
        EXPECT_EQ(text.back(), ' ') << c.name;
        // Two spaces in a row would mean that an empty token was written.
        EXPECT_EQ(text.find("  "), std::string::npos) << c.name;

        TGradientSrc back;
        // The text does not carry the compact flag, so it has to be set by hand; otherwise the
        // version 8 text would not be written back as version 8.
        back.setCompact(g.compact());
        std::string error;
        ASSERT_TRUE(back.readText(text, false, &error)) << c.name << ": " << error;
        // Comparing the texts covers the real-valued fields at their written precision, so the
        // loop below looks only at colour and Interp.
        EXPECT_EQ(back.writeText(), text) << c.name;
        ASSERT_EQ(back.count(), g.count()) << c.name;
        for (int i = 0; i < g.count(); ++i) {
            EXPECT_EQ(back.node(i).Color, g.node(i).Color) << c.name << " node " << i;
            EXPECT_EQ(back.node(i).Interp, g.node(i).Interp) << c.name << " node " << i;
        }
    }
}

TEST(GradientText, OlderVersionsReadWithDefaults) {
    TGradientSrc v9;
    // Version 9 stores position, Interp and colour for a node. The other fields must come back as
    // defaults, not as zero throughout: Mid is 0.5 and Amount is 1.
    ASSERT_TRUE(v9.readText(plainGradient().writeText()));
    ASSERT_EQ(v9.count(), 12);
    for (const auto& n : v9.nodes()) {
        EXPECT_EQ(n.Mid, 0.5f);
        EXPECT_EQ(n.Amount, 1.0f);
        EXPECT_EQ(n.Ghost, 0.0f);
        EXPECT_EQ(n.ColorMode, 0);
    }

    // Version 8: Pos, Mid, Interp, colour; colours are stored as B*65536 + G*256 + R.
    TGradientSrc v8;
    // 255 has only the lowest byte set, which is red; 16711680 is 255*65536, which is blue.
    // Swapped channels would fail on both nodes.
    ASSERT_TRUE(v8.readText("8 2 0.000 0.250 1 255 1.000 0.500 0 16711680 "));
    EXPECT_FLOAT_EQ(v8.node(0).Mid, 0.25f);
    EXPECT_EQ(v8.node(0).Interp, 1);
    EXPECT_EQ(v8.node(0).Color, MakeColor(255, 0, 0));
    EXPECT_EQ(v8.node(1).Color, MakeColor(0, 0, 255));
    EXPECT_EQ(v8.node(0).Freq, 0);
    // Reading version 8 does not by itself make a gradient compact.
    EXPECT_FALSE(v8.compact());

    // A compact gradient drops colour modes; positions are clamped; nodes come back sorted.
    TGradientSrc compact;
    compact.setCompact(true);
    // The positions arrive as 1.5, -0.2 and 0.5. Clamping gives 1, 0 and 0.5, and sorting then
    // moves the first node given to index 2.
    ASSERT_TRUE(compact.readText("11 3 1.5 0.5 0 0 0 0 1 0 0 0 2 -0.2 0.5 0 0 0 0 1 0 0 0 3 0.5 0.5 0 0 0 0 1 0 0 0 1"));
    EXPECT_EQ(compact.node(0).Pos, 0.0f);
    EXPECT_EQ(compact.node(2).Pos, 1.0f);
    EXPECT_FALSE(compact.usesColorModes());
    // The version written follows the gradient's own state, not the version last read, so text
    // read as 11 leaves as 8.
    EXPECT_EQ(compact.writeText().substr(0, 2), "8 ");
}

TEST(GradientText, FastReadSkipsDetailsOfLargeGradients) {
    // The two counts straddle the limit: 100 nodes keep their details in fast mode, 101 lose them.
    for (int nodes : {100, 101}) {
        TGradientSrc g;
        g.resetWhite(nodes);
        // Without a detail such as Ghost the text could be written as version 9, which has none to
        // skip, and the test would show nothing.
        for (int i = 0; i < nodes; ++i) g.node(i).Ghost = 0.5f;
        const std::string text = g.writeText();
        TGradientSrc full, fast;
        ASSERT_TRUE(full.readText(text, false));
        ASSERT_TRUE(fast.readText(text, true));
        EXPECT_EQ(full.node(5).Ghost, 0.5f);
        EXPECT_EQ(fast.node(5).Ghost, nodes > 100 ? 0.0f : 0.5f) << nodes;
    }
}

TEST(GradientText, WritesAPointWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string is copied because a later setlocale call may overwrite the buffer that the
    // pointer refers to.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string text = detailedGradient().writeText();
    TGradientSrc back;
    // The result is kept and checked after the locale is restored, so a failure cannot leave the
    // comma locale set for later tests.
    const bool ok = back.readText(text);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text.find(','), std::string::npos);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(back.node(1).Pos, 0.333f);
}

TEST(GradientText, MalformedTextIsRefusedAndChangesNothing) {
    // Announces two nodes but holds one. It is therefore refused as it stands, and also serves as
    // the start of the row whose last node is cut short.
    const std::string good = "10 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 ";
    struct Case {
        const char* name;
        std::string text;
    };
    // The counts fail in different ways: 2000000000 fits an int but has no tokens to match, while
    // the 23-digit one exceeds even 64 bits. The nan and inf rows matter because the standard C
    // conversion functions accept those words as numbers.
    const Case cases[] = {
        {"empty", ""},
        {"blanks", "   "},
        {"version 7", "7 2 0.000 0.500 0 255 1.000 0.500 0 0 "},
        {"version 12", "12 2 0.000 0.500 0 255 1.000 0.500 0 0 "},
        {"version not a number", "x 2 0.000 0.500 0 255 1.000 0.500 0 0 "},
        {"version real", "10.0 2 "},
        {"no count", "10"},
        {"one node", "10 1 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 "},
        {"negative count", "10 -2 "},
        {"absurd count", "10 2000000000 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 "},
        {"huge count", "10 99999999999999999999999 "},
        {"count too large for its tokens", "9 4096 0.000 0 255 1.000 0 0 "},
        {"too few tokens", good},
        {"last node cut short", good + "1.000 0.500 0.00 0.00 0.00 "},
        {"word", "10 2 0.000 abc 0.00 0.00 0.00 0.00 1.00 0 0 255 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 "},
        {"NaN", "10 2 nan 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 "},
        {"infinity", "8 2 0.000 inf 0 255 1.000 0.500 0 0 "},
        {"out of float range", "8 2 0.000 1e999 0 255 1.000 0.500 0 0 "},
        {"decimal comma", "8 2 0,000 0,500 0 255 1,000 0,500 0 0 "},
        {"trailing garbage in number", "8 2 0.000x 0.500 0 255 1.000 0.500 0 0 "},
        {"real where integer", "8 2 0.000 0.500 0.5 255 1.000 0.500 0 0 "},
        {"interp 18", "8 2 0.000 0.500 18 255 1.000 0.500 0 0 "},
        {"negative colour", "8 2 0.000 0.500 0 -1 1.000 0.500 0 0 "},
        {"colour beyond 24 bits", "8 2 0.000 0.500 0 16777216 1.000 0.500 0 0 "},
        {"freq 65", "10 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 65 0 255 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 "},
        {"colour mode 5", "11 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 5 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 0 "},
        {"missing colour mode", "11 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 255 0 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 "},
    };
    // The target starts with unusual values in many fields, so a reader that reset or half filled
    // it before failing would change its text.
    TGradientSrc target = detailedGradient();
    const std::string before = target.writeText();
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(target.readText(c.text, false, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(target.writeText(), before) << c.name;
        // Fast mode must refuse the same texts, and the error pointer may be left out.
        EXPECT_FALSE(target.readText(c.text, true)) << c.name << " (fast)";
        EXPECT_EQ(target.writeText(), before) << c.name << " (fast)";
    }
}

TEST(GradientText, ErrorsNameTheProblem) {
    TGradientSrc g;
    std::string error;
    EXPECT_FALSE(g.readText("12 2 ", false, &error));
    EXPECT_NE(error.find("version"), std::string::npos) << error;
    EXPECT_FALSE(g.readText("8 2 0.000 0.500 0 255 1.000 zz 0 0 ", false, &error));
    // The message quotes the field and the offending token, and counts nodes from 1, so index 1 is
    // reported as node 2 of 2.
    EXPECT_NE(error.find("Mid 'zz'"), std::string::npos) << error;
    EXPECT_NE(error.find("node 2 of 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace kel
