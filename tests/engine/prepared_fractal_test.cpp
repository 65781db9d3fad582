/*
 * Prepares documents and checks what the resulting fractal holds: its formula, gradient tables,
 * loop data, view, loop choice, critical points and cycles. Data runs one way, from a document and
 * its options through the preparation into a fractal that keeps its own copy, so later edits of
 * the document leave it as it is. A previous fractal can be handed in to save searches whose
 * inputs are the same, and the tests compare such a result with one prepared from nothing. Where a
 * test prepares again through the fixture, it reads the new result through fx.f().
 */
#include "engine/prepared_fractal.h"
#include "engine/simd_loops.h"
#include "engine_test_support.h"
#include "formulas/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kel {
namespace {

using test::EngineFixture;

TEST(PreparedFractal, NewDocumentPreparesTheClassicFormulaAndItsGradients) {
    EngineFixture fx;
    // Lighting and every trap on, so that every table is sampled.
    fx.doc.P.LightingEnabled = true;
    fx.doc.P.OTEnabled = true;
    fx.doc.P.OTNumTraps = kMaxOrbitTraps;
    ASSERT_TRUE(fx.prepare());
    const TPreparedFractal& f = fx.f();
    EXPECT_EQ(f.FormulaID, 0);
    EXPECT_EQ(f.Formula->GetFormulaID(), 0);
    EXPECT_EQ(f.context().ParamCount, 0);
    EXPECT_EQ(f.Tables.Ext.size(), kRegionGradientSize);
    EXPECT_EQ(f.Tables.Fog.size(), kSmallGradientSize);
    EXPECT_EQ(f.Tables.MatSpec[3].size(), kSmallGradientSize);
    EXPECT_EQ(f.Tables.OT[11].size(), kRegionGradientSize);
    EXPECT_EQ(f.Tables.Ext.source(), nullptr);  // sampled once, tied to no gradient
    EXPECT_EQ(f.Tables.Ext.LookupFrac(0), MakeColor(0, 0, 0));
    EXPECT_EQ(f.Tables.Ext.LookupFrac(1), MakeColor(255, 0, 0));
    EXPECT_EQ(f.Tables.Int.LookupFrac(1), MakeColor(153, 255, 255));
    EXPECT_EQ(f.Tables.Fog.LookupFrac(0.5), MakeColor(128, 128, 128));
    EXPECT_EQ(f.Tables.OT[7].LookupFrac(1), MakeColor(255, 255, 255));
    // The thumbnail's bailout of a new document: HighBail 2.
    EXPECT_NEAR(static_cast<double>(std::log10(f.L.R2Thumb)), 4.0, 1e-15);
}

TEST(PreparedFractal, BailoutConstantsOfTheClassicFormula) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const TLoopData& L = fx.f().L;
    EXPECT_NEAR(static_cast<double>(L.R2), 1e10, 1e-3);
    EXPECT_DOUBLE_EQ(L.InvLnD, 1 / std::log(2.0));
    EXPECT_NEAR(L.LnLnR2, std::log(std::log(1e10)), 1e-12);
    // LowBail 1 at scale 2.5: (0.1 / 250)^2.
    EXPECT_NEAR(static_cast<double>(L.E2Julia), 1.6e-7, 1e-20);

    // A high bailout beyond MaxBailExp / D stops at 10^(2 * 75 / 2).
    fx.doc.P.Main.HighBail = 60;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    // Read through fx.f() and not through L, which was taken from the first preparation. The
    // exponent 60 is cut to 75 / 2 = 37.5, so the square has the exponent 75 where the uncut value
    // would have 120.
    EXPECT_NEAR(static_cast<double>(std::log10(fx.f().L.R2)), 75.0, 1e-12);
}

// One preparation and the state it has to leave. The document asks for id and the fractal ends up
// with usedID: the unknown 99 gives the classic formula 0.
struct FormulaStateCase {
    const char* name;
    int id;
    bool defaults;   // the formula's default parameters, else Param1 = param1
    double param1;
    bool ok;
    int usedID;
    bool degreeBelow2;
    bool interior;   // with interior detection "Auto"
};

class FormulaState : public ::testing::TestWithParam<FormulaStateCase> {};

TEST_P(FormulaState, OfAPreparation) {
    const FormulaStateCase& c = GetParam();
    // A formula may be left out of the build. The check is limited to cases that expect their own
    // formula, since an unavailable id is the very point of the fallback case 99.
    if (c.id == c.usedID && !FormulaAvailable(c.id)) GTEST_SKIP() << "formula not built";
    EngineFixture fx;
    if (c.defaults) {
        // The defaults come from the formula that will be used, and the requested id is written
        // over it afterwards. For 99 the document so keeps the classic defaults under an unknown
        // number; in the other order setFormula would replace that number.
        test::setFormula(fx.doc, c.usedID);
        fx.doc.P.FormulaID = c.id;
    } else {
        fx.doc.P.FormulaID = c.id;
        fx.doc.P.Param[0] = c.param1;
    }
    EXPECT_EQ(fx.prepareJulia(-1, 0), c.ok);
    const TPreparedFractal& f = fx.f();
    // A refused preparation still names its formula and holds an object for it, but has no loop,
    // so a caller has to look at the outcome before it runs Loops.Loop.
    EXPECT_EQ(f.FormulaID, c.usedID);
    ASSERT_NE(f.Formula, nullptr);
    if (!c.ok) {
        // Nothing else is prepared.
        EXPECT_EQ(f.Loops.Loop, nullptr);
        EXPECT_FALSE(f.CritFound);
        EXPECT_FALSE(f.CyclesFound);
        EXPECT_TRUE(f.Attractors.empty());
        return;
    }
    EXPECT_EQ(f.DegreeBelow2, c.degreeBelow2);
    // "Auto" turns interior detection on in the case with a degree below 2 and leaves it off for
    // the classic formula.
    EXPECT_EQ(f.InteriorDetection, c.interior);
    EXPECT_TRUE(f.CritFound);
    EXPECT_TRUE(f.CyclesFound);
    EXPECT_NE(f.Loops.Loop, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    PreparedFractal, FormulaState,
    ::testing::Values(FormulaStateCase{"Classic", 0, true, 0, true, 0, false, false},
                      FormulaStateCase{"RealPowerBelow2", 13, true, 0, true, 13, true, true},
                      FormulaStateCase{"RealPowerZero", 13, false, 0, false, 13, false, false},
                      FormulaStateCase{"UnknownFormulaIsClassic", 99, true, 0, true, 0, false, false}),
    [](const ::testing::TestParamInfo<FormulaStateCase>& p) { return std::string(p.param.name); });

TEST(PreparedFractal, HoldsTheDocumentCopyItWasPreparedFrom) {
    EngineFixture fx;
    fx.doc.P.Param[2] = 4.5;
    fx.doc.P.Main.MaxIterations = 99;
    fx.doc.P.FiberDensity = 3;
    fx.doc.P.OTNumTraps = 20;
    fx.doc.P.OT[1].OTMinits = 7;
    fx.doc.ExtGradient.node(1).Color = MakeColor(0, 255, 0);
    ASSERT_TRUE(fx.prepare());
    // Taken before the edits below, so that the document inside the fractal can be compared as a
    // whole as well as field by field.
    const TKelDocument prepared = fx.doc;

    // Later edits do not reach the prepared fractal.
    fx.doc.P.Main.MaxIterations = 5;
    fx.doc.P.Param[2] = 1;
    fx.doc.P.FiberDensity = 9;
    fx.doc.P.OT[1].OTMinits = 2;
    fx.doc.ExtGradient.node(1).Color = MakeColor(0, 0, 255);

    const TPreparedFractal& f = fx.f();
    EXPECT_EQ(f.Doc, prepared);
    EXPECT_EQ(f.context().FormulaParams[2], 4.5);
    EXPECT_EQ(f.Doc.P.Main.MaxIterations, 99);
    EXPECT_EQ(f.FullLimit, 99);
    EXPECT_EQ(f.L.FormulaMaxIter, 99);
    EXPECT_EQ(f.L.Fiber.FiberDensity, 3);
    EXPECT_EQ(f.L.OTNumTraps, 12);
    EXPECT_EQ(f.L.Traps[1].OTMinits, 7);
    EXPECT_EQ(f.Tables.Ext.LookupFrac(1), MakeColor(0, 255, 0));
}

TEST(PreparedFractal, PreviewViewIsTheDocumentViewAtThePreviewSize) {
    EngineFixture fx;
    fx.doc.P.CenterX = 0.25L;
    fx.doc.P.CenterY = -0.5L;
    fx.doc.P.ViewAngle = 30;
    fx.doc.P.FlipVertical = true;
    fx.options.Width = 320;
    // These 240 rows set the step of the view, while the derivative step checked at the end still
    // divides by 600: 2.5 / 600 * 1e-5, about 4.2e-8.
    fx.options.Height = 240;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const TViewRec expected = MakeView(fx.doc.P, 320, 240);
    const TViewRec& v = fx.f().View;
    EXPECT_EQ(v.Width, 320);
    EXPECT_EQ(v.Height, 240);
    EXPECT_EQ(v.Thumbnail, 0);
    EXPECT_EQ(v.Step, expected.Step);
    EXPECT_EQ(v.M11, expected.M11);
    EXPECT_EQ(v.M12, expected.M12);
    EXPECT_EQ(v.M21, expected.M21);
    EXPECT_EQ(v.M22, expected.M22);
    EXPECT_EQ(v.Delta, expected.Delta);
    EXPECT_EQ(fx.f().Pass.Delta, v.Delta);
    // The preview iterates with the derivative step Scale / PreviewHeight * 1e-5.
    EXPECT_EQ(fx.f().context().DerivStep, static_cast<double>(2.5L / 600 * 1e-5L));
}

TEST(PreparedFractal, LightingOffsetHasAFloor) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    EXPECT_NEAR(static_cast<double>(fx.f().Pass.Delta), 0.1 * 2.5 / 600, 1e-18);
    // A tenth of the step would now be 0.1 * 1e-20 / 600, about 1.7e-24, so the floor of 1e-18
    // takes its place.
    fx.doc.P.Scale = 1e-20L;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    EXPECT_EQ(fx.f().Pass.Delta, 1e-18L);
}

TEST(PreparedFractal, ThumbnailViewCentresOnOriginInMandelbrotMode) {
    EngineFixture fx;
    fx.doc.P.CenterX = 1;
    fx.doc.P.Mandelmode = true;
    const auto thumb = fx.thumbnail(1.5L);
    const TViewRec& v = thumb->View;
    EXPECT_EQ(v.Thumbnail, 1);
    EXPECT_EQ(v.CenterX, 0);
    EXPECT_EQ(v.Width, 200);
    EXPECT_NEAR(static_cast<double>(v.Step), 1.5 / 150, 1e-15);
    // Only the view moves to the origin; the document copy keeps its centre, which the Julia
    // thumbnail at the end uses.
    EXPECT_EQ(thumb->Doc.P.CenterX, 1);
    // The thumbnail's own limit, seed and convergence radius: LowBail 1 at scale 1.5.
    EXPECT_EQ(thumb->L.ThumbMaxIter, 256);
    EXPECT_EQ(thumb->FullLimit, 256);
    // Checked as a quotient, so the tolerance is relative: the squared radius is (0.1 / 150)^2,
    // about 4.4e-7, and an absolute bound would have to be scaled to it.
    EXPECT_NEAR(static_cast<double>(thumb->L.E2Thumb / (0.1L / 150 * (0.1L / 150))), 1.0, 1e-15);
    fx.doc.P.Mandelmode = false;
    EXPECT_EQ(fx.thumbnail(1.5L)->View.CenterX, 1);
}

struct LoopCase {
    const char* name;
    TPreparePurpose purpose;
    bool mandel, lit, fastMandel, depthMap, extDE;
    double bndThickness;
    TLoopKind kind;
    TShadeKind shade;
};

class LoopSelection : public ::testing::TestWithParam<LoopCase> {};

// The cases fix which input wins. Lighting beats FastMandel, a depth map beats lighting, and a
// thumbnail disregards lighting. FastMandel decides in an unlit Mandelbrot preview; a final render
// goes by distances instead, so FinalWithBoundary takes Mandel with the flag on and
// FinalWithoutDistance takes MandelFast with it off.
TEST_P(LoopSelection, FollowsModePurposeAndLighting) {
    const LoopCase& c = GetParam();
    EngineFixture fx;
    fx.options.Purpose = c.purpose;
    fx.options.DepthMap = c.depthMap;
    fx.doc.P.Mandelmode = c.mandel;
    fx.doc.P.LightingEnabled = c.lit;
    fx.doc.P.FastMandel = c.fastMandel;
    fx.doc.P.ExtDE = c.extDE;
    fx.doc.P.BndThickness = c.bndThickness;
    ASSERT_TRUE(fx.prepare());
    const TLoopChoice& loops = fx.f().Loops;
    EXPECT_EQ(loops.Kind, c.kind);
    EXPECT_EQ(loops.Shade, c.shade);
    ASSERT_NE(loops.Loop, nullptr);
    // At "Auto" the Julia and Mandelbrot loops of this view, lit or not, run in double.
    const bool onDouble = c.kind != TLoopKind::Thumb;
    EXPECT_EQ(loops.Double, onDouble);
    if (loops.Double) {
        // A double routine is looked up with the formula object and the loop data, an extended one
        // by formula number and kind alone.
        EXPECT_EQ(loops.Loop, DoubleRoutines(*fx.f().Formula, c.kind, fx.f().L).Loop);
    } else {
        EXPECT_EQ(loops.Loop, loopRoutine(0, c.kind));
    }
    // Lighting neighbours iterate only when the picture is lit.
    EXPECT_EQ(fx.f().Pass.WantNeighbours != 0, c.shade == TShadeKind::ShadePixelLit);
    // "Extended always" takes the loop table's routine.
    fx.options.Precision = TPrecision::ExtendedAlways;
    // Prepared again for the other precision, which must not change the kind of loop. The
    // reference loops belongs to the earlier result, hence fx.f() from here on.
    ASSERT_TRUE(fx.prepare());
    EXPECT_FALSE(fx.f().Loops.Double);
    EXPECT_EQ(fx.f().Loops.Batch, nullptr);
    EXPECT_EQ(fx.f().Loops.Kind, c.kind);
    EXPECT_EQ(fx.f().Loops.Loop, loopRoutine(0, c.kind));
}

using P = TPreparePurpose;
using K = TLoopKind;
using S = TShadeKind;

// A final render of the Mandelbrot set takes the loop without derivative when nothing
// shows a distance (BndThickness 0.7 of a new document does).
INSTANTIATE_TEST_SUITE_P(
    PreparedFractal, LoopSelection,
    ::testing::Values(
        LoopCase{"JuliaPreview", P::Preview, false, false, false, false, false, 0.7, K::Julia, S::ShadePixel},
        LoopCase{"JuliaLitPreview", P::Preview, false, true, false, false, false, 0.7, K::JuliaLit, S::ShadePixelLit},
        LoopCase{"JuliaLitFinal", P::Final, false, true, false, false, false, 0.7, K::JuliaLit, S::ShadePixelLit},
        LoopCase{"JuliaLitDepthMap", P::Final, false, true, false, true, false, 0.7, K::Julia, S::ShadeDepthPixel},
        LoopCase{"MandelPreview", P::Preview, true, false, false, false, false, 0.7, K::Mandel, S::ShadePixel},
        LoopCase{"FastMandelPreview", P::Preview, true, false, true, false, false, 0.7, K::MandelFast, S::ShadePixel},
        LoopCase{"MandelLitPreview", P::Preview, true, true, true, false, false, 0.7, K::MandelLit, S::ShadePixelLit},
        LoopCase{"FinalWithBoundary", P::Final, true, false, true, false, false, 0.7, K::Mandel, S::ShadePixel},
        LoopCase{"FinalWithExteriorDE", P::Final, true, false, true, false, true, 0, K::Mandel, S::ShadePixel},
        LoopCase{"FinalWithoutDistance", P::Final, true, false, false, false, false, 0, K::MandelFast, S::ShadePixel},
        LoopCase{"MandelThumbnail", P::Thumbnail, true, true, false, false, false, 0.7, K::Thumb, S::ShadePixel}),
    [](const ::testing::TestParamInfo<LoopCase>& p) { return std::string(p.param.name); });

// A record made by hand and the text it must give. The seed matters to the Julia cases only, as an
// interior text there depends on the cycles found by the preparation.
struct InfoCase {
    const char* name;
    bool mandel;
    Extended seedRe, seedIm;
    // A count of 0 wins over the kind: NotIterated has kind 2 and still reports no iterations.
    // Trapped shows its trapIter 3 and not its count 12.
    int32_t count, kind, basin, trapIter;
    // For kind 2 the sign of dist separates "Ext" (0.1) from "In Set" (-0.5). A Mandelbrot
    // interior shows smooth: 6.7 becomes 7 although count is 12.
    double dist, smooth;
    const char* text;
};

class PixelInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(PixelInfo, TextOfARecord) {
    const InfoCase& c = GetParam();
    EngineFixture fx;
    ASSERT_TRUE(c.mandel ? fx.prepareMandel() : fx.prepareJulia(c.seedRe, c.seedIm));
    TPixelRec p;
    p.Count = c.count;
    p.Kind = c.kind;
    p.Basin = c.basin;
    p.TrapIter = c.trapIter;
    p.Dist = c.dist;
    p.Smooth = c.smooth;
    EXPECT_EQ(fx.f().PixelInfo(p), c.text);
}

// A Julia record names its basin and where it is in the cycle (seed 0: one fixed point;
// the rabbit: one 3-cycle); a Mandelbrot record the cycle length from its basin.
INSTANTIATE_TEST_SUITE_P(
    PreparedFractal, PixelInfo,
    ::testing::Values(InfoCase{"NotIterated", false, 0, 0, 0, 2, 0, 0, 0, 0, "No iterations yet"},
                      InfoCase{"Escaped", false, 0, 0, 12, 2, 0, 0, 0.1, 0, "Ext, Iters 12 "},
                      InfoCase{"InSet", false, 0, 0, 12, 2, 0, 0, -0.5, 0, "In Set, Iters 12 "},
                      InfoCase{"Trapped", false, 0, 0, 12, 4, 0, 3, 3.0, 0, "OT #2, Iters 3 "},
                      InfoCase{"JuliaInterior", false, 0, 0, 12, 1, 0, 0, 0.2, 0,
                               "Int, Iters 12, Basin 1/1, Cycle 1/1 "},
                      InfoCase{"RabbitInterior", false, -0.1226L, 0.7449L, 14, 0, 0, 0, 0.2, 0,
                               "Int, Iters 14, Basin 1/1, Cycle 3/3 "},
                      InfoCase{"MandelbrotInterior", true, 0, 0, 12, 1, 2, 0, 0.2, 6.7,
                               "Int, Iters 7, Cycle length 3 "}),
    [](const ::testing::TestParamInfo<InfoCase>& p) { return std::string(p.param.name); });

// Compares without tolerance, as a reused cycle has to equal the one a new search gives. Different
// sizes end the function at once, before the loop could index past the shorter list.
void expectSameCycles(const std::vector<TAttractorRec>& a, const std::vector<TAttractorRec>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        EXPECT_EQ(a[i].Point, b[i].Point);
        EXPECT_EQ(a[i].K, b[i].K);
        EXPECT_EQ(a[i].Rho, b[i].Rho);
        EXPECT_EQ(a[i].Period, b[i].Period);
        EXPECT_EQ(a[i].Kind, b[i].Kind);
    }
}

// The edit gets both documents, which start out equal, so a case can change either side. Lambdas
// without captures convert to this function pointer.
struct ReuseCase {
    const char* name;
    // Edits the document of the previous fractal and the one prepared after it.
    void (*edit)(TKelDocument& previous, TKelDocument& next);
    // True means that this preparation ran the search itself, false that it took over the earlier
    // results or had nothing to search.
    bool critFound, cyclesFound;
};

class Reuse : public ::testing::TestWithParam<ReuseCase> {};

// Critical points depend on the formula, its parameters and its limit; the cycles
// besides on the seed and on the convergence radius, which follows the scale.
TEST_P(Reuse, SearchesOnlyWhenTheInputsDiffer) {
    const ReuseCase& c = GetParam();
    if (!FormulaAvailable(1)) GTEST_SKIP() << "z^N not built";
    TKelDocument previousDoc;
    test::setFormula(previousDoc, 1);  // z^N + c, Param1 the item of N: 3
    previousDoc.P.Main.CReal = 0.1L;
    TKelDocument nextDoc = previousDoc;
    c.edit(previousDoc, nextDoc);
    const auto previous = PrepareFractal(previousDoc, {});
    const auto next = PrepareFractal(nextDoc, {}, previous.get());
    // The yardstick: prepared from the same document with nothing to reuse, it shows whether reuse
    // changed a value.
    const auto fresh = PrepareFractal(nextDoc, {});
    ASSERT_TRUE(next->Ok);
    EXPECT_EQ(next->CritFound, c.critFound);
    EXPECT_EQ(next->CyclesFound, c.cyclesFound);
    // The same results as without a previous fractal.
    EXPECT_EQ(next->Crit, fresh->Crit);
    expectSameCycles(next->Attractors, fresh->Attractors);
    EXPECT_EQ(next->MainCycles.Count, fresh->MainCycles.Count);
    EXPECT_EQ(next->L.CycleCount, fresh->L.CycleCount);
    EXPECT_EQ(next->L.MandelZ0, fresh->L.MandelZ0);
    if (!nextDoc.P.Mandelmode) {
        EXPECT_FALSE(next->Attractors.empty());
        // A pointer into the cycles of the previous fractal would dangle as soon as that one is
        // destroyed.
        EXPECT_EQ(next->L.Cycles, next->Attractors.data());  // its own copy
    }
}

INSTANTIATE_TEST_SUITE_P(
    PreparedFractal, Reuse,
    ::testing::Values(
        ReuseCase{"SameDocument", [](TKelDocument&, TKelDocument&) {}, false, false},
        ReuseCase{"Pan", [](TKelDocument&, TKelDocument& d) { d.P.CenterX = 0.5L; }, false, false},
        ReuseCase{"Colouring",
                  [](TKelDocument&, TKelDocument& d) {
                      d.P.ExtDensity = 3;
                      d.P.LightingEnabled = true;
                      d.ExtGradient.node(0).Color = MakeColor(1, 2, 3);
                  },
                  false, false},
        ReuseCase{"Seed", [](TKelDocument&, TKelDocument& d) { d.P.Main.CImag = 0.05L; }, false, true},
        ReuseCase{"Scale", [](TKelDocument&, TKelDocument& d) { d.P.Scale = 0.01L; }, false, true},
        ReuseCase{"LowBail", [](TKelDocument&, TKelDocument& d) { d.P.Main.LowBail = 3; }, false, true},
        ReuseCase{"FormulaParameter", [](TKelDocument&, TKelDocument& d) { d.P.Param[0] = 1; }, true, true},
        ReuseCase{"Formula", [](TKelDocument&, TKelDocument& d) { test::setFormula(d, 0); }, true, true},
        ReuseCase{"Limit", [](TKelDocument&, TKelDocument& d) { d.P.Main.MaxIterations = 500; }, true, true},
        // The Mandelbrot set has no cycle search; a Julia picture after it searches.
        ReuseCase{"ToMandelbrot",
                  [](TKelDocument&, TKelDocument& d) {
                      d.P.Mandelmode = true;
                      // Mandelbrot mode has a limit of its own. Making it equal to the Julia limit
                      // leaves the mode as the only difference; with another limit the critical
                      // points would be searched again, as in the "Limit" case.
                      d.P.Main.MaxIterationsM = d.P.Main.MaxIterations;
                  },
                  false, false},
        ReuseCase{"FromMandelbrot",
                  [](TKelDocument& p, TKelDocument&) {
                      p.P.Mandelmode = true;
                      // The same levelling, on the earlier document. The critical points are then
                      // reused, but a Mandelbrot fractal has no cycles to hand on.
                      p.P.Main.MaxIterationsM = p.P.Main.MaxIterations;
                  },
                  false, true}),
    [](const ::testing::TestParamInfo<ReuseCase>& p) { return std::string(p.param.name); });

// A thumbnail reuses the cycles of a previous thumbnail of the same seed; a preview
// never takes a thumbnail's cycles, nor a thumbnail a preview's.
TEST(PreparedFractal, ThumbnailCyclesAreReusedFromAThumbnailOnly) {
    EngineFixture fx;
    fx.doc.P.Thumb.CReal = -1;
    const auto first = fx.thumbnail();
    EXPECT_TRUE(first->CyclesFound);
    ASSERT_EQ(first->ThumbAttractors.size(), 1u);

    fx.doc.P.CenterX = 0.5L;
    // Panning changes neither the formula nor the thumbnail's seed, so both searches are saved.
    // The cycles are still copied, and L.ThumbCycles has to point at the copy.
    const auto panned = fx.thumbnail(2.5L, first.get());
    EXPECT_FALSE(panned->CritFound);
    EXPECT_FALSE(panned->CyclesFound);
    expectSameCycles(panned->ThumbAttractors, first->ThumbAttractors);
    EXPECT_EQ(panned->L.ThumbCycles, panned->ThumbAttractors.data());

    fx.doc.P.Thumb.CReal = 0;
    const auto reseeded = fx.thumbnail(2.5L, panned.get());
    EXPECT_TRUE(reseeded->CyclesFound);
    expectSameCycles(reseeded->ThumbAttractors, fx.thumbnail()->ThumbAttractors);

    // Critical points pass between a thumbnail and a preview, but cycles do not: the two have
    // separate seeds, Thumb and Main, and separate lists of attractors.
    const auto preview = PrepareFractal(fx.doc, {}, reseeded.get());
    EXPECT_FALSE(preview->CritFound);
    EXPECT_TRUE(preview->CyclesFound);
    const auto thumbAfterPreview = fx.thumbnail(2.5L, preview.get());
    EXPECT_TRUE(thumbAfterPreview->CyclesFound);
}

// Lists the fields one by one, so a field added to the context is compared only once it has a line
// here.
void expectSameContext(const TFormulaContext& a, const TFormulaContext& b) {
    EXPECT_EQ(a.FormulaParams, b.FormulaParams);
    EXPECT_EQ(a.Degree, b.Degree);
    EXPECT_EQ(a.DerivStep, b.DerivStep);
    EXPECT_EQ(a.InvDerivStep, b.InvDerivStep);
    EXPECT_EQ(a.MaxBailExp, b.MaxBailExp);
    EXPECT_EQ(a.ParamCount, b.ParamCount);
    EXPECT_EQ(a.DefaultMaxIter, b.DefaultMaxIter);
    EXPECT_EQ(a.FormulaMaxIter, b.FormulaMaxIter);
    EXPECT_EQ(a.SmallCPGrid, b.SmallCPGrid);
    EXPECT_EQ(a.NoDerivative, b.NoDerivative);
    EXPECT_EQ(a.SyncJuliaIter, b.SyncJuliaIter);
    EXPECT_EQ(a.FullIterPreview, b.FullIterPreview);
    EXPECT_EQ(a.AbsMode, b.AbsMode);
    EXPECT_EQ(a.AbsOn, b.AbsOn);
    EXPECT_EQ(a.OrbitPoints, b.OrbitPoints);
}

// The curve formulas keep a table of one point per iteration in their context: a clone
// carries it, and preparing the same formula with another limit builds a table of its
// own without touching the first fractal's.
TEST(PreparedFractal, CloneCarriesTheContextAndASecondPreparationLeavesTheFirstAlone) {
    // Counts the formulas that ran, since each may be left out of the build; the check at the end
    // fails if the loop has tested none.
    int tested = 0;
    for (int id : {49, 50, 51}) {
        if (!FormulaAvailable(id)) continue;
        SCOPED_TRACE("FormulaID " + std::to_string(id));
        TKelDocument doc;
        test::setFormula(doc, id);
        doc.P.Main.MaxIterations = 100;
        const auto first = PrepareFractal(doc, {});
        ASSERT_TRUE(first->Ok);
        // A copy and not a reference, so that a later change of the first fractal's table can be
        // noticed. The table has one entry more than the limit: 101 points for 100 iterations.
        const std::vector<TComplex> points = first->context().OrbitPoints;
        ASSERT_EQ(points.size(), 101u);
        const auto clone = first->cloneFormula();
        expectSameContext(clone->Ctx, first->context());

        const TPixelRec start = test::startAt(*first, first->View.pixelPoint(300, 200));
        TPixelRec before = start;
        first->Loops.Loop(first->L, *clone, first->pass(100), before);
        EXPECT_GT(before.Count, 0);

        doc.P.Main.MaxIterations = 500;
        // The first fractal is offered for reuse here, which is where a shared table would show:
        // the new one needs 501 points, while the first fractal and its clone must keep their 101.
        const auto second = PrepareFractal(doc, {}, first.get());
        ASSERT_TRUE(second->Ok);
        EXPECT_EQ(second->context().OrbitPoints.size(), 501u);
        EXPECT_EQ(first->context().OrbitPoints, points);
        EXPECT_EQ(clone->Ctx.OrbitPoints, points);
        EXPECT_EQ(first->L.FormulaMaxIter, 100);
        EXPECT_EQ(first->context().FormulaMaxIter, 100);

        // The first fractal still gives the same record.
        TPixelRec after = start;
        // Runs on a new clone, taken after the second preparation. It is a temporary that lives to
        // the end of this statement, so the loop can use it throughout.
        first->Loops.Loop(first->L, *first->cloneFormula(), first->pass(100), after);
        test::expectSameRecord(before, after, "after the second preparation");
        ++tested;
    }
    EXPECT_GT(tested, 0);
}

}  // namespace
}  // namespace kel
