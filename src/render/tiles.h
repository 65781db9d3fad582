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
    // How far the worker holding the tile has set its pixel records to their start values:
    // 0 none, 1 the corners of the 16-pixel blocks, 2 every record.
    uint8_t Filled = 0;
};

// The number of tile columns of a rectangle: a remainder of half a tile or more makes
// a column of its own, a smaller one widens the last column.
int TileColumns(const TViewRect& rect);
int TileRows(const TViewRect& rect);
// The index in MakeTiles' list of the tile that holds pixel (column, row) of the rectangle.
int TileIndex(const TViewRect& rect, int column, int row);
// Whether (column, row) is the corner of a block of the tile's 16-pixel pass.
bool CoarseCorner(const TTileRec& t, int column, int row);
// Tiles of the rectangle, top tile row first, each row left to right.
std::vector<TTileRec> MakeTiles(const TViewRect& rect);

}  // namespace kel
