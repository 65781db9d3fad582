#include "render/render_session.h"

#include "shading/compositor.h"

#include <algorithm>
#include <chrono>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTileStopCheck = std::chrono::milliseconds(330);
constexpr auto kThumbCheck = std::chrono::milliseconds(100);
constexpr int kSampleSize = 56;
constexpr int kSampleSamples = 56;

void fillBlock(TFastBMP& bmp, int x0, int y0, int size, TColorRec c) {
    const int x1 = std::min(x0 + size, bmp.Width());
    const int y1 = std::min(y0 + size, bmp.Height());
    for (int y = std::max(y0, 0); y < y1; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = std::max(x0, 0); x < x1; ++x) {
            row[3 * x] = c.B;
            row[3 * x + 1] = c.G;
            row[3 * x + 2] = c.R;
        }
    }
}

void putPixel(TFastBMP& bmp, int x, int y, TColorRec c) {
    uint8_t* px = bmp.ScanLine(y) + 3 * x;
    px[0] = c.B;
    px[1] = c.G;
    px[2] = c.R;
}

void countRegion(TRegionStats& st, const TPixelRec& p) {
    switch (pixelKind(p)) {
    case TPixelKind::InSet: ++st.InSet; break;
    case TPixelKind::Escaped: ++st.Exterior; break;
    case TPixelKind::Interior: ++st.Interior; break;
    case TPixelKind::Trapped: ++st.Trapped; break;
    }
}

// Whether the preview runs every pass at the full limit: the picture needs it (interior
// detection, fibers, lighting, traps beyond "First", deep zooms) or the formula asks.
bool fullLimitPreview(const TPreparedFractal& f, const TPreviewSettings& settings) {
    const TKelParams& P = f.Doc.P;
    if (f.context().FullIterPreview || f.L.Fiber.On || P.LightingEnabled) return true;
    if (f.mandel()) return f.InteriorDetection || P.Zoom > 2 || (f.L.OTEnabled && f.L.OTMode > 0);
    return settings.JuliaNoProgMaxits;
}

}  // namespace

TKelDraw::TKelDraw(TRenderListener listener, int threads)
    : m_listener(std::move(listener)),
      m_final([this](const TRenderEvent& e) {
          emit(e);
          if (std::holds_alternative<TRenderDone>(e)) {
              std::lock_guard lock(m_mutex);
              m_idleCv.notify_all();
          }
      }) {
    const int n = std::clamp(threads > 0 ? threads : DetectProcessorCount(), 1, kMaxThreads);
    for (int i = 0; i < n; ++i) {
        m_preview.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { previewWorker(w); }, i,
                                                            TWorkerPriority::Idle));
        m_thumb.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { thumbWorker(w); }, i,
                                                          TWorkerPriority::Lowest));
        m_sample.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { sampleWorker(w); }, i,
                                                           TWorkerPriority::Lowest));
        m_recolour.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { recolourWorker(w); }, i,
                                                             TWorkerPriority::Idle));
    }
    m_workerStats.resize(static_cast<size_t>(n));
    m_threadCount = n;
    m_samplePicture.SetSize(kSampleSize, kSampleSize);
    m_control = std::thread([this] { control(); });
}

TKelDraw::~TKelDraw() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wantPreview.reset();
        m_wantRecolour.reset();
        m_wantThumb.reset();
        m_wantSample.reset();
        m_wantFinal.reset();
    }
    m_cv.notify_all();
    if (m_control.joinable()) m_control.join();
    for (auto* pool : {&m_preview, &m_thumb, &m_sample, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    m_final.StopRenderThreads();
    // Join the workers before the members their routines touch are destroyed.
    m_preview.clear();
    m_thumb.clear();
    m_sample.clear();
    m_recolour.clear();
}

// --- settings ---

void TKelDraw::setPreviewSize(int option) {
    std::lock_guard lock(m_mutex);
    switch (option) {
    case 1: m_previewWidth = 640; m_previewHeight = 480; m_thumbWidth = 200; m_thumbHeight = 150; break;
    case 2: m_previewWidth = 960; m_previewHeight = 720; m_thumbWidth = 240; m_thumbHeight = 180; break;
    default: m_previewWidth = 800; m_previewHeight = 600; m_thumbWidth = 200; m_thumbHeight = 150; break;
    }
}

void TKelDraw::setPreviewSettings(const TPreviewSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void TKelDraw::setThumbScale(Extended scale) {
    std::lock_guard lock(m_mutex);
    m_thumbScale = scale;
}

void TKelDraw::setThreadCount(int n) {
    std::lock_guard lock(m_mutex);
    m_threadCount = std::clamp(n, 1, maxThreadCount());
}

// --- requests ---

void TKelDraw::startPreview(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantPreview = TPending{doc, ++m_seq};
        m_previewStopped = false;
    }
    m_cv.notify_all();
}

void TKelDraw::stopPreview() {
    std::lock_guard lock(m_mutex);
    m_wantPreview.reset();
    m_previewStopped = true;
    stopPool(m_preview);
}

void TKelDraw::startRecolour(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantRecolour = TPending{doc, ++m_seq};
    }
    m_cv.notify_all();
}

void TKelDraw::startThumbnail(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantThumb = TPending{doc, ++m_seq};
        m_thumbStopped = false;
    }
    m_cv.notify_all();
}

void TKelDraw::stopThumbnail() {
    std::lock_guard lock(m_mutex);
    m_wantThumb.reset();
    m_thumbStopped = true;
    stopPool(m_thumb);
}

void TKelDraw::startSample(int column, int row, double zoom) {
    {
        std::lock_guard lock(m_mutex);
        m_wantSample = TSampleRequest{column, row, std::clamp(zoom, 1.0, 12.0)};
    }
    m_cv.notify_all();
}

void TKelDraw::stopSample() {
    std::lock_guard lock(m_mutex);
    m_wantSample.reset();
    stopPool(m_sample);
}

void TKelDraw::startFinalRender(const TKelDocument& doc, const TFinalRenderRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        m_wantFinal = TFinalRequest{doc, request};
    }
    m_cv.notify_all();
}

void TKelDraw::stopFinalRender() {
    {
        std::lock_guard lock(m_mutex);
        m_wantFinal.reset();
    }
    // Not under m_mutex: the render threads take it to report their end.
    std::lock_guard lock(m_finalMutex);
    m_final.StopRenderThreads();
}

bool TKelDraw::resumeFinalRender(const TRenderOptions& options) {
    std::lock_guard lock(m_finalMutex);
    return m_final.Resume(options);
}

bool TKelDraw::idleLocked() const {
    return !m_starting && !m_wantPreview && !m_wantRecolour && !m_wantThumb && !m_wantSample && !m_wantFinal &&
           !previewRunning() && !recolourRunning() && !thumbRunning() && !sampleRunning() && !m_final.running();
}

void TKelDraw::waitIdle() {
    std::unique_lock lock(m_mutex);
    // Render threads report their end through the listener; a short timeout covers the
    // moment between their last event and their counter reaching zero.
    while (!idleLocked()) m_idleCv.wait_for(lock, std::chrono::milliseconds(20));
}

void TKelDraw::stopPool(std::vector<std::unique_ptr<TWorkerThread>>& pool) {
    for (auto& w : pool)
        if (w->busy()) w->requestStop();
}

void TKelDraw::poolEnded() {
    m_cv.notify_all();
    m_idleCv.notify_all();
}

// --- the control thread ---

void TKelDraw::control() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!step(lock)) m_cv.wait(lock);
    }
}

bool TKelDraw::step(std::unique_lock<std::mutex>& lock) {
    // Runs `begin` without the lock; requests keep coming in meanwhile.
    auto run = [&](auto&& begin) {
        m_starting = true;
        lock.unlock();
        begin();
        lock.lock();
        m_starting = false;
        m_idleCv.notify_all();
        return true;
    };

    if (m_wantFinal) {
        TFinalRequest request = std::move(*m_wantFinal);
        m_wantFinal.reset();
        return run([&] { beginFinal(request); });
    }

    if (m_wantPreview) {
        // The preview rewrites the records the recolour reads, and without explore mode
        // it draws into the thumbnail picture.
        bool busy = false;
        if (previewRunning()) {
            stopPool(m_preview);
            busy = true;
        }
        if (recolourRunning()) {
            stopPool(m_recolour);
            busy = true;
        }
        if (!m_settings.ExploreMode && thumbRunning()) {
            stopPool(m_thumb);
            busy = true;
        }
        if (!busy) {
            TPending p = std::move(*m_wantPreview);
            m_wantPreview.reset();
            // A recolour asked for before this preview is part of it.
            if (m_wantRecolour && m_wantRecolour->Seq < p.Seq) m_wantRecolour.reset();
            m_previewSeq = p.Seq;
            return run([&] { beginPreview(p.Doc); });
        }
    }

    if (m_wantRecolour && !m_wantPreview && !previewRunning()) {
        if (recolourRunning()) {
            stopPool(m_recolour);
        } else {
            TPending p = std::move(*m_wantRecolour);
            m_wantRecolour.reset();
            return run([&] { beginRecolour(p.Doc); });
        }
    }

    if (m_wantThumb) {
        if (thumbRunning()) {
            stopPool(m_thumb);
        } else if (!m_settings.ExploreMode) {
            m_wantThumb.reset();  // the preview draws the thumbnail
        } else if (previewRunning() && m_thumbCopy) {
            // A preview started without explore mode still draws into the thumbnail.
        } else {
            TPending p = std::move(*m_wantThumb);
            m_wantThumb.reset();
            return run([&] { beginThumbnail(p.Doc); });
        }
    }

    if (m_wantSample) {
        if (sampleRunning()) {
            stopPool(m_sample);
        } else {
            TSampleRequest r = *m_wantSample;
            m_wantSample.reset();
            return run([&] { beginSample(r); });
        }
    }
    return false;
}

void TKelDraw::splitRecolourColumns(int n) {
    const int w = m_rect.width();
    for (int i = 0; i < n; ++i) {
        TWorkerThread& r = *m_recolour[static_cast<size_t>(i)];
        r.ColFirst = m_rect.X0 + static_cast<int>(static_cast<int64_t>(w) * i / n);
        r.ColLast = i == n - 1 ? m_rect.X1 : m_rect.X0 + static_cast<int>(static_cast<int64_t>(w) * (i + 1) / n) - 1;
    }
}

void TKelDraw::splitThumbColumns(int n, int width) {
    // Multiples of 8, so that the coarse passes of neighbouring workers never overlap.
    auto start = [&](int i) { return (i * width / n) / 8 * 8; };
    for (int i = 0; i < n; ++i) {
        TWorkerThread& th = *m_thumb[static_cast<size_t>(i)];
        th.ColFirst = start(i);
        th.ColLast = i == n - 1 ? width - 1 : start(i + 1) - 1;
    }
}

// --- preview ---

void TKelDraw::beginPreview(const TKelDocument& doc) {
    std::shared_ptr<const TPreparedFractal> previous = previewFractal();
    int width, height, thumbWidth, thumbHeight, threads;
    TPreviewSettings settings;
    {
        std::lock_guard lock(m_mutex);
        width = m_previewWidth;
        height = m_previewHeight;
        thumbWidth = m_thumbWidth;
        thumbHeight = m_thumbHeight;
        threads = m_threadCount;
        settings = m_settings;
    }
    TPrepareOptions options;
    options.Width = width;
    options.Height = height;
    options.PreviewHeight = height;
    std::shared_ptr<const TPreparedFractal> fractal = PrepareFractal(doc, options, previous.get());
    const TPreparedFractal& f = *fractal;
    emit(TFormulaChecked{f.Ok, f.DegreeBelow2});

    m_grid.assign(static_cast<size_t>(width) * height, TPixelRec{});
    if (!f.Ok) {
        std::lock_guard lock(m_mutex);
        m_previewFractal = fractal;
        m_previewComplete = false;
        return;
    }
    if (f.CritFound) emit(TCriticalPointsFound{});
    if (!f.mandel()) emit(TCyclesFound{false, f.MainCycles});
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            StartPixel(f, f.Pass, m_grid[static_cast<size_t>(row) * width + col], f.View.pixelPoint(col, row),
                       static_cast<float>(col - width / 2), static_cast<float>(row - height / 2));

    m_rect = PreviewRect(width, height, settings.PreAspectH, settings.PreAspectV);
    m_tiles = MakeTiles(m_rect);
    m_previewCount = std::clamp(std::min(threads, static_cast<int>(m_tiles.size())), 1, maxThreadCount());
    m_picture.SetSize(width, height);
    PrepareShading(f.shadingInputs(), f.View, m_previewShading);
    m_previewShade = ShadeRoutine(f.Loops.Shade);
    m_fullLimit = f.FullLimit;
    m_startLimit = fullLimitPreview(f, settings) ? f.FullLimit : std::min(f.mandel() ? 512 : 256, f.FullLimit);
    m_thumbCopy = !settings.ExploreMode;
    if (m_thumbCopy) m_thumbPicture.SetSize(thumbWidth, thumbHeight);

    m_previewAborted.store(0, std::memory_order_relaxed);
    for (auto& s : m_workerStats) s = TRegionStats{};
    m_handOut = 0;
    m_coarseTiles.store(0, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        m_previewFractal = fractal;
        m_previewComplete = false;
        // Stopped while it was being prepared.
        if (m_previewStopped) return;
    }
    m_previewRunning.store(m_previewCount, std::memory_order_release);
    for (int i = 0; i < m_previewCount; ++i) {
        TWorkerThread& w = *m_preview[static_cast<size_t>(i)];
        w.Formula = f.cloneFormula();
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::lockTiles() {
    for (int i = 0; m_tileLock.test_and_set(std::memory_order_acquire); ++i) {
        if (i == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TTileRec* TKelDraw::takeTile() {
    lockTiles();
    const size_t n = m_tiles.size();
    TTileRec* found = nullptr;
    for (size_t counted = 0; counted < n;) {
        TTileRec& t = m_tiles[m_handOut];
        m_handOut = (m_handOut + 1) % n;
        if (t.Taken || t.Done) {
            ++counted;
            continue;
        }
        t.Taken = 1;
        found = &t;
        break;
    }
    unlockTiles();
    return found;
}

void TKelDraw::releaseTile(TTileRec& t, bool done) {
    lockTiles();
    if (t.Block == 16) m_coarseTiles.fetch_add(1, std::memory_order_acq_rel);
    if (done)
        t.Done = 1;
    else
        t.Block /= 2;
    t.Taken = 0;
    unlockTiles();
}

bool TKelDraw::coarsePassDone() const {
    return m_coarseTiles.load(std::memory_order_acquire) >= static_cast<int>(m_tiles.size());
}

void TKelDraw::previewWorker(TWorkerThread& w) {
    std::shared_ptr<const TPreparedFractal> fractal;
    {
        std::lock_guard lock(m_mutex);
        fractal = m_previewFractal;
    }
    const TPreparedFractal& f = *fractal;
    TFormula& formula = *w.Formula;
    TRegionStats st;
    const int32_t b = m_fullLimit;
    const int64_t a = m_startLimit;
    TPassParams pass = f.Pass;
    const TViewRec& view = f.View;
    const int gridW = view.Width;
    const int picW = m_picture.Width(), picH = m_picture.Height();
    auto lastCheck = Clock::now();
    bool stopped = false;

    while (!stopped) {
        TTileRec* t = takeTile();
        if (!t) break;
        const int d = t->Block;
        const int64_t factor = d == 16 ? 1 : d == 8 ? 2 : d == 4 ? 4 : 8;
        pass.Limit = d == 1 ? b : static_cast<int32_t>(std::min<int64_t>(b, a * factor));
        // Rows at multiples of d whose whole block lies in the tile, top first.
        const int top = t->Y1 - d + 1;
        int r = top >= 0 ? top / d * d : -d;
        for (; r >= t->Y0 && !stopped; r -= d) {
            for (int c = t->X0; c <= t->X1; c += d) {
                TPixelRec& p = m_grid[static_cast<size_t>(r) * gridW + c];
                if (!p.Done && p.Count < pass.Limit) {
                    f.Loops.Loop(f.L, formula, pass, p);
                    TColorRec col;
                    m_previewShade(m_previewShading, p, view, col);
                    if (p.Done || p.Count >= b) countRegion(st, p);
                    st.MaxCount = std::max(st.MaxCount, p.Count);
                    if (d == 1 && c < picW && r < picH)
                        putPixel(m_picture, c, r, col);
                    else
                        fillBlock(m_picture, c, r, d, col);
                    if (m_thumbCopy && d > 3) fillBlock(m_thumbPicture, c / 4, r / 4, d / 4, col);
                    if (d == 16) {
                        const auto now = Clock::now();
                        if (now - lastCheck >= kTileStopCheck) {
                            lastCheck = now;
                            if (w.stopRequested()) {
                                stopped = true;
                                break;
                            }
                        }
                    }
                }
                if (d < 16 && w.stopRequested()) {
                    stopped = true;
                    break;
                }
            }
            if (d < 16 && w.stopRequested()) stopped = true;
        }
        if (stopped) break;  // the tile stays taken until the next start resets it
        releaseTile(*t, d == 1);
    }

    if (stopped) m_previewAborted.fetch_add(1, std::memory_order_acq_rel);
    m_workerStats[static_cast<size_t>(w.Index)] = st;
    w.clearStop();
    w.setBusy(false);
    if (m_previewRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;

    std::lock_guard lock(m_mutex);
    const bool complete = m_previewAborted.load(std::memory_order_acquire) == 0;
    TPreviewDone done;
    done.Complete = complete;
    if (complete) {
        TRegionStats s;
        for (int i = 0; i < m_previewCount; ++i) {
            const TRegionStats& ws = m_workerStats[static_cast<size_t>(i)];
            s.Exterior += ws.Exterior;
            s.Interior += ws.Interior;
            s.InSet += ws.InSet;
            s.Trapped += ws.Trapped;
            s.MaxCount = std::max(s.MaxCount, ws.MaxCount);
        }
        m_stats = s;
        m_previewComplete = true;
        done.Stats = s;
    }
    // A preview stopped only to start again with a newer document has nothing to report.
    if (complete || (m_previewStopped && !m_wantPreview)) emit(done);
    poolEnded();
}

std::shared_ptr<const TPreparedFractal> TKelDraw::previewFractal() const {
    std::lock_guard lock(m_mutex);
    return m_previewFractal;
}

std::shared_ptr<const TPreparedFractal> TKelDraw::thumbFractal() const {
    std::lock_guard lock(m_mutex);
    return m_thumbFractal;
}

bool TKelDraw::previewComplete() const {
    std::lock_guard lock(m_mutex);
    return m_previewComplete && !previewRunning() && !m_starting;
}

TRegionStats TKelDraw::previewStats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

const TPixelRec& TKelDraw::coveringRecord(int column, int row) const {
    const int gridW = m_previewFractal->View.Width;
    const TPixelRec* p = &m_grid[static_cast<size_t>(row) * gridW + column];
    if (p->Count != 0 || column < m_rect.X0 || column > m_rect.X1) return *p;
    // Not reached yet: the corner of the coarsest block that covers it. Blocks start at
    // their tile's left edge and at rows that are multiples of their size.
    const int tile = std::min((column - m_rect.X0) / 64, TileColumns(m_rect) - 1);
    const int tx = m_rect.X0 + 64 * tile;
    for (int m = 2; p->Count == 0 && m <= 16; m *= 2)
        p = &m_grid[static_cast<size_t>(row / m * m) * gridW + tx + (column - tx) / m * m];
    return *p;
}

std::string TKelDraw::pixelInfo(int column, int row) const {
    std::lock_guard lock(m_mutex);
    const TPreparedFractal* f = m_previewFractal.get();
    if (!f || !f->Ok || m_starting || previewRunning() || column < 0 || row < 0 || column >= f->View.Width ||
        row >= f->View.Height || m_grid.size() != static_cast<size_t>(f->View.Width) * f->View.Height)
        return "No iterations yet";
    return f->pixelInfo(coveringRecord(column, row));
}

void TKelDraw::clearRightStrip(uint32_t colour) {
    std::lock_guard lock(m_mutex);
    if (!m_rect.ClearStrip || m_starting || previewRunning() || recolourRunning()) return;
    const TColorRec c = ColorFromInt(static_cast<int32_t>(colour));
    for (int y = 0; y < m_picture.Height(); ++y)
        for (int x = m_rect.X1 + 1; x < m_picture.Width(); ++x) putPixel(m_picture, x, y, c);
}

// --- recolour ---

void TKelDraw::beginRecolour(const TKelDocument& doc) {
    std::shared_ptr<const TPreparedFractal> fractal = previewFractal();
    if (!fractal || !fractal->Ok || m_picture.Empty()) return;
    const TPreparedFractal& f = *fractal;
    m_recolourDoc = std::make_unique<TKelDocument>(doc);
    m_recolourTables = std::make_unique<TGradientTables>(*m_recolourDoc);
    PrepareShading(f.shadingInputs(m_recolourDoc->P, *m_recolourTables), f.View, m_recolourShading);
    m_recolourShade = ShadeRoutine(f.Loops.Shade);
    int n;
    {
        std::lock_guard lock(m_mutex);
        n = m_threadCount;
    }
    splitRecolourColumns(n);
    m_recolourRunning.store(n, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        TWorkerThread& w = *m_recolour[static_cast<size_t>(i)];
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::recolourWorker(TWorkerThread& w) {
    std::shared_ptr<const TPreparedFractal> fractal = previewFractal();
    const TViewRec& view = fractal->View;
    for (int r = m_rect.Y0; r <= m_rect.Y1 && !w.stopRequested(); ++r) {
        for (int c = w.ColFirst; c <= w.ColLast; ++c) {
            const TPixelRec& p = coveringRecord(c, r);
            if (p.Count == 0) continue;
            TColorRec col;
            m_recolourShade(m_recolourShading, p, view, col);
            putPixel(m_picture, c, r, col);
        }
    }
    w.clearStop();
    w.setBusy(false);
    if (m_recolourRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(m_mutex);
    emit(TRecolourDone{});
    poolEnded();
}

// --- thumbnail ---

void TKelDraw::beginThumbnail(const TKelDocument& doc) {
    std::shared_ptr<const TPreparedFractal> previous = thumbFractal();
    if (!previous) previous = previewFractal();
    TPrepareOptions options;
    bool noProgressive;
    int threads;
    {
        std::lock_guard lock(m_mutex);
        threads = m_threadCount;
        options.Width = m_thumbWidth;
        options.Height = m_thumbHeight;
        options.PreviewHeight = m_previewHeight;
        options.ThumbScale = m_thumbScale;
        noProgressive = m_settings.JuliaNoProgMaxits;
    }
    options.Purpose = TPreparePurpose::Thumbnail;
    std::shared_ptr<const TPreparedFractal> fractal = PrepareFractal(doc, options, previous.get());
    const TPreparedFractal& f = *fractal;
    if (!f.Ok) return;
    emit(TCyclesFound{true, f.ThumbCycles});
    m_thumbPicture.SetSize(options.Width, options.Height);
    m_thumbGrid.assign(static_cast<size_t>(options.Width) * options.Height, TPixelRec{});
    for (int row = 0; row < options.Height; ++row)
        for (int col = 0; col < options.Width; ++col)
            StartPixel(f, f.Pass, m_thumbGrid[static_cast<size_t>(row) * options.Width + col],
                       f.View.pixelPoint(col, row), static_cast<float>(col - options.Width / 2),
                       static_cast<float>(row - options.Height / 2));
    m_thumbCount = threads;
    splitThumbColumns(threads, options.Width);
    PrepareShading(f.shadingInputs(), f.View, m_thumbShading);
    m_thumbStart = (noProgressive || f.context().FullIterPreview) ? f.FullLimit : 128;
    m_thumbAborted.store(0, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_mutex);
        m_thumbFractal = fractal;
        if (m_thumbStopped) return;
    }
    m_thumbRunning.store(m_thumbCount, std::memory_order_release);
    for (int i = 0; i < m_thumbCount; ++i) {
        TWorkerThread& w = *m_thumb[static_cast<size_t>(i)];
        w.Formula = f.cloneFormula();
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::thumbWorker(TWorkerThread& w) {
    std::shared_ptr<const TPreparedFractal> fractal = thumbFractal();
    const TPreparedFractal& f = *fractal;
    TFormula& formula = *w.Formula;
    const int32_t full = f.FullLimit;
    const TViewRec& view = f.View;
    const int width = view.Width, height = view.Height;
    const TShadeRoutine shade = ShadeRoutine(TShadeKind::ShadePixel);
    TPassParams pass = f.Pass;
    int64_t a = m_thumbStart;
    auto lastPost = Clock::now();
    bool stopped = false;

    auto runPass = [&](int c, int32_t limit) {
        pass.Limit = limit;
        for (int r = c * (height / c) - c; r >= 0; r -= c) {
            for (int x = w.ColFirst; x <= w.ColLast; x += c) {
                TPixelRec& p = m_thumbGrid[static_cast<size_t>(r) * width + x];
                if (!p.Done && p.Count < limit) {
                    f.Loops.Loop(f.L, formula, pass, p);
                    TColorRec col;
                    shade(m_thumbShading, p, view, col);
                    fillBlock(m_thumbPicture, x, r, c, col);
                }
                if (c < 8 && w.stopRequested()) return false;
            }
            const auto now = Clock::now();
            if (now - lastPost >= kThumbCheck) {
                lastPost = now;
                emit(TThumbProgress{});
                if (w.stopRequested()) return false;
            }
        }
        emit(TThumbProgress{});
        return true;
    };

    if (w.ColFirst <= w.ColLast) {
        for (int c = 8; c >= 1 && !stopped; c /= 2) {
            a = std::min<int64_t>(2 * a, full);
            stopped = !runPass(c, static_cast<int32_t>(a));
        }
        if (!stopped && a < full) stopped = !runPass(1, full);
    }
    if (stopped) m_thumbAborted.fetch_add(1, std::memory_order_acq_rel);
    w.clearStop();
    w.setBusy(false);
    if (m_thumbRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(m_mutex);
    const bool complete = m_thumbAborted.load(std::memory_order_acquire) == 0;
    if (complete || (m_thumbStopped && !m_wantThumb)) emit(TThumbDone{complete});
    poolEnded();
}

// --- sample window ---

void TKelDraw::beginSample(const TSampleRequest& request) {
    std::shared_ptr<const TPreparedFractal> fractal = previewFractal();
    if (!fractal || !fractal->Ok) return;
    const TPreparedFractal& f = *fractal;
    // The preview's view around the sampler, the step divided by the zoom.
    m_sampleView = f.View;
    const TComplex centre = f.View.pixelPoint(request.Column, request.Row);
    const Extended z = static_cast<Extended>(request.Zoom);
    m_sampleView.CenterX = centre.Re;
    m_sampleView.CenterY = centre.Im;
    m_sampleView.Step /= z;
    m_sampleView.M11 /= z;
    m_sampleView.M12 /= z;
    m_sampleView.M21 /= z;
    m_sampleView.M22 /= z;
    m_sampleView.Delta = std::max<Extended>(0.1L * m_sampleView.Step, 1e-18L);
    m_sampleView.Width = m_sampleView.Height = kSampleSize;
    m_sampleFractal = fractal;
    PrepareShading(f.shadingInputs(), m_sampleView, m_sampleShading);
    m_sampleShade = ShadeRoutine(f.Loops.Shade);
    m_samplePass = f.Pass;
    m_samplePass.Delta = m_sampleView.Delta;
    m_samplePicture.Fill(0);
    int n;
    {
        std::lock_guard lock(m_mutex);
        n = std::min(m_threadCount, kSampleSize);
    }
    {
        std::lock_guard lock(m_sampleRowLock);
        m_sampleNextRow = kSampleSize - 1 - n;
    }
    m_sampleRunning.store(n, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        TWorkerThread& w = *m_sample[static_cast<size_t>(i)];
        w.Formula = f.cloneFormula();
        w.Row = kSampleSize - 1 - i;
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::samplePixel(TWorkerThread& w, int column, int row) {
    const TPreparedFractal& f = *m_sampleFractal;
    const TPassParams& pass = m_samplePass;
    TSampleAccumulator acc;
    const TComplex centre = m_sampleView.pixelPoint(column, row);
    const Extended step = m_sampleView.Step;
    for (int k = 0; k < kSampleSamples; ++k) {
        const TSampleOffset& o = kSampleOffsets[static_cast<size_t>(k)];
        TPixelRec p;
        StartPixel(f, pass, p,
                   {centre.Re + static_cast<Extended>(o.X) * step, centre.Im + static_cast<Extended>(o.Y) * step},
                   static_cast<float>(column - kSampleSize / 2 + o.X), static_cast<float>(row - kSampleSize / 2 + o.Y));
        f.Loops.Loop(f.L, *w.Formula, pass, p);
        TColorRec col;
        m_sampleShade(m_sampleShading, p, m_sampleView, col);
        acc.add(col, true);
        if (acc.settled(6, 6.0)) break;  // after more than 7 samples
    }
    putPixel(m_samplePicture, column, row, acc.mean());
}

void TKelDraw::sampleWorker(TWorkerThread& w) {
    int row = w.Row;
    while (row >= 0 && !w.stopRequested()) {
        for (int c = 0; c < kSampleSize && !w.stopRequested(); ++c) samplePixel(w, c, row);
        std::lock_guard lock(m_sampleRowLock);
        row = m_sampleNextRow--;
    }
    const bool complete = !w.stopRequested();
    w.clearStop();
    w.setBusy(false);
    if (m_sampleRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(m_mutex);
    if (complete) emit(TSampleDone{});
    poolEnded();
}

// --- final render ---

void TKelDraw::beginFinal(const TFinalRequest& request) {
    TPrepareOptions options;
    options.Purpose = TPreparePurpose::Final;
    options.Width = request.Request.Width;
    options.Height = request.Request.Height;
    options.CropRender = request.Request.CropRender;
    options.DepthMap = request.Request.DepthMap;
    TRenderOptions renderOptions = request.Request.Options;
    {
        std::lock_guard lock(m_mutex);
        options.PreviewHeight = m_previewHeight;
        options.PreAspectH = m_settings.PreAspectH;
        options.PreAspectV = m_settings.PreAspectV;
        // A depth map takes its range from a complete preview; none runs while this
        // thread starts a render, as only this thread starts previews.
        if (options.DepthMap && m_previewComplete && !previewRunning()) {
            renderOptions.DepthGrid = m_grid.data();
            renderOptions.DepthGridSize = m_grid.size();
        }
    }
    std::shared_ptr<const TPreparedFractal> previous = previewFractal();
    std::shared_ptr<const TPreparedFractal> fractal = PrepareFractal(request.Doc, options, previous.get());
    std::lock_guard lock(m_finalMutex);
    if (!m_final.Render(fractal, renderOptions)) emit(TRenderDone{false, m_final.lastError()});
}

}  // namespace kel
