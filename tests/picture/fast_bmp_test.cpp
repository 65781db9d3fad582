/*
 * Pins down how TFastBMP stores, saves, copies, samples and scales pictures. Rows lie bottom-up in
 * blue-green-red order, padded to a multiple of four bytes, and the file tests check that this
 * layout reaches disk unchanged. Expected values come from a separate calculation in each area:
 * byte offsets for the header, a per-pixel rule for clipped copies, and hand-worked or
 * floating-point results for sampling and scaling. Targets are often filled with a marker colour
 * first, so that a write outside the permitted area shows.
 */
#include "picture/fast_bmp.h"

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kel {
namespace {

using test::le16;
using test::le32;

// Stride is three bytes a pixel rounded up to a multiple of 4 and Padding is the difference: width
// 3 needs 9 bytes, so the stride is 12 and the padding 3.
struct TBmpCase {
    int Width;
    int Stride;
    int Padding;
};

class BmpFileTest : public ::testing::TestWithParam<TBmpCase> {};

TEST_P(BmpFileTest, HeaderFieldsAndRowPadding) {
    const TBmpCase c = GetParam();
    const int height = 3;
    TFastBMP bmp = test::noisePicture(c.Width, height);
    EXPECT_EQ(bmp.Stride(), c.Stride);
    EXPECT_EQ(bmp.ImageSize(), std::size_t(c.Stride) * height);

    test::TTempDir dir;
    const auto file = dir / "p.bmp";
    // The streamed text is evaluated only when the assertion fails, so the second save runs just
    // to obtain the message.
    ASSERT_TRUE(bmp.SaveBmp(file)) << bmp.SaveBmp(file).text();
    const auto b = test::readFile(file);
    // 54 is the 14-byte file header plus the 40-byte info header, which is also the pixel data
    // offset checked at byte 10.
    const std::size_t fileSize = 54 + std::size_t(c.Stride) * height;
    ASSERT_EQ(b.size(), fileSize);

    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), fileSize);
    EXPECT_EQ(le16(b, 6), 0);
    EXPECT_EQ(le16(b, 8), 0);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), std::uint32_t(c.Width));
    EXPECT_EQ(le32(b, 22), std::uint32_t(height)); // positive: bottom-up
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), 24);
    // The six remaining 32-bit fields cover compression, image size, resolution and palette
    // counts. Zero is valid for them all in an uncompressed 24-bit file.
    for (std::size_t at = 30; at < 54; at += 4)
        EXPECT_EQ(le32(b, at), 0u) << "offset " << at;

    const auto info = bmp.InfoHeader();
    // The header handed out in memory must match the one on disk byte for byte, so a change to one
    // has to reach the other.
    EXPECT_EQ(0, std::memcmp(info.data(), &b[14], 40));

    // Rows bottom-up, blue-green-red, zero padding.
    for (int y = 0; y < height; ++y) {
        // A positive height means the file is bottom-up like the memory layout, so y needs no
        // flipping here.
        const std::size_t row = 54 + std::size_t(y) * c.Stride;
        for (int x = 0; x < c.Width; ++x) {
            const TBGR p = bmp.Pixel(x, y);
            EXPECT_EQ(b[row + 3 * x], p.B);
            EXPECT_EQ(b[row + 3 * x + 1], p.G);
            EXPECT_EQ(b[row + 3 * x + 2], p.R);
        }
        for (int k = 0; k < c.Padding; ++k)
            EXPECT_EQ(b[row + 3 * c.Width + k], 0) << "row " << y;
    }
}

// Widths 1 to 4 leave each possible remainder modulo 4 and so cover all padding sizes from 0 to 3.
INSTANTIATE_TEST_SUITE_P(Widths, BmpFileTest,
                         ::testing::Values(TBmpCase{1, 4, 1}, TBmpCase{2, 8, 2}, TBmpCase{3, 12, 3},
                                           TBmpCase{4, 12, 0}));

TEST(FastBmpTest, SetSizeBuildsRowTableAndRefusesBadSizes) {
    TFastBMP bmp;
    EXPECT_TRUE(bmp.Empty());
    bmp.SetSize(5, 4);
    // Five pixels take 15 bytes, rounded up to 16; each row must then start exactly one stride
    // after the one before.
    EXPECT_EQ(bmp.Stride(), 16);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(bmp.ScanLine(y), bmp.Bits() + 16 * y);
    EXPECT_EQ(bmp.RowTable()[3], bmp.ScanLine(3));
    // Bad sizes must be rejected before anything is changed, which the width check below relies
    // on.
    EXPECT_THROW(bmp.SetSize(-1, 4), std::invalid_argument);
    EXPECT_THROW(bmp.SetSize(4, kMaxPictureSide + 1), std::invalid_argument);
    EXPECT_EQ(bmp.Width(), 5); // unchanged after a refused size
    // A save that cannot succeed is reported through the result and must not throw.
    TFileResult r = TFastBMP().SaveBmp("/nonexistent/never.bmp");
    EXPECT_FALSE(r);
}

TEST(FastBmpTest, FillCopyFromAndColourOrder) {
    TFastBMP bmp(3, 2);
    bmp.Fill(0x102030); // R 0x10, G 0x20, B 0x30
    EXPECT_EQ(bmp.ScanLine(1)[0], 0x30);
    EXPECT_EQ(bmp.ScanLine(1)[1], 0x20);
    EXPECT_EQ(bmp.ScanLine(1)[2], 0x10);
    EXPECT_EQ(BGRToColor(bmp.Pixel(2, 0)), 0x102030u);

    TFastBMP copy;
    copy.CopyFrom(bmp);
    EXPECT_TRUE(test::samePixels(copy, bmp));
}

TEST(FastBmpTest, ReplicateRowCopiesUpToLastRow) {
    TFastBMP bmp = test::noisePicture(4, 5);
    // The copy is filled inside a lambda so that it can be const and later writes to bmp cannot
    // change the reference.
    const TFastBMP before = [&] {
        TFastBMP c;
        c.CopyFrom(bmp);
        return c;
    }();
    // The second argument is the last row to overwrite, inclusive: rows 2 and 3 become row 1,
    // while rows 0 and 4 stay.
    bmp.ReplicateRow(1, 3);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(bmp.Pixel(x, 0), before.Pixel(x, 0));
        EXPECT_EQ(bmp.Pixel(x, 2), before.Pixel(x, 1));
        EXPECT_EQ(bmp.Pixel(x, 3), before.Pixel(x, 1));
        EXPECT_EQ(bmp.Pixel(x, 4), before.Pixel(x, 4));
    }
}

struct TRectCase {
    int SrcX, SrcY, DstX, DstY, W, H;
};

class CopyRectTest : public ::testing::TestWithParam<TRectCase> {};

TEST_P(CopyRectTest, CopiesOnlyTheClippedRectangle) {
    const TRectCase c = GetParam();
    const TFastBMP src = test::noisePicture(5, 4, 7);
    TFastBMP dst(6, 3);
    dst.Fill(0xABCDEF);
    src.CopyRectTo(dst, c.SrcX, c.SrcY, c.DstX, c.DstY, c.W, c.H);
    for (int y = 0; y < dst.Height(); ++y) {
        for (int x = 0; x < dst.Width(); ++x) {
            // Works backwards from a target pixel to the source pixel it should have received.
            // With source start (3, 2) and target start (4, 1), target (5, 2) comes from source
            // (4, 3).
            const int sx = x - c.DstX + c.SrcX;
            const int sy = y - c.DstY + c.SrcY;
            // A pixel is copied only if it lies in the requested target rectangle and its source
            // lies in the 5 x 4 picture. The same 5 x 5 request at (4, 1) therefore shrinks to 2 x
            // 2 pixels; elsewhere the fill colour must survive.
            const bool inside = x >= c.DstX && x < c.DstX + c.W && y >= c.DstY &&
                                y < c.DstY + c.H && sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
            const TBGR expected = inside ? src.Pixel(sx, sy) : ColorToBGR(0xABCDEF);
            EXPECT_EQ(dst.Pixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CopyRectTest,
                         ::testing::Values(TRectCase{0, 0, 0, 0, 2, 2},   // inside both
                                           TRectCase{3, 2, 4, 1, 5, 5},   // past both right edges
                                           TRectCase{-2, -1, 0, 0, 4, 3}, // source starts outside
                                           TRectCase{1, 1, -3, -1, 6, 3}, // target starts outside
                                           TRectCase{0, 0, 7, 0, 2, 2},   // entirely off target
                                           TRectCase{0, 0, 1, 1, 0, 5})); // empty

// A 3 x 2 picture; only the red channel carries the test values.
TFastBMP sampleSource() {
    TFastBMP bmp(3, 2);
    const int values[2][3] = {{0, 90, 210}, {30, 60, 255}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Green and blue are 7 everywhere, so blend weights that do not add up to one would
            // change them.
            bmp.SetPixel(x, y, TBGR{7, 7, static_cast<std::uint8_t>(values[y][x])});
        }
    }
    return bmp;
}

// Fy comes before Fx, the order SampleBilinear takes. Both are fractions of the whole picture: for
// this 3 x 2 source the column position is Fx * 3 and the row position Fy * 2.
struct TSampleCase {
    double Fy, Fx;
    int Red;
    const char* What;
};

class SampleBilinearTest : public ::testing::TestWithParam<TSampleCase> {};

TEST_P(SampleBilinearTest, BlendsFourPixels) {
    const TSampleCase c = GetParam();
    TBGR out;
    sampleSource().SampleBilinear(c.Fy, c.Fx, out);
    EXPECT_EQ(out.R, c.Red) << c.What;
    EXPECT_EQ(out.G, 7) << c.What;
    EXPECT_EQ(out.B, 7) << c.What;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleBilinearTest,
    ::testing::Values(TSampleCase{0, 0, 0, "first pixel"},
                      TSampleCase{0, 1.0 / 6, 45, "half way to the right neighbour"},
                      TSampleCase{0, 5.0 / 6, 105, "last column wraps to column 0"},
                      TSampleCase{0.25, 0, 15, "half way up"},
                      TSampleCase{0.75, 0, 30, "above the last row is the last row"},
                      TSampleCase{1, 0.5, 157, "157.5 rounds down; fractions 1 clamp"},
                      TSampleCase{1, 1, 30, "x = 1 wraps to column 0"},
                      TSampleCase{0.5, 1.0 / 3 + 1e-9, 60, "exact pixel in row 1"}));

TEST(StretchTest, BilinearDoublesARampWithFixedPointWeights) {
    TFastBMP src(2, 1);
    src.SetPixel(0, 0, TBGR{0, 0, 0});
    src.SetPixel(1, 0, TBGR{255, 255, 255});
    TFastBMP dst(4, 3);
    dst.Fill(0x010203);
    // Scale 2 makes the 2 x 1 source cover 4 x 2 target pixels. Column 1 has its centre at (1 +
    // 0.5) / 2 - 0.5 = 0.25 in the source, so 0.25 * 255 = 63.75 rounds to 64. The outer columns
    // fall beyond the end pixels and clamp to 0 and 255.
    src.StretchBilinear(dst, 0, 0, 2.0, 0, 0);
    const int expected[4] = {0, 64, 191, 255}; // 63.75 and 191.25 rounded
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dst.Pixel(x, 0).R, expected[x]) << x;
        EXPECT_EQ(dst.Pixel(x, 1).B, expected[x]) << x;
        EXPECT_EQ(BGRToColor(dst.Pixel(x, 2)), 0x010203u) << "row 2 lies outside the source";
    }
}

TEST(StretchTest, BilinearMatchesAFloatingPointReference) {
    const TFastBMP src = test::noisePicture(3, 3, 99);
    TFastBMP dst(9, 9);
    const double scale = 3.0;
    src.StretchBilinear(dst, 0, 0, scale, 0, 0);
    for (int ty = 0; ty < 9; ++ty) {
        for (int tx = 0; tx < 9; ++tx) {
            // Maps the target pixel centre back to source coordinates and clamps it to the first
            // and last pixel centres, 0 and 2.
            const double px = std::clamp((tx + 0.5) / scale - 0.5, 0.0, 2.0);
            const double py = std::clamp((ty + 0.5) / scale - 0.5, 0.0, 2.0);
            // The left index stops at 1 so that x0 + 1 stays inside the picture; at position 2 the
            // weight becomes 1 and selects the last column fully.
            const int x0 = std::min(int(px), 1), y0 = std::min(int(py), 1);
            const double wx = px - x0, wy = py - y0;
            auto r = [&](int x, int y) { return double(src.Pixel(x, y).R); };
            const double ref = (r(x0, y0) * (1 - wx) + r(x0 + 1, y0) * wx) * (1 - wy) +
                               (r(x0, y0 + 1) * (1 - wx) + r(x0 + 1, y0 + 1) * wx) * wy;
            // One level of tolerance leaves room for the rounding of fixed-point weights.
            EXPECT_NEAR(dst.Pixel(tx, ty).R, ref, 1.0) << tx << "," << ty;
        }
    }
}

TEST(StretchTest, OffsetLeavesPixelsOutsideThePictureAlone) {
    const TFastBMP src = test::noisePicture(2, 1, 3);
    TFastBMP dst(6, 1);
    dst.Fill(0x010203);
    // The last two arguments shift the picture within the target: at scale 1 the two source pixels
    // land on columns 2 and 3, and both sides keep the fill.
    src.StretchBilinear(dst, 0, 0, 1.0, 2, 0);
    EXPECT_EQ(BGRToColor(dst.Pixel(0, 0)), 0x010203u);
    EXPECT_EQ(BGRToColor(dst.Pixel(1, 0)), 0x010203u);
    EXPECT_EQ(dst.Pixel(2, 0), src.Pixel(0, 0));
    EXPECT_EQ(dst.Pixel(3, 0), src.Pixel(1, 0));
    EXPECT_EQ(BGRToColor(dst.Pixel(4, 0)), 0x010203u);
    EXPECT_EQ(BGRToColor(dst.Pixel(5, 0)), 0x010203u);
}

TEST(StretchTest, BoxAveragesFourPixelsHalfTheStepApart) {
    // Red = 30 * column, green = 10 * row.
    TFastBMP src(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            src.SetPixel(
                x, y,
                TBGR{0, static_cast<std::uint8_t>(10 * y), static_cast<std::uint8_t>(30 * x)});
        }
    }
    TFastBMP dst(2, 2);
    // Averaging columns 1 and 3 gives (30 + 90) / 2 = 60 in red, and rows 1 and 3 give (10 + 30) /
    // 2 = 20 in green.
    src.StretchBox(dst, 0, 0, 0.25, 0, 0); // spacing round(4) div 2 = 2
    // Target pixel 0 samples columns 1 and 3, pixel 1 columns 5 and 7 (same for rows).
    EXPECT_EQ(dst.Pixel(0, 0).R, 60);
    EXPECT_EQ(dst.Pixel(1, 0).R, 180);
    EXPECT_EQ(dst.Pixel(0, 0).G, 20);
    EXPECT_EQ(dst.Pixel(0, 1).G, 60);

    TFastBMP half(4, 4);
    src.StretchBox(half, 0, 0, 0.5, 0, 0); // spacing 1: columns 0,1 then 2,3 ...
    EXPECT_EQ(half.Pixel(0, 0).R, 15);
    // The last target pixel averages columns 6 and 7: (180 + 210) / 2 = 195.
    EXPECT_EQ(half.Pixel(3, 0).R, 195);
}

} // namespace
} // namespace kel
