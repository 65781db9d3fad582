/*
 * Walks a list of parameter files and saves a picture for each, while the caller does the
 * rendering. loadNext reads the next usable file into a document and keeps a copy as the current
 * item; request gives the settings to render it with, and save or skipCurrent logs the outcome and
 * clears the item. finish writes the gathered log if wanted and ends the batch, after which
 * loadNext returns nothing.
 */
#include "jobs/batch_render.h"

#include "base/safe_file.h"
#include "persistence/param_file.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kel {

namespace fs = std::filesystem;

TBatchrender::TBatchrender(TBatchOptions options) : m_options(std::move(options)) {
    // Both indexes are clamped before use: type() and the kAAModes lookup below index their tables
    // without a check of their own.
    m_options.TypeIndex = std::clamp(m_options.TypeIndex, 0, kBatchTypeCount - 1);
    m_options.AAMode = std::clamp(m_options.AAMode, 0, kAAModeCount - 1);
    const TPictureType t = type();
    m_options.AlphaMask = m_options.AlphaMask && (t == TPictureType::Png || t == TPictureType::Psd);
    char head[96];
    std::snprintf(head, sizeof head, "Size: %dx%d  AA: %s", m_options.Width, m_options.Height,
                  kAAModes[static_cast<size_t>(m_options.AAMode)].Text);
    m_log = {head, "Filename, render time", "-----"};
}

std::optional<TBatchItem> TBatchrender::loadNext() {
    m_current.reset();
    while (!m_finished && m_next < m_options.Files.size()) {
        // m_next moves on before any check, so a file that fails is not tried again. Index
        // therefore starts at 1 and counts skipped files: if the first is missing, the second
        // still gets 2.
        const fs::path file = m_options.Files[m_next++];
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;  // moved or deleted since it was chosen
        TBatchItem item;
        item.Source = file;
        item.Index = static_cast<int>(m_next);
        // Each file starts from a new document, so a key it lacks never comes from the one before.
        const TParamResult r = LoadParamFile(file, item.Doc);
        if (!r) {
            m_log.push_back(file.filename().string() + "  skipped: " +
                            (r.Message.empty() ? std::string("not a parameter file") : r.Message));
            continue;
        }
        // The mask is kept only for a picture that hides a region, so Alpha can differ between
        // files of one batch.
        item.Alpha = m_options.AlphaMask && AnyRegionHidden(item.Doc.P);
        m_current = std::move(item);
        // The caller gets a copy; save works from m_current, so changes to the returned item do
        // not reach it.
        return m_current;
    }
    return std::nullopt;
}

TFinalRenderRequest TBatchrender::request(const TBatchItem& item) const {
    TFinalRenderRequest r;
    r.Width = m_options.Width;
    r.Height = m_options.Height;
    r.CropRender = m_options.CropRender;
    r.DepthMap = false;  // a batch renders pictures, never depth maps
    r.Options.AAMode = m_options.AAMode;
    r.Options.Threads = m_options.Threads;
    r.Options.Alpha = item.Alpha;
    return r;
}

fs::path TBatchrender::outputFile(const TBatchItem& item) const {
    return AutosaveFile(item.Source, m_options.PictureDir, m_options.TypeIndex);
}

TFileResult TBatchrender::save(const TFinalRender& render, double seconds) {
    if (!m_current) return TFileResult::failure("No batch picture to save.");
    const fs::path out = outputFile(*m_current);
    const TFileResult r = SaveRenderPicture(render, out, type(), m_current->Alpha && render.alphaUsed());
    if (r) {
        ++m_saved;
        m_log.push_back(out.filename().string() + "  " + FormatDuration(seconds));
    } else {
        m_log.push_back(out.filename().string() + "  not saved: " + r.text());
    }
    // The item is dropped even when saving failed, so a second save for it returns a failure and
    // adds no log line.
    m_current.reset();
    return r;
}

void TBatchrender::skipCurrent(const std::string& reason) {
    if (!m_current) return;
    m_log.push_back(m_current->Source.filename().string() + "  skipped: " + reason);
    m_current.reset();
}

TFileResult TBatchrender::finish(std::time_t now) {
    // A later call returns success and writes no second log.
    if (m_finished) return TFileResult::success();
    m_finished = true;
    m_current.reset();
    if (!m_options.SaveLog) return TFileResult::success();
    std::string text;
    for (const std::string& line : m_log) text += line + "\r\n";
    TSafeFile out(m_options.PictureDir / BatchLogName(now));
    if (!out.open() || !out.write(text.data(), text.size()) || !out.commit())
        return TFileResult::failure("Could not write the batch log.", out.error());
    return TFileResult::success();
}

std::string BatchLogName(std::time_t now) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&now, &t);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 2 print as 2000 and Mar.
    std::snprintf(name, sizeof name, "Batch %04d-%s-%02d %02d-%02d-%02d.txt", t.tm_year + 1900,
                  kMonths[std::clamp(t.tm_mon, 0, 11)], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

fs::path AutosaveFile(const fs::path& paramFile, const fs::path& dir, int typeIndex) {
    fs::path name = paramFile.filename();
    // Only the last extension is replaced: with typeIndex 3, "a.b.par" becomes "a.b.png".
    name.replace_extension(kBatchExtensions[std::clamp(typeIndex, 0, kBatchTypeCount - 1)]);
    return dir / name;
}

}  // namespace kel
