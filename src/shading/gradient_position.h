#pragma once

// Where a stored preview pixel takes its colour from a gradient, for the gradient
// editor's position marker.

#include "shading/compositor.h"

namespace kel {

// Gradient numbers: boundary -1, interior 0, field lines 1, exterior 2, trap n (1-based) n + 2.
inline constexpr int kGradBoundary = -1;
inline constexpr int kGradInterior = 0;
inline constexpr int kGradFieldLines = 1;
inline constexpr int kGradExterior = 2;
inline constexpr int kGradNone = -100;

// The gradient a pixel is coloured from, or kGradNone for a hidden region or a
// solid In Set colour.
int PixelGradient(const TKelParams& params, const TPixelRec& p) noexcept;

// The position in [0, 1] at which the stored pixel `p` of a picture with view `view`,
// shaded with `shading` prepared from `params`, takes its colour from gradient
// `gradient`, or -1 when it does not use that gradient (trap gradients give -1 while
// traps are off). The caller looks the pixel up in its grid
// (a position outside the grid has no gradient position).
double GradientPosAt(const TKelParams& params, const TShadingState& shading, const TPixelRec& p,
                     const TViewRec& view, int gradient) noexcept;

}  // namespace kel
