#pragma once

// What the render session and its workers tell the window. Workers never call the
// window: they hand a small event to a listener, from whatever thread they run on. A
// window forwards each event to its own thread with a queued call; the command-line
// batch waits for the ones it needs.

#include "engine/critical_points.h"

#include <algorithm>
#include <functional>
#include <string>
#include <variant>

namespace kel {

struct TRegionStats {
    int64_t Exterior = 0, Interior = 0, InSet = 0, Trapped = 0;
    int32_t MaxCount = 0;

    // Counts a finished record in its region.
    void count(const TPixelRec& p) noexcept {
        switch (pixelKind(p)) {
        case TPixelKind::InSet: ++InSet; break;
        case TPixelKind::Escaped: ++Exterior; break;
        case TPixelKind::Interior: ++Interior; break;
        case TPixelKind::Trapped: ++Trapped; break;
        }
    }
    void add(const TRegionStats& o) noexcept {
        Exterior += o.Exterior;
        Interior += o.Interior;
        InSet += o.InSet;
        Trapped += o.Trapped;
        MaxCount = std::max(MaxCount, o.MaxCount);
    }

    friend bool operator==(const TRegionStats&, const TRegionStats&) = default;
};

// A formula was prepared: false Valid means "Invalid Combination" and nothing renders.
// SyncJuliaIter: the formula wants the document's Julia limit to follow its Mandelbrot
// limit, which only the document's owner can write.
struct TFormulaChecked {
    bool Valid = true;
    bool DegreeBelow2 = false;
    bool SyncJuliaIter = false;
};
// The critical points were searched afresh.
struct TCriticalPointsFound {};
// The attracting cycles of the main picture or of the thumbnail were found.
struct TCyclesFound {
    bool Thumbnail = false;
    TCycleStats Stats;
};
// The preview workers ended: every pass of every tile done, or stopped by a stop request.
// A preview stopped only to restart with a newer document reports nothing.
struct TPreviewDone {
    bool Complete = false;
    TRegionStats Stats;  // complete previews only
};
struct TRecolourDone {};
struct TThumbProgress {};
struct TThumbDone {
    bool Complete = false;
};
struct TSampleDone {};
// Final render.
struct TRenderProgress {
    double Percent = 0;
};
struct TRenderRow {
    int RowsFinished = 0;
};
// Every render thread ended: the picture is complete, or the render was stopped (it can
// be resumed), or it could not start (Error says why).
struct TRenderDone {
    bool Complete = false;
    std::string Error;
};

using TRenderEvent = std::variant<TFormulaChecked, TCriticalPointsFound, TCyclesFound, TPreviewDone, TRecolourDone,
                                  TThumbProgress, TThumbDone, TSampleDone, TRenderProgress, TRenderRow, TRenderDone>;

// Called from any thread; must return quickly and must not call back into the session.
using TRenderListener = std::function<void(const TRenderEvent&)>;

}  // namespace kel
