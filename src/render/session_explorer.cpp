// The session's thumbnail explorer (the Julia set of a point, in coarse-to-fine passes
// over column strips) and its sample window (an anti-aliased, magnified piece of the
// preview).

#include "render/anti_alias.h"
#include "engine/simd_loops.h"
#include "render/picture_fill.h"
#include "render/render_session.h"
#include "shading/compositor.h"

#include <algorithm>
#include <cstring>
#include <chrono>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
// The shortest time between two progress posts of a thumbnail worker within a pass. In the 8-pixel
// pass it also sets how soon a stop is noticed.
constexpr auto kThumbCheck = std::chrono::milliseconds(100);
constexpr int kSampleSize = 56;
// The upper limit of samples for one pixel; samplePixel ends sooner once its accumulator has
// settled.
constexpr int kSampleSamples = 56;

}  // namespace

// Gives each of the n workers an inclusive column range. With width 100 and n 3 the starts are 0,
// 32 and 64, so the ranges are 0-31, 32-63 and 64-99. A narrow picture leaves empty ranges: with
// width 8 and n 4 the first three workers get 0 to -1, which thumbWorker skips, and the last takes
// 0-7.
void TKelDraw::splitThumbColumns(int n, int width) {
    // Multiples of 8, so that the coarse passes of neighbouring workers never overlap.
    auto start = [&](int i) { return (i * width / n) / 8 * 8; };
    for (int i = 0; i < n; ++i) {
        TWorkerThread& th = *m_thumb[static_cast<size_t>(i)];
        th.ColFirst = start(i);
        th.ColLast = i == n - 1 ? width - 1 : start(i + 1) - 1;
    }
}

void TKelDraw::beginThumbnail(const TKelDocument& doc) {
    std::shared_ptr<const TPreparedFractal> previous = thumbFractal();
    if (!previous) previous = previewFractal();
    TPrepareOptions options;
    bool noProgressive;
    int threads;
    {
        // Sizes and settings are copied in one hold of the lock, so that they belong together and
        // the preparation below runs without it.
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
    {
        // copyThumbPicture reads m_thumbShown under this lock, so its size must not change outside
        // it. The workers draw into m_thumbPicture and copy finished columns across.
        std::lock_guard lock(m_thumbShownLock);
        m_thumbShown.SetSize(options.Width, options.Height);
    }
    m_thumbGrid.resize(static_cast<size_t>(options.Width) * options.Height);  // StartPixel writes every field
    for (int row = 0; row < options.Height; ++row)
        for (int col = 0; col < options.Width; ++col)
            StartPixel(f, f.Pass, m_thumbGrid[static_cast<size_t>(row) * options.Width + col],
                       f.View.pixelPoint(col, row), static_cast<float>(col - options.Width / 2),
                       static_cast<float>(row - options.Height / 2));
    m_thumbCount = threads;
    splitThumbColumns(threads, options.Width);
    PrepareShading(f.shadingInputs(), f.View, m_thumbShading);
    // thumbWorker doubles this before each pass, so 128 gives limits of 256, 512, 1024 and 2048
    // for blocks of 8, 4, 2 and 1, each capped at the full limit. Starting at the full limit makes
    // all passes run at it.
    m_thumbStart = (noProgressive || f.context().FullIterPreview) ? f.FullLimit : 128;
    m_thumbAborted.store(0, std::memory_order_relaxed);
    {
        // Storing the fractal and testing for a stop share one hold of the lock, so a stop set
        // under it is either seen here or comes after the new fractal is in place.
        std::lock_guard lock(m_mutex);
        m_thumbFractal = fractal;
        // Stopped while it was being prepared.
        if (m_thumbStopped) {
            emit(TThumbDone{});
            return;
        }
    }
    // The count must be set before the first wake: a quick worker could otherwise count itself
    // down before the total is there, and the last one would not be recognised.
    m_thumbRunning.store(m_thumbCount, std::memory_order_release);
    for (int i = 0; i < m_thumbCount; ++i) {
        TWorkerThread& w = *m_thumb[static_cast<size_t>(i)];
        // The loops take the formula as a mutable object, so each worker gets its own clone, set
        // before it wakes.
        w.Formula = f.cloneFormula();
        w.setBusy(true);
        w.wake();
    }
}

void TKelDraw::thumbWorker(TWorkerThread& w) {
    // This reference keeps the fractal alive until the worker ends, even if the member is replaced
    // meanwhile.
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

    // What the window may copy: this worker's columns, as far as they are drawn.
    auto publish = [&] {
        std::lock_guard lock(m_thumbShownLock);
        const size_t bytes = 3 * static_cast<size_t>(w.ColLast - w.ColFirst + 1);
        for (int r = 0; r < height; ++r)
            std::memcpy(m_thumbShown.ScanLine(r) + 3 * w.ColFirst, m_thumbPicture.ScanLine(r) + 3 * w.ColFirst, bytes);
    };
    auto runPass = [&](int c, int32_t limit) {
        pass.Limit = limit;
        // Starts at the lowest row whose whole block fits. With height 100 and c 8 that is row 88,
        // covering 88-95; rows 96-99 wait for the 4-pixel pass, which starts at 96. A height below
        // c gives -c, and the pass draws nothing.
        for (int r = c * (height / c) - c; r >= 0; r -= c) {
            for (int x = w.ColFirst; x <= w.ColLast; x += c) {
                TPixelRec& p = m_thumbGrid[static_cast<size_t>(r) * width + x];
                // Records carry over from pass to pass. A pixel that is done, or already at the
                // limit, is not painted again, and its part of the coarser block keeps the right
                // colour.
                if (!p.Done && p.Count < limit) {
                    f.Loops.Loop(f.L, formula, pass, p);
                    TColorRec col;
                    shade(m_thumbShading, p, view, col);
                    fillBlock(m_thumbPicture, x, r, c, col);
                }
                // The 8-pixel pass does not ask here, so a stop during it waits for the timed
                // check after a row, or for the next pass.
                if (c < 8 && w.stopRequested()) return false;
            }
            const auto now = Clock::now();
            if (now - lastPost >= kThumbCheck) {
                lastPost = now;
                publish();
                emit(TThumbProgress{});
                if (w.stopRequested()) return false;
            }
        }
        // Published before the event, so that a window answering it finds the finished pass.
        publish();
        emit(TThumbProgress{});
        return true;
    };

    if (w.ColFirst <= w.ColLast) {
        for (int c = 8; c >= 1 && !stopped; c /= 2) {
            a = std::min<int64_t>(2 * a, full);
            stopped = !runPass(c, static_cast<int32_t>(a));
        }
        // Four doublings may not reach the full limit. With 5000 the passes end at 2048, and this
        // extra pass carries the pixels still open on to 5000.
        if (!stopped && a < full) stopped = !runPass(1, full);
    }
    // Counted before the running count falls, so that the last worker sees the stops of the
    // others.
    if (stopped) m_thumbAborted.fetch_add(1, std::memory_order_acq_rel);
    w.clearStop();
    w.setBusy(false);
    // Under the lock, as the preview's count: StopThumbRender sees workers or their report.
    std::lock_guard lock(m_mutex);
    // fetch_sub returns the value before the subtraction, so 1 marks the last worker, which alone
    // reports and ends the pool.
    if (m_thumbRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const bool complete = m_thumbAborted.load(std::memory_order_acquire) == 0;
    // A thumbnail stopped because a newer one is wanted reports nothing.
    if (complete || (m_thumbStopped && !m_wantThumb)) emit(TThumbDone{complete});
    poolEnded();
}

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
    // A tenth of the magnified step, but not below 1e-18, however high the zoom.
    m_sampleView.Delta = std::max<Extended>(0.1L * m_sampleView.Step, 1e-18L);
    m_sampleView.Width = m_sampleView.Height = kSampleSize;
    m_sampleFractal = fractal;
    PrepareShading(f.shadingInputs(), m_sampleView, m_sampleShading);
    m_sampleShade = ShadeRoutine(f.Loops.Shade);
    m_sampleLoop = f.Loops.Loop;
    // The preview's double loop was chosen for its own, coarser step. The magnified step may need
    // more digits, so the test is repeated with the largest coordinate the window can reach, and
    // for a Julia set also with its constant.
    if (f.Loops.Double) {
        const Extended reach = m_sampleView.Step * kSampleSize;
        const Extended largest = std::max({std::fabs(centre.Re) + reach, std::fabs(centre.Im) + reach,
                                           f.mandel() ? 0 : std::fabs(f.L.C.Re), f.mandel() ? 0 : std::fabs(f.L.C.Im)});
        if (!DoublePrecisionSuffices(m_sampleView.Step, largest)) m_sampleLoop = loopRoutine(f.FormulaID, f.Loops.Kind);
    }
    m_samplePass = f.Pass;
    m_samplePass.Delta = m_sampleView.Delta;
    int n;
    {
        std::lock_guard lock(m_mutex);
        // No more workers than rows, since each starts with a row of its own.
        n = std::min(m_threadCount, kSampleSize);
    }
    {
        // The window may be copying the finished rows.
        std::lock_guard lock(m_sampleRowLock);
        m_samplePicture.Fill(0);
        m_sampleRowDone.assign(kSampleSize, 0);
        // The first n rows are handed out directly below. With 4 workers they take rows 55 to 52,
        // and the shared counter goes on from 51.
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

// Averages the shaded colours of points spread around the pixel. Each sample starts a fresh
// record, so nothing carries over between samples, and the formula is the worker's own.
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
        m_sampleLoop(f.L, *w.Formula, pass, p);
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
        // A stop may have cut the row short, so it is marked done only when none was requested;
        // copySamplePicture then leaves it out.
        if (!w.stopRequested()) m_sampleRowDone[static_cast<size_t>(row)] = 1;
        // Taken under the lock, so no two workers get the same row. Once the counter is below
        // zero, each worker that draws from it ends its loop.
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

bool TKelDraw::copyThumbPicture(TFastBMP& out) const {
    std::lock_guard lock(m_thumbShownLock);
    // Nothing to copy until the first thumbnail has set the size.
    if (m_thumbShown.Empty()) return false;
    out.SetSize(m_thumbShown.Width(), m_thumbShown.Height());
    std::memcpy(out.Bits(), m_thumbShown.Bits(), m_thumbShown.ImageSize());
    return true;
}

bool TKelDraw::copySamplePicture(TFastBMP& out) const {
    std::lock_guard lock(m_sampleRowLock);
    if (m_sampleRowDone.empty()) return false;
    out.SetSize(kSampleSize, kSampleSize);
    // Rows not yet finished are skipped rather than copied half drawn.
    for (int row = 0; row < kSampleSize; ++row)
        if (m_sampleRowDone[static_cast<size_t>(row)])
            std::memcpy(out.ScanLine(row), m_samplePicture.ScanLine(row), 3 * static_cast<size_t>(kSampleSize));
    return true;
}

}  // namespace kel
