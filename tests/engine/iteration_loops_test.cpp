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

void expectSameRecord(const TPixelRec& a, const TPixelRec& b, const std::string& where) {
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
    fx.params.LightingEnabled = lit;
    fx.params.MandelOption = rc.interior ? 2 : 0;
    fx.params.Main.LowBail = 3;
    if (mandel) {
        fx.params.CenterX = -0.5L;
        ASSERT_TRUE(fx.prepareMandel(1000));
    } else {
        ASSERT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L, 1000));
    }
    TKelDraw& e = *fx.engine;
    const TLoopRoutine loop = TKelDraw::loopRoutine(0, rc.kind);
    ASSERT_NE(loop, nullptr);
    auto formula = e.cloneFormula();
    TViewRec view;
    e.SetViewTransform(view, 48, 36);
    TPassParams pass;
    pass.Delta = view.Delta;
    pass.WantNeighbours = lit;
    pass.WantInterior = mandel && rc.interior;

    int attracted = 0, undetermined = 0, escaped = 0;
    for (int row = 0; row < 36; row += 1) {
        for (int col = 0; col < 48; col += 1) {
            const TComplex pos = view.pixelPoint(col, row);
            const TPixelRec start = mandel ? test::mandelStart(pos, e.L.MandelZ0) : test::juliaStart(pos, view.Delta);
            TPixelRec once = start, twice = start;
            pass.Limit = 1000;
            loop(e, *formula, pass, once);
            pass.Limit = 100;
            loop(e, *formula, pass, twice);
            pass.Limit = 1000;
            loop(e, *formula, pass, twice);
            expectSameRecord(once, twice, std::to_string(col) + "," + std::to_string(row));
            if (once.Dist < 0) ++undetermined;
            else if (once.Kind == 2) ++escaped;
            else ++attracted;
            if (HasFailure()) return;
        }
    }
    // The view holds every kind of pixel, so each path is exercised.
    EXPECT_GT(escaped, 0);
    if (!mandel || rc.interior) {
        EXPECT_GT(attracted, 0);
    }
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
    auto formula = fx.engine->cloneFormula();
    for (Extended x : {1e5L, 1e9L, 1e20L}) {
        TPixelRec p = test::juliaStart({x, 0.5L});
        TPassParams pass;
        pass.Limit = 1024;
        TKelDraw::loopRoutine(0, TLoopKind::Julia)(*fx.engine, *formula, pass, p);
        EXPECT_EQ(p.Count, 1);
        EXPECT_EQ(p.Kind, 2);
        EXPECT_EQ(p.Done, 1);
        EXPECT_GE(p.Smooth, 0);
        EXPECT_GT(p.Dist, 0);
    }
}

TEST(Loops, SmoothCountIsContinuousAcrossBandEdges) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(1024));
    auto formula = fx.engine->cloneFormula();
    const TLoopRoutine loop = TKelDraw::loopRoutine(0, TLoopKind::Mandel);
    TPassParams pass;
    pass.Limit = 1024;
    double prevSmooth = -1;
    int prevCount = -1, edges = 0;
    for (int i = 0; i <= 4000; ++i) {
        const TComplex c{0.4L + i * 0.0004L, 0.7L};
        TPixelRec p = test::mandelStart(c, fx.engine->L.MandelZ0);
        loop(*fx.engine, *formula, pass, p);
        ASSERT_EQ(p.Kind, 2);
        if (prevCount >= 0) {
            EXPECT_NEAR(p.Smooth, prevSmooth, 0.05) << "at c.re " << static_cast<double>(c.Re);
            if (p.Count != prevCount) ++edges;
        }
        prevSmooth = p.Smooth;
        prevCount = p.Count;
    }
    EXPECT_GE(edges, 3);
}

TEST(Loops, MeanZUpdatedEveryThirdIterationDividedByCount) {
    EngineFixture fx;
    fx.params.SetMeanZIter = 3;
    ASSERT_TRUE(fx.prepareJulia(0, 0, 5));
    auto formula = fx.engine->cloneFormula();
    TPixelRec p = test::juliaStart({0.9L, 0});
    TPassParams pass;
    pass.Limit = 5;
    TKelDraw::loopRoutine(0, TLoopKind::Julia)(*fx.engine, *formula, pass, p);
    // z runs 0.81, 0.6561, ...; the mean takes iterations 1 and 4 only.
    double z = 0.9, mean = 0;
    for (int n = 1; n <= 5; ++n) {
        z = z * z;
        if (n % 3 == 1) mean += (z * z - mean) / n;
    }
    EXPECT_NEAR(p.MeanZ, mean, 1e-12);
    EXPECT_EQ(p.Count, 5);
    EXPECT_LT(p.Dist, 0);
}

TEST(Loops, PixelOnTheCycleItselfStaysFinite) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    auto formula = fx.engine->cloneFormula();
    TPixelRec p = test::juliaStart({0, 0});
    TPassParams pass;
    pass.Limit = 1024;
    TKelDraw::loopRoutine(0, TLoopKind::Julia)(*fx.engine, *formula, pass, p);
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
    ASSERT_EQ(fx.engine->Attractors.size(), 1u);
    auto formula = fx.engine->cloneFormula();
    TPixelRec p = test::juliaStart({0.1L, 0.1L});
    TPassParams pass;
    pass.Limit = 1024;
    TKelDraw::loopRoutine(0, TLoopKind::Julia)(*fx.engine, *formula, pass, p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(p.Kind, 0);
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
    void iterate(const TComplex& z, TComplex& r) noexcept { r = {z.Re * 1e4000L * 1e4000L, z.Im}; }
    void derivative(const TComplex&, TComplex& r) noexcept { r = {1, 0}; }
};

TEST(Loops, OverflowingOrbitIsInSetAndDone) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    TFOverflow f(fx.engine->context());
    TPassParams pass;
    pass.Limit = 100;
    TPixelRec p = test::juliaStart({0.5L, 0.25L});
    loops::juliaLoop<TFOverflow, TLoopKind::Julia>(*fx.engine, f, pass, p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(p.Dist, -0.5);
    EXPECT_EQ(p.DistF, -0.5f);
    EXPECT_TRUE(std::isfinite(p.Smooth));
    EXPECT_TRUE(std::isfinite(static_cast<double>(p.Z.Re)));

    ASSERT_TRUE(fx.prepareMandel(100));
    TPixelRec m = test::mandelStart({0.5L, 0.25L}, {0.5L, 0});
    pass.WantInterior = 1;
    loops::mandelLoop<TFOverflow, TLoopKind::Mandel>(*fx.engine, f, pass, m);
    EXPECT_EQ(m.Done, 1);
    EXPECT_EQ(m.Dist, -0.5);
    EXPECT_TRUE(std::isfinite(m.Smooth));
}

TEST(Loops, FastLoopMarksDistanceByScale) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(500));
    auto formula = fx.engine->cloneFormula();
    TPassParams pass;
    pass.Limit = 500;
    pass.WantInterior = 1;
    const TLoopRoutine fast = TKelDraw::loopRoutine(0, TLoopKind::MandelFast);
    TPixelRec out = test::mandelStart({1, 1}, {0, 0});
    fast(*fx.engine, *formula, pass, out);
    EXPECT_DOUBLE_EQ(out.Dist, 25.0);
    TPixelRec in = test::mandelStart({-1, 0.01L}, {0, 0});
    fast(*fx.engine, *formula, pass, in);
    EXPECT_DOUBLE_EQ(in.Dist, 5.0);
    EXPECT_EQ(in.Basin, 1);  // period 2 bulb
    EXPECT_EQ(in.Kind, 0);
}

TEST(Loops, MandelbrotInteriorFindsPeriodAndDistance) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareMandel(1000));
    auto formula = fx.engine->cloneFormula();
    TPassParams pass;
    pass.Limit = 1000;
    pass.WantInterior = 1;
    const TLoopRoutine loop = TKelDraw::loopRoutine(0, TLoopKind::Mandel);
    struct Case {
        TComplex c;
        int period;
        double dist;  // |c - boundary| bounds: the estimate is within a factor of 4
    };
    // Main cardioid centre (distance to the cusp side ~0.25..0.75) and the period-2 bulb centre (radius 0.25).
    for (const Case& k : {Case{{0, 0}, 1, 0.4}, Case{{-1, 0}, 2, 0.25}, Case{{-0.1226L, 0.7449L}, 3, 0.06}}) {
        TPixelRec p = test::mandelStart(k.c, {0, 0});
        loop(*fx.engine, *formula, pass, p);
        EXPECT_EQ(p.Basin + 1, k.period);
        EXPECT_EQ(p.Kind, 0);
        EXPECT_GT(p.Dist, k.dist / 4);
        EXPECT_LT(p.Dist, k.dist * 4);
    }
}

TEST(Loops, ThumbnailLoopUsesItsOwnSeedAndCycles) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0.4L, 0.4L));  // outside: no cycles for the main picture
    EXPECT_TRUE(fx.engine->Attractors.empty());
    fx.params.Thumb.CReal = -1;
    fx.params.Thumb.CImag = 0;
    fx.engine->PrepareThumb();
    ASSERT_EQ(fx.engine->ThumbAttractors.size(), 1u);
    EXPECT_EQ(fx.engine->ThumbAttractors[0].Period, 2);
    auto formula = fx.engine->cloneFormula();
    TPassParams pass;
    pass.Limit = 256;
    TPixelRec p = test::juliaStart({0.1L, 0.05L});
    TKelDraw::loopRoutine(0, TLoopKind::Thumb)(*fx.engine, *formula, pass, p);
    EXPECT_EQ(p.Kind, 1);
    EXPECT_EQ(p.Done, 1);
}

TEST(Loops, GridStartValues) {
    EngineFixture fx;
    TKelDraw& e = *fx.engine;
    e.PreviewWidth = 16;
    e.PreviewHeight = 12;
    fx.params.LightingEnabled = true;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    e.InitPixelGridJulia();
    const TPixelRec& p = e.previewPixel(3, 4);
    EXPECT_EQ(p.Z.Re, p.Pos.Re);
    EXPECT_EQ(p.DZMag, 1.0L);
    EXPECT_EQ(p.Kind, 2);
    EXPECT_EQ(p.TrapPrev, 2.0);
    EXPECT_EQ(p.ZX.Re, p.Pos.Re + e.PreviewView.Delta);
    EXPECT_EQ(p.ZY.Im, p.Pos.Im + e.PreviewView.Delta);
    EXPECT_EQ(p.PixU, -5.0f);
    EXPECT_EQ(p.PixV, -2.0f);

    ASSERT_TRUE(fx.prepareMandel());
    e.InitPixelGridMandel();
    const TPixelRec& m = e.previewPixel(3, 4);
    EXPECT_EQ(m.Z.Re, 0);
    EXPECT_EQ(m.ZX.Re, 0);
    EXPECT_EQ(m.Kind, 0);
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
        TKelDraw& e = *fx.engine;
        e.SelectFormula(id);
        const auto& rows = e.formula().GetParamDefs().Rows;
        for (size_t k = 0; k < rows.size(); ++k) fx.params.Param[k] = rows[k].defaultValue();
        fx.params.LightingEnabled = true;
        for (int mode = 0; mode < 2; ++mode) {
            const bool ok = mode == 0 ? fx.prepareJulia(0.1L, 0.2L, 200) : fx.prepareMandel(200);
            if (!ok) continue;
            const TLoopKind kinds[2][3] = {{TLoopKind::Julia, TLoopKind::JuliaLit, TLoopKind::Thumb},
                                           {TLoopKind::Mandel, TLoopKind::MandelFast, TLoopKind::MandelLit}};
            TViewRec view;
            e.SetViewTransform(view, 12, 9);
            auto formula = e.cloneFormula();
            for (TLoopKind kind : kinds[mode]) {
                const TLoopRoutine loop = TKelDraw::loopRoutine(id, kind);
                ASSERT_NE(loop, nullptr);
                TPassParams pass;
                pass.Delta = view.Delta;
                pass.Limit = 200;
                pass.WantNeighbours = !e.context().NoDerivative;
                pass.WantInterior = mode == 1;
                for (int row = 0; row < 9; ++row) {
                    for (int col = 0; col < 12; ++col) {
                        const TComplex pos = view.pixelPoint(col, row);
                        TPixelRec p = mode == 0 ? test::juliaStart(pos, view.Delta)
                                                : test::mandelStart(pos, e.CritDependsOnC ? pos : e.L.MandelZ0);
                        loop(e, *formula, pass, p);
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
    EXPECT_GT(tested, 0);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(Loops, FibersBlendTheLastTwoIterations) {
    EngineFixture fx;
    fx.params.ExtFibers = true;
    fx.params.FiberMerge = 0;
    fx.params.FiberSmooth = false;
    fx.params.FiberDensity = 2;
    ASSERT_TRUE(fx.prepareJulia(0.5L, 0.5L));
    auto formula = fx.engine->cloneFormula();
    TPassParams pass;
    pass.Limit = 1024;
    const TComplex z0{0.6L, 0.4L};
    TPixelRec p = test::juliaStart(z0);
    TKelDraw::loopRoutine(0, TLoopKind::Julia)(*fx.engine, *formula, pass, p);
    ASSERT_EQ(p.Kind, 2);
    // Replay the orbit to the last two values.
    TComplex z = z0, prev;
    for (int n = 1; n <= p.Count; ++n) {
        prev = z;
        z = sqr(z) + TComplex{0.5L, 0.5L};
    }
    const TFiberBlock& fb = fx.engine->L.Fiber;
    const double a = loops::fiberValue(fb, prev, p.Count - 1), b = loops::fiberValue(fb, z, p.Count);
    const double t = p.Smooth + 1 - p.Count;
    EXPECT_NEAR(p.Fiber, a + (b - a) * t, 1e-6);

    // The thumbnail takes the direction of the value before the escape.
    fx.params.Thumb.CReal = 0.5L;
    fx.params.Thumb.CImag = 0.5L;
    fx.engine->PrepareThumb();
    TPixelRec q = test::juliaStart(z0);
    TKelDraw::loopRoutine(0, TLoopKind::Thumb)(*fx.engine, *formula, pass, q);
    EXPECT_EQ(q.Kind, 2);
    TComplex w = z0, before;
    for (int n = 1; n <= q.Count; ++n) {
        before = w;
        w = sqr(w) + TComplex{0.5L, 0.5L};
    }
    EXPECT_NEAR(q.Fiber, static_cast<double>(before.Re / std::sqrt(norm2(before))), 1e-6);
}

}  // namespace
}  // namespace kel
