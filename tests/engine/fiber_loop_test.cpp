// Fibers in the Julia loop: the per-iteration value and its interpolation at the escape,
// checked against the orbit of z^2 (c = 0) followed here, and a whole lit grid.

#include "engine/iteration_loops.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace kel {
namespace {

using test::EngineFixture;
using test::startAt;

// Shear enters the angle squared. AltFreq and AltFlip act on odd iterations only, and Smooth
// affects the blend of two values, not the value itself.
struct FiberCase {
    const char* Name;
    double Density, Shear, AltFreq;
    bool Sine, AltFlip, Smooth;
};

// Computes the expected fibre value apart from the engine: the angle of the point, with its real
// part scaled by Shear^2, times Density, then the cosine. For the "plain" case z = i gives cos(pi
// / 2) = 0.
double fiberAt(const FiberCase& c, const TComplex& z, int n) {
    double t = c.Density * std::atan2(static_cast<double>(z.Im), static_cast<double>(c.Shear * c.Shear * z.Re));
    // In the "alternate" case the factor 1.5 on the angle becomes 4.5 on odd iterations, and pi is
    // added.
    if (n & 1) {
        t *= c.AltFreq;
        if (c.AltFlip) t += std::numbers::pi;
    }
    // cos(t - pi / 2) equals sin(t).
    return std::cos(c.Sine ? t - std::numbers::pi / 2 : t);
}

void setFibers(TKelDocument& doc, const FiberCase& c, double merge) {
    doc.P.ExtFibers = true;
    doc.P.FiberMerge = merge;
    doc.P.FiberDensity = c.Density;
    doc.P.FiberShear = c.Shear;
    doc.P.FiberAltFreq = c.AltFreq;
    doc.P.FiberSine = c.Sine;
    doc.P.FiberAltFlip = c.AltFlip;
    doc.P.FiberSmooth = c.Smooth;
}

TEST(Fibers, MergeZeroInterpolatesTheLastTwoIterations) {
    const FiberCase cases[] = {
        {"plain", 1, 1, 1, false, false, false},
        {"smooth", 1, 1, 1, false, false, true},
        {"dense sheared sine", 2.5, 0.7, 1, true, false, true},
        {"alternate", 1.5, 1.2, 3, false, true, false},
    };
    for (const FiberCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EngineFixture fx;
        setFibers(fx.doc, c, 0);
        ASSERT_TRUE(fx.prepareJulia(0, 0, 100));
        const TPreparedFractal& f = fx.f();
        const TLoopRoutine loop = loopRoutine(0, TLoopKind::Julia);
        auto formula = f.cloneFormula();
        // The three starts lie outside the unit circle, the Julia set of z^2, so their orbits must
        // escape; the nearest has |z| of about 1.07.
        for (const TComplex z0 : {TComplex{1.3L, 0.4L}, TComplex{-0.2L, 1.05L}, TComplex{-1.01L, -0.6L}}) {
            TPixelRec rec = startAt(f, z0);
            loop(f.L, *formula, f.pass(100), rec);
            ASSERT_EQ(rec.Kind, 2);
            TComplex prev = z0, z = z0;
            for (int n = 1; n <= rec.Count; ++n) {
                prev = z;
                z = sqr(z);
            }
            // The weight is how far Smooth lies past Count - 1: Smooth 7.25 with Count 8 gives
            // 0.25, which the smooth variant turns into 0.0625 * 2.5 = 0.15625.
            double t = rec.Smooth + 1 - rec.Count;
            if (c.Smooth) t = t * t * (3 - 2 * t);
            // An escape in the first iteration has no earlier value to blend with, so the blend
            // starts from 0.
            const double before = rec.Count > 1 ? fiberAt(c, prev, rec.Count - 1) : 0;
            const double expected = before + (fiberAt(c, z, rec.Count) - before) * t;
            EXPECT_NEAR(rec.Fiber, expected, 1e-6);
        }
    }
}

// A whole lit grid with merging and a Julia set with a complicated exterior: every fibre
// value is finite, within [-1, 1] and the same on a second run.
TEST(Fibers, GridIsFiniteBoundedAndDeterministic) {
    auto render = [] {
        EngineFixture fx;
        setFibers(fx.doc, {"merged", 3, 0.8, 2, false, true, true}, 0.6);
        fx.doc.P.LightingEnabled = true;
        fx.options.Width = 48;
        fx.options.Height = 36;
        // ASSERT_TRUE would need a function returning void, and this lambda returns the grid.
        EXPECT_TRUE(fx.prepareJulia(-0.1226L, 0.7449L, 300));
        const TPreparedFractal& f = fx.f();
        EXPECT_EQ(f.Loops.Kind, TLoopKind::JuliaLit);
        EXPECT_TRUE(f.Pass.WantNeighbours);
        auto formula = f.cloneFormula();
        std::vector<TPixelRec> grid;
        for (int row = 0; row < 36; ++row)
            for (int col = 0; col < 48; ++col) {
                TPixelRec rec = startAt(f, f.View.pixelPoint(col, row));
                f.Loops.Loop(f.L, *formula, f.pass(300), rec);
                grid.push_back(rec);
            }
        return grid;
    };
    const std::vector<TPixelRec> a = render(), b = render();
    int escaped = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (pixelKind(a[i]) != TPixelKind::Escaped) continue;
        ++escaped;
        for (float v : {a[i].Fiber, a[i].FiberX, a[i].FiberY}) {
            ASSERT_TRUE(std::isfinite(v)) << i;
            ASSERT_LE(std::fabs(v), 1.0f + 1e-6f) << i;
        }
        // Comparing bytes demands identical bits, where == would let 0 and -0 pass as equal.
        ASSERT_EQ(std::memcmp(&a[i].Fiber, &b[i].Fiber, sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&a[i].FiberX, &b[i].FiberX, sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&a[i].FiberY, &b[i].FiberY, sizeof(float)), 0) << i;
    }
    // Keeps the checks above from passing on a grid with hardly an escaped pixel; it has 48 * 36 =
    // 1728 in all.
    EXPECT_GT(escaped, 500);
}

}  // namespace
}  // namespace kel
