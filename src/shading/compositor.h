#pragma once

// The pixel shading compositor: turns one stored TPixelRec into one 24-bit colour.
// It never iterates, so every colouring change is a re-run over the stored results.
//
// Usage, once per pass on the calling thread while no worker runs:
//   TGradientTables tables(document);           // once per prepared render
//   TShadingInputs in{&params, &tables, ...};
//   TShadingState shading;
//   PrepareShading(in, view, shading);
//   TShadeRoutine shade = ShadeRoutine(kind);
// then per pixel on any worker:
//   shade(shading, pixel, view, colour);

#include "shading/compositor_state.h"
#include "shading/pattern_math.h"
#include "shading/shading_inputs.h"

#include <cmath>
#include <cstdint>

namespace kel {

// Each channel c becomes the nearest integer to (target - c) a + c, within 0..255.
void BlendColor(TColorRec& colour, double a, TColorRec target) noexcept;

// Mask 0 shows every basin, a positive mask hides basin `mask`, a negative one shows only
// basin -mask; n is the basin number + 1.
inline bool BasinMaskTest(int32_t mask, int64_t n) noexcept {
    if (mask == 0) return true;
    if (mask > 0) return n != mask;
    return n == -static_cast<int64_t>(mask);
}

// Gradient offset of an interior pixel by its basin and cycle position.
double BasinShiftValue(const TShadingState& s, const TPixelRec& p, bool thumbnail) noexcept;

// The curve lists; an index outside 0..6 acts as 7 ("Log Inv"). The interior "Invert"
// is scaled by 0.1 when the interior base is not the potential (intDE > 0).
TCurveFn ExtDECurveFn(int index) noexcept;
TCurveFn ExtPotlCurveFn(int index) noexcept;
TCurveFn IntCurveFn(int index, int intDE) noexcept;
// In Set value of curve 1..9; nullptr for 0 ("Solid color") and unknown indices.
TSetValueFn InSetValueFn(int setCurve) noexcept;

// Derived depth factor of a region's surface: 0 for depth 0, else
// sign(d) c 10^(0.025 |d| - 2.5).
float DepthFactor(float depth, float c) noexcept;

// Fills the state from the inputs' parameters and gradient tables, wires the hooks that
// are available and builds the gamma table. `view` is the view of the pass. The state
// keeps pointers into the inputs' tables and cycle tables. The depth range is the one of
// a depth map without options (not normalised, not inverted); PrepareDepthRange sets it.
void PrepareShading(const TShadingInputs& in, const TViewRec& view, TShadingState& s);
// As PrepareShading, with the given hooks instead of the standard ones.
void PrepareShadingWithHooks(const TShadingInputs& in, const TViewRec& view, const TCompositorHooks& hooks,
                             TShadingState& s);
// Rebuilds the gamma table when `envMapGamma` differs from its stamp.
void BuildGammaTable(TShadingState& s, float envMapGamma) noexcept;
// Depth-map range: with "Normalize" on and a (complete) preview grid given, from the
// grid's values; otherwise from the inputs' iteration limit. Also takes "Invert".
void PrepareDepthRange(const TShadingInputs& in, const TDepthOptions& options, TShadingState& s) noexcept;

// The value a depth map and the fog read: trap iteration + smooth count for trap pixels,
// the iteration count for In Set pixels, the smooth count otherwise; at least 1.
double DepthValue(const TPixelRec& p) noexcept;

// Gradient positions the routines look up (after density, offset and wrap), for the
// gradient picker. InSetPosition is -1 for "Solid color"; FieldLinePosition is -1 off a line.
double InSetPosition(const TShadingState& s, const TPixelRec& p) noexcept;
double ExteriorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view) noexcept;
double InteriorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view) noexcept;
double FieldLinePosition(const TShadingState& s, const TPixelRec& p) noexcept;

void ShadePixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour) noexcept;
// Whether ShadePixel may read a record's Angle under `s` (textures, field lines, the angle
// as interior base, turbulence, trap colours); false means it never does.
bool ShadePixelReadsAngle(const TShadingState& s) noexcept;
// Whether ShadePixel reads a record's running mean of |z|^2.
bool ShadePixelReadsMean(const TShadingState& s) noexcept;
// Whether ShadePixel reads anything of an In Set record beyond its being In Set (false
// when the set is hidden or has one colour).
bool ShadePixelReadsInSet(const TShadingState& s) noexcept;
// Whether ShadePixelLit reads the lighting neighbours of an In Set pixel: only where the
// In Set region is shown and lit.
bool ShadePixelLitReadsInSetNeighbours(const TShadingState& s) noexcept;
// Whether ShadePixelLit reads the centre's angle.
bool ShadePixelLitReadsAngle(const TShadingState& s) noexcept;
void ShadePixelLit(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour) noexcept;
void ShadeDepthPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour) noexcept;

// A relight: after a change of lights, material amounts or fog only (see RelightKey),
// a lit picture is recoloured from what its last shading recorded per pixel, the lighting
// equation alone, instead of shading each record whole.
enum class TRelightMode : uint8_t {
    None,   // no record: the recolour leaves the pixel (set by the caller)
    Final,  // Colour is the colour before the fog
    Lit,    // LitColour of Geometry and the unlit Colour
    Full,   // shaded whole again (ShadePixelLit)
};
struct TRelightPixel {
    TLitGeometry Geometry;
    TColorRec Colour{};
    TRelightMode Mode = TRelightMode::Full;
    bool Fog = false;  // fogged when the fog is on
};

// Whether the state's hooks are the standard lit ones, which the recording assumes.
bool RelightRecordable(const TShadingState& s) noexcept;
// ShadePixelLit that also records the pixel for RelightPixel.
void ShadePixelLitRecord(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour,
                         TRelightPixel& rec) noexcept;
// The colour ShadePixelLit gives `p` under `s`, from the pixel's record made under a
// state whose RelightKey was the same.
void RelightPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TRelightPixel& rec,
                  TColorRec& colour) noexcept;

TShadeRoutine ShadeRoutine(TShadeKind kind) noexcept;

}  // namespace kel
