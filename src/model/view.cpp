/*
 * Builds the record that maps pixels to plane points. MakeView turns the scale into plane units
 * per pixel and folds that step, the rotation and the flip into M11 to M22. Step and matrix have
 * to stay in proportion, so a later change of step goes through SetViewStep, which rescales both.
 * ScaleOfZoom and ClampAspect are helpers that touch no view.
 */
#include "model/view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kel {

TViewRec MakeView(Extended cx, Extended cy, Extended scale, Extended angle, bool flip, int width, int height) {
    TViewRec view;
    const Extended s = scale / std::max(height, 1);
    const Extended a = angle * std::numbers::pi_v<Extended> / 180;
    const Extended f = flip ? -1 : 1;
    const Extended ca = std::cos(a), sa = std::sin(a);
    view.CenterX = cx;
    view.CenterY = cy;
    view.Scale = scale;
    view.Step = s;
    view.ViewAngle = angle;
    view.M11 = ca * s;
    view.M12 = f * sa * s;
    view.M21 = -sa * s;
    view.M22 = f * ca * s;
    view.Delta = std::max<Extended>(0.1L * s, 1e-18L);
    view.Height = height;
    view.Width = width;
    view.UnitX1 = static_cast<float>(ca);
    view.UnitY1 = static_cast<float>(-sa);
    view.UnitX2 = static_cast<float>(f * sa);
    view.UnitY2 = static_cast<float>(f * ca);
    view.FlipVertical = flip ? 1 : 0;
    view.Thumbnail = 0;
    return view;
}

TViewRec MakeView(const TViewParams& v, int width, int height) {
    return MakeView(v.CenterX, v.CenterY, v.Scale, v.ViewAngle, v.FlipVertical, width, height);
}

void SetViewStep(TViewRec& view, Extended step, Extended minDelta) {
    // The ratio needs the old Step, so it is taken before Step is overwritten; Step must not be 0
    // here.
    const Extended ratio = step / view.Step;
    view.Step = step;
    view.M11 *= ratio;
    view.M12 *= ratio;
    view.M21 *= ratio;
    view.M22 *= ratio;
    view.Delta = std::max<Extended>(0.1L * step, minDelta);
}

Extended ScaleOfZoom(Extended zoom) { return 2.5L * std::pow(10.0L, -zoom); }

void ClampAspect(int& h, int& v) {
    h = std::max(h, 1);
    v = std::max(v, 1);
    if (h > 8 * v) h = 8 * v;
    if (v > 8 * h) v = 8 * h;
}

}  // namespace kel
