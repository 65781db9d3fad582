#pragma once

// The command-line batch: every parameter file that matches a pattern is rendered into an
// output folder under its own name, without a window.
//
//   kel PATTERN OUTDIR [-w=W] [-h=H] [-a=N] [-m] [-f=EXT]
//
//   TCommandLine cl = ParseCommandLine(args);
//   TExtBatch batch(engine, cl.Batch);
//   batch.Run([](const TBatchItemResult& r) { print(r); });
//
// The batch is a state machine (find, render, save, done) stepped by kMsgNextBatchItem and
// fed by the render's kMsgRenderRow messages, as the main window would run it.

#include "render/final_render.h"
#include "engine/kel_draw.h"
#include "render/notifications.h"
#include "base/file_result.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

enum class TPictureType { Jpeg, Bmp, Psd, Png };

// ".bmp", ".psd" and ".png" (letter case ignored) give their types; anything else JPEG.
TPictureType PictureTypeOf(const std::string& ext);

struct TBatchArgs {
    std::string Pattern;  // argument 1: a parameter file or a pattern of them
    std::filesystem::path OutDir;
    int Width = 640;
    int Height = 480;
    int AAMode = 3;
    bool Mask = false;
    std::string Ext = ".jpg";
    TPictureType Type = TPictureType::Jpeg;
};

// Reads the options that follow the two paths. Each is recognised by its first three
// characters; numbers that do not parse or lie outside their ranges leave the defaults.
void ParseBatchOptions(const std::vector<std::string>& options, TBatchArgs& args);

enum class TCommandLineKind {
    None,      // start the window normally
    OpenFile,  // one parameter file to open in the window
    Batch,     // pattern and output folder
};

struct TCommandLine {
    TCommandLineKind Kind = TCommandLineKind::None;
    std::string File;  // OpenFile
    TBatchArgs Batch;  // Batch
};

// Arguments without the program name. Only a first argument with the extension ".kep"
// counts; a second argument makes it a batch.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The regular files matching the pattern's file-name part (wildcards * and ?, letter case
// ignored) in the pattern's folder, sorted by name.
std::vector<std::filesystem::path> FindBatchFiles(const std::string& pattern);

// Writes the render picture as the given type; PSD and PNG carry the alpha plane when
// withAlpha is set.
TFileResult SaveRenderPicture(const TFinalRender& render, const std::filesystem::path& file, TPictureType type,
                              bool withAlpha);

// Saves the current parameters as "LastRender.kep" in `folder` (before each render that is
// not part of a batch). A failure leaves any older file as it was.
bool SaveLastRender(const TKelDraw& engine, const std::filesystem::path& folder, std::string* error = nullptr);

struct TBatchItemResult {
    std::filesystem::path Source;
    std::filesystem::path Output;
    bool Rendered = false;
    std::string Reason;  // why the file was skipped
    int Width = 0, Height = 0;
    double Seconds = 0;
};

// A listener that queues the engine's messages and lets the batch thread wait for them.
class TWaitingQueue final : public TEngineListener {
public:
    void post(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    TEngineMessage take();  // waits for the next message

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TEngineMessage> m_queue;
};

class TExtBatch {
public:
    enum class TState { Find, Render, Save, Done };

    TExtBatch(TKelDraw& engine, TBatchArgs args);
    ~TExtBatch();
    TExtBatch(const TExtBatch&) = delete;
    TExtBatch& operator=(const TExtBatch&) = delete;

    // Runs every step until the batch is done, calling `report` once per file.
    void Run(const std::function<void(const TBatchItemResult&)>& report = {});

    // One step (message kMsgNextBatchItem); does nothing once done.
    void Step();
    // One finished row (message kMsgRenderRow): the last one asks for the save step.
    void OnRowFinished();

    TState state() const { return m_state; }
    int filesStarted() const { return m_started; }
    const std::vector<TBatchItemResult>& results() const { return m_results; }
    int renderedCount() const;
    const TBatchArgs& args() const { return m_args; }

private:
    void finishItem(bool rendered, const std::string& reason);

    TKelDraw& E;
    TBatchArgs m_args;
    TWaitingQueue m_queue;
    TFinalRender m_render;
    std::vector<std::filesystem::path> m_files;
    size_t m_next = 0;
    TState m_state = TState::Find;
    int m_started = 0;
    int m_rows = 0;
    bool m_alpha = false;
    TBatchItemResult m_current;
    std::chrono::steady_clock::time_point m_itemStart;
    std::vector<TBatchItemResult> m_results;
    std::function<void(const TBatchItemResult&)> m_report;
};

}  // namespace kel
