#pragma once

// TKelDraw, the render engine: everything one picture needs besides the values the
// user edits. It holds the formula, the derived bailout constants, the render copies
// of the iteration parameters, the critical points and attracting cycles, the views
// and the pixel grids, and posts its notifications to a listener.

#include "render/notifications.h"
#include "model/parameter_set.h"
#include "model/pixel_rec.h"
#include "formulas/formula.h"
#include "gradients/gradient.h"

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kel {

class TKelDraw;

inline constexpr int kCritTableSize = 651;
inline constexpr int kMaxCritPoints = 326;
inline constexpr int kMaxCyclePeriod = 960;
inline constexpr int kMaxThreads = 25;

// A loop routine: advances one pixel record with the calling worker's own formula
// instance, which must be of the class the routine was chosen for.
using TLoopRoutine = void (*)(const TKelDraw&, TFormula&, const TPassParams&, TPixelRec&);

enum class TLoopKind { Julia, JuliaLit, Thumb, Mandel, MandelFast, MandelLit };
inline constexpr int kLoopKindCount = 6;

enum class TShadeKind { ShadePixel, ShadePixelLit, ShadeDepthPixel };

struct TLoopChoice {
    TLoopKind Kind = TLoopKind::Julia;
    TLoopRoutine Loop = nullptr;
    TShadeKind Shade = TShadeKind::ShadePixel;
};

// The fiber settings that the loops read, copied by the snapshot.
struct TFiberBlock {
    bool On = false;  // ExtFibers
    bool Sine = false;
    bool AltFlip = false;
    bool Smooth = true;
    double Merge = 0;
    double Density = 1;
    double Shear = 1;
    double AltFreq = 1;
};

// A successful orbit-trap test.
struct TTrapHit {
    TComplex Point;     // transformed hit point / OTScale
    double Dist = 0;    // 0 at the core, 1 at the edge
    double Angle = 0;   // radians
    float Part = 0;
    float Value = 0;
};

// Everything the iteration loops read. Written only by the preparations while no
// worker runs.
struct TLoopData {
    Extended R2 = 1e10L;  // escape radius squared
    Extended R2Thumb = 1e4L;
    Extended EscapeCap = 1e75L;
    Extended E2Julia = 0, E2Mandel = 0, E2Thumb = 0;
    double LnE2Julia = 0, LnE2Mandel = 0, LnE2Thumb = 0;
    double InvLnD = 0;  // 1 / ln(max(2, round(Degree)))
    double LnLnR2 = 0;
    double LnLnR2Thumb = 0;
    TComplex C, CThumb;
    Extended Scale = 2.5L;
    int32_t SetMeanZIter = 1;
    int32_t FormulaMaxIter = 0;
    int32_t ThumbMaxIter = 0;
    bool NoDerivative = false;
    bool CritDependsOnC = false;
    TComplex MandelZ0;   // critical point MandelCritPoint1
    TComplex MandelZ0b;  // critical point MandelCritPoint2
    TFiberBlock Fiber;
    bool OTEnabled = false;
    int32_t OTMode = 0;
    int32_t OTNumTraps = 1;
    bool AnyBackRegion = false;
    std::array<TTrapPlacement, kMaxOrbitTraps> Traps{};
    std::array<int32_t, kMaxOrbitTraps> TrapLastIter{};
    const TAttractorRec* Cycles = nullptr;
    int32_t CycleCount = 0;
    const TAttractorRec* ThumbCycles = nullptr;
    int32_t ThumbCycleCount = 0;
};

struct TCycleStats {
    int32_t Count = 0;
    int32_t Cyclical = 0;   // cycles with a period above 1
    int32_t MaxPeriod = 0;
};

struct TRegionStats {
    int64_t Exterior = 0, Interior = 0, InSet = 0, Trapped = 0;
    int32_t MaxCount = 0;
};

// An editable gradient with its lookup table; the table keeps a reference to its source.
struct TGradientPair {
    explicit TGradientPair(int size) : Table(size, &Src) {}
    TGradientPair(const TGradientPair&) = delete;
    TGradientPair& operator=(const TGradientPair&) = delete;

    // Sets a two-node gradient (colours at position 0 and 1) and refills the table.
    void setEnds(TColorRec atZero, TColorRec atOne);
    void refresh() { Table.Refresh(); }

    TGradientSrc Src;
    TFGradient Table;
};

class TKelDraw {
public:
    explicit TKelDraw(TKelParams& params, TEngineListener* listener = nullptr);
    ~TKelDraw();
    TKelDraw(const TKelDraw&) = delete;
    TKelDraw& operator=(const TKelDraw&) = delete;

    TKelParams& P;

    void setListener(TEngineListener* listener);
    void post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0) const;

    // Formula choice and validity.
    void SelectFormula(int formulaID);
    void InvalidateSetup() { setupValid = false; }
    void InvalidateCycles() { cyclesValid = false; }
    int formulaID() const { return m_formulaID; }
    TFormula& formula() { return *m_formula; }
    const TFormula& formula() const { return *m_formula; }
    TFormulaContext& context() { return m_ctx; }
    const TFormulaContext& context() const { return m_ctx; }
    // A new instance of the current formula carrying the prepared constants, for a worker.
    std::unique_ptr<TFormula> cloneFormula() const { return m_formula->Clone(); }

    // View.
    void ZoomToScale();
    void ResetView();
    void SetViewTransform(TViewRec& view, int width, int height) const;
    void SetThumbView();
    void setPreviewSize(int previewSizeOption);

    // Preparations.
    void TakeSnapshot();
    bool PrepareFormula();
    bool PrepareJulia();
    bool PrepareMandel();
    bool PrepareThumb();
    // Whether the Mandelbrot loops look for interior cycles.
    bool interiorDetection() const;

    // Critical points and cycles.
    void FindCriticalPoints();
    int ComputeAttractors(bool thumbnail);
    std::vector<std::string> BasinInfoLines() const;
    // Keeps MandelCritPoint2 consistent with a choice of critical point v (1-based).
    static void ChooseCriticalPoint(TRenderParams& r, bool useSameCP, int v);
    static void SetUseSameCP(TRenderParams& r, bool& useSameCP, bool on);
    // Whether choosing a critical point means anything: more than one distinct point.
    bool criticalPointChoiceEnabled() const;

    // Pixel grids.
    void InitPixelGridJulia();
    void InitPixelGridMandel();
    void InitThumbGrid();
    TPixelRec& previewPixel(int column, int row) { return PreviewGrid[static_cast<size_t>(row) * PreviewWidth + column]; }
    const TPixelRec& previewPixel(int column, int row) const {
        return PreviewGrid[static_cast<size_t>(row) * PreviewWidth + column];
    }
    TPixelRec& thumbPixel(int column, int row) { return ThumbGrid[static_cast<size_t>(row) * ThumbWidth + column]; }
    TPassParams previewPass(int limit) const;

    // Loop selection.
    void SelectPreviewLoops();
    void SelectSampleLoops();
    void SelectRenderLoops(bool depthMap);
    TLoopChoice chooseLoops(bool depthMap, bool finalRender) const;
    static TLoopRoutine loopRoutine(int formulaID, TLoopKind kind);
    std::string PixelInfo(int column, int row) const;

    // Resets of parameter groups that the engine owns.
    void ResetColouring();
    void ResetLighting();
    void ResetMaterials();

    // Orbit-trap test at iteration `iter`; the shapes are not built yet, so nothing hits.
    bool TrapTest(int trap, const TComplex& z, int iter, TTrapHit& hit) const;

    static int DetectProcessorCount();
    void setThreadLimit(int n);

    // Derived bailout constants (loop data) and render copies.
    TLoopData L;
    TRenderParams RenderMain;
    TRenderParams RenderThumb;
    bool RenderLighting = false;
    bool RenderFastMandel = false;

    bool setupValid = false;
    bool cyclesValid = false;
    bool setupOk = false;
    bool newFormulaPreview = true;
    bool newFormulaThumb = true;
    bool newFormulaSample = true;
    bool CritDependsOnC = false;

    float EnvMapAspectX = 1, EnvMapAspectY = 1;
    bool EnvMapWide = false;

    TLoopChoice PreviewLoops, SampleLoops, RenderLoops;

    // Critical points: the search list (by increasing |z|^2) and the Mandelbrot list (pairs).
    std::vector<TComplex> SearchList;
    std::vector<TComplex> MandelList;

    // Attracting cycles of the main picture and of the thumbnail.
    std::vector<TAttractorRec> Attractors;
    std::vector<TAttractorRec> ThumbAttractors;
    TCycleStats MainCycles, ThumbCycles;

    int AASamples = 5;
    int AASamplesBeforeTest = 0;

    int MaxThreadCount = 1;
    int PreviewThreadCount = 1;
    int ThumbThreadCount = 1;

    std::mutex RowLock;            // next-row counters of the sample window and final render
    std::shared_mutex ColourLock;  // recolour workers read, undo of lighting writes

    TRegionStats PreviewStats;

    bool AlphaMask = false;
    bool RowMessagesToMain = false;
    bool DepthMap = false;
    bool DepthNormalise = false;
    bool DepthInvert = false;

    // Gradients: regions (4000 entries), fog and materials (1000), one per orbit trap (4000).
    TGradientPair ExtGradient{kRegionGradientSize};
    TGradientPair IntGradient{kRegionGradientSize};
    TGradientPair BndGradient{kRegionGradientSize};
    TGradientPair FldGradient{kRegionGradientSize};
    TGradientPair FogGradient{kSmallGradientSize};
    std::array<TGradientPair, kMaterialCount> MatDiffGradient{
        TGradientPair(kSmallGradientSize), TGradientPair(kSmallGradientSize), TGradientPair(kSmallGradientSize),
        TGradientPair(kSmallGradientSize)};
    std::array<TGradientPair, kMaterialCount> MatSpecGradient{
        TGradientPair(kSmallGradientSize), TGradientPair(kSmallGradientSize), TGradientPair(kSmallGradientSize),
        TGradientPair(kSmallGradientSize)};
    std::array<TGradientPair, kMaxOrbitTraps> OTGradient{
        TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize),
        TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize),
        TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize),
        TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize), TGradientPair(kRegionGradientSize)};

    // Views and grids.
    TViewRec PreviewView;
    TViewRec ThumbView;
    Extended ThumbScale = 2.5L;
    int PreviewWidth = 800, PreviewHeight = 600;
    int ThumbWidth = 200, ThumbHeight = 150;
    std::vector<TPixelRec> PreviewGrid;
    std::vector<TPixelRec> ThumbGrid;

private:
    void buildSearchList(const std::vector<TComplex>& found);
    void buildMandelList(const std::vector<TComplex>& found);
    void prepareTrapCopies();
    void setMandelStartPoints();
    Extended convergenceRadius2(double lowBail, Extended scale) const;

    TFormulaContext m_ctx;
    std::unique_ptr<TFormula> m_formula;
    int m_formulaID = 0;
    mutable std::mutex m_listenerLock;
    TEngineListener* m_listener = nullptr;
};

}  // namespace kel
