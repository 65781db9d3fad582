#pragma once

// A prepared fractal: everything a pass reads, built from a copy of the document for one
// picture and never changed afterwards. Jobs share it as shared_ptr<const ...>; each
// worker iterates with its own clone of the prepared formula instance.
//
//   TPrepareOptions opt;  opt.Width = 800;  opt.Height = 600;
//   auto fractal = PrepareFractal(doc, opt, previous.get());
//   if (!fractal->Ok) report("Invalid Combination");
//   auto f = fractal->cloneFormula();                   // one per worker
//   TPixelRec p;  StartPixel(*fractal, fractal->Pass, p, fractal->View.pixelPoint(col, row), u, v);
//   fractal->Loops.Loop(fractal->L, *f, fractal->pass(limit), p);
//
// Critical points and attracting cycles are found afresh only when what they depend on
// differs from `previous`, so a pan or a colour change does not search again, and a
// prepared fractal never depends on the order in which documents were prepared.

#include "engine/critical_points.h"
#include "engine/loop_data.h"
#include "model/document.h"
#include "model/view.h"
#include "shading/env_map.h"
#include "shading/shading_inputs.h"

#include <memory>
#include <string>
#include <vector>

namespace kel {

// How precise the iteration is: "Auto" iterates in double where the view leaves double
// a wide margin (see simd_loops.h), "Extended always" never does.
enum class TPrecision { Auto, ExtendedAlways };

enum class TPreparePurpose {
    Preview,    // the main picture at the preview size
    Final,      // the main picture at a render size, with the render's aspect rules
    Thumbnail,  // the Julia set of the thumbnail record
};

struct TPrepareOptions {
    TPreparePurpose Purpose = TPreparePurpose::Preview;
    int Width = 800, Height = 600;
    // The preview's height. Critical points and cycles are searched with a derivative
    // step of 2.5 / PreviewHeight * 1e-5 and the preview iterates with Scale / PreviewHeight
    // * 1e-5, so a final render finds the same cycles as the preview it was made from.
    int PreviewHeight = 600;
    // Final render: the preview's aspect (the part of the plane the user framed), whether
    // the render crops it rather than fits it, and a depth map instead of colours.
    int PreAspectH = 4, PreAspectV = 3;
    bool CropRender = false;
    bool DepthMap = false;
    // Thumbnail: the height of the plane it spans.
    Extended ThumbScale = 2.5L;
    TPrecision Precision = TPrecision::Auto;
    // The environment map lit materials reflect and refract (none: they reflect black).
    std::shared_ptr<const TEnvMap> EnvMap;
};

// What the critical points of a prepared formula depend on.
struct TCriticalKey {
    int32_t FormulaID = -1;
    std::array<double, kMaxFormulaParams> Params{};
    int32_t FormulaMaxIter = 0;
    double SearchStep = 0;

    friend bool operator==(const TCriticalKey&, const TCriticalKey&) = default;
};

struct TPreparedFractal {
    explicit TPreparedFractal(const TKelDocument& doc);
    TPreparedFractal(const TPreparedFractal&) = delete;
    TPreparedFractal& operator=(const TPreparedFractal&) = delete;

    TKelDocument Doc;  // the copy it was prepared from
    TPrepareOptions Options;
    // False when the formula refuses its parameters ("Invalid Combination"); nothing else
    // is prepared then.
    bool Ok = false;
    int32_t FormulaID = 0;  // the formula used (an unavailable ID falls back to 0)
    bool DegreeBelow2 = false;
    // The formula wants the Julia limit to follow the Mandelbrot limit.
    bool SyncJuliaIter = false;
    bool InteriorDetection = false;

    std::unique_ptr<const TFormula> Formula;
    TLoopData L;
    TViewRec View;
    TLoopChoice Loops;
    TPassParams Pass;       // Limit is the picture's full limit
    int32_t FullLimit = 1;  // the picture's iteration limit

    TCriticalKey CritKey;
    TCriticalPoints Crit;
    bool CritFound = false;  // searched for this fractal rather than taken from `previous`
    TCycleSearch MainSearch, ThumbSearch;
    std::vector<TAttractorRec> Attractors;       // Julia pictures
    std::vector<TAttractorRec> ThumbAttractors;  // thumbnails
    TCycleStats MainCycles, ThumbCycles;
    bool CyclesFound = false;

    TGradientTables Tables;
    std::shared_ptr<const TEnvMap> EnvMap;  // from the options

    std::unique_ptr<TFormula> cloneFormula() const { return Formula->Clone(); }
    const TFormulaContext& context() const { return Formula->Ctx; }
    // The pass parameters with an iteration limit.
    TPassParams pass(int32_t limit) const {
        TPassParams p = Pass;
        p.Limit = limit;
        return p;
    }
    bool mandel() const { return Doc.P.Mandelmode; }
    // The shading inputs of this fractal, with the colouring of `colours` (which must
    // outlive every pass that reads them) or of its own document.
    TShadingInputs shadingInputs(const TKelParams& colours, const TGradientTables& tables) const;
    TShadingInputs shadingInputs() const { return shadingInputs(Doc.P, Tables); }
    // The inspector's text of a record of this fractal.
    std::string PixelInfo(const TPixelRec& p) const;
};

std::shared_ptr<const TPreparedFractal> PrepareFractal(const TKelDocument& doc, const TPrepareOptions& options,
                                                       const TPreparedFractal* previous = nullptr);

// Start values of a record at plane point `pos` for a pass with `pass` (its lighting
// neighbours and their offset); (u, v) is the record's offset in pixels from the centre
// of the picture.
void StartPixel(const TPreparedFractal& f, const TPassParams& pass, TPixelRec& p, const TComplex& pos, float u,
                float v);

// Runs the fractal's loop over n records: several at a time on the double path, one
// after the other otherwise. The records end the same either way.
inline void RunLoops(const TPreparedFractal& f, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs,
                     int n) {
    if (f.Loops.Batch) {
        f.Loops.Batch(f.L, formula, pass, recs, n);
    } else {
        for (int i = 0; i < n; ++i) f.Loops.Loop(f.L, formula, pass, *recs[i]);
    }
}

// Whether double precision suffices for the view of a prepared fractal (its pixel step
// against the largest start coordinate; for a Julia set the seed counts too).
bool DoubleSufficesForView(const TPreparedFractal& f);

// Interior detection of the Mandelbrot loops: "Yes", or "Auto" for a degree below 2.
bool InteriorDetection(int32_t mandelOption, double degree);

}  // namespace kel
