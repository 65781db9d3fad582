/*
 * Keeps the pixels in one zeroed block addressed through a table of row pointers, and saves,
 * copies, fills and scales them. SetSize replaces the block, the table and the size fields
 * together, and the other methods rely on these agreeing. Both scalers work in two stages:
 * axisSamples turns target columns and rows into source indices, then a loop combines four source
 * pixels for each target pixel that lies on the source. An empty picture makes SaveBmp report a
 * failure, while Fill and the scalers simply return.
 */
#include "picture/fast_bmp.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace kel {

namespace {

// Bytes are split off by shifting, so the file layout does not depend on the byte order of the
// machine: 0x1234 is stored as 34 12.
void putLE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where one target line (column or row) samples the source along one axis.
struct TAxisSample {
    int I0;  // first source index
    int I1;  // second source index
    int W15; // weight of I1 in 1/32768 (bilinear only)
    // When false, the other fields were never chosen and stay 0; the scalers must test this before
    // using them.
    bool Inside;
};

// Target index t shows the source area starting at origin + (t - offset)/scale; its
// centre decides whether it lies on the picture, its centre minus half a pixel is
// the sample point in index space.
template <class Fn>
std::vector<TAxisSample> axisSamples(int targetLen, int sourceLen, double origin, double scale,
                                     int offset, Fn pick) {
    std::vector<TAxisSample> out(static_cast<std::size_t>(targetLen));
    for (int t = 0; t < targetLen; ++t) {
        // With origin 10, scale 2 and offset 0, target index 3 has its centre at 10 + 3.5 / 2 =
        // 11.75. The sample point is then 11.25, a quarter of the way from source pixel 11 to
        // pixel 12.
        const double centre = origin + (t - offset + 0.5) / scale;
        TAxisSample& s = out[static_cast<std::size_t>(t)];
        // A NaN centre fails both comparisons and so counts as outside.
        s.Inside = centre >= 0 && centre < sourceLen;
        if (s.Inside) pick(centre - 0.5, s);
    }
    return out;
}

// Guards the divisions by scale in both stretch methods; NaN fails isfinite.
bool usableScale(double scale) { return std::isfinite(scale) && scale > 0; }

} // namespace

void TFastBMP::SetSize(int width, int height) {
    if (width == m_width && height == m_height) return;
    if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        throw std::invalid_argument("picture size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is out of range");
    }
    // Rounds the row's bits up to whole 32-bit words: width 5 gives (120 + 31) / 32 = 4 words, so
    // 16 bytes, of which 15 hold pixels. At the largest width 24 * width is still far below the
    // int limit.
    const int stride = ((24 * width + 31) / 32) * 4;
    const std::size_t imageSize =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // Everything that can throw happens on locals before a member changes, so a failed allocation
    // leaves the old picture intact. The trailing () clears the padding as well as the pixels.
    std::unique_ptr<std::uint8_t[]> bits(imageSize > 0 ? new std::uint8_t[imageSize]() : nullptr);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = bits.get() + static_cast<std::size_t>(y) * stride;
    // Moving the owner does not move the block, so the row pointers computed above stay valid.
    m_bits = std::move(bits);
    m_rows = std::move(rows);
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_imageSize = imageSize;
}

std::array<std::uint8_t, TFastBMP::kInfoHeaderSize> TFastBMP::InfoHeader() const noexcept {
    std::array<std::uint8_t, kInfoHeaderSize> h{};
    putLE32(&h[0], kInfoHeaderSize);
    putLE32(&h[4], static_cast<std::uint32_t>(m_width));
    // In a BMP a positive height means bottom-up rows, which matches the storage order.
    putLE32(&h[8], static_cast<std::uint32_t>(m_height));
    putLE16(&h[12], 1);  // planes
    putLE16(&h[14], 24); // bits per pixel
    // Compression, image size, resolutions and palette counts stay 0.
    return h;
}

TFileResult TFastBMP::SaveBmp(const std::filesystem::path& fileName) const {
    if (Empty()) return TFileResult::failure(kWriteFailedMessage, "The picture is empty.");
    // Computed in 64 bits because the header's size field has only 32, while the largest picture
    // SetSize accepts needs about 12.9 GB.
    const std::uint64_t fileSize = std::uint64_t{m_imageSize} + kFileHeaderSize + kInfoHeaderSize;
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) {
        return TFileResult::failure(kWriteFailedMessage,
                                    "The picture is too large for a BMP file.");
    }
    std::uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    putLE32(&fileHeader[2], static_cast<std::uint32_t>(fileSize));
    // Offset of the pixel array: 14 + 40 = 54 bytes, directly after the two headers.
    putLE32(&fileHeader[10], kFileHeaderSize + kInfoHeaderSize);
    const auto info = InfoHeader();

    TSafeFile file(fileName);
    if (!file.open()) return writeFailure(file);
    file.write(fileHeader, sizeof fileHeader);
    file.write(info.data(), info.size());
    file.write(m_bits.get(), m_imageSize);
    if (!file.commit()) return writeFailure(file);
    return TFileResult::success();
}

void TFastBMP::CopyFrom(const TFastBMP& other) {
    if (&other == this) return;
    // With equal sizes this keeps the existing block, so pointers into it stay valid; otherwise
    // they dangle.
    SetSize(other.m_width, other.m_height);
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(ScanLine(y), other.ScanLine(y), rowBytes);
}

void TFastBMP::CopyRectTo(TFastBMP& target, int srcX, int srcY, int dstX, int dstY, int w,
                          int h) const noexcept {
    // Clip against the source, then against the target, moving both corners together.
    auto clip = [](int& src, int& dst, int& len, int srcLen, int dstLen) {
        // Example with source length 10, target length 8, src -2, dst 1 and len 9: this step gives
        // src 0, dst 3, len 7, and the final minimum cuts len to 8 - 3 = 5.
        if (src < 0) {
            dst -= src;
            len += src;
            src = 0;
        }
        if (dst < 0) {
            src -= dst;
            len += dst;
            dst = 0;
        }
        len = std::min({len, srcLen - src, dstLen - dst});
    };
    clip(srcX, dstX, w, m_width, target.m_width);
    clip(srcY, dstY, h, m_height, target.m_height);
    // A rectangle wholly outside leaves a zero or negative length, which must be caught before the
    // conversion to size_t turns it into a huge count.
    if (w <= 0 || h <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    for (int j = 0; j < h; ++j) {
        std::memmove(target.ScanLine(dstY + j) + 3 * dstX, ScanLine(srcY + j) + 3 * srcX, rowBytes);
    }
}

void TFastBMP::Fill(std::uint32_t colour) noexcept {
    if (Empty()) return;
    const TBGR c = ColorToBGR(colour);
    std::uint8_t* first = ScanLine(0);
    for (int x = 0; x < m_width; ++x) {
        first[3 * x] = c.B;
        first[3 * x + 1] = c.G;
        first[3 * x + 2] = c.R;
    }
    // Only the bottom row is built pixel by pixel; the rest are block copies of it.
    ReplicateRow(0, m_height - 1);
}

void TFastBMP::ReplicateRow(int row, int lastRow) noexcept {
    // A row outside the picture is ignored, and a lastRow at or below row copies nothing.
    if (row < 0 || row >= m_height) return;
    lastRow = std::min(lastRow, m_height - 1);
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    for (int y = row + 1; y <= lastRow; ++y)
        std::memcpy(ScanLine(y), ScanLine(row), rowBytes);
}

void TFastBMP::StretchBilinear(TFastBMP& target, double srcX, double srcY, double scale, int offX,
                               int offY) const {
    if (Empty() || target.Empty() || !usableScale(scale)) return;
    auto bilinear = [](int sourceLen) {
        return [sourceLen](double p, TAxisSample& s) {
            // Sample points within half a pixel of an edge have no outer neighbour, so both
            // indices name the edge pixel. This keeps I1 below sourceLen, even for a source one
            // pixel wide.
            if (p <= 0) {
                s = {0, 0, 0, true};
            } else if (p >= sourceLen - 1) {
                s = {sourceLen - 1, sourceLen - 1, 0, true};
            } else {
                const int i0 = static_cast<int>(std::floor(p));
                // Rounding can reach the full 32768, which is valid: I0 then gets weight 0. A
                // fraction of 0.25 gives 8192.
                const int w = static_cast<int>(std::lround((p - i0) * 32768.0));
                s = {i0, i0 + 1, std::clamp(w, 0, 32768), true};
            }
        };
    };
    const auto cols = axisSamples(target.m_width, m_width, srcX, scale, offX, bilinear(m_width));
    const auto rows = axisSamples(target.m_height, m_height, srcY, scale, offY, bilinear(m_height));
    for (int ty = 0; ty < target.m_height; ++ty) {
        const TAxisSample& r = rows[static_cast<std::size_t>(ty)];
        if (!r.Inside) continue;
        const std::uint8_t* lower = ScanLine(r.I0);
        const std::uint8_t* upper = ScanLine(r.I1);
        const std::uint32_t wy = static_cast<std::uint32_t>(r.W15);
        std::uint8_t* out = target.ScanLine(ty);
        for (int tx = 0; tx < target.m_width; ++tx) {
            const TAxisSample& c = cols[static_cast<std::size_t>(tx)];
            if (!c.Inside) continue;
            const std::uint32_t wx = static_cast<std::uint32_t>(c.W15);
            const std::uint8_t* a = lower + 3 * c.I0;
            const std::uint8_t* b = lower + 3 * c.I1;
            const std::uint8_t* d = upper + 3 * c.I0;
            const std::uint8_t* e = upper + 3 * c.I1;
            for (int k = 0; k < 3; ++k) {
                // Horizontal blends keep 8 fraction bits so the vertical blend fits 32 bits.
                const std::uint32_t lo = (a[k] * (32768 - wx) + b[k] * wx) >> 7;
                const std::uint32_t hi = (d[k] * (32768 - wx) + e[k] * wx) >> 7;
                // The sum carries 8 + 15 = 23 fraction bits, and 1 << 22 adds a half for rounding.
                // With all inputs 255 it comes to 255.5 before the shift, so the result stays 255
                // and the sum fits 32 bits.
                out[3 * tx + k] =
                    static_cast<std::uint8_t>((lo * (32768 - wy) + hi * wy + (1u << 22)) >> 23);
            }
        }
    }
}

void TFastBMP::StretchBox(TFastBMP& target, double srcX, double srcY, double scale, int offX,
                          int offY) const {
    if (Empty() || target.Empty() || !usableScale(scale)) return;
    const double inverse = std::nearbyint(1.0 / scale);
    // The cap keeps the conversion to int in range for tiny scales. Scale 0.25 gives 4 / 2 = 2;
    // the minimum of 1 keeps the samples on neighbouring pixels at milder reductions.
    const int spacing = std::max(1, static_cast<int>(std::min(inverse, 1e6)) / 2);
    auto box = [spacing](int sourceLen) {
        return [sourceLen, spacing](double p, TAxisSample& s) {
            // Centres the pair on the sample point: with spacing 2 and p = 1.5, i0 is floor(1.5 -
            // 1 + 0.5) = 1 and the second index 3. At the edges the indices are clamped, so a
            // pixel may count twice.
            const int i0 =
                std::clamp(static_cast<int>(std::floor(p - spacing / 2.0 + 0.5)), 0, sourceLen - 1);
            s = {i0, std::min(i0 + spacing, sourceLen - 1), 0, true};
        };
    };
    const auto cols = axisSamples(target.m_width, m_width, srcX, scale, offX, box(m_width));
    const auto rows = axisSamples(target.m_height, m_height, srcY, scale, offY, box(m_height));
    for (int ty = 0; ty < target.m_height; ++ty) {
        const TAxisSample& r = rows[static_cast<std::size_t>(ty)];
        if (!r.Inside) continue;
        const std::uint8_t* lower = ScanLine(r.I0);
        const std::uint8_t* upper = ScanLine(r.I1);
        std::uint8_t* out = target.ScanLine(ty);
        for (int tx = 0; tx < target.m_width; ++tx) {
            const TAxisSample& c = cols[static_cast<std::size_t>(tx)];
            if (!c.Inside) continue;
            for (int k = 0; k < 3; ++k) {
                const unsigned sum = lower[3 * c.I0 + k] + lower[3 * c.I1 + k] +
                                     upper[3 * c.I0 + k] + upper[3 * c.I1 + k];
                // Adding 2 rounds the average to nearest: a sum of 43 gives 45 >> 2 = 11.
                out[3 * tx + k] = static_cast<std::uint8_t>((sum + 2) >> 2);
            }
        }
    }
}

} // namespace kel
