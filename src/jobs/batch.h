#pragma once

// The command-line batch: every parameter file that matches a pattern is rendered into an
// output folder under its own name, without a window.
//
//   kel PATTERN OUTDIR [-w=W] [-h=H] [-a=N] [-m] [-f=EXT] [--precision=extended]
//
//   TCommandLine cl = ParseCommandLine(args);
//   TCommandLineBatch batch(cl.Batch);
//   batch.run([](const TBatchItemResult& r) { print(r); });
//
// For each file in name order: load it into a new document, start a final render on the
// render session, wait for its end, save the picture.

#include "base/file_result.h"
#include "model/document.h"
#include "render/final_render.h"
#include "render/render_events.h"
#include "render/render_session.h"

#include <chrono>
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
    TPrecision Precision = TPrecision::Auto;  // --precision=extended: never the double path
};

// Reads the options that follow the two paths. Each is recognised by its first three
// characters (--precision=auto|extended by its whole name); numbers that do not parse or lie outside their ranges leave the defaults,
// and so does a file type with anything but letters and digits. Returns one line per
// option ignored, saying why.
std::vector<std::string> ParseBatchOptions(const std::vector<std::string>& options, TBatchArgs& args);

enum class TCommandLineKind {
    None,      // start the window normally
    OpenFile,  // one parameter file to open in the window
    Batch,     // pattern and output folder
};

struct TCommandLine {
    TCommandLineKind Kind = TCommandLineKind::None;
    std::string File;  // OpenFile
    TBatchArgs Batch;  // Batch
    std::vector<std::string> Ignored;  // Batch: the options ignored, and why
};

// Arguments without the program name. Only a first argument with the extension ".kep"
// counts; a second argument makes it a batch.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The regular files matching the pattern's file-name part (wildcards * and ?, letter case
// ignored) in the pattern's folder, sorted by name.
std::vector<std::filesystem::path> FindBatchFiles(const std::string& pattern);

// Why FindBatchFiles found nothing: the folder is missing, or what the matching entries
// are instead of files (folders, named pipes, links to nothing), or that nothing matches.
std::string WhyNoBatchFile(const std::string& pattern);

// Creates the output folder when it is missing. Empty when the folder is there; else why
// not (the path is a file, or the folder cannot be created).
std::string PrepareOutputFolder(const std::filesystem::path& folder);

// Writes the render picture as the given type; PSD and PNG carry the alpha plane when
// withAlpha is set.
TFileResult SaveRenderPicture(const TFinalRender& render, const std::filesystem::path& file, TPictureType type,
                              bool withAlpha);

// Saves the document as "LastRender.kep" in `folder` (before each render that is not part
// of a batch). A failure leaves any older file as it was.
bool SaveLastRender(const TKelDocument& doc, const std::filesystem::path& folder, std::string* error = nullptr);

struct TBatchItemResult {
    std::filesystem::path Source;
    std::filesystem::path Output;
    bool Rendered = false;
    std::string Reason;  // why the file was skipped
    std::string Warning; // rendered, but without something it asked for (the environment map)
    int Width = 0, Height = 0;
    double Seconds = 0;
};

// Render events queued for a thread that waits for them.
class TEventQueue {
public:
    void post(const TRenderEvent& e);
    TRenderEvent take();  // waits for the next event

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TRenderEvent> m_queue;
    std::chrono::steady_clock::time_point m_lastWake{};
};

class TCommandLineBatch {
public:
    // threads 0: the processor count.
    explicit TCommandLineBatch(TBatchArgs args, int threads = 0);
    TCommandLineBatch(const TCommandLineBatch&) = delete;
    TCommandLineBatch& operator=(const TCommandLineBatch&) = delete;

    // How far the render of one file has come, as the render threads report it.
    using TProgress = std::function<void(const std::filesystem::path& file, double percent)>;

    // Renders every matching file, calling `report` once per file and `progress` while a
    // file renders.
    void run(const std::function<void(const TBatchItemResult&)>& report = {}, const TProgress& progress = {});

    const std::vector<TBatchItemResult>& results() const { return m_results; }
    int renderedCount() const;
    const TBatchArgs& args() const { return m_args; }

private:
    // Loads the environment map a lit document names (or the first one offered when it
    // names none) into the session; a map that cannot be used leaves the picture without
    // one and says why.
    void useEnvMap(const TKelDocument& doc, std::string& warning);
    TBatchItemResult renderFile(const std::filesystem::path& file, const TProgress& progress);

    TBatchArgs m_args;
    TEventQueue m_events;
    TKelDraw m_session;
    std::vector<TBatchItemResult> m_results;
    std::string m_envMapName;  // the name of the map in the session ("" none)
    std::string m_envMapError; // why it could not be loaded, "" when it was
};

}  // namespace kel
