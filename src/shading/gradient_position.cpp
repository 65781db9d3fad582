#include "shading/gradient_position.h"

#include "engine/kel_draw.h"

namespace kel {

int PixelGradient(const TKelParams& params, const TPixelRec& p) noexcept {
    const auto& shown = params.ShowRegions;  // In Set, exterior, interior
    if (p.Dist < 0) {
        if (!shown[0] || params.SetCurve <= 0) return kGradNone;
        // SetGrad lists "Exterior", "Interior", "Field ln", "Boundary".
        static constexpr int kSetGradients[] = {kGradExterior, kGradInterior, kGradFieldLines, kGradBoundary};
        return params.SetGrad >= 0 && params.SetGrad < 4 ? kSetGradients[params.SetGrad] : kGradExterior;
    }
    if (p.Kind < 2) return shown[2] ? kGradInterior : kGradNone;
    if (p.Kind == 2) return shown[1] ? kGradExterior : kGradNone;
    return p.Kind;
}

double GradientPosAt(const TKelDraw& engine, const TShadingState& shading, int gradient, int column,
                     int row) noexcept {
    if (column < 0 || row < 0 || column >= engine.PreviewWidth || row >= engine.PreviewHeight) return -1;
    const TPixelRec& p = engine.previewPixel(column, row);
    int own = PixelGradient(engine.P, p);
    // Field lines are drawn over interior pixels.
    if (gradient == kGradFieldLines && own == kGradInterior) own = kGradFieldLines;
    if (own == kGradNone || own != gradient) return -1;
    const TViewRec& view = engine.PreviewView;
    if (p.Dist < 0) return InSetPosition(shading, p);
    switch (own) {
    case kGradInterior: return InteriorPosition(shading, p, view);
    case kGradFieldLines: return FieldLinePosition(shading, p);
    case kGradExterior: return ExteriorPosition(shading, p, view);
    default: return -1;
    }
}

}  // namespace kel
