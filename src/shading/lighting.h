#pragma once

// Lighting of the pseudo-3D surface: the derived light and material constants, the
// lighting equation (directional lights, ambient and fill light, four materials with
// diffuse, specular, metallic, emitted, reflected and refracted light), the surface
// relief of the regions (contours, bumps, material noise, depth) and the fog by
// iteration depth. PrepareLighting fills a TLightingState once per pass; the per-pixel
// functions only read it and allocate nothing.

#include "gradients/gradient.h"
#include "model/parameter_set.h"
#include "model/pixel_rec.h"
#include "model/view.h"
#include "shading/env_map.h"

#include <array>
#include <cstdint>

namespace kel {

struct TShadingState;
struct TShadingInputs;
struct TSurface;
struct TReliefInput;

// One material with its constants derived once per pass.
struct TMaterialConsts {
    float Diffuse = 70, DiffuseColor = 100, Shininess = 40, Metallic = 0;
    float Reflection = 0, Refraction = 0, Emission = 0;
    float Eta = 1 / 1.33f;  // 1 / IOR
    int32_t FalloffMode = 0;  // 0 none, 1 power, 2 toon
    float FalloffExp = 1;
    float SpecExp = 1, SpecScale = 0;
    int32_t DiffGradMode = 1, SpecGradMode = 1;
    const TFGradient* DiffGrad = nullptr;
    const TFGradient* SpecGrad = nullptr;
    // A gradient of one colour throughout gives that colour wherever it is read: the
    // pixel then needs no lookup (and no angle for it).
    bool DiffGradFlat = false, SpecGradFlat = false;
    std::array<float, 3> DiffGradColour{255, 255, 255}, SpecGradColour{255, 255, 255};
    // Below this mirror cosine s^SpecExp is under the smallest normal single: the
    // highlight is nothing, and the power (whose underflow path is slow) is skipped.
    float SpecMinCos = 0;
    // Material noise.
    bool NoiseOn = false;
    int32_t NoiseType = 0;
    int32_t Octaves = 1;
    bool OctMax = false, AbsNoise = false, OctRotate = false, Rotate = false;
    bool PowerOn = false, PowerMid = false;
    float BaseFreq = 0, Ratio = 2, Gain = 0.5f, Amp = 0, PowerExp = 1;
    float RotSin = 0, RotCos = 1;
};

// One directional light in use: unit vector, intensity and colour channels (B, G, R).
struct TLightConsts {
    float X = 0, Y = 0, Z = 1;
    float Intensity = 0;
    std::array<float, 3> C{};
};

// Relief of a trap surface, supplied by the trap colouring when it lights its traps.
using TTrapReliefFn = void (*)(const TShadingState& s, const TPixelRec& p, const TViewRec& view, int trap,
                               TSurface& surface) noexcept;

struct TLightingState {
    bool On = false;
    int32_t LightCount = 0;
    std::array<TLightConsts, kMaxLights> Lights{};
    std::array<float, 3> Ambient{};  // B, G, R
    float Fill = 0;                  // 255 FillLight
    std::array<TMaterialConsts, kMaterialCount> Mats{};

    const TEnvMap* Env = nullptr;
    TEnvPan Pan;

    // Relief.
    int32_t ExtContour = 0, IntContour = 1, SetCurve = 0;
    bool MatSync = true;
    int32_t ExtMaterial = 1, ExtClipMaterial = 2, IntMaterial = 2, FldMaterial = 2, SetMaterial = 1;
    std::array<int32_t, kMaxOrbitTraps> TrapMaterial{};
    float ExtBumpScale = 0, ExtBumpExp = 1, ExtRipple = 0, ExtRippleFreq = 1;
    bool ExtBumpPowerOn = false, ExtBumpPowerMid = false, ExtClip = false, ExtFibers = false;
    float IntTextScale = 0, IntTextExp = 1;
    bool IntTextPowerOn = false, IntTextPowerMid = false;
    float FldBumpScale = 0, FldProfileExp = 1, FldBumpPower = 0;
    bool IntAddBump = false;
    bool FieldBump = false;  // field lines shape the interior (FieldLines or IntBump)
    float NoiseScale = 1;    // reference size / width of the shaded picture
    TTrapReliefFn TrapRelief = nullptr;

    // Fog.
    float FogAmt = 0, FogStart = 0, FogExp = 1;
    bool FogCurveOn = false;
    double InvLnMaxIter = 1;
    const TFGradient* FogTable = nullptr;
};

// Derives the lighting constants of a pass from the inputs' parameters and tables (the
// environment map of the inputs, when it has one). `view` is the view of the pass.
void PrepareLighting(const TShadingInputs& in, const TViewRec& view, TLightingState& L);
// Derives one material's constants.
void PrepareMaterial(const TMaterialRec& m, TMaterialConsts& c) noexcept;

// Diffuse response to a cosine d >= 0 by the falloff mode.
float DiffuseResponse(const TMaterialConsts& m, float d) noexcept;

// The direct light on a unit normal N seen along the unit view vector V: diffuse and
// specular sums per channel (B, G, R), as the lighting equation builds them.
void DirectLight(const TLightingState& L, const TMaterialConsts& m, const float N[3], const float V[3],
                 float diffuse[3], float specular[3]) noexcept;

// What the lighting of a pixel takes from its surface and its place in the view, and
// what a change of lights, material amounts or fog leaves alone: the unit normal tilted
// by the perspective, the view vector, the material and the environment's colours along
// the refracted and reflected rays (raw, before the gamma).
struct TLitGeometry {
    static constexpr uint8_t kRefracted = 1, kReflected = 2;
    float N[3] = {0, 0, 1};
    float V[3] = {0, 0, 1};
    TBGR Refracted{}, Reflected{};
    uint8_t Material = 0;  // 0-based
    uint8_t Env = 0;       // kRefracted | kReflected: which of the two were looked up
};

void LitGeometry(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TSurface& surface,
                 TLitGeometry& g) noexcept;
// The lighting equation on a pixel's geometry and its unlit colour.
TColorRec LitColour(const TShadingState& s, const TLitGeometry& g, TColorRec base) noexcept;

// The lit colour of a pixel with surface slopes E, G, vertical J and material M:
// LitColour of its LitGeometry.
TColorRec LightPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TSurface& surface,
                     TColorRec base) noexcept;

// The surface of a pixel for the lit compositor.
void ReliefPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TReliefInput& in,
                 TSurface& surface) noexcept;

// The trap surface of a trapped pixel from the prepared trap colouring of `s` (its
// profile, texture bumps and material), with the material noise and the trap's depth.
void TrapRelief(const TShadingState& s, const TPixelRec& p, const TViewRec& view, int trap,
                TSurface& surface) noexcept;

// Material noise relief of material m at (u, v).
float MaterialNoise(const TMaterialConsts& m, float u, float v) noexcept;

// Fog: the depth value in [0, 1] and the fogged colour.
float FogValue(const TLightingState& L, const TPixelRec& p) noexcept;
void FogPixel(const TShadingState& s, const TPixelRec& p, TColorRec& colour) noexcept;
// Whether FogPixel would hide the pixel's colour under the fog colour entirely; if so,
// `colour` is that fog colour.
bool FogCovers(const TShadingState& s, const TPixelRec& p, TColorRec& colour) noexcept;

}  // namespace kel
