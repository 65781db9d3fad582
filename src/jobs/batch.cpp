#include "jobs/batch.h"

#include "persistence/param_file.h"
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
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Up to six characters as a whole number; false when they are not one.
bool readNumber(const std::string& text, int& value) {
    const std::string digits = text.substr(0, 6);
    if (digits.empty()) return false;
    const char* end = digits.data() + digits.size();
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

void ParseBatchOptions(const std::vector<std::string>& options, TBatchArgs& args) {
    for (const std::string& arg : options) {
        const std::string head = arg.substr(0, 3);
        const std::string value = arg.size() > 3 ? arg.substr(3) : std::string();
        int n = 0;
        if (head == "-w=") {
            if (readNumber(value, n) && n > 20 && n < 32000) args.Width = n;
        } else if (head == "-h=") {
            if (readNumber(value, n) && n > 20 && n < 32000) args.Height = n;
        } else if (head == "-a=") {
            if (readNumber(value, n) && n >= 0 && n < kAAModeCount) args.AAMode = n;
        } else if (head == "-m") {
            args.Mask = true;
        } else if (head == "-f=") {
            std::string ext = value.substr(0, 4);
            if (ext.empty()) continue;
            if (ext[0] != '.') ext = "." + ext;
            args.Ext = ext;
            args.Type = PictureTypeOf(ext);
        }
    }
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
    ParseBatchOptions(std::vector<std::string>(args.begin() + 2, args.end()), cl.Batch);
    return cl;
}

std::vector<fs::path> FindBatchFiles(const std::string& pattern) {
    const fs::path p(pattern);
    fs::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = p.filename().string();
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const std::string file = it->path().filename().string();
        if (fnmatch(name.c_str(), file.c_str(), FNM_CASEFOLD) == 0) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TFileResult SaveRenderPicture(const TFinalRender& render, const fs::path& file, TPictureType type, bool withAlpha) {
    const TAlphaPlane* alpha = withAlpha ? &render.Alpha : nullptr;
    switch (type) {
    case TPictureType::Bmp: return render.Picture.SaveBmp(file);
    case TPictureType::Psd: return SaveRenderPsd(render.Picture, file, alpha);
    case TPictureType::Png: return SaveRenderPng(render.Picture, file, alpha);
    case TPictureType::Jpeg: break;
    }
    return SaveJpeg(render.Picture, file);
}

bool SaveLastRender(const TKelDraw& engine, const fs::path& folder, std::string* error) {
    const TFileResult r = SaveParamFile(folder / "LastRender.kep", engine);
    if (!r && error) *error = r.text();
    return static_cast<bool>(r);
}

void TWaitingQueue::post(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({msg, wParam, lParam});
    }
    m_cv.notify_one();
}

TEngineMessage TWaitingQueue::take() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_queue.empty(); });
    const TEngineMessage m = m_queue.front();
    m_queue.pop_front();
    return m;
}

TExtBatch::TExtBatch(TKelDraw& engine, TBatchArgs args) : E(engine), m_args(std::move(args)), m_render(engine) {}

TExtBatch::~TExtBatch() {
    m_render.StopRenderThreads();
    E.setListener(nullptr);
}

int TExtBatch::renderedCount() const {
    return static_cast<int>(std::count_if(m_results.begin(), m_results.end(), [](const auto& r) { return r.Rendered; }));
}

void TExtBatch::Run(const std::function<void(const TBatchItemResult&)>& report) {
    m_report = report;
    E.setListener(&m_queue);
    E.RowMessagesToMain = true;
    m_files = FindBatchFiles(m_args.Pattern);
    m_next = 0;
    Step();
    while (m_state != TState::Done) {
        const TEngineMessage m = m_queue.take();
        if (m.Msg == kMsgNextBatchItem)
            Step();
        else if (m.Msg == kMsgRenderRow && m.LParam != -1)
            OnRowFinished();
    }
    E.setListener(nullptr);
    m_report = nullptr;
}

void TExtBatch::finishItem(bool rendered, const std::string& reason) {
    m_current.Rendered = rendered;
    m_current.Reason = reason;
    m_current.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_itemStart).count();
    m_results.push_back(m_current);
    if (m_report) m_report(m_current);
    m_state = TState::Find;
    m_queue.post(kMsgNextBatchItem, 0, 0);
}

void TExtBatch::Step() {
    switch (m_state) {
    case TState::Done: return;
    case TState::Find: {
        if (m_next >= m_files.size()) {
            m_state = TState::Done;
            E.RowMessagesToMain = false;
            m_render.Picture.SetSize(0, 0);
            m_render.Alpha = TAlphaPlane{};
            return;
        }
        const fs::path file = m_files[m_next++];
        ++m_started;
        m_current = TBatchItemResult{};
        m_current.Source = file;
        m_itemStart = std::chrono::steady_clock::now();
        const TParamResult loaded = LoadParamFile(file, E);
        if (!loaded) {
            finishItem(false, loaded.Message.empty() ? "not a parameter file" : loaded.Message);
            return;
        }
        m_state = TState::Render;
        m_queue.post(kMsgNextBatchItem, 0, 0);
        return;
    }
    case TState::Render: {
        TRenderOptions opt;
        opt.AAMode = m_args.AAMode;
        opt.Threads = E.MaxThreadCount;
        opt.IdlePriority = false;
        m_alpha = m_args.Mask && AnyRegionHidden(E.P);
        opt.Alpha = m_alpha;
        m_rows = 0;
        m_state = TState::Save;
        if (!m_render.Render(m_args.Width, m_args.Height, opt)) {
            finishItem(false, m_render.lastError());
            return;
        }
        m_current.Width = m_args.Width;
        m_current.Height = m_args.Height;
        return;
    }
    case TState::Save: {
        m_render.Wait();
        fs::path out = m_args.OutDir / m_current.Source.filename();
        out.replace_extension(m_args.Ext);
        m_current.Output = out;
        const TFileResult saved = SaveRenderPicture(m_render, out, m_args.Type, m_alpha);
        finishItem(static_cast<bool>(saved), saved ? std::string() : saved.text());
        return;
    }
    }
}

void TExtBatch::OnRowFinished() {
    if (m_state != TState::Save) return;
    if (++m_rows == m_render.Picture.Height()) m_queue.post(kMsgNextBatchItem, 0, 0);
}

}  // namespace kel
