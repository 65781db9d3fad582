/*
 * Finds which gradient colours a stored pixel and at what position. PixelGradient derives the
 * gradient number from the pixel's kind and the region switches; GradientPosAt compares it with
 * the requested number and passes the pixel to the position function that fits.
 */
#include "shading/gradient_position.h"

namespace kel {

int PixelGradient(const TKelParams& params, const TPixelRec& p) noexcept {
    const auto& shown = params.ShowRegions;  // In Set, exterior, interior
    switch (pixelKind(p)) {
    case TPixelKind::InSet: {
        if (!shown[0] || params.SetCurve <= 0) return kGradNone;
        // SetGrad lists "Exterior", "Interior", "Field ln", "Boundary".
        static constexpr int kSetGradients[] = {kGradExterior, kGradInterior, kGradFieldLines, kGradBoundary};
        // A SetGrad outside the list falls back to the exterior gradient.
        return params.SetGrad >= 0 && params.SetGrad < 4 ? kSetGradients[params.SetGrad] : kGradExterior;
    }
    case TPixelKind::Interior: return shown[2] ? kGradInterior : kGradNone;
    case TPixelKind::Escaped: return shown[1] ? kGradExterior : kGradNone;
    case TPixelKind::Trapped: break;
    }
    return trapNumber(p) + 2;
}

double GradientPosAt(const TKelParams& params, const TShadingState& shading, const TPixelRec& p,
                     const TViewRec& view, int gradient) noexcept {
    int own = PixelGradient(params, p);
    // Field lines are drawn over interior pixels.
    if (gradient == kGradFieldLines && own == kGradInterior) own = kGradFieldLines;
    if (own == kGradNone || own != gradient) return -1;
    // This test must precede the switch: an In Set pixel can borrow the exterior or interior
    // gradient, yet its position follows the In Set rule.
    if (pixelKind(p) == TPixelKind::InSet) return InSetPosition(shading, p);
    switch (own) {
    case kGradInterior: return InteriorPosition(shading, p, view);
    case kGradFieldLines: return FieldLinePosition(shading, p);
    case kGradExterior: return ExteriorPosition(shading, p, view);
    default:
        // Trap gradients start at 3, so gradient 3 reads trap entry 0.
        if (own >= 3 && own - 3 < kMaxOrbitTraps && shading.Hooks.TrapColour)
            return TrapColourValue(shading.TrapSet.T[static_cast<size_t>(own - 3)], p);
        return -1;
    }
}

}  // namespace kel
