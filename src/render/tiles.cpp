/*
 * Fits a preview rectangle of a given aspect into a pixel grid and cuts it into tiles. MakeTiles
 * and TileIndex share the tile counts of TileColumns and TileRows and the same order, largest Y
 * first, so a change to one has to be made in the other.
 */
#include "render/tiles.h"

#include "model/view.h"

#include <algorithm>

namespace kel {

TViewRect PreviewRect(int gridWidth, int gridHeight, int aspectH, int aspectV) {
    ClampAspect(aspectH, aspectV);
    TViewRect r;
    // The aspect is compared with 4:3 and not with the grid's own shape, so the grid is taken to
    // be about 4:3. A 640 x 480 grid with aspect 1:1 gives w = 480, X0 = 80 and X1 = 559.
    if (3 * aspectH < 4 * aspectV) {
        const int w = std::max(1, gridHeight * aspectH / aspectV);
        r.X0 = (gridWidth - w) / 2;
        r.X1 = r.X0 + w - 1;
        r.Y0 = 0;
        r.Y1 = gridHeight - 1;
    } else {
        const int h = std::max(1, gridWidth * aspectV / aspectH);
        r.X0 = 0;
        r.X1 = gridWidth - 1;
        r.Y0 = (gridHeight - h) / 2;
        r.Y1 = r.Y0 + h - 1;
    }
    r.ClearStrip = r.width() < gridWidth && r.width() % 16 != 0;
    return r;
}

int TileColumns(const TViewRect& rect) {
    const int w = rect.width();
    // Width 480 is 7 tiles and a remainder of 32, so 8 columns; width 479 gives 7, the last 95
    // pixels wide.
    return std::max(1, w / 64 + (w % 64 >= 32 ? 1 : 0));
}

int TileRows(const TViewRect& rect) {
    const int h = rect.height();
    return std::max(1, h / 48 + (h % 48 >= 24 ? 1 : 0));
}

int TileIndex(const TViewRect& rect, int column, int row) {
    const int cols = TileColumns(rect), rows = TileRows(rect);
    // The clamp sends pixels in the widened part of the last tile to that tile.
    const int i = std::min((column - rect.X0) / 64, cols - 1);
    const int j = std::min((row - rect.Y0) / 48, rows - 1);
    return (rows - 1 - j) * cols + i;  // top tile row first
}

bool CoarseCorner(const TTileRec& t, int column, int row) {
    // The 16-pixel pass visits the rows at multiples of 16 whose whole block lies in the
    // tile, and the columns from the tile's left edge in steps of 16.
    return row % 16 == 0 && row >= t.Y0 && row + 15 <= t.Y1 && column >= t.X0 && column <= t.X1 &&
           (column - t.X0) % 16 == 0;
}

std::vector<TTileRec> MakeTiles(const TViewRect& rect) {
    const int cols = TileColumns(rect);
    const int rows = TileRows(rect);
    std::vector<TTileRec> tiles;
    tiles.reserve(static_cast<size_t>(cols) * rows);
    for (int j = rows - 1; j >= 0; --j) {
        for (int i = 0; i < cols; ++i) {
            TTileRec t;
            t.X0 = rect.X0 + 64 * i;
            t.X1 = i == cols - 1 ? rect.X1 : t.X0 + 63;
            t.Y0 = rect.Y0 + 48 * j;
            t.Y1 = j == rows - 1 ? rect.Y1 : t.Y0 + 47;
            tiles.push_back(t);
        }
    }
    return tiles;
}

}  // namespace kel
