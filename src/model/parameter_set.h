#pragma once

// The parameter set: every value of a picture that the user edits, named by its key in
// the parameter file. It is a plain value made of one sub-record per topic, so that a
// copy is an undo step, a compare is the "modified" mark and a reset of a topic is an
// assignment. Renders read a copy taken when they are prepared, never the values the
// user is editing.
//
// Keys that carry a number in the file are arrays here: Param1..Param10 are
// Param[0..9], Light0..Light10 are Lights[0..10], Mat1..Mat4 are Mats[0..3], and
// the trap keys "OTShape" / "OTShape-n" are OT[0].OTShape / OT[n-1].OTShape.
// Gradient keys (ExtGradient, FogGradient, MatDiffGradient1, OTGradient, ...) belong to
// the document (model/document.h).
// Defaults are those of the controls that edit the values.

#include "base/complex.h"
#include "formulas/formula.h"

#include <array>
#include <cstdint>
#include <string>

namespace kel {

inline constexpr int kMaxOrbitTraps = 12;
inline constexpr int kMaxLights = 10;      // directional lights; record 0 is ambient
inline constexpr int kLightRecords = kMaxLights + 1;
inline constexpr int kMaterialCount = 4;

// The iteration parameters; edited and render copies exist for the main picture and
// for the thumbnail.
struct TRenderParams {
    Extended CReal = 0;
    Extended CImag = 0;
    double LowBail = 1.0;
    double HighBail = 5.0;
    int32_t MaxIterations = 1024;
    int32_t MaxIterationsM = 256;
    int32_t MandelCritPoint1 = 0;
    int32_t MandelCritPoint2 = 1;

    friend bool operator==(const TRenderParams&, const TRenderParams&) = default;
};

// Placement settings of one orbit trap: the part the iteration reads, copied into a
// render copy by the snapshot.
struct TTrapPlacement {
    int32_t OTShape = 0;
    int32_t OTMinits = 1;
    int32_t OTMaxits = 0;  // 0 = no limit
    int32_t OTIterstep = 1;
    int32_t OTBackregion = 0;
    double OTPosX = 0;
    double OTPosY = 0;
    double OTScale = 0.2;
    double OTAspect = 0;
    double OTAngle = 0;
    double OTIterAngle = 0;
    double OTHole = 0;
    double OTVariation = 0;
    bool OTFirst = false;

    friend bool operator==(const TTrapPlacement&, const TTrapPlacement&) = default;
};

// Lighting settings of one orbit trap.
struct TTrapLighting {
    int32_t OTMaterial = 1;
    int32_t OTContour = 0;
    int32_t OTClipMaterial = 1;
    bool OTBumpPowerMid = false;
    bool OTClipCT = true;
    float OTDepth = 100;
    float OTPower = 0;
    float OTBump = 0;
    float OTBumpPower = 0;

    friend bool operator==(const TTrapLighting&, const TTrapLighting&) = default;
};

// Every key of one orbit trap except its gradient.
struct TOrbitTrapParams : TTrapPlacement, TTrapLighting {
    // Colouring ("Gradient" page).
    int32_t OTBaseType = 0;
    bool OTGradWrap = false;
    bool OTCentered = false;
    bool OTPolar = false;
    bool OTTexturePowerMid = false;
    bool OTHardFade = false;
    double OTDensity = 1;
    double OTOffset = 0;
    double OTShift = 0;
    double OTTexture = 0;
    double OTTexturePower = 0;
    double OTTextureCurve = 0;
    double OTClip = 0;
    double OTTextureFade = 0;
    double OTPartOffset = 0;
    // Texture.
    int32_t OTPattern1 = 0;
    int32_t OTPattern2 = 0;
    int32_t OTOctaves = 0;
    int32_t OTRotate = 0;
    bool OTPatAlt = false;
    bool OTAgate = false;
    double OTPatFreqLat = 4;
    double OTPatFreqLong = 4;
    double OTVariation1 = 0;
    double OTOctRatio = 2;
    double OTOctRoughness = 0.5;
    double OTSkew = 0;
    double OTBlend = 0;
    double OTPat2Freq = 1;
    double OTPat2Amt = 0;
    double OTMoveLat = 0;
    double OTMoveLong = 0;
    // Turbulence.
    int32_t OTTurbPattern1 = 0;
    int32_t OTTurbOctaves = 0;
    double OTTurbAmtTexture = 0;
    double OTTurbFreqLong = 4;
    double OTTurbFreqLat = 4;
    double OTTurbOctRough = 0.5;
    double OTTurbOctRatio = 2;
    double OTShiftLat = 0;
    double OTShiftLong = 0;
    double OTTurbPhase = 0;

    void resetShape() { static_cast<TTrapPlacement&>(*this) = TTrapPlacement{}; }
    void resetLighting() { static_cast<TTrapLighting&>(*this) = TTrapLighting{}; }
    // Every setting back to a new trap's defaults.
    void resetAll() { *this = TOrbitTrapParams{}; }

    friend bool operator==(const TOrbitTrapParams&, const TOrbitTrapParams&) = default;
};

// One light. Record 0 is the ambient light and uses only intensity, colour and On.
struct TLightSrc {
    float Intensity = 0;
    float Direction = 0;   // degrees
    float Elevation = 0;   // degrees, negative is behind the picture plane
    uint32_t Color = 0xFFFFFF;  // R*65536 + G*256 + B
    bool On = true;
    float X = 0, Y = 0, Z = 0;  // unit vector towards the light
    int32_t BallX = 0, BallY = 0;

    // The polar convention of the shading: x right, y up, z towards the viewer.
    void computeVector();

    friend bool operator==(const TLightSrc&, const TLightSrc&) = default;
};

struct TMaterialRec {
    float Diffuse = 70;
    float DiffuseColor = 100;
    float Shininess = 40;
    float Metallic = 0;
    float Reflection = 0;
    float Emission = 0;
    float NoiseAmt = 0;
    float NoiseFreq = 8;
    float NoisePower = 0;
    float Refraction = 0;
    float IOR = 1.33f;
    float Falloff = 1;
    float Specular = 30;
    float NoiseRot = 0;
    float NoiseRatio = 2;
    int32_t NoiseOcts = 0;
    int32_t NoiseType = 0;
    int32_t DiffGradMode = 1;
    int32_t SpecGradMode = 1;
    bool NoisePowerMid = false;
    bool NoiseOctRotate = false;

    friend bool operator==(const TMaterialRec&, const TMaterialRec&) = default;
};

// View and mode.
struct TViewParams {
    bool Mandelmode = false;
    Extended Scale = 2.5L;
    Extended Zoom = 0;
    Extended CenterX = 0;
    Extended CenterY = 0;
    bool FlipVertical = false;
    Extended ViewAngle = 0;
    int32_t MandelOption = 1;  // interior detection: 0 "No", 1 "Auto", 2 "Yes"
    bool UseSameCP = false;

    friend bool operator==(const TViewParams&, const TViewParams&) = default;
};

// The formula and its parameters.
struct TFormulaParams {
    int32_t FormulaID = 0;
    std::array<double, kMaxFormulaParams> Param{};

    friend bool operator==(const TFormulaParams&, const TFormulaParams&) = default;
};

// Iteration: the main picture's record, the thumbnail's record and the loop switches
// that are not file keys.
struct TIterationParams {
    TRenderParams Main;
    TRenderParams Thumb{0, 0, 1.0, 2.0, 256, 256, 0, 1};
    bool FastMandel = false;
    bool FastJulia = false;

    friend bool operator==(const TIterationParams&, const TIterationParams&) = default;
};

struct TBoundaryParams {
    double BndThickness = 0.7;
    int32_t BndAlpha = 0;

    friend bool operator==(const TBoundaryParams&, const TBoundaryParams&) = default;
};

struct TExteriorParams {
    bool ExtDE = false;
    double ExtDensity = 1;
    double ExtOffset = 0;
    bool ExtWrap = false;
    int32_t ExtDECurve = 0;
    int32_t ExtPotlCurve = 0;
    double ExtTexture = 0;
    int32_t ExtPat1 = 0;
    int32_t ExtPat2 = 0;
    bool ExtAlt1 = false;
    bool ExtAlt2 = false;
    double ExtSkew1 = 0;
    double ExtSkew2 = 0;
    int32_t ExtFreqR = 1;
    int32_t ExtFreqLong = 1;
    double ExtMix = 0;
    double ExtBlend = 0;
    double ExtPatWave = 0;
    int32_t ExtWaveType = 0;
    double ExtPatPower = 0;
    bool ExtPatPowerMid = false;
    double ExtClip = 0;
    bool ExtFlipTexture = false;

    friend bool operator==(const TExteriorParams&, const TExteriorParams&) = default;
};

struct TInteriorParams {
    double IntDensity = 1;
    double IntOffset = 0;
    bool IntWrap = false;
    int32_t IntDE = 0;
    int32_t IntCurve = 0;
    double IntTextureMix = 0;
    double IntPatPower = 0;
    bool IntPatPowerMid = false;
    int32_t IntOctaves = 0;
    double IntOctRatio = 2;
    double IntOctRoughness = 0.5;
    double IntBlend = 0;
    double IntVariation1 = 0;
    double IntSkew = 0;
    int32_t IntRotate = 0;
    double IntPat2Freq = 1;
    double IntPat2Amt = 0;
    double IntPatFreqLong = 4;
    double IntPatFreqLat = 1;
    int32_t IntPattern1 = 0;
    int32_t IntPattern2 = 0;
    bool IntShift1 = false;
    bool IntAgate = false;
    int32_t BasinFldMask = 0;
    int32_t BasinTextMask = 0;
    double BasinShift = 0;
    double CycleShift = 0;

    friend bool operator==(const TInteriorParams&, const TInteriorParams&) = default;
};

// In Set colouring and which regions are shown.
struct TInSetParams {
    int32_t SetCurve = 0;
    int32_t SetGrad = 1;
    int32_t SetMeanZIter = 1;
    bool SetGradWrap = false;
    double SetDensity = 1;
    double SetOffset = 0;
    std::array<bool, 3> ShowRegions{true, true, true};  // In Set, exterior, interior

    friend bool operator==(const TInSetParams&, const TInSetParams&) = default;
};

// Field lines (FldCentered is written as 1 - FldPattern when FldPattern <= 1).
struct TFieldLineParams {
    bool FieldLines = false;
    int32_t FldNumber = 4;
    int32_t FldPhase = 0;
    double FldTwist = 0;
    double FldThickness = 0.25;
    double FldTransition = 0.95;
    double FldDensityLat = 1;
    double FldDensityLong = 0;
    bool FldWrap = false;
    int32_t FldPattern = 0;
    int32_t FldPatFreq = 1;
    double FldWave = 0;
    double FldThickMod = 0;
    double FldOffset = 0;
    double FldShift = 0;

    friend bool operator==(const TFieldLineParams&, const TFieldLineParams&) = default;
};

struct TTurbulenceParams {
    double TurbAmtBase = 0;
    double TurbAmtTexture = 0;
    double TurbAmtField = 0;
    int32_t TurbPattern1 = 0;
    double TurbFreqLong = 4;
    double TurbFreqLat = 1;
    int32_t TurbOctaves = 0;
    double TurbOctRatio = 2;
    double TurbOctRough = 0.5;

    friend bool operator==(const TTurbulenceParams&, const TTurbulenceParams&) = default;
};

struct TFiberParams {
    bool ExtFibers = false;
    bool FiberSine = false;
    bool FiberSmooth = true;
    bool FiberAltFlip = false;
    double FiberMerge = 0;
    double FiberShear = 1;
    double FiberDensity = 1;
    double FiberAltFreq = 1;

    friend bool operator==(const TFiberParams&, const TFiberParams&) = default;
};

struct TTrapParams {
    bool OTEnabled = false;
    int32_t OTMode = 0;  // 0 "First", 1 "Last", 2 "Merge", 3 "Cells"
    int32_t OTNumTraps = 1;
    std::array<TOrbitTrapParams, kMaxOrbitTraps> OT{};

    friend bool operator==(const TTrapParams&, const TTrapParams&) = default;
};

// The lighting keys that a lighting reset returns to their defaults.
struct TLightingParams {
    float FOV = 30;
    float PanEnvMapH = 0;
    float PanEnvMapV = 0;
    float EnvMapGamma = 1;
    float FillLight = 0;
    int32_t ExtContour = 0;
    float ExtDepth = 100;
    float ExtBumpRippleFreq = 1;
    int32_t IntContour = 1;
    float IntDepth = 100;
    float IntTextureBump = 0;
    float IntTextBumpPower = 0;
    bool IntTextBumpPowerMid = false;
    int32_t LightSetCurve = 0;
    int32_t SetMaterial = 1;
    float SetDepth = 100;
    int32_t ExtMaterial = 1;
    int32_t ExtClipMaterial = 2;
    int32_t IntMaterial = 2;
    int32_t FldMaterial = 2;
    bool SyncOT = true;
    bool MatSync = true;

    friend bool operator==(const TLightingParams&, const TLightingParams&) = default;
};

// Lighting on or off, the environment map and the surface relief of the regions: kept
// by a lighting reset.
struct TReliefParams {
    bool LightingEnabled = false;
    bool LightBoundary = false;
    std::string ReflectionSrc;
    float ExtBump = 0;
    float ExtBumpPower = 0;
    bool ExtBumpPowerMid = false;
    float ExtBumpRipple = 0;
    bool ExtSplitMat = true;
    float IntBump = 0;
    float IntBumpPower = 0;
    bool IntAddBump = false;
    int32_t IntFldSplitMat = 0;

    friend bool operator==(const TReliefParams&, const TReliefParams&) = default;
};

struct TLightsParams {
    int32_t NumLights = 0;
    std::array<TLightSrc, kLightRecords> Lights{};

    friend bool operator==(const TLightsParams&, const TLightsParams&) = default;
};

struct TMaterialParams {
    std::array<TMaterialRec, kMaterialCount> Mats{};

    friend bool operator==(const TMaterialParams&, const TMaterialParams&) = default;
};

struct TFogParams {
    float FogAmt = 0;
    float FogStart = 0;
    float FogCurve = 0;

    friend bool operator==(const TFogParams&, const TFogParams&) = default;
};

// The whole set. Each topic is a base, so a key reads as P.ExtDensity while a topic is
// copied, compared or reset as one value: P.exterior() = {}.
struct TKelParams : TViewParams,
                    TFormulaParams,
                    TIterationParams,
                    TBoundaryParams,
                    TExteriorParams,
                    TInteriorParams,
                    TInSetParams,
                    TFieldLineParams,
                    TTurbulenceParams,
                    TFiberParams,
                    TTrapParams,
                    TLightingParams,
                    TReliefParams,
                    TLightsParams,
                    TMaterialParams,
                    TFogParams {
    TViewParams& view() { return *this; }
    TFormulaParams& formula() { return *this; }
    TIterationParams& iteration() { return *this; }
    TBoundaryParams& boundary() { return *this; }
    TExteriorParams& exterior() { return *this; }
    TInteriorParams& interior() { return *this; }
    TInSetParams& inSet() { return *this; }
    TFieldLineParams& fieldLines() { return *this; }
    TTurbulenceParams& turbulence() { return *this; }
    TFiberParams& fibers() { return *this; }
    TTrapParams& traps() { return *this; }
    TLightingParams& lighting() { return *this; }
    TReliefParams& relief() { return *this; }
    TLightsParams& lights() { return *this; }
    TMaterialParams& materials() { return *this; }
    TFogParams& fog() { return *this; }

    const TViewParams& view() const { return *this; }
    const TFormulaParams& formula() const { return *this; }
    const TIterationParams& iteration() const { return *this; }
    const TBoundaryParams& boundary() const { return *this; }
    const TExteriorParams& exterior() const { return *this; }
    const TInteriorParams& interior() const { return *this; }
    const TInSetParams& inSet() const { return *this; }
    const TFieldLineParams& fieldLines() const { return *this; }
    const TTurbulenceParams& turbulence() const { return *this; }
    const TFiberParams& fibers() const { return *this; }
    const TTrapParams& traps() const { return *this; }
    const TLightingParams& lighting() const { return *this; }
    const TReliefParams& relief() const { return *this; }
    const TLightsParams& lights() const { return *this; }
    const TMaterialParams& materials() const { return *this; }
    const TFogParams& fog() const { return *this; }

    // Region, boundary, field-line, texture, turbulence, fiber and In Set keys to their
    // defaults, then every trap to a new trap's settings except its lighting.
    void resetColouring();
    // Lighting and fog keys, each trap's lighting and the ambient light.
    void resetLighting();
    void resetMaterials() { materials() = {}; }
    // The state the main window starts with: the two default lights.
    void applyStartupLights();

    friend bool operator==(const TKelParams&, const TKelParams&) = default;
};

}  // namespace kel
