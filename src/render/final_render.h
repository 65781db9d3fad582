#pragma once

// The final render: the current parameters at any size with supersampling, optionally
// with an alpha plane for hidden regions or as a depth map, by render threads that take
// whole rows from the top of the picture down. A stopped render resumes where each
// thread stopped and gives the same picture as an uninterrupted one.
//
//   TFinalRender render(engine);
//   TRenderOptions opt;  opt.Threads = 2;
//   if (!render.Render(800, 600, opt)) report(render.lastError());
//   render.Wait();                    // or count kMsgRenderRow messages
//   SaveRenderPng(render.Picture, "a.png", render.alphaUsed() ? &render.Alpha : nullptr);
//
// Memory: the picture, the alpha plane and one pixel record per thread.

#include "engine/kel_draw.h"
#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"
#include "shading/compositor_state.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kel {

struct TAAMode {
    const char* Text;
    int Samples;
    bool Adaptive;
    int MinBeforeTest;  // the test runs once the sample index exceeds this
    double Threshold;
};

inline constexpr int kAAModeCount = 8;
inline constexpr std::array<TAAMode, kAAModeCount> kAAModes{{
    {"No Antialias", 1, false, 0, 0},
    {"5 samples", 5, false, 0, 0},
    {"Adaptive 25", 25, true, 3, 2.5},
    {"Adaptive 49", 49, true, 7, 6.0},
    {"25 samples", 25, false, 0, 0},
    {"49 samples", 49, false, 0, 0},
    {"Adaptive 97", 97, true, 7, 4.0},
    {"97 samples", 97, false, 0, 0},
}};

struct TSampleOffset {
    double X, Y;  // in pixels, along the real and the imaginary axis
};
inline constexpr int kSampleOffsetCount = 97;
extern const std::array<TSampleOffset, kSampleOffsetCount> kSampleOffsets;

// Running mean of the sampled colours and, for adaptive modes, the per-channel sums of
// (value - old mean)(value - new mean).
struct TSampleAccumulator {
    double Mean[3] = {0, 0, 0};
    double Dev[3] = {0, 0, 0};
    double Visible[3] = {0, 0, 0};  // sums of the visible samples' channels
    int Taken = 0;
    int VisibleCount = 0;

    void add(TColorRec c, bool visible);
    // True when an adaptive run may stop after the sample just added (index Taken - 1).
    bool settled(int minBeforeTest, double threshold) const;
    // The rounded running mean.
    TColorRec mean() const;
    // The rounded average of the visible samples (black when none) and its alpha.
    TColorRec visibleMean() const;
    uint8_t alpha() const;
};

// Whether a sample shows in an alpha-mask render: caught by a trap, or in a region that
// is shown, or, outside the In Set region, on the boundary band (step x BndThickness > DistF).
bool SampleVisible(const TPixelRec& p, const std::array<bool, 3>& showRegions, double step, double bndThickness);

// Whether the parameters hide any region (an alpha mask is then worth having).
inline bool AnyRegionHidden(const TKelParams& p) {
    return !p.ShowRegions[0] || !p.ShowRegions[1] || !p.ShowRegions[2];
}

// Render options of the options window.
struct TRenderOptions {
    int Threads = 0;  // 0: the engine's processor count
    int AAMode = 2;
    bool Alpha = false;
    bool DepthMap = false;
    bool Normalize = true;
    bool Invert = false;
    bool PreviewComplete = false;  // the preview grid is complete (depth range from it)
    bool CropRender = false;
    int PreAspectH = 4, PreAspectV = 3;
    // Render threads at idle priority keep a window responsive; an unattended batch has
    // no window and keeps the normal priority.
    bool IdlePriority = true;
};

// "%d:%.2d:%.2d:%.2d " of whole seconds (days, hours, minutes, seconds).
std::string FormatDuration(double seconds);
// "##0.000% ".
std::string FormatProgress(double percent);

class TFinalRender {
public:
    explicit TFinalRender(TKelDraw& engine);
    ~TFinalRender();
    TFinalRender(const TFinalRender&) = delete;
    TFinalRender& operator=(const TFinalRender&) = delete;

    // The render picture (initially 640 x 480, black) and its alpha plane.
    TFastBMP Picture;
    TAlphaPlane Alpha;

    // Render from the start: sizes the picture (a new size drops the alpha plane), prepares
    // the formula, the view, the shading and the loops and starts the threads. False when
    // the formula refuses its parameters (lastError() says so); nothing runs then.
    bool Render(int width, int height, const TRenderOptions& options);
    // Continues a stopped render with the options' thread count and anti-aliasing mode.
    bool Resume(const TRenderOptions& options);
    // Terminates every render thread and waits for it; the render can be resumed.
    void StopRenderThreads();
    // Blocks until every render thread has ended.
    void Wait();

    // The render view for a picture of width x height.
    void SetRenderView(int width, int height, int preAspectH, int preAspectV, bool cropRender);
    void SetAntiAlias(int mode);
    const TViewRec& view() const { return m_view; }

    bool running() const;
    bool complete() const { return m_rowsFinished.load(std::memory_order_acquire) >= Picture.Height(); }
    bool alphaUsed() const { return m_alphaOn; }
    int rowsFinished() const { return m_rowsFinished.load(std::memory_order_acquire); }
    // (rows finished * W + the threads' current columns) / (W * H) * 100.
    double progressPercent() const;
    // Seconds of every run of this render so far, and the estimate of the rest.
    double elapsedSeconds() const;
    double remainingSeconds() const;
    const std::string& lastError() const { return m_error; }
    int threadCount() const { return m_threads; }

private:
    struct TSlot {
        std::atomic<int> Row{-1};
        std::atomic<int> Column{0};
        std::atomic<bool> Finished{false};
        std::atomic<bool> Active{false};
        std::atomic<bool> StopAfterRow{false};
    };

    void prepareRun(const TRenderOptions& options);
    void startThreads(bool resume);
    void threadBody(int slot, TFormula& f);
    // Renders one row from the slot's column; false when terminated within it.
    bool renderRow(int slot, int row, TFormula& f, TPixelRec& rec);
    void startSample(TPixelRec& rec, const TComplex& pos, float pixU, float pixV) const;
    int takeRow();
    void joinAll();
    double lastRunSeconds() const;

    TKelDraw& E;
    TViewRec m_view;
    TShadingState m_shading;
    TShadeRoutine m_shade = nullptr;
    TLoopRoutine m_loop = nullptr;
    TPassParams m_pass;
    TAAMode m_aa = kAAModes[2];
    bool m_alphaOn = false;
    bool m_depth = false;
    bool m_mandel = false;
    bool m_started = false;
    bool m_idle = true;
    std::array<bool, 3> m_showRegions{true, true, true};
    double m_bndThickness = 0;
    int m_threads = 1;
    int m_prevThreads = 0;
    int m_nextRow = 0;  // guarded by E.RowLock

    std::array<TSlot, kMaxThreads> m_slots;
    std::vector<std::thread> m_running;
    std::atomic<bool> m_terminate{false};
    std::atomic<int> m_rowsFinished{0};
    std::atomic<int> m_activeThreads{0};

    std::chrono::steady_clock::time_point m_runStart;
    double m_earlierSeconds = 0;
    std::atomic<int64_t> m_endTicks{0};  // steady-clock ticks at the end of the last run, 0 while running
    std::string m_error;
};

}  // namespace kel
