/*
 * Checks the PNG and JPEG writers and readers against libpng and libjpeg used directly, so a
 * mistake that our writer and reader share cannot cancel itself out. Write tests save a picture,
 * decode it with the reference library and compare pixels; read tests load files that the library
 * itself produced. TFastBMP keeps the bottom row first while the decoded buffers run top row
 * first, so comparisons turn file row y into stored row h - 1 - y. The bad-file tests damage
 * freshly saved files and check that a refused load leaves the target picture as it was.
 */
#include "picture/jpeg_file.h"
#include "picture/png_file.h"

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace kel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes a PNG with libpng's simplified reader, top row first, in the file's own format.
struct TDecodedPng {
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    Bytes Pixels;
};

TDecodedPng decodePng(const std::filesystem::path& file) {
    png_image image;
    // libpng needs the control structure zeroed, with the version set, before the first call;
    // leftover stack bytes would be taken for live state.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    TDecodedPng out;
    // ADD_FAILURE records the problem without leaving the function, so the caller gets a 0 x 0
    // result and its size assertions stop it before it indexes pixels.
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << image.message;
        return out;
    }
    out.HasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Choosing the output format between the two read calls makes libpng expand any input to 8-bit
    // RGB or RGBA. It has to happen before the resize below, because PNG_IMAGE_SIZE is computed
    // from this field.
    image.format = out.HasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.Width = int(image.width);
    out.Height = int(image.height);
    out.Pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed, since alpha is
    // kept whenever the file has it.
    if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << image.message;
    }
    return out;
}

class PngWriteTest : public ::testing::TestWithParam<bool> {};

TEST_P(PngWriteTest, LibpngReadsTheSamePixels) {
    const bool withAlpha = GetParam();
    // 13 pixels take 39 bytes, which the stored rows pad to 40, so padding written as picture data
    // would shift the later rows. Unequal sides also expose swapped dimensions.
    const int w = 13, h = 7;
    const TFastBMP bmp = test::noisePicture(w, h);
    const TAlphaPlane alpha = test::rampAlpha(w, h);
    test::TTempDir dir;
    const auto file = dir / "p.png";
    const TFileResult saved = SaveRenderPng(bmp, file, withAlpha ? &alpha : nullptr);
    ASSERT_TRUE(saved) << saved.text();

    const Bytes raw = test::readFile(file);
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk (length 4, type 4, data 13,
    // CRC 4). The check keeps the fixed offsets below inside the buffer: IHDR data starts at 16,
    // and width and height fill 16 to 23, so the bit depth sits at 24.
    ASSERT_GT(raw.size(), 33u);
    EXPECT_EQ(raw[24], 8) << "bit depth";
    // In PNG, colour type 6 is RGB with alpha and 2 is RGB without it.
    EXPECT_EQ(raw[25], withAlpha ? 6 : 2) << "colour type";
    EXPECT_EQ(raw[28], 0) << "interlace";

    const TDecodedPng png = decodePng(file);
    ASSERT_EQ(png.Width, w);
    ASSERT_EQ(png.Height, h);
    ASSERT_EQ(png.HasAlpha, withAlpha);
    const int channels = withAlpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        // File row 0 is stored row 6 when h is 7. The alpha plane below is read with the same
        // index, so it shares the bottom-up order.
        const int stored = h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &png.Pixels[(std::size_t(y) * w + x) * channels];
            const TBGR c = bmp.Pixel(x, stored);
            ASSERT_EQ(p[0], c.R) << x << "," << y;
            ASSERT_EQ(p[1], c.G) << x << "," << y;
            ASSERT_EQ(p[2], c.B) << x << "," << y;
            if (withAlpha) {
                ASSERT_EQ(p[3], alpha.Row(stored)[x]) << x << "," << y;
            }
        }
    }

    // And our own reader gives the colours back, alpha dropped.
    TFastBMP back;
    ASSERT_TRUE(LoadPng(file, back));
    EXPECT_TRUE(test::samePixels(back, bmp));
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngWriteTest, ::testing::Values(false, true));

TEST(PngReadTest, GreyAndPalettePicturesBecomeRgb) {
    test::TTempDir dir;
    // Grey 3 x 2, top row first.
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = 3;
        image.height = 2;
        image.format = PNG_FORMAT_GRAY;
        const Bytes grey = {10, 20, 30, 40, 50, 60};
        // The zeros ask for no conversion to 8 bits and for packed rows, so the six values are
        // read as two rows of three.
        ASSERT_TRUE(png_image_write_to_file(&image, (dir / "grey.png").c_str(), 0, grey.data(), 0,
                                            nullptr));
        TFastBMP bmp;
        const TFileResult r = LoadPng(dir / "grey.png", bmp);
        ASSERT_TRUE(r) << r.text();
        ASSERT_EQ(bmp.Width(), 3);
        ASSERT_EQ(bmp.Height(), 2);
        EXPECT_EQ(bmp.Pixel(0, 1), (TBGR{10, 10, 10})); // top row is the last stored row
        EXPECT_EQ(bmp.Pixel(2, 0), (TBGR{60, 60, 60}));
    }
    // Palette with a transparent entry.
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 1;
        image.format = PNG_FORMAT_RGBA_COLORMAP;
        image.colormap_entries = 2;
        // Two RGBA entries: an opaque 200, 100, 50 and a fully transparent 1, 2, 3.
        const Bytes colormap = {200, 100, 50, 255, 1, 2, 3, 0};
        const Bytes indices = {0, 1};
        ASSERT_TRUE(png_image_write_to_file(&image, (dir / "pal.png").c_str(), 0, indices.data(), 0,
                                            colormap.data()));
        TFastBMP bmp;
        const TFileResult r = LoadPng(dir / "pal.png", bmp);
        ASSERT_TRUE(r) << r.text();
        // TBGR lists blue first, so the entry with red 200 is written here as 50, 100, 200.
        EXPECT_EQ(bmp.Pixel(0, 0), (TBGR{50, 100, 200}));
        EXPECT_EQ(bmp.Width(), 2);
    }
}

// Decodes a JPEG with libjpeg, top row first, RGB.
struct TDecodedJpeg {
    int Width = 0;
    int Height = 0;
    J_COLOR_SPACE ColourSpace = JCS_UNKNOWN;
    bool FullChroma = false;
    int LumaQuant0 = 0;
    Bytes Pixels;
};

TDecodedJpeg decodeJpeg(const Bytes& data) {
    TDecodedJpeg out;
    jpeg_decompress_struct ci;
    // The standard libjpeg error manager ends the process on a fatal error, so this decoder is
    // only for data expected to be valid.
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    // This is the encoding stored in the file, taken from the header; it is unaffected by the RGB
    // output requested further down.
    out.ColourSpace = ci.jpeg_color_space;
    out.FullChroma = true;
    // Chroma has full resolution when each component uses 1 x 1 sampling; a single larger factor
    // clears the flag for good.
    for (int i = 0; i < ci.num_components; ++i) {
        out.FullChroma = out.FullChroma && ci.comp_info[i].h_samp_factor == 1 &&
                         ci.comp_info[i].v_samp_factor == 1;
    }
    // The first entry of table 0 is the step for the DC coefficient. It shows which quality the
    // writer used without comparing whole tables.
    out.LumaQuant0 = ci.quant_tbl_ptrs[0] ? ci.quant_tbl_ptrs[0]->quantval[0] : 0;
    // The output colour space must be set after the header is read, which resets it to a default,
    // and before decompression starts, which fixes the output layout.
    ci.out_color_space = JCS_RGB;
    jpeg_start_decompress(&ci);
    out.Width = int(ci.output_width);
    out.Height = int(ci.output_height);
    out.Pixels.resize(std::size_t(out.Width) * out.Height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the counter both ends the loop and
    // gives the address of the next row.
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = &out.Pixels[std::size_t(ci.output_scanline) * out.Width * 3];
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return out;
}

TEST(JpegTest, WritesQuality90YCbCrWithoutSubsamplingTopRowFirst) {
    const int w = 24, h = 16;
    TFastBMP bmp = test::smoothPicture(w, h);
    // Top half pure red, bottom half pure blue, to see the row order.
    for (int y = 0; y < h; ++y) {
        // Only the four leftmost columns are painted. Stored rows from h / 2 up are the upper half
        // of the picture and become red, as TBGR puts blue first. The colour change at row 8 falls
        // on a JPEG block boundary, so no 8 x 8 block mixes red with blue.
        for (int x = 0; x < 4; ++x)
            bmp.SetPixel(x, y, y >= h / 2 ? TBGR{0, 0, 255} : TBGR{255, 0, 0});
    }
    test::TTempDir dir;
    const TFileResult saved = SaveJpeg(bmp, dir / "p.jpg");
    ASSERT_TRUE(saved) << saved.text();
    const TDecodedJpeg jpg = decodeJpeg(test::readFile(dir / "p.jpg"));
    EXPECT_EQ(jpg.Width, w);
    EXPECT_EQ(jpg.Height, h);
    EXPECT_EQ(jpg.ColourSpace, JCS_YCbCr);
    EXPECT_TRUE(jpg.FullChroma);
    // libjpeg turns quality 90 into a scale of 200 - 2 * 90 = 20 percent; the standard first luma
    // entry 16 becomes (16 * 20 + 50) / 100 = 3 in integer arithmetic.
    EXPECT_EQ(jpg.LumaQuant0, 3) << "16 at quality 90 (20 %)";
    double error = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &jpg.Pixels[(std::size_t(y) * w + x) * 3];
            const TBGR c = bmp.Pixel(x, h - 1 - y);
            // The bytes are promoted to int before subtracting, so differences can go negative and
            // std::abs sees their true size.
            error += std::abs(p[0] - c.R) + std::abs(p[1] - c.G) + std::abs(p[2] - c.B);
        }
    }
    // The sum covers 24 * 16 * 3 = 1152 samples, so this bounds the mean error per channel. A
    // lossy format rules out an exact comparison, yet a flipped or shifted picture would push the
    // mean far higher at the red and blue stripes.
    EXPECT_LT(error / (w * h * 3), 3.0);
    EXPECT_GT(jpg.Pixels[0], 200) << "top-left is red";
    EXPECT_LT(jpg.Pixels[2], 60);

    TFastBMP back;
    ASSERT_TRUE(LoadJpeg(dir / "p.jpg", back));
    ASSERT_EQ(back.Width(), w);
    ASSERT_EQ(back.Height(), h);
    EXPECT_GT(back.Pixel(0, h - 1).R, 200) << "top row is the last stored row";
    // Stored row 0 is the bottom of the picture, where the stripe is blue.
    EXPECT_GT(back.Pixel(0, 0).B, 200);
}

// One pixel takes 3 bytes but the stored row takes 4, so this covers the narrowest padded row in
// both directions.
TEST(JpegTest, OnePixelWidePictureRoundTrips) {
    TFastBMP bmp(1, 3);
    bmp.Fill(0x808080);
    test::TTempDir dir;
    ASSERT_TRUE(SaveJpeg(bmp, dir / "thin.jpg"));
    TFastBMP back;
    ASSERT_TRUE(LoadJpeg(dir / "thin.jpg", back));
    EXPECT_EQ(back.Width(), 1);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(back.Stride(), 4);
    // Mid grey is 0x80 = 128 in each channel; the tolerance of 2 allows for JPEG rounding.
    EXPECT_NEAR(back.Pixel(0, 1).G, 128, 2);
}

TEST(JpegTest, ReadsGreyscaleFiles) {
    jpeg_compress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates and grows one itself. The pointer and size are final
    // only after jpeg_finish_compress, and destroying the compressor does not release the memory,
    // so it is freed here after the copy to disk.
    jpeg_mem_dest(&ci, &mem, &size);
    ci.image_width = 8;
    ci.image_height = 8;
    ci.input_components = 1;
    ci.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that field must be set first; greyscale
    // input then yields a one-component file.
    jpeg_set_defaults(&ci);
    jpeg_start_compress(&ci, TRUE);
    Bytes row(8, 100);
    // The library advances next_scanline, and the same row of eight 100s is fed until all eight
    // rows are written.
    while (ci.next_scanline < 8) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&ci, &r, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    test::TTempDir dir;
    test::writeFile(dir / "grey.jpg", Bytes(mem, mem + size));
    std::free(mem);

    TFastBMP bmp;
    const TFileResult r = LoadJpeg(dir / "grey.jpg", bmp);
    ASSERT_TRUE(r) << r.text();
    const TBGR c = bmp.Pixel(3, 3);
    EXPECT_NEAR(c.R, 100, 2);
    // The tolerance covers the decoded level only; one grey sample must spread to all three
    // channels without any difference.
    EXPECT_EQ(c.R, c.G);
    EXPECT_EQ(c.G, c.B);
}

// PNG signature, an IHDR of the given size with a correct CRC, and IEND.
Bytes pngWithSize(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG integers are big-endian, so the top byte goes first: 100000 is 0x000186A0 and is stored
    // as 00 01 86 A0.
    auto be = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(v >> s));
    };
    auto chunk = [&](const char* type, const Bytes& data) {
        be(static_cast<std::uint32_t>(data.size()));
        // The CRC covers type and data but not the length, so the start is noted after the length
        // has been written. A wrong CRC would get the file refused for that reason instead of for
        // its size.
        const std::size_t start = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        be(static_cast<std::uint32_t>(crc32(0, &b[start], static_cast<uInt>(b.size() - start))));
    };
    Bytes ihdr;
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // Bit depth 8 and colour type 2 (RGB), then zero for compression, filter and interlace. With
    // this header otherwise valid, the claimed size is what stands out.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IEND", {});
    return b;
}

// A valid JPEG whose frame header claims the given size.
Bytes jpegWithSize(const Bytes& valid, std::uint16_t w, std::uint16_t h) {
    Bytes b = valid;
    // The search starts after the two-byte start marker and stops early enough for i + 8 to stay
    // in range. In a baseline frame header, marker and length take four bytes and precision one,
    // so height lies at offset 5 and width at 7, high byte first: 60000 is 0xEA60, stored as EA
    // 60.
    for (std::size_t i = 2; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = static_cast<std::uint8_t>(h >> 8);
            b[i + 6] = static_cast<std::uint8_t>(h);
            b[i + 7] = static_cast<std::uint8_t>(w >> 8);
            b[i + 8] = static_cast<std::uint8_t>(w);
            return b;
        }
    }
    // Without this failure an unpatched, valid picture would be passed on and the real cause would
    // be hard to see.
    ADD_FAILURE() << "no frame header";
    return b;
}

// The length is rounded down: 0.6 of 1001 bytes keeps 600. The fraction must lie between 0 and 1,
// or the end iterator leaves the buffer.
Bytes firstPart(const Bytes& b, double fraction) {
    return Bytes(b.begin(), b.begin() + long(double(b.size()) * fraction));
}

using TLoader = std::function<TFileResult(TFastBMP&, const std::filesystem::path&)>;

// Name serves as file name and, with its punctuation replaced, as test name, so it must be unique.
// Make builds the damaged bytes from the valid files and may be null only for the case that writes
// no file. MessageStart is compared as a prefix.
struct TBadFileCase {
    const char* Name;
    bool Jpeg;
    std::function<Bytes(const Bytes& validJpeg, const Bytes& validPng)> Make;
    const char* MessageStart;
};

class BadPictureFileTest : public ::testing::TestWithParam<TBadFileCase> {};

TEST_P(BadPictureFileTest, IsRefusedAndTheEnvironmentMapStays) {
    const TBadFileCase& c = GetParam();
    test::TTempDir dir;
    const TFastBMP source = test::smoothPicture(64, 48);
    ASSERT_TRUE(SaveJpeg(source, dir / "valid.jpg"));
    ASSERT_TRUE(SaveRenderPng(source, dir / "valid.png"));
    const auto bad = dir / c.Name;
    // This case needs the file to be absent, and its Make is null; calling an empty std::function
    // would throw.
    if (std::string(c.Name) != "missing.jpg") {
        test::writeFile(
            bad, c.Make(test::readFile(dir / "valid.jpg"), test::readFile(dir / "valid.png")));
    }

    // The target already holds a picture of another size, so a loader that resized or wrote to it
    // before failing would be caught by the comparison with the copy.
    TFastBMP map = test::noisePicture(5, 4);
    TFastBMP before;
    before.CopyFrom(map);
    const TFileResult r = c.Jpeg ? LoadEnvMapJpeg(map, bad) : LoadEnvMapPng(map, bad);
    EXPECT_FALSE(r);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(r.Message.rfind(c.MessageStart, 0), 0u) << r.text();
    EXPECT_FALSE(r.Detail.empty());
    EXPECT_TRUE(test::samePixels(map, before)) << "the previous map must stay";

    // A good file still loads afterwards.
    ASSERT_TRUE(c.Jpeg ? LoadEnvMapJpeg(map, dir / "valid.jpg")
                       : LoadEnvMapPng(map, dir / "valid.png"));
    EXPECT_EQ(map.Width(), 64);
    EXPECT_EQ(map.Height(), 48);
}

const char* const kJpegOpen = "Problem opening JPG file.";
// Expected only for the truncated JPEG, whose header is intact but whose picture data runs out.
// The other bad JPEGs, and the truncated PNG too, report the opening problem of their format.
const char* const kJpegData = "Error #";
const char* const kPngOpen = "Problem opening PNG file.";

INSTANTIATE_TEST_SUITE_P(
    Files, BadPictureFileTest,
    ::testing::Values(
        TBadFileCase{"missing.jpg", true, nullptr, kJpegOpen},
        TBadFileCase{"empty.jpg", true, [](const Bytes&, const Bytes&) { return Bytes{}; },
                     kJpegOpen},
        TBadFileCase{"garbage.jpg", true,
                     [](const Bytes&, const Bytes&) { return Bytes(500, 0x5A); }, kJpegOpen},
        TBadFileCase{"png-named.jpg", true, [](const Bytes&, const Bytes& png) { return png; },
                     kJpegOpen},
        TBadFileCase{"truncated.jpg", true,
                     [](const Bytes& j, const Bytes&) { return firstPart(j, 0.6); }, kJpegData},
        TBadFileCase{"huge.jpg", true,
                     [](const Bytes& j, const Bytes&) { return jpegWithSize(j, 60000, 60000); },
                     kJpegOpen},
        TBadFileCase{"zero-height.jpg", true,
                     [](const Bytes& j, const Bytes&) { return jpegWithSize(j, 64, 0); },
                     kJpegOpen},
        TBadFileCase{"empty.png", false, [](const Bytes&, const Bytes&) { return Bytes{}; },
                     kPngOpen},
        TBadFileCase{"garbage.png", false,
                     [](const Bytes&, const Bytes&) { return Bytes(500, 0x5A); }, kPngOpen},
        TBadFileCase{"jpeg-named.png", false, [](const Bytes& j, const Bytes&) { return j; },
                     kPngOpen},
        TBadFileCase{"truncated.png", false,
                     [](const Bytes&, const Bytes& p) { return firstPart(p, 0.6); }, kPngOpen},
        TBadFileCase{"wide.png", false,
                     [](const Bytes&, const Bytes&) { return pngWithSize(100000, 10); }, kPngOpen},
        TBadFileCase{"huge.png", false,
                     [](const Bytes&, const Bytes&) { return pngWithSize(60000, 60000); },
                     kPngOpen},
        TBadFileCase{"flipped-bit.png", false,
                     [](const Bytes&, const Bytes& p) {
                         Bytes b = p;
                         b[b.size() / 2] ^= 0x40; // inside IDAT: CRC mismatch
                         return b;
                     },
                     kPngOpen}),
    [](const ::testing::TestParamInfo<TBadFileCase>& param) {
        std::string name = param.param.Name;
        for (char& ch : name) {
            // Test names may not contain dots or hyphens, so zero-height.jpg becomes
            // zero_height_jpg. Keeping the extension separates garbage.jpg from garbage.png, and
            // the cast avoids passing a negative char to isalnum.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

} // namespace
} // namespace kel
