/*
 * Turns preview pixels and mouse gestures into plane points and new views, and works out the grid
 * overlay and the thumbnail. PreviewPlaneOffset is the root of the gesture code: the zoom
 * rectangle reaches it through PreviewPlanePoint, while the wheel and the pan call it directly.
 * The gesture functions change nothing themselves but return a centre and a zoom. Two row orders
 * meet here, window rows counting downwards and storage rows upwards, so a storage rectangle has
 * to pass through WindowRegion before GridLines can use it.
 */
#include "ui/view_math.h"

#include "model/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel {

TComplex PreviewPlaneOffset(const TViewParams& v, int w, int h, Extended dx, Extended dy) {
    const TViewRec view = MakeView(v, w, h);
    // Window rows run downwards, the plane's rows upwards.
    return {dx * view.M11 - dy * view.M12, dx * view.M21 - dy * view.M22};
}

TComplex PreviewPlanePoint(const TViewParams& v, int w, int h, int x, int y) {
    const TComplex d = PreviewPlaneOffset(v, w, h, x - w / 2, y - h / 2);
    return {v.CenterX + d.Re, v.CenterY + d.Im};
}

// Scale 2.5 is zoom 0 and each tenfold smaller scale adds 1: 0.25 gives -log10(0.1) = 1. The scale
// must be positive.
Extended ZoomOfScale(Extended scale) { return -std::log10(0.4L * scale); }

TViewChange ZoomRectView(const TViewParams& v, int w, int h, int x0, int y0, int x1, int y1) {
    const int rx = std::abs(x1 - x0), ry = std::abs(y1 - y0);
    const TComplex c = PreviewPlanePoint(v, w, h, x0, y0);
    // Compares ry / h with rx / w by cross products, in 64 bits so that they cannot overflow. In
    // an 800 x 600 preview, distances of 100 and 100 give 80000 >= 60000, so the height decides
    // and the scale shrinks to 200 / 600, a third.
    const Extended scale = static_cast<int64_t>(ry) * w >= static_cast<int64_t>(rx) * h
                               ? v.Scale * 2 * ry / h
                               : v.Scale * 2 * rx / w;
    return {c.Re, c.Im, ZoomOfScale(scale)};
}

void ProportionedHalfSizes(int w, int h, int& rx, int& ry) {
    // Enlarges the side that falls short and keeps the other, so the rectangle still covers the
    // drag: 800 x 600 with rx = 100, ry = 50 gives ry = 75.
    if (static_cast<int64_t>(w) * ry < static_cast<int64_t>(h) * rx)
        ry = static_cast<int>(static_cast<int64_t>(h) * rx / w);
    else
        rx = static_cast<int>(static_cast<int64_t>(w) * ry / h);
}

TViewChange WheelZoomView(const TViewParams& v, int w, int h, int x, int y, double notches) {
    const Extended zoom = v.Zoom + kWheelZoomStep * static_cast<Extended>(notches);
    const Extended ratio = ScaleOfZoom(zoom) / v.Scale;
    // The cursor's plane point stays: centre = P - (P - C) * ratio.
    const TComplex d = PreviewPlaneOffset(v, w, h, x - w / 2, y - h / 2);
    const Extended px = v.CenterX + d.Re, py = v.CenterY + d.Im;
    // When v.Scale matches v.Zoom, one notch forward gives a ratio near 0.75, so the centre moves
    // a quarter of the way to the cursor's point.
    return {px - d.Re * ratio, py - d.Im * ratio, zoom};
}

TViewChange PanView(const TViewParams& v, int w, int h, int x0, int y0, int x1, int y1) {
    const TComplex d = PreviewPlaneOffset(v, w, h, x1 - x0, y1 - y0);
    return {v.CenterX - d.Re, v.CenterY - d.Im, v.Zoom};
}

// The two branches without mandel meet at scale 2.5, where both give 1; a scale of 0.25 gives
// about 2.84, one of 25 gives 0.4.
double AutoLowBail(bool mandel, Extended zoom, Extended scale) {
    double b;
    if (mandel)
        b = static_cast<double>(zoom) + 2;
    else if (scale < 2.5L)
        b = 0.8 * std::log(static_cast<double>(2.5L / scale)) + 1;
    else
        b = 1 - 0.6 * std::log10(static_cast<double>(0.4L * scale));
    return std::clamp(b, -8.0, 40.0);
}

TExplorerScale ExplorerScale(bool mandel, double exploreZoom, double degree) {
    TExplorerScale s;
    if (mandel) {
        const double d = degree != 0 ? degree : 2.0;
        s.Scale = 2.5L * std::pow(10.0L, static_cast<Extended>(-exploreZoom / d));
        // Zoom 2 at degree 2 gives scale 0.25 and factor 0.85 * ln 4 + 1, about 2.18. From 0.9999
        // upwards the default factor 1 stays.
        if (s.Scale < 0.9999L) s.IterFactor = 0.85 * std::log(static_cast<double>(1 / s.Scale)) + 1;
    } else {
        s.Scale = 2.5L * std::pow(10.0L, static_cast<Extended>(-exploreZoom));
    }
    return s;
}

double JuliaZoomFromExplorer(double exploreZoom, double degree) {
    return exploreZoom / std::max(2.0, std::round(degree));
}

TRegionBox WindowRegion(const TViewRect& r, int h) { return {r.X0, h - 1 - r.Y1, r.X1, h - 1 - r.Y0}; }

std::vector<TGridLine> GridLines(const TGridSettings& g, const TRegionBox& r, int w, int h, int aspectH,
                                 int aspectV) {
    std::vector<TGridLine> lines;
    const int mj = std::clamp(g.MajorDivs, 1, 50), mn = std::clamp(g.MinorDivs, 1, 10);
    const int n = mj * mn;
    constexpr float kGolden = 1.61803f;
    // A strip of full height but not full width takes its spacing from its width; other regions
    // take it from their height.
    const bool column = r.Top == 0 && r.Bottom == h - 1 && (r.Left > 0 || r.Right < w - 1);
    float sx, sy;
    if (column) {
        sx = static_cast<float>(r.Right - r.Left) / n;
        sy = g.CellShape == 0   ? static_cast<float>(r.Bottom - r.Top) / n
             : g.CellShape == 1 ? sx
             : aspectH < aspectV ? sx * kGolden
                                 : sx / kGolden;
    } else {
        sy = static_cast<float>(r.Bottom - r.Top) / n;
        sx = g.CellShape == 0   ? static_cast<float>(r.Right - r.Left) / n
             : g.CellShape == 1 ? sy
             : aspectH < aspectV ? sy / kGolden
                                 : sy * kGolden;
    }
    // An even count puts a line on the centre; an odd one puts the centre in mid-cell, with lines
    // half a cell to either side.
    const float e = n % 2 == 0 ? 0.0f : 0.5f;
    // With an odd number of major cells the centre lies inside one, which shifts the major lines
    // by half a major cell: 3 majors of 2 minors put them 1 and 3 steps out.
    const int b = mj % 2 == 1 ? mn / 2 : 0;
    auto role = [&](int i) {
        if (i == 0 && n % 2 == 0) return 0;
        if (mn > 1) return (b + i) % mn == 0 ? 1 : 2;
        return 1;
    };
    auto place = [&](bool vertical, float s, int mid, int limit, int from, int to) {
        // A spacing of 0 would keep o at 0, and the loop would not end.
        if (s <= 0) return;
        for (int i = 0;; ++i) {
            const int o = static_cast<int>(std::lround(s * (static_cast<float>(i) - e)));
            if (mid + o > limit) break;
            if (o >= 0) {
                lines.push_back({vertical, mid + o, from, to, role(i)});
                if (o > 0) lines.push_back({vertical, mid - o, from, to, role(i)});
            }
        }
    };
    place(true, sx, w / 2, r.Right, r.Top, r.Bottom);
    place(false, sy, h / 2, r.Bottom, r.Left, r.Right);
    return lines;
}

uint32_t GridColour(int colorSet, int role) {
    static constexpr uint32_t kSets[3][3] = {
        {0xE0E0F0, 0x808080, 0x404040},
        {0x60B0D0, 0xA08040, 0x306020},
        {0xF0F000, 0xF00000, 0x008000},
    };
    return kSets[std::clamp(colorSet, 0, 2)][std::clamp(role, 0, 2)];
}

void BuildThumbnail(const TFastBMP& preview, TFastBMP& thumb, uint32_t background) {
    const int pw = preview.Width(), ph = preview.Height();
    const int tw = thumb.Width(), th = thumb.Height();
    const TBGR bg = ColorToBGR(background);
    // (x, y) in window coordinates, y downwards.
    auto src = [&](int x, int y) { return preview.Pixel(x, ph - 1 - y); };
    for (int i = 0; i < th; ++i) {
        uint8_t* row = thumb.ScanLine(th - 1 - i);
        for (int j = 0; j < tw; ++j) {
            TBGR c = bg;
            // The farthest samples lie 2 pixels into the block, so this test keeps src inside the
            // preview.
            if (4 * j + 2 < pw && 4 * i + 2 < ph) {
                const TBGR s[5] = {src(4 * j, 4 * i), src(4 * j + 2, 4 * i), src(4 * j + 1, 4 * i + 1),
                                   src(4 * j, 4 * i + 2), src(4 * j + 2, 4 * i + 2)};
                int sb = 0, sg = 0, sr = 0;
                for (const TBGR& p : s) {
                    sb += p.B;
                    sg += p.G;
                    sr += p.R;
                }
                c = TBGR{static_cast<uint8_t>(sb / 5), static_cast<uint8_t>(sg / 5), static_cast<uint8_t>(sr / 5)};
            }
            row[3 * j] = c.B;
            row[3 * j + 1] = c.G;
            row[3 * j + 2] = c.R;
        }
    }
}

}  // namespace kel
