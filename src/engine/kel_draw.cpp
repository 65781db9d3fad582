/*
 * Turns the edited parameters into the copies, bailout constants, views and pixel records that the
 * iteration loops read, and picks the loop and shading kind for a picture. A picture begins with
 * PrepareJulia or PrepareMandel, which take a snapshot, prepare the formula and derive the radii;
 * the matching grid initialiser and the loop selection then rely on that snapshot. PrepareThumb
 * builds on the formula state that those two leave behind. The flags setupValid and cyclesValid
 * decide whether the searches for critical points and cycles run again. The preparations write the
 * shared loop data and grids without a lock, so they must not overlap running workers.
 */
#include "engine/kel_draw.h"

#include "formulas/registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

namespace kel {

void TGradientPair::setEnds(TColorRec atZero, TColorRec atOne) {
    Src.setTwoColors(atOne, atZero);  // setTwoColors puts its second colour at 0
    // The table is a lookup copy of the source gradient, so a changed source shows up only after
    // this refresh.
    Table.Refresh();
}

TKelDraw::TKelDraw(TKelParams& params, TEngineListener* listener) : P(params), m_listener(listener) {
    P.MandelOption = 1;
    SelectFormula(0);
    for (auto& g : OTGradient) g.setEnds(MakeColor(0, 0, 0), MakeColor(255, 255, 255));
    ResetColouring();
    ResetLighting();
    ResetMaterials();
    AASamples = 5;
    ExtGradient.setEnds(MakeColor(0, 0, 0), MakeColor(255, 0, 0));
    IntGradient.setEnds(MakeColor(0, 0, 128), MakeColor(153, 255, 255));
    BndGradient.setEnds(MakeColor(255, 255, 255), MakeColor(0, 0, 0));
    FldGradient.setEnds(MakeColor(255, 255, 255), MakeColor(0, 0, 0));
    FogGradient.setEnds(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
    for (auto& g : MatDiffGradient) g.setEnds(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
    for (auto& g : MatSpecGradient) g.setEnds(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
    // Both thread counts still hold 1 here, so this call raises them to the detected limit.
    setThreadLimit(DetectProcessorCount());
    P.Thumb.LowBail = 1.0;
    P.Thumb.HighBail = 2.0;
    P.Thumb.MaxIterations = 256;
}

TKelDraw::~TKelDraw() = default;

// Shares a lock with post, so once this returns no other thread is still inside a call to the
// previous listener.
void TKelDraw::setListener(TEngineListener* listener) {
    std::lock_guard lock(m_listenerLock);
    m_listener = listener;
}

void TKelDraw::post(uint32_t msg, intptr_t wParam, intptr_t lParam) const {
    // The lock is held during the callback and is not recursive: a listener that calls post or
    // setListener from inside its own post on the same thread would deadlock.
    std::lock_guard lock(m_listenerLock);
    if (m_listener) m_listener->post(msg, wParam, lParam);
}

// An unavailable ID falls back to formula 0, and formulaID() then reports 0 rather than the
// requested value. Clearing setupValid makes the next preparation search the critical points
// again.
void TKelDraw::SelectFormula(int formulaID) {
    if (!FormulaAvailable(formulaID)) formulaID = 0;
    setupValid = false;
    m_formula = CreateFormula(formulaID, m_ctx);
    m_formulaID = formulaID;
    const ParamDefs& defs = m_formula->GetParamDefs();
    m_ctx.ParamCount = static_cast<int>(defs.Rows.size());
    m_ctx.DefaultMaxIter = defs.DefaultMaxIter;
    newFormulaPreview = newFormulaThumb = newFormulaSample = true;
}

// Each unit of zoom divides the visible height by ten: zoom 0 gives 2.5 and zoom 2 gives 0.025.
// Code that changes P.Zoom has to call this, because the views read only P.Scale.
void TKelDraw::ZoomToScale() { P.Scale = 2.5L * std::pow(10.0L, -P.Zoom); }

void TKelDraw::ResetView() {
    P.Zoom = 0;
    ZoomToScale();
    P.CenterX = 0;
    P.CenterY = 0;
    P.FlipVertical = false;
    P.ViewAngle = 0;
}

namespace {

void fillView(TViewRec& view, Extended cx, Extended cy, Extended scale, Extended angle, bool flip, int width,
              int height) {
    // The scale spans the picture height, so 2.5 over 600 rows is about 0.00417 per pixel in both
    // directions. The lower bound of 1 prevents a division by zero.
    const Extended s = scale / std::max(height, 1);
    const Extended a = angle * std::numbers::pi_v<Extended> / 180;
    // Only M12, M22 and the second unit vector carry this sign, so a flip mirrors one axis and
    // leaves the other as rotated.
    const Extended f = flip ? -1 : 1;
    const Extended ca = std::cos(a), sa = std::sin(a);
    view.CenterX = cx;
    view.CenterY = cy;
    view.Scale = scale;
    view.Step = s;
    view.ViewAngle = angle;
    view.M11 = ca * s;
    view.M12 = f * sa * s;
    view.M21 = -sa * s;
    view.M22 = f * ca * s;
    // A tenth of a pixel, used to offset the neighbour points; the floor keeps the offset above
    // zero at extreme zooms.
    view.Delta = std::max<Extended>(0.1L * s, 1e-18L);
    view.Height = height;
    view.Width = width;
    view.UnitX1 = static_cast<float>(ca);
    view.UnitY1 = static_cast<float>(-sa);
    view.UnitX2 = static_cast<float>(f * sa);
    view.UnitY2 = static_cast<float>(f * ca);
    view.FlipVertical = flip ? 1 : 0;
    view.Thumbnail = 0;
}

}  // namespace

void TKelDraw::SetViewTransform(TViewRec& view, int width, int height) const {
    fillView(view, P.CenterX, P.CenterY, P.Scale, P.ViewAngle, P.FlipVertical, width, height);
}

void TKelDraw::SetThumbView() {
    // Same rotation and flip as the preview; its own centre and scale.
    const Extended cx = P.Mandelmode ? 0 : P.CenterX, cy = P.Mandelmode ? 0 : P.CenterY;
    fillView(ThumbView, cx, cy, ThumbScale, P.ViewAngle, P.FlipVertical, ThumbWidth, ThumbHeight);
    // Must come after fillView, which clears this flag.
    ThumbView.Thumbnail = 1;
}

// Unknown options get the 800 by 600 default. Only the sizes change here; the grids keep their old
// length until they are initialised again, and indexing them before that uses the wrong row width.
void TKelDraw::setPreviewSize(int option) {
    switch (option) {
    case 1: PreviewWidth = 640; PreviewHeight = 480; ThumbWidth = 200; ThumbHeight = 150; break;
    case 2: PreviewWidth = 960; PreviewHeight = 720; ThumbWidth = 240; ThumbHeight = 180; break;
    default: PreviewWidth = 800; PreviewHeight = 600; ThumbWidth = 200; ThumbHeight = 150; break;
    }
}

// Later steps read these copies, so an edit to P during a render does not reach the copied values.
// Both main preparations call this first because the radii come from RenderMain.
void TKelDraw::TakeSnapshot() {
    m_ctx.FormulaParams = P.Param;
    RenderMain = P.Main;
    L.Fiber.On = P.ExtFibers;
    L.Fiber.Sine = P.FiberSine;
    L.Fiber.AltFlip = P.FiberAltFlip;
    L.Fiber.Smooth = P.FiberSmooth;
    L.Fiber.Merge = P.FiberMerge;
    L.Fiber.Density = P.FiberDensity;
    L.Fiber.Shear = P.FiberShear;
    L.Fiber.AltFreq = P.FiberAltFreq;
    RenderLighting = P.LightingEnabled;
    RenderFastMandel = P.FastMandel;
    L.OTEnabled = P.OTEnabled;
    L.OTMode = P.OTMode;
    L.OTNumTraps = std::clamp(P.OTNumTraps, 1, kMaxOrbitTraps);
    // Only the active traps are copied; the slots above OTNumTraps keep whatever an earlier
    // snapshot left there.
    for (int t = 0; t < L.OTNumTraps; ++t) L.Traps[static_cast<size_t>(t)] = P.OT[static_cast<size_t>(t)];
    L.SetMeanZIter = std::max(P.SetMeanZIter, 1);
    L.Scale = P.Scale;
    // Has to follow the trap copies, since it reads the trap count, the placements and OTEnabled
    // from L.
    prepareTrapCopies();
}

void TKelDraw::prepareTrapCopies() {
    L.AnyBackRegion = false;
    for (int t = 0; t < kMaxOrbitTraps; ++t) {
        const TTrapPlacement& tp = L.Traps[static_cast<size_t>(t)];
        // A limit below 1 means no limit: 0 becomes INT32_MAX, while 50 stays 50. A back-region
        // trap overrides either one with 0.
        int32_t last = tp.OTMaxits < 1 ? INT32_MAX : tp.OTMaxits;
        if (tp.OTBackregion > 0) {
            last = 0;
            if (t < L.OTNumTraps) L.AnyBackRegion = true;
        }
        L.TrapLastIter[static_cast<size_t>(t)] = last;
    }
    L.AnyBackRegion = L.AnyBackRegion && L.OTEnabled;
}

bool TKelDraw::TrapTest(int, const TComplex&, int, TTrapHit& hit) const {
    hit.Dist = 1e30;  // a far miss
    return false;
}

// Degree and MaxBailExp are read only after the formula has prepared itself successfully. On
// failure the constants in L keep their earlier values and the caller must stop.
bool TKelDraw::PrepareFormula() {
    const bool ok = m_formula->Prepare();
    if (!ok) {
        post(kMsgEngine, kEngFormulaInvalid, 0);
        return false;
    }
    post(kMsgEngine, kEngFormulaOk, m_ctx.Degree < 2.0 ? 1 : 0);
    const int d = std::max(2, RoundParam(m_ctx.Degree));
    L.InvLnD = 1.0 / std::log(static_cast<double>(d));
    const Extended D = std::max(1, RoundParam(std::fabs(m_ctx.Degree)));
    // Limits |z|² so that one more step of degree D stays near 10^MaxBailExp. With MaxBailExp 30
    // and D 3 the exponent is 20, so |z| is at most 10^10 and its cube 10^30. D is at least 1,
    // which rules out a division by zero.
    const Extended capExp = 2 * static_cast<Extended>(m_ctx.MaxBailExp) / D;
    auto radius = [&](double highBail) {
        // At least 10^0.02 so that ln ln R2 stays defined.
        return std::pow(10.0L, std::max<Extended>(std::min<Extended>(capExp, 2 * static_cast<Extended>(highBail)), 0.02L));
    };
    L.EscapeCap = std::pow(10.0L, capExp);
    // HighBail is an exponent of the radius, hence the doubling for the square: 2 gives R2 = 10^4
    // unless the cap is lower.
    L.R2 = radius(RenderMain.HighBail);
    L.LnLnR2 = static_cast<double>(std::log(std::log(L.R2)));
    // RenderThumb is still the copy from the last PrepareThumb, which computes these two values
    // again from fresh parameters.
    L.R2Thumb = radius(RenderThumb.HighBail);
    L.LnLnR2Thumb = static_cast<double>(std::log(std::log(L.R2Thumb)));
    L.NoDerivative = m_ctx.NoDerivative;
    return true;
}

// Squared distance for the convergence test. A LowBail of 1 at scale 2.5 gives 0.1 / 250 = 0.0004,
// squared 1.6e-7. The floor keeps the logarithm that callers take of the result finite.
Extended TKelDraw::convergenceRadius2(double lowBail, Extended scale) const {
    const Extended r = std::pow(10.0L, -static_cast<Extended>(lowBail)) / (scale * 100);
    return std::max<Extended>(r * r, 1e-4900L);
}

bool TKelDraw::PrepareJulia() {
    TakeSnapshot();
    m_ctx.FormulaMaxIter = RenderMain.MaxIterations;
    L.FormulaMaxIter = RenderMain.MaxIterations;
    setupOk = PrepareFormula();
    if (!setupOk) return false;
    L.E2Julia = convergenceRadius2(RenderMain.LowBail, P.Scale);
    L.LnE2Julia = static_cast<double>(std::log(L.E2Julia));
    L.C = {RenderMain.CReal, RenderMain.CImag};
    // The searches use a derivative step tied to the unzoomed scale 2.5, so their results do not
    // depend on the current zoom. The step for the pixels themselves is set after them.
    m_ctx.setDerivStep(2.5 / PreviewHeight * 1e-5);
    if (!setupValid) FindCriticalPoints();
    // setupValid is still false after a new critical point search, which forces the cycles to be
    // computed again too. Setting the flags any earlier would skip that.
    if (!cyclesValid || !setupValid) ComputeAttractors(false);
    setupValid = cyclesValid = true;
    m_ctx.setDerivStep(static_cast<double>(P.Scale / PreviewHeight * 1e-5L));
    return true;
}

bool TKelDraw::PrepareMandel() {
    TakeSnapshot();
    m_ctx.FormulaMaxIter = RenderMain.MaxIterationsM;
    L.FormulaMaxIter = RenderMain.MaxIterationsM;
    setupOk = PrepareFormula();
    if (!setupOk) return false;
    // Writes back to the edited parameters, not to the snapshot: RenderMain keeps its old Julia
    // limit until the next TakeSnapshot.
    if (m_ctx.SyncJuliaIter) P.Main.MaxIterations = RenderMain.MaxIterationsM;
    L.E2Mandel = convergenceRadius2(RenderMain.LowBail, P.Scale);
    L.LnE2Mandel = static_cast<double>(std::log(L.E2Mandel));
    m_ctx.setDerivStep(2.5 / PreviewHeight * 1e-5);
    if (!setupValid) FindCriticalPoints();
    setupValid = true;
    // Runs even when the search was skipped, because the chosen critical point indices may have
    // changed since the last preparation.
    setMandelStartPoints();
    m_ctx.setDerivStep(static_cast<double>(P.Scale / PreviewHeight * 1e-5L));
    return true;
}

void TKelDraw::setMandelStartPoints() {
    L.CritDependsOnC = CritDependsOnC;
    // Stored indices can outlive the list they were chosen from, so they are clamped: index 5 in a
    // list of two picks entry 1. An empty list yields a default point.
    auto pick = [this](int index) {
        if (MandelList.empty()) return TComplex{};
        return MandelList[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(MandelList.size()) - 1))];
    };
    L.MandelZ0 = pick(RenderMain.MandelCritPoint1);
    L.MandelZ0b = pick(RenderMain.MandelCritPoint2);
}

// Needs an earlier PrepareJulia or PrepareMandel, whose Degree, MaxBailExp and setupOk it uses;
// the return value is the outcome of that preparation.
bool TKelDraw::PrepareThumb() {
    RenderThumb = P.Thumb;
    L.ThumbMaxIter = RenderThumb.MaxIterations;
    L.CThumb = {RenderThumb.CReal, RenderThumb.CImag};
    L.E2Thumb = convergenceRadius2(RenderThumb.LowBail, ThumbScale);
    L.LnE2Thumb = static_cast<double>(std::log(L.E2Thumb));
    const Extended D = std::max(1, RoundParam(std::fabs(m_ctx.Degree)));
    const Extended capExp = 2 * static_cast<Extended>(m_ctx.MaxBailExp) / D;
    L.R2Thumb = std::pow(10.0L, std::max<Extended>(std::min<Extended>(capExp, 2 * static_cast<Extended>(RenderThumb.HighBail)), 0.02L));
    L.LnLnR2Thumb = static_cast<double>(std::log(std::log(L.R2Thumb)));
    ComputeAttractors(true);
    // The view must be set before the grid, which takes its start points from it.
    SetThumbView();
    InitThumbGrid();
    return setupOk;
}

// Option 2 forces detection on, option 1 turns it on only for a degree below 2, and other values
// turn it off.
bool TKelDraw::interiorDetection() const {
    return P.MandelOption == 2 || (P.MandelOption == 1 && m_ctx.Degree < 2.0);
}

void TKelDraw::ChooseCriticalPoint(TRenderParams& r, bool useSameCP, int v) {
    r.MandelCritPoint1 = v - 1;
    // Points are stored in pairs, and flipping the lowest bit of the index finds the partner: v =
    // 3 gives index 2 with partner 3, and v = 4 gives 3 with partner 2.
    r.MandelCritPoint2 = useSameCP ? v - 1 : ((v - 1) ^ 1);
}

void TKelDraw::SetUseSameCP(TRenderParams& r, bool& useSameCP, bool on) {
    useSameCP = on;
    r.MandelCritPoint2 = on ? r.MandelCritPoint1 : (r.MandelCritPoint1 ^ 1);
}

namespace {

// Julia start values of one record; the preview and the thumbnail share them.
void setJuliaStart(TPixelRec& p, const TComplex& pos) {
    // The orbit starts at the pixel's own point, so its derivative with respect to that point
    // starts at 1. Kind 2 is the exterior, which stays in place unless something later changes it.
    p.Pos = pos;
    p.Z = pos;
    p.DZMag = 1.0L;
    p.Kind = 2;
    p.TrapPrev = 2.0;
}

}  // namespace

// Call after PrepareJulia, since RenderLighting comes from the snapshot. Assigning fresh records
// also drops all earlier iteration results.
void TKelDraw::InitPixelGridJulia() {
    SetViewTransform(PreviewView, PreviewWidth, PreviewHeight);
    const size_t n = static_cast<size_t>(PreviewWidth) * PreviewHeight;
    PreviewGrid.assign(n, TPixelRec{});
    const Extended delta = PreviewView.Delta;
    for (int row = 0; row < PreviewHeight; ++row) {
        for (int col = 0; col < PreviewWidth; ++col) {
            TPixelRec& p = previewPixel(col, row);
            setJuliaStart(p, PreviewView.pixelPoint(col, row));
            if (RenderLighting) {
                // Two companion orbits start a tenth of a pixel away along the real and imaginary
                // axes of the plane, whatever the view's rotation.
                p.ZX = {p.Pos.Re + delta, p.Pos.Im};
                p.ZY = {p.Pos.Re, p.Pos.Im + delta};
                p.DZ = {1.0L, 1.0L};
                // Pixel coordinates relative to the centre: in an 800 by 600 picture, column 0
                // gives -400 and row 0 gives -300.
                p.PixU = static_cast<float>(col - PreviewWidth / 2);
                p.PixV = static_cast<float>(row - PreviewHeight / 2);
            }
        }
    }
}

// Here the pixel's point is the parameter, not the start value. PrepareMandel must have run, as it
// supplies the critical point that the orbits start from.
void TKelDraw::InitPixelGridMandel() {
    SetViewTransform(PreviewView, PreviewWidth, PreviewHeight);
    const size_t n = static_cast<size_t>(PreviewWidth) * PreviewHeight;
    PreviewGrid.assign(n, TPixelRec{});
    for (int row = 0; row < PreviewHeight; ++row) {
        for (int col = 0; col < PreviewWidth; ++col) {
            TPixelRec& p = previewPixel(col, row);
            p.Pos = PreviewView.pixelPoint(col, row);
            p.Z = CritDependsOnC ? p.Pos : L.MandelZ0;
            // The companions start exactly at Z, unlike in the Julia grid, where they are offset.
            p.ZX = p.ZY = p.Z;
            p.TrapPrev = 2.0;
            if (RenderLighting) {
                p.PixU = static_cast<float>(col - PreviewWidth / 2);
                p.PixV = static_cast<float>(row - PreviewHeight / 2);
            }
        }
    }
}

void TKelDraw::InitThumbGrid() {
    ThumbGrid.assign(static_cast<size_t>(ThumbWidth) * ThumbHeight, TPixelRec{});
    for (int row = 0; row < ThumbHeight; ++row) {
        for (int col = 0; col < ThumbWidth; ++col) {
            setJuliaStart(thumbPixel(col, row), ThumbView.pixelPoint(col, row));
        }
    }
}

TPassParams TKelDraw::previewPass(int limit) const {
    TPassParams p;
    p.Delta = PreviewView.Delta;
    p.Limit = limit;
    p.WantNeighbours = RenderLighting && !m_ctx.NoDerivative;
    p.WantInterior = P.Mandelmode && interiorDetection();
    return p;
}

// A depth map drops the lit loop even with lighting on. Otherwise lighting takes precedence over
// the fast and distance variants.
TLoopChoice TKelDraw::chooseLoops(bool depthMap, bool finalRender) const {
    TLoopChoice c;
    const bool lit = RenderLighting && !depthMap;
    if (!P.Mandelmode) {
        c.Kind = lit ? TLoopKind::JuliaLit : TLoopKind::Julia;
    } else if (lit) {
        c.Kind = TLoopKind::MandelLit;
    } else if (finalRender) {
        // A final Mandelbrot render ignores the fast-preview setting and pays for distances only
        // if the border, exterior or interior colouring uses them. With BndThickness 0, ExtDE off
        // and no interior detection it takes MandelFast.
        const bool wantDist = P.BndThickness != 0 || P.ExtDE || (interiorDetection() && P.IntDE == 1);
        c.Kind = wantDist ? TLoopKind::Mandel : TLoopKind::MandelFast;
    } else {
        c.Kind = RenderFastMandel ? TLoopKind::MandelFast : TLoopKind::Mandel;
    }
    c.Loop = loopRoutine(m_formulaID, c.Kind);
    c.Shade = depthMap ? TShadeKind::ShadeDepthPixel : lit ? TShadeKind::ShadePixelLit : TShadeKind::ShadePixel;
    return c;
}

void TKelDraw::SelectPreviewLoops() { PreviewLoops = chooseLoops(false, false); }
void TKelDraw::SelectSampleLoops() { SampleLoops = chooseLoops(false, false); }
void TKelDraw::SelectRenderLoops(bool depthMap) { RenderLoops = chooseLoops(depthMap, true); }

std::string TKelDraw::PixelInfo(int column, int row) const {
    // The size test catches a preview size that changed after the grid was filled.
    if (column < 0 || row < 0 || column >= PreviewWidth || row >= PreviewHeight ||
        PreviewGrid.size() != static_cast<size_t>(PreviewWidth) * PreviewHeight)
        return "No iterations yet";
    const TPixelRec* p = &previewPixel(column, row);
    // A pixel without iterations borrows the corner of ever larger blocks, which a coarse pass may
    // already have computed. For column 13, row 7 the lookups are (12,6), (12,4), (8,0) and (0,0).
    for (int m = 2; p->Count == 0 && m <= 16; m *= 2) p = &previewPixel(column / m * m, row / m * m);
    char buf[128];
    if (p->Count == 0) return "No iterations yet";
    // The order of tests matters: Julia pixels start out with Kind 2, so the negative distance
    // that marks the set has to be checked before the exterior. Kinds from 3 up are traps, with 3
    // shown as number 1.
    if (p->Kind >= 3) {
        std::snprintf(buf, sizeof buf, "OT #%d, Iters %d ", p->Kind - 2, p->TrapIter);
    } else if (p->Dist < 0) {
        std::snprintf(buf, sizeof buf, "In Set, Iters %d ", p->Count);
    } else if (p->Kind == 2) {
        std::snprintf(buf, sizeof buf, "Ext, Iters %d ", p->Count);
    } else if (P.Mandelmode) {
        // In Mandelbrot mode Basin holds the cycle length minus one, not an index into Attractors.
        std::snprintf(buf, sizeof buf, "Int, Iters %d, Cycle length %d ", static_cast<int>(std::trunc(p->Smooth)) + 1,
                      p->Basin + 1);
    } else {
        const int cycles = static_cast<int>(Attractors.size());
        // Falls back to period 1 for a basin outside the list, which also keeps the modulo below
        // from dividing by zero. A count of 17 with period 5 is shown as cycle 3/5.
        const int period = p->Basin >= 0 && p->Basin < cycles ? std::max(Attractors[static_cast<size_t>(p->Basin)].Period, 1) : 1;
        std::snprintf(buf, sizeof buf, "Int, Iters %d, Basin %d/%d, Cycle %d/%d ", p->Count, p->Basin + 1, cycles,
                      p->Count % period + 1, period);
    }
    return buf;
}

// The gradients live in the engine and not in P, so they are reset separately. The four region
// gradients are left as they are.
void TKelDraw::ResetColouring() {
    P.resetColouring();
    for (auto& g : OTGradient) g.setEnds(MakeColor(0, 0, 0), MakeColor(255, 255, 255));
}

void TKelDraw::ResetLighting() {
    P.resetLighting();
    FogGradient.setEnds(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
}

void TKelDraw::ResetMaterials() {
    P.resetMaterials();
    for (auto& g : MatDiffGradient) g.setEnds(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
    for (auto& g : MatSpecGradient) g.setEnds(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
}

int TKelDraw::DetectProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which becomes one thread.
    return std::clamp(static_cast<int>(n), 1, kMaxThreads);
}

// A count of 1 is treated as unset and follows the limit; a larger one is only ever lowered. From
// 8, a limit of 4 gives 4, and raising the limit to 8 again leaves it at 4.
void TKelDraw::setThreadLimit(int n) {
    MaxThreadCount = std::clamp(n, 1, kMaxThreads);
    PreviewThreadCount = std::min(PreviewThreadCount > 1 ? PreviewThreadCount : MaxThreadCount, MaxThreadCount);
    ThumbThreadCount = std::min(ThumbThreadCount > 1 ? ThumbThreadCount : MaxThreadCount, MaxThreadCount);
}

}  // namespace kel
