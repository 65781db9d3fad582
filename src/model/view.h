#pragma once

// The view of one picture and the transforms from the view parameters to it.

#include "base/complex.h"
#include "model/parameter_set.h"

#include <cstdint>

namespace kel {

// The view of one picture: filled by the view transform and handed to the shading
// with every pixel.
struct TViewRec {
    Extended CenterX = 0, CenterY = 0;
    Extended Scale = 2.5L;
    Extended Step = 0;
    Extended ViewAngle = 0;
    Extended M11 = 0, M12 = 0, M21 = 0, M22 = 0;
    Extended Delta = 0;
    int32_t Height = 0, Width = 0;
    float FOVFactor = 0;  // lighting: field of view per pixel, radians
    float RefSize = 0;    // the width the field of view spans, pixels (lighting)
    float UnitX1 = 1, UnitY1 = 0, UnitX2 = 0, UnitY2 = 1;  // cos a, -sin a, f sin a, f cos a
    uint8_t FlipVertical = 0;
    uint8_t Thumbnail = 0;

    // Plane point of a pixel at column offset u and row offset v from the centre pixel.
    TComplex planePoint(Extended u, Extended v) const {
        return {u * M11 + CenterX + v * M12, u * M21 + CenterY + v * M22};
    }
    // Plane point of pixel (column, row) of this picture; row 0 is the bottom line.
    TComplex pixelPoint(int column, int row) const {
        return planePoint(column - Width / 2, row - Height / 2);
    }
};


// The view of a width x height picture whose height spans `scale` in the plane, centred
// on (cx, cy), rotated by `angle` degrees and optionally flipped.
TViewRec MakeView(Extended cx, Extended cy, Extended scale, Extended angle, bool flip, int width, int height);
// The view of the parameters' centre, scale, rotation and flip.
TViewRec MakeView(const TViewParams& v, int width, int height);
// The view's step and matrix scaled so that one pixel spans `step`.
void SetViewStep(TViewRec& view, Extended step, Extended minDelta);

// Scale from zoom: 2.5 * 10^-zoom.
Extended ScaleOfZoom(Extended zoom);

// An aspect ratio h:v with both sides at least 1, clamped to 8:1 .. 1:8.
void ClampAspect(int& h, int& v);

}  // namespace kel
