/*
 * Turns a document and a set of options into the state one picture is iterated and shaded with.
 * PrepareFractal works in a fixed order, since later stages read what earlier ones stored: the
 * prepared formula gives the degree and bailout limit for the radii, a clone of it searches
 * critical points and then cycles, and the view, loop routine and pass flags follow. A search is
 * skipped when the previous fractal made an equal one. StartPixel sets up records for the loops,
 * shadingInputs hands the cycles and colours to the shading, and PixelInfo describes an iterated
 * record.
 */
#include "engine/prepared_fractal.h"

#include "engine/simd_loops.h"
#include "formulas/registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kel {

namespace {

// Convergence radius squared of a bailout exponent, tied to the scale so that it shrinks with a
// zoom. LowBail 4 at scale 2.5 gives r = 1e-4 / 250 = 4e-7, squared 1.6e-13. The floor keeps the
// square above zero when r * r underflows, because callers take its logarithm.
Extended convergenceRadius2(double lowBail, Extended scale) {
    const Extended r = std::pow(10.0L, -static_cast<Extended>(lowBail)) / (scale * 100);
    return std::max<Extended>(r * r, 1e-4900L);
}

// Escape radius squared of a bailout exponent: 10^(2 HighBail), capped so that an orbit
// of the formula's degree cannot overflow, and at least 10^0.02 so that ln ln R2 stays
// defined.
Extended escapeRadius2(double highBail, Extended capExp) {
    // The lower bound is applied last and so wins over the cap. HighBail 5 gives 10^10 unless
    // capExp is below 10.
    return std::pow(10.0L, std::max<Extended>(std::min<Extended>(capExp, 2 * static_cast<Extended>(highBail)), 0.02L));
}

void setTraps(const TKelParams& P, TLoopData& L) {
    L.OTEnabled = P.OTEnabled;
    L.OTMode = P.OTMode;
    L.OTNumTraps = std::clamp(P.OTNumTraps, 1, kMaxOrbitTraps);
    for (int t = 0; t < L.OTNumTraps; ++t) L.Traps[static_cast<size_t>(t)] = P.OT[static_cast<size_t>(t)];
    L.AnyBackRegion = false;
    for (int t = 0; t < kMaxOrbitTraps; ++t) {
        TOrbitTrap& trap = L.OTraps[static_cast<size_t>(t)];
        // PrepareTrap has to stand first in the condition: it fills the slot and must run for
        // unused traps too, while just the traps in use may set AnyBackRegion.
        if (PrepareTrap(L.Traps[static_cast<size_t>(t)], trap) && t < L.OTNumTraps) L.AnyBackRegion = true;
        L.TrapLastIter[static_cast<size_t>(t)] = trap.LastIter;
    }
    L.AnyBackRegion = L.AnyBackRegion && L.OTEnabled;
}

// The view of a final render: the part of the plane the preview framed with its aspect,
// fitted to (or, cropping, filling) a width x height picture.
TViewRec finalView(const TKelParams& P, const TPrepareOptions& o, float& fovFactor, float& refSize) {
    const int width = std::max(o.Width, 1), height = std::max(o.Height, 1);
    int preAspectH = o.PreAspectH, preAspectV = o.PreAspectV;
    ClampAspect(preAspectH, preAspectV);
    const Extended A = static_cast<Extended>(preAspectH) / preAspectV;
    const Extended scale = P.Scale;
    // Up to 4:3 the framed part is Scale high; a wider one is Scale * 4/3 wide and loses height
    // instead. Scale 3 at 16:9 shows 4 by 2.25.
    const bool narrowAspect = A <= 4.0L / 3;
    const Extended visW = narrowAspect ? scale * A : scale * 4 / 3;
    const Extended visH = narrowAspect ? scale : scale * 4 / 3 / A;
    // Fitting takes the larger step of the two directions and cropping the smaller. For that 4 by
    // 2.25 frame in 1000 x 1000 pixels, fitting uses 4 / 1000 = 0.004 and shows extra height,
    // while cropping uses 2.25 / 1000 = 0.00225 and cuts the sides.
    bool fitWidth = width < height * A;
    if (o.CropRender) fitWidth = !fitWidth;
    const Extended D = fitWidth ? visW / width : visH / height;
    TViewRec view = MakeView(P, width, height);
    SetViewStep(view, D, 5e-19L);
    // The reference size is the number of pixels that span Scale * 4/3 in the plane. In all four
    // cases ref * D equals that length, so the field of view covers the same part of the plane at
    // each render size.
    Extended ref;
    if (narrowAspect)
        ref = fitWidth ? 4.0L * width / (3 * A) : 4.0L * height / 3;
    else
        ref = fitWidth ? static_cast<Extended>(width) : height * A;
    fovFactor = static_cast<float>(P.FOV * std::numbers::pi / 180 / static_cast<double>(ref));
    refSize = static_cast<float>(ref);
    return view;
}

TLoopChoice chooseLoops(const TPreparedFractal& f) {
    const TKelParams& P = f.Doc.P;
    const TPrepareOptions& o = f.Options;
    TLoopChoice c;
    if (o.Purpose == TPreparePurpose::Thumbnail) {
        c.Kind = TLoopKind::Thumb;
        c.Shade = TShadeKind::ShadePixel;
    } else {
        // A depth map overrides lighting, both in the choice of loop and in the shading below.
        const bool depth = o.Purpose == TPreparePurpose::Final && o.DepthMap;
        const bool lit = P.LightingEnabled && !depth;
        if (!P.Mandelmode) {
            c.Kind = lit ? TLoopKind::JuliaLit : TLoopKind::Julia;
        } else if (lit) {
            c.Kind = TLoopKind::MandelLit;
        } else if (o.Purpose == TPreparePurpose::Final) {
            // Without a distance to show, the final render takes the loop without derivative.
            const bool wantDist = P.BndThickness != 0 || P.ExtDE || (f.InteriorDetection && P.IntDE == 1);
            c.Kind = wantDist ? TLoopKind::Mandel : TLoopKind::MandelFast;
        } else {
            c.Kind = P.FastMandel ? TLoopKind::MandelFast : TLoopKind::Mandel;
        }
        c.Shade = depth ? TShadeKind::ShadeDepthPixel : lit ? TShadeKind::ShadePixelLit : TShadeKind::ShadePixel;
    }
    c.Loop = loopRoutine(f.FormulaID, c.Kind);
    // The extended routine is already in place here, so it stays in use when the view is too deep
    // for double or no double routine exists for this formula and kind.
    if (o.Precision == TPrecision::Auto && c.Loop && DoubleSufficesForView(f)) {
        const TDoubleRoutines d = DoubleRoutines(*f.Formula, c.Kind, f.L);
        if (d.Loop) {
            c.Loop = d.Loop;
            c.Batch = d.Batch;
            c.Double = true;
        }
    }
    return c;
}

}  // namespace

// The pixel step has to be resolvable next to the largest coordinate in use. The view maps pixels
// linearly to the plane, so the extremes lie at its corners, taken one pixel outside the picture.
bool DoubleSufficesForView(const TPreparedFractal& f) {
    const TViewRec& v = f.View;
    Extended largest = 0;
    for (const int su : {-1, 1}) {
        for (const int sv : {-1, 1}) {
            const TComplex p = v.planePoint(static_cast<Extended>(su) * (v.Width / 2 + 1),
                                            static_cast<Extended>(sv) * (v.Height / 2 + 1));
            largest = std::max({largest, std::fabs(p.Re), std::fabs(p.Im)});
        }
    }
    if (!f.mandel()) largest = std::max({largest, std::fabs(f.L.C.Re), std::fabs(f.L.C.Im)});
    // Lighting differences orbits a tenth of a step apart: that offset must be resolved too.
    const Extended step = f.Doc.P.LightingEnabled ? std::min(v.Step, v.Delta) : v.Step;
    return DoublePrecisionSuffices(step, largest);
}

// Option 2 turns it on for each degree and option 1 for degrees below 2; other values turn it off.
bool InteriorDetection(int32_t mandelOption, double degree) {
    return mandelOption == 2 || (mandelOption == 1 && degree < 2.0);
}

// Tables is built from the member Doc, not from the argument, which works because Doc is declared
// before Tables and is therefore initialised first.
TPreparedFractal::TPreparedFractal(const TKelDocument& doc) : Doc(doc), Tables(Doc) {}

std::shared_ptr<const TPreparedFractal> PrepareFractal(const TKelDocument& doc, const TPrepareOptions& options,
                                                       const TPreparedFractal* previous) {
    auto result = std::make_shared<TPreparedFractal>(doc);
    TPreparedFractal& f = *result;
    f.Options = options;
    f.EnvMap = options.EnvMap;
    const TKelParams& P = f.Doc.P;
    const bool mandel = P.Mandelmode;
    const bool thumb = options.Purpose == TPreparePurpose::Thumbnail;
    const int previewHeight = std::max(options.PreviewHeight, 1);
    TLoopData& L = f.L;

    // The formula, prepared on its own context.
    f.FormulaID = FormulaAvailable(P.FormulaID) ? P.FormulaID : 0;
    TFormulaContext ctx;
    ctx.FormulaParams = P.Param;
    ctx.FormulaMaxIter = mandel ? P.Main.MaxIterationsM : P.Main.MaxIterations;
    std::unique_ptr<TFormula> formula = CreateFormula(f.FormulaID, ctx);
    const ParamDefs& defs = formula->GetParamDefs();
    // These context fields are filled in before Prepare, which runs on the same context.
    formula->Ctx.ParamCount = static_cast<int>(defs.Rows.size());
    formula->Ctx.DefaultMaxIter = defs.DefaultMaxIter;

    L.FormulaMaxIter = ctx.FormulaMaxIter;
    L.Fiber = P.fibers();
    setTraps(P, L);
    L.SetMeanZIter = std::max(P.SetMeanZIter, 1);
    L.Scale = P.Scale;

    f.Ok = formula->Prepare();
    // A refused formula is still handed over, but the view stays at its defaults and Loops.Loop
    // stays nullptr, so callers must test Ok before they run a loop.
    if (!f.Ok) {
        f.Formula = std::move(formula);
        return result;
    }
    const TFormulaContext& c = formula->Ctx;
    f.DegreeBelow2 = c.Degree < 2.0;
    f.SyncJuliaIter = c.SyncJuliaIter;
    f.InteriorDetection = InteriorDetection(P.MandelOption, c.Degree);
    L.NoDerivative = c.NoDerivative;
    // The lower bound 2 keeps the logarithm positive: degree 1 would divide by ln 1 = 0. Degree 3
    // gives 1 / ln 3, about 0.910.
    L.InvLnD = 1.0 / std::log(static_cast<double>(std::max(2, RoundParam(c.Degree))));
    // Caps R2 so that one more power step stays within 10^MaxBailExp. For degree 4 the cap is
    // 10^(MaxBailExp / 2), and |z|^4 = R2^2 then reaches at most 10^MaxBailExp.
    const Extended capExp = 2 * static_cast<Extended>(c.MaxBailExp) / std::max(1, RoundParam(std::fabs(c.Degree)));
    L.R2 = escapeRadius2(P.Main.HighBail, capExp);
    L.LnLnR2 = static_cast<double>(std::log(std::log(L.R2)));
    L.R2Thumb = escapeRadius2(P.Thumb.HighBail, capExp);
    L.LnLnR2Thumb = static_cast<double>(std::log(std::log(L.R2Thumb)));
    if (mandel) {
        L.E2Mandel = convergenceRadius2(P.Main.LowBail, P.Scale);
    } else {
        L.E2Julia = convergenceRadius2(P.Main.LowBail, P.Scale);
        // The logarithm is taken before narrowing to double: the smallest radius, 1e-4900, would
        // become 0 in double, while its logarithm, about -11283, fits easily.
        L.LnE2Julia = static_cast<double>(std::log(L.E2Julia));
        L.C = {P.Main.CReal, P.Main.CImag};
    }

    // Critical points and cycles, searched on a clone so that the prepared instance only
    // ever changes here.
    const double searchStep = 2.5 / previewHeight * 1e-5;
    const double previewStep = static_cast<double>(P.Scale / previewHeight * 1e-5L);
    f.CritKey = {f.FormulaID, P.Param, ctx.FormulaMaxIter, searchStep};
    std::unique_ptr<TFormula> search = formula->Clone();
    search->Ctx.setDerivStep(searchStep);
    // The test of Ok matters because a refused fractal returns before its key and critical points
    // are set.
    if (previous && previous->Ok && previous->CritKey == f.CritKey) {
        f.Crit = previous->Crit;
    } else {
        f.Crit = FindCriticalPoints(*search);
        f.CritFound = true;
    }
    L.CritDependsOnC = f.Crit.DependsOnC;
    // The index is clamped into the list, so with three points an index of 5 picks the last and -1
    // the first; an empty list gives a default TComplex.
    auto pick = [&](int index) {
        const auto& list = f.Crit.MandelList;
        if (list.empty()) return TComplex{};
        return list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
    };
    L.MandelZ0 = pick(P.Main.MandelCritPoint1);
    L.MandelZ0b = pick(P.Main.MandelCritPoint2);

    // The cycles of a search, taken from `previous` when it made the same search.
    auto cycles = [&](const TCycleSearch& s, bool thumbnail) {
        // The key is compared as well as the search, because the cycles are computed from the
        // critical points. A zoom changes the convergence radius and so forces a new cycle search
        // even where the critical points are reused.
        if (previous && previous->Ok && previous->CritKey == f.CritKey &&
            (thumbnail ? previous->ThumbSearch : previous->MainSearch) == s)
            return thumbnail ? previous->ThumbAttractors : previous->Attractors;
        f.CyclesFound = true;
        return ComputeAttractors(*search, f.Crit, s);
    };
    if (!mandel && !thumb) {
        f.MainSearch = {L.C, P.Main.MaxIterations, L.E2Julia, L.R2, searchStep};
        f.Attractors = cycles(f.MainSearch, false);
        f.MainCycles = CycleStats(f.Attractors);
        // L borrows the vector's storage, so Attractors must not be changed after this; the
        // fractal cannot be copied, which keeps the pointer from ending up in another one.
        L.Cycles = f.Attractors.data();
        L.CycleCount = f.MainCycles.Count;
    }

    switch (options.Purpose) {
    case TPreparePurpose::Preview:
        f.View = MakeView(P, options.Width, options.Height);
        // The preview shows its whole aspect: the field of view spans the wider of the
        // width and 4/3 of the height, as in a final render of the same aspect.
        f.View.RefSize = static_cast<float>(std::max(options.Width, options.Height * 4 / 3));
        // The field of view becomes an angle in radians per reference pixel; the lower bound 1
        // prevents a division by zero for an empty picture.
        f.View.FOVFactor = static_cast<float>(P.FOV * std::numbers::pi / 180 / std::max(f.View.RefSize, 1.0f));
        formula->Ctx.setDerivStep(previewStep);
        break;
    case TPreparePurpose::Final: {
        float fov = 0, ref = 0;
        f.View = finalView(P, options, fov, ref);
        f.View.FOVFactor = fov;
        f.View.RefSize = ref;
        // The same rule as the preview's, 1e-5 of a pixel step, applied to the render's own step,
        // so a larger render differentiates over a shorter distance.
        formula->Ctx.setDerivStep(static_cast<double>(f.View.Step * 1e-5L));
        break;
    }
    case TPreparePurpose::Thumbnail: {
        // The thumbnail keeps the preview's rotation and flip with its own centre and scale.
        const Extended cx = mandel ? 0 : P.CenterX, cy = mandel ? 0 : P.CenterY;
        // In Mandelbrot mode the document's centre lies in the parameter plane and means nothing
        // for a Julia set, so the thumbnail is centred on the origin.
        f.View = MakeView(cx, cy, options.ThumbScale, P.ViewAngle, P.FlipVertical, options.Width, options.Height);
        f.View.Thumbnail = 1;
        formula->Ctx.setDerivStep(previewStep);
        L.ThumbMaxIter = P.Thumb.MaxIterations;
        L.CThumb = {P.Thumb.CReal, P.Thumb.CImag};
        L.E2Thumb = convergenceRadius2(P.Thumb.LowBail, options.ThumbScale);
        L.LnE2Thumb = static_cast<double>(std::log(L.E2Thumb));
        // The thumbnail's cycles are searched with the preview's step.
        f.ThumbSearch = {L.CThumb, P.Thumb.MaxIterations, L.E2Thumb, L.R2Thumb, previewStep};
        f.ThumbAttractors = cycles(f.ThumbSearch, true);
        f.ThumbCycles = CycleStats(f.ThumbAttractors);
        L.ThumbCycles = f.ThumbAttractors.data();
        L.ThumbCycleCount = f.ThumbCycles.Count;
        break;
    }
    }

    f.Formula = std::move(formula);
    // The choice reads the formula, the view and L, so it has to come after all three are in
    // place.
    f.Loops = chooseLoops(f);
    const bool depth = options.Purpose == TPreparePurpose::Final && options.DepthMap;
    f.Pass.Delta = f.View.Delta;
    if (!thumb) {
        // Thumbnails skip this block and keep the default flags. Neighbour orbits serve lighting,
        // so a depth map or a formula without derivative does not ask for them.
        f.Pass.WantNeighbours = P.LightingEnabled && !depth && !L.NoDerivative;
        if (f.Pass.WantNeighbours && options.Purpose == TPreparePurpose::Final) {
            // A final render shades each record once, with this document's lighting, so
            // the neighbours' angles (texture and field-line bumps, trap bumps) and
            // distances (distance contours) are worked out only where these read them.
            // The preview keeps them all: a recolour may turn a bump on without a pass.
            auto distContour = [](int contour) { return contour >= 2 && contour <= 4; };
            f.Pass.NeighbourAngle =
                P.OTEnabled || !(P.ExtBump == 0) || !(P.IntTextureBump == 0) || !(P.IntBump == 0);
            f.Pass.NeighbourDist = P.OTEnabled || distContour(P.ExtContour) || distContour(P.IntContour);
        }
        f.Pass.WantInterior = mandel && f.InteriorDetection;
    }
    // A thumbnail has its own limit even in Mandelbrot mode, so it is tested first; the result is
    // at least 1.
    f.FullLimit = std::max(1, thumb ? P.Thumb.MaxIterations : mandel ? P.Main.MaxIterationsM : P.Main.MaxIterations);
    f.Pass.Limit = f.FullLimit;
    return result;
}

void StartPixel(const TPreparedFractal& f, const TPassParams& pass, TPixelRec& p, const TComplex& pos, float u,
                float v) {
    p = TPixelRec{};
    p.Pos = pos;
    p.Kind = 2;
    p.TrapPrev = 2.0;
    p.PixU = u;
    p.PixV = v;
    if (f.mandel() && f.Options.Purpose != TPreparePurpose::Thumbnail) {
        // On the parameter plane pos is the parameter and z starts at a critical point, or at pos
        // itself where the critical points depend on the parameter. The neighbours start at the
        // same z, without an offset.
        p.Z = f.L.CritDependsOnC ? pos : f.L.MandelZ0;
        p.ZX = p.ZY = p.Z;
    } else {
        p.Z = pos;
        // On the dynamic plane z starts at the pixel, so its derivative with respect to the start
        // value is 1.
        p.DZMag = 1.0L;
        if (pass.WantNeighbours) {
            const Extended delta = pass.Delta;
            p.ZX = {pos.Re + delta, pos.Im};
            p.ZY = {pos.Re, pos.Im + delta};
            p.DZ = {1.0L, 1.0L};
        }
    }
}

// The result holds borrowed pointers to the cycles and the environment map as well as to the
// arguments, so this fractal too must outlive its use.
TShadingInputs TPreparedFractal::shadingInputs(const TKelParams& colours, const TGradientTables& tables) const {
    TShadingInputs in;
    in.P = &colours;
    in.Tables = &tables;
    in.Cycles = Attractors.data();
    in.CycleCount = static_cast<int32_t>(Attractors.size());
    in.ThumbCycles = ThumbAttractors.data();
    in.ThumbCycleCount = static_cast<int32_t>(ThumbAttractors.size());
    in.Degree = Formula ? Formula->Ctx.Degree : 2.0;
    in.FormulaMaxIter = L.FormulaMaxIter;
    in.EnvMap = EnvMap.get();
    return in;
}

std::string TPreparedFractal::PixelInfo(const TPixelRec& p) const {
    if (p.Count == 0) return "No iterations yet";
    char buf[128];
    switch (pixelKind(p)) {
    case TPixelKind::Trapped:
        std::snprintf(buf, sizeof buf, "OT #%d, Iters %d ", trapNumber(p), p.TrapIter);
        break;
    case TPixelKind::InSet:
        std::snprintf(buf, sizeof buf, "In Set, Iters %d ", p.Count);
        break;
    case TPixelKind::Escaped:
        std::snprintf(buf, sizeof buf, "Ext, Iters %d ", p.Count);
        break;
    case TPixelKind::Interior:
        if (mandel()) {
            // In Mandelbrot mode Basin holds the cycle length less one and Smooth the count less
            // one: Basin 2 and Smooth 41.7 print 42 iterations and cycle length 3.
            std::snprintf(buf, sizeof buf, "Int, Iters %d, Cycle length %d ",
                          static_cast<int>(std::trunc(p.Smooth)) + 1, p.Basin + 1);
        } else {
            const int cycles = static_cast<int>(Attractors.size());
            // A basin outside the list counts as period 1, which also keeps the remainder below
            // from dividing by zero. Count 103 in a basin of period 4 prints cycle 4/4, since 103
            // % 4 = 3.
            const int period =
                p.Basin >= 0 && p.Basin < cycles ? std::max(Attractors[static_cast<size_t>(p.Basin)].Period, 1) : 1;
            std::snprintf(buf, sizeof buf, "Int, Iters %d, Basin %d/%d, Cycle %d/%d ", p.Count, p.Basin + 1, cycles,
                          p.Count % period + 1, period);
        }
        break;
    }
    return buf;
}

}  // namespace kel
