/*
 * Turns command-line arguments into batch settings, finds the matching parameter files and renders
 * them one after another to picture files. The render session reports through a callback that puts
 * events into a queue, and the thread in renderFile takes them out until the end of the render
 * arrives; only then is the picture read and saved. A file that fails gives a result with a
 * reason, and the batch goes on with the next. The session and the environment map loaded into it
 * are shared by all files of a batch, while the document is new for each. The folder helpers
 * explain an empty search and prepare the output folder.
 */
#include "jobs/batch.h"

#include "persistence/folders.h"
#include "persistence/param_file.h"
#include "shading/env_map.h"
#include "picture/jpeg_file.h"
#include "picture/png_file.h"
#include "picture/psd_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fnmatch.h>
#include <system_error>

namespace kel {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Up to six characters as a whole number; false when they are not one.
bool readNumber(const std::string& text, int& value) {
    const std::string digits = text.substr(0, 6);
    if (digits.empty()) return false;
    const char* end = digits.data() + digits.size();
    // The value can be changed even when the result is false: "12x" stores 12 but stops before the
    // end. Callers must test the result before using it. Six characters cannot overflow an int.
    auto [p, ec] = std::from_chars(digits.data(), end, value);
    return ec == std::errc{} && p == end;
}

bool hasKepExtension(const std::string& arg) { return lower(fs::path(arg).extension().string()) == ".kep"; }

}  // namespace

TPictureType PictureTypeOf(const std::string& ext) {
    const std::string e = lower(ext);
    if (e == ".bmp") return TPictureType::Bmp;
    if (e == ".psd") return TPictureType::Psd;
    if (e == ".png") return TPictureType::Png;
    return TPictureType::Jpeg;
}

std::vector<std::string> ParseBatchOptions(const std::vector<std::string>& options, TBatchArgs& args) {
    std::vector<std::string> ignored;
    // Ignored options leave args as they are at that moment, and the messages show the current
    // value: after "-w=800 -w=5" the width stays 800.
    auto ignore = [&](const std::string& arg, const std::string& why) { ignored.push_back(arg + " ignored: " + why); };
    for (const std::string& arg : options) {
        const std::string head = arg.substr(0, 3);
        const std::string value = arg.size() > 3 ? arg.substr(3) : std::string();
        int n = 0;
        if (arg == "--precision=extended") {
            args.Precision = TPrecision::ExtendedAlways;
        } else if (arg == "--precision=auto") {
            args.Precision = TPrecision::Auto;
        } else if (head == "-w=" || head == "-h=") {
            const bool width = head == "-w=";
            int& side = width ? args.Width : args.Height;
            if (readNumber(value, n) && n > 20 && n < 32000)
                side = n;
            else
                ignore(arg, std::string("the ") + (width ? "width" : "height") +
                                " must be a whole number from 21 to 31999; it stays " + std::to_string(side));
        } else if (head == "-a=") {
            if (readNumber(value, n) && n >= 0 && n < kAAModeCount)
                args.AAMode = n;
            else
                ignore(arg, "the anti-aliasing setting must be a whole number from 0 to " +
                                std::to_string(kAAModeCount - 1) + "; it stays " + std::to_string(args.AAMode));
        } else if (arg == "-m") {
            args.Mask = true;
        } else if (head == "-f=") {
            // At most four characters are kept, a leading dot included: "jpeg" becomes ".jpeg",
            // but ".jpeg" becomes ".jpe".
            std::string ext = value.substr(0, 4);
            const std::string letters = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
            // Refusing anything but ASCII letters and digits keeps separators and further dots out
            // of the output name. The test for 128 makes this independent of the locale.
            const bool plain = std::all_of(letters.begin(), letters.end(),
                                           [](unsigned char c) { return c < 128 && std::isalnum(c); });
            if (letters.empty() || !plain) {
                ignore(arg, std::string(letters.empty() ? "no file type is given"
                                                        : "the file type may hold only letters and digits") +
                                "; pictures stay " + args.Ext);
                continue;
            }
            if (ext[0] != '.') ext = "." + ext;
            args.Ext = ext;
            // An extension without a type of its own is kept and written as JPEG: "-f=tif" gives
            // pictures named .tif with JPEG content. Letter case is kept in Ext and ignored for
            // the type.
            args.Type = PictureTypeOf(ext);
        } else {
            ignore(arg, "not an option (the options are -w=, -h=, -a=, -m and -f=)");
        }
    }
    return ignored;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine cl;
    if (args.empty() || !hasKepExtension(args[0])) return cl;
    if (args.size() == 1) {
        cl.Kind = TCommandLineKind::OpenFile;
        cl.File = args[0];
        return cl;
    }
    cl.Kind = TCommandLineKind::Batch;
    cl.Batch.Pattern = args[0];
    cl.Batch.OutDir = args[1];
    // There are at least two arguments here, so the range is valid and merely empty when no
    // options follow.
    cl.Ignored = ParseBatchOptions(std::vector<std::string>(args.begin() + 2, args.end()), cl.Batch);
    return cl;
}

std::vector<fs::path> FindBatchFiles(const std::string& pattern) {
    const fs::path p(pattern);
    fs::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = p.filename().string();
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code forms keep the file system from throwing here. A folder that cannot be opened
    // gives an empty list, and an error midway ends the loop with the files found so far.
    // WhyNoBatchFile can then explain an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // Links are followed, so a link to a regular file counts. The separate error code keeps
        // one unreadable entry from ending the whole loop.
        if (!it->is_regular_file(fileError)) continue;
        const std::string file = it->path().filename().string();
        if (fnmatch(name.c_str(), file.c_str(), FNM_CASEFOLD) == 0) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the batch order repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Meant to be called after FindBatchFiles returned nothing. It does not test for regular files, so
// one that matched would be described as "is not a regular file".
std::string WhyNoBatchFile(const std::string& pattern) {
    const fs::path p(pattern);
    fs::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = p.filename().string();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (fs::exists(folder, ec)) return folder.string() + " is not a folder";
        return "the folder " + folder.string() + " does not exist";
    }
    std::vector<std::string> reasons;
    bool listed = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        listed = true;
        const std::string file = it->path().filename().string();
        if (fnmatch(name.c_str(), file.c_str(), FNM_CASEFOLD) != 0) continue;
        std::error_code typeError;
        // The link itself and what it points to are asked separately. A link to nothing has to be
        // tested first, since its target is none of the kinds tried below.
        const fs::file_status link = fs::symlink_status(it->path(), typeError);
        const fs::file_status target = fs::status(it->path(), typeError);
        std::string why;
        if (fs::is_symlink(link) && !fs::exists(target))
            why = "is a link to a file that does not exist";
        else if (fs::is_directory(target))
            why = "is a folder";
        else if (fs::is_fifo(target))
            why = "is a named pipe (FIFO)";
        else if (fs::is_socket(target))
            why = "is a socket";
        else if (fs::is_block_file(target) || fs::is_character_file(target))
            why = "is a device";
        else
            why = "is not a regular file";
        reasons.push_back(file + " " + why);
    }
    // An error before the first entry means the folder could not be read. After an entry has been
    // seen, the reasons gathered so far are reported instead.
    if (ec && !listed) return "the folder " + folder.string() + " cannot be read: " + ec.message();
    if (reasons.empty()) return "no file in " + folder.string() + " matches " + name;
    std::sort(reasons.begin(), reasons.end());
    std::string text = "only entries that are not parameter files match: ";
    // Limits the length of the message: with seven reasons, five are listed, followed by "and 2
    // more".
    const std::size_t shown = std::min<std::size_t>(reasons.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += "; ";
        text += reasons[i];
    }
    if (reasons.size() > shown) text += "; and " + std::to_string(reasons.size() - shown) + " more";
    return text;
}

std::string PrepareOutputFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (fs::is_directory(st)) return {};
    // Checked before creating anything, so that a path already taken by something else gets its
    // own message.
    if (fs::exists(st)) return folder.string() + " is a file, not a folder";
    fs::create_directories(folder, ec);
    if (ec) return "cannot create the output folder " + folder.string() + ": " + ec.message();
    if (!fs::is_directory(folder, ec)) return "cannot create the output folder " + folder.string();
    return {};
}

TFileResult SaveRenderPicture(const TFinalRender& render, const fs::path& file, TPictureType type, bool withAlpha) {
    const TAlphaPlane* alpha = withAlpha ? &render.Alpha : nullptr;
    switch (type) {
    case TPictureType::Bmp: return render.Picture.SaveBmp(file);
    case TPictureType::Psd: return SaveRenderPsd(render.Picture, file, alpha);
    case TPictureType::Png: return SaveRenderPng(render.Picture, file, alpha);
    // JPEG leaves the switch and is saved below, so the function returns a result for any value of
    // type. It and BMP are written without the alpha plane.
    case TPictureType::Jpeg: break;
    }
    return SaveJpeg(render.Picture, file);
}

bool SaveLastRender(const TKelDocument& doc, const fs::path& folder, std::string* error) {
    const TFileResult r = SaveParamFile(folder / "LastRender.kep", doc);
    if (!r && error) *error = r.text();
    return static_cast<bool>(r);
}

void TEventQueue::post(const TRenderEvent& e) {
    // A row report only moves the progress on: one still waiting is replaced by the newer
    // one, and the reader is woken for rows at most every kRowWake (on a large picture a
    // wake-up per row costs more than the progress line is worth).
    constexpr auto kRowWake = std::chrono::milliseconds(100);
    bool wake = true;
    {
        std::lock_guard lock(m_mutex);
        const bool row = std::holds_alternative<TRenderRow>(e);
        // Only the last event in the queue may be replaced, so other events keep their place: rows
        // 10 and 11, a progress event and row 12 are taken as row 11, progress, row 12.
        if (row && !m_queue.empty() && std::holds_alternative<TRenderRow>(m_queue.back())) m_queue.back() = e;
        else m_queue.push_back(e);
        if (row) {
            const auto now = std::chrono::steady_clock::now();
            // A row that comes too soon is queued without a wake-up. It is not lost: the next
            // event that wakes the reader, and any event other than a row does, lets it take the
            // waiting row first.
            wake = now - m_lastWake >= kRowWake;
            if (wake) m_lastWake = now;
        }
    }
    if (wake) m_cv.notify_one();
}

TRenderEvent TEventQueue::take() {
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so events queued without a wake-up are found at
    // once, and a spurious wake-up does no harm. With nothing posted, the call blocks without
    // limit.
    m_cv.wait(lock, [this] { return !m_queue.empty(); });
    TRenderEvent e = std::move(m_queue.front());
    m_queue.pop_front();
    return e;
}

// The queue is declared before the session, so it exists before the callback can be used and is
// destroyed after the session. Keep that member order. The callback holds this, so the object must
// not be copied.
TCommandLineBatch::TCommandLineBatch(TBatchArgs args, int threads)
    : m_args(std::move(args)), m_session([this](const TRenderEvent& e) { m_events.post(e); }, threads) {
    TPreviewSettings settings;
    settings.Precision = m_args.Precision;
    m_session.setPreviewSettings(settings);
}

int TCommandLineBatch::renderedCount() const {
    return static_cast<int>(std::count_if(m_results.begin(), m_results.end(), [](const auto& r) { return r.Rendered; }));
}

void TCommandLineBatch::run(const std::function<void(const TBatchItemResult&)>& report, const TProgress& progress) {
    // The list is complete before the first render, so files added to the folder meanwhile are not
    // picked up. Results are appended, and a second run keeps those of the first.
    for (const fs::path& file : FindBatchFiles(m_args.Pattern)) {
        m_results.push_back(renderFile(file, progress));
        if (report) report(m_results.back());
    }
}

void TCommandLineBatch::useEnvMap(const TKelDocument& doc, std::string& warning) {
    const TEnvironment env = CurrentEnvironment();
    std::string name = doc.P.ReflectionSrc;
    if (name.empty() || !FindEnvMap(env, name)) {
        // As the window does: a name that is not offered gives way to the first map.
        const std::vector<std::string> names = EnvMapNames(env);
        if (names.empty()) {
            if (!name.empty()) warning = "environment map " + name + " not found; rendered without it";
            m_session.setEnvMap(nullptr);
            // With the name cleared, the next document that resolves to a map counts as a change
            // and loads it.
            m_envMapName.clear();
            return;
        }
        if (!name.empty()) warning = "environment map " + name + " not found; " + names.front() + " used instead";
        name = names.front();
    }
    // The name is noted before loading, so a map is tried once while consecutive lit documents use
    // it, even if it fails. If two files in turn name the same unreadable map, the second skips
    // the load and gets the stored error as its warning.
    if (name != m_envMapName) {
        m_envMapName = name;
        m_envMapError.clear();
        auto map = std::make_shared<TEnvMap>();
        const std::optional<fs::path> path = FindEnvMap(env, name);
        const TFileResult r = path ? LoadEnvMap(*path, *map) : TFileResult::failure("not found");
        if (r) {
            m_session.setEnvMap(std::move(map));
        } else {
            m_session.setEnvMap(nullptr);
            std::string why = r.text();
            // Line breaks are replaced to keep the warning on one line.
            std::replace(why.begin(), why.end(), '\n', ' ');
            m_envMapError = "environment map " + (path ? path->string() : name) + " could not be read (" + why +
                            "); rendered without it";
        }
    }
    if (!m_envMapError.empty()) warning += (warning.empty() ? "" : "; ") + m_envMapError;
}

TBatchItemResult TCommandLineBatch::renderFile(const fs::path& file, const TProgress& progress) {
    const auto start = std::chrono::steady_clock::now();
    TBatchItemResult r;
    r.Source = file;
    // Completes r on each way out. Seconds counts from the start of the method, so loading and
    // saving are included.
    auto finish = [&](bool rendered, std::string reason) {
        r.Rendered = rendered;
        r.Reason = std::move(reason);
        r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    };
    // Each file starts from a new document, so that a key a file lacks never takes its
    // value from the file before it.
    TKelDocument doc;
    const TParamResult loaded = LoadParamFile(file, doc);
    if (!loaded) return finish(false, loaded.Message.empty() ? "not a parameter file" : loaded.Message);

    TFinalRenderRequest request;
    request.Width = m_args.Width;
    request.Height = m_args.Height;
    request.Options.AAMode = m_args.AAMode;
    request.Options.IdlePriority = false;
    if (doc.P.LightingEnabled) useEnvMap(doc, r.Warning);
    // A mask is made only if it was asked for and the document hides a region; otherwise the
    // picture is saved without alpha.
    const bool alpha = m_args.Mask && AnyRegionHidden(doc.P);
    request.Options.Alpha = alpha;
    m_session.startFinalRender(doc, request);
    // Events must be taken up to the end of this render even when nobody wants progress: a
    // TRenderDone left in the queue would end the wait for the next file too early.
    for (;;) {
        const TRenderEvent e = m_events.take();
        if (const auto* done = std::get_if<TRenderDone>(&e)) {
            if (!done->Error.empty()) return finish(false, done->Error);
            break;
        }
        if (!progress) continue;
        if (const auto* p = std::get_if<TRenderProgress>(&e))
            progress(file, p->Percent);
        else if (const auto* row = std::get_if<TRenderRow>(&e))
            progress(file, 100.0 * row->RowsFinished / std::max(1, request.Height));
    }
    m_session.waitIdle();
    const TFinalRender& render = m_session.finalRender();
    r.Width = render.Picture.Width();
    r.Height = render.Picture.Height();
    fs::path out = m_args.OutDir / file.filename();
    out.replace_extension(m_args.Ext);
    // Set before saving, so a failed save still tells which path was tried. It stays empty when
    // loading or rendering fails.
    r.Output = out;
    const TFileResult saved = SaveRenderPicture(render, out, m_args.Type, alpha);
    return finish(static_cast<bool>(saved), saved ? std::string() : saved.text());
}

}  // namespace kel
