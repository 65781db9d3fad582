#include "picture/jpeg_file.h"

#include "base/safe_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Called for the first warning only (and for trace messages, which stay off). Keeps the
// warning instead of printing it.
extern "C" void jpegOutputMessage(j_common_ptr info) {
    auto* err = reinterpret_cast<TJpegError*>(info->err);
    if (err->WarningCode == 0) {
        err->WarningCode = err->Mgr.msg_code;
        (*err->Mgr.format_message)(info, err->WarningText);
    }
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
    err.Mgr.output_message = jpegOutputMessage;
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

bool readHeader(jpeg_decompress_struct* ci, TJpegError* err, std::FILE* in) {
    if (setjmp(err->Jump)) return false;
    jpeg_create_decompress(ci);
    ci->mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_stdio_src(ci, in);
    jpeg_read_header(ci, TRUE);
    return true;
}

bool readPixels(jpeg_decompress_struct* ci, TJpegError* err, std::uint8_t* const* rows,
                int height) {
    if (setjmp(err->Jump)) return false;
    ci->out_color_space = JCS_EXT_BGR;
    ci->scale_num = 1;
    ci->scale_denom = 1;
    jpeg_start_decompress(ci);
    if (ci->output_components != 3 || ci->output_height != static_cast<JDIMENSION>(height)) {
        err->Code = JERR_CONVERSION_NOTIMPL;
        std::snprintf(err->Text, sizeof err->Text, "Unsupported colour conversion");
        return false;
    }
    while (ci->output_scanline < ci->output_height) {
        JSAMPROW row = rows[height - 1 - static_cast<int>(ci->output_scanline)];
        jpeg_read_scanlines(ci, &row, 1);
    }
    jpeg_finish_decompress(ci);
    return true;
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
    const char* const kOpenProblem = "Problem opening JPG file.";
    std::FILE* in = std::fopen(fileName.c_str(), "rb");
    if (in == nullptr) {
        return TFileResult::failure(kOpenProblem, fileName.string() + ": " + std::strerror(errno));
    }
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
        std::FILE* In;
        ~TCleanup() {
            jpeg_destroy_decompress(Ci);
            std::fclose(In);
        }
    } cleanup{&ci, in};

    if (!readHeader(&ci, &err, in)) return TFileResult::failure(kOpenProblem, libraryDetail(err));
    ci.progress = &progress;
    const std::uint64_t w = ci.image_width;
    const std::uint64_t h = ci.image_height;
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxReadPixels) {
        return TFileResult::failure(kOpenProblem, "The picture size " + std::to_string(w) + " x " +
                                                      std::to_string(h) + " is not supported.");
    }
    TFastBMP fresh;
    try {
        fresh.SetSize(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        return TFileResult::failure(kOpenProblem, "Not enough memory for the picture.");
    }
    const auto openError = [](int code) {
        return "Error #" + std::to_string(code) + " occurred trying to open Jpeg file.";
    };
    if (!readPixels(&ci, &err, fresh.RowTable(), fresh.Height())) {
        return TFileResult::failure(openError(err.Code), libraryDetail(err));
    }
    // A damaged or cut-off file only raises warnings in libjpeg; refuse it all the same.
    if (err.WarningCode != 0) {
        return TFileResult::failure(openError(err.WarningCode), err.WarningText);
    }
    bmp = std::move(fresh);
    return TFileResult::success();
}

} // namespace kel
