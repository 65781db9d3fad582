/*
 * Puts groups of a document's parameters back to their defaults and sets up the startup lights.
 * The two large resets copy field by field from a freshly constructed TKelParams, so the default
 * values are held in one place, and a field that neither reset names keeps its current value.
 * Colouring and lighting are separate groups, but an orbit trap carries both, so each reset has to
 * restore just its own share of a trap. A light's vector is derived from its angles and has to be
 * recomputed after they change.
 */
#include "engine/parameter_set.h"

#include <cmath>
#include <numbers>

namespace kel {

// Turns the two angles, in degrees, into a unit vector: the elevation sets the height Z and
// shrinks the horizontal part, and the direction turns that part from X towards Y. Direction 120
// and elevation 60 give about (-0.25, 0.433, 0.866).
void TLightSrc::computeVector() {
    const double d = Direction * std::numbers::pi / 180.0;
    const double e = Elevation * std::numbers::pi / 180.0;
    X = static_cast<float>(std::cos(e) * std::cos(d));
    Y = static_cast<float>(std::cos(e) * std::sin(d));
    Z = static_cast<float>(std::sin(e));
}

void TKelParams::resetColouring() {
    // A default-constructed set supplies the values, so a new colouring field needs both its
    // default in the class and a line here.
    const TKelParams d;
    BndThickness = d.BndThickness;
    BndAlpha = d.BndAlpha;

    ExtDE = d.ExtDE;
    ExtDensity = d.ExtDensity;
    ExtOffset = d.ExtOffset;
    ExtWrap = d.ExtWrap;
    ExtDECurve = d.ExtDECurve;
    ExtPotlCurve = d.ExtPotlCurve;
    ExtTexture = d.ExtTexture;
    ExtPat1 = d.ExtPat1;
    ExtPat2 = d.ExtPat2;
    ExtAlt1 = d.ExtAlt1;
    ExtAlt2 = d.ExtAlt2;
    ExtSkew1 = d.ExtSkew1;
    ExtSkew2 = d.ExtSkew2;
    ExtFreqR = d.ExtFreqR;
    ExtFreqLong = d.ExtFreqLong;
    ExtMix = d.ExtMix;
    ExtBlend = d.ExtBlend;
    ExtPatWave = d.ExtPatWave;
    ExtWaveType = d.ExtWaveType;
    ExtPatPower = d.ExtPatPower;
    ExtPatPowerMid = d.ExtPatPowerMid;
    ExtClip = d.ExtClip;
    ExtFlipTexture = d.ExtFlipTexture;

    IntDensity = d.IntDensity;
    IntOffset = d.IntOffset;
    IntWrap = d.IntWrap;
    IntDE = d.IntDE;
    IntCurve = d.IntCurve;
    IntTextureMix = d.IntTextureMix;
    IntPatPower = d.IntPatPower;
    IntPatPowerMid = d.IntPatPowerMid;
    IntOctaves = d.IntOctaves;
    IntOctRatio = d.IntOctRatio;
    IntOctRoughness = d.IntOctRoughness;
    IntBlend = d.IntBlend;
    IntVariation1 = d.IntVariation1;
    IntSkew = d.IntSkew;
    IntRotate = d.IntRotate;
    IntPat2Freq = d.IntPat2Freq;
    IntPat2Amt = d.IntPat2Amt;
    IntPatFreqLong = d.IntPatFreqLong;
    IntPatFreqLat = d.IntPatFreqLat;
    IntPattern1 = d.IntPattern1;
    IntPattern2 = d.IntPattern2;
    IntShift1 = d.IntShift1;
    IntAgate = d.IntAgate;
    BasinFldMask = d.BasinFldMask;
    BasinTextMask = d.BasinTextMask;
    BasinShift = d.BasinShift;
    CycleShift = d.CycleShift;

    SetCurve = d.SetCurve;
    SetGrad = d.SetGrad;
    SetMeanZIter = d.SetMeanZIter;
    SetGradWrap = d.SetGradWrap;
    SetDensity = d.SetDensity;
    SetOffset = d.SetOffset;
    ShowRegions = d.ShowRegions;

    FieldLines = d.FieldLines;
    FldNumber = d.FldNumber;
    FldPhase = d.FldPhase;
    FldTwist = d.FldTwist;
    FldThickness = d.FldThickness;
    FldTransition = d.FldTransition;
    FldDensityLat = d.FldDensityLat;
    FldDensityLong = d.FldDensityLong;
    FldWrap = d.FldWrap;
    FldPattern = d.FldPattern;
    FldPatFreq = d.FldPatFreq;
    FldWave = d.FldWave;
    FldThickMod = d.FldThickMod;
    FldOffset = d.FldOffset;
    FldShift = d.FldShift;

    TurbAmtBase = d.TurbAmtBase;
    TurbAmtTexture = d.TurbAmtTexture;
    TurbAmtField = d.TurbAmtField;
    TurbPattern1 = d.TurbPattern1;
    TurbFreqLong = d.TurbFreqLong;
    TurbFreqLat = d.TurbFreqLat;
    TurbOctaves = d.TurbOctaves;
    TurbOctRatio = d.TurbOctRatio;
    TurbOctRough = d.TurbOctRough;

    ExtFibers = d.ExtFibers;
    FiberSine = d.FiberSine;
    FiberSmooth = d.FiberSmooth;
    FiberAltFlip = d.FiberAltFlip;
    FiberMerge = d.FiberMerge;
    FiberShear = d.FiberShear;
    FiberDensity = d.FiberDensity;
    FiberAltFreq = d.FiberAltFreq;

    for (auto& t : OT) {
        const TTrapLighting keep = t;  // lighting belongs to ResetLighting
        t.resetAll();
        // Assigning through the base-class reference writes back just the lighting members; the
        // rest of the trap stays as resetAll left it.
        static_cast<TTrapLighting&>(t) = keep;
    }
}

void TKelParams::resetLighting() {
    const TKelParams d;
    ExtContour = d.ExtContour;
    IntContour = d.IntContour;
    ExtDepth = d.ExtDepth;
    IntDepth = d.IntDepth;
    SetDepth = d.SetDepth;
    ExtBumpRippleFreq = d.ExtBumpRippleFreq;
    IntTextureBump = d.IntTextureBump;
    IntTextBumpPower = d.IntTextBumpPower;
    IntTextBumpPowerMid = d.IntTextBumpPowerMid;
    LightSetCurve = d.LightSetCurve;
    ExtMaterial = d.ExtMaterial;
    ExtClipMaterial = d.ExtClipMaterial;
    IntMaterial = d.IntMaterial;
    FldMaterial = d.FldMaterial;
    SetMaterial = d.SetMaterial;
    MatSync = d.MatSync;
    SyncOT = d.SyncOT;
    FOV = d.FOV;
    FillLight = d.FillLight;
    PanEnvMapH = d.PanEnvMapH;
    PanEnvMapV = d.PanEnvMapV;
    EnvMapGamma = d.EnvMapGamma;
    FogAmt = d.FogAmt;
    FogStart = d.FogStart;
    FogCurve = d.FogCurve;
    for (auto& t : OT) t.resetLighting();
    // In slot 0 just these three fields are set, so its angles and vector stay as they were, and
    // the other lights are not touched.
    Lights[0].Intensity = 0;
    Lights[0].Color = 0xFFFFFF;
    Lights[0].On = true;
}

void TKelParams::resetMaterials() {
    for (auto& m : Mats) m = TMaterialRec{};
}

void TKelParams::applyStartupLights() {
    auto set = [this](int i, float intensity, float direction, float elevation) {
        TLightSrc& l = Lights[static_cast<size_t>(i)];
        l.Intensity = intensity;
        l.Direction = direction;
        l.Elevation = elevation;
        l.Color = 0xFFFFFF;
        l.On = true;
        // X, Y and Z have to follow the angles just set; without this call they would still
        // describe the former direction.
        l.computeVector();
    };
    set(1, 90, 120, 60);
    set(2, 50, 315, 60);
    // Counts slots 1 and 2; slot 0 is left out of both the setup and the count.
    NumLights = 2;
}

}  // namespace kel
