#pragma once

// The arithmetic of the preview gestures and overlays, apart from the widgets so that it
// can be checked on its own: plane points of window pixels, the zoom rectangle, wheel
// zoom, the automatic low bailout, the explorer's scale and the grid lines.

#include "base/complex.h"
#include "model/parameter_set.h"
#include "picture/fast_bmp.h"
#include "render/tiles.h"

#include <cstdint>
#include <vector>

namespace kel {

// Plane point of the preview pixel (x, y), y downwards, for a w x h preview showing the
// view `v`: offsets from the centre pixel (w/2, h/2), rows of the plane upwards.
TComplex PreviewPlanePoint(const TViewParams& v, int w, int h, int x, int y);

// The plane offset of a pixel offset (dx, dy), y downwards, without the centre.
TComplex PreviewPlaneOffset(const TViewParams& v, int w, int h, Extended dx, Extended dy);

// Zoom from scale: the inverse of ScaleOfZoom.
Extended ZoomOfScale(Extended scale);

// The view after a zoom rectangle dragged from (x0, y0) to (x1, y1): centred on the
// press point, its scale from the larger relative side of the release distances.
struct TViewChange {
    Extended CenterX = 0, CenterY = 0, Zoom = 0;
};
TViewChange ZoomRectView(const TViewParams& v, int w, int h, int x0, int y0, int x1, int y1);

// The rectangle drawn while dragging: half sizes with the preview's proportions.
void ProportionedHalfSizes(int w, int h, int& rx, int& ry);

// Zoom steps of one wheel notch (120 units of angle).
inline constexpr Extended kWheelZoomStep = 0.125L;

// The view after `notches` wheel notches over pixel (x, y): the zoom changes by
// kWheelZoomStep per notch and the plane point under the cursor stays where it is.
TViewChange WheelZoomView(const TViewParams& v, int w, int h, int x, int y, double notches);

// The centre after a pan from (x0, y0) to (x1, y1): the picture follows the mouse.
TViewChange PanView(const TViewParams& v, int w, int h, int x0, int y0, int x1, int y1);

// The automatic low bailout, clamped to [-8, 40].
double AutoLowBail(bool mandel, Extended zoom, Extended scale);

// The explorer's plane height and iteration factor. In Mandelbrot mode the explorer shows
// Julia sets at 2.5 * 10^(-zoom / degree) with an iteration factor growing with the
// magnification; in Julia mode at 2.5 * 10^-zoom with factor 1.
struct TExplorerScale {
    Extended Scale = 2.5L;
    double IterFactor = 1.0;
};
TExplorerScale ExplorerScale(bool mandel, double exploreZoom, double degree);

// The Julia zoom after a jump from the explorer: the explorer zoom divided by the
// formula's degree (rounded, at least 2).
double JuliaZoomFromExplorer(double exploreZoom, double degree);

// Grid overlay.
struct TGridSettings {
    int MajorDivs = 4;  // 2..50
    int MinorDivs = 2;  // 1..10
    int CellShape = 0;  // 0 aspect ratio, 1 square, 2 golden ratio
    int ColorSet = 0;   // 0 greys, 1 blue/tan/green, 2 yellow/red/green
    bool Show = false;
};
struct TGridLine {
    bool Vertical = true;
    int Pos = 0;            // x of a vertical line, y of a horizontal one (window rows, downwards)
    int From = 0, To = 0;   // its extent
    int ColourRole = 0;     // 0 centre, 1 major, 2 minor
};
// Region in window coordinates (y downwards), inclusive.
struct TRegionBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TRegionBox WindowRegion(const TViewRect& storageRect, int h);
std::vector<TGridLine> GridLines(const TGridSettings& g, const TRegionBox& r, int w, int h, int aspectH,
                                 int aspectV);
// The colour (RGB 0xRRGGBB) of a role in a colour set.
uint32_t GridColour(int colorSet, int role);

// The picture thumbnail at a quarter of the preview: each pixel the mean of five pixels
// of its 4 x 4 block, pixels beyond a quarter of the preview in the background colour.
// Both pictures are in storage order (row 0 at the bottom); the top rows correspond.
void BuildThumbnail(const TFastBMP& preview, TFastBMP& thumb, uint32_t background);

}  // namespace kel
