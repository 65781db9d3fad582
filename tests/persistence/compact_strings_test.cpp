// Compact strings: every group survives a write and a read unchanged, older versions
// read into the values they meant, locks and options keep what they protect, and
// malformed strings change nothing.

#include "persistence/compact_strings.h"

#include "formulas/registry.h"
#include "model/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace kel {
namespace {

// Values that every field's decimals hold exactly, distinct from field to field.
double real(int k) { return ((k * 5) % 37) * 0.5 - 4.0; }
// Yields 1 to 23. Because 7 and 23 share no factor, 23 numbers in a row give 23 different values:
// k = 1 gives 8, k = 2 gives 15, k = 4 gives 6.
int integer(int k) { return (k * 7) % 23 + 1; }
// On for one k in three, so a run of switches holds both states and two swapped ones are often
// noticed.
bool flag(int k) { return k % 3 == 0; }

// Each assignment takes the next k, so a value depends on its place in the list, and a line put in
// the middle changes all later ones. With seed 100, BndAlpha uses k = 101 and becomes 18. The list
// uses 89 numbers; seeds 100 apart therefore do not overlap.
void perturbRegions(TKelParams& x, int seed) {
    int k = seed;
    x.BndAlpha = integer(++k);
    x.ExtDE = flag(++k);
    x.ExtWrap = flag(++k);
    x.ExtDECurve = integer(++k);
    x.ExtPotlCurve = integer(++k);
    x.ExtPat1 = integer(++k);
    x.ExtPat2 = integer(++k);
    x.ExtAlt1 = flag(++k);
    x.ExtAlt2 = flag(++k);
    x.ExtFreqR = integer(++k);
    x.ExtFreqLong = integer(++k);
    x.ExtWaveType = integer(++k);
    x.IntCurve = integer(++k);
    x.IntWrap = flag(++k);
    x.FieldLines = flag(++k);
    x.FldNumber = integer(++k);
    x.FldPhase = integer(++k);
    x.FldWrap = flag(++k);
    x.BndThickness = real(++k);
    x.ExtDensity = real(++k);
    x.ExtOffset = real(++k);
    x.ExtTexture = real(++k);
    x.ExtSkew1 = real(++k);
    x.ExtSkew2 = real(++k);
    x.ExtMix = real(++k);
    x.ExtBlend = real(++k);
    x.ExtPatWave = real(++k);
    x.ExtPatPower = real(++k);
    x.IntDensity = real(++k);
    x.IntOffset = real(++k);
    x.FldTwist = real(++k);
    x.FldThickness = real(++k);
    x.FldTransition = real(++k);
    x.FldDensityLat = real(++k);
    x.FldDensityLong = real(++k);
    x.FldWave = real(++k);
    x.FldThickMod = real(++k);
    x.FldOffset = real(++k);
    x.ExtPatPowerMid = flag(++k);
    x.FldPatFreq = integer(++k);
    x.ExtFibers = flag(++k);
    x.FiberSine = flag(++k);
    x.FiberSmooth = flag(++k);
    x.FiberAltFlip = flag(++k);
    x.FiberMerge = real(++k);
    x.FiberShear = real(++k);
    x.FiberDensity = real(++k);
    x.FiberAltFreq = real(++k);
    x.IntDE = integer(++k);
    x.ExtFlipTexture = flag(++k);
    x.ExtClip = real(++k);
    x.FldShift = real(++k);
    x.IntTextureMix = real(++k);
    x.IntPatPower = real(++k);
    x.IntPatPowerMid = flag(++k);
    x.IntOctaves = integer(++k);
    x.IntOctRatio = real(++k);
    x.IntOctRoughness = real(++k);
    x.IntBlend = real(++k);
    x.IntVariation1 = real(++k);
    x.IntSkew = real(++k);
    x.IntRotate = integer(++k);
    x.IntPat2Freq = real(++k);
    x.IntPat2Amt = real(++k);
    x.IntPatFreqLong = real(++k);
    x.IntPatFreqLat = real(++k);
    x.IntPattern1 = integer(++k);
    x.IntPattern2 = integer(++k);
    x.IntShift1 = flag(++k);
    x.IntAgate = flag(++k);
    x.TurbAmtBase = real(++k);
    x.TurbAmtTexture = real(++k);
    x.TurbAmtField = real(++k);
    x.TurbPattern1 = integer(++k);
    x.TurbFreqLong = real(++k);
    x.TurbFreqLat = real(++k);
    x.TurbOctaves = integer(++k);
    x.TurbOctRatio = real(++k);
    x.TurbOctRough = real(++k);
    x.BasinFldMask = integer(++k);
    x.BasinTextMask = integer(++k);
    x.BasinShift = real(++k);
    x.CycleShift = real(++k);
    x.SetCurve = integer(++k);
    x.SetGrad = integer(++k);
    x.SetMeanZIter = integer(++k);
    x.SetGradWrap = flag(++k);
    x.SetDensity = real(++k);
    x.SetOffset = real(++k);
}

// Uses 56 numbers after the seed, which is why the caller spaces its traps by 60. The order is
// also that of the tokens picked out in the trap string test, so field n is found at token index n
// there.
void perturbTrapColouring(TOrbitTrapParams& x, int seed) {
    int k = seed;
    x.OTShape = integer(++k);
    x.OTMinits = integer(++k);
    x.OTMaxits = integer(++k);
    x.OTPosX = real(++k);
    x.OTPosY = real(++k);
    x.OTScale = real(++k);
    x.OTAspect = real(++k);
    x.OTAngle = real(++k);
    x.OTHole = real(++k);
    x.OTVariation = real(++k);
    x.OTIterstep = integer(++k);
    x.OTIterAngle = real(++k);
    x.OTBackregion = integer(++k);
    x.OTFirst = flag(++k);
    x.OTBaseType = integer(++k);
    x.OTPattern1 = integer(++k);
    x.OTOctaves = integer(++k);
    x.OTRotate = integer(++k);
    x.OTPattern2 = integer(++k);
    x.OTTurbPattern1 = integer(++k);
    x.OTTurbOctaves = integer(++k);
    x.OTGradWrap = flag(++k);
    x.OTCentered = flag(++k);
    x.OTPolar = flag(++k);
    x.OTTexturePowerMid = flag(++k);
    x.OTPatAlt = flag(++k);
    x.OTAgate = flag(++k);
    x.OTDensity = real(++k);
    x.OTOffset = real(++k);
    x.OTShift = real(++k);
    x.OTTexture = real(++k);
    x.OTTexturePower = real(++k);
    x.OTClip = real(++k);
    x.OTPatFreqLat = real(++k);
    x.OTPatFreqLong = real(++k);
    x.OTVariation1 = real(++k);
    x.OTOctRatio = real(++k);
    x.OTOctRoughness = real(++k);
    x.OTSkew = real(++k);
    x.OTBlend = real(++k);
    x.OTPat2Freq = real(++k);
    x.OTPat2Amt = real(++k);
    x.OTTextureCurve = real(++k);
    x.OTTurbAmtTexture = real(++k);
    x.OTTurbFreqLong = real(++k);
    x.OTTurbFreqLat = real(++k);
    x.OTTurbOctRough = real(++k);
    x.OTTurbOctRatio = real(++k);
    x.OTShiftLat = real(++k);
    x.OTShiftLong = real(++k);
    x.OTTurbPhase = real(++k);
    x.OTTextureFade = real(++k);
    x.OTMoveLat = real(++k);
    x.OTMoveLong = real(++k);
    x.OTHardFade = flag(++k);
    x.OTPartOffset = real(++k);
}

// Kept apart from the colouring because a trap string leaves these keys alone, while a lighting
// string carries them. The two material numbers set here can reach 23; perturbLighting replaces
// them with numbers from 1 to 4.
void perturbTrapLighting(TOrbitTrapParams& x, int seed) {
    int k = seed;
    x.OTMaterial = integer(++k);
    x.OTContour = integer(++k);
    x.OTClipMaterial = integer(++k);
    x.OTBumpPowerMid = flag(++k);
    x.OTClipCT = flag(++k);
    x.OTDepth = real(++k);
    x.OTPower = real(++k);
    x.OTBump = real(++k);
    x.OTBumpPower = real(++k);
}

// Materials are seeded 10 apart, so their ranges of k overlap, yet each numeric field still
// differs from one material to the next: real() moves by 50 mod 37 = 13 places and integer() by 70
// mod 23 = 1.
void perturbMaterial(TMaterialRec& x, int seed) {
    int k = seed;
    x.Diffuse = real(++k);
    x.DiffuseColor = real(++k);
    x.Shininess = real(++k);
    x.Metallic = real(++k);
    x.Reflection = real(++k);
    x.Emission = real(++k);
    x.NoiseAmt = real(++k);
    x.NoiseFreq = real(++k);
    x.NoiseOcts = integer(++k);
    x.NoiseType = integer(++k);
    x.NoisePower = real(++k);
    x.NoisePowerMid = flag(++k);
    x.Refraction = real(++k);
    x.IOR = real(++k);
    x.Falloff = real(++k);
    x.Specular = real(++k);
    x.DiffGradMode = integer(++k);
    x.SpecGradMode = integer(++k);
    x.NoiseRot = real(++k);
    x.NoiseOctRotate = flag(++k);
    x.NoiseRatio = real(++k);
}

TGradientSrc gradientOf(int seed) {
    TGradientSrc g = TwoColourGradient(MakeColor(seed * 11 % 256, 40, 200), MakeColor(10, seed * 29 % 256, 90));
    // The third node lies between 0.25 and 0.6875, clear of the end nodes. Seed 3 puts the colour
    // (3, 128, 252) at 0.4375. A third node also shows a reader that handles only two.
    g.addNode(MakeColor(seed % 256, 128, 255 - seed % 256), 0.25f + 0.0625f * static_cast<float>(seed % 8));
    return g;
}

// An available formula with at least `rows` parameters and a value for each that is not
// its default.
int formulaWithRows(int rows) {
    // The lowest matching number wins, so the choice is the same on each run of the same registry.
    for (int id = 0; id < kFormulaCount; ++id)
        if (FormulaAvailable(id) && static_cast<int>(CreateFormula(id)->GetParamDefs().Rows.size()) >= rows) return id;
    // With no match the answer is formula 0, which can have fewer rows than asked for.
    return 0;
}

void setFormula(TKelParams& p, int id) {
    p.FormulaID = id;
    // Clears the values of the previous formula, so that entries beyond the rows of this one are
    // 0.
    p.Param = {};
    const auto rows = CreateFormula(id)->GetParamDefs().Rows;
    for (std::size_t i = 0; i < rows.size() && i < p.Param.size(); ++i) {
        const TParamDef& r = rows[i];
        // A list takes one of its own items, since a default plus 0.5 need not be an item. Other
        // values move up by 0.5 and are clamped to the row's range: a default of 1 gives 1.5, and
        // one already at its maximum stays there.
        p.Param[i] = r.isList() ? r.firstItemValue() : std::clamp(static_cast<double>(r.DefValue) + 0.5, static_cast<double>(r.MinValue), static_cast<double>(r.MaxValue));
    }
}

// Fills what a lighting string carries. The two flags decide how much of it is written, so the
// caller chooses them, and the materials below are made to agree with matSync.
void perturbLighting(TKelDocument& d, int seed, bool matSync, bool syncOT) {
    TKelParams& p = d.P;
    p.LightBoundary = seed % 2 == 1;
    p.ExtContour = seed % 3;
    p.IntContour = 2;
    p.IntAddBump = true;
    p.ExtBumpPowerMid = true;
    p.MatSync = matSync;
    p.IntTextBumpPowerMid = true;
    p.ExtDepth = 50.5f + static_cast<float>(seed);
    p.IntDepth = -20;
    p.ExtBump = 1.5f;
    p.IntBump = 2.5f;
    p.IntBumpPower = 3.5f;
    p.ExtBumpPower = 4;
    p.ExtBumpRipple = 0.5f;
    p.ExtBumpRippleFreq = 2.25f;
    p.FOV = 40.5f;
    p.PanEnvMapH = 10.5f;
    p.EnvMapGamma = 1.25f;
    p.IntTextureBump = 0.5f;
    p.IntTextBumpPower = 1.5f;
    p.PanEnvMapV = -5.5f;
    p.LightSetCurve = 2;
    p.SetMaterial = 3;
    p.SetDepth = 60.5f;
    p.FillLight = 12.5f;
    p.FogAmt = 0.25f;
    p.FogStart = 10.5f;
    p.FogCurve = 0.125f;
    p.ExtMaterial = 1;
    p.ExtClipMaterial = 4;
    p.IntMaterial = 2;
    p.FldMaterial = 3;
    p.SyncOT = syncOT;
    for (int t = 0; t < kMaxOrbitTraps; ++t) {
        TOrbitTrapParams& ot = p.OT[static_cast<size_t>(t)];
        perturbTrapLighting(ot, seed + t);
        // Both numbers stay within 1 to 4 and differ from each other, so a swap shows: seed 1 and
        // trap 0 give 2 and 3.
        ot.OTMaterial = 1 + (seed + t) % 4;
        ot.OTClipMaterial = 1 + (seed + t + 1) % 4;
    }
    p.NumLights = 3;
    // The end is inclusive: light 0 is the ambient light and is not counted in NumLights, so three
    // lights fill the indices 0 to 3.
    for (int n = 0; n <= 3; ++n) {
        TLightSrc& l = p.Lights[static_cast<size_t>(n)];
        l.Intensity = 10.5f * static_cast<float>(n + 1);
        // Even the largest factor gives 0x4080C0 plus a small seed, which fits 24 bits.
        l.Color = static_cast<uint32_t>(0x102030 * (n + 1) + seed);
        l.On = n != 2;
        // The ambient light has no direction, and a reader leaves these two keys of it alone.
        if (n > 0) {
            l.Direction = 30.5f * static_cast<float>(n);
            l.Elevation = 15.5f * static_cast<float>(n) - 20;
        }
        // The vector is derived from the angles, so it is computed after them. A stale one could
        // make two lights with equal settings compare as different.
        l.computeVector();
    }
    for (int k = 0; k < kMaterialCount; ++k) {
        const auto i = static_cast<size_t>(k);
        perturbMaterial(p.Mats[i], seed + 10 * k);
        d.MatDiffGradient[i] = gradientOf(seed + 3 * k);
        d.MatSpecGradient[i] = gradientOf(seed + 3 * k + 1);
        // Synced materials must be equal in the document too, because it is compared as a whole
        // after the read. Material 0 is complete by now, as the loop runs upwards.
        if (matSync && k > 0) {
            p.Mats[i] = p.Mats[0];
            d.MatDiffGradient[i] = d.MatDiffGradient[0];
            d.MatSpecGradient[i] = d.MatSpecGradient[0];
        }
    }
    // The blank in the name checks that the string does not split it into two tokens.
    p.ReflectionSrc = "maps/sky " + std::to_string(seed) + ".jpg";
    d.FogGradient = gradientOf(seed + 50);
}

struct DocCase {
    const char* name;
    TKelDocument doc;
};

// Documents whose every group differs from the defaults and from each other.
std::vector<DocCase> documents() {
    std::vector<DocCase> cases;
    // Seed 1 is a Julia picture with three traps and separate materials, seed 2 a Mandelbrot
    // picture with one trap, seed 3 a Julia picture with traps off and materials synced. Between
    // them they take both sides of the choices that the writers make.
    for (int seed = 1; seed <= 3; ++seed) {
        TKelDocument d;
        TKelParams& p = d.P;
        p.Mandelmode = seed == 2;
        p.Main.MaxIterations = 1000 + seed;
        p.Main.MaxIterationsM = 300 + seed;
        p.Main.HighBail = 4.125 + seed;
        p.Main.LowBail = 0.5 * seed;
        p.Zoom = seed == 1 ? 1.2345L : seed == 2 ? 2.5L : -0.375L;
        // A formula string holds the zoom and the reader works out the scale from it, so the two
        // must agree here or the round trip would differ.
        p.Scale = ScaleOfZoom(p.Zoom);
        // Seed 3 needs 18 decimals: just below 2 the steps of a double are about 2.2e-16, so a
        // value passed through double would lose the last digits.
        p.CenterX = seed == 1 ? -0.743643887037151L : seed == 2 ? 1.25L : -1.999999999999999999L;
        p.CenterY = seed == 1 ? 0.131825904205330L : seed == 2 ? -0.5L : 0.000000000000000123L;
        p.FlipVertical = seed == 3;
        p.ViewAngle = 12.5L * seed;
        p.MandelOption = seed % 3;
        p.Main.MandelCritPoint1 = seed;
        p.Main.MandelCritPoint2 = seed + 2;
        p.UseSameCP = seed == 2;
        p.Main.CReal = seed == 1 ? -0.122561166876653610L : -0.75L;
        p.Main.CImag = 0.744861766619744240L;
        // Seed 1 asks for seven rows so that a longer list of parameters is written and read as
        // well.
        setFormula(p, seed == 1 ? formulaWithRows(7) : seed == 2 ? 52 : 0);

        perturbRegions(p, seed * 100);
        // Not among the keys that perturbRegions sets, so it gets its values here.
        p.FldPattern = seed == 1 ? 7 : seed == 2 ? 0 : 1;
        p.OTEnabled = seed != 3;
        p.OTMode = seed;
        p.OTNumTraps = seed == 1 ? 3 : 1;
        for (int t = 0; t < kMaxOrbitTraps; ++t) {
            // Traps are 60 apart and each uses 56 numbers, so no two traps of a document share a
            // k.
            perturbTrapColouring(p.OT[static_cast<size_t>(t)], seed * 1000 + t * 60);
            d.OTGradient[static_cast<size_t>(t)] = gradientOf(seed * 20 + t);
        }
        d.BndGradient = gradientOf(seed + 100);
        d.ExtGradient = gradientOf(seed + 110);
        d.IntGradient = gradientOf(seed + 120);
        d.FldGradient = gradientOf(seed + 130);
        // Materials are synced in seed 3 only; the lighting of the traps is synced in seeds 2 and
        // 3.
        perturbLighting(d, seed, seed == 3, seed != 1);
        cases.push_back({seed == 1 ? "julia, three traps" : seed == 2 ? "mandelbrot, one trap" : "no traps, synced", d});
    }
    return cases;
}

void expectSameDocument(const TKelDocument& expected, const TKelDocument& actual, const std::string& what) {
    EXPECT_TRUE(expected.P == actual.P) << what << ": parameter sets differ";
    // Gradients are compared as written text. Digits that the text does not carry are lost in a
    // round trip by nature and so do not count as a difference.
    auto same = [&](const TGradientSrc& a, const TGradientSrc& b, const char* name) {
        EXPECT_EQ(a.writeText(), b.writeText()) << what << ": " << name;
    };
    same(expected.ExtGradient, actual.ExtGradient, "ExtGradient");
    same(expected.IntGradient, actual.IntGradient, "IntGradient");
    same(expected.BndGradient, actual.BndGradient, "BndGradient");
    same(expected.FldGradient, actual.FldGradient, "FldGradient");
    same(expected.FogGradient, actual.FogGradient, "FogGradient");
    for (int k = 0; k < kMaterialCount; ++k) {
        same(expected.MatDiffGradient[static_cast<size_t>(k)], actual.MatDiffGradient[static_cast<size_t>(k)], "MatDiff");
        same(expected.MatSpecGradient[static_cast<size_t>(k)], actual.MatSpecGradient[static_cast<size_t>(k)], "MatSpec");
    }
    for (int t = 0; t < kMaxOrbitTraps; ++t)
        same(expected.OTGradient[static_cast<size_t>(t)], actual.OTGradient[static_cast<size_t>(t)], "OTGradient");
}

// What a read of `from`'s string into `into` should give, group by group.
TKelDocument withFormulaOf(TKelDocument into, const TKelDocument& from) {
    // This and the two functions like it state the result of a read by hand, without calling a
    // reader. `into` is taken by value: what is not assigned keeps the target's setting, which is
    // how the tests notice a reader that changes too much.
    TKelParams& p = into.P;
    const TKelParams& q = from.P;
    p.Mandelmode = q.Mandelmode;
    p.Main.MaxIterations = q.Main.MaxIterations;
    p.Main.MaxIterationsM = q.Main.MaxIterationsM;
    p.Main.HighBail = q.Main.HighBail;
    p.Main.LowBail = q.Main.LowBail;
    p.Zoom = q.Zoom;
    p.Scale = q.Scale;
    p.CenterX = q.CenterX;
    p.CenterY = q.CenterY;
    p.FlipVertical = q.FlipVertical;
    p.ViewAngle = q.ViewAngle;
    // The string holds only the keys of its own mode. A Mandelbrot string read into a Julia
    // document brings the critical points and leaves the constant CReal, CImag as it was; a Julia
    // string does the reverse.
    if (q.Mandelmode) {
        p.MandelOption = q.MandelOption;
        p.Main.MandelCritPoint1 = q.Main.MandelCritPoint1;
        p.Main.MandelCritPoint2 = q.Main.MandelCritPoint2;
        p.UseSameCP = q.UseSameCP;
    } else {
        p.Main.CReal = q.Main.CReal;
        p.Main.CImag = q.Main.CImag;
    }
    p.formula() = q.formula();
    return into;
}

void takeTrapColouring(TOrbitTrapParams& to, const TOrbitTrapParams& from) {
    // The lighting part is saved first, since the assignment of the whole trap overwrites it, and
    // is put back afterwards. This also covers colouring keys added later.
    const TTrapLighting lighting = to;
    to = from;
    static_cast<TTrapLighting&>(to) = lighting;
}

TKelDocument withColouringOf(TKelDocument into, const TKelDocument& from) {
    TKelParams& p = into.P;
    const TKelParams& q = from.P;
    p.boundary() = q.boundary();
    p.exterior() = q.exterior();
    p.interior() = q.interior();
    // ShowRegions lies in the In Set group but is not carried by a colour string, so it is saved
    // around the copy of the group.
    const auto shown = p.ShowRegions;
    p.inSet() = q.inSet();
    p.ShowRegions = shown;
    p.fieldLines() = q.fieldLines();
    p.turbulence() = q.turbulence();
    // Fiber settings travel only when fibers are on. Otherwise just the switch is cleared, and the
    // target keeps its density, shear and the rest for the next time.
    if (q.ExtFibers)
        p.fibers() = q.fibers();
    else
        p.ExtFibers = false;
    into.BndGradient = from.BndGradient;
    into.ExtGradient = from.ExtGradient;
    into.IntGradient = from.IntGradient;
    into.FldGradient = from.FldGradient;
    p.OTEnabled = q.OTEnabled;
    // The same rule for traps: switched off, they bring nothing but the switch. Switched on, only
    // those in use are replaced; a string with one trap read into a document with three replaces
    // trap 0 and leaves the settings of traps 1 and 2 in place.
    if (q.OTEnabled) {
        p.OTMode = q.OTMode;
        p.OTNumTraps = q.OTNumTraps;
        for (int t = 0; t < q.OTNumTraps; ++t) {
            takeTrapColouring(p.OT[static_cast<size_t>(t)], q.OT[static_cast<size_t>(t)]);
            into.OTGradient[static_cast<size_t>(t)] = from.OTGradient[static_cast<size_t>(t)];
        }
    }
    return into;
}

TKelDocument withLightingOf(TKelDocument into, const TKelDocument& from) {
    TKelParams& p = into.P;
    const TKelParams& q = from.P;
    p.lighting() = q.lighting();
    p.LightBoundary = q.LightBoundary;
    p.ReflectionSrc = q.ReflectionSrc;
    // The relief keys belong to the exterior and interior groups but are carried by a lighting
    // string. They are listed singly, because copying the groups would bring the colouring along.
    p.ExtBump = q.ExtBump;
    p.ExtBumpPower = q.ExtBumpPower;
    p.ExtBumpPowerMid = q.ExtBumpPowerMid;
    p.ExtBumpRipple = q.ExtBumpRipple;
    p.IntBump = q.IntBump;
    p.IntBumpPower = q.IntBumpPower;
    p.IntAddBump = q.IntAddBump;
    p.fog() = q.fog();
    p.NumLights = q.NumLights;
    // Includes light 0. Lights above the source's count keep what the target had.
    for (int n = 0; n <= q.NumLights; ++n) {
        TLightSrc& l = p.Lights[static_cast<size_t>(n)];
        const TLightSrc& m = q.Lights[static_cast<size_t>(n)];
        l.Intensity = m.Intensity;
        l.Color = m.Color;
        l.On = m.On;
        if (n > 0) {
            l.Direction = m.Direction;
            l.Elevation = m.Elevation;
        }
        // Computed again from the angles, as the vector is not copied from the source.
        l.computeVector();
    }
    // With SyncOT on, the string holds the lighting of trap 0 alone, otherwise one set for each
    // trap in use: three for the first document, one for the second. The count comes from the
    // source, not from the target.
    const int lit = q.SyncOT ? 1 : q.OTNumTraps;
    for (int t = 0; t < lit; ++t)
        static_cast<TTrapLighting&>(p.OT[static_cast<size_t>(t)]) = q.OT[static_cast<size_t>(t)];
    p.materials() = q.materials();
    into.MatDiffGradient = from.MatDiffGradient;
    into.MatSpecGradient = from.MatSpecGradient;
    into.FogGradient = from.FogGradient;
    // A relief follows the exterior pattern. If the target shows no texture and no fibers, its
    // pattern keys are not visible in the colouring, so the source's pattern comes with its
    // relief; otherwise the target's own pattern stays.
    if (q.ExtBump != 0 && p.ExtTexture == 0 && !p.ExtFibers) {
        p.ExtPat1 = q.ExtPat1;
        p.ExtPat2 = q.ExtPat2;
        p.ExtAlt1 = q.ExtAlt1;
        p.ExtAlt2 = q.ExtAlt2;
        p.ExtFreqR = q.ExtFreqR;
        p.ExtFreqLong = q.ExtFreqLong;
        p.ExtWaveType = q.ExtWaveType;
        p.ExtSkew1 = q.ExtSkew1;
        p.ExtSkew2 = q.ExtSkew2;
        p.ExtMix = q.ExtMix;
        p.ExtBlend = q.ExtBlend;
        p.ExtPatWave = q.ExtPatWave;
    }
    return into;
}

TEST(CompactStrings, EveryGroupRoundTripsIntoAnotherDocument) {
    const std::vector<DocCase> docs = documents();
    for (const DocCase& from : docs)
        for (const DocCase& into : docs) {
            // Reading a document's string into itself would hide a key that the reader forgets, so
            // only the six pairs of different documents are used.
            if (&from == &into) continue;
            const std::string what = std::string(from.name) + " into " + into.name;

            TKelDocument d = into.doc;
            const std::string formula = WriteFormulaString(from.doc);
            ASSERT_TRUE(ReadFormulaString(formula, d)) << what << ": " << formula;
            expectSameDocument(withFormulaOf(into.doc, from.doc), d, "formula, " + what);

            // Each part starts again from the untouched target, so an error in one string does not
            // spread to the next check.
            d = into.doc;
            const std::string colour = WriteColorString(from.doc);
            const TCompactResult rc = ReadColorString(colour, d);
            ASSERT_TRUE(rc) << what << ": " << rc.Message;
            // The writer picks the version by content: without traps it uses the older layout,
            // which has no trap section.
            EXPECT_EQ(rc.Version, from.doc.P.OTEnabled ? 27 : 18);
            expectSameDocument(withColouringOf(into.doc, from.doc), d, "colour, " + what);

            d = into.doc;
            const std::string lighting = WriteLightingString(from.doc);
            const TCompactResult rl = ReadLightingString(lighting, d);
            ASSERT_TRUE(rl) << what << ": " << rl.Message;
            expectSameDocument(withLightingOf(into.doc, from.doc), d, "lighting, " + what);

            // Traps 0 and 2 are both read into slot 1, so the string cannot depend on the slot it
            // was written from. Slot 1 is filled even where the target has only one trap in use.
            for (int t : {0, 2}) {
                d = into.doc;
                const std::string trap = WriteTrapString(from.doc, t);
                ASSERT_TRUE(ReadTrapString(trap, 1, d)) << what;
                TKelDocument expected = into.doc;
                // Only the colouring part and the gradient of slot 1 may change; its lighting
                // stays that of the target.
                takeTrapColouring(expected.P.OT[1], from.doc.P.OT[static_cast<size_t>(t)]);
                expected.OTGradient[1] = from.doc.OTGradient[static_cast<size_t>(t)];
                expectSameDocument(expected, d, "trap, " + what);
            }
        }
}

TEST(CompactStrings, WritersAreStableAndStartWithTheirVersions) {
    for (const DocCase& c : documents()) {
        TKelDocument d = c.doc;
        const std::string s[] = {WriteFormulaString(c.doc), WriteColorString(c.doc), WriteTrapString(c.doc, 0),
                                 WriteLightingString(c.doc)};
        // Finding the text at position 0 means that the string starts with it, and the blank after
        // the number makes it a whole token: 130 would not pass.
        EXPECT_EQ(s[0].rfind("13 ", 0), 0u);
        EXPECT_EQ(s[1].rfind(c.doc.P.OTEnabled ? "27 " : "18 ", 0), 0u);
        EXPECT_EQ(s[2].rfind("13 ", 0), 0u);
        EXPECT_EQ(s[3].rfind("23 ", 0), 0u);
        // A compact string must fit one line.
        for (const std::string& x : s) EXPECT_EQ(x.find_first_of("\r\n"), std::string::npos);
        // Writing what was read gives the same string.
        ASSERT_TRUE(ReadFormulaString(s[0], d));
        // Compares text with text, so it also catches a value that would be rounded once more on
        // each save.
        EXPECT_EQ(WriteFormulaString(d), s[0]);
        ASSERT_TRUE(ReadColorString(s[1], d));
        EXPECT_EQ(WriteColorString(d), s[1]);
        ASSERT_TRUE(ReadLightingString(s[3], d));
        EXPECT_EQ(WriteLightingString(d), s[3]);
        // A trailing blank, or its absence, makes no difference.
        TKelDocument a, b;
        ASSERT_TRUE(ReadColorString(s[1] + " ", a));
        // Drops the last character of the formula string, which is its closing blank.
        ASSERT_TRUE(ReadFormulaString(s[0].substr(0, s[0].size() - 1), b));
    }
}

// The gradient text of a plain two-colour gradient.
std::string grad(const char* rgbAt0) {
    // Each node is ten tokens, the position first and the colour last. The colour is a decimal
    // number: 65280 is 0x00FF00, green. The second node is black.
    return std::string("<10 2 0.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 ") + rgbAt0 +
           " 1.000 0.500 0.00 0.00 0.00 0.00 1.00 0 0 0 >";
}

TEST(CompactStrings, OlderFormulaStringsReadIntoTheirMeaning) {
    // Seven rows are needed so that, after the three values given below, some rows are left to
    // take their defaults.
    const int seven = formulaWithRows(7);
    const auto rows = CreateFormula(seven)->GetParamDefs().Rows;
    TKelDocument d;
    // These two are set away from what the old string means, so a reader that merely left them
    // alone would fail below.
    d.P.Main.MaxIterationsM = 77;
    d.P.UseSameCP = true;
    // Version 10 in Mandelbrot mode: no MaxIterationsM (it follows MaxIterations), no
    // constant 0, no UseSameCP; three of seven parameters given.
    const std::string v10 = "10 1 500 4.000 1.000 960 1.5000 -0.500000000000000000 0.250000000000000000 0 30.0 "
                            "2 1 3 " + std::to_string(seven) + " 3 0.5 0.25 0.125 ";
    const TCompactResult r = ReadFormulaString(v10, d);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(r.Version, 10);
    EXPECT_TRUE(d.P.Mandelmode);
    EXPECT_EQ(d.P.Main.MaxIterations, 500);
    // Taken from the 500 of MaxIterations, not from the 77 that was there before.
    EXPECT_EQ(d.P.Main.MaxIterationsM, 500);
    EXPECT_FALSE(d.P.UseSameCP);
    EXPECT_EQ(d.P.MandelOption, 2);
    EXPECT_EQ(d.P.Main.MandelCritPoint2, 3);
    EXPECT_EQ(d.P.FormulaID, seven);
    EXPECT_EQ(d.P.Scale, ScaleOfZoom(1.5L));
    // Parameters that the string leaves out become the formula's defaults, and entries beyond its
    // last row become 0; neither keeps the target's old value.
    for (std::size_t i = 3; i < 10; ++i)
        EXPECT_EQ(d.P.Param[i], i < rows.size() ? rows[i].defaultValue() : 0.0) << "Param" << i + 1;

    // An unknown formula number selects Classic; a comma is a decimal mark too.
    const std::string v13 = "13 0 900 4,000 1.000 960 0.0000 0.1 0.2 0 0.0 256 0 -0.5 0.5 80 1 1.5 ";
    // Formula number 80 is not an error: the read succeeds and gives 0. Likewise 4,000 is read as
    // 4, not as four thousand.
    ASSERT_TRUE(ReadFormulaString(v13, d));
    EXPECT_EQ(d.P.FormulaID, 0);
    EXPECT_EQ(d.P.Main.HighBail, 4.0);
    EXPECT_EQ(d.P.Main.CReal, -0.5L);
}

TEST(CompactStrings, OlderColourStringsReadIntoTheirMeaning) {
    TKelDocument start = documents()[0].doc;  // traps on, nothing at its default
    // Set so that the check below sees the old string switch fibers off, as version 10 does not
    // mention them.
    start.P.ExtFibers = true;
    // Version 10: blocks 1 and 2 without FldOffset, four gradients; FldCentered 1 inverted.
    std::string v10 = "10 0 1 0 2 3 4 5 0 1 6 7 8 9 1 1 12 90 0 1 ";
    v10 += "0.700 2.5000 0.250 0.000 0.000 0.000 0.00 0.00 0.000 0.00 1.500 0.500 0.00000 0.25 0.950 1.000 0.000 "
           "0.0000 0.0000 ";
    // The gradients are separated by commas. The exterior one is the second, hence the green start
    // that is checked below.
    v10 += grad("255") + "," + grad("65280") + "," + grad("16711680") + "," + grad("8421504");
    TKelDocument d = start;
    const TCompactResult r = ReadColorString(v10, d);
    ASSERT_TRUE(r) << r.Message;
    const TKelParams& p = d.P;
    const TKelParams defaults;
    EXPECT_EQ(p.ExtDensity, 2.5);
    EXPECT_EQ(p.FldNumber, 12);
    EXPECT_EQ(p.FldPattern, 1);  // inverted FldCentered 1: "Linear"
    EXPECT_EQ(p.FldOffset, 0);
    EXPECT_FALSE(p.ExtPatPowerMid);
    EXPECT_EQ(p.FldPatFreq, 1);
    EXPECT_FALSE(p.ExtFibers);
    EXPECT_EQ(p.IntDE, 0);
    EXPECT_FALSE(p.ExtFlipTexture);
    EXPECT_EQ(p.ExtClip, 0);
    // Keys unknown to version 10 get default values rather than those of the target, so an old
    // string looks the same in any document.
    EXPECT_TRUE(p.turbulence() == defaults.turbulence());
    EXPECT_EQ(p.IntOctRatio, 2);
    EXPECT_EQ(p.IntPatFreqLong, 4);
    EXPECT_EQ(p.IntTextureMix, 0);
    EXPECT_EQ(p.BasinShift, 0);
    EXPECT_EQ(p.CycleShift, 0);
    EXPECT_EQ(p.SetGrad, 1);
    EXPECT_EQ(p.SetDensity, 1);
    EXPECT_FALSE(p.OTEnabled);
    EXPECT_EQ(d.ExtGradient.node(0).Color, MakeColor(0, 255, 0));
    EXPECT_TRUE(d.P.OT == start.P.OT);  // traps keep their settings, only switched off

    // Version 12 does not invert: the same token gives "Centered".
    std::string v12 = v10;
    // Only the two digits of the version change; the blank after them stays.
    v12.replace(0, 2, "12");
    const auto grads = v12.find('<');
    // The newer layout has three more numbers before the gradients. Without them the reader would
    // meet the first gradient where it expects a number.
    v12.insert(grads, "0.000 0 1 ");  // FldOffset, ExtPatPowerMid, FldPatFreq
    ASSERT_TRUE(ReadColorString(v12, d));
    EXPECT_EQ(d.P.FldPattern, 0);

    // With the trap lock, a string older than 20 leaves traps on.
    d = start;
    // The fifth flag is the trap lock. The same string read without it turned the traps off above.
    ASSERT_TRUE(ReadColorString(v10, d, TColorLocks{false, false, false, false, true}));
    EXPECT_TRUE(d.P.OTEnabled);
}

TEST(CompactStrings, ColourLocksKeepTheirRegions) {
    const auto docs = documents();
    const TKelDocument& from = docs[0].doc;
    const TKelDocument& into = docs[1].doc;
    const std::string s = WriteColorString(from);
    // What the read gives without locks; the regions left unlocked below are compared with it.
    const TKelDocument all = withColouringOf(into, from);
    TKelDocument d = into;
    // With every lock set the whole document must stay equal, including keys such as turbulence
    // that belong to no single region.
    ASSERT_TRUE(ReadColorString(s, d, TColorLocks{true, true, true, true, true}));
    expectSameDocument(into, d, "all locked");

    d = into;
    // Locks the exterior and the traps only. Both sides are checked: locked groups and their
    // gradient equal the target's, the others equal those of an unlocked read.
    ASSERT_TRUE(ReadColorString(s, d, TColorLocks{false, true, false, false, true}));
    EXPECT_TRUE(d.P.exterior() == into.P.exterior());
    EXPECT_EQ(d.ExtGradient.writeText(), into.ExtGradient.writeText());
    EXPECT_TRUE(d.P.traps() == into.P.traps());
    EXPECT_TRUE(d.P.interior() == all.P.interior());
    EXPECT_TRUE(d.P.boundary() == all.P.boundary());
    EXPECT_EQ(d.IntGradient.writeText(), all.IntGradient.writeText());

    // A lit exterior relief keeps its texture when the colouring has none.
    TKelDocument lit = into;
    // The rule needs a relief that is lit, so both the switch and a bump other than 0 are set.
    lit.P.LightingEnabled = true;
    lit.P.ExtBump = 2;
    TKelDocument plain = from;
    plain.P.ExtTexture = 0;
    // One more than the target's pattern, so the two cannot be equal by chance and the check below
    // can tell which one was kept.
    plain.P.ExtPat1 = lit.P.ExtPat1 + 1;
    d = lit;
    ASSERT_TRUE(ReadColorString(WriteColorString(plain), d));
    EXPECT_EQ(d.P.ExtPat1, lit.P.ExtPat1);
    // The density still comes from the string, so the exterior as a whole was read and only its
    // pattern was held back.
    EXPECT_EQ(d.P.ExtDensity, plain.P.ExtDensity);
}

TEST(CompactStrings, TrapLockKeepsThePlacement) {
    const auto docs = documents();
    TKelDocument d = docs[1].doc;
    const TOrbitTrapParams old = d.P.OT[0];
    const TOrbitTrapParams& src = docs[0].doc.P.OT[0];
    // The last argument is the lock. Slot 0 is used on both sides, so the old trap was copied
    // before the read for comparison.
    ASSERT_TRUE(ReadTrapString(WriteTrapString(docs[0].doc, 0), 0, d, true));
    const TOrbitTrapParams& t = d.P.OT[0];
    EXPECT_EQ(t.OTMinits, old.OTMinits);
    EXPECT_EQ(t.OTMaxits, old.OTMaxits);
    EXPECT_EQ(t.OTPosX, old.OTPosX);
    EXPECT_EQ(t.OTPosY, old.OTPosY);
    EXPECT_EQ(t.OTScale, old.OTScale);
    EXPECT_EQ(t.OTAngle, old.OTAngle);
    EXPECT_EQ(t.OTIterstep, old.OTIterstep);
    EXPECT_EQ(t.OTIterAngle, old.OTIterAngle);
    // Shape, aspect, hole and variation are not locked: they follow the string, while position,
    // scale, angle and the iteration keys above stay.
    EXPECT_EQ(t.OTShape, src.OTShape);
    EXPECT_EQ(t.OTAspect, src.OTAspect);
    EXPECT_EQ(t.OTHole, src.OTHole);
    EXPECT_EQ(t.OTVariation, src.OTVariation);
    EXPECT_EQ(t.OTDensity, src.OTDensity);
    EXPECT_EQ(d.OTGradient[0].writeText(), docs[0].doc.OTGradient[0].writeText());

    // Version 10: no OTBackregion, OTFirst, OTHardFade, OTPartOffset.
    std::string v13 = WriteTrapString(docs[0].doc, 0);
    std::vector<std::string> tokens;
    const std::string numbers = v13.substr(0, v13.find('<'));
    // Takes each token that ends in a blank. The text was cut at the gradient's opening bracket,
    // and a blank comes before that, so the last number is not lost.
    for (std::size_t a = 0, b; (b = numbers.find(' ', a)) != std::string::npos; a = b + 1)
        tokens.push_back(numbers.substr(a, b - a));
    // The version and 56 fields. If the layout changes, this stops the test before the fixed
    // indices below remove the wrong tokens.
    ASSERT_EQ(tokens.size(), 1u + 14 + 42);
    tokens[0] = "10";
    // The later pair is removed first. Taking out tokens 13 and 14 before it would move this pair
    // down to 53 and 54.
    tokens.erase(tokens.begin() + 55, tokens.begin() + 57);  // OTHardFade, OTPartOffset
    tokens.erase(tokens.begin() + 13, tokens.begin() + 15);  // OTBackregion, OTFirst
    std::string v10;
    for (const auto& tok : tokens) v10 += tok + " ";
    v10 += v13.substr(v13.find('<'));
    d = docs[1].doc;
    ASSERT_TRUE(ReadTrapString(v10, 0, d));
    EXPECT_EQ(d.P.OT[0].OTBackregion, 0);
    EXPECT_FALSE(d.P.OT[0].OTFirst);
    EXPECT_FALSE(d.P.OT[0].OTHardFade);
    EXPECT_EQ(d.P.OT[0].OTPartOffset, 0);
    // In the full string this field stands right before the removed OTHardFade, so it is right
    // only if the reader skipped both gaps correctly.
    EXPECT_EQ(d.P.OT[0].OTMoveLong, src.OTMoveLong);
}

TEST(CompactStrings, OlderLightingStringsReadIntoTheirMeaning) {
    // Version 15: no LightSetCurve/SetMaterial/SetDepth (contours converted), no
    // FillLight, fog or material block; two materials of 14 fields; no fog gradient.
    std::string v15 = "15 0 4 6 1 0 0 1 1 0 2.5 -3.0 0.0 1.0 2.0 3.0 0.0 1.00 30.0 0.0 0.01 0.5 1.5 7.0 ";
    v15 += "20.0 16777215 1 1 80.0 255 1 45.0 30.0 ";
    // Materials of 14 numbers each. Only two are given, so the reader has to fill the rest.
    v15 += "60.0 90.0 30.0 10.0 5.0 1.0 0.0 8.00 0 1 0.5 1 0.0 1.500 ";
    v15 += "40.0 80.0 20.0 0.0 0.0 0.0 0.0 8.00 0 0 0.0 0 10.0 1.333 ";
    v15 += "*sky.jpg*,<" + grad("255").substr(1) + ",<" + grad("65280").substr(1) + ",<" + grad("16711680").substr(1) +
           ",<" + grad("8421504").substr(1);
    // The target has settings other than the defaults, so the default values found below must come
    // from the reader.
    TKelDocument d = documents()[0].doc;
    const TCompactResult r = ReadLightingString(v15, d);
    ASSERT_TRUE(r) << r.Message;
    const TKelParams& p = d.P;
    EXPECT_EQ(p.ExtContour, 1);
    // Converting the old exterior contour also turns the sign of its depth, from the 2.5 in the
    // string to -2.5. The interior depth is kept as written, -3.
    EXPECT_FLOAT_EQ(p.ExtDepth, -2.5f);
    EXPECT_EQ(p.IntContour, 3);
    EXPECT_FLOAT_EQ(p.IntDepth, -3.0f);
    EXPECT_EQ(p.EnvMapGamma, 1);  // below 0.05
    EXPECT_FLOAT_EQ(p.PanEnvMapV, 7.0f);
    EXPECT_EQ(p.LightSetCurve, 0);
    EXPECT_EQ(p.SetMaterial, 1);
    EXPECT_EQ(p.SetDepth, 100);
    EXPECT_EQ(p.FillLight, 0);
    EXPECT_EQ(p.FogAmt, 0);
    EXPECT_EQ(p.ExtMaterial, 1);
    EXPECT_EQ(p.ExtClipMaterial, 2);  // legacy flag set
    EXPECT_EQ(p.IntMaterial, 2);
    EXPECT_EQ(p.FldMaterial, 1);      // legacy number 1
    EXPECT_EQ(p.OT[0].OTContour, 1);
    EXPECT_TRUE(p.SyncOT);
    EXPECT_EQ(p.NumLights, 1);
    // The string has 255 here: its colours keep red in the lowest byte, those in memory in the
    // highest of three.
    EXPECT_EQ(p.Lights[1].Color, 0xFF0000u);
    EXPECT_FLOAT_EQ(p.Mats[0].Specular, 40.0f);  // 100 - Diffuse
    EXPECT_EQ(p.Mats[0].Falloff, 1);
    EXPECT_EQ(p.Mats[0].NoiseRatio, 2);
    EXPECT_FLOAT_EQ(p.Mats[1].IOR, 1.333f);
    // Materials that the old string lacks become copies of the first one, together with their
    // gradients, instead of keeping the target's.
    EXPECT_TRUE(p.Mats[2] == p.Mats[0]);
    EXPECT_TRUE(p.Mats[3] == p.Mats[0]);
    EXPECT_EQ(d.MatDiffGradient[3].writeText(), d.MatDiffGradient[0].writeText());
    EXPECT_EQ(p.ReflectionSrc, "sky.jpg");
    EXPECT_EQ(d.FogGradient.node(0).Color, MakeColor(128, 128, 128));

    // The writer's own version is 23, so 24 is too new and 9 too old, but 18 and 19 are refused as
    // well although 15 is read. The accepted versions are thus not one unbroken range.
    for (const char* refused : {"18 ", "19 ", "24 ", "9 "}) {
        TKelDocument e = documents()[0].doc;
        std::string s = WriteLightingString(e);
        // Replaces the three characters of the version and its blank, also for the shorter 9, so
        // the rest of the string stays well formed and only the version can be the reason for
        // refusal.
        s.replace(0, 3, refused);
        EXPECT_FALSE(ReadLightingString(s, e)) << refused;
    }
}

TEST(CompactStrings, MaterialImportChangesOnlyTheActiveMaterial) {
    const auto docs = documents();
    TKelDocument d = docs[0].doc;  // MatSync off
    const std::string s = WriteLightingString(docs[1].doc);
    // The options ask for a single material and name index 2 as its target. It receives the first
    // material of the string with both gradients.
    ASSERT_TRUE(ReadLightingString(s, d, TLightingReadOptions{true, 2, false}));
    // Everything else is the old document, so lights, fog, relief and the other three materials
    // must not move. That holds because MatSync is off here.
    TKelDocument expected = docs[0].doc;
    expected.P.Mats[2] = docs[1].doc.P.Mats[0];
    expected.MatDiffGradient[2] = docs[1].doc.MatDiffGradient[0];
    expected.MatSpecGradient[2] = docs[1].doc.MatSpecGradient[0];
    expectSameDocument(expected, d, "material import");

    d = docs[0].doc;
    // The third option keeps the reflection picture. The two documents name different pictures, so
    // the check can tell whose it is.
    ASSERT_TRUE(ReadLightingString(s, d, TLightingReadOptions{false, 0, true}));
    EXPECT_EQ(d.P.ReflectionSrc, docs[0].doc.P.ReflectionSrc);
}

TEST(CompactStrings, MalformedStringsChangeNothing) {
    const auto docs = documents();
    const TKelDocument& src = docs[0].doc;
    // The readers take different arguments, so each is wrapped in a function of the same form and
    // one loop can feed the bad strings to all four.
    struct Kind {
        const char* name;
        std::string good;
        std::function<TCompactResult(std::string_view, TKelDocument&)> read;
    };
    const Kind kinds[] = {
        {"formula", WriteFormulaString(src), [](std::string_view s, TKelDocument& d) { return ReadFormulaString(s, d); }},
        {"colour", WriteColorString(src), [](std::string_view s, TKelDocument& d) { return ReadColorString(s, d); }},
        {"trap", WriteTrapString(src, 0), [](std::string_view s, TKelDocument& d) { return ReadTrapString(s, 0, d); }},
        {"lighting", WriteLightingString(src),
         [](std::string_view s, TKelDocument& d) { return ReadLightingString(s, d); }},
    };
    for (const Kind& k : kinds) {
        // Empty, blank, not a number, an unknown and a negative version, a version with nothing
        // after it, and a string one byte above the size limit.
        std::vector<std::string> bad = {"", "   ", "abc", "99 1 2 3", "-1 0", k.good.substr(0, 3),
                                        std::string(kMaxCompactStringBytes + 1, '1')};
        // A letter, an empty token, a huge and a non-finite number in place of the tenth token.
        std::size_t tenth = 0;
        // Each step jumps just past the next blank; nine steps from the start lead to the first
        // character of the tenth token.
        for (int i = 0; i < 9; ++i) tenth = k.good.find(' ', tenth) + 1;
        const std::size_t end = k.good.find(' ', tenth);
        for (const char* tok : {"x", "", "1e300", "nan", "inf"}) {
            std::string s = k.good;
            // With the empty replacement two blanks stand side by side, which must count as a
            // missing token and not be skipped as spacing.
            s.replace(tenth, end - tenth, tok);
            bad.push_back(s);
        }
        // Cut short inside the numbers.
        // Cut short after some of the numbers: tokens are missing.
        std::vector<std::size_t> blanks;
        // Looks only at blanks before the first gradient. A formula string has none; find then
        // returns npos and min turns it into the length of the string.
        for (std::size_t i = 0; i < std::min(k.good.find('<'), k.good.size()); ++i)
            if (k.good[i] == ' ') blanks.push_back(i);
        // Spreads about seven cuts over the numbers. A trap string has 57 blanks, so the step is 8
        // and the cuts fall at blanks 1, 9 and so on to 49. The last blank is left out: cutting
        // there removes only the closing blank, which is allowed. The step would be 0 with fewer
        // than seven blanks.
        for (std::size_t i = 1; i + 1 < blanks.size(); i += blanks.size() / 7) bad.push_back(k.good.substr(0, blanks[i]));
        // A damaged gradient.
        if (const auto lt = k.good.find('<'); lt != std::string::npos) {
            std::string g = k.good;
            // Puts a letter where the gradient's second number stands, so the plain numbers before
            // it are fine and the fault is found late in the read.
            g.replace(lt + 1, 4, "10 x");
            bad.push_back(g);
        }
        for (const std::string& s : bad) {
            // A new copy for each string, so damage done by one cannot be blamed on the next.
            TKelDocument d = docs[1].doc;
            const TCompactResult r = k.read(s, d);
            // Shows the first 80 and the last 60 characters, as the fault can be at either end.
            // Sizes are unsigned, so the test for length keeps the subtraction from wrapping
            // round.
            EXPECT_FALSE(r) << k.name << ": " << s.substr(0, 80) << " ... " << s.substr(s.size() > 60 ? s.size() - 60 : 0);
            EXPECT_FALSE(r.Message.empty());
            // A refused string must leave the whole document as it was, also when the fault comes
            // after many good tokens. A reader therefore may not store values in the caller's
            // document before it has accepted the string.
            expectSameDocument(docs[1].doc, d, std::string(k.name) + " refused");
        }
    }
    // The message names the source and the token.
    TKelDocument d;
    // Tokens are counted from 1 with the version included: 27 is the first, 0 the second, and x
    // stands at the third, where ExtDE is expected. The last argument is the source name that the
    // message repeats.
    const TCompactResult r = ReadColorString("27 0 x", d, {}, "Fire/Embers");
    EXPECT_NE(r.Message.find("Fire/Embers"), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find("ExtDE"), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find("token 3"), std::string::npos) << r.Message;
}

}  // namespace
}  // namespace kel
