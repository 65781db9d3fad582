/*
 * Checks reading and writing of the parameter text format. Most tests start from a known text,
 * either a fixture file or the output of a picture filled by fillPicture, change a few lines with
 * withLine or withoutLine, read the result into a Document and compare fields or the text written
 * again. Refusal tests also compare the document before and after, because a failed read must
 * leave it as it was. The locale tests change state of the whole process and rely on LocaleGuard
 * to put it back. Number formatting and parsing helpers are tested directly near the end.
 */
#include "formulas/registry.h"
#include "param_test_support.h"
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <locale>
#include <random>
#include <vector>

namespace kel::test {
namespace {

// The parameter is the value of Mandelmode: true for a Mandelbrot picture, false for a Julia
// picture with a seed.
class ParamRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ParamRoundTrip, WriteReadWriteGivesIdenticalBytes) {
    Document a;
    fillPicture(*a, GetParam());
    const std::string first = a.text();

    // A fresh document, so whatever matches later must have come through the text and not from the
    // first picture.
    Document b;
    const TParamResult r = b.read(first);
    ASSERT_TRUE(r) << r.Message;
    // The version number is the text without its point: "4.210" becomes 4210.
    EXPECT_EQ(r.Version, 4210);
    EXPECT_EQ(b.text(), first);

    // The values themselves arrived, not only their texts.
    EXPECT_EQ(b.params.FormulaID, a.params.FormulaID);
    // Comparing with a literal as well shows that both documents hold the filled value and do not
    // merely share a default.
    EXPECT_EQ(b.params.FormulaID, 8);
    EXPECT_EQ(b.params.Mandelmode, GetParam());
    EXPECT_EQ(b.params.CenterX, a.params.CenterX);
    EXPECT_EQ(b.params.Param, a.params.Param);
    EXPECT_EQ(b.params.OT[2].OTShape, 7);
    EXPECT_EQ(b.params.OT[1].OTMaterial, 2);
    EXPECT_EQ(b.params.Lights[2].On, false);
    EXPECT_EQ(b.params.Lights[3].Color, 0xFF8003u);
    EXPECT_FLOAT_EQ(b.params.Lights[3].Z, a.params.Lights[3].Z);
    EXPECT_EQ(b.params.Mats[3].NoiseType, 2);
    EXPECT_EQ(b->IntGradient.count(), 3);
    EXPECT_EQ(tableEntry(b->FogGradient, kSmallGradientSize, 0),
              tableEntry(a->FogGradient, kSmallGradientSize, 0));
    // Mandelbrot files carry no seed, so CReal can be compared in Julia mode only; the other
    // branch checks the settings that belong to Mandelbrot mode.
    if (GetParam()) {
        EXPECT_TRUE(b.params.UseSameCP);
        EXPECT_EQ(b.params.Main.MandelCritPoint1, 3);
    } else {
        EXPECT_EQ(b.params.Main.CReal, a.params.Main.CReal);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ParamRoundTrip, ::testing::Values(false, true),
                         [](const auto& tpi) { return tpi.param ? "Mandelbrot" : "Julia"; });

// The parameter files that ship with the program: the examples and the benchmark scenes.
std::vector<std::filesystem::path> shippedFiles() {
    // KEL_TEST_DATA is the anchor; the shipped folders are looked up two levels above it.
    const std::filesystem::path root = std::filesystem::path(KEL_TEST_DATA) / ".." / "..";
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"examples", "bench/scenes"}) {
        // With the error_code overload a missing folder gives an empty range instead of an
        // exception. That matters because the list is built while tests are registered, outside
        // any test body that could report the failure.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root / folder, ec))
            if (entry.path().extension() == ".kep") files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

class ShippedFile : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(ShippedFile, ReadThenWriteGivesTheSameLines) {
    const std::string text = readFile(GetParam());
    // An unreadable or empty file stops here, before it can be mistaken for a parser problem.
    ASSERT_FALSE(text.empty());
    Document d;
    const TParamResult r = d.read(text, GetParam().string());
    ASSERT_TRUE(r) << r.Message;
    // Stronger than a value check: key order, number formatting and the set of keys written must
    // all match the shipped file, so a change in the writer's output shows up here.
    EXPECT_EQ(SplitParamLines(d.text()), SplitParamLines(text));
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedFile, ::testing::ValuesIn(shippedFiles()),
                         [](const auto& tpi) {
                             // The folder name is part of the test name so that files with the
                             // same stem in both folders stay distinct.
                             std::string name = tpi.param.parent_path().filename().string() + "_" +
                                                tpi.param.stem().string();
                             // GoogleTest accepts only letters, digits and underscores in names.
                             // Two files differing only in punctuation, such as a-b and a_b, would
                             // end up with the same name, which GoogleTest rejects. The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ParamWrite, LinesFollowTheFileFormat) {
    Document e;
    fillPicture(*e, false);
    TParamLines lines;
    WriteParams(*e, lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "KelProgVersion=4.210");
    const std::string text = ParamLinesText(lines);
    // The last line ends in CRLF like the others, and the next check rules out blank lines between
    // them.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    for (const auto& l : lines)
        EXPECT_NE(l.find('='), std::string::npos) << l;

    EXPECT_EQ(valueOf(text, "HighBail"), "7.125");
    EXPECT_EQ(valueOf(text, "InteriorRes"), "160");
    // Zoom is written with four decimals, which ZoomAndScale below has to allow for; the centre
    // and seed carry eighteen.
    EXPECT_EQ(valueOf(text, "Zoom"), "2.7183");
    EXPECT_EQ(valueOf(text, "CenterX"), "-1.234567890123456700");
    EXPECT_EQ(valueOf(text, "CReal"), "-0.745428123456789012");
    EXPECT_EQ(valueOf(text, "ShowRegions"), "1 0 1");
    EXPECT_EQ(valueOf(text, "FormulaName"), std::string(FormulaInfo(8).Name));
    EXPECT_EQ(valueOf(text, "Param2"), "1.2345678901");
    // Formula 8 has seven parameter rows, so no line is written from Param8 on.
    EXPECT_EQ(valueOf(text, "Param8"), "<absent>");
    EXPECT_EQ(valueOf(text, "FldCentered"), "0");
    // Trap keys count from one and the first has no suffix, so OT[2] is written as OTShape-3. The
    // missing OTShape-4 shows that the writer stops after the traps in use.
    EXPECT_EQ(valueOf(text, "OTShape-3"), "7");
    EXPECT_EQ(valueOf(text, "OTShape-4"), "<absent>");
    EXPECT_EQ(valueOf(text, "OTDepth-2"), "-50.5");
    EXPECT_EQ(valueOf(text, "MandelOption"), "<absent>");
    EXPECT_EQ(valueOf(text, "ExtSplitMat"), "0");
    EXPECT_EQ(valueOf(text, "IntFldSplitMat"), "0");
    // Colours are stored with the red and blue bytes swapped: 3153936 is 0x302010. Light 0 has
    // three fields, without the two angles that the other lights carry.
    EXPECT_EQ(valueOf(text, "Light0"), "12.5 3153936 1"); // $102030 as blue, green, red
    // 164095 is 0x0280FF, which is the colour 0xFF8002 in memory. The 0 after it is the On switch,
    // turned off for this light.
    EXPECT_EQ(valueOf(text, "Light2"), "42.5 164095 0 61.0 -8.5");
    // The blank at the end belongs to the expected text; dropping it in the writer would break the
    // byte comparisons.
    EXPECT_EQ(valueOf(text, "Mat1"),
              "60.5 100.0 40.0 10.5 0.0 0.0 5.5 12.25 3 2 0.0 1 0.0 1.5 0.75 25.5 1 2 0.0 1 2.50 ");
    EXPECT_NE(valueOf(text, "MatSpecGradient4"), "<absent>");
    EXPECT_EQ(valueOf(text, "FogCurve"), "1.125");
    // Each material's lines stand together.
    const auto mat2 = text.find("Mat2=");
    // With the order checked below, this puts material 1's gradient before the Mat2 line and
    // material 2's gradient after it.
    EXPECT_LT(text.find("MatSpecGradient1="), mat2);
    EXPECT_LT(mat2, text.find("MatDiffGradient2="));
}

// The seed has no meaning for a Mandelbrot picture and is left out, while MandelOption, absent in
// the Julia case above, appears.
TEST(ParamWrite, MandelbrotModeWritesNoSeed) {
    Document e;
    fillPicture(*e, true);
    const std::string text = e.text();
    EXPECT_EQ(valueOf(text, "CReal"), "<absent>");
    EXPECT_EQ(valueOf(text, "MandelOption"), "2");
    EXPECT_EQ(valueOf(text, "UseSameCP"), "1");
}

// The second number takes two digits with a leading zero, the third takes one, and the fourth
// appears in the case where it is not zero. So 4, 5, 1, 0 gives "4.051", and 3, 12, 2, 7 gives
// "3.1227".
TEST(ParamVersion, ProgramVersionText) {
    EXPECT_EQ(ProgramVersionText(), "4.210");
    EXPECT_EQ(ProgramVersionText({4, 21, 0, 0}), "4.210");
    EXPECT_EQ(ProgramVersionText({4, 5, 1, 0}), "4.051");
    EXPECT_EQ(ProgramVersionText({3, 12, 2, 7}), "3.1227");
}

// Swaps the roles of point and comma and groups digits by three, so a stream using it prints 3000
// as "3.000". Both the decimal mark and the grouping can therefore spoil a carelessly written
// number.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Restores the global C++ locale and the C number format.
struct LocaleGuard {
    // The fields record the state when the guard is constructed, so it must be declared before the
    // first locale change in a test.
    std::locale cpp = std::locale();
    // A null locale name only queries. The result is copied into a string because a later
    // setlocale call may overwrite the buffer it points to.
    std::string c = std::setlocale(LC_NUMERIC, nullptr);
    ~LocaleGuard() {
        // This must come first: setting a named global C++ locale also sets the C locale, which
        // would undo the LC_NUMERIC value restored on the next line.
        std::locale::global(cpp);
        std::setlocale(LC_NUMERIC, c.c_str());
    }
};

// Writes, checks and reads back while the caller's locale is in force. The ASSERT inside returns
// from this helper only, not from the calling test.
void expectPointDecimals(Document& e) {
    const std::string text = e.text();
    EXPECT_EQ(valueOf(text, "HighBail"), "7.125");
    // Shows that no grouping got in; the custom locale would turn this into "3.000".
    EXPECT_EQ(valueOf(text, "MaxIterations"), "3000");
    EXPECT_EQ(valueOf(text, "CenterY"), "0.000123456789012340");
    // 98559 is 0x0180FF, the bytes of $FF8001 in reverse order.
    EXPECT_EQ(valueOf(text, "Light1"), "41.5 98559 1 30.5 -9.5"); // $FF8001 as blue, green, red
    EXPECT_EQ(valueOf(text, "FogAmt"), "0.25");
    for (const auto& l : SplitParamLines(text)) {
        const std::string key = l.substr(0, l.find('='));
        // These two values are text rather than numbers and may contain a comma of their own.
        if (key != "FormulaName" && key != "ReflectionSrc") {
            EXPECT_EQ(l.find(','), std::string::npos) << l;
        }
    }
    // Reading under the same locale checks the parser too: it must take the point as decimal mark
    // whatever the locale says.
    Document back;
    const TParamResult r = back.read(text);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(back.text(), text);
}

TEST(ParamLocale, CustomCommaLocaleStillWritesPoints) {
    LocaleGuard guard;
    // The new locale owns the facet, so nothing deletes it here. A locale combined from a facet
    // has no name, so the C locale stays unchanged and this test covers streams alone.
    std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    std::ostringstream probe;
    probe << 1.5;
    ASSERT_EQ(probe.str(), "1,5"); // the locale is in force for streams
    Document e;
    fillPicture(*e, false);
    expectPointDecimals(e);
}

class ParamSystemLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(ParamSystemLocale, FileWrittenUnderLocaleUsesPoints) {
    // Constructed before setlocale, so the old state returns on every way out, including the skip
    // and a failed assertion.
    LocaleGuard guard;
    // setlocale returns null and changes nothing when the system lacks the locale, so such
    // machines skip the test.
    if (std::setlocale(LC_NUMERIC, GetParam()) == nullptr)
        GTEST_SKIP() << GetParam() << " is not installed";
    char probe[32];
    // Proves that C formatting really uses a comma now; without it the checks further down could
    // pass under a locale that never took effect.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    // The C++ global locale takes the system's number format as well; a locale without a
    // name, so that the C locale stays as set above.
    try {
        const std::locale system(GetParam());
        // Facets are reference counted, so the one borrowed here stays alive in the global locale
        // after the local object is gone.
        std::locale::global(
            std::locale(std::locale::classic(), &std::use_facet<std::numpunct<char>>(system)));
    } catch (const std::runtime_error&) {
    }
    std::ostringstream streamProbe;
    streamProbe << 1.5;
    EXPECT_EQ(streamProbe.str(), "1,5");
    Document e;
    fillPicture(*e, true);
    expectPointDecimals(e);
}

// Locale names contain characters not allowed in test names, so "de_DE.UTF-8" is cut to "de". A
// second locale of the same language would need a longer name to stay unique.
INSTANTIATE_TEST_SUITE_P(Installed, ParamSystemLocale,
                         ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& tpi) { return std::string(tpi.param).substr(0, 2); });

TEST(ParamRead, AbsentOptionalKeysTakeTheirDefaults) {
    Document e;
    // Filling the picture first makes a default that was applied distinguishable from a field that
    // was not touched.
    fillPicture(*e, true);
    TKelParams& p = e.params;
    // Set by hand so that the false expected further down proves the reader reset it.
    p.MatSync = true;
    // A copy, while p is a reference into the document and shows the state after the load.
    const TKelParams before = p;
    const TParamResult r = LoadParamFile(fixturePath("minimal.kep"), *e);
    ASSERT_TRUE(r) << r.Message;
    // The title is the file name without its extension.
    EXPECT_EQ(r.Title, "minimal");

    // Absent with a default.
    EXPECT_EQ(p.Main.MaxIterationsM, 500); // MaxIterations
    EXPECT_FALSE(p.FlipVertical);
    EXPECT_EQ(p.ViewAngle, 0);
    EXPECT_EQ(p.ShowRegions, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(p.BndAlpha, 0);
    EXPECT_EQ(p.ExtPatWave, 0);
    EXPECT_EQ(p.IntOctRatio, 2);
    EXPECT_EQ(p.IntOctRoughness, 0.5);
    EXPECT_EQ(p.IntPatFreqLong, 4);
    EXPECT_EQ(p.SetGrad, 1);
    EXPECT_EQ(p.SetMeanZIter, 1);
    EXPECT_EQ(p.FldPatFreq, 1);
    EXPECT_TRUE(p.FiberSmooth);
    EXPECT_EQ(p.FiberShear, 1);
    EXPECT_FALSE(p.OTEnabled);
    EXPECT_EQ(p.OTNumTraps, 1);
    // The scale is 0.25 times ten to the power of one minus the zoom, so zoom 1 gives exactly
    // 0.25.
    EXPECT_NEAR(static_cast<double>(p.Scale), 0.25, 1e-15); // from Zoom 1
    // Absent and unchanged: mode, seed, traps, formula options.
    EXPECT_EQ(p.Mandelmode, before.Mandelmode);
    EXPECT_EQ(p.Main.CReal, before.Main.CReal);
    EXPECT_EQ(p.FldPattern, before.FldPattern);
    EXPECT_EQ(p.OT[1].OTShape, before.OT[1].OTShape);
    // The formula's parameters: Classic has none.
    EXPECT_EQ(p.FormulaID, 0);
    EXPECT_EQ(p.Param, (std::array<double, 10>{}));
    // Lighting defaults.
    EXPECT_FALSE(p.LightBoundary);
    EXPECT_EQ(p.FOV, 0);
    EXPECT_EQ(p.EnvMapGamma, 1);
    EXPECT_EQ(p.ReflectionSrc, "");
    EXPECT_EQ(p.ExtDepth, 100);
    EXPECT_EQ(p.ExtBumpRippleFreq, 0);
    EXPECT_TRUE(p.ExtSplitMat);
    EXPECT_EQ(p.ExtClipMaterial, 2);
    EXPECT_EQ(p.IntMaterial, 2);
    EXPECT_EQ(p.FldMaterial, 2);
    EXPECT_EQ(p.SetMaterial, 1);
    EXPECT_EQ(p.SetDepth, 100);
    EXPECT_EQ(p.LightSetCurve, 0);
    EXPECT_TRUE(p.SyncOT);
    EXPECT_FALSE(p.MatSync);
    // 255 is 0x0000FF; the low byte in the file is red, which is the high byte in memory.
    EXPECT_EQ(p.Lights[0].Color, 0xFF0000u); // 255 in the file is red
    EXPECT_EQ(p.NumLights, 0);
    EXPECT_EQ(p.FogAmt, 0);
    // Missing materials copy material 1, which the file left unchanged.
    for (int k = 1; k < kMaterialCount; ++k) {
        EXPECT_EQ(p.Mats[static_cast<size_t>(k)].Diffuse, before.Mats[0].Diffuse);
        EXPECT_EQ(e->MatDiffGradient[static_cast<size_t>(k)].writeText(),
                  e->MatDiffGradient[0].writeText());
    }
    // The fog gradient becomes grey, the region gradients stay.
    EXPECT_EQ(tableEntry(e->FogGradient, kSmallGradientSize, 0), MakeColor(128, 128, 128));
    EXPECT_EQ(tableEntry(e->FogGradient, kSmallGradientSize, 999), MakeColor(128, 128, 128));
    EXPECT_EQ(tableEntry(e->ExtGradient, kRegionGradientSize, 3999), MakeColor(255, 128, 0));
}

// The defaults of some absent keys depend on switches elsewhere in the file. Against the test
// above, LightBoundary turns LightSetCurve from 0 to 1 and SetDepth from 100 to 0, and the two
// split switches move ExtClipMaterial and FldMaterial from 2 to 1.
TEST(ParamRead, LightBoundaryDefaults) {
    Document e;
    std::string text = readFile(fixturePath("minimal.kep"));
    text = withLine(text, "LightBoundary", "1");
    text = withLine(text, "IntFldSplitMat", "1");
    text = withLine(text, "ExtSplitMat", "0");
    // The streamed message is evaluated only if the assertion fails, so the second read does not
    // happen in a passing run.
    ASSERT_TRUE(e.read(text)) << e.read(text).Message;
    EXPECT_EQ(e.params.LightSetCurve, 1);
    EXPECT_EQ(e.params.SetDepth, 0);
    EXPECT_EQ(e.params.ExtClipMaterial, 1);
    EXPECT_EQ(e.params.IntMaterial, 2);
    EXPECT_EQ(e.params.FldMaterial, 1);
}

// Every case changes one thing in a good file; none may change the current picture.
struct BadFile {
    const char* Name;
    // A plain function pointer: the lambdas in the table capture nothing and must stay that way to
    // convert.
    std::string (*Make)(const std::string& good);
    const char* Key; // the key the message must name, or "" for file-level problems
    // Most rows leave this out; the version cases set NoVersion instead.
    TParamStatus Status = TParamStatus::Refused;
};

// The seed is fixed and the standard defines the generator's output, so the same 4000 bytes come
// back on each run.
std::string garbage(const std::string&) {
    std::mt19937 rng(7);
    std::string s(4000, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Some rows need their exact values. 2000000000 still fits in 32 bits, so a range check must
// refuse it, while the twenty-digit number overflows even 64 bits. The gradient cut keeps 40
// characters, 12 for the key and equals sign and 28 of the value. SecondTrapShapeOutOfRange raises
// OTNumTraps to 2 so that the second trap is read at all. Eight material values end inside a
// group, whereas six or nine are accepted elsewhere.
const BadFile kBadFiles[] = {
    {"Empty", [](const std::string&) { return std::string(); }, ""},
    {"BinaryGarbage", garbage, ""},
    {"PlainText",
     [](const std::string&) { return std::string("Dear diary,\r\ntoday I saw a fractal.\r\n"); },
     ""},
    {"TruncatedInColouring", [](const std::string& g) { return g.substr(0, g.find("IntDensity=")); },
     "IntDensity"},
    {"TruncatedInGradient",
     [](const std::string& g) { return g.substr(0, g.find("ExtGradient=") + 40); }, "ExtGradient"},
    {"RequiredKeyMissing", [](const std::string& g) { return withoutLine(g, "MaxIterations"); },
     "MaxIterations"},
    {"RequiredKeyEmpty", [](const std::string& g) { return withLine(g, "CenterY", ""); },
     "CenterY"},
    {"LetterInInteger", [](const std::string& g) { return withLine(g, "MaxIterations", "20x8"); },
     "MaxIterations"},
    {"FractionInInteger", [](const std::string& g) { return withLine(g, "FldNumber", "4.5"); },
     "FldNumber"},
    {"CommaDecimal", [](const std::string& g) { return withLine(g, "HighBail", "6,000"); },
     "HighBail"},
    {"NegativeMaxIterations",
     [](const std::string& g) { return withLine(g, "MaxIterations", "-5"); }, "MaxIterations"},
    {"HugeMaxIterations",
     [](const std::string& g) { return withLine(g, "MaxIterations", "2000000000"); },
     "MaxIterations"},
    {"OverflowingInteger",
     [](const std::string& g) { return withLine(g, "MaxIterationsM", "99999999999999999999"); },
     "MaxIterationsM"},
    {"NaNCentre", [](const std::string& g) { return withLine(g, "CenterX", "nan"); }, "CenterX"},
    {"InfiniteCentre", [](const std::string& g) { return withLine(g, "CenterY", "-inf"); },
     "CenterY"},
    {"AstronomicalCentre", [](const std::string& g) { return withLine(g, "CenterX", "1e400"); },
     "CenterX"},
    {"AstronomicalSeed", [](const std::string& g) { return withLine(g, "CReal", "1e5000"); },
     "CReal"},
    {"AbsurdZoom", [](const std::string& g) { return withLine(g, "Zoom", "1e300"); }, "Zoom"},
    {"NegativeFormula", [](const std::string& g) { return withLine(g, "FormulaID", "-3"); },
     "FormulaID"},
    {"AbsurdOctaves", [](const std::string& g) { return withLine(g, "IntOctaves", "100000"); },
     "IntOctaves"},
    {"HugeGradientNodeCount",
     [](const std::string& g) { return withLine(g, "ExtGradient", "10 99999999 0.000 0.500 "); },
     "ExtGradient"},
    {"MalformedGradient",
     [](const std::string& g) { return withLine(g, "IntGradient", "10 2 0.000 abc "); },
     "IntGradient"},
    {"MalformedTrapGradient",
     [](const std::string& g) { return withLine(g, "OTGradient", "11 2 1 2 3"); }, "OTGradient"},
    {"TrapShapeOutOfRange", [](const std::string& g) { return withLine(g, "OTShape", "40"); }, "OTShape"},
    {"NegativeTrapShape", [](const std::string& g) { return withLine(g, "OTShape", "-1"); }, "OTShape"},
    {"SecondTrapShapeOutOfRange",
     [](const std::string& g) { return withLine(withLine(g, "OTNumTraps", "2"), "OTShape-2", "41"); }, "OTShape-2"},
    {"TrapModeOutOfRange", [](const std::string& g) { return withLine(g, "OTMode", "4"); }, "OTMode"},
    {"TrapRegionOutOfRange", [](const std::string& g) { return withLine(g, "OTBackregion", "6"); },
     "OTBackregion"},
    {"DoubleBlankInTokens",
     [](const std::string& g) { return withLine(g, "ShowRegions", "1  0 1"); }, "ShowRegions"},
    {"TooManyLights", [](const std::string& g) { return withLine(g, "NumLights", "500"); },
     "NumLights"},
    {"LightMissing", [](const std::string& g) { return withoutLine(g, "Light1"); }, "Light1"},
    {"LightTooShort", [](const std::string& g) { return withLine(g, "Light1", "80.0 16777215"); },
     "Light1"},
    {"LightColourOutOfRange",
     [](const std::string& g) { return withLine(g, "Light0", "20.0 99999999 1"); }, "Light0"},
    {"MaterialTooShort",
     [](const std::string& g) { return withLine(g, "Mat1", "70.0 100.0 40.0"); }, "Mat1"},
    {"MaterialGroupCut",
     [](const std::string& g) { return withLine(g, "Mat1", "1 2 3 4 5 6 7 8"); }, "Mat1"},
    {"MaterialNumberOutOfRange",
     [](const std::string& g) { return withLine(g, "ExtMaterial", "9"); }, "ExtMaterial"},
    {"LightingKeyMissing", [](const std::string& g) { return withoutLine(g, "IntContour"); },
     "IntContour"},
    {"TooOldVersion", [](const std::string& g) { return withLine(g, "KelProgVersion", "0.500"); },
     "", TParamStatus::NoVersion},
    {"UnreadableVersion",
     [](const std::string& g) { return withLine(g, "KelProgVersion", "four"); }, "",
     TParamStatus::NoVersion},
};

class ParamBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(ParamBadFile, IsRefusedAndChangesNothing) {
    const BadFile& c = GetParam();
    const std::string good = readFile(fixturePath("valid.kep"));
    ASSERT_FALSE(good.empty());
    {
        // Reads the unchanged fixture first, so that a refusal below can be put down to the one
        // change in the case.
        Document check;
        const TParamResult ok = check.read(good);
        ASSERT_TRUE(ok) << "the fixture itself must be good: " << ok.Message;
    }

    Document e;
    fillPicture(*e, true);
    const std::string before = e.text();
    const TKelParams params = e.params;
    // The written text cannot show everything: in Mandelbrot mode it omits the seed, for example.
    // The copy of the whole document covers such fields.
    const TKelDocument document = *e;
    const int formula = e.params.FormulaID;
    const auto fog = tableEntry(e->FogGradient, kSmallGradientSize, 500);

    TempFolder dir;
    const auto path = dir / "bad.kep";
    // The case goes through a real file because the message is also required to name its path.
    writeFile(path, c.Make(good));
    const TParamResult r = LoadParamFile(path, *e);

    EXPECT_FALSE(r);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_NE(r.Message.find(path.string()), std::string::npos) << r.Message;
    // The key is searched for with its quotes, so a message about "MaxIterationsM" does not
    // satisfy a case that expects "MaxIterations".
    if (*c.Key != '\0') {
        EXPECT_NE(r.Message.find(std::string("\"") + c.Key + "\""), std::string::npos) << r.Message;
    }
    EXPECT_EQ(e.text(), before);
    EXPECT_TRUE(*e == document);
    EXPECT_EQ(e.params.FormulaID, formula);
    EXPECT_EQ(e.params.Param, params.Param);
    EXPECT_EQ(e.params.Lights[5].Intensity, params.Lights[5].Intensity);
    EXPECT_EQ(e.params.Mats[3].Diffuse, params.Mats[3].Diffuse);
    EXPECT_EQ(tableEntry(e->FogGradient, kSmallGradientSize, 500), fog);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& tpi) { return std::string(tpi.param.Name); });

TEST(ParamRead, FixtureValuesArrive) {
    Document e;
    const TParamResult r = LoadParamFile(fixturePath("valid.kep"), *e);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(e.params.Main.MaxIterations, 2048);
    // Compared with a long double literal, so a detour through double in the parser would show
    // where long double is wider.
    EXPECT_EQ(e.params.Main.CImag, 0.156L);
    EXPECT_EQ(e.params.ShowRegions, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(e.params.OT[0].OTShape, 3);
    EXPECT_EQ(e.params.OT[0].OTScale, 0.25);
    EXPECT_EQ(e.params.OT[0].OTMinits, 1); // default
    EXPECT_EQ(e.params.NumLights, 1);
    EXPECT_EQ(e.params.Lights[1].Direction, 120);
    EXPECT_EQ(e.params.IntOctaves, 2);
    EXPECT_EQ(e->IntGradient.count(), 3);
    EXPECT_EQ(tableEntry(e->IntGradient, kRegionGradientSize, 0), MakeColor(0, 0, 128));
}

// Prepends a lower-case duplicate, a line without an equals sign and an unknown key, then adds the
// fixture's lines in reverse. The original MaxIterations=2048 is still there but comes later, so
// 4096 stands.
TEST(ParamRead, KeysIgnoreCaseOrderAndRepeats) {
    Document e;
    std::string text = readFile(fixturePath("valid.kep"));
    const auto lines = SplitParamLines(text);
    std::string reordered = "maxiterations=4096\r\nJunk line without equals\r\nUnknownKey=5\r\n";
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        reordered += *it + "\r\n";
    ASSERT_TRUE(e.read(reordered)) << e.read(reordered).Message;
    EXPECT_EQ(e.params.Main.MaxIterations, 4096); // the first of the repeated keys
    EXPECT_EQ(e.params.Main.LowBail, 2.5);
}

// Formula parameters out of range are pulled back into their row instead of refusing the file.
// ParamN in the file is Param[N-1] here: 250 becomes the maximum of row 1, "nan" the minimum of
// row 3.
TEST(ParamRead, FormulaParametersAreClampedToTheirRows) {
    Document e;
    std::string text = readFile(fixturePath("valid.kep"));
    text = withLine(text, "FormulaID", "8");
    text = withLine(text, "Param2", "250");
    text = withLine(text, "Param4", "nan");
    text = withLine(text, "Param7", "9");
    text = withLine(text, "Param9", "5");
    ASSERT_TRUE(e.read(text)) << e.read(text).Message;
    const auto formula = CreateFormula(e.params.FormulaID);
    ASSERT_NE(formula, nullptr);
    const ParamDefs& defs = formula->GetParamDefs();
    // The row count and the list checks below pin down what this test assumes about formula 8; if
    // its rows change, these fail before the clamping results mislead.
    ASSERT_EQ(defs.Rows.size(), 7u);
    ASSERT_FALSE(defs.Rows[1].isList());
    EXPECT_EQ(e.params.Param[1], defs.Rows[1].MaxValue);
    EXPECT_EQ(e.params.Param[3], defs.Rows[3].MinValue);
    EXPECT_EQ(e.params.Param[0], defs.Rows[0].DefValue); // absent
    ASSERT_TRUE(defs.Rows[6].isList());
    // A list parameter clamps to its last item: with a first value of 0 and three options that
    // would be 2.
    EXPECT_EQ(e.params.Param[6],
              defs.Rows[6].firstItemValue() + static_cast<double>(defs.Rows[6].Options.size()) - 1);
    EXPECT_EQ(e.params.Param[8], 0); // beyond the formula's count
}

// A formula number the program does not know is no reason to refuse the file. It becomes formula
// 0, and since that has no parameters, Param1 is dropped and not written again.
TEST(ParamRead, UnknownFormulaOpensAsClassic) {
    Document e;
    fillPicture(*e, false);
    std::string text = readFile(fixturePath("valid.kep"));
    text = withLine(text, "FormulaID", "60");
    text = withLine(text, "Param1", "3");
    ASSERT_TRUE(e.read(text));
    EXPECT_EQ(e.params.FormulaID, 0);
    EXPECT_EQ(e.params.Param, (std::array<double, 10>{}));
    EXPECT_EQ(valueOf(e.text(), "Param1"), "<absent>");
}

TEST(ParamRead, BlocksTheFileLacksKeepTheirValues) {
    Document e;
    fillPicture(*e, false);
    const TKelParams before = e.params;
    const std::string trap2 = e->OTGradient[1].writeText();
    std::string text = readFile(fixturePath("valid.kep"));
    // The three switches turn whole blocks off. The fixture's trap and light lines are still in
    // the text, but the reader must pass over them and keep what the filled picture had.
    text = withLine(text, "Mandelmode", "1");
    text = withLine(text, "OTEnabled", "0");
    text = withLine(text, "LightingEnabled", "0");
    ASSERT_TRUE(e.read(text));
    EXPECT_TRUE(e.params.Mandelmode);
    EXPECT_EQ(e.params.Main.CReal, before.Main.CReal); // a Mandelbrot file keeps the seed
    EXPECT_EQ(e.params.MandelOption, before.MandelOption);
    EXPECT_EQ(e.params.OT[0].OTShape, before.OT[0].OTShape);
    EXPECT_EQ(e.params.OT[1].OTPosX, before.OT[1].OTPosX);
    EXPECT_EQ(e->OTGradient[1].writeText(), trap2);
    EXPECT_EQ(e.params.NumLights, before.NumLights);
    EXPECT_EQ(e.params.FOV, before.FOV);
}

// Too many traps are cut to twelve, unlike too many lights, which refuse the file. OTShape-12
// lands in OT[11], the last one kept, and OTShape-13 is ignored.
TEST(ParamRead, TrapCountAboveTwelveReadsTwelveTraps) {
    Document e;
    std::string text = readFile(fixturePath("valid.kep"));
    text = withLine(text, "OTNumTraps", "15");
    text = withLine(text, "OTShape-12", "9");
    text = withLine(text, "OTShape-13", "11");
    ASSERT_TRUE(e.read(text));
    EXPECT_EQ(e.params.OTNumTraps, 12);
    EXPECT_EQ(e.params.OT[11].OTShape, 9);
    EXPECT_EQ(valueOf(e.text(), "OTShape-13"), "<absent>");
}

TEST(ParamRead, ShortMaterialLinesTakeGroupDefaults) {
    Document e;
    std::string text = readFile(fixturePath("valid.kep"));
    // Six values are one complete group, ending with Emission. Everything after that takes a fixed
    // default and not a value from material 1, which is copied only when the line is missing
    // altogether.
    text = withLine(text, "Mat2", "55.0 90.0 30.0 1.0 2.0 3.0");
    // Nine values end after the noise octaves. The mix of commas and points is deliberate: a
    // single comma counts as a decimal mark in these lines, although HighBail with a comma is
    // refused.
    text = withLine(text, "Mat3", "70.0 100.0 40.0 0.0 0.0 0,5 4,25 12.0 2.5 ");
    ASSERT_TRUE(e.read(text)) << e.read(text).Message;
    const TMaterialRec& m2 = e.params.Mats[1];
    EXPECT_EQ(m2.Diffuse, 55);
    EXPECT_EQ(m2.Emission, 3);
    EXPECT_EQ(m2.NoiseAmt, 0);
    EXPECT_EQ(m2.NoiseFreq, 8);
    EXPECT_FLOAT_EQ(m2.IOR, 1.33f);
    EXPECT_EQ(m2.Specular, 45);
    EXPECT_EQ(m2.Falloff, 1);
    EXPECT_EQ(m2.DiffGradMode, 1);
    EXPECT_EQ(m2.NoiseRatio, 2);
    const TMaterialRec& m3 = e.params.Mats[2];
    EXPECT_EQ(m3.Emission, 0.5f); // comma as decimal mark
    EXPECT_EQ(m3.NoiseAmt, 4.25f);
    // 2.5 becomes 2 where rounding half up would give 3.
    EXPECT_EQ(m3.NoiseOcts, 2); // rounded half to even
    // Material 4 has no line: a copy of material 1.
    EXPECT_EQ(e.params.Mats[3].Shininess, e.params.Mats[0].Shininess);
}

TEST(ParamRead, ShowRegionsTokens) {
    Document e;
    std::string text = withLine(readFile(fixturePath("valid.kep")), "ShowRegions", "1 0 1");
    ASSERT_TRUE(e.read(text));
    EXPECT_EQ(e.params.ShowRegions, (std::array<bool, 3>{true, false, true}));
    // An empty value counts as absent here and shows all three regions, while an empty CenterY
    // refuses the file.
    text = withLine(text, "ShowRegions", "");
    ASSERT_TRUE(e.read(text));
    EXPECT_EQ(e.params.ShowRegions, (std::array<bool, 3>{true, true, true}));
}

TEST(ParamRead, VersionKeys) {
    const std::string good = readFile(fixturePath("valid.kep"));
    struct Case {
        std::string Text;
        TParamStatus Status;
        int Version;
    };
    // Without the KelProgVersion line, KelVersion alone decides in the cases built from this text.
    const std::string legacy = withoutLine(good, "KelProgVersion");
    // Version 700 is accepted and 500 is not, yet the refused number is still reported. With
    // neither key the version is 0, and an unreadable KelProgVersion falls back to KelVersion.
    const Case cases[] = {
        {good, TParamStatus::Applied, 4210},
        {withLine(legacy, "KelVersion", "700"), TParamStatus::Applied, 700},
        {withLine(legacy, "KelVersion", "500"), TParamStatus::NoVersion, 500},
        {legacy, TParamStatus::NoVersion, 0},
        {withLine(withLine(good, "KelProgVersion", "x"), "KelVersion", "3000"),
         TParamStatus::Applied, 3000},
    };
    for (const Case& c : cases) {
        Document e;
        // A value that differs from the fixture's 2048, so the check at the end of the loop tells
        // an applied file from a refused one.
        e.params.Main.MaxIterations = 99;
        const TParamResult r = e.read(c.Text);
        EXPECT_EQ(r.Status, c.Status) << r.Message;
        EXPECT_EQ(r.Version, c.Version);
        EXPECT_EQ(e.params.Main.MaxIterations, r ? 2048 : 99);
    }
}

TEST(ParamRead, OlderVersionsAreTranslated) {
    const std::string good = readFile(fixturePath("valid.kep"));
    {
        // Before 1202 the contour numbers had other meanings.
        Document e;
        // "1.100" is version 1100, below the 1202 limit. Contour 4 becomes 1 with the depth
        // negated from 50 to -50, and contour 5 becomes 4.
        std::string text = withLine(good, "KelProgVersion", "1.100");
        text = withLine(text, "ExtContour", "4");
        text = withLine(text, "ExtDepth", "50.00");
        text = withLine(text, "IntContour", "5");
        ASSERT_TRUE(e.read(text));
        EXPECT_EQ(e.params.ExtContour, 1);
        EXPECT_EQ(e.params.ExtDepth, -50);
        EXPECT_EQ(e.params.IntContour, 4);
        EXPECT_EQ(e.params.IntDepth, 100);
    }
    // Skipped when the build does not offer the formula, since its number would then not survive
    // the read.
    if (FormulaAvailable(5)) {
        // 57 in files from 4100 to 4200 meant Devanian; so did 4 before 860.
        Document e;
        // "4.150" is 4150, inside the range in which 57 has to be translated to 5.
        ASSERT_TRUE(e.read(withLine(withLine(good, "KelProgVersion", "4.150"), "FormulaID", "57")));
        EXPECT_EQ(e.params.FormulaID, 5);
        std::string text = withLine(withLine(good, "KelVersion", "800"), "FormulaID", "4");
        // The newer key has to go, or its version would be used instead of the 800 given by
        // KelVersion.
        text = withoutLine(text, "KelProgVersion");
        text = withLine(withLine(text, "Param3", "0"), "Param5", "0");
        ASSERT_TRUE(e.read(text));
        EXPECT_EQ(e.params.FormulaID, 5);
        // Param5 is 0 in the file but arrives as 1, so more than the formula number differs from
        // the text.
        EXPECT_EQ(e.params.Param[4], 1);
    }
    if (FormulaAvailable(18)) {
        Document e;
        std::string text = withLine(withLine(good, "KelProgVersion", "3.000"), "FormulaID", "18");
        // The same HighBail line arrives as 3 from version 3000 and as 6 from version 3101, so the
        // translation must stop between the two.
        ASSERT_TRUE(e.read(text));
        EXPECT_EQ(e.params.Main.HighBail, 3);
        ASSERT_TRUE(e.read(withLine(text, "KelProgVersion", "3.101")));
        EXPECT_EQ(e.params.Main.HighBail, 6);
    }
}

// The order of the reads matters: the preset 7 can be checked only before a read with FldCentered
// replaces it. The older key is inverted, 0 giving pattern 1 and 1 giving pattern 0.
TEST(ParamRead, FieldLinePatternFromOlderCentredKey) {
    Document e;
    e.params.FldPattern = 7;
    std::string text = withoutLine(readFile(fixturePath("valid.kep")), "FldPattern");
    ASSERT_TRUE(e.read(text));
    EXPECT_EQ(e.params.FldPattern, 7); // neither key: unchanged
    ASSERT_TRUE(e.read(withLine(text, "FldCentered", "0")));
    EXPECT_EQ(e.params.FldPattern, 1);
    ASSERT_TRUE(e.read(withLine(text, "FldCentered", "1")));
    EXPECT_EQ(e.params.FldPattern, 0);
}

TEST(ParamRead, ZoomAndScale) {
    const std::string good = readFile(fixturePath("valid.kep"));
    Document e;
    // No Zoom: the scale gives the zoom, and is not allowed below 1e-15.
    ASSERT_TRUE(e.read(withLine(withoutLine(good, "Zoom"), "Scale", "0.025000000000000")));
    EXPECT_NEAR(static_cast<double>(e.params.Zoom), 2.0, 1e-12);
    ASSERT_TRUE(e.read(withLine(withoutLine(good, "Zoom"), "Scale", "0.000000000000000")));
    EXPECT_EQ(e.params.Scale, 1e-15L);
    // Zoom alone gives the scale.
    ASSERT_TRUE(e.read(withLine(withoutLine(good, "Scale"), "Zoom", "3.0000")));
    EXPECT_NEAR(static_cast<double>(e.params.Scale), 0.0025, 1e-15);
    // A scale that agrees with the zoom keeps its finer digits; one that does not is ignored.
    ASSERT_TRUE(e.read(withLine(withLine(good, "Zoom", "1.2346"), "Scale", "0.145673316796345")));
    EXPECT_EQ(e.params.Scale, 0.145673316796345L);
    ASSERT_TRUE(e.read(withLine(withLine(good, "Zoom", "1.0000"), "Scale", "0.145673316796345")));
    EXPECT_NEAR(static_cast<double>(e.params.Scale), 0.25, 1e-15);
    // A zoom with more than four decimals: the view it gives is saved and read back as it is.
    for (const char* zoom : {"0.50008", "0.50002", "0.499951"}) {
        ASSERT_TRUE(e.read(withLine(withLine(good, "Zoom", zoom), "Scale", "0.790569415042095")));
        Document again;
        ASSERT_TRUE(again.read(e.text()));
        EXPECT_EQ(again.text(), e.text()) << zoom;
    }
    // Neither: the scale is the missing key.
    const TParamResult r = e.read(withoutLine(withoutLine(good, "Zoom"), "Scale"));
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("\"Scale\""), std::string::npos);
}

// The leading number of a gradient is its version. An unknown one skips the gradient and the file
// still loads, while a malformed gradient of a known version refuses the whole file.
TEST(ParamRead, UnknownGradientVersionLeavesGradient) {
    Document e;
    const std::string before = e->ExtGradient.writeText();
    ASSERT_TRUE(
        e.read(withLine(readFile(fixturePath("valid.kep")), "ExtGradient", "7 2 0 0 0 1 0 0 ")));
    EXPECT_EQ(e->ExtGradient.writeText(), before);
}

TEST(NumberText, FixedDecimalsAndParsing) {
    EXPECT_EQ(FormatFixed(5, 3), "5.000");
    // A negative number that rounds to zero loses its sign, so no "-0.000" gets into a file.
    EXPECT_EQ(FormatFixed(-0.00001L, 3), "0.000");
    EXPECT_EQ(FormatFixed(-1.25L, 1), "-1.2"); // ties to even, as the binary value is exact
    // NaN has no decimal text the reader would take, so it is written as zero.
    EXPECT_EQ(FormatFixed(NAN, 2), "0.00");
    // 301 digits before the point, the point itself and one decimal make 303 characters; a small
    // fixed buffer would not hold them.
    EXPECT_EQ(FormatFixed(1e300L, 1).size(), 303u);
    Extended v = 0;
    EXPECT_TRUE(ParseDecimal("-12.5e1", v));
    EXPECT_EQ(v, -125);
    EXPECT_TRUE(ParseDecimal("+3", v));
    EXPECT_FALSE(ParseDecimal("3,5", v));
    EXPECT_FALSE(ParseDecimal("", v));
    EXPECT_FALSE(ParseDecimal("1.5x", v));
    // The token form takes a comma as decimal mark, which ParseDecimal refuses above. It does not
    // handle grouping, so "1.000,5" fails.
    EXPECT_TRUE(ParseDecimalToken("3,5", v));
    EXPECT_EQ(v, 3.5);
    EXPECT_FALSE(ParseDecimalToken("1.000,5", v));
    long long n = 0;
    EXPECT_TRUE(ParseInteger("-42", n));
    EXPECT_EQ(n, -42);
    // A fraction is refused even when it is zero; integers are not parsed as decimals and rounded.
    EXPECT_FALSE(ParseInteger("4.0", n));
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

TEST(ParamRead, LightAndMaterialValuesOutsideTheirRangesAreRefusedWithTheKey) {
    struct Row {
        const char* key;
        const char* value;
        // For lights and ExtDepth this is the offending text in single quotes; for materials it is
        // the field name, since a line of up to 21 numbers needs to say which one is wrong.
        const char* mentions;  // besides the key
    };
    // Each row has one value out of range, with the others left acceptable, so the message can be
    // tied to that value. In the Mat1 rows these are the 14th value, IOR at 0.0, the first,
    // Diffuse at 400.0, and the 17th, DiffGradMode at 7.
    const Row rows[] = {
        {"Light1", "900.0 16777215 1 120.0 60.0", "'900.0'"},
        {"Light1", "80.0 16777215 1 120.0 95.0", "'95.0'"},
        {"Light0", "-600.0 16777215 1", "'-600.0'"},
        {"Mat1", "70.0 100.0 40.0 0.0 0.0 0.0 0.0 8.00 0 0 0.0 0 0.0 0.0 1.00 30.0 1 1 0.0 0 2.00 ", "IOR"},
        {"Mat1", "400.0 100.0 40.0 0.0 0.0 0.0", "Diffuse"},
        {"Mat1", "70.0 100.0 40.0 0.0 0.0 0.0 0.0 8.00 0 0 0.0 0 0.0 1.3 1.00 30.0 7 1 0.0 0 2.00 ", "DiffGradMode"},
        {"ExtDepth", "301", "'301'"},
    };
    for (const Row& r : rows) {
        // Adds the key to failure output, as all rows share the assertions below.
        SCOPED_TRACE(r.key);
        Document e;
        const std::string text = withLine(readFile(fixturePath("valid.kep")), r.key, r.value);
        const auto result = e.read(text);
        // A row that is wrongly accepted ends the whole test here, so the rows after it do not
        // run.
        ASSERT_FALSE(result);
        EXPECT_NE(result.Message.find(std::string("\"") + r.key + "\""), std::string::npos) << result.Message;
        EXPECT_NE(result.Message.find(r.mentions), std::string::npos) << result.Message;
        EXPECT_NE(result.Message.find("outside the accepted range"), std::string::npos) << result.Message;
    }
    // The edges of the ranges are accepted.
    Document e;
    // -500 and -90 are accepted, where -600 for light 0 and 95 for light 1 were refused above.
    std::string text = withLine(readFile(fixturePath("valid.kep")), "Light1", "-500.0 16777215 1 120.0 -90.0");
    text = withLine(text, "Mat1", "300.0 0.0 -100.0 300.0 -100.0 500.0 0.0 8.00 0 0 0.0 0 300.0 5.0 -10.00 0.0 3 0 0.0 0 16.00 ");
    ASSERT_TRUE(e.read(text)) << e.read(text).Message;
    // Confirms that values at the edge arrive unchanged, not merely that the read succeeds.
    EXPECT_EQ(e.params.Lights[1].Intensity, -500);
    EXPECT_EQ(e.params.Mats[0].IOR, 5);
}

}  // namespace
}  // namespace kel::test
