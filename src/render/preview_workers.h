#pragma once

// The persistent worker pools of the engine: the progressive preview (tiles of 64 x 48
// pixels, block passes 16, 8, 4, 2, 1 with rising limits), the thumbnail explorer, the
// sample window and the recolour pass.
//
//   TPreviewWorkers workers(engine, &thumbPicture);
//   workers.StartPreview();                  // UI thread; returns at once
//   ... on kMsgPreviewDone: workers.OnPreviewDone();   // restarts or finishes
//   ... a colour change:    workers.StartRecolour();
//
// Every Start and Stop call comes from one thread (the window's). Workers never call
// the window; they post the messages of notifications.h through the engine's listener.
//
// Exclusion rules that keep the workers from reading what another pool writes:
// a recolour never runs while preview workers run (it is deferred until the preview has
// ended and started by OnPreviewDone); a preview start waits for running recolour and
// thumbnail workers to stop; the preview writes its small copy into the thumbnail
// picture only while ExploreMode is off, and the thumbnail pool runs only while it is on.

#include "engine/kel_draw.h"
#include "picture/fast_bmp.h"
#include "shading/compositor_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kel {

// Preview settings kept in the settings file.
struct TPreviewSettings {
    int PreAspectH = 4;
    int PreAspectV = 3;
    bool ExploreMode = true;
    bool JuliaNoProgMaxits = false;
};

// The part of the preview grid that has the picture's aspect ratio; bounds inclusive.
struct TViewRect {
    int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
    bool ClearStrip = false;  // coarse blocks overran the right edge: clear the strip after the preview
    int width() const { return X1 - X0 + 1; }
    int height() const { return Y1 - Y0 + 1; }
};

// Aspect ratio clamped to 8:1 .. 1:8 (both sides at least 1).
void ClampAspect(int& h, int& v);
TViewRect PreviewRect(int gridWidth, int gridHeight, int aspectH, int aspectV);

struct TTileRec {
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    int Block = 16;
    uint8_t Taken = 0;
    uint8_t Done = 0;
};

// Tiles of the rectangle, top tile row first, each row left to right.
std::vector<TTileRec> MakeTiles(const TViewRect& rect);

// A worker's statistics of its last run.
struct TWorkerStats {
    int32_t MaxCount = 0;
    int64_t Escaped = 0, Attracted = 0, InSet = 0, Trapped = 0, Finished = 0;
};

enum class TWorkerPriority { Idle, Lowest };

class TPreviewWorkers;

// One persistent worker: sleeps until woken, runs its pool's routine, sleeps again.
class TPreThread {
public:
    using TRoutine = void (TPreviewWorkers::*)(TPreThread&);

    TPreThread(TPreviewWorkers& owner, TRoutine routine, int index, TWorkerPriority priority);
    ~TPreThread();
    TPreThread(const TPreThread&) = delete;
    TPreThread& operator=(const TPreThread&) = delete;

    // Clears the stop request and lets the routine run once.
    void wake();
    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    bool busy() const { return m_busy.load(std::memory_order_acquire); }
    void setBusy(bool on) { m_busy.store(on, std::memory_order_release); }
    void clearStop() { m_stop.store(false, std::memory_order_relaxed); }

    const int Index;
    std::unique_ptr<TFormula> Formula;
    int ColFirst = 0, ColLast = -1;  // thumbnail and recolour workers
    int Row = 0;                     // sample workers: the row in hand
    TWorkerStats Stats;

private:
    void execute();

    TPreviewWorkers& m_owner;
    TRoutine m_routine;
    TWorkerPriority m_priority;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
    bool m_terminated = false;
    std::thread m_thread;
};

class TPreviewWorkers {
public:
    // thumbPicture may be null (no thumbnail); it is owned by the caller.
    explicit TPreviewWorkers(TKelDraw& engine, TFastBMP* thumbPicture = nullptr);
    // Suspends the preview, stops every worker and joins them.
    ~TPreviewWorkers();
    TPreviewWorkers(const TPreviewWorkers&) = delete;
    TPreviewWorkers& operator=(const TPreviewWorkers&) = delete;

    TPreviewSettings Settings;

    void StartPreview();
    void StopPreview();
    void StartThumbRender();
    void StopThumbRender();
    void StartRecolour();
    void SetThreadCount(int n);
    // Sums the preview workers' statistics into the engine's PreviewStats.
    void CollectStats();

    // The sample window: a 56 x 56 anti-aliased piece of the preview around (column, row)
    // of the preview grid, magnified by zoom (1..12).
    void StartSampleRender(int column, int row, double zoom);
    void StopSampleRender();
    TFastBMP SamplePicture;

    // The window's side of the restart protocol, for kMsgPreviewDone, kMsgThumbDone and the
    // sample timer. OnPreviewDone restarts an aborted preview, or collects the statistics
    // and runs a recolour that was deferred; it answers what it did.
    enum class TPreviewEvent { Ignored, Restarted, Finished, FinishedAndRecoloured };
    TPreviewEvent OnPreviewDone();
    bool OnThumbDone();
    bool OnSampleTimer();

    // The preview-suspended flag: set while a final render runs and by the destructor;
    // preview workers then post no kMsgPreviewDone.
    void SetPreviewSuspended(bool on) { m_suspended.store(on, std::memory_order_release); }
    bool previewSuspended() const { return m_suspended.load(std::memory_order_acquire); }

    bool previewRunning() const { return m_previewRunning.load(std::memory_order_acquire) > 0; }
    bool thumbRunning() const { return m_thumbRunning.load(std::memory_order_acquire) > 0; }
    bool recolourRunning() const { return m_recolourRunning.load(std::memory_order_acquire) > 0; }
    bool sampleRunning() const { return m_sampleRunning.load(std::memory_order_acquire) > 0; }
    int previewAborted() const { return m_previewAborted.load(std::memory_order_acquire); }
    int thumbAborted() const { return m_thumbAborted.load(std::memory_order_acquire); }
    // True once a preview has run every pass of every tile.
    bool previewComplete() const { return m_previewStarted && !m_previewRestart && !previewRunning() && previewAborted() == 0; }
    // A recolour was asked for while one ran; the window reads it when the recolour ends.
    bool recolourAgain() const { return m_recolourAgain.load(std::memory_order_acquire); }
    // True once every tile has finished its 16-pixel pass (a complete coarse picture).
    bool coarsePassDone() const {
        return m_coarseTiles.load(std::memory_order_acquire) >= static_cast<int>(m_tiles.size());
    }
    int previewThreadCount() const { return m_previewCount; }
    int thumbThreadCount() const { return m_thumbCount; }
    int recolourThreadCount() const { return m_recolourCount; }

    // Waits (sleeping between checks) until no worker of any pool runs.
    void WaitIdle();

    TFastBMP& picture() { return m_picture; }
    const TFastBMP& picture() const { return m_picture; }
    const TViewRect& viewRect() const { return m_rect; }
    const std::vector<TTileRec>& tiles() const { return m_tiles; }
    // Paints the strip right of a narrow view rectangle (colour R*65536 + G*256 + B).
    void ClearRightStrip(uint32_t colour);

private:
    friend class TPreThread;

    void previewWorker(TPreThread& w);
    void thumbWorker(TPreThread& w);
    void recolourWorker(TPreThread& w);
    void sampleWorker(TPreThread& w);

    TTileRec* takeTile();
    void releaseTile(TTileRec& t, bool done);
    void lockTiles();
    void unlockTiles() { m_tileLock.clear(std::memory_order_release); }
    void updateGeometry();
    void splitColumns();
    void waitFor(const std::atomic<int>& counter);
    void notifyIdle();
    void stopRecolourAndWait();
    void samplePixel(TPreThread& w, int column, int row);

    TKelDraw& E;
    TFastBMP* m_thumbPicture;
    TFastBMP m_picture;

    std::vector<std::unique_ptr<TPreThread>> m_preview, m_thumb, m_sample, m_recolour;
    int m_previewCount = 1, m_thumbCount = 1, m_recolourCount = 1, m_sampleCount = 1;

    TViewRect m_rect;
    std::vector<TTileRec> m_tiles;
    size_t m_handOut = 0;
    std::atomic_flag m_tileLock = ATOMIC_FLAG_INIT;

    // What the preview workers read, fixed by StartPreview while none runs.
    TShadingState m_previewShading;
    TShadeRoutine m_previewShade = nullptr;
    TLoopRoutine m_previewLoop = nullptr;
    int32_t m_fullLimit = 0, m_startLimit = 0;
    TPassParams m_pass;
    bool m_thumbCopy = false;

    TShadingState m_thumbShading;
    TShadeRoutine m_thumbShade = nullptr;
    TLoopRoutine m_thumbLoop = nullptr;
    int32_t m_thumbStart = 128;

    TShadingState m_recolourShading;
    TShadeRoutine m_recolourShade = nullptr;

    TShadingState m_sampleShading;
    TShadeRoutine m_sampleShade = nullptr;
    TLoopRoutine m_sampleLoop = nullptr;
    TViewRec m_sampleView;
    TPassParams m_samplePass;
    int m_sampleNextRow = 0;  // guarded by E.RowLock
    bool m_sampleRestart = false;
    int m_sampleColumn = 0, m_sampleRowPos = 0;
    double m_sampleZoom = 1;

    std::atomic<int> m_previewRunning{0}, m_previewAborted{0};
    std::atomic<int> m_thumbRunning{0}, m_thumbAborted{0};
    std::atomic<int> m_coarseTiles{0};  // tiles past their 16-pixel pass
    std::atomic<int> m_recolourRunning{0};
    std::atomic<int> m_sampleRunning{0};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_recolourAgain{false};
    bool m_previewStarted = false;   // the last start woke the workers
    bool m_previewRestart = false;   // a start found workers running and only stopped them
    bool m_thumbRestart = false;
    bool m_recolourDeferred = false;  // a recolour was asked for while the preview ran

    std::mutex m_idleMutex;
    std::condition_variable m_idleCv;
};

}  // namespace kel
