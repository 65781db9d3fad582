/*
 * Runs the per-pixel iteration loops and checks the records they leave: count, smooth count,
 * distance, kind, basin and fibre value. The usual path is to prepare a fractal, clone its
 * formula, make a start record with startAt and hand both to a loop together with L and a pass,
 * whose Limit bounds the iterations. The record carries the orbit state, so the same record can be
 * given to a loop again with a higher limit. Expected values come from replayed orbits, known
 * geometry of z^2 + c, or a second run.
 */
#include "engine/iteration_loops.h"
#include "engine_test_support.h"
#include "formulas/integer_power.h"
#include "formulas/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kel {
namespace {

using test::EngineFixture;
using test::expectSameRecord;
using test::startAt;

// kind is the loop that the prepared document has to select, and interior turns interior detection
// on for the Mandelbrot kinds.
struct ResumeCase {
    const char* name;
    TLoopKind kind;
    bool interior;
};

class Resume : public ::testing::TestWithParam<ResumeCase> {};

// Two passes with limits 100 and 1000 give the record of one pass with limit 1000.
TEST_P(Resume, TwoPassesEqualOne) {
    const ResumeCase& rc = GetParam();
    const bool mandel = rc.kind == TLoopKind::Mandel || rc.kind == TLoopKind::MandelFast || rc.kind == TLoopKind::MandelLit;
    const bool lit = rc.kind == TLoopKind::JuliaLit || rc.kind == TLoopKind::MandelLit;
    EngineFixture fx;
    fx.options.Width = 48;
    fx.options.Height = 36;
    // The loop is not picked by hand: lighting, FastMandel and the mode lead the preparation to
    // it, and the check of Loops.Kind below confirms that the document selected the kind under
    // test.
    fx.doc.P.LightingEnabled = lit;
    fx.doc.P.FastMandel = rc.kind == TLoopKind::MandelFast;
    fx.doc.P.MandelOption = rc.interior ? 2 : 0;
    fx.doc.P.Main.LowBail = 3;
    if (mandel) {
        fx.doc.P.CenterX = -0.5L;
        ASSERT_TRUE(fx.prepareMandel(1000));
    } else {
        ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L, 1000));
    }
    const TPreparedFractal& f = fx.f();
    ASSERT_EQ(f.Loops.Kind, rc.kind);
    const TLoopRoutine loop = f.Loops.Loop;
    ASSERT_NE(loop, nullptr);
    auto formula = f.cloneFormula();
    TPassParams pass = f.pass(1000);
    EXPECT_EQ(pass.WantNeighbours != 0, lit);
    EXPECT_EQ(pass.WantInterior != 0, mandel && rc.interior);

    int attracted = 0, undetermined = 0, escaped = 0;
    for (int row = 0; row < 36; row += 1) {
        for (int col = 0; col < 48; col += 1) {
            const TPixelRec start = startAt(f, f.View.pixelPoint(col, row));
            // Both records are copies of one start, so a difference can come only from splitting
            // the run.
            TPixelRec once = start, twice = start;
            pass.Limit = 1000;
            loop(f.L, *formula, pass, once);
            // Limit is a total count, not a number of further iterations: the second call goes on
            // from 100 to 1000. A record that finished within the first 100 must come out of that
            // call unchanged.
            pass.Limit = 100;
            loop(f.L, *formula, pass, twice);
            pass.Limit = 1000;
            loop(f.L, *formula, pass, twice);
            expectSameRecord(once, twice, std::to_string(col) + "," + std::to_string(row));
            // The sign of Dist is tested before Kind, because a record already starts with Kind 2
            // and that value alone does not prove an escape.
            if (once.Dist < 0) ++undetermined;
            else if (once.Kind == 2) ++escaped;
            else ++attracted;
            // Ends the test at the first differing pixel; otherwise a broken loop could report up
            // to 1728 of them.
            if (HasFailure()) return;
        }
    }
    // The view holds every kind of pixel, so each path is exercised.
    EXPECT_GT(escaped, 0);
    // Julia pixels can fall to the three-cycle of this seed. Mandelbrot pixels are recognised as
    // interior only with the detection on.
    if (!mandel || rc.interior) {
        EXPECT_GT(attracted, 0);
    }
    // Without the detection, points inside the set run to the limit and stay undetermined.
    if (mandel && !rc.interior) {
        EXPECT_GT(undetermined, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, Resume,
                         ::testing::Values(ResumeCase{"Julia", TLoopKind::Julia, false},
                                           ResumeCase{"JuliaLighting", TLoopKind::JuliaLit, false},
                                           ResumeCase{"Mandel", TLoopKind::Mandel, false},
                                           ResumeCase{"MandelInterior", TLoopKind::Mandel, true},
                                           ResumeCase{"MandelFast", TLoopKind::MandelFast, false},
                                           ResumeCase{"MandelFastInterior", TLoopKind::MandelFast, true},
                                           ResumeCase{"MandelLighting", TLoopKind::MandelLit, false},
                                           ResumeCase{"MandelLightingInterior", TLoopKind::MandelLit, true}),
                         [](const ::testing::TestParamInfo<ResumeCase>& p) { return std::string(p.param.name); });

TEST(Loops, EscapeAtTheFirstIteration) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0.3L, 0.1L));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    // The starts lie so far out that the first squaring passes the bail-out by a wide margin, up
    // to about 1e40.
    for (Extended x : {1e5L, 1e9L, 1e20L}) {
        TPixelRec p = startAt(f, {x, 0.5L});
        loopRoutine(0, TLoopKind::Julia)(f.L, *formula, f.pass(1024), p);
        EXPECT_EQ(p.Count, 1);
        EXPECT_EQ(p.Kind, 2);
        EXPECT_EQ(p.Done, 1);
        // Even with such an overshoot the smooth count must not drop below 0.
        EXPECT_GE(p.Smooth, 0);
        EXPECT_GT(p.Dist, 0);
    }
}

TEST(Loops, SmoothCountIsContinuousAcrossBandEdges) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(1024));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    const TLoopRoutine loop = loopRoutine(0, TLoopKind::Mandel);
    const TPassParams pass = f.pass(1024);
    double prevSmooth = -1;
    int prevCount = -1, edges = 0;
    for (int i = 0; i <= 4000; ++i) {
        // The row goes from 0.4 + 0.7i to 2 + 0.7i in steps of 0.0004, and each of its points has
        // to escape.
        const TComplex c{0.4L + i * 0.0004L, 0.7L};
        TPixelRec p = startAt(f, c);
        loop(f.L, *formula, pass, p);
        ASSERT_EQ(p.Kind, 2);
        if (prevCount >= 0) {
            // Where Count jumps by a whole iteration, Smooth may move by no more than 0.05 between
            // neighbours.
            EXPECT_NEAR(p.Smooth, prevSmooth, 0.05) << "at c.re " << static_cast<double>(c.Re);
            if (p.Count != prevCount) ++edges;
        }
        prevSmooth = p.Smooth;
        prevCount = p.Count;
    }
    // At least three jumps of Count are needed for the continuity check to have met band edges.
    EXPECT_GE(edges, 3);
}

TEST(Loops, MeanZUpdatedEveryThirdIterationDividedByCount) {
    EngineFixture fx;
    // The interval has to be set before the preparation, which passes it on to the loop.
    fx.doc.P.SetMeanZIter = 3;
    ASSERT_TRUE(fx.prepareJulia(0, 0, 5));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    TPixelRec p = startAt(f, {0.9L, 0});
    loopRoutine(0, TLoopKind::Julia)(f.L, *formula, f.pass(5), p);
    // z runs 0.81, 0.6561, ...; the mean takes iterations 1 and 4 only.
    double z = 0.9, mean = 0;
    for (int n = 1; n <= 5; ++n) {
        z = z * z;
        // The divisor is the iteration number, not the number of samples. Iteration 1 sets the
        // mean to 0.81^2 = 0.6561; iteration 4 has z = 0.9^16, about 0.1853, and adds (0.0343 -
        // 0.6561) / 4, giving about 0.5007.
        if (n % 3 == 1) mean += (z * z - mean) / n;
    }
    EXPECT_NEAR(p.MeanZ, mean, 1e-12);
    EXPECT_EQ(p.Count, 5);
    // Five iterations end in neither an escape nor a capture, which a negative Dist marks.
    EXPECT_LT(p.Dist, 0);
}

TEST(Loops, PixelOnTheCycleItselfStaysFinite) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    // The start has distance 0 from the attracting point, the case where a logarithm or quotient
    // of that distance would not be finite.
    TPixelRec p = startAt(f, {0, 0});
    loopRoutine(0, TLoopKind::Julia)(f.L, *formula, f.pass(1024), p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(p.Kind, 1);
    EXPECT_EQ(p.Basin, 0);
    EXPECT_TRUE(std::isfinite(p.Dist));
    EXPECT_GE(p.Dist, 0);
    EXPECT_TRUE(std::isfinite(p.Smooth));
}

TEST(Loops, AttractedJuliaPixelsUseTheCycle) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L));
    const TPreparedFractal& f = fx.f();
    ASSERT_EQ(f.Attractors.size(), 1u);
    auto formula = f.cloneFormula();
    TPixelRec p = startAt(f, {0.1L, 0.1L});
    loopRoutine(0, TLoopKind::Julia)(f.L, *formula, f.pass(1024), p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(p.Kind, 0);
    // In a Julia record Basin is the index of the cycle reached, so the only cycle is 0.
    EXPECT_EQ(p.Basin, 0);
    EXPECT_EQ(p.Count % 3, 0);  // the cycle point is met at multiples of the period
    EXPECT_GT(p.Dist, 0);
    EXPECT_GE(p.Smooth, 0);
}

// z -> z * 1e4000: the first step overflows extended range.
class TFOverflow final : public TFormulaT<TFOverflow> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;
    // The factor is applied twice: with 80-bit extended, whose largest value is about 1.2e4932,
    // 0.5 * 1e4000 still fits and the second product becomes infinite. A real part of 0 would stay
    // 0.
    void iterate(const TComplex& z, TComplex& r) noexcept { r = {z.Re * 1e4000L * 1e4000L, z.Im}; }
    // A constant derivative keeps the overflow in the point itself.
    void derivative(const TComplex&, TComplex& r) noexcept { r = {1, 0}; }
};

TEST(Loops, OverflowingOrbitIsInSetAndDone) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    TFOverflow formula(fx.f().context());
    TPixelRec p = startAt(fx.f(), {0.5L, 0.25L});
    // The loop template is instantiated directly, because this formula is local to the test and
    // loopRoutine cannot supply it.
    loops::juliaLoop<TFOverflow, TLoopKind::Julia>(fx.f().L, formula, fx.f().pass(100), p);
    EXPECT_EQ(p.Done, 1);
    // An overflow counts as in the set and not as an escape: Dist gets the negative mark -0.5, and
    // Done keeps later passes from resuming the orbit.
    EXPECT_EQ(p.Dist, -0.5);
    EXPECT_EQ(p.DistF, -0.5f);
    EXPECT_TRUE(std::isfinite(p.Smooth));
    // The infinite value must not remain in the record.
    EXPECT_TRUE(std::isfinite(static_cast<double>(p.Z.Re)));

    ASSERT_TRUE(fx.prepareMandel(100));
    // The orbit starts at 0.5 rather than at the critical point 0, which would stay there.
    TPixelRec m = startAt(fx.f(), {0.5L, 0.25L});
    // The two neighbour orbits are moved along with the main one, so that the three start from the
    // same point.
    m.Z = m.ZX = m.ZY = {0.5L, 0};
    TPassParams pass = fx.f().pass(100);
    pass.WantInterior = 1;
    loops::mandelLoop<TFOverflow, TLoopKind::Mandel>(fx.f().L, formula, pass, m);
    EXPECT_EQ(m.Done, 1);
    EXPECT_EQ(m.Dist, -0.5);
    EXPECT_TRUE(std::isfinite(m.Smooth));
}

TEST(Loops, FastLoopMarksDistanceByScale) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(500));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    TPassParams pass = f.pass(500);
    pass.WantInterior = 1;
    const TLoopRoutine fast = loopRoutine(0, TLoopKind::MandelFast);
    TPixelRec out = startAt(f, {1, 1});
    fast(f.L, *formula, pass, out);
    // The point 1 + i escapes at once. It and the interior point below both get a positive Dist,
    // 25 and 5, so the sign alone does not tell outside from inside.
    EXPECT_DOUBLE_EQ(out.Dist, 25.0);
    TPixelRec in = startAt(f, {-1, 0.01L});
    fast(f.L, *formula, pass, in);
    EXPECT_DOUBLE_EQ(in.Dist, 5.0);
    // Mandelbrot loops store the period less one in Basin. The point lies 0.01 from -1, well
    // within the period-2 disc of radius 0.25.
    EXPECT_EQ(in.Basin, 1);  // period 2 bulb
    EXPECT_EQ(in.Kind, 0);
}

TEST(Loops, MandelbrotInteriorFindsPeriodAndDistance) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(1000));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    TPassParams pass = f.pass(1000);
    pass.WantInterior = 1;
    const TLoopRoutine loop = loopRoutine(0, TLoopKind::Mandel);
    struct Case {
        TComplex c;
        int period;
        double dist;  // |c - boundary| bounds: the estimate is within a factor of 4
    };
    // Main cardioid centre (distance to the cusp side ~0.25..0.75) and the period-2 bulb centre (radius 0.25).
    for (const Case& k : {Case{{0, 0}, 1, 0.4}, Case{{-1, 0}, 2, 0.25}, Case{{-0.1226L, 0.7449L}, 3, 0.06}}) {
        TPixelRec p = startAt(f, k.c);
        loop(f.L, *formula, pass, p);
        EXPECT_EQ(p.Basin + 1, k.period);
        EXPECT_EQ(p.Kind, 0);
        // For the bulb centre this allows an estimate between 0.0625 and 1.
        EXPECT_GT(p.Dist, k.dist / 4);
        EXPECT_LT(p.Dist, k.dist * 4);
    }
}

TEST(Loops, ThumbnailLoopUsesItsOwnSeedAndCycles) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0.4L, 0.4L));  // outside: no cycles for the main picture
    EXPECT_TRUE(fx.f().Attractors.empty());
    // The thumbnail has a seed of its own. With -1 it finds the cycle 0, -1, while the main seed
    // finds none.
    fx.doc.P.Thumb.CReal = -1;
    fx.doc.P.Thumb.CImag = 0;
    const auto thumb = fx.thumbnail();
    ASSERT_TRUE(thumb->Ok);
    ASSERT_EQ(thumb->ThumbAttractors.size(), 1u);
    EXPECT_EQ(thumb->ThumbAttractors[0].Period, 2);
    EXPECT_EQ(thumb->Loops.Kind, TLoopKind::Thumb);
    auto formula = thumb->cloneFormula();
    TPixelRec p = startAt(*thumb, {0.1L, 0.05L});
    thumb->Loops.Loop(thumb->L, *formula, thumb->pass(256), p);
    // The cycle 0, -1 contains the critical point, hence the super-attracting kind.
    EXPECT_EQ(p.Kind, 1);
    EXPECT_EQ(p.Done, 1);
}

// One recipe for the start values of every pass: a Julia record starts at its point
// (with its lighting neighbours one offset away), a Mandelbrot record at the chosen
// critical point, and a thumbnail is a Julia picture in both modes.
TEST(Loops, StartValues) {
    EngineFixture fx;
    fx.options.Width = 16;
    fx.options.Height = 12;
    fx.doc.P.LightingEnabled = true;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const TPreparedFractal& julia = fx.f();
    ASSERT_TRUE(julia.Pass.WantNeighbours);
    TPixelRec p;
    // The last two arguments come back as PixU and PixV.
    StartPixel(julia, julia.Pass, p, julia.View.pixelPoint(3, 4), -5, -2);
    EXPECT_EQ(p.Pos, julia.View.pixelPoint(3, 4));
    EXPECT_EQ(p.Z.Re, p.Pos.Re);
    EXPECT_EQ(p.DZMag, 1.0L);
    EXPECT_EQ(p.Kind, 2);
    EXPECT_EQ(p.TrapPrev, 2.0);
    // One neighbour is shifted along the real axis and the other along the imaginary axis, each by
    // the pixel spacing of the view.
    EXPECT_EQ(p.ZX.Re, p.Pos.Re + julia.View.Delta);
    EXPECT_EQ(p.ZY.Im, p.Pos.Im + julia.View.Delta);
    EXPECT_EQ(p.PixU, -5.0f);
    EXPECT_EQ(p.PixV, -2.0f);
    EXPECT_EQ(p.Count, 0);
    EXPECT_EQ(p.Done, 0);

    // Without neighbours they are left at zero.
    TPixelRec plain;
    // A copy of the pass is changed, since the prepared fractal is const.
    TPassParams noNeighbours = julia.Pass;
    noNeighbours.WantNeighbours = 0;
    StartPixel(julia, noNeighbours, plain, julia.View.pixelPoint(3, 4), 0, 0);
    EXPECT_EQ(plain.ZX, TComplex{});
    EXPECT_EQ(plain.Z, p.Z);

    // This replaces the fixture's fractal, so the reference named julia must not be used from here
    // on; the records are separate objects and stay valid.
    ASSERT_TRUE(fx.prepareMandel());
    const TPreparedFractal& mandel = fx.f();
    TPixelRec m;
    StartPixel(mandel, mandel.Pass, m, mandel.View.pixelPoint(3, 4), -5, -2);
    EXPECT_EQ(m.Pos, mandel.View.pixelPoint(3, 4));
    EXPECT_EQ(m.Z.Re, 0);
    // The neighbours start at the critical point 0 too, without the offset they have in a Julia
    // picture.
    EXPECT_EQ(m.ZX.Re, 0);
    EXPECT_EQ(m.ZY.Im, 0);
    EXPECT_EQ(m.Kind, 2);  // as a final render sample starts; the loops set it

    const auto thumb = fx.thumbnail();
    TPixelRec t;
    // The document is still in Mandelbrot mode, yet the thumbnail record starts at its own point
    // and not at the critical point.
    StartPixel(*thumb, thumb->Pass, t, {0.3L, 0.2L}, 0, 0);
    EXPECT_EQ(t.Z, (TComplex{0.3L, 0.2L}));
    EXPECT_EQ(t.DZMag, 1.0L);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Every available formula has all six loops, and a small picture through each stays finite.
TEST(Loops, EveryFormulaRendersFiniteRecords) {
    int tested = 0;
    for (int id = 0; id < kFormulaCount; ++id) {
        if (!FormulaAvailable(id)) continue;
        SCOPED_TRACE("FormulaID " + std::to_string(id));
        EngineFixture fx;
        fx.reuse = true;  // the Mandelbrot set takes the Julia set's critical points
        test::setFormula(fx.doc, id);
        fx.doc.P.LightingEnabled = true;
        fx.doc.P.Thumb = {0.1L, 0.2L, 1.0, 2.0, 200, 200, 0, 1};
        fx.options.Width = 12;
        fx.options.Height = 9;
        // Mode 0 is Julia and has to come first, so that the Mandelbrot preparation has a result
        // to take its critical points from.
        for (int mode = 0; mode < 2; ++mode) {
            const bool ok = mode == 0 ? fx.prepareJulia(0.1L, 0.2L, 200) : fx.prepareMandel(200);
            // A formula may refuse its parameters in one mode; that mode is skipped and the other
            // still runs.
            if (!ok) continue;
            const auto thumb = mode == 0 ? fx.thumbnail(2.5L, fx.fractal.get()) : nullptr;
            const TLoopKind kinds[2][3] = {{TLoopKind::Julia, TLoopKind::JuliaLit, TLoopKind::Thumb},
                                           {TLoopKind::Mandel, TLoopKind::MandelFast, TLoopKind::MandelLit}};
            for (TLoopKind kind : kinds[mode]) {
                // The thumbnail loop reads the thumbnail's preparation.
                const TPreparedFractal& f = kind == TLoopKind::Thumb ? *thumb : fx.f();
                const TLoopRoutine loop = loopRoutine(id, kind);
                ASSERT_NE(loop, nullptr);
                auto formula = f.cloneFormula();
                // The pass is built by hand, because each loop is called directly and not only the
                // one the preparation selected.
                TPassParams pass;
                pass.Delta = fx.f().View.Delta;
                pass.Limit = 200;
                // The lighting neighbours are asked for only when the formula has a derivative.
                pass.WantNeighbours = !f.context().NoDerivative;
                pass.WantInterior = mode == 1;
                for (int row = 0; row < 9; ++row) {
                    for (int col = 0; col < 12; ++col) {
                        // All loops start from the points of the main view, the thumbnail loop
                        // included, though its record is made from the thumbnail's fractal.
                        TPixelRec p = startAt(f, pass, fx.f().View.pixelPoint(col, row));
                        loop(f.L, *formula, pass, p);
                        ASSERT_GT(p.Count, 0);
                        ASSERT_TRUE(std::isfinite(p.Dist) && std::isfinite(p.Smooth) && std::isfinite(p.Angle));
                        ASSERT_TRUE(std::isfinite(p.MeanZ));
                        ASSERT_TRUE(std::isfinite(p.SmoothX) && std::isfinite(p.DistY) && std::isfinite(p.AngleX));
                        ASSERT_GE(p.Smooth, 0);
                    }
                }
            }
        }
        ++tested;
    }
    // Fails when no formula is available, where the loop above would have checked nothing.
    EXPECT_GT(tested, 0);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(Loops, FibersBlendTheLastTwoIterations) {
    EngineFixture fx;
    fx.doc.P.ExtFibers = true;
    fx.doc.P.FiberMerge = 0;
    // With smoothing off the blend is linear in t.
    fx.doc.P.FiberSmooth = false;
    fx.doc.P.FiberDensity = 2;
    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    const TPreparedFractal& f = fx.f();
    auto formula = f.cloneFormula();
    const TComplex z0{0.6L, 0.4L};
    TPixelRec p = startAt(f, z0);
    loopRoutine(0, TLoopKind::Julia)(f.L, *formula, f.pass(1024), p);
    ASSERT_EQ(p.Kind, 2);
    // Replay the orbit to the last two values.
    TComplex z = z0, prev;
    for (int n = 1; n <= p.Count; ++n) {
        prev = z;
        z = sqr(z) + TComplex{0.5L, 0.5L};
    }
    const TFiberParams& fb = f.L.Fiber;
    // The values come from the engine's own fiberValue, so this test covers the blend and the
    // iteration numbers given to it, not the value formula.
    const double a = loops::fiberValue(fb, prev, p.Count - 1), b = loops::fiberValue(fb, z, p.Count);
    // Smooth lies between Count - 1 and Count: 4.3 with Count 5 gives t = 0.3, so the result is
    // 0.7 of the earlier value and 0.3 of the last.
    const double t = p.Smooth + 1 - p.Count;
    EXPECT_NEAR(p.Fiber, a + (b - a) * t, 1e-6);

    // The thumbnail takes the direction of the value before the escape.
    fx.doc.P.Thumb.CReal = 0.5L;
    fx.doc.P.Thumb.CImag = 0.5L;
    const auto thumb = fx.thumbnail();
    auto thumbFormula = thumb->cloneFormula();
    TPixelRec q = startAt(*thumb, z0);
    loopRoutine(0, TLoopKind::Thumb)(thumb->L, *thumbFormula, thumb->pass(1024), q);
    EXPECT_EQ(q.Kind, 2);
    TComplex w = z0, before;
    for (int n = 1; n <= q.Count; ++n) {
        before = w;
        w = sqr(w) + TComplex{0.5L, 0.5L};
    }
    // Re / |z| is the cosine of the angle: a point 3 + 4i before the escape would give 3 / 5 =
    // 0.6. Neither the density nor a blend enters here.
    EXPECT_NEAR(q.Fiber, static_cast<double>(before.Re / std::sqrt(norm2(before))), 1e-6);
}

}  // namespace
}  // namespace kel
