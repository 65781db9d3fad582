/*
 * Draws the preview, the thumbnail, the sample window and recolours with four pools of threads
 * that sleep between runs. A start prepares the engine and the shared loop, limit and shading
 * state while its pool is idle, sets the pool's running count, then wakes the workers. Each worker
 * lowers that count as its last shared step; whoever brings it to zero wakes waiting callers.
 * Stops are only requests: a start that finds its preview, thumbnail or sample pool running
 * records a restart, which the matching On... call carries out later. Preview tiles are handed out
 * under a spin lock, sample rows under E.RowLock, while thumbnail and recolour workers own fixed
 * column ranges.
 */
#include "render/preview_workers.h"

#include "base/thread_priority.h"

#include "render/final_render.h"
#include "shading/compositor.h"

#include <algorithm>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
// Shortest time between two looks at the stop flag during the 16-pixel preview pass.
constexpr auto kTileStopCheck = std::chrono::milliseconds(330);
constexpr auto kThumbCheck = std::chrono::milliseconds(100);
constexpr int kSampleSize = 56;
// Upper bound on samples per pixel; samplePixel indexes kSampleOffsets up to this count.
constexpr int kSampleSamples = 56;

void lowerPriority(TWorkerPriority p) { LowerThreadPriority(p == TWorkerPriority::Idle ? 19 : 10); }

// (x0, y0) is the corner with the smallest coordinates. The block is clipped on all sides, so
// callers may pass blocks that overrun the bitmap: size 16 at x0 = 392 in a 400 wide bitmap paints
// columns 392 to 399.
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

// Called when a pixel is done or has reached the full limit. No later pass iterates such a pixel
// again, so each is counted at most once per run. A negative Dist decides before Kind is looked
// at.
void countRegion(TWorkerStats& st, const TPixelRec& p) {
    ++st.Finished;
    if (p.Dist < 0)
        ++st.InSet;
    else if (p.Kind == 2)
        ++st.Escaped;
    else if (p.Kind < 2)
        ++st.Attracted;
    else
        ++st.Trapped;
}

}  // namespace

// Raising both sides to 1 first keeps later divisions by them valid. 100:3 becomes 24:3, and 0:20
// becomes 1:20 and then 1:8.
void ClampAspect(int& h, int& v) {
    h = std::max(h, 1);
    v = std::max(v, 1);
    if (h > 8 * v) h = 8 * v;
    if (v > 8 * h) v = 8 * h;
}

// Ratios narrower than 4:3 take the full grid height and are centred across; the others take the
// full width. On a 400 x 300 grid, 1:1 gives columns 50 to 349 and 2:1 gives rows 50 to 249. The
// result fits both ways because the grid itself is taken to be 4:3.
TViewRect PreviewRect(int gridWidth, int gridHeight, int aspectH, int aspectV) {
    ClampAspect(aspectH, aspectV);
    TViewRect r;
    if (3 * aspectH < 4 * aspectV) {
        const int w = std::max(1, gridHeight * aspectH / aspectV);
        r.X0 = (gridWidth - w) / 2;
        r.X1 = r.X0 + w - 1;
        r.Y0 = 0;
        r.Y1 = gridHeight - 1;
    } else {
        const int h = std::max(1, gridWidth * aspectV / aspectH);
        r.X0 = 0;
        r.X1 = gridWidth - 1;
        r.Y0 = (gridHeight - h) / 2;
        r.Y1 = r.Y0 + h - 1;
    }
    // Blocks start at the left edge and step by 16, so a width such as 300 (remainder 12) lets the
    // last block column paint past X1.
    r.ClearStrip = r.width() < gridWidth && r.width() % 16 != 0;
    return r;
}

// A remainder of at least half a tile becomes a tile of its own, a smaller one widens the last
// tile. Width 300 gives five columns, the last 44 wide; width 280 gives four, the last 88 wide.
// recolourWorker repeats the column rounding and must stay in step with it.
std::vector<TTileRec> MakeTiles(const TViewRect& rect) {
    const int w = rect.width(), h = rect.height();
    const int cols = std::max(1, w / 64 + (w % 64 >= 32 ? 1 : 0));
    const int rows = std::max(1, h / 48 + (h % 48 >= 24 ? 1 : 0));
    std::vector<TTileRec> tiles;
    tiles.reserve(static_cast<size_t>(cols) * rows);
    // The row with the highest Y is the top one, so the tiles are listed from there down.
    for (int j = rows - 1; j >= 0; --j) {
        for (int i = 0; i < cols; ++i) {
            TTileRec t;
            t.X0 = rect.X0 + 64 * i;
            t.X1 = i == cols - 1 ? rect.X1 : t.X0 + 63;
            t.Y0 = rect.Y0 + 48 * j;
            t.Y1 = j == rows - 1 ? rect.Y1 : t.Y0 + 47;
            tiles.push_back(t);
        }
    }
    return tiles;
}

// --- TPreThread ---

TPreThread::TPreThread(TPreviewWorkers& owner, TRoutine routine, int index, TWorkerPriority priority)
    : Index(index), m_owner(owner), m_routine(routine), m_priority(priority) {
    // Started in the body, once every member is constructed, because execute() uses the mutex and
    // the condition variable at once.
    m_thread = std::thread([this] { execute(); });
}

// The stop request ends a routine in progress; the flag set under the mutex then ends the sleep
// loop, so the join returns.
TPreThread::~TPreThread() {
    requestStop();
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void TPreThread::wake() {
    // Cleared before the signal, so a stop requested after the wake is kept for the coming run.
    clearStop();
    {
        std::lock_guard lock(m_mutex);
        // A flag, not a counter: two wakes before the worker gets up would give one run. The pools
        // therefore wake a worker once for each unit of their running count.
        m_signalled = true;
    }
    m_cv.notify_one();
}

void TPreThread::execute() {
    lowerPriority(m_priority);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_signalled || m_terminated; });
            // Termination wins over a pending wake, and the dropped run would never lower its
            // pool's running count. The owner therefore waits until all pools are idle before it
            // destroys workers.
            if (m_terminated) return;
            // Reset before the routine runs, so a wake that arrives while the previous run is
            // still returning starts another one.
            m_signalled = false;
        }
        (m_owner.*m_routine)(*this);
    }
}

// --- TPreviewWorkers ---

TPreviewWorkers::TPreviewWorkers(TKelDraw& engine, TFastBMP* thumbPicture) : E(engine), m_thumbPicture(thumbPicture) {
    // Each pool gets its largest number of threads here; SetThreadCount later only changes how
    // many of them are woken.
    const int n = std::clamp(E.MaxThreadCount, 1, kMaxThreads);
    for (int i = 0; i < n; ++i) {
        m_preview.push_back(std::make_unique<TPreThread>(*this, &TPreviewWorkers::previewWorker, i, TWorkerPriority::Idle));
        m_thumb.push_back(std::make_unique<TPreThread>(*this, &TPreviewWorkers::thumbWorker, i, TWorkerPriority::Lowest));
        m_sample.push_back(std::make_unique<TPreThread>(*this, &TPreviewWorkers::sampleWorker, i, TWorkerPriority::Lowest));
        m_recolour.push_back(
            std::make_unique<TPreThread>(*this, &TPreviewWorkers::recolourWorker, i, TWorkerPriority::Idle));
    }
    SamplePicture.SetSize(kSampleSize, kSampleSize);
    // The geometry comes first: SetThreadCount caps the preview workers by the number of tiles and
    // splits the rectangle's columns.
    updateGeometry();
    SetThreadCount(n);
}

TPreviewWorkers::~TPreviewWorkers() {
    // Keeps the last preview worker from posting a done message for an object that is going away.
    SetPreviewSuspended(true);
    for (auto* pool : {&m_preview, &m_thumb, &m_sample, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    WaitIdle();
    // Join before the members the routines touch are destroyed.
    m_preview.clear();
    m_thumb.clear();
    m_sample.clear();
    m_recolour.clear();
}

// Rebuilding the tiles invalidates the pointers takeTile hands out, so this runs only while no
// preview worker does. Progress marks in unchanged tiles are reset by StartPreview.
void TPreviewWorkers::updateGeometry() {
    const TViewRect rect = PreviewRect(E.PreviewWidth, E.PreviewHeight, Settings.PreAspectH, Settings.PreAspectV);
    const bool changed = rect.X0 != m_rect.X0 || rect.X1 != m_rect.X1 || rect.Y0 != m_rect.Y0 || rect.Y1 != m_rect.Y1 ||
                         m_tiles.empty();
    m_rect = rect;
    if (changed) m_tiles = MakeTiles(m_rect);
}

void TPreviewWorkers::SetThreadCount(int n) {
    // The column splits are read by running workers: stop them first.
    for (auto* pool : {&m_preview, &m_thumb, &m_sample, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    WaitIdle();
    const int maxCount = static_cast<int>(m_preview.size());
    n = std::clamp(n, 1, maxCount);
    // The requested count is kept in the engine, apart from m_previewCount, which the number of
    // tiles may lower. A preview aborted by the stop above is started again by OnPreviewDone and
    // then uses the new count.
    E.PreviewThreadCount = n;
    m_previewCount = std::min(n, static_cast<int>(m_tiles.size()));
    m_recolourCount = n;
    m_thumbCount = n;
    E.ThumbThreadCount = n;
    splitColumns();
}

// Needs the current rectangle, ThumbWidth and worker counts. Both splits are contiguous, with
// inclusive ends: each range stops one column before the next begins.
void TPreviewWorkers::splitColumns() {
    const int n = m_recolourCount;
    const int w = m_rect.width();
    for (int i = 0; i < n; ++i) {
        TPreThread& r = *m_recolour[static_cast<size_t>(i)];
        // The product is taken in 64 bits. A width of 300 over 7 workers gives offsets 0 to 41, 42
        // to 84 and so on.
        r.ColFirst = m_rect.X0 + static_cast<int>(static_cast<int64_t>(w) * i / n);
        r.ColLast = i == n - 1 ? m_rect.X1 : m_rect.X0 + static_cast<int>(static_cast<int64_t>(w) * (i + 1) / n) - 1;
    }
    const int t = m_thumbCount;
    const int tw = E.ThumbWidth;
    // Starts are rounded down to multiples of 8 so that the first pass's 8-pixel blocks stay out
    // of the next worker's columns. Width 100 over 3 workers gives 0 to 31, 32 to 63 and 64 to 99.
    // A narrow thumbnail can leave a range empty (first 0, last -1), which thumbWorker skips.
    auto start = [&](int i) { return (i * tw / t) / 8 * 8; };
    for (int i = 0; i < t; ++i) {
        TPreThread& th = *m_thumb[static_cast<size_t>(i)];
        th.ColFirst = start(i);
        th.ColLast = i == t - 1 ? tw - 1 : start(i + 1) - 1;
    }
    m_sampleCount = std::max(1, m_previewCount);
}

// Taking the mutex, even for nothing, keeps the notification from falling between a waiter's look
// at the counter and its sleep.
void TPreviewWorkers::notifyIdle() {
    { std::lock_guard lock(m_idleMutex); }
    m_idleCv.notify_all();
}

// All pools share one condition variable, so a wake-up may concern another pool and the counter is
// read again. The 20 ms timeout bounds each sleep.
void TPreviewWorkers::waitFor(const std::atomic<int>& counter) {
    std::unique_lock lock(m_idleMutex);
    while (counter.load(std::memory_order_acquire) > 0) m_idleCv.wait_for(lock, std::chrono::milliseconds(20));
}

// Requests no stop itself; callers that want a quick end ask the workers first.
void TPreviewWorkers::WaitIdle() {
    waitFor(m_previewRunning);
    waitFor(m_thumbRunning);
    waitFor(m_recolourRunning);
    waitFor(m_sampleRunning);
}

void TPreviewWorkers::stopRecolourAndWait() {
    for (auto& w : m_recolour) w->requestStop();
    waitFor(m_recolourRunning);
}

// --- preview ---

void TPreviewWorkers::StartPreview() {
    if (previewRunning()) {
        for (int i = 0; i < m_previewCount; ++i) {
            TPreThread& w = *m_preview[static_cast<size_t>(i)];
            if (w.busy()) w.requestStop();
        }
        // Remembered separately from the aborted count, because the workers may all finish before
        // they notice the stop.
        m_previewRestart = true;
        return;
    }
    // Nothing may read what the preparation rewrites.
    for (auto* pool : {&m_thumb, &m_sample, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    waitFor(m_thumbRunning);
    waitFor(m_sampleRunning);
    waitFor(m_recolourRunning);
    m_previewRestart = false;
    m_recolourDeferred = false;
    // Stays false if the preparation fails, so previewComplete() does not report an old picture as
    // complete.
    m_previewStarted = false;

    bool ok;
    if (E.P.Mandelmode) {
        ok = E.PrepareMandel();
    } else {
        ok = E.PrepareJulia();
        E.post(kMsgEngine, kEngCyclesDone, 0);
    }
    // A failed preparation still initialises the pixel grid before the start gives up. The false
    // flag then also makes recolour, thumbnail and sample starts return early.
    E.setupOk = ok;
    if (E.P.Mandelmode)
        E.InitPixelGridMandel();
    else
        E.InitPixelGridJulia();
    if (!ok) return;

    updateGeometry();
    // Read from the engine, since an earlier, smaller rectangle may have capped m_previewCount;
    // with more tiles, more workers can run again.
    const int requested = E.PreviewThreadCount;
    m_previewCount = std::clamp(std::min(requested, static_cast<int>(m_tiles.size())), 1,
                                static_cast<int>(m_preview.size()));
    // Must follow both the new rectangle and the new preview count, from which it derives the
    // sample count.
    splitColumns();
    m_picture.SetSize(E.PreviewWidth, E.PreviewHeight);

    PrepareShading(E, E.PreviewView, m_previewShading);
    E.SelectPreviewLoops();
    m_previewLoop = E.PreviewLoops.Loop;
    m_previewShade = ShadeRoutine(E.PreviewLoops.Shade);

    const TFormulaContext& ctx = E.context();
    const int32_t b = std::max(1, E.P.Mandelmode ? E.RenderMain.MaxIterationsM : E.RenderMain.MaxIterations);
    // When true, even the coarsest pass iterates to the full limit instead of approaching it in
    // steps.
    bool full;
    if (E.P.Mandelmode)
        full = ctx.FullIterPreview || E.interiorDetection() || E.P.Zoom > 2 || E.L.Fiber.On || E.RenderLighting ||
               (E.L.OTEnabled && E.L.OTMode > 0);
    else
        full = ctx.FullIterPreview || Settings.JuliaNoProgMaxits || E.L.Fiber.On || E.RenderLighting;
    m_fullLimit = b;
    m_startLimit = full ? b : std::min(E.P.Mandelmode ? 512 : 256, b);
    m_pass = E.previewPass(m_startLimit);
    m_thumbCopy = !Settings.ExploreMode && m_thumbPicture != nullptr;

    m_previewAborted.store(0, std::memory_order_relaxed);
    E.PreviewStats.MaxCount = 0;
    for (TTileRec& t : m_tiles) {
        // Also frees the tiles that stopped workers of the last run left taken.
        t.Block = 16;
        t.Taken = t.Done = 0;
    }
    m_handOut = 0;
    m_coarseTiles.store(0, std::memory_order_release);
    m_previewStarted = true;
    // Set before the first wake: a worker that finished early would otherwise lower a count that
    // is not there yet. The release store also follows all the state the workers read.
    m_previewRunning.store(m_previewCount, std::memory_order_release);
    for (int i = 0; i < m_previewCount; ++i) {
        TPreThread& w = *m_preview[static_cast<size_t>(i)];
        // Every start clones: the prepared constants live in the formula instance.
        w.Formula = E.cloneFormula();
        // Set before the wake, because the worker clears it itself at the end of its run.
        w.setBusy(true);
        w.wake();
    }
    E.newFormulaPreview = false;
}

// Blocks until the three pools have ended; the sample pool is left alone. An aborted preview is
// restarted by OnPreviewDone unless the suspended flag is set, so a caller that wants it to stay
// stopped sets that flag first.
void TPreviewWorkers::StopPreview() {
    for (auto* pool : {&m_preview, &m_thumb, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    waitFor(m_previewRunning);
    waitFor(m_thumbRunning);
    waitFor(m_recolourRunning);
}

// A spin lock for the few steps of takeTile and releaseTile: the first failure yields, later ones
// sleep 1 ms.
void TPreviewWorkers::lockTiles() {
    for (int i = 0; m_tileLock.test_and_set(std::memory_order_acquire); ++i) {
        if (i == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The search resumes after the last tile handed out, so the tiles advance through the passes
// roughly together. Null after one full round means that every tile is done or held. The worker
// may then leave: a holder asks again after releasing, so no unfinished tile is stranded.
TTileRec* TPreviewWorkers::takeTile() {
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

void TPreviewWorkers::releaseTile(TTileRec& t, bool done) {
    lockTiles();
    // Tested before Block is halved, so each tile is counted once, when its 16-pixel pass ends.
    if (t.Block == 16) m_coarseTiles.fetch_add(1, std::memory_order_acq_rel);
    if (done)
        t.Done = 1;
    else
        t.Block /= 2;
    t.Taken = 0;
    unlockTiles();
}

// Takes a tile, runs one pass over it at its current block size, gives it back for the next finer
// pass and repeats. The pixel records keep their iteration state between passes, so a finer pass
// continues a pixel rather than starting it again.
void TPreviewWorkers::previewWorker(TPreThread& w) {
    TFormula& f = *w.Formula;
    TWorkerStats st;
    const int32_t b = m_fullLimit;
    const int64_t a = m_startLimit;
    TPassParams pass = m_pass;
    const TViewRec& view = E.PreviewView;
    const int picW = m_picture.Width(), picH = m_picture.Height();
    auto lastCheck = Clock::now();
    bool stopped = false;

    while (!stopped) {
        TTileRec* t = takeTile();
        if (!t) break;
        const int d = t->Block;
        // The limit doubles with each finer pass and is capped by the full limit; the last pass
        // uses the full limit itself. Starting at 512 with a full limit of 20000, the passes run
        // to 512, 1024, 2048, 4096 and 20000.
        const int64_t factor = d == 16 ? 1 : d == 8 ? 2 : d == 4 ? 4 : 8;
        pass.Limit = d == 1 ? b : static_cast<int32_t>(std::min<int64_t>(b, a * factor));
        // Rows at multiples of d whose whole block lies in the tile, top first.
        const int top = t->Y1 - d + 1;
        // For rows 240 to 299 and d = 16, top is 284 and r starts at 272; rows 288 to 299 wait for
        // finer passes. A negative top is handled apart because integer division would round it up
        // to 0; -d keeps the loop from running.
        int r = top >= 0 ? top / d * d : -d;
        for (; r >= t->Y0 && !stopped; r -= d) {
            for (int c = t->X0; c <= t->X1; c += d) {
                TPixelRec& p = E.previewPixel(c, r);
                // Finished pixels are not drawn again: their own spot already has its colour, and
                // finer blocks start beside it without covering it.
                if (!p.Done && p.Count < pass.Limit) {
                    m_previewLoop(E, f, pass, p);
                    TColorRec col;
                    m_previewShade(m_previewShading, p, view, col);
                    if (p.Done || p.Count >= b) countRegion(st, p);
                    st.MaxCount = std::max(st.MaxCount, p.Count);
                    if (d == 1 && c < picW && r < picH) {
                        uint8_t* px = m_picture.ScanLine(r) + 3 * c;
                        px[0] = col.B;
                        px[1] = col.G;
                        px[2] = col.R;
                    } else {
                        fillBlock(m_picture, c, r, d, col);
                    }
                    // The copy is a quarter of the size, so blocks of 16, 8 and 4 become 4, 2 and
                    // 1 pixels; finer passes would add nothing to it.
                    if (m_thumbCopy && d > 3) fillBlock(*m_thumbPicture, c / 4, r / 4, d / 4, col);
                    // The coarse pass looks at the stop flag only after 330 ms, so a run stopped
                    // sooner still goes on with its coarse picture. From block size 8 down the
                    // flag is read at each pixel.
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

    if (stopped) {
        st.Finished = 0;
        // One aborted worker is enough for OnPreviewDone to start the whole preview again.
        m_previewAborted.fetch_add(1, std::memory_order_acq_rel);
    }
    // Statistics and flags are written before the count is lowered. Once it reaches zero the
    // window may read the statistics or start a new run, whose stop and busy flags must not be
    // overwritten from here.
    w.Stats = st;
    w.clearStop();
    w.setBusy(false);
    if (m_previewRunning.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (!previewSuspended()) E.post(kMsgPreviewDone, w.Index, 0);
        notifyIdle();
    }
}

// Reads only the workers woken for the last preview, and is meant for after they have ended, as
// they write their statistics at the very end.
void TPreviewWorkers::CollectStats() {
    TRegionStats s;
    for (int i = 0; i < m_previewCount; ++i) {
        const TWorkerStats& st = m_preview[static_cast<size_t>(i)]->Stats;
        s.Exterior += st.Escaped;
        s.Interior += st.Attracted;
        s.InSet += st.InSet;
        s.Trapped += st.Trapped;
        s.MaxCount = std::max(s.MaxCount, st.MaxCount);
    }
    E.PreviewStats = s;
}

TPreviewWorkers::TPreviewEvent TPreviewWorkers::OnPreviewDone() {
    // A late message from an earlier run finds the new one running and is dropped; the new run
    // posts its own.
    if (previewSuspended() || previewRunning()) return TPreviewEvent::Ignored;
    if (previewAborted() > 0 || m_previewRestart) {
        StartPreview();
        return TPreviewEvent::Restarted;
    }
    CollectStats();
    if (m_recolourDeferred) {
        m_recolourDeferred = false;
        StartRecolour();
        return TPreviewEvent::FinishedAndRecoloured;
    }
    return TPreviewEvent::Finished;
}

// Only the right side needs this, because blocks grow rightwards from the rectangle's left edge.
// While a preview runs nothing is painted, since its coarse blocks could cover the strip again.
void TPreviewWorkers::ClearRightStrip(uint32_t colour) {
    if (!m_rect.ClearStrip || previewRunning()) return;
    const TColorRec c = ColorFromInt(static_cast<int32_t>(colour));
    for (int y = 0; y < m_picture.Height(); ++y)
        for (int x = m_rect.X1 + 1; x < m_picture.Width(); ++x) {
            uint8_t* px = m_picture.ScanLine(y) + 3 * x;
            px[0] = c.B;
            px[1] = c.G;
            px[2] = c.R;
        }
}

// --- recolour ---

void TPreviewWorkers::StartRecolour() {
    if (recolourRunning()) {
        m_recolourAgain.store(true, std::memory_order_release);
        return;
    }
    if (!E.setupOk || m_picture.Empty()) return;
    if (previewRunning()) {
        // Preview workers write the records the recolour reads: recolour once they end.
        m_recolourDeferred = true;
        return;
    }
    // Prepared afresh for each recolour, into a state of its own, while no recolour worker reads
    // it.
    PrepareShading(E, E.PreviewView, m_recolourShading);
    m_recolourShade = ShadeRoutine(E.PreviewLoops.Shade);
    m_recolourAgain.store(false, std::memory_order_release);
    m_recolourRunning.store(m_recolourCount, std::memory_order_release);
    for (int i = 0; i < m_recolourCount; ++i) {
        TPreThread& w = *m_recolour[static_cast<size_t>(i)];
        w.setBusy(true);
        w.wake();
    }
}

// Colours the picture from the stored pixel records without iterating. The shared lock lets all
// recolour workers read together and is released before the run is reported as ended.
void TPreviewWorkers::recolourWorker(TPreThread& w) {
    {
        std::shared_lock lock(E.ColourLock);
        const TViewRec& view = E.PreviewView;
        const int tileCols = std::max(1, m_rect.width() / 64 + (m_rect.width() % 64 >= 32 ? 1 : 0));
        for (int r = m_rect.Y0; r <= m_rect.Y1 && !w.stopRequested(); ++r) {
            uint8_t* row = m_picture.ScanLine(r);
            for (int c = w.ColFirst; c <= w.ColLast; ++c) {
                const TPixelRec* p = &E.previewPixel(c, r);
                if (p->Count == 0) {
                    // Not reached yet: take the corner of the block that covers it.
                    const int tile = std::min((c - m_rect.X0) / 64, tileCols - 1);
                    // Blocks are aligned to the tile's left edge across, but to multiples of the
                    // block size down. With X0 = 50 and c = 125, tx is 114 and the corners tried
                    // are 124, 122, 122 and 114; the finest computed one wins.
                    const int tx = m_rect.X0 + 64 * tile;
                    for (int m = 2; p->Count == 0 && m <= 16; m *= 2)
                        p = &E.previewPixel(tx + (c - tx) / m * m, r / m * m);
                    // No covering block was computed, so the pixel keeps the colour it has.
                    if (p->Count == 0) continue;
                }
                TColorRec col;
                m_recolourShade(m_recolourShading, *p, view, col);
                row[3 * c] = col.B;
                row[3 * c + 1] = col.G;
                row[3 * c + 2] = col.R;
            }
        }
    }
    w.clearStop();
    w.setBusy(false);
    if (m_recolourRunning.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        E.post(kMsgEngine, kEngRecolourDone, 0);
        notifyIdle();
    }
}

// --- thumbnail ---

void TPreviewWorkers::StartThumbRender() {
    if (thumbRunning()) {
        for (int i = 0; i < m_thumbCount; ++i) m_thumb[static_cast<size_t>(i)]->requestStop();
        m_thumbRestart = true;
        return;
    }
    m_thumbRestart = false;
    // Without explore mode the preview draws its small copy into the thumbnail picture.
    if (!E.setupOk || !m_thumbPicture || !Settings.ExploreMode || (previewRunning() && m_thumbCopy)) return;
    m_thumbAborted.store(0, std::memory_order_relaxed);
    E.PrepareThumb();
    E.post(kMsgEngine, kEngCyclesDone, 1);
    m_thumbPicture->SetSize(E.ThumbWidth, E.ThumbHeight);
    // The column ranges follow the current thumbnail width.
    splitColumns();
    PrepareShading(E, E.ThumbView, m_thumbShading);
    m_thumbShade = ShadeRoutine(TShadeKind::ShadePixel);
    m_thumbLoop = TKelDraw::loopRoutine(E.formulaID(), TLoopKind::Thumb);
    const int32_t full = std::max(1, E.RenderThumb.MaxIterations);
    m_thumbStart = (Settings.JuliaNoProgMaxits || E.context().FullIterPreview) ? full : 128;
    m_thumbRunning.store(m_thumbCount, std::memory_order_release);
    for (int i = 0; i < m_thumbCount; ++i) {
        TPreThread& w = *m_thumb[static_cast<size_t>(i)];
        w.Formula = E.cloneFormula();
        w.setBusy(true);
        w.wake();
    }
    E.newFormulaThumb = false;
}

void TPreviewWorkers::StopThumbRender() {
    for (int i = 0; i < m_thumbCount; ++i) {
        TPreThread& w = *m_thumb[static_cast<size_t>(i)];
        if (w.busy()) w.requestStop();
    }
}

// Each worker runs all passes over its own columns, so no tiles are handed out and no lock is
// needed between them.
void TPreviewWorkers::thumbWorker(TPreThread& w) {
    TFormula& f = *w.Formula;
    const int32_t full = std::max(1, E.RenderThumb.MaxIterations);
    const int height = E.ThumbHeight;
    const TViewRec& view = E.ThumbView;
    TPassParams pass;
    pass.Delta = view.Delta;
    int64_t a = m_thumbStart;
    auto lastPost = Clock::now();
    bool stopped = false;

    auto runPass = [&](int c, int32_t limit) {
        pass.Limit = limit;
        // Starts at the last whole block: height 75 with c = 8 gives row 64, and rows 72 to 74 are
        // left to finer passes. A height below c gives a negative start and no rows.
        for (int r = c * (height / c) - c; r >= 0; r -= c) {
            for (int x = w.ColFirst; x <= w.ColLast; x += c) {
                TPixelRec& p = E.thumbPixel(x, r);
                if (!p.Done && p.Count < limit) {
                    m_thumbLoop(E, f, pass, p);
                    TColorRec col;
                    m_thumbShade(m_thumbShading, p, view, col);
                    fillBlock(*m_thumbPicture, x, r, c, col);
                }
                // The 8-pixel pass reads the stop flag only along with the timed progress message
                // below.
                if (c < 8 && w.stopRequested()) return false;
            }
            const auto now = Clock::now();
            if (now - lastPost >= kThumbCheck) {
                lastPost = now;
                E.post(kMsgThumbProgress, w.Index, 0);
                if (w.stopRequested()) return false;
            }
        }
        E.post(kMsgThumbProgress, w.Index, 0);
        return true;
    };

    if (w.ColFirst <= w.ColLast) {
        for (int c = 8; c >= 1 && !stopped; c /= 2) {
            // Doubled before use, so a start of 128 gives limits 256, 512, 1024 and 2048. With a
            // full limit of 5000 one more single-pixel pass follows; with 1000 the third pass
            // already reaches it.
            a = std::min<int64_t>(2 * a, full);
            stopped = !runPass(c, static_cast<int32_t>(a));
        }
        if (!stopped && a < full) stopped = !runPass(1, full);
    }
    if (stopped) m_thumbAborted.fetch_add(1, std::memory_order_acq_rel);
    w.clearStop();
    w.setBusy(false);
    const bool last = m_thumbRunning.fetch_sub(1, std::memory_order_acq_rel) == 1;
    // Posted by each worker, also one with an empty range; OnThumbDone acts only once the running
    // count is zero.
    E.post(kMsgThumbDone, w.Index, 0);
    if (last) notifyIdle();
}

bool TPreviewWorkers::OnThumbDone() {
    if (thumbRunning() || previewSuspended()) return false;
    if (thumbAborted() > 0 || m_thumbRestart) {
        StartThumbRender();
        // The restart may have been declined, so the answer comes from the running count.
        return thumbRunning();
    }
    return false;
}

// --- sample window ---

void TPreviewWorkers::StartSampleRender(int column, int row, double zoom) {
    // Stored even when the pool is busy, so that the restart uses the latest position and zoom.
    m_sampleColumn = column;
    m_sampleRowPos = row;
    m_sampleZoom = std::clamp(zoom, 1.0, 12.0);
    if (sampleRunning()) {
        for (auto& w : m_sample) w->requestStop();
        m_sampleRestart = true;
        return;
    }
    m_sampleRestart = false;
    if (!E.setupOk || previewRunning()) return;
    // The preview's view around the sampler, the step divided by the zoom.
    m_sampleView = E.PreviewView;
    const TComplex centre = E.PreviewView.pixelPoint(column, row);
    const Extended z = static_cast<Extended>(m_sampleZoom);
    m_sampleView.CenterX = centre.Re;
    m_sampleView.CenterY = centre.Im;
    // At zoom 4 the step and the matrix shrink to a quarter, so four sample pixels span one
    // preview pixel.
    m_sampleView.Step /= z;
    m_sampleView.M11 /= z;
    m_sampleView.M12 /= z;
    m_sampleView.M21 /= z;
    m_sampleView.M22 /= z;
    m_sampleView.Delta = std::max<Extended>(0.1L * m_sampleView.Step, 1e-18L);
    m_sampleView.Width = m_sampleView.Height = kSampleSize;
    E.SelectSampleLoops();
    m_sampleLoop = E.SampleLoops.Loop;
    PrepareShading(E, m_sampleView, m_sampleShading);
    m_sampleShade = ShadeRoutine(E.SampleLoops.Shade);
    m_samplePass = TPassParams{};
    m_samplePass.Delta = m_sampleView.Delta;
    m_samplePass.Limit = std::max(1, E.P.Mandelmode ? E.RenderMain.MaxIterationsM : E.RenderMain.MaxIterations);
    m_samplePass.WantNeighbours = E.RenderLighting && !E.context().NoDerivative;
    m_samplePass.WantInterior = E.P.Mandelmode && E.interiorDetection();
    SamplePicture.Fill(0);
    const int n = std::min(m_sampleCount, kSampleSize);
    {
        std::lock_guard lock(E.RowLock);
        // The first n rows are assigned directly below. With 4 workers they are 55 to 52, and the
        // shared counter starts at 51.
        m_sampleNextRow = kSampleSize - 1 - n;
    }
    m_sampleRunning.store(n, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        TPreThread& w = *m_sample[static_cast<size_t>(i)];
        w.Formula = E.cloneFormula();
        w.Row = kSampleSize - 1 - i;
        w.setBusy(true);
        w.wake();
    }
    E.newFormulaSample = false;
}

// Does not wait; the workers may still be writing to SamplePicture when this returns.
void TPreviewWorkers::StopSampleRender() {
    for (auto& w : m_sample) w->requestStop();
}

// Sample workers post no message when they end, so the window polls here; true means a render is
// still running or has just been restarted.
bool TPreviewWorkers::OnSampleTimer() {
    if (sampleRunning()) return true;
    if (m_sampleRestart) {
        StartSampleRender(m_sampleColumn, m_sampleRowPos, m_sampleZoom);
        return sampleRunning();
    }
    return false;
}

void TPreviewWorkers::samplePixel(TPreThread& w, int column, int row) {
    TSampleAccumulator acc;
    const TComplex centre = m_sampleView.pixelPoint(column, row);
    const Extended step = m_sampleView.Step;
    const Extended delta = m_samplePass.Delta;
    for (int k = 0; k < kSampleSamples; ++k) {
        // A fresh local record for each sample, so the preview grid is left untouched.
        TPixelRec p;
        p.Pos = {centre.Re + static_cast<Extended>(kSampleOffsets[static_cast<size_t>(k)].X) * step,
                 centre.Im + static_cast<Extended>(kSampleOffsets[static_cast<size_t>(k)].Y) * step};
        p.TrapPrev = 2.0;
        p.Kind = 2;
        // In Mandelmode the point is the parameter and the orbit starts at a critical value;
        // otherwise the point itself is the start, with derivative 1 and, if wanted, two
        // neighbours shifted by delta.
        if (E.P.Mandelmode) {
            p.Z = E.L.CritDependsOnC ? p.Pos : E.L.MandelZ0;
            p.ZX = p.ZY = p.Z;
        } else {
            p.Z = p.Pos;
            p.DZMag = 1.0L;
            if (m_samplePass.WantNeighbours) {
                p.ZX = {p.Pos.Re + delta, p.Pos.Im};
                p.ZY = {p.Pos.Re, p.Pos.Im + delta};
                p.DZ = {1.0L, 1.0L};
            }
        }
        // Measured from the middle of the window: column 28 gives 0 and column 0 gives -28, plus
        // the sample's offset.
        p.PixU = static_cast<float>(column - kSampleSize / 2 + kSampleOffsets[static_cast<size_t>(k)].X);
        p.PixV = static_cast<float>(row - kSampleSize / 2 + kSampleOffsets[static_cast<size_t>(k)].Y);
        m_sampleLoop(E, *w.Formula, m_samplePass, p);
        TColorRec col;
        m_sampleShade(m_sampleShading, p, m_sampleView, col);
        acc.add(col, true);
        if (acc.settled(6, 6.0)) break;  // after more than 7 samples
    }
    const TColorRec c = acc.mean();
    uint8_t* px = SamplePicture.ScanLine(row) + 3 * column;
    px[0] = c.B;
    px[1] = c.G;
    px[2] = c.R;
}

void TPreviewWorkers::sampleWorker(TPreThread& w) {
    int row = w.Row;
    while (row >= 0 && !w.stopRequested()) {
        for (int c = 0; c < kSampleSize && !w.stopRequested(); ++c) samplePixel(w, c, row);
        std::lock_guard lock(E.RowLock);
        // Rows are handed out downwards. The counter runs on below zero, and each worker that
        // draws a negative row ends.
        row = m_sampleNextRow--;
    }
    w.clearStop();
    w.setBusy(false);
    if (m_sampleRunning.fetch_sub(1, std::memory_order_acq_rel) == 1) notifyIdle();
}

}  // namespace kel
