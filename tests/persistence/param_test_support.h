/*
 * Gives parameter tests a picture to fill, a round trip through parameter text, and ways to tamper
 * with that text. A typical path fills one Document, turns it into text, optionally edits a line
 * by key, then reads the text into the same or another Document and compares values. The text
 * helpers split with SplitParamLines, as reading does, and treat a line as a key, an equals sign
 * and a value. File helpers work on raw bytes, with scratch files kept in a per-test folder.
 */
#pragma once

// A document, helpers to write and read parameter texts, and a picture whose every block
// holds values other than the defaults.

#include "model/document.h"
#include "model/view.h"
#include "persistence/param_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kel::test {

// A new picture's document; `params` is its parameter set.
struct Document {
    TKelDocument doc;
    // Bound to the P inside this object's own doc, so writes through either name reach the same
    // parameters.
    TKelParams& params = doc.P;

    Document() = default;
    // An implicit copy would leave params referring to the source's doc, and dangling once the
    // source is gone. Deleting the copy also suppresses the implicit move.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    TKelDocument& operator*() { return doc; }
    TKelDocument* operator->() { return &doc; }

    std::string text() const {
        TParamLines lines;
        WriteParams(doc, lines);
        return ParamLinesText(lines);
    }
    // Reads into the existing doc without replacing it first, so a test that needs a clean start
    // must use a new Document.
    TParamResult read(const std::string& text, std::string_view source = "test.kep") {
        return ReadParams(SplitParamLines(text), doc, source);
    }
};

// Entry `index` of a `size`-entry table sampled from `g`, as a render samples it.
inline TColorRec tableEntry(const TGradientSrc& g, int size, int index) {
    TFGradient table(size, &g);
    // Refresh comes before the lookup so that the entry is taken from a table refreshed for this
    // gradient.
    table.Refresh();
    return table.LookupIndex(index);
}

inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(KEL_TEST_DATA) / "persistence" / name;
}

inline std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps CRLF pairs intact on Windows, so exact text comparisons work. A file that
    // can't be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder under the test temp folder, removed by the destructor.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // GoogleTest returns null here when no test is running, so a TempFolder must be created
        // while a test is executing.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("kel_params_") + info->test_suite_name() + "_" + info->name();
        // Parameterised test names contain slashes, which would otherwise create nested folders:
        // "Suite/Case_Name/0" becomes "Suite_Case_Name_0".
        for (char& c : name)
            if (c == '/' || c == '*') c = '_';
        path = std::filesystem::path(::testing::TempDir()) / name;
        // Clears what an aborted earlier run of the same test may have left, since the name is the
        // same on each run.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload reports failure without throwing a filesystem error; an
        // exception leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The value of `key` in a parameter text, or "<absent>".
inline std::string valueOf(const std::string& text, const std::string& key) {
    const auto lines = SplitParamLines(text);
    for (const auto& l : lines)
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    return "<absent>";
}

// Replaces the line of `key` (the whole line when `value` is empty and `remove` set).
inline std::string withLine(const std::string& text, const std::string& key,
                            const std::string& value, bool remove = false) {
    std::string out;
    bool found = false;
    for (const auto& l : SplitParamLines(text)) {
        if (!found && l.rfind(key + "=", 0) == 0) {
            found = true;
            if (!remove) out += key + "=" + value + "\r\n";
            continue;
        }
        out += l + "\r\n";
    }
    // A missing key is appended at the end, so a test can also add keys; removing a missing key
    // adds nothing.
    if (!found && !remove) out += key + "=" + value + "\r\n";
    return out;
}

inline std::string withoutLine(const std::string& text, const std::string& key) {
    return withLine(text, key, "", true);
}

// Sets values other than the defaults in every block: view, iteration, formula, colouring,
// three orbit traps with their lighting, lighting with three lights and four materials,
// fog and every gradient.
inline void fillPicture(TKelDocument& d, bool mandel) {
    TKelParams& p = d.P;
    p.Mandelmode = mandel;
    p.Main.MaxIterations = 3000;
    p.Main.MaxIterationsM = 777;
    p.Main.HighBail = 7.125;
    p.Main.LowBail = 3.5;
    // The L suffix keeps the literal from being rounded to double before it is assigned.
    p.Main.CReal = -0.745428123456789012L;
    p.Main.CImag = 0.113009876543210987L;
    p.Main.MandelCritPoint1 = 3;
    p.Main.MandelCritPoint2 = 2;
    p.MandelOption = 2;
    p.UseSameCP = true;
    p.Zoom = 2.7183L;
    // Derived from Zoom, so it must follow that assignment to keep the two consistent.
    p.Scale = ScaleOfZoom(p.Zoom);
    p.CenterX = -1.2345678901234567L;
    p.CenterY = 0.00012345678901234L;
    p.FlipVertical = true;
    p.ViewAngle = 33.25L;
    p.ShowRegions = {true, false, true};

    p.FormulaID = 8;
    p.Param = {3, 1.2345678901, -2, -0.5, 4, 99.0000000001, 2, 0, 0, 0};

    p.BndThickness = 1.25;
    p.BndAlpha = 2;
    p.ExtDE = true;
    p.ExtDensity = -2.5;
    p.ExtOffset = 0.333333;
    p.ExtWrap = true;
    p.ExtDECurve = 3;
    p.ExtPotlCurve = 5;
    p.ExtTexture = 0.75;
    // Paired fields get different numbers, here 17 and 21, so swapping them in writing or reading
    // would show.
    p.ExtPat1 = 17;
    p.ExtPat2 = 21;
    p.ExtAlt1 = true;
    p.ExtSkew2 = -1.5;
    p.ExtFreqR = 3;
    p.ExtFreqLong = 5;
    p.ExtMix = 0.25;
    p.ExtBlend = -0.5;
    p.ExtPatWave = 1.125;
    p.ExtWaveType = 7;
    p.ExtPatPower = -3.25;
    p.ExtClip = 0.5;
    p.ExtFlipTexture = true;
    p.IntDensity = 12.5;
    p.IntDE = 2;
    p.IntCurve = 4;
    p.IntOctaves = -3;
    p.IntOctRatio = 2.5;
    p.IntPattern1 = 29;
    p.IntPattern2 = 22;
    p.IntAgate = true;
    p.BasinFldMask = -2;
    p.CycleShift = 0.125;
    p.SetCurve = 7;
    p.SetGrad = 3;
    p.SetMeanZIter = 4;
    p.SetDensity = 2.5;
    p.FieldLines = true;
    p.FldNumber = 12;
    p.FldPhase = 90;
    p.FldTwist = 0.12345678;
    p.FldPattern = 1;
    p.FldPatFreq = 3;
    p.FldShift = 0.5;
    p.TurbAmtBase = 1.5;
    p.TurbPattern1 = 16;
    p.TurbOctaves = 4;
    p.ExtFibers = true;
    p.FiberSmooth = false;
    p.FiberMerge = 0.5;
    p.FiberAltFreq = 2.5;

    p.OTEnabled = true;
    p.OTMode = 2;
    p.OTNumTraps = 3;
    // Several fields vary with t so that mixed-up traps are noticed: shapes are 5, 6, 7, materials
    // 1, 2, 3 and clip materials 4, 3, 2. OTFirst is true just for index 1 and OTHardFade just for
    // index 2.
    for (int t = 0; t < 3; ++t) {
        TOrbitTrapParams& o = p.OT[static_cast<size_t>(t)];
        o.OTShape = 5 + t;
        o.OTMinits = 2 + t;
        o.OTPosX = 0.12345 * (t + 1);
        o.OTScale = 0.1234567;
        o.OTAngle = 45.5;
        o.OTFirst = t == 1;
        o.OTPattern1 = 44;
        o.OTOctaves = 2;
        o.OTGradWrap = true;
        o.OTDensity = 3.5;
        o.OTTurbPhase = 0.25;
        o.OTHardFade = t == 2;
        o.OTPartOffset = 0.125;
        o.OTMaterial = 1 + t;
        o.OTClipMaterial = 4 - t;
        o.OTContour = 2;
        o.OTDepth = -50.5f;
        o.OTClipCT = false;
        d.OTGradient[static_cast<size_t>(t)] =
            TwoColourGradient(MakeColor(10 * t, 20, 30), MakeColor(200, 100, 50 + t));
    }

    p.LightingEnabled = true;
    p.LightBoundary = true;
    p.FOV = 45.5f;
    p.EnvMapGamma = 1.25f;
    p.ReflectionSrc = "maps/sky env.png";
    p.ExtContour = 3;
    p.ExtDepth = 150.25f;
    p.ExtBumpRippleFreq = 2.125f;
    p.IntContour = 2;
    p.IntTextBumpPowerMid = true;
    p.LightSetCurve = 2;
    p.SetMaterial = 3;
    p.SetDepth = 80.5f;
    p.ExtMaterial = 2;
    p.ExtClipMaterial = 2;
    p.IntMaterial = 4;
    p.FldMaterial = 1;
    p.SyncOT = false;
    p.NumLights = 3;
    // Entry 0 gets intensity and colour alone; the three lights counted by NumLights use indices 1
    // to 3.
    p.Lights[0].Intensity = 12.5f;
    p.Lights[0].Color = 0x102030;
    for (int n = 1; n <= 3; ++n) {
        TLightSrc& l = p.Lights[static_cast<size_t>(n)];
        l.Intensity = 40.5f + n;
        l.Color = 0xFF8000u + static_cast<uint32_t>(n);
        l.On = n != 2;
        l.Direction = 30.5f * n;
        l.Elevation = -10.5f + n;
        // Called after Direction and Elevation are set, so it works on their final values.
        l.computeVector();
    }
    p.MatSync = false;
    // Diffuse and one channel in each gradient carry k, which tells the materials apart: material
    // 2 has Diffuse 62.5.
    for (int k = 0; k < kMaterialCount; ++k) {
        TMaterialRec& m = p.Mats[static_cast<size_t>(k)];
        m.Diffuse = 60.5f + k;
        m.Metallic = 10.5f;
        m.NoiseAmt = 5.5f;
        m.NoiseFreq = 12.25f;
        m.NoiseOcts = 3;
        m.NoiseType = 2;
        m.NoisePowerMid = true;
        m.IOR = 1.5f;
        m.Falloff = 0.75f;
        m.Specular = 25.5f;
        m.SpecGradMode = 2;
        m.NoiseOctRotate = true;
        m.NoiseRatio = 2.5f;
        d.MatDiffGradient[static_cast<size_t>(k)] =
            TwoColourGradient(MakeColor(k, 2, 3), MakeColor(250, 240, 230));
        d.MatSpecGradient[static_cast<size_t>(k)] =
            TwoColourGradient(MakeColor(9, 8, k), MakeColor(5, 6, 7));
    }
    p.FogAmt = 0.25f;
    p.FogStart = 12.5f;
    p.FogCurve = 1.125f;
    d.FogGradient = TwoColourGradient(MakeColor(1, 2, 3), MakeColor(4, 5, 6));
    d.ExtGradient = TwoColourGradient(MakeColor(0, 64, 0), MakeColor(255, 128, 0));
    // Node edits must follow the assignment above, which replaces the whole gradient.
    d.ExtGradient.node(0).Freq = 3;
    d.ExtGradient.node(0).Mid = 0.25f;
    // Adds to the gradient already in the document instead of replacing it, so the result depends
    // on what it held before the call.
    d.IntGradient.addNode(MakeColor(12, 34, 56), 0.4f);
    d.BndGradient = TwoColourGradient(MakeColor(7, 7, 7), MakeColor(70, 70, 70));
    d.FldGradient = TwoColourGradient(MakeColor(100, 0, 100), MakeColor(0, 100, 0));
}

} // namespace kel::test
