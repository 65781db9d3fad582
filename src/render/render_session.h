#pragma once

// TKelDraw, the render session: the worker pools of one window (progressive preview,
// thumbnail explorer, sample window, recolour) and its final render, each fed with a
// copy of the document.
//
//   TKelDraw session([&](const TRenderEvent& e) { window.post(e); });
//   session.StartPreview(doc);       // returns at once; restarts a running preview
//   session.StartRecolour(doc);      // a colour change: reshades the stored results
//   session.startFinalRender(doc, request);
//   ... on TPreviewDone: paint session.previewPicture()
//
// Every start returns at once, and so does every stop but the final render's (which joins
// its threads): a control thread of the session stops what has to stop, prepares the new
// fractal and wakes the workers, so a restart never waits on the window. The rules that keep a pool from reading what another writes live there:
// - a recolour never runs while preview workers write the records it reads; asked for
//   during a preview, it runs when the preview ends (with the newest colours);
// - the preview writes its small copy into the thumbnail picture only while explore mode
//   is off, and the thumbnail pool runs only while it is on;
// - every pass reads an immutable prepared fractal, so a final render, the thumbnail and
//   the sample window may run beside the preview.
// Pictures, grids and statistics are read by the window only after the matching done
// event and before it starts that pool again; the preview picture may also be copied
// while the preview runs, with copyPreviewPicture.

#include "engine/prepared_fractal.h"
#include "picture/fast_bmp.h"
#include "render/final_render.h"
#include "render/render_events.h"
#include "render/tiles.h"
#include "render/worker_thread.h"
#include "shading/compositor.h"
#include "shading/compositor_state.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kel {

// Preview settings kept in the settings file.
struct TPreviewSettings {
    int PreAspectH = 4;
    int PreAspectV = 3;
    bool ExploreMode = true;
    bool JuliaNoProgMaxits = false;
    TPrecision Precision = TPrecision::Auto;  // previews, samples and final renders
};

// A final render as the render window asks for it.
struct TFinalRenderRequest {
    int Width = 640, Height = 480;
    bool CropRender = false;
    bool DepthMap = false;
    TRenderOptions Options;  // DepthGrid is filled by the session from a complete preview
};

class TKelDraw {
public:
    // threads 0: the processor count.
    explicit TKelDraw(TRenderListener listener = {}, int threads = 0);
    // Stops every worker and the final render and joins them.
    ~TKelDraw();
    TKelDraw(const TKelDraw&) = delete;
    TKelDraw& operator=(const TKelDraw&) = delete;

    // Sizes and settings apply from the next start of the pools they concern.
    // 0: 800 x 600 (thumbnail 200 x 150), 1: 640 x 480 (200 x 150), 2: 960 x 720 (240 x 180).
    void setPreviewSize(int option);
    void setPreviewSettings(const TPreviewSettings& settings);
    void setThumbScale(Extended scale);
    // The environment map of lit pictures, from the next start of a preview, recolour or
    // final render on (null: none). Passes that run keep the map they started with.
    void setEnvMap(std::shared_ptr<const TEnvMap> map);
    std::shared_ptr<const TEnvMap> envMap() const;
    // Workers per pool, 1 to the number created (the processor count or `threads`).
    void SetThreadCount(int n);
    int previewWidth() const { return m_previewWidth; }
    int previewHeight() const { return m_previewHeight; }
    int thumbWidth() const { return m_thumbWidth; }
    int thumbHeight() const { return m_thumbHeight; }
    int threadCount() const { return m_threadCount; }
    int maxThreadCount() const { return static_cast<int>(m_preview.size()); }

    void StartPreview(const TKelDocument& doc);
    void StopPreview();
    void StartRecolour(const TKelDocument& doc);
    void StartThumbRender(const TKelDocument& doc);
    void StopThumbRender();
    // The sample window: a 56 x 56 anti-aliased piece of the preview around (column, row)
    // of the preview grid, magnified by zoom (1..12).
    void StartSampleRender(int column, int row, double zoom);
    void StopSampleRender();
    void startFinalRender(const TKelDocument& doc, const TFinalRenderRequest& request);
    // Stops the render threads; the render can be resumed. Every start ends with one
    // TRenderDone, also when it is stopped before its threads began.
    void stopFinalRender();
    bool resumeFinalRender(const TRenderOptions& options);

    // Until nothing is asked for and no pool or render thread runs.
    void waitIdle();

    bool previewRunning() const { return m_previewRunning.load(std::memory_order_acquire) > 0; }
    bool thumbRunning() const { return m_thumbRunning.load(std::memory_order_acquire) > 0; }
    bool recolourRunning() const { return m_recolourRunning.load(std::memory_order_acquire) > 0; }
    bool sampleRunning() const { return m_sampleRunning.load(std::memory_order_acquire) > 0; }
    // True once every tile has finished its 16-pixel pass (a complete coarse picture).
    bool coarsePassDone() const;
    // Pixels of the running preview computed so far, counted from the passes its tiles
    // have finished (a tile at block size b has computed one pixel of each 2b x 2b
    // square); the whole picture region once it is complete. For a progress display.
    int64_t previewPixelsDone() const;

    // Results; see the rule above on when to read them.
    const TFastBMP& previewPicture() const { return m_picture; }
    const TFastBMP& thumbPicture() const { return m_thumbPicture; }
    const TFastBMP& samplePicture() const { return m_samplePicture; }
    TFinalRender& finalRender() { return m_final; }
    const TFinalRender& finalRender() const { return m_final; }
    const std::vector<TPixelRec>& previewGrid() const { return m_grid; }
    const TViewRect& viewRect() const { return m_rect; }
    std::shared_ptr<const TPreparedFractal> previewFractal() const;
    std::shared_ptr<const TPreparedFractal> thumbFractal() const;
    // The shading the preview picture was last coloured with.
    const TShadingState& previewShading() const { return m_previewShading; }
    // True once a preview has run every pass of every tile.
    bool previewComplete() const;
    TRegionStats previewStats() const;
    // The inspector's text for a pixel of the preview grid (the record of the block that
    // covers it while the preview is coarse).
    std::string PixelInfo(int column, int row) const;
    // Copies into `out` (sized to the preview) what may be read of the preview picture at
    // any time: every tile that no worker holds and the margins around the view
    // rectangle; the parts being written keep what `out` had. False, and `out` unchanged,
    // while a recolour rewrites the picture or before the first preview.
    bool copyPreviewPicture(TFastBMP& out) const;
    // Copies into `out` the explorer's thumbnail as its workers last showed it (at each
    // TThumbProgress). False before the first explorer thumbnail.
    bool copyThumbPicture(TFastBMP& out) const;
    // Copies into `out` (56 x 56) the rows of the sample that are finished; the others
    // keep what `out` had. False before the first sample render.
    bool copySamplePicture(TFastBMP& out) const;
    // Paints the strip right of a narrow view rectangle (colour R*65536 + G*256 + B).
    void clearRightStrip(uint32_t colour);

private:
    struct TSampleRequest {
        int Column = 0, Row = 0;
        double Zoom = 1;
    };
    struct TFinalRequest {
        TKelDocument Doc;
        TFinalRenderRequest Request;
        uint64_t Generation = 0;  // m_finalGeneration when it was asked for
    };
    // A document waiting for its pool, with the order in which it was asked for.
    struct TPending {
        TKelDocument Doc;
        uint64_t Seq = 0;
    };

    void emit(const TRenderEvent& e) const {
        if (m_listener) m_listener(e);
    }
    void control();
    // One step of the control thread, called with m_mutex held; true when it started
    // something (it may unlock meanwhile).
    bool step(std::unique_lock<std::mutex>& lock);
    void beginPreview(const TKelDocument& doc);
    void beginRecolour(const TKelDocument& doc);
    void beginThumbnail(const TKelDocument& doc);
    void beginSample(const TSampleRequest& request);
    void beginFinal(const TFinalRequest& request);
    void stopPool(std::vector<std::unique_ptr<TWorkerThread>>& pool);
    void poolEnded();  // wakes the control thread and waitIdle
    bool idleLocked() const;

    void previewWorker(TWorkerThread& w);
    void thumbWorker(TWorkerThread& w);
    void recolourWorker(TWorkerThread& w);
    void sampleWorker(TWorkerThread& w);
    void samplePixel(TWorkerThread& w, int column, int row);
    TTileRec* takeTile();
    void releaseTile(TTileRec& t, bool done);
    void lockTiles() const;
    void unlockTiles() const { m_tileLock.clear(std::memory_order_release); }
    // Column ranges of the thumbnail workers; set while that pool is idle.
    void splitThumbColumns(int workers, int width);
    const TPixelRec& coveringRecord(int column, int row) const;
    // Start values of the record at (column, row) of the preview grid.
    void startRecord(const TPreparedFractal& f, int column, int row);
    // Start values of a tile's records before a pass at `block` runs on it: the 16-pixel
    // pass needs only its block corners, the finer ones every record.
    void fillTileRecords(const TPreparedFractal& f, TTileRec& t, int block);

    TRenderListener m_listener;
    int m_previewWidth = 800, m_previewHeight = 600;
    int m_thumbWidth = 200, m_thumbHeight = 150;
    Extended m_thumbScale = 2.5L;
    int m_threadCount = 1;

    // Requests, guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;       // the control thread waits here
    std::condition_variable m_idleCv;   // waitIdle waits here
    bool m_quit = false;
    uint64_t m_seq = 0;
    std::optional<TPending> m_wantPreview, m_wantRecolour, m_wantThumb;
    std::optional<TSampleRequest> m_wantSample;
    std::optional<TFinalRequest> m_wantFinal;
    uint64_t m_finalGeneration = 0;  // counts final render starts and stops
    bool m_previewStopped = false;  // a stop request without a restart: report the end
    bool m_thumbStopped = false;
    bool m_starting = false;        // the control thread is preparing a pool
    bool m_previewStarting = false; // ... and that pool is the preview's
    bool m_thumbStarting = false;   // ... or the thumbnail's
    TPreviewSettings m_settings;
    std::shared_ptr<const TEnvMap> m_envMap;
    std::shared_ptr<const TPreparedFractal> m_previewFractal, m_thumbFractal;
    bool m_previewComplete = false;
    TRegionStats m_stats;

    // Written by the control thread while the pools they concern are idle.
    TFastBMP m_picture, m_thumbPicture, m_samplePicture;
    std::vector<TPixelRec> m_grid, m_thumbGrid;
    TViewRect m_rect;
    std::vector<TTileRec> m_tiles;
    std::tuple<int, int, TViewRect> m_marginsFilled{0, 0, TViewRect{}};  // grid size and rectangle
    // Guards the picture's size and the tile list against copyPreviewPicture; the tiles'
    // flags are guarded by the tile lock.
    mutable std::mutex m_pictureMutex;
    bool m_recolourWriting = false;  // guarded by m_pictureMutex
    size_t m_handOut = 0;
    mutable std::atomic_flag m_tileLock = ATOMIC_FLAG_INIT;
    std::atomic<int> m_coarseTiles{0};
    int m_previewCount = 1;
    TShadingState m_previewShading;
    TShadeRoutine m_previewShade = nullptr;
    int32_t m_fullLimit = 1, m_startLimit = 1;
    bool m_thumbCopy = false;
    std::vector<TRegionStats> m_workerStats;

    // The colouring of the last recolour, and its tables (the fractal's own when its
    // gradients are the document's).
    std::unique_ptr<TKelDocument> m_recolourDoc;
    std::shared_ptr<const TGradientTables> m_recolourTables;
    TShadingState m_recolourShading;
    std::shared_ptr<const TEnvMap> m_recolourEnvMap;
    TShadeRoutine m_recolourShade = nullptr;
    // The recolour workers take rows, a few at a time, from the top of the rectangle.
    std::atomic<int> m_recolourNextRow{0};
    std::atomic<bool> m_recolourStopped{false};
    // A lit recolour records each pixel of the view rectangle (row by row); a later one
    // whose RelightKey, preview records and environment map are the same relights from
    // the record. Written by the control thread and the recolour workers, one at a time.
    enum class TRecolourKind { Shade, Record, Relight };
    TRecolourKind m_recolourKind = TRecolourKind::Shade;
    std::vector<TRelightPixel> m_relight;
    std::unique_ptr<TKelDocument> m_relightKey;
    std::shared_ptr<const TEnvMap> m_relightEnvMap;
    uint64_t m_relightPreview = 0;  // the m_previewGeneration recorded
    bool m_relightValid = false;
    // Whether the picture's fog-free pixels (those a relight finds settled) may show fog,
    // whether the last recolour fogged them, and whether this one rewrites them.
    bool m_relightFogShown = false, m_relightFogWritten = false, m_relightRewriteSettled = true;
    uint64_t m_previewGeneration = 0;  // counts the previews begun: their records change

    TShadingState m_thumbShading;
    // The explorer's thumbnail as far as its workers have published it, for the window.
    mutable std::mutex m_thumbShownLock;
    TFastBMP m_thumbShown;  // guarded by m_thumbShownLock
    int32_t m_thumbStart = 128;
    int m_thumbCount = 1;

    std::shared_ptr<const TPreparedFractal> m_sampleFractal;
    TShadingState m_sampleShading;
    TShadeRoutine m_sampleShade = nullptr;
    TLoopRoutine m_sampleLoop = nullptr;  // the preview's, or extended where the zoom leaves double behind
    TPassParams m_samplePass;
    TViewRec m_sampleView;
    mutable std::mutex m_sampleRowLock;
    int m_sampleNextRow = 0;  // guarded by m_sampleRowLock
    std::vector<uint8_t> m_sampleRowDone;  // guarded by m_sampleRowLock, as are the picture's size and clearing

    std::atomic<int> m_previewRunning{0}, m_previewAborted{0};
    std::atomic<int> m_thumbRunning{0}, m_thumbAborted{0};
    std::atomic<int> m_recolourRunning{0};
    std::atomic<int> m_sampleRunning{0};

    std::mutex m_finalMutex;  // serialises starting, stopping and resuming the final render
    TFinalRender m_final;

    std::vector<std::unique_ptr<TWorkerThread>> m_preview, m_thumb, m_sample, m_recolour;
    std::thread m_control;
};

}  // namespace kel
