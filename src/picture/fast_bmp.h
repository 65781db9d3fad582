#pragma once

// TFastBMP: a 24-bit picture in plain memory with a table of row pointers.
//
// Pixels are three bytes blue, green, red. Rows are stored bottom-up (row 0 is the
// bottom line of the picture) and padded to a multiple of 4 bytes, so the bits are
// exactly a BMP file's pixel array and can be written without a copy.
//
// Every coordinate taken by the operations below is a storage coordinate: x counts
// columns from the left, y counts rows from the bottom.

#include "base/file_result.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kel {

// One pixel as stored.
struct TBGR {
    std::uint8_t B = 0;
    std::uint8_t G = 0;
    std::uint8_t R = 0;
    friend bool operator==(const TBGR&, const TBGR&) = default;
};

// A colour as an integer R*65536 + G*256 + B.
inline constexpr TBGR ColorToBGR(std::uint32_t colour) noexcept {
    return TBGR{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                static_cast<std::uint8_t>(colour >> 16)};
}
inline constexpr std::uint32_t BGRToColor(TBGR c) noexcept {
    return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
}

// Largest width or height SetSize accepts.
inline constexpr int kMaxPictureSide = 65535;
// Readers refuse files that declare more pixels than this (16384 x 8192, the largest
// useful environment map), before allocating anything.
inline constexpr std::uint64_t kMaxReadPixels = std::uint64_t{1} << 27;

class TFastBMP {
  public:
    static constexpr int kInfoHeaderSize = 40;
    static constexpr int kFileHeaderSize = 14;

    TFastBMP() = default;
    TFastBMP(int width, int height) { SetSize(width, height); }
    TFastBMP(const TFastBMP&) = delete;
    TFastBMP& operator=(const TFastBMP&) = delete;
    TFastBMP(TFastBMP&&) noexcept = default;
    TFastBMP& operator=(TFastBMP&&) noexcept = default;

    // Nothing happens when the size is unchanged; otherwise the pixels are reallocated
    // and cleared to black. Throws std::invalid_argument
    // for a negative side or one above kMaxPictureSide, std::bad_alloc when memory is short.
    void SetSize(int width, int height);

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    // Bytes per stored row: ((24*width + 31) div 32) * 4.
    int Stride() const noexcept { return m_stride; }
    std::size_t ImageSize() const noexcept { return m_imageSize; }
    bool Empty() const noexcept { return m_width == 0 || m_height == 0; }

    std::uint8_t* Bits() noexcept { return m_bits.get(); }
    const std::uint8_t* Bits() const noexcept { return m_bits.get(); }
    std::uint8_t* ScanLine(int row) noexcept { return m_rows[row]; }
    const std::uint8_t* ScanLine(int row) const noexcept { return m_rows[row]; }
    // Row pointers, row 0 (bottom) first.
    std::uint8_t* const* RowTable() const noexcept { return m_rows.data(); }

    TBGR Pixel(int x, int y) const noexcept {
        const std::uint8_t* p = m_rows[y] + 3 * x;
        return TBGR{p[0], p[1], p[2]};
    }
    void SetPixel(int x, int y, TBGR c) noexcept {
        std::uint8_t* p = m_rows[y] + 3 * x;
        p[0] = c.B;
        p[1] = c.G;
        p[2] = c.R;
    }

    // The 40-byte bitmap info header (positive height, 24 bits, no compression,
    // image size 0), little-endian, as in a BMP file or a clipboard DIB.
    std::array<std::uint8_t, kInfoHeaderSize> InfoHeader() const noexcept;

    // Writes a BMP file; all or nothing (see file_result.h).
    TFileResult SaveBmp(const std::filesystem::path& fileName) const;

    // Takes the other picture's size and pixels.
    void CopyFrom(const TFastBMP& other);
    // Copies a w x h rectangle from (srcX, srcY) here to (dstX, dstY) in target,
    // clipped to both pictures.
    void CopyRectTo(TFastBMP& target, int srcX, int srcY, int dstX, int dstY, int w,
                    int h) const noexcept;
    // Colour as R*65536 + G*256 + B.
    void Fill(std::uint32_t colour) noexcept;

    // Bilinear lookup at fractions (fy, fx) of the height and width; used by the
    // environment map. Wraps horizontally, clamps vertically. Picture must not be empty.
    void SampleBilinear(double fy, double fx, TBGR& out) const noexcept;

    // Fill target from a scaled part of this picture: target pixel (offX + i, offY + j)
    // shows the source area whose corner is (srcX + i/scale, srcY + j/scale), in source
    // pixels. Only target pixels whose centre falls inside this picture are written.
    // StretchBilinear blends with 15-bit fixed-point weights (for zooming in);
    // StretchBox averages 2 x 2 pixels round(1/scale) div 2 apart (for zooming out).
    void StretchBilinear(TFastBMP& target, double srcX, double srcY, double scale, int offX,
                         int offY) const;
    void StretchBox(TFastBMP& target, double srcX, double srcY, double scale, int offX,
                    int offY) const;

    // Copies row `row` into every row above it up to lastRow.
    void ReplicateRow(int row, int lastRow) noexcept;

  private:
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::size_t m_imageSize = 0;
    std::unique_ptr<std::uint8_t[]> m_bits;
    std::vector<std::uint8_t*> m_rows;
};

// Floor as round(v - 0.4999999) with ties to even, as the lookups have always done it.
inline int SampleIndex(double v) noexcept {
    return static_cast<int>(std::nearbyint(v - 0.4999999));
}

inline void TFastBMP::SampleBilinear(double fy, double fx, TBGR& out) const noexcept {
    double vx = m_width * fx;
    double vy = m_height * fy;
    if (!(vx >= 0)) vx = 0; // also catches NaN
    if (!(vy >= 0)) vy = 0;
    if (vx > m_width) vx = m_width;
    if (vy > m_height) vy = m_height;
    int col = SampleIndex(vx);
    int row = SampleIndex(vy);
    if (col > m_width - 1) col = m_width - 1;
    if (row > m_height - 1) row = m_height - 1;
    if (col < 0) col = 0;
    if (row < 0) row = 0;
    double wx = vx - col;
    double wy = vy - row;
    wx = wx < 0 ? 0 : (wx > 1 ? 1 : wx);
    wy = wy < 0 ? 0 : (wy > 1 ? 1 : wy);
    const int col1 = col + 1 < m_width ? col + 1 : 0;
    const int row1 = row + 1 < m_height ? row + 1 : row;
    const std::uint8_t* p00 = m_rows[row] + 3 * col;
    const std::uint8_t* p01 = m_rows[row] + 3 * col1;
    const std::uint8_t* p10 = m_rows[row1] + 3 * col;
    const std::uint8_t* p11 = m_rows[row1] + 3 * col1;
    // Channel by channel into separate values: bytes stored one by one and read back
    // as one would stall the store buffer.
    auto channel = [&](int c) {
        const double lower = p00[c] + (p01[c] - p00[c]) * wx;
        const double upper = p10[c] + (p11[c] - p10[c]) * wx;
        const double v = lower + (upper - lower) * wy;
        const int iv = static_cast<int>(std::floor(v));
        return static_cast<std::uint8_t>(iv < 0 ? 0 : (iv > 255 ? 255 : iv));
    };
    out = TBGR{channel(0), channel(1), channel(2)};
}

} // namespace kel
