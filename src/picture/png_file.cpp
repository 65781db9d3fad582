#include "picture/png_file.h"

#include "base/safe_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <png.h>

namespace kel {

namespace {

constexpr const char* kPngOpenProblem = "Problem opening PNG file.";
// Largest ancillary chunk libpng may allocate while reading (text, ICC profiles).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// libpng's error text lands here before it longjmps. The functions that call setjmp
// below hold only trivially destructible locals, so the jump skips no destructor.
struct TPngError {
    char Text[256];
};

extern "C" void pngError(png_structp png, png_const_charp message) {
    auto* err = static_cast<TPngError*>(png_get_error_ptr(png));
    std::snprintf(err->Text, sizeof err->Text, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp, png_const_charp) {}

bool writeRows(png_structp png, png_infop info, std::FILE* out, const TFastBMP* bmp,
               const TAlphaPlane* alpha, std::uint8_t* scratch) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int w = bmp->Width();
    const int h = bmp->Height();
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    // Top line first: the last stored row.
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* src = bmp->ScanLine(y);
        if (alpha == nullptr) {
            png_write_row(png, src);
            continue;
        }
        const std::uint8_t* a = alpha->Row(y);
        for (int x = 0; x < w; ++x) {
            scratch[4 * x] = src[3 * x];
            scratch[4 * x + 1] = src[3 * x + 1];
            scratch[4 * x + 2] = src[3 * x + 2];
            scratch[4 * x + 3] = a[x];
        }
        png_write_row(png, scratch);
    }
    png_write_end(png, info);
    return true;
}

// Reads the header and sets the transforms to 8-bit BGR; the size lands in w and h.
bool readHeader(png_structp png, png_infop info, std::FILE* in, png_uint_32* w, png_uint_32* h,
                std::size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, in);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readPixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

TFileResult SaveRenderPng(const TFastBMP& bmp, const std::filesystem::path& fileName,
                          const TAlphaPlane* alpha) {
    if (bmp.Empty()) return TFileResult::failure(kWriteFailedMessage, "The picture is empty.");
    if (alpha != nullptr && (alpha->Width() != bmp.Width() || alpha->Height() != bmp.Height())) {
        return TFileResult::failure(kWriteFailedMessage,
                                    "The alpha plane does not match the picture size.");
    }
    std::vector<std::uint8_t> scratch(alpha != nullptr ? 4 * static_cast<std::size_t>(bmp.Width())
                                                       : 0);

    TSafeFile file(fileName);
    if (!file.open()) return writeFailure(file);
    TPngError err{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return TFileResult::failure(kWriteFailedMessage, "Not enough memory.");
    }
    errno = 0;
    const bool ok = writeRows(png, info, file.stream(), &bmp, alpha, scratch.data());
    const int savedErrno = errno;
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        std::string detail = fileName.string() + ": " + err.Text;
        if (savedErrno != 0) detail += std::string(" (") + std::strerror(savedErrno) + ")";
        file.setFailed(savedErrno, err.Text);
        file.discard();
        return TFileResult::failure(kWriteFailedMessage, detail);
    }
    if (!file.commit()) return writeFailure(file);
    return TFileResult::success();
}

TFileResult LoadPng(const std::filesystem::path& fileName, TFastBMP& bmp) {
    std::FILE* in = std::fopen(fileName.c_str(), "rb");
    if (in == nullptr) {
        return TFileResult::failure(kPngOpenProblem,
                                    fileName.string() + ": " + std::strerror(errno));
    }
    TPngError err{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    struct TCleanup {
        png_structp* Png;
        png_infop* Info;
        std::FILE* In;
        ~TCleanup() {
            png_destroy_read_struct(Png, Info, nullptr);
            std::fclose(In);
        }
    } cleanup{&png, &info, in};
    if (info == nullptr) return TFileResult::failure(kPngOpenProblem, "Not enough memory.");

    png_uint_32 w = 0;
    png_uint_32 h = 0;
    std::size_t rowBytes = 0;
    if (!readHeader(png, info, in, &w, &h, &rowBytes)) {
        return TFileResult::failure(kPngOpenProblem, err.Text);
    }
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide ||
        std::uint64_t{w} * h > kMaxReadPixels) {
        return TFileResult::failure(kPngOpenProblem, "The picture size " + std::to_string(w) +
                                                         " x " + std::to_string(h) +
                                                         " is not supported.");
    }
    if (rowBytes != 3 * std::size_t{w}) {
        return TFileResult::failure(kPngOpenProblem, "Unsupported PNG pixel layout.");
    }
    TFastBMP fresh;
    std::vector<png_bytep> rows;
    try {
        fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
        rows.resize(h);
    } catch (const std::bad_alloc&) {
        return TFileResult::failure(kPngOpenProblem, "Not enough memory for the picture.");
    }
    // PNG line y goes to stored row height - 1 - y.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = fresh.ScanLine(static_cast<int>(h - 1 - y));
    if (!readPixels(png, rows.data())) return TFileResult::failure(kPngOpenProblem, err.Text);
    bmp = std::move(fresh);
    return TFileResult::success();
}

} // namespace kel
