#pragma once

// Writing colours into the session's pictures: one pixel, or a block of a coarse pass.

#include "gradients/gradient.h"
#include "picture/fast_bmp.h"

#include <algorithm>

namespace kel {

inline void putPixel(TFastBMP& bmp, int x, int y, TColorRec c) {
    uint8_t* px = bmp.ScanLine(y) + 3 * x;
    px[0] = c.B;
    px[1] = c.G;
    px[2] = c.R;
}

// The size x size block at (x0, y0), clipped to the picture.
inline void fillBlock(TFastBMP& bmp, int x0, int y0, int size, TColorRec c) {
    const int x1 = std::min(x0 + size, bmp.Width());
    const int y1 = std::min(y0 + size, bmp.Height());
    for (int y = std::max(y0, 0); y < y1; ++y)
        for (int x = std::max(x0, 0); x < x1; ++x) putPixel(bmp, x, y, c);
}

}  // namespace kel
