#pragma once

// The geometry of the progressive preview: the part of the grid that has the picture's
// aspect ratio and its tiles of 64 x 48 pixels.

#include <cstdint>
#include <vector>

namespace kel {

// Bounds inclusive.
struct TViewRect {
    int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
    bool ClearStrip = false;  // coarse blocks overran the right edge: clear the strip after the preview
    int width() const { return X1 - X0 + 1; }
    int height() const { return Y1 - Y0 + 1; }
    friend bool operator==(const TViewRect&, const TViewRect&) = default;
};

TViewRect PreviewRect(int gridWidth, int gridHeight, int aspectH, int aspectV);

struct TTileRec {
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    int Block = 16;
    uint8_t Taken = 0;
    uint8_t Done = 0;
};

// The number of tile columns of a rectangle: a remainder of half a tile or more makes
// a column of its own, a smaller one widens the last column.
int TileColumns(const TViewRect& rect);
// Tiles of the rectangle, top tile row first, each row left to right.
std::vector<TTileRec> MakeTiles(const TViewRect& rect);

}  // namespace kel
