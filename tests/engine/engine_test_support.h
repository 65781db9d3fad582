#pragma once

// A document for engine tests, the fractals prepared from it, and start records made
// the way a pass makes them.

#include "engine/prepared_fractal.h"
#include "formulas/registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kel::test {

// The formula `id` with the default value of each of its parameters.
inline void setFormula(TKelDocument& doc, int id) {
    doc.P.FormulaID = id;
    const auto formula = CreateFormula(id);
    const auto& rows = formula->GetParamDefs().Rows;
    for (size_t k = 0; k < rows.size(); ++k) doc.P.Param[k] = rows[k].defaultValue();
}

struct EngineFixture {
    TKelDocument doc;
    TPrepareOptions options;  // the preview, 800 x 600
    std::shared_ptr<const TPreparedFractal> fractal;
    // Whether a preparation may take critical points and cycles from the last one.
    bool reuse = false;

    const TPreparedFractal& f() const { return *fractal; }

    // Prepares the document with the fixture's options; true when the formula accepts
    // its parameters.
    bool prepare() {
        fractal = PrepareFractal(doc, options, reuse ? fractal.get() : nullptr);
        return fractal->Ok;
    }
    // Julia picture of seed c with the given limit.
    bool prepareJulia(Extended re, Extended im, int maxIterations = 1024) {
        doc.P.Mandelmode = false;
        doc.P.Main.CReal = re;
        doc.P.Main.CImag = im;
        doc.P.Main.MaxIterations = maxIterations;
        return prepare();
    }
    bool prepareMandel(int maxIterations = 1024) {
        doc.P.Mandelmode = true;
        doc.P.Main.MaxIterationsM = maxIterations;
        return prepare();
    }
    // The thumbnail of the document (200 x 150): the Julia set of seed P.Thumb.
    std::shared_ptr<const TPreparedFractal> thumbnail(Extended thumbScale = 2.5L,
                                                      const TPreparedFractal* previous = nullptr) const {
        TPrepareOptions o = options;
        o.Purpose = TPreparePurpose::Thumbnail;
        o.Width = 200;
        o.Height = 150;
        o.ThumbScale = thumbScale;
        return PrepareFractal(doc, o, previous);
    }
};

// The start record of plane point `pos` for a pass of `f` with `pass`.
inline TPixelRec startAt(const TPreparedFractal& f, const TPassParams& pass, const TComplex& pos) {
    TPixelRec p;
    StartPixel(f, pass, p, pos, 0, 0);
    return p;
}
inline TPixelRec startAt(const TPreparedFractal& f, const TComplex& pos) { return startAt(f, f.Pass, pos); }

// Every field of the resumable state and the results, bit for bit.
inline void expectSameRecord(const TPixelRec& a, const TPixelRec& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.Z.Re, b.Z.Re);
    EXPECT_EQ(a.Z.Im, b.Z.Im);
    EXPECT_EQ(a.DZ.Re, b.DZ.Re);
    EXPECT_EQ(a.DZ.Im, b.DZ.Im);
    EXPECT_EQ(a.ZX.Re, b.ZX.Re);
    EXPECT_EQ(a.ZX.Im, b.ZX.Im);
    EXPECT_EQ(a.ZY.Re, b.ZY.Re);
    EXPECT_EQ(a.ZY.Im, b.ZY.Im);
    EXPECT_EQ(a.DZX.Re, b.DZX.Re);
    EXPECT_EQ(a.DZY.Im, b.DZY.Im);
    EXPECT_EQ(a.DZMag, b.DZMag);
    EXPECT_EQ(a.Dist, b.Dist);
    EXPECT_EQ(a.Smooth, b.Smooth);
    EXPECT_EQ(a.Angle, b.Angle);
    EXPECT_EQ(a.AngleX, b.AngleX);
    EXPECT_EQ(a.AngleY, b.AngleY);
    EXPECT_EQ(a.SmoothX, b.SmoothX);
    EXPECT_EQ(a.SmoothY, b.SmoothY);
    EXPECT_EQ(a.DistX, b.DistX);
    EXPECT_EQ(a.DistY, b.DistY);
    EXPECT_EQ(a.MeanZ, b.MeanZ);
    EXPECT_EQ(a.FiberX, b.FiberX);
    EXPECT_EQ(a.FiberY, b.FiberY);
    EXPECT_EQ(a.DistF, b.DistF);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.Basin, b.Basin);
    EXPECT_EQ(a.Done, b.Done);
    EXPECT_EQ(a.CountX, b.CountX);
    EXPECT_EQ(a.CountY, b.CountY);
}

}  // namespace kel::test
