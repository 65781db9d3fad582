#include "picture/png_file.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <png.h>

namespace kel {

namespace {

constexpr const char* kPngOpenProblem = "Problem opening PNG file.";
// Largest ancillary chunk libpng may allocate while reading (text, ICC profiles).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Largest ratio of inflated to deflated bytes zlib can reach (1032), with some slack.
constexpr std::uint64_t kMaxDeflateRatio = 1040;
// Lines decoded before the whole picture is allocated.
constexpr png_uint_32 kProbeRows = 16;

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

// Where the reader takes its bytes from: an open file or a block of memory. Size is the
// whole input's length, which bounds how large a picture it can really hold.
struct TPngInput {
    std::FILE* File = nullptr;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
};

extern "C" void pngReadData(png_structp png, png_bytep out, std::size_t n) {
    auto* in = static_cast<TPngInput*>(png_get_io_ptr(png));
    if (in->File != nullptr) {
        if (std::fread(out, 1, n, in->File) != n) png_error(png, "Read Error: the file ends early");
        return;
    }
    if (n > in->Size - in->Pos) png_error(png, "Read Error: the file ends early");
    std::memcpy(out, in->Data + in->Pos, n);
    in->Pos += n;
}

// Ancillary chunks the reader has no use for. libpng would allocate a text chunk's declared
// length before reading it, so a few bytes claiming a 2 GB comment cost 2 GB; skipped
// chunks are read through a small buffer and cost nothing.
constexpr png_byte kSkippedChunks[] = {
    't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
    'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0',
    'p', 'C', 'A', 'L', '\0', 's', 'C', 'A', 'L', '\0', 'h', 'I', 'S', 'T', '\0',
    't', 'I', 'M', 'E', '\0', 'b', 'K', 'G', 'D', '\0', 'p', 'H', 'Y', 's', '\0',
    'o', 'F', 'F', 's', '\0', 's', 'B', 'I', 'T', '\0', 'c', 'H', 'R', 'M', '\0',
    'g', 'A', 'M', 'A', '\0', 's', 'R', 'G', 'B', '\0'};

struct TPngHeader {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    std::size_t RowBytes = 0;      // one decoded row
    std::uint64_t InflatedBytes = 0; // the image data as stored, before compression
    bool Interlaced = false;
};

// Reads the header and sets the transforms to 8-bit BGR.
bool readHeader(png_structp png, png_infop info, TPngInput* in, TPngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, in, pngReadData);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    png_read_info(png, info);
    header->InflatedBytes =
        std::uint64_t{png_get_image_height(png, info)} * (png_get_rowbytes(png, info) + 1);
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
    header->Interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    header->Width = png_get_image_width(png, info);
    header->Height = png_get_image_height(png, info);
    header->RowBytes = png_get_rowbytes(png, info);
    return true;
}

// Rows in file order, one at a time.
bool readRows(png_structp png, png_bytep const* rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < count; ++y)
        png_read_row(png, rows[y], nullptr);
    return true;
}

bool readInterlaced(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

bool readEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

TFileResult loadPng(TPngInput& in, TFastBMP& bmp) {
    TPngError err{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    struct TCleanup {
        png_structp* Png;
        png_infop* Info;
        ~TCleanup() { png_destroy_read_struct(Png, Info, nullptr); }
    } cleanup{&png, &info};
    if (info == nullptr) return TFileResult::failure(kPngOpenProblem, "Not enough memory.");

    TPngHeader hd;
    if (!readHeader(png, info, &in, &hd)) return TFileResult::failure(kPngOpenProblem, err.Text);
    const png_uint_32 w = hd.Width;
    const png_uint_32 h = hd.Height;
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide ||
        std::uint64_t{w} * h > kMaxReadPixels) {
        return TFileResult::failure(kPngOpenProblem, "The picture size " + size + " is not supported.");
    }
    if (hd.RowBytes != 3 * std::size_t{w}) {
        return TFileResult::failure(kPngOpenProblem, "Unsupported PNG pixel layout.");
    }
    // Deflate packs at most about 1032 bytes into one, so a file this short cannot hold
    // the picture it declares; refuse it before allocating the picture.
    if (hd.InflatedBytes / kMaxDeflateRatio > in.Size) {
        return TFileResult::failure(kPngOpenProblem,
                                    "The file is too short for a " + size + " picture.");
    }
    TFastBMP fresh;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> first;
    try {
        if (hd.Interlaced) {
            fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
            rows.resize(h);
            // PNG line y goes to stored row height - 1 - y.
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = fresh.ScanLine(static_cast<int>(h - 1 - y));
            if (!readInterlaced(png, rows.data())) return TFileResult::failure(kPngOpenProblem, err.Text);
        } else {
            // The first lines must decode before the whole picture is allocated.
            const png_uint_32 probe = std::min<png_uint_32>(h, kProbeRows);
            first.resize(probe * hd.RowBytes);
            rows.resize(h);
            for (png_uint_32 y = 0; y < probe; ++y)
                rows[y] = first.data() + y * hd.RowBytes;
            if (!readRows(png, rows.data(), probe)) return TFileResult::failure(kPngOpenProblem, err.Text);
            fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
            for (png_uint_32 y = 0; y < h; ++y) {
                png_bytep target = fresh.ScanLine(static_cast<int>(h - 1 - y));
                if (y < probe) std::memcpy(target, rows[y], hd.RowBytes);
                rows[y] = target;
            }
            if (!readRows(png, rows.data() + probe, h - probe))
                return TFileResult::failure(kPngOpenProblem, err.Text);
        }
    } catch (const std::bad_alloc&) {
        return TFileResult::failure(kPngOpenProblem, "Not enough memory for the picture.");
    }
    if (!readEnd(png)) return TFileResult::failure(kPngOpenProblem, err.Text);
    bmp = std::move(fresh);
    return TFileResult::success();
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
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        return TFileResult::failure(kPngOpenProblem,
                                    fileName.string() + ": " + std::strerror(errno));
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    TPngInput in;
    in.File = file;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    in.Size = ec ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(size);
    return loadPng(in, bmp);
}

TFileResult LoadPngData(std::span<const std::uint8_t> data, TFastBMP& bmp) {
    TPngInput in;
    in.Data = data.data();
    in.Size = data.size();
    return loadPng(in, bmp);
}

} // namespace kel
