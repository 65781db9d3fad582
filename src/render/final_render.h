#pragma once

// The final render: a prepared fractal at any size with supersampling, optionally with an
// alpha plane for hidden regions or as a depth map, by render threads that take whole
// rows from the top of the picture down. A stopped render resumes where each thread
// stopped and gives the same picture as an uninterrupted one.
//
//   TPrepareOptions po;  po.Purpose = TPreparePurpose::Final;  po.Width = 800;  po.Height = 600;
//   auto fractal = PrepareFractal(doc, po);
//   TFinalRender render(listener);
//   TRenderOptions opt;  opt.Threads = 2;
//   if (!render.Render(fractal, opt)) report(render.lastError());
//   render.Wait();                    // or wait for TRenderDone
//   SaveRenderPng(render.Picture, "a.png", render.alphaUsed() ? &render.Alpha : nullptr);
//
// Memory: the picture, the alpha plane and one pixel record per thread.

#include "engine/prepared_fractal.h"
#include "engine/simd_loops.h"
#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"
#include "render/anti_alias.h"
#include "render/render_events.h"
#include "shading/compositor_state.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kel {

inline constexpr int kMaxThreads = 25;

// The processor count, 1 to kMaxThreads.
int DetectProcessorCount();

// Render options of the render window.
struct TRenderOptions {
    int Threads = 0;  // 0: the processor count
    int AAMode = 2;
    bool Alpha = false;
    // Depth map: the range from the depth grid when Normalize is on and a grid is given,
    // otherwise from the iteration limit; Invert swaps near and far.
    bool Normalize = true;
    bool Invert = false;
    const TPixelRec* DepthGrid = nullptr;  // read only while Render starts
    size_t DepthGridSize = 0;
    // Render threads at idle priority keep a window responsive; an unattended batch has
    // no window and keeps the normal priority.
    bool IdlePriority = true;
};

// Test support: whether renders started from now on write the rows mirrored in the real
// axis from the orbits of their partner rows where the view allows it (on by default; it
// changes no pixel, only the time taken).
void SetFinalRenderMirror(bool on);

// "%d:%.2d:%.2d:%.2d " of whole seconds (days, hours, minutes, seconds).
std::string FormatDuration(double seconds);
// "##0.000% ".
std::string FormatProgress(double percent);

class TFinalRender {
public:
    explicit TFinalRender(TRenderListener listener = {});
    ~TFinalRender();
    TFinalRender(const TFinalRender&) = delete;
    TFinalRender& operator=(const TFinalRender&) = delete;

    // The render picture (initially 640 x 480, black) and its alpha plane. Read them while
    // no render thread runs.
    TFastBMP Picture;
    TAlphaPlane Alpha;

    // Render from the start: sizes the picture (a new size drops the alpha plane), prepares
    // the shading and starts the threads. False when the fractal is not valid (lastError()
    // says so); nothing runs then.
    bool Render(std::shared_ptr<const TPreparedFractal> fractal, const TRenderOptions& options);
    // Continues a stopped render with the options' thread count and anti-aliasing mode.
    bool Resume(const TRenderOptions& options);
    // Terminates every render thread and waits for it; the render can be resumed.
    void StopRenderThreads();
    // Blocks until every render thread has ended.
    void Wait();

    const TViewRec& view() const;
    const TAAMode& antiAlias() const { return m_aa; }

    bool running() const;
    bool complete() const { return m_rowsFinished.load(std::memory_order_acquire) >= Picture.Height(); }
    bool alphaUsed() const { return m_alphaOn; }
    int rowsFinished() const { return m_rowsFinished.load(std::memory_order_acquire); }
    // True once picture row `row` (storage order) is finished in this render. A window may
    // copy such a row while the other rows are still being rendered.
    bool rowFinished(int row) const {
        return row >= 0 && row < m_rowDoneCount && m_rowDone[static_cast<size_t>(row)].load(std::memory_order_acquire);
    }
    // (rows finished * W + the threads' current columns) / (W * H) * 100.
    double progressPercent() const;
    // Seconds of every run of this render so far, and the estimate of the rest.
    double elapsedSeconds() const;
    double remainingSeconds() const;
    const std::string& lastError() const { return m_error; }
    int threadCount() const { return m_threads; }
    // Whether this render writes mirrored rows from their partners' orbits.
    bool mirrorsRows() const { return m_mirrorBatch != nullptr; }
    const std::shared_ptr<const TPreparedFractal>& fractal() const { return m_fractal; }

private:
    struct TSlot {
        std::atomic<int> Row{-1};
        std::atomic<int> Column{0};
        std::atomic<bool> Finished{false};
        std::atomic<bool> Active{false};
        std::atomic<bool> StopAfterRow{false};
        // The row mirrored in the real axis that this slot writes with its row, or -1.
        std::atomic<int> Partner{-1};
    };

    void prepareRun(const TRenderOptions& options);
    void startThreads(bool resume);
    void threadBody(int slot, TFormula& f);
    // Renders one row from the slot's column into the thread's records `recs` (room for
    // kRowBatch) and their addresses `ptrs`; false when terminated within it.
    static constexpr int kRowBatch = 128;
    bool renderRow(int slot, int row, TFormula& f, TPixelRec* recs, TPixelRec** ptrs);
    // The next free row from the top down for slot `s`, with the row mirrored in the real
    // axis as its partner where the mirror is taken; negative when none is left.
    int takeRow(TSlot& s);
    int mirrorRow(int row) const;
    void joinAll();
    double lastRunSeconds() const;
    void emit(const TRenderEvent& e) const {
        if (m_listener) m_listener(e);
    }

    TRenderListener m_listener;
    std::shared_ptr<const TPreparedFractal> m_fractal;
    TShadingState m_shading;
    TShadeRoutine m_shade = nullptr;
    TLoopRoutine m_loop = nullptr;
    TBatchRoutine m_batch = nullptr;  // the double path, several records at once
    // The double path's batch that also gives the records of the pixels mirrored in the
    // real axis: set when the view is symmetric about the axis and the render takes one
    // sample per pixel.
    TMirrorBatchRoutine m_mirrorBatch = nullptr;
    TPassParams m_pass;
    std::vector<TComplex> m_columns;  // the column parts of the plane points
    TAAMode m_aa = kAAModes[2];
    bool m_alphaOn = false;
    bool m_started = false;
    bool m_idle = true;
    int m_threads = 1;
    int m_prevThreads = 0;
    std::mutex m_rowLock;
    int m_nextRow = 0;  // guarded by m_rowLock
    std::vector<uint8_t> m_rowClaimed;  // rows handed out (as rows or partners); guarded by m_rowLock

    std::array<TSlot, kMaxThreads> m_slots;
    std::vector<std::thread> m_running;
    std::atomic<bool> m_terminate{false};
    std::atomic<int> m_rowsFinished{0};
    // One flag per picture row; allocated by Render before its threads start.
    std::unique_ptr<std::atomic<bool>[]> m_rowDone;
    int m_rowDoneCount = 0;
    std::atomic<int> m_activeThreads{0};

    std::chrono::steady_clock::time_point m_runStart;
    double m_earlierSeconds = 0;
    std::atomic<int64_t> m_endTicks{0};  // steady-clock ticks at the end of the last run, 0 while running
    std::string m_error;
};

}  // namespace kel
