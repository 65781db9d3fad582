#pragma once

// The derived constants of the pixel shading compositor and the hooks through which it
// reaches textures, turbulence, field lines, trap colouring, relief, lighting and fog.
// Kept apart from compositor.h so that the engine can own a TShadingState without
// including the compositor's functions. Written only by PrepareShading while no worker
// runs; the per-pixel routines only read it.

#include "model/pixel_rec.h"
#include "model/view.h"
#include "gradients/gradient.h"
#include "shading/field_lines.h"
#include "shading/lighting.h"
#include "shading/textures.h"
#include "shading/trap_colouring.h"

#include <array>
#include <cstdint>

namespace kel {

struct TShadingState;

// The shading routine a pass uses: unlit colour, lit colour or depth map.
enum class TShadeKind { ShadePixel, ShadePixelLit, ShadeDepthPixel };

// A curve of a non-negative base value (exterior distance, exterior potential, interior).
using TCurveFn = double (*)(double x) noexcept;
// Wrap or mirror of a gradient position, in place.
using TUnitFn = void (*)(double& x) noexcept;
// The interior base value of one pixel ("Potential", "Distance", "Mean Z", "Angle").
using TIntBaseFn = double (*)(const TPixelRec& p, double invScale) noexcept;
// The In Set value of one pixel (In Set curves 1..9).
using TSetValueFn = double (*)(const TPixelRec& p) noexcept;

using TShadeRoutine = void (*)(const TShadingState& s, const TPixelRec& p, const TViewRec& view,
                               TColorRec& colour) noexcept;

inline constexpr int32_t kBndFull = 0;
inline constexpr int32_t kBndFade = 1;
inline constexpr int32_t kBndAnti = 2;

// The surface of one lit pixel: slopes E and G, vertical component J, material 1..4.
struct TSurface {
    float E = 0;
    float G = 0;
    float J = 1;
    int32_t Material = 1;
};

enum class TShadeRegion : int32_t { Interior, Exterior, InSet, Trap };

// What the colour pass already knows about a lit pixel, handed to the relief so that it
// need not evaluate the same texture or field line again.
struct TReliefInput {
    TShadeRegion Region = TShadeRegion::Exterior;
    int32_t Trap = 0;          // 1-based, trap pixels only
    bool ContourOnly = false;  // "Full" band before lighting: only the contour is wanted
    bool HasTexture = false;   // Texture: exterior or interior texture before clip and power curve
    bool HasFieldDist = false; // FieldDist: field-line distance (>= 1 outside every line)
    double Texture = 0;
    double FieldDist = 2;
};

// Calls into the other shading work. A null colour hook switches its effect off for the
// pass (decided once in PrepareShading); a null Relief gives a flat surface, a null Light
// leaves the base colour unlit, a null Fog adds none. Each colour hook receives its own
// context pointer.
struct TCompositorHooks {
    // Exterior texture of the patterns at (field angle, smooth count).
    double (*ExtTexture)(const void* ctx, double angle, double h) noexcept = nullptr;
    // True when the exterior texture value is clipped (the value is then set to 0).
    bool (*ExtClip)(const void* ctx, float& value) noexcept = nullptr;
    // Exterior texture power curve.
    double (*ExtPower)(const void* ctx, double x) noexcept = nullptr;
    const void* ExtContext = nullptr;

    double (*IntTexture)(const void* ctx, double angle, double h) noexcept = nullptr;
    double (*IntPower)(const void* ctx, double x) noexcept = nullptr;
    const void* IntContext = nullptr;

    // Turbulence with the "base" amount: displaces the interior value h and the angle.
    void (*TurbulenceBase)(const void* ctx, double& h, double& angle) noexcept = nullptr;
    const void* TurbContext = nullptr;

    // Field lines at (field angle, smooth count): gradient position p (already wrapped) and
    // distance d from the line centre, d >= 1 outside every line.
    void (*FieldLine)(const void* ctx, double angle, double h, double& p, double& d) noexcept = nullptr;
    const void* FieldContext = nullptr;

    // Colour of a pixel caught by trap `trap` (1-based).
    void (*TrapColour)(const void* ctx, int trap, const TPixelRec& p, TColorRec& colour) noexcept = nullptr;
    const void* TrapContext = nullptr;

    // Lit routine only.
    void (*Relief)(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TReliefInput& in,
                   TSurface& surface) noexcept = nullptr;
    TColorRec (*Light)(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TSurface& surface,
                       TColorRec base) noexcept = nullptr;
    void (*Fog)(const TShadingState& s, const TPixelRec& p, TColorRec& colour) noexcept = nullptr;
    const void* LightContext = nullptr;
};

// Not copyable: the standard hooks point at the prepared textures held here.
struct TShadingState {
    TShadingState() = default;
    TShadingState(const TShadingState&) = delete;
    TShadingState& operator=(const TShadingState&) = delete;

    TCompositorHooks Hooks;
    // Prepared exterior and interior textures that the standard hooks read.
    TExtTexture ExtTex;
    TIntTexture IntTex;
    // Prepared turbulence and field lines that the standard hooks read.
    TTurbulence Turb;
    TFieldLines Field;
    // Prepared trap colouring that the trap hook reads (traps enabled only).
    TTrapColourSet TrapSet;

    // Region lookup tables, borrowed from the inputs' TGradientTables.
    const TFGradient* ExtTable = nullptr;
    const TFGradient* IntTable = nullptr;
    const TFGradient* BndTable = nullptr;
    const TFGradient* FldTable = nullptr;
    const TFGradient* SetTable = nullptr;  // chosen by SetGrad

    bool ShowSet = true, ShowExt = true, ShowInt = true;

    double BndThickness = 0.7;
    double BndScale = 1;  // 1 / (BndThickness + 1e-5)
    int32_t BndAlpha = kBndFull;

    // Exterior.
    bool ExtDE = false;
    TCurveFn ExtCurve = nullptr;
    double ExtDensity = 1, ExtOffset = 0;
    TUnitFn ExtUnit = nullptr;
    bool ExtTextureOn = false;
    bool ExtFibers = false;
    bool ExtClipOn = false;
    bool ExtPowerOn = false;
    double ExtTexture = 0;

    // Interior.
    TIntBaseFn IntBase = nullptr;
    TCurveFn IntCurve = nullptr;
    double IntDensity = 1, IntOffset = 0;
    TUnitFn IntUnit = nullptr;
    bool TurbOn = false;
    bool IntTextureOn = false;
    bool IntPowerOn = false;
    double IntTextureMix = 0;
    int32_t BasinTextMask = 0, BasinFldMask = 0;
    double BasinShift = 0, CycleShift = 0;
    bool FieldOn = false;
    double FldOpacityExp = 1;  // k = ln 0.5 / ln FldTransition

    // Basin shift: the cycle tables of the main picture and of the thumbnail.
    bool Mandel = false;
    const TAttractorRec* Cycles = nullptr;
    int32_t CycleCount = 0;
    const TAttractorRec* ThumbCycles = nullptr;
    int32_t ThumbCycleCount = 0;

    // In Set.
    bool SetSolid = true;
    TSetValueFn SetValue = nullptr;
    double SetDensity = 1, SetOffset = 0;
    TUnitFn SetUnit = nullptr;

    // Lighting.
    bool LightBoundary = false;
    bool LightSet = false;  // LightSetCurve > 0
    bool FogOn = false;
    float ExtDepthScale = 0, IntDepthScale = 0, SetDepthScale = 0;
    // Environment-map gamma: gamma[i] = 255 (i/255)^(1/EnvMapGamma); the stamp is the
    // gamma it was built for, -1 forces a rebuild.
    std::array<float, 256> Gamma{};
    float GammaStamp = -1;
    // Lights, materials, relief and fog constants of a lit pass.
    TLightingState Lighting;

    // Depth map: grey = 255 (ln v - DepthLo) / (DepthHi - DepthLo).
    double DepthLo = 0;
    double DepthScale = 1;  // 255 / (DepthHi - DepthLo)
    bool DepthInvert = false;
};

}  // namespace kel
