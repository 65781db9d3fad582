// The session's progressive preview and its recolour: tiles handed out under a spin
// lock, block passes 16, 8, 4, 2 and 1 with rising limits, and the reshading of the
// stored records.

#include "render/picture_fill.h"
#include "render/render_session.h"
#include "shading/compositor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kel {

namespace {

// Whether the preview runs every pass at the full limit: the picture needs it (interior
// detection, fibers, lighting, traps beyond "First", deep zooms) or the formula asks.
bool fullLimitPreview(const TPreparedFractal& f, const TPreviewSettings& settings) {
    const TKelParams& P = f.Doc.P;
    if (f.context().FullIterPreview || f.L.Fiber.ExtFibers || P.LightingEnabled) return true;
    if (f.mandel()) return f.InteriorDetection || P.Zoom > 2 || (f.L.OTEnabled && f.L.OTMode > 0);
    return settings.JuliaNoProgMaxits;
}

}  // namespace

void TKelDraw::beginPreview(const TKelDocument& doc) {
    ++m_previewGeneration;
    std::shared_ptr<const TPreparedFractal> previous = previewFractal();
    int width, height, thumbWidth, thumbHeight, threads;
    TPreviewSettings settings;
    std::shared_ptr<const TEnvMap> envMap;
    {
        std::lock_guard lock(m_mutex);
        width = m_previewWidth;
        height = m_previewHeight;
        thumbWidth = m_thumbWidth;
        thumbHeight = m_thumbHeight;
        threads = m_threadCount;
        settings = m_settings;
        envMap = m_envMap;
    }
    TPrepareOptions options;
    options.EnvMap = std::move(envMap);
    options.Width = width;
    options.Height = height;
    options.PreviewHeight = height;
    options.Precision = settings.Precision;
    std::shared_ptr<const TPreparedFractal> fractal = PrepareFractal(doc, options, previous.get());
    const TPreparedFractal& f = *fractal;
    emit(TFormulaChecked{f.Ok, f.DegreeBelow2, f.Ok && f.mandel() && f.SyncJuliaIter});

    if (!f.Ok) {
        m_grid.assign(static_cast<size_t>(width) * height, TPixelRec{});
        m_marginsFilled = {};
        std::lock_guard lock(m_mutex);
        m_previewFractal = fractal;
        m_previewComplete = false;
        return;
    }
    if (f.CritFound) emit(TCriticalPointsFound{});
    if (!f.mandel()) emit(TCyclesFound{false, f.MainCycles});
    // The records get their start values from the workers, tile by tile as they take the
    // tiles (fillTileRecords), so that the first coarse pass does not wait for the whole
    // grid. Only the margins around the view rectangle, which no pass reaches, are set
    // here, when the grid or the rectangle changed since they were last set.
    const TViewRect rect = PreviewRect(width, height, settings.PreAspectH, settings.PreAspectV);
    m_grid.resize(static_cast<size_t>(width) * height);
    if (m_marginsFilled != std::tuple(width, height, rect)) {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                if (row < rect.Y0 || row > rect.Y1 || col < rect.X0 || col > rect.X1) startRecord(f, col, row);
        m_marginsFilled = std::tuple(width, height, rect);
    }

    {
        // The window may be copying the picture tile by tile.
        std::lock_guard pictureLock(m_pictureMutex);
        m_rect = rect;
        m_tiles = MakeTiles(m_rect);
        m_picture.SetSize(width, height);
    }
    m_previewCount = std::clamp(std::min(threads, static_cast<int>(m_tiles.size())), 1, maxThreadCount());
    PrepareShading(f.shadingInputs(), f.View, m_previewShading);
    m_previewShade = ShadeRoutine(f.Loops.Shade);
    m_fullLimit = f.FullLimit;
    m_startLimit = fullLimitPreview(f, settings) ? f.FullLimit : std::min(f.mandel() ? 512 : 256, f.FullLimit);
    // Without explore mode the preview draws the thumbnail, unless a thumbnail started
    // when explore mode was still on is running.
    m_thumbCopy = !settings.ExploreMode && !thumbRunning();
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
        if (m_previewStopped) {
            emit(TPreviewDone{});
            return;
        }
    }
    m_previewRunning.store(m_previewCount, std::memory_order_release);
    for (int i = 0; i < m_previewCount; ++i) {
        TWorkerThread& w = *m_preview[static_cast<size_t>(i)];
        w.Formula = f.cloneFormula();
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::startRecord(const TPreparedFractal& f, int column, int row) {
    const int w = f.View.Width, h = f.View.Height;
    StartPixel(f, f.Pass, m_grid[static_cast<size_t>(row) * w + column], f.View.pixelPoint(column, row),
               static_cast<float>(column - w / 2), static_cast<float>(row - h / 2));
}

void TKelDraw::fillTileRecords(const TPreparedFractal& f, TTileRec& t, int block) {
    if (block == 16) {
        // The corners of the 16-pixel pass: a few records, and the coarse picture follows.
        if (t.Filled >= 1) return;
        const int top = t.Y1 - 15;
        for (int r = top >= 0 ? top / 16 * 16 : -16; r >= t.Y0; r -= 16)
            for (int c = t.X0; c <= t.X1; c += 16) startRecord(f, c, r);
        t.Filled = 1;
        return;
    }
    if (t.Filled >= 2) return;
    const bool cornersSet = t.Filled == 1;
    for (int r = t.Y0; r <= t.Y1; ++r)
        for (int c = t.X0; c <= t.X1; ++c)
            if (!(cornersSet && CoarseCorner(t, c, r))) startRecord(f, c, r);
    t.Filled = 2;
}

bool TKelDraw::copyPreviewPicture(TFastBMP& out) const {
    std::lock_guard pictureLock(m_pictureMutex);
    if (m_recolourWriting || m_picture.Empty()) return false;
    const int w = m_picture.Width(), h = m_picture.Height();
    out.SetSize(w, h);
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    auto copy = [&](int x0, int x1, int y) {
        if (x1 >= x0) std::memcpy(out.ScanLine(y) + 3 * x0, m_picture.ScanLine(y) + 3 * x0, 3 * static_cast<size_t>(x1 - x0 + 1));
    };
    // No pass writes above, below or left of the view rectangle.
    for (int y = 0; y < h; ++y) {
        if (y < m_rect.Y0 || y > m_rect.Y1)
            std::memcpy(out.ScanLine(y), m_picture.ScanLine(y), rowBytes);
        else
            copy(0, m_rect.X0 - 1, y);
    }
    // A tile is written only by the worker holding it; the last tile of a row also writes
    // the strip right of the rectangle (coarse blocks overrun it). The window does not
    // sleep on the lock: a worker preempted while it hands out tiles would hold it up, so
    // after a few yields a tile whose lock stays busy keeps its last copy.
    for (const TTileRec& t : m_tiles) {
        int tries = 0;
        while (m_tileLock.test_and_set(std::memory_order_acquire) && ++tries < 64) std::this_thread::yield();
        if (tries == 64) continue;
        if (!t.Taken) {
            const int x1 = t.X1 == m_rect.X1 ? w - 1 : t.X1;
            for (int y = t.Y0; y <= t.Y1; ++y) copy(t.X0, x1, y);
        }
        unlockTiles();
    }
    return true;
}

void TKelDraw::lockTiles() const {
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
    std::lock_guard lock(m_mutex);
    // The tiles belong to the newest preview only once none waits or is being prepared;
    // until then they are the previous preview's, or being rewritten.
    if (m_wantPreview || m_previewStarting || !m_previewFractal || !m_previewFractal->Ok) return false;
    return m_coarseTiles.load(std::memory_order_acquire) >= static_cast<int>(m_tiles.size());
}

int64_t TKelDraw::previewPixelsDone() const {
    std::lock_guard lock(m_mutex);
    if (m_wantPreview || m_previewStarting || !m_previewFractal || !m_previewFractal->Ok) return 0;
    lockTiles();
    int64_t done = 0;
    for (const TTileRec& t : m_tiles) {
        const int64_t area = static_cast<int64_t>(t.X1 - t.X0 + 1) * (t.Y1 - t.Y0 + 1);
        if (t.Done)
            done += area;
        else if (t.Block < 16)
            done += area / (4 * t.Block * t.Block);
    }
    unlockTiles();
    return done;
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
    bool stopped = false;
    std::vector<TPixelRec*> batched;

    while (!stopped) {
        TTileRec* t = takeTile();
        if (!t) break;
        const int d = t->Block;
        fillTileRecords(f, *t, d);
        const int64_t factor = d == 16 ? 1 : d == 8 ? 2 : d == 4 ? 4 : 8;
        pass.Limit = d == 1 ? b : static_cast<int32_t>(std::min<int64_t>(b, a * factor));
        // Rows at multiples of d whose whole block lies in the tile, top first.
        const int top = t->Y1 - d + 1;
        int r = top >= 0 ? top / d * d : -d;
        for (; r >= t->Y0 && !stopped; r -= d) {
            // On the double path the row's open pixels go to the loop together.
            batched.clear();
            size_t next = 0;  // the first of `batched` not yet shown
            if (f.Loops.Batch) {
                for (int c = t->X0; c <= t->X1; c += d) {
                    TPixelRec& p = m_grid[static_cast<size_t>(r) * gridW + c];
                    if (!p.Done && p.Count < pass.Limit) batched.push_back(&p);
                }
                f.Loops.Batch(f.L, formula, pass, batched.data(), static_cast<int>(batched.size()));
            }
            for (int c = t->X0; c <= t->X1; c += d) {
                TPixelRec& p = m_grid[static_cast<size_t>(r) * gridW + c];
                bool run = !p.Done && p.Count < pass.Limit;
                if (next < batched.size() && batched[next] == &p) {
                    ++next;
                    run = true;  // iterated with its row just now
                } else if (run) {
                    f.Loops.Loop(f.L, formula, pass, p);
                }
                if (run) {
                    TColorRec col;
                    m_previewShade(m_previewShading, p, view, col);
                    if (p.Done || p.Count >= b) st.count(p);
                    st.MaxCount = std::max(st.MaxCount, p.Count);
                    if (d == 1 && c < picW && r < picH)
                        putPixel(m_picture, c, r, col);
                    else
                        fillBlock(m_picture, c, r, d, col);
                    if (m_thumbCopy && d > 3) fillBlock(m_thumbPicture, c / 4, r / 4, d / 4, col);
                }
                // A relaxed load: cheap enough to ask after every pixel, in every pass, so
                // that a restart never waits for a slow coarse tile.
                if (w.stopRequested()) {
                    stopped = true;
                    break;
                }
            }
        }
        if (stopped) break;  // the tile stays taken until the next start resets it
        releaseTile(*t, d == 1);
    }

    if (stopped) m_previewAborted.fetch_add(1, std::memory_order_acq_rel);
    m_workerStats[static_cast<size_t>(w.Index)] = st;
    w.clearStop();
    w.setBusy(false);
    // The count falls under the lock, so that StopPreview sees the workers running or
    // their report made.
    std::lock_guard lock(m_mutex);
    if (m_previewRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const bool complete = m_previewAborted.load(std::memory_order_acquire) == 0;
    TPreviewDone done;
    done.Complete = complete;
    if (complete) {
        TRegionStats s;
        for (int i = 0; i < m_previewCount; ++i) s.add(m_workerStats[static_cast<size_t>(i)]);
        m_stats = s;
        m_previewComplete = true;
        done.Stats = s;
    }
    // A preview stopped only to start again with a newer document has nothing to report.
    if (complete || (m_previewStopped && !m_wantPreview)) emit(done);
    poolEnded();
}

const TPixelRec& TKelDraw::coveringRecord(int column, int row) const {
    static const TPixelRec kNone{};  // Count 0: no pass has reached it
    if (column < m_rect.X0 || column > m_rect.X1 || row < m_rect.Y0 || row > m_rect.Y1) return kNone;
    const int gridW = m_previewFractal->View.Width;
    // A record holds this preview's values once the worker of its tile has set it (a
    // stopped preview leaves tiles it never reached with the previous records).
    auto record = [&](int c, int r) -> const TPixelRec* {
        if (r < m_rect.Y0) return &kNone;
        const TTileRec& t = m_tiles[static_cast<size_t>(TileIndex(m_rect, c, r))];
        if (t.Filled == 2 || (t.Filled == 1 && CoarseCorner(t, c, r)))
            return &m_grid[static_cast<size_t>(r) * gridW + c];
        return &kNone;
    };
    const TPixelRec* p = record(column, row);
    // Not reached yet: the corner of the coarsest block that covers it. Blocks start at
    // their tile's left edge and at rows that are multiples of their size.
    const int tile = std::min((column - m_rect.X0) / 64, TileColumns(m_rect) - 1);
    const int tx = m_rect.X0 + 64 * tile;
    for (int m = 2; p->Count == 0 && m <= 16; m *= 2) p = record(tx + (column - tx) / m * m, row / m * m);
    return *p;
}

std::string TKelDraw::PixelInfo(int column, int row) const {
    std::lock_guard lock(m_mutex);
    const TPreparedFractal* f = m_previewFractal.get();
    if (!f || !f->Ok || m_starting || previewRunning() || column < 0 || row < 0 || column >= f->View.Width ||
        row >= f->View.Height || m_grid.size() != static_cast<size_t>(f->View.Width) * f->View.Height)
        return "No iterations yet";
    return f->PixelInfo(coveringRecord(column, row));
}

void TKelDraw::clearRightStrip(uint32_t colour) {
    std::lock_guard lock(m_mutex);
    if (!m_rect.ClearStrip || m_starting || previewRunning() || recolourRunning()) return;
    const TColorRec c = ColorFromInt(static_cast<int32_t>(colour));
    std::lock_guard pictureLock(m_pictureMutex);
    for (int y = 0; y < m_picture.Height(); ++y)
        for (int x = m_rect.X1 + 1; x < m_picture.Width(); ++x) putPixel(m_picture, x, y, c);
}

void TKelDraw::beginRecolour(const TKelDocument& doc) {
    // The last recolour has ended (no pool runs while the next one begins): its record is
    // whole when none of its workers stopped early.
    const bool lastStopped = m_recolourStopped.load(std::memory_order_relaxed);
    if (m_recolourKind == TRecolourKind::Record && !lastStopped) m_relightValid = true;
    // A stopped recolour leaves the picture partly as it was before.
    m_relightFogShown = lastStopped ? m_relightFogShown || m_relightFogWritten : m_relightFogWritten;
    std::shared_ptr<const TPreparedFractal> fractal = previewFractal();
    if (!fractal || !fractal->Ok || m_picture.Empty()) return;
    const TPreparedFractal& f = *fractal;
    // A colour change rarely touches the gradients: their tables are sampled only when it does.
    if (TGradientTables::sameFor(f.Doc, doc))
        m_recolourTables = std::shared_ptr<const TGradientTables>(fractal, &f.Tables);
    else if (!m_recolourDoc || !m_recolourTables || !TGradientTables::sameFor(*m_recolourDoc, doc))
        m_recolourTables = std::make_shared<const TGradientTables>(doc);
    m_recolourDoc = std::make_unique<TKelDocument>(doc);
    // A map chosen since the preview applies at once: the recolour reads the newest.
    m_recolourEnvMap = envMap();
    TShadingInputs inputs = f.shadingInputs(m_recolourDoc->P, *m_recolourTables);
    inputs.EnvMap = m_recolourEnvMap.get();
    PrepareShading(inputs, f.View, m_recolourShading);
    m_recolourShade = ShadeRoutine(f.Loops.Shade);

    // A lit picture of preview size keeps its record for relights (a few tens of bytes a
    // pixel); a change of anything but lights, material amounts or fog records anew.
    constexpr int64_t kRelightPixels = 1'000'000;
    const int64_t pixels = static_cast<int64_t>(m_rect.width()) * (m_rect.Y1 - m_rect.Y0 + 1);
    m_recolourKind = TRecolourKind::Shade;
    if (m_recolourShade == ShadePixelLit && RelightRecordable(m_recolourShading) && pixels > 0 &&
        pixels <= kRelightPixels) {
        TKelDocument key = RelightKey(doc);
        if (m_relightValid && m_relightPreview == m_previewGeneration && m_relightEnvMap == m_recolourEnvMap &&
            m_relightKey && *m_relightKey == key) {
            m_recolourKind = TRecolourKind::Relight;
        } else {
            m_recolourKind = TRecolourKind::Record;
            m_relight.resize(static_cast<size_t>(pixels));
            m_relightKey = std::make_unique<TKelDocument>(std::move(key));
            m_relightEnvMap = m_recolourEnvMap;
            m_relightPreview = m_previewGeneration;
        }
    }
    if (m_recolourKind != TRecolourKind::Relight) m_relightValid = false;
    // A relight leaves a settled pixel as the last recolour of the same record wrote it,
    // unless the fog, now or then, changes it.
    m_relightRewriteSettled = m_recolourKind != TRecolourKind::Relight || m_recolourShading.FogOn || m_relightFogShown;
    m_relightFogWritten = m_recolourShading.FogOn;

    int n;
    {
        std::lock_guard lock(m_mutex);
        n = m_threadCount;
    }
    m_recolourNextRow.store(m_rect.Y0, std::memory_order_relaxed);
    m_recolourStopped.store(false, std::memory_order_relaxed);
    {
        // Every pixel of the rectangle changes: the window keeps its copy until the end.
        std::lock_guard pictureLock(m_pictureMutex);
        m_recolourWriting = true;
    }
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
    const TRecolourKind kind = m_recolourKind;
    const int x0 = m_rect.X0, x1 = m_rect.X1, y0 = m_rect.Y0, y1 = m_rect.Y1;
    const size_t width = static_cast<size_t>(m_rect.width());
    // Rows a few at a time, so that both workers end together however the cost of the
    // picture is spread.
    constexpr int kRows = 4;
    static const TPixelRec kUnread{};
    const bool rewriteSettled = m_relightRewriteSettled, fog = m_recolourShading.FogOn;
    bool stopped = false;
    while (!stopped) {
        const int first = m_recolourNextRow.fetch_add(kRows, std::memory_order_relaxed);
        if (first > y1) break;
        for (int r = first; r <= std::min(first + kRows - 1, y1); ++r) {
            if (w.stopRequested()) {
                stopped = true;
                break;
            }
            TRelightPixel* row = kind == TRecolourKind::Shade ? nullptr : &m_relight[static_cast<size_t>(r - y0) * width];
            if (kind == TRecolourKind::Relight) {
                // The record is read only where the relight needs it.
                for (int c = x0; c <= x1; ++c) {
                    const TRelightPixel& e = row[c - x0];
                    if (e.Mode == TRelightMode::None || (e.Mode == TRelightMode::Final && !rewriteSettled)) continue;
                    const bool read = e.Mode == TRelightMode::Full || (e.Fog && fog);
                    TColorRec col;
                    RelightPixel(m_recolourShading, read ? coveringRecord(c, r) : kUnread, view, e, col);
                    putPixel(m_picture, c, r, col);
                }
                continue;
            }
            for (int c = x0; c <= x1; ++c) {
                const TPixelRec& p = coveringRecord(c, r);
                if (p.Count == 0) {
                    if (row) row[c - x0].Mode = TRelightMode::None;
                    continue;
                }
                TColorRec col;
                if (row)
                    ShadePixelLitRecord(m_recolourShading, p, view, col, row[c - x0]);
                else
                    m_recolourShade(m_recolourShading, p, view, col);
                putPixel(m_picture, c, r, col);
            }
        }
    }
    if (stopped) m_recolourStopped.store(true, std::memory_order_relaxed);
    w.clearStop();
    w.setBusy(false);
    if (m_recolourRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard pictureLock(m_pictureMutex);
        m_recolourWriting = false;
    }
    std::lock_guard lock(m_mutex);
    emit(TRecolourDone{});
    poolEnded();
}

}  // namespace kel
