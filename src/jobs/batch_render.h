#pragma once

// The render window's batch: a list of parameter files rendered one after the other at
// the window's size and anti-aliasing, each saved under its own name in one folder, with
// an optional log. Unlike the command-line batch it never waits: the window asks for the
// next document, renders it on its session, and hands the finished render back.
//
//   TBatchrender batch(options);
//   while (auto item = batch.loadNext()) {          // skips missing and unreadable files
//       ... render item->Doc with batch.request(*item) ...
//       batch.save(session.finalRender(), seconds); // after TRenderDone{Complete}
//   }
//   batch.finish(now);                              // writes the log when asked for

#include "base/file_result.h"
#include "jobs/batch.h"
#include "model/document.h"
#include "render/render_session.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// The batch dialog's picture types, in its list order.
inline constexpr int kBatchTypeCount = 4;
inline constexpr const char* kBatchExtensions[kBatchTypeCount] = {".jpg", ".bmp", ".psd", ".png"};

struct TBatchOptions {
    std::vector<std::filesystem::path> Files;
    std::filesystem::path PictureDir;
    int TypeIndex = 0;     // into kBatchExtensions
    bool SaveLog = true;
    bool AlphaMask = false;  // "Use Alpha Masking (.png and .psd)"; used only for those types
    int Width = 640, Height = 480;
    int AAMode = 2;
    bool CropRender = false;
    int Threads = 0;
};

struct TBatchItem {
    std::filesystem::path Source;
    TKelDocument Doc;
    int Index = 0;  // 1-based among the selected files
    bool Alpha = false;  // this picture is saved with its alpha mask
};

class TBatchrender {
public:
    explicit TBatchrender(TBatchOptions options);

    // The next selected file that exists and reads as a parameter file; empty when none is
    // left. Files that are skipped are logged with the reason.
    std::optional<TBatchItem> loadNext();
    // The render request for an item.
    TFinalRenderRequest request(const TBatchItem& item) const;
    // The picture file of an item: its name with the chosen extension, in the picture folder.
    std::filesystem::path outputFile(const TBatchItem& item) const;
    // Saves the completed render of the current item and logs it.
    TFileResult save(const TFinalRender& render, double seconds);
    // Logs that the current item could not be rendered.
    void skipCurrent(const std::string& reason);
    // Ends the batch; with SaveLog the log goes to "Batch yyyy-mmm-dd hh-nn-ss.txt" in the
    // picture folder (time `now`). Returns the log's write result (success without a log).
    TFileResult finish(std::time_t now);

    const TBatchOptions& options() const { return m_options; }
    TPictureType type() const { return PictureTypeOf(kBatchExtensions[m_options.TypeIndex]); }
    int count() const { return static_cast<int>(m_options.Files.size()); }
    const std::vector<std::string>& log() const { return m_log; }
    const std::optional<TBatchItem>& current() const { return m_current; }
    int saved() const { return m_saved; }
    bool finished() const { return m_finished; }

private:
    TBatchOptions m_options;
    size_t m_next = 0;
    std::optional<TBatchItem> m_current;
    std::vector<std::string> m_log;
    int m_saved = 0;
    bool m_finished = false;
};

// "Batch yyyy-mmm-dd hh-nn-ss.txt" in local time, with the English month abbreviation.
std::string BatchLogName(std::time_t now);

// The autosave file: the parameter file's name with the extension of the batch type.
std::filesystem::path AutosaveFile(const std::filesystem::path& paramFile, const std::filesystem::path& dir,
                                   int typeIndex);

}  // namespace kel
