// The key table: every key of the parameter file with its decimals, its rule when absent
// and its accepted values, grouped as the file orders them.

#include "persistence/param_keys.h"

#include "persistence/param_migrations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kel::param_format {

namespace {

// Colour numbers in the file are in the platform's colour format and are converted to the
// program's own here; colourToFile goes the other way.
uint32_t colourFromFile(long long v) {
    return static_cast<uint32_t>(ColorToInt(ColorFromOS(static_cast<int32_t>(v))));
}

int32_t colourToFile(uint32_t c) {
    // The mask drops the top byte, so only the 24 colour bits reach the conversion and the file.
    return ColorToOS(ColorFromInt(static_cast<int32_t>(c & 0xFFFFFF)));
}

// Colouring, field lines, turbulence, fibers and the orbit-trap switches.
template <class IO, class P> void colouringKeysOf(IO& io, P& p) {
    // One template serves both directions, which keeps key names, order and decimals the same for
    // writing and reading. P is const when writing; where the directions differ, if constexpr
    // drops the branch that would not suit the other side. The number after the field is its count
    // of decimals.
    io.real("BndThickness", p.BndThickness, 3, kRequired);
    io.integer("BndAlpha", p.BndAlpha, dflt(0));
    io.flag("ExtDE", p.ExtDE, kRequired);
    io.real("ExtDensity", p.ExtDensity, 6, kRequired);
    io.real("ExtOffset", p.ExtOffset, 6, kRequired);
    io.flag("ExtWrap", p.ExtWrap, kRequired);
    io.integer("ExtDECurve", p.ExtDECurve, kRequired);
    io.integer("ExtPotlCurve", p.ExtPotlCurve, kRequired);
    io.real("ExtTexture", p.ExtTexture, 6, kRequired);
    io.integer("ExtPat1", p.ExtPat1, kRequired);
    io.integer("ExtPat2", p.ExtPat2, kRequired);
    io.flag("ExtAlt1", p.ExtAlt1, kRequired);
    io.flag("ExtAlt2", p.ExtAlt2, kRequired);
    io.real("ExtSkew1", p.ExtSkew1, 6, kRequired);
    io.real("ExtSkew2", p.ExtSkew2, 6, kRequired);
    io.integer("ExtFreqR", p.ExtFreqR, kRequired);
    io.integer("ExtFreqLong", p.ExtFreqLong, kRequired);
    io.real("ExtMix", p.ExtMix, 4, kRequired);
    io.real("ExtBlend", p.ExtBlend, 4, kRequired);
    // A key with dflt may be missing and then sets the field to that value, replacing what the
    // document had. A kRequired key that is missing refuses the whole file.
    io.real("ExtPatWave", p.ExtPatWave, 6, dflt(0));
    io.integer("ExtWaveType", p.ExtWaveType, dflt(0));
    io.real("ExtPatPower", p.ExtPatPower, 5, dflt(0));
    io.flag("ExtPatPowerMid", p.ExtPatPowerMid, dflt(0));
    io.real("ExtClip", p.ExtClip, 4, dflt(0));
    io.flag("ExtFlipTexture", p.ExtFlipTexture, dflt(0));
    io.real("IntDensity", p.IntDensity, 6, kRequired);
    io.real("IntOffset", p.IntOffset, 6, kRequired);
    io.flag("IntWrap", p.IntWrap, kRequired);
    io.integer("IntDE", p.IntDE, dflt(0));
    io.integer("IntCurve", p.IntCurve, kRequired);
    io.real("IntTextureMix", p.IntTextureMix, 5, dflt(0));
    io.real("IntPatPower", p.IntPatPower, 5, dflt(0));
    io.flag("IntPatPowerMid", p.IntPatPowerMid, dflt(0));
    // The octave range is -64 to 64, so negative counts are accepted as well.
    io.integer("IntOctaves", p.IntOctaves, dflt(0), kOctaveLimits);
    io.real("IntOctRatio", p.IntOctRatio, 4, dflt(2));
    io.real("IntOctRoughness", p.IntOctRoughness, 4, dflt(0.5));
    io.real("IntBlend", p.IntBlend, 4, dflt(0));
    io.real("IntVariation1", p.IntVariation1, 6, dflt(0));
    io.real("IntSkew", p.IntSkew, 4, dflt(0));
    io.integer("IntRotate", p.IntRotate, dflt(0));
    io.real("IntPat2Freq", p.IntPat2Freq, 4, dflt(1));
    io.real("IntPat2Amt", p.IntPat2Amt, 4, dflt(0));
    io.real("IntPatFreqLong", p.IntPatFreqLong, 6, dflt(4));
    io.real("IntPatFreqLat", p.IntPatFreqLat, 6, dflt(1));
    io.integer("IntPattern1", p.IntPattern1, dflt(0));
    io.integer("IntPattern2", p.IntPattern2, dflt(0));
    io.flag("IntShift1", p.IntShift1, dflt(0));
    io.flag("IntAgate", p.IntAgate, dflt(0));
    io.integer("BasinFldMask", p.BasinFldMask, dflt(0));
    io.integer("BasinTextMask", p.BasinTextMask, dflt(0));
    io.real("BasinShift", p.BasinShift, 4, dflt(0));
    io.real("CycleShift", p.CycleShift, 4, dflt(0));
    io.integer("SetCurve", p.SetCurve, dflt(0));
    io.integer("SetGrad", p.SetGrad, dflt(1));
    io.integer("SetMeanZIter", p.SetMeanZIter, dflt(1));
    io.flag("SetGradWrap", p.SetGradWrap, dflt(0));
    io.real("SetDensity", p.SetDensity, 4, dflt(1));
    io.real("SetOffset", p.SetOffset, 4, dflt(0));
    io.flag("FieldLines", p.FieldLines, kRequired);
    io.integer("FldNumber", p.FldNumber, kRequired);
    io.integer("FldPhase", p.FldPhase, kRequired);
    io.real("FldTwist", p.FldTwist, 8, kRequired);
    io.real("FldThickness", p.FldThickness, 6, kRequired);
    io.real("FldTransition", p.FldTransition, 6, kRequired);
    io.real("FldDensityLat", p.FldDensityLat, 6, kRequired);
    io.real("FldDensityLong", p.FldDensityLong, 6, kRequired);
    io.flag("FldWrap", p.FldWrap, kRequired);
    // Reading has to settle FldCentered and FldPattern together, which readFieldLinePattern does.
    // Writing derives the flag from the pattern: pattern 1 writes FldCentered as 0, every other
    // pattern as 1.
    if constexpr (IO::kReading) {
        readFieldLinePattern(io, p);
    } else {
        io.flag("FldCentered", p.FldPattern != 1);
        io.integer("FldPattern", p.FldPattern);
    }
    io.integer("FldPatFreq", p.FldPatFreq, dflt(1));
    io.real("FldWave", p.FldWave, 8, dflt(0));
    io.real("FldThickMod", p.FldThickMod, 8, dflt(0));
    io.real("FldOffset", p.FldOffset, 6, dflt(0));
    io.real("FldShift", p.FldShift, 5, dflt(0));
    io.real("TurbAmtBase", p.TurbAmtBase, 5, dflt(0));
    io.real("TurbAmtTexture", p.TurbAmtTexture, 5, dflt(0));
    io.real("TurbAmtField", p.TurbAmtField, 5, dflt(0));
    io.integer("TurbPattern1", p.TurbPattern1, dflt(0));
    io.real("TurbFreqLong", p.TurbFreqLong, 5, dflt(4));
    io.real("TurbFreqLat", p.TurbFreqLat, 5, dflt(1));
    io.integer("TurbOctaves", p.TurbOctaves, dflt(0), kOctaveLimits);
    io.real("TurbOctRatio", p.TurbOctRatio, 4, dflt(2));
    io.real("TurbOctRough", p.TurbOctRough, 4, dflt(0.5));
    io.flag("ExtFibers", p.ExtFibers, dflt(0));
    io.flag("FiberSine", p.FiberSine, dflt(0));
    io.flag("FiberSmooth", p.FiberSmooth, dflt(1));
    io.flag("FiberAltFlip", p.FiberAltFlip, dflt(0));
    io.real("FiberMerge", p.FiberMerge, 3, dflt(0));
    io.real("FiberShear", p.FiberShear, 3, dflt(1));
    io.real("FiberDensity", p.FiberDensity, 3, dflt(1));
    io.real("FiberAltFreq", p.FiberAltFreq, 3, dflt(1));
    // The trap switch and the trap count belong to this group because WriteParams and ReadParams
    // use them straight afterwards to decide how many trap groups follow.
    io.flag("OTEnabled", p.OTEnabled, dflt(0));
    io.integer("OTMode", p.OTMode, dflt(0), kTrapModeLimits);
    if constexpr (IO::kReading) {
        // Counts outside 1 .. 12 are taken as the nearest of the two.
        long long n = p.OTNumTraps;
        // Read without limits of its own, so that an unsuitable count is corrected instead of
        // refusing the file: 99 becomes 12 and -3 becomes 1.
        io.integer("OTNumTraps", n, dflt(1));
        p.OTNumTraps = static_cast<int32_t>(std::clamp<long long>(n, 1, kMaxOrbitTraps));
    } else {
        // The clamped count is written, in step with the number of trap groups WriteParams
        // produces.
        io.integer("OTNumTraps", std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps));
    }
}

// The keys of one trap except its gradient.
template <class IO, class T> void trapKeysOf(IO& io, T& t, int trap) {
    // Adds the trap's suffix to each key: trap 0 uses "OTShape" as it is, trap 1 uses "OTShape-2".
    auto k = [trap](std::string_view key) { return trapKey(key, trap); };
    io.integer(k("OTShape"), t.OTShape, dflt(0), kTrapShapeLimits);
    io.integer(k("OTMinits"), t.OTMinits, dflt(1));
    io.integer(k("OTMaxits"), t.OTMaxits, dflt(0));
    io.integer(k("OTIterstep"), t.OTIterstep, dflt(1));
    io.real(k("OTPosX"), t.OTPosX, 5, dflt(0));
    io.real(k("OTPosY"), t.OTPosY, 5, dflt(0));
    io.real(k("OTScale"), t.OTScale, 7, dflt(0.2));
    io.real(k("OTAspect"), t.OTAspect, 3, dflt(0));
    // The decimals limit what survives saving: with one decimal, an angle of 12.34 is written as
    // 12.3 and comes back as that.
    io.real(k("OTAngle"), t.OTAngle, 1, dflt(0));
    io.real(k("OTHole"), t.OTHole, 3, dflt(0));
    io.real(k("OTVariation"), t.OTVariation, 2, dflt(0));
    io.real(k("OTIterAngle"), t.OTIterAngle, 2, dflt(0));
    io.integer(k("OTBackregion"), t.OTBackregion, dflt(0), kTrapRegionLimits);
    io.flag(k("OTFirst"), t.OTFirst, dflt(0));
    io.integer(k("OTBaseType"), t.OTBaseType, dflt(0));
    io.integer(k("OTPattern1"), t.OTPattern1, dflt(0));
    io.integer(k("OTOctaves"), t.OTOctaves, dflt(0), kOctaveLimits);
    io.integer(k("OTRotate"), t.OTRotate, dflt(0));
    io.integer(k("OTPattern2"), t.OTPattern2, dflt(0));
    io.integer(k("OTTurbPattern1"), t.OTTurbPattern1, dflt(0));
    io.integer(k("OTTurbOctaves"), t.OTTurbOctaves, dflt(0), kOctaveLimits);
    io.flag(k("OTGradWrap"), t.OTGradWrap, dflt(0));
    io.flag(k("OTCentered"), t.OTCentered, dflt(0));
    io.flag(k("OTPolar"), t.OTPolar, dflt(0));
    io.flag(k("OTTexturePowerMid"), t.OTTexturePowerMid, dflt(0));
    io.flag(k("OTPatAlt"), t.OTPatAlt, dflt(0));
    io.flag(k("OTAgate"), t.OTAgate, dflt(0));
    io.real(k("OTDensity"), t.OTDensity, 3, dflt(1));
    io.real(k("OTOffset"), t.OTOffset, 3, dflt(0));
    io.real(k("OTShift"), t.OTShift, 4, dflt(0));
    io.real(k("OTTexture"), t.OTTexture, 3, dflt(0));
    io.real(k("OTTexturePower"), t.OTTexturePower, 4, dflt(0));
    io.real(k("OTClip"), t.OTClip, 3, dflt(0));
    io.real(k("OTPatFreqLat"), t.OTPatFreqLat, 3, dflt(4));
    io.real(k("OTPatFreqLong"), t.OTPatFreqLong, 3, dflt(4));
    io.real(k("OTVariation1"), t.OTVariation1, 3, dflt(0));
    io.real(k("OTOctRatio"), t.OTOctRatio, 2, dflt(2));
    io.real(k("OTOctRoughness"), t.OTOctRoughness, 2, dflt(0.5));
    io.real(k("OTSkew"), t.OTSkew, 3, dflt(0));
    io.real(k("OTBlend"), t.OTBlend, 2, dflt(0));
    io.real(k("OTPat2Freq"), t.OTPat2Freq, 3, dflt(1));
    io.real(k("OTPat2Amt"), t.OTPat2Amt, 3, dflt(0));
    io.real(k("OTTextureCurve"), t.OTTextureCurve, 2, dflt(0));
    io.real(k("OTTurbAmtTexture"), t.OTTurbAmtTexture, 3, dflt(0));
    io.real(k("OTTurbFreqLong"), t.OTTurbFreqLong, 3, dflt(4));
    io.real(k("OTTurbFreqLat"), t.OTTurbFreqLat, 3, dflt(4));
    io.real(k("OTTurbOctRough"), t.OTTurbOctRough, 2, dflt(0.5));
    io.real(k("OTTurbOctRatio"), t.OTTurbOctRatio, 2, dflt(2));
    io.real(k("OTShiftLat"), t.OTShiftLat, 3, dflt(0));
    io.real(k("OTShiftLong"), t.OTShiftLong, 3, dflt(0));
    io.real(k("OTTurbPhase"), t.OTTurbPhase, 2, dflt(0));
    io.real(k("OTTextureFade"), t.OTTextureFade, 1, dflt(0));
    io.real(k("OTMoveLat"), t.OTMoveLat, 3, dflt(0));
    io.real(k("OTMoveLong"), t.OTMoveLong, 3, dflt(0));
    io.flag(k("OTHardFade"), t.OTHardFade, dflt(0));
    io.real(k("OTPartOffset"), t.OTPartOffset, 3, dflt(0));
}

// The lighting keys of one trap.
template <class IO, class T> void trapLightingKeysOf(IO& io, T& t, int trap) {
    // Kept apart from trapKeysOf because these keys stand in the lighting part of the file, which
    // is present only with lighting on, and because SyncOT reduces them to the first trap.
    auto k = [trap](std::string_view key) { return trapKey(key, trap); };
    // Material numbers count from 1, as in the Mat keys. materialsInUse takes the highest of them
    // to decide how many materials are written.
    io.integer(k("OTMaterial"), t.OTMaterial, dflt(1), kMaterialLimits);
    io.integer(k("OTContour"), t.OTContour, dflt(0));
    io.integer(k("OTClipMaterial"), t.OTClipMaterial, dflt(1), kMaterialLimits);
    io.flag(k("OTBumpPowerMid"), t.OTBumpPowerMid, dflt(0));
    io.flag(k("OTClipCT"), t.OTClipCT, dflt(1));
    io.real(k("OTDepth"), t.OTDepth, 1, dflt(100));
    io.real(k("OTPower"), t.OTPower, 1, dflt(0));
    io.real(k("OTBump"), t.OTBump, 1, dflt(0));
    io.real(k("OTBumpPower"), t.OTBumpPower, 1, dflt(0));
}

// The region lighting keys, up to SyncOT.
template <class IO, class P> void lightingKeysOf(IO& io, P& p) {
    // Has to be read before LightSetCurve and SetDepth, whose defaults depend on it.
    io.flag("LightBoundary", p.LightBoundary, dflt(0));
    io.real("FOV", p.FOV, 1, dflt(0), TLimits{0, 360});
    io.real("PanEnvMapH", p.PanEnvMapH, 1, dflt(0), TLimits{-180, 180});
    io.real("PanEnvMapV", p.PanEnvMapV, 1, dflt(0), TLimits{-90, 90});
    // The very low limit lets small and negative values through on purpose of the check in
    // ReadParams, which replaces anything below 0.09 with 1. Only values above 8 are refused for
    // their size.
    io.real("EnvMapGamma", p.EnvMapGamma, 2, dflt(1), TLimits{-1e9, 8});
    io.real("FillLight", p.FillLight, 1, dflt(0), kDepthLimits);
    if constexpr (IO::kReading) {
        // Taken raw, so blanks at either end of the name are kept. A missing key clears the name
        // instead of keeping the document's.
        p.ReflectionSrc = std::string(io.raw("ReflectionSrc").value_or(""));
    } else {
        // A line end inside the name would end the line early.
        std::string name = p.ReflectionSrc;
        std::replace(name.begin(), name.end(), '\r', ' ');
        std::replace(name.begin(), name.end(), '\n', ' ');
        io.text("ReflectionSrc", name);
    }
    io.integer("ExtContour", p.ExtContour, kRequired);
    io.real("ExtDepth", p.ExtDepth, 2, dflt(100), kDepthLimits);
    io.real("ExtBump", p.ExtBump, 2, dflt(0), TLimits{-100, 100});
    io.real("ExtBumpPower", p.ExtBumpPower, 2, dflt(0));
    io.flag("ExtBumpPowerMid", p.ExtBumpPowerMid, dflt(0));
    io.real("ExtBumpRipple", p.ExtBumpRipple, 2, dflt(0));
    io.real("ExtBumpRippleFreq", p.ExtBumpRippleFreq, 3, dflt(0));
    // Writing derives the flag from whether the two materials differ. Reading needs the stored
    // flag, because it chooses the default of ExtClipMaterial further down.
    if constexpr (IO::kReading)
        io.flag("ExtSplitMat", p.ExtSplitMat, dflt(1));
    else
        io.flag("ExtSplitMat", p.ExtMaterial != p.ExtClipMaterial);
    io.integer("IntContour", p.IntContour, kRequired);
    io.real("IntDepth", p.IntDepth, 2, dflt(100), kDepthLimits);
    io.real("IntBump", p.IntBump, 2, dflt(0), TLimits{-100, 100});
    io.real("IntBumpPower", p.IntBumpPower, 2, dflt(0));
    io.flag("IntAddBump", p.IntAddBump, dflt(0));
    // In this function the value only chooses defaults for IntMaterial and FldMaterial. Both of
    // these are written explicitly, so a plain 0 is enough in the file.
    if constexpr (IO::kReading)
        io.integer("IntFldSplitMat", p.IntFldSplitMat, dflt(0));
    else
        io.text("IntFldSplitMat", "0");
    io.real("IntTextureBump", p.IntTextureBump, 2, dflt(0));
    io.real("IntTextBumpPower", p.IntTextBumpPower, 2, dflt(0));
    io.flag("IntTextBumpPowerMid", p.IntTextBumpPowerMid, dflt(0));
    // With LightBoundary on, a missing LightSetCurve becomes 1 and a missing SetDepth 0; with it
    // off they become 0 and 100.
    io.integer("LightSetCurve", p.LightSetCurve, dflt(p.LightBoundary ? 1 : 0));
    io.integer("SetMaterial", p.SetMaterial, dflt(1), kMaterialLimits);
    io.real("SetDepth", p.SetDepth, 2, dflt(p.LightBoundary ? 0 : 100), kDepthLimits);
    io.integer("ExtMaterial", p.ExtMaterial, dflt(1), kMaterialLimits);
    // A missing key gives material 2 when the exterior is split and material 1 when it is not, so
    // ExtSplitMat must already have been read.
    io.integer("ExtClipMaterial", p.ExtClipMaterial, dflt(p.ExtSplitMat ? 2 : 1), kMaterialLimits);
    io.integer("IntMaterial", p.IntMaterial, dflt(p.IntFldSplitMat == 2 ? 1 : 2), kMaterialLimits);
    io.integer("FldMaterial", p.FldMaterial, dflt(p.IntFldSplitMat == 1 ? 1 : 2), kMaterialLimits);
    io.flag("SyncOT", p.SyncOT, dflt(1));
}

// The 21 fields of a material line, in file order, with their decimals (-1: integer or flag).
template <class M, class F> void forMaterialFields(M& m, F&& f) {
    // This order is the file format. materialText writes by it and readMaterial pairs it with
    // kMaterialFieldLimits by position, so a new field has to be added at the same place in the
    // table and in readMaterial's groups.
    f(m.Diffuse, 1);
    f(m.DiffuseColor, 1);
    f(m.Shininess, 1);
    f(m.Metallic, 1);
    f(m.Reflection, 1);
    f(m.Emission, 1);
    f(m.NoiseAmt, 1);
    f(m.NoiseFreq, 2);
    f(m.NoiseOcts, -1);
    f(m.NoiseType, -1);
    f(m.NoisePower, 1);
    f(m.NoisePowerMid, -1);
    f(m.Refraction, 1);
    f(m.IOR, 1);
    f(m.Falloff, 2);
    f(m.Specular, 1);
    f(m.DiffGradMode, -1);
    f(m.SpecGradMode, -1);
    f(m.NoiseRot, 1);
    f(m.NoiseOctRotate, -1);
    f(m.NoiseRatio, 2);
}

// "lo .. hi", with decimals only where a limit has them.
std::string rangeText(TLimits lim) {
    auto number = [](double v) {
        const double r = std::round(v);
        // Limits that are whole up to a tiny rounding error are shown without a point, so 300
        // stays "300".
        if (std::fabs(v - r) < 1e-9) return FormatFixed(r, 0);
        // Three decimals are produced and the trailing zeros removed: 0.1 becomes "0.100" and then
        // "0.1".
        std::string t = FormatFixed(v, 3);
        while (t.back() == '0') t.pop_back();
        return t;
    };
    return number(lim.Lo) + " .. " + number(lim.Hi);
}

// The accepted range of each material field, in file order (names as the controls show them).
struct TFieldLimits {
    // Appears in the message when the field's value is refused.
    const char* Name;
    TLimits Lim;
};
// Entry n belongs to the nth field of forMaterialFields. readMaterial walks both in step without
// comparing names, so a swapped entry would apply the wrong range.
constexpr TFieldLimits kMaterialFieldLimits[21] = {
    {"Diffuse", {0, 300}},      {"DiffuseColor", {0, 300}}, {"Shininess", {-100, 100}},
    {"Metallic", {0, 300}},     {"Reflection", {-100, 300}}, {"Emission", {-500, 500}},
    {"NoiseAmt", {-99, 99}},    {"NoiseFreq", {-100, 100}}, {"NoiseOcts", kOctaveLimits},
    {"NoiseType", {0, 1e9}},    {"NoisePower", {-99.9, 99.9}}, {"NoisePowerMid", {0, 1}},
    {"Refraction", {-100, 300}}, {"IOR", {0.1, 5}},          {"Falloff", {-10, 10}},
    {"Specular", {0, 300}},     {"DiffGradMode", {0, 3}},    {"SpecGradMode", {0, 3}},
    {"NoiseRot", {0, 360}},     {"NoiseOctRotate", {0, 1}},  {"NoiseRatio", {0.1, 16}},
};

} // namespace

// Changes only A to Z and does not depend on the locale; other bytes stay as they are.
// TParamReader folds both the stored and the requested keys with it, which makes lookups ignore
// letter case.
std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "'<text>' <what>", built by appending (operator+ chains trip a false GCC 12 warning).
std::string quoted(std::string_view text, std::string_view what) {
    std::string m;
    // The 3 covers the two quote marks and the blank. Callers that add a range afterwards pass a
    // `what` ending in a blank.
    m.reserve(text.size() + what.size() + 3);
    m += '\'';
    m += text;
    m += "' ";
    m += what;
    return m;
}

// Traps are counted from 0 in the code and from 1 in the file, and the first has no suffix, so a
// file with a single trap uses the plain key names.
std::string trapKey(std::string_view key, int trap) {
    std::string k(key);
    if (trap > 0) {
        k += '-';
        AppendInteger(k, trap + 1);
    }
    return k;
}

// The number is appended directly, without a separator: "Mat" and 3 give "Mat3".
std::string numberedKey(std::string_view key, int n) {
    std::string k(key);
    AppendInteger(k, n);
    return k;
}

// Indexes the lines once; after that keys are found by name, so their order in the file does not
// matter. Lines without "=" are ignored.
TParamReader::TParamReader(const TParamLines& lines, std::string_view source) : m_source(source) {
    for (const std::string& line : lines) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first "=" separates key and value, so a value may contain more of them.
        // try_emplace does not overwrite, so of several lines with the same key the first one
        // counts.
        m_values.try_emplace(lowerAscii(std::string_view(line).substr(0, eq)),
                             std::string_view(line).substr(eq + 1));
    }
}

// Tells a key that is not there (nullopt) from one with an empty value, and does not trim. value()
// is the variant that treats both as absent.
std::optional<std::string_view> TParamReader::raw(std::string_view key) const {
    const auto it = m_values.find(lowerAscii(key));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

// A key with nothing but blanks after "=" counts as absent, so its rule for missing keys applies.
// In that case v has been set to an empty view.
bool TParamReader::value(std::string_view key, std::string_view& v) const {
    const auto r = raw(key);
    if (!r) return false;
    v = TrimBlanks(*r);
    return !v.empty();
}

// Only the first error is recorded, so the message names the place where the trouble began and not
// a consequence of it. Returning false lets callers write "return fail(...)".
bool TParamReader::fail(std::string_view key, std::string_view what) {
    if (ok()) {
        m_error = m_source;
        m_error += ": key \"";
        m_error += key;
        m_error += "\": ";
        m_error += what;
    }
    return false;
}

// Follows the same first-error rule as fail(), with wording for a key that has no value to quote.
bool TParamReader::missing(std::string_view key) {
    if (ok()) {
        m_error = m_source;
        m_error += ": the required key \"";
        m_error += key;
        m_error += "\" is missing";
    }
    return false;
}

bool TParamReader::checkLimits(std::string_view key, std::string_view text, Extended v,
                               TLimits lim) {
    // This test must come first: NaN is neither below nor above a limit and would pass the
    // comparison that follows. Both limits are themselves accepted values.
    if (!std::isfinite(v)) return fail(key, quoted(text, "is not a finite number"));
    if (v < lim.Lo || v > lim.Hi) {
        return fail(key, quoted(text, "is outside the accepted range ") + rangeText(lim));
    }
    return true;
}

bool TParamReader::parseReal(std::string_view key, std::string_view text, TLimits lim,
                             Extended& v) {
    // v may already hold the parsed number when the limits refuse it, so callers must go by the
    // return value and not by v.
    if (!ParseDecimal(text, v))
        return fail(key, quoted(text, "is not a valid floating point value"));
    return checkLimits(key, text, v, lim);
}

bool TParamReader::parseInt(std::string_view key, std::string_view text, TLimits lim,
                            long long& v) {
    if (!ParseInteger(text, v)) {
        // A number written another way ("1e20", or more digits than fit) is reported by
        // its range, which is the real trouble with it.
        Extended x = 0;
        // An overflowing number arrives here as infinity. It is replaced by the largest finite
        // value of the same sign, since checkLimits would otherwise complain that it is not finite
        // instead of naming the range. A number inside the range, such as "2.5", falls through to
        // the message below.
        if (ParseDecimal(text, x) && !std::isnan(x) && (x < lim.Lo || x > lim.Hi))
            return checkLimits(key, text, std::isfinite(x) ? x : std::copysign(LDBL_MAX, x), lim);
        return fail(key, quoted(text, "is not a valid integer value"));
    }
    return checkLimits(key, text, static_cast<Extended>(v), lim);
}

// Returns true only when the caller should store the default. A required key records the error
// here, and an unchanged one returns false without any error, leaving the field alone.
bool TParamReader::absent(std::string_view key, TRule rule) {
    if (rule.Kind == TAbsent::Required) missing(key);
    return rule.Kind == TAbsent::Default;
}

void TParamReader::flag(std::string_view key, bool& field, TRule rule) {
    if (!ok()) return;
    std::string_view v;
    if (!value(key, v)) {
        if (absent(key, rule)) field = rule.Value != 0;
        return;
    }
    Extended x = 0;
    // Any number other than zero switches the flag on, 0.5 and -1 included. On a parse error the
    // field keeps its value.
    if (parseReal(key, v, kAnyReal, x)) field = x != 0;
}

bool TParamReader::tokenReal(std::string_view key, TTokens& t, Extended& v, TLimits lim) {
    // A line that ends too early is an error here; callers with optional trailing groups ask
    // remain() before they start a group.
    if (!t.remain()) return fail(key, "the value has too few numbers");
    const std::string_view tok = t.next();
    if (!ParseDecimalToken(tok, v))
        return fail(key, quoted(tok, "is not a valid floating point value"));
    return checkLimits(key, tok, v, lim);
}

bool TParamReader::tokenInt(std::string_view key, TTokens& t, long long& v, TLimits lim) {
    Extended x = 0;
    if (!tokenReal(key, t, x, lim)) return false;
    // Whole-number fields accept decimals and are rounded: "2.6" gives 3. The limits were checked
    // before, on the unrounded value.
    v = static_cast<long long>(std::nearbyint(x));
    return true;
}

bool TParamReader::tokenFlag(std::string_view key, TTokens& t, bool& on) {
    if (!t.remain()) return fail(key, "the value has too few numbers");
    const std::string_view tok = t.next();
    long long v = 0;
    if (!ParseInteger(tok, v)) return fail(key, quoted(tok, "is not a valid integer value"));
    // Stricter than flag(): just 1 means on, and any other integer means off without an error.
    on = v == 1;
    return true;
}

// The target changes only when a complete gradient was read or when the rule for a missing key
// supplies one.
void TParamReader::gradient(std::string_view key, TGradientSrc& target, TGradAbsent rule,
                            const TGradientSrc* copyOf) {
    if (!ok()) return;
    std::string_view v;
    if (!value(key, v)) {
        if (rule == TGradAbsent::Grey) {
            TGradientSrc grey;
            // Two equal end colours make an even grey.
            grey.setTwoColors(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
            target.copyFrom(grey);
        } else if (rule == TGradAbsent::CopyOf && copyOf != nullptr) {
            target.copyFrom(*copyOf);
        }
        return;
    }
    long long version = 0;
    // A gradient text begins with its format number. Numbers outside 8 to 11 are passed over
    // without an error and leave the target as it is. A text that does not begin with an integer
    // goes on to readText, which decides about it.
    if (ParseInteger(v.substr(0, v.find(' ')), version) && (version < 8 || version > 11)) return;
    // Parsed into a local gradient so that a text failing halfway cannot leave the target partly
    // changed.
    TGradientSrc g;
    std::string err;
    if (!g.readText(v, false, &err)) {
        fail(key, err);
        return;
    }
    target.copyFrom(g);
}

// The templates are local to this file; these overloads make them usable elsewhere, once for the
// writer with const parameters and once for the reader.
void colouringKeys(TParamWriter& out, const TKelParams& p) { colouringKeysOf(out, p); }
void colouringKeys(TParamReader& in, TKelParams& p) { colouringKeysOf(in, p); }
void trapKeys(TParamWriter& out, const TOrbitTrapParams& t, int trap) { trapKeysOf(out, t, trap); }
void trapKeys(TParamReader& in, TOrbitTrapParams& t, int trap) { trapKeysOf(in, t, trap); }
void trapLightingKeys(TParamWriter& out, const TOrbitTrapParams& t, int trap) {
    trapLightingKeysOf(out, t, trap);
}
void trapLightingKeys(TParamReader& in, TOrbitTrapParams& t, int trap) {
    trapLightingKeysOf(in, t, trap);
}
void lightingKeys(TParamWriter& out, const TKelParams& p) { lightingKeysOf(out, p); }
void lightingKeys(TParamReader& in, TKelParams& p) { lightingKeysOf(in, p); }

std::string showRegionsText(const TKelParams& p) {
    std::string regions;
    for (bool on : p.ShowRegions)
        regions += on ? "1 " : "0 ";
    // Removes the blank after the last digit, giving for example "1 0 1".
    regions.pop_back();
    return regions;
}

void readShowRegions(TParamReader& in, TKelParams& p) {
    std::string_view v;
    if (!in.value("ShowRegions", v)) {
        // A file without the key shows all three regions, whatever the document showed before.
        p.ShowRegions = {true, true, true};
        return;
    }
    TTokens t(v);
    // All three digits are needed, and a shorter list refuses the file. Regions before the faulty
    // one are already changed by then, which is harmless only because ReadParams works on a copy.
    for (bool& on : p.ShowRegions)
        if (!in.tokenFlag("ShowRegions", t, on)) return;
}

// The layout is intensity, colour, on and, for numbered lights, direction and elevation. readLight
// takes the tokens in this same order, and withAngles must be equal on both sides.
std::string lightText(const TLightSrc& l, bool withAngles) {
    std::string s = FormatFixed(l.Intensity, 1);
    s += ' ';
    AppendInteger(s, colourToFile(l.Color));
    s += l.On ? " 1" : " 0";
    if (withAngles) {
        s += ' ';
        AppendFixed(s, l.Direction, 1);
        s += ' ';
        AppendFixed(s, l.Elevation, 1);
    }
    return s;
}

bool readLight(TParamReader& in, std::string_view key, TLightSrc& l, bool withAngles) {
    std::string_view v;
    if (!in.value(key, v)) return in.missing(key);
    TTokens t(v);
    // The angles start from the light's present values, so a light read without angles keeps its
    // own.
    Extended intensity = 0, direction = l.Direction, elevation = l.Elevation;
    long long colour = 0;
    bool on = false;
    if (!in.tokenReal(key, t, intensity, kLightIntensityLimits) || !in.tokenInt(key, t, colour, kColourLimits) ||
        !in.tokenFlag(key, t, on))
        return false;
    if (withAngles &&
        (!in.tokenReal(key, t, direction, kAngleLimits) || !in.tokenReal(key, t, elevation, kElevationLimits)))
        return false;
    // Nothing is stored before every token has been accepted, so a bad line leaves the light as it
    // was.
    l.Intensity = static_cast<float>(intensity);
    l.Color = colourFromFile(colour);
    l.On = on;
    l.Direction = static_cast<float>(direction);
    l.Elevation = static_cast<float>(elevation);
    // Has to follow the two assignments above, since the vector is computed from the light's
    // direction and elevation.
    l.computeVector();
    return true;
}

std::string materialText(const TMaterialRec& m) {
    std::string s;
    forMaterialFields(m, [&s](const auto& v, int decimals) {
        using T = std::decay_t<decltype(v)>;
        // bool is tested before the integral types because it is one of them. Fields that are
        // neither are written with their decimals, so the -1 entries do not reach AppendFixed.
        if constexpr (std::is_same_v<T, bool>)
            s += v ? '1' : '0';
        else if constexpr (std::is_integral_v<T>)
            AppendInteger(s, v);
        else
            AppendFixed(s, v, decimals);
        s += ' ';
    });
    return s;
}

// Shorter lines of older files: the first six fields, then whole groups while tokens remain.
bool readMaterial(TParamReader& in, std::string_view key, std::string_view text, TMaterialRec& m) {
    TTokens t(text);
    // The fold stops at the first field that fails, so the error names that one and later tokens
    // are not read.
    auto read = [&](auto&... fields) { return (in.tokenInto(key, t, fields) && ...); };
    if (!read(m.Diffuse, m.DiffuseColor, m.Shininess, m.Metallic, m.Reflection, m.Emission))
        return false;
    // Each optional group gets its defaults before it is looked for, so a short line does not
    // inherit values from the material passed in. A group once begun must be complete: a line of
    // seven numbers is refused, as NoiseAmt has no NoiseFreq after it.
    m.NoiseAmt = 0;
    m.NoiseFreq = 8;
    m.NoiseOcts = 0;
    if (t.remain() && !read(m.NoiseAmt, m.NoiseFreq, m.NoiseOcts)) return false;
    if (m.NoiseOcts < kOctaveLimits.Lo || m.NoiseOcts > kOctaveLimits.Hi)
        return in.fail(key, "the noise octave count is outside the accepted range -64 .. 64");
    m.NoiseType = 0;
    m.NoisePower = 0;
    m.NoisePowerMid = false;
    if (t.remain() && !read(m.NoiseType, m.NoisePower, m.NoisePowerMid)) return false;
    m.Refraction = 0;
    m.IOR = 1.33f;
    if (t.remain() && !read(m.Refraction, m.IOR)) return false;
    m.Falloff = 1;
    // Lines without this group derive the specular share from the diffuse one read above: Diffuse
    // 70 gives Specular 30.
    m.Specular = 100 - m.Diffuse;
    m.DiffGradMode = 1;
    m.SpecGradMode = 1;
    if (t.remain() && !read(m.Falloff, m.Specular, m.DiffGradMode, m.SpecGradMode)) return false;
    m.NoiseRot = 0;
    m.NoiseOctRotate = false;
    m.NoiseRatio = 2;
    if (t.remain() && !read(m.NoiseRot, m.NoiseOctRotate, m.NoiseRatio)) return false;
    // Values the controls cannot make are refused rather than shaded (a refractive index
    // of 0 would divide by zero, a huge intensity overflow the light sums).
    size_t i = 0;
    bool ok = true;
    // Walks all the fields even after a failure so that i stays in step with the table; ok makes
    // sure that only the first failing field is reported. Defaults are checked just like values
    // that were read.
    forMaterialFields(m, [&](const auto& v, int) {
        const TFieldLimits& f = kMaterialFieldLimits[i++];
        const double x = static_cast<double>(v);
        // Written as a negated "inside" test so that NaN, for which every comparison is false, is
        // refused too.
        if (ok && !(x >= f.Lim.Lo - 1e-6 && x <= f.Lim.Hi + 1e-6)) {
            std::string what = "the field ";
            what += f.Name;
            what += ", ";
            what += quoted(FormatFixed(x, 2), "is outside the accepted range ");
            what += rangeText(f.Lim);
            ok = in.fail(key, what);
        }
    });
    return ok;
}

// K: 1 with MatSync, else the highest material number in use, at least 2.
int materialsInUse(const TKelParams& p) {
    if (p.MatSync) return 1;
    // With ExtMaterial 1 and FldMaterial 4 the result is 4, and materials 1 to 4 are written even
    // if 3 is not used by any region.
    int k = std::max(
        {2, p.ExtMaterial, p.ExtClipMaterial, p.IntMaterial, p.SetMaterial, p.FldMaterial});
    // Traps that are switched off do not count, and neither do those beyond the trap count, since
    // their keys are not written.
    if (p.OTEnabled)
        for (int t = 0; t < std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps); ++t)
            k = std::max({k, p.OT[static_cast<size_t>(t)].OTMaterial,
                          p.OT[static_cast<size_t>(t)].OTClipMaterial});
    // WriteParams uses the result to index the material arrays, so it must not exceed
    // kMaterialCount whatever the fields hold.
    return std::clamp(k, 1, kMaterialCount);
}

} // namespace kel::param_format
