#include "picture/jpeg_file.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace kel {

namespace {

constexpr int kJpegQuality = 90;
// Scan count beyond which a progressive file is treated as hostile.
constexpr int kMaxScans = 1000;
// Working memory libjpeg may use for one picture (coefficient buffers of progressive files).
constexpr long kMaxJpegMemory = 2L << 30;
// Memory a file may make the reader use without showing data to match.
constexpr std::uint64_t kMaxUncheckedBytes = 64u << 20;
// Lines decoded before the whole picture is allocated.
constexpr JDIMENSION kProbeRows = 16;

// libjpeg reports errors through this record. The functions that call setjmp below hold
// only trivially destructible locals, so a longjmp out of libjpeg skips no destructor.
struct TJpegError {
    jpeg_error_mgr Mgr; // first member: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
    int Code;
    int SysErrno; // errno when the error happened, for file errors
    int WarningCode;
    char Text[JMSG_LENGTH_MAX];
    char WarningText[JMSG_LENGTH_MAX];
};

extern "C" void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<TJpegError*>(info->err);
    err->SysErrno = errno;
    err->Code = err->Mgr.msg_code;
    (*err->Mgr.format_message)(info, err->Text);
    std::longjmp(err->Jump, 1);
}

// A warning means corrupt or missing data: stop at the first one instead of decoding the
// rest of a damaged picture. Trace messages (level 0 and above) stay off.
extern "C" void jpegEmitMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* err = reinterpret_cast<TJpegError*>(info->err);
    err->SysErrno = 0;
    err->WarningCode = err->Mgr.msg_code;
    err->Code = err->Mgr.msg_code;
    (*err->Mgr.format_message)(info, err->WarningText);
    std::snprintf(err->Text, sizeof err->Text, "%s", err->WarningText);
    std::longjmp(err->Jump, 1);
}

extern "C" void jpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<TJpegError*>(info->err);
        err->SysErrno = 0;
        err->Code = JERR_NOT_COMPILED;
        std::snprintf(err->Text, sizeof err->Text, "More than %d scans in one picture", kMaxScans);
        std::longjmp(err->Jump, 1);
    }
}

void initError(TJpegError& err) {
    std::memset(&err, 0, sizeof err);
    jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = jpegErrorExit;
    err.Mgr.emit_message = jpegEmitMessage;
}

bool compressRows(jpeg_compress_struct* ci, TJpegError* err, std::FILE* out,
                  std::uint8_t* const* rows, int width, int height) {
    if (setjmp(err->Jump)) return false;
    jpeg_create_compress(ci);
    jpeg_stdio_dest(ci, out);
    ci->image_width = static_cast<JDIMENSION>(width);
    ci->image_height = static_cast<JDIMENSION>(height);
    ci->input_components = 3;
    ci->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(ci);
    jpeg_set_colorspace(ci, JCS_YCbCr);
    jpeg_set_quality(ci, kJpegQuality, TRUE);
    for (int i = 0; i < ci->num_components; ++i) {
        ci->comp_info[i].h_samp_factor = 1;
        ci->comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(ci, TRUE);
    // The file starts with the top line, which is the last stored row.
    while (ci->next_scanline < ci->image_height) {
        JSAMPROW row = rows[height - 1 - static_cast<int>(ci->next_scanline)];
        jpeg_write_scanlines(ci, &row, 1);
    }
    jpeg_finish_compress(ci);
    return true;
}

// Where the reader takes its bytes from: an open file or a block of memory. Size is the
// whole input's length, which bounds how large a picture it can really hold.
struct TJpegInput {
    std::FILE* File = nullptr;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

bool readHeader(jpeg_decompress_struct* ci, TJpegError* err, const TJpegInput* in) {
    if (setjmp(err->Jump)) return false;
    jpeg_create_decompress(ci);
    ci->mem->max_memory_to_use = kMaxJpegMemory;
    if (in->File != nullptr)
        jpeg_stdio_src(ci, in->File);
    else
        jpeg_mem_src(ci, in->Data, static_cast<unsigned long>(in->Size));
    jpeg_read_header(ci, TRUE);
    return true;
}

bool startPixels(jpeg_decompress_struct* ci, TJpegError* err) {
    if (setjmp(err->Jump)) return false;
    ci->out_color_space = JCS_EXT_BGR;
    ci->scale_num = 1;
    ci->scale_denom = 1;
    jpeg_start_decompress(ci);
    return true;
}

// Lines in file order, one at a time.
bool readRows(jpeg_decompress_struct* ci, TJpegError* err, std::uint8_t* const* rows, JDIMENSION count) {
    if (setjmp(err->Jump)) return false;
    for (JDIMENSION y = 0; y < count; ++y) {
        JSAMPROW row = rows[y];
        jpeg_read_scanlines(ci, &row, 1);
    }
    return true;
}

bool finishPixels(jpeg_decompress_struct* ci, TJpegError* err) {
    if (setjmp(err->Jump)) return false;
    jpeg_finish_decompress(ci);
    return true;
}

// Every block of every component costs at least one bit of Huffman code in the first scan
// that carries it, so a file shorter than that cannot hold the picture it declares.
// Arithmetic coding has no such floor: a flat picture of 17 million pixels fits in 155
// bytes. No photograph codes a block in less than an eighth of a bit, so an arithmetic-coded
// file must have a byte per 64 blocks; and it may only need the whole-picture coefficient
// buffer when that is small.
bool plausibleSize(jpeg_decompress_struct& ci, std::size_t fileBytes) {
    std::uint64_t blocks = 0;
    for (int i = 0; i < ci.num_components; ++i)
        blocks += std::uint64_t{ci.comp_info[i].width_in_blocks} * ci.comp_info[i].height_in_blocks;
    if (ci.arith_code)
        return blocks / 64 <= fileBytes && (!jpeg_has_multiple_scans(&ci) || blocks * 128 <= kMaxUncheckedBytes);
    return blocks / 8 <= fileBytes;
}

std::string writeMessage(int code) {
    return "Error #" + std::to_string(code) + " occurred trying to write Jpeg file.";
}

std::string libraryDetail(const TJpegError& err) {
    std::string detail = err.Text;
    if ((err.Code == JERR_FILE_WRITE || err.Code == JERR_FILE_READ) && err.SysErrno != 0) {
        detail += " (";
        detail += std::strerror(err.SysErrno);
        detail += ")";
    }
    return detail;
}

const char* const kOpenProblem = "Problem opening JPG file.";

std::string openError(int code) {
    return "Error #" + std::to_string(code) + " occurred trying to open Jpeg file.";
}

TFileResult loadJpeg(const TJpegInput& in, TFastBMP& bmp) {
    TJpegError err;
    initError(err);
    jpeg_decompress_struct ci;
    std::memset(&ci, 0, sizeof ci);
    ci.err = &err.Mgr;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = jpegProgress;
    struct TCleanup {
        jpeg_decompress_struct* Ci;
        ~TCleanup() { jpeg_destroy_decompress(Ci); }
    } cleanup{&ci};

    if (!readHeader(&ci, &err, &in)) {
        if (err.WarningCode != 0) return TFileResult::failure(openError(err.WarningCode), err.WarningText);
        return TFileResult::failure(kOpenProblem, libraryDetail(err));
    }
    ci.progress = &progress;
    const std::uint64_t w = ci.image_width;
    const std::uint64_t h = ci.image_height;
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxReadPixels) {
        return TFileResult::failure(kOpenProblem, "The picture size " + size + " is not supported.");
    }
    if (!plausibleSize(ci, in.Size)) {
        return TFileResult::failure(openError(JWRN_JPEG_EOF),
                                    "The file is too short for a " + size + " picture.");
    }
    if (!startPixels(&ci, &err)) return TFileResult::failure(openError(err.Code), libraryDetail(err));
    if (ci.output_components != 3 || ci.output_width != w || ci.output_height != h) {
        return TFileResult::failure(openError(JERR_CONVERSION_NOTIMPL), "Unsupported colour conversion");
    }
    TFastBMP fresh;
    try {
        // The first lines must decode before the whole picture is allocated.
        const JDIMENSION probe = std::min<JDIMENSION>(ci.output_height, kProbeRows);
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(w);
        std::vector<std::uint8_t> first(probe * rowBytes);
        std::vector<std::uint8_t*> rows(ci.output_height);
        for (JDIMENSION y = 0; y < probe; ++y)
            rows[y] = first.data() + y * rowBytes;
        if (!readRows(&ci, &err, rows.data(), probe))
            return TFileResult::failure(openError(err.Code), libraryDetail(err));
        fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
        // Line y of the file goes to stored row height - 1 - y.
        for (JDIMENSION y = 0; y < ci.output_height; ++y) {
            std::uint8_t* target = fresh.ScanLine(static_cast<int>(h - 1 - y));
            if (y < probe) std::memcpy(target, rows[y], rowBytes);
            rows[y] = target;
        }
        if (!readRows(&ci, &err, rows.data() + probe, ci.output_height - probe))
            return TFileResult::failure(openError(err.Code), libraryDetail(err));
    } catch (const std::bad_alloc&) {
        return TFileResult::failure(kOpenProblem, "Not enough memory for the picture.");
    }
    if (!finishPixels(&ci, &err)) return TFileResult::failure(openError(err.Code), libraryDetail(err));
    bmp = std::move(fresh);
    return TFileResult::success();
}

} // namespace

TFileResult SaveJpeg(const TFastBMP& bmp, const std::filesystem::path& fileName) {
    if (bmp.Empty()) return TFileResult::failure(writeMessage(EINVAL), "The picture is empty.");
    TSafeFile file(fileName);
    if (!file.open()) return TFileResult::failure(writeMessage(file.errorCode()), file.error());

    TJpegError err;
    initError(err);
    jpeg_compress_struct ci;
    std::memset(&ci, 0, sizeof ci);
    ci.err = &err.Mgr;
    const bool ok =
        compressRows(&ci, &err, file.stream(), bmp.RowTable(), bmp.Width(), bmp.Height());
    jpeg_destroy_compress(&ci);
    if (!ok) {
        file.discard();
        return TFileResult::failure(writeMessage(err.Code), libraryDetail(err));
    }
    if (!file.commit()) return TFileResult::failure(writeMessage(file.errorCode()), file.error());
    return TFileResult::success();
}

TFileResult LoadJpeg(const std::filesystem::path& fileName, TFastBMP& bmp) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        return TFileResult::failure(kOpenProblem, fileName.string() + ": " + std::strerror(errno));
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    TJpegInput in;
    in.File = file;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    in.Size = ec ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(size);
    return loadJpeg(in, bmp);
}

TFileResult LoadJpegData(std::span<const std::uint8_t> data, TFastBMP& bmp) {
    TJpegInput in;
    in.Data = data.data();
    in.Size = data.size();
    return loadJpeg(in, bmp);
}

} // namespace kel
