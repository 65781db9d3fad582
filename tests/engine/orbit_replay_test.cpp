// An orbit that comes back to a point it visited, bit for bit, repeats from there: the
// loops replay its kept steps instead of evaluating the formula again. No record may
// change by a single bit, in one pass or in two.

#include "engine/iteration_loops.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

using test::EngineFixture;
using test::expectSameRecord;
using test::startAt;

// Restores the replay however a test ends.
struct ReplaySwitch {
    ~ReplaySwitch() { loops::SetOrbitReplay(true); }
};

int gSquareCalls = 0;

// z^2 with its derivative, counting its evaluations.
class TFCountedSquare final : public TFormulaT<TFCountedSquare> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;
    void iterate(const TComplex& z, TComplex& r) noexcept {
        ++gSquareCalls;
        r = z * z;
    }
    void derivative(const TComplex& z, TComplex& r) noexcept { r = 2 * z; }
};
static_assert(loops::kReplayOrbit<TFCountedSquare>);
static_assert(!loops::kReplayOrbit<TFClassic> && !loops::kReplayOrbit<TFGnarl>);

struct ReplayCase {
    const char* name;
    int id;
    bool mandel;
    bool fast;
    int limit;
};

class OrbitReplay : public ::testing::TestWithParam<ReplayCase> {};

// The default view of formulas whose in-set orbits settle on cycles (rational maps,
// trigonometric and exponential ones, with analytic and numeric derivatives), through the
// loop the prepared fractal chooses, with the replay on and off.
TEST_P(OrbitReplay, RecordsAreThoseOfTheFormulaEvaluatedAtEveryStep) {
    const ReplayCase& c = GetParam();
    ReplaySwitch restore;
    EngineFixture fx;
    test::setFormula(fx.doc, c.id);
    fx.options.Width = 40;
    fx.options.Height = 30;
    fx.doc.P.FastMandel = c.fast;
    ASSERT_TRUE(c.mandel ? fx.prepareMandel(c.limit) : fx.prepareJulia(fx.doc.P.Main.CReal, fx.doc.P.Main.CImag, c.limit));
    const TPreparedFractal& f = fx.f();
    ASSERT_FALSE(f.Loops.Double);
    auto formula = f.cloneFormula();
    const TPassParams full = f.pass(c.limit);
    TPassParams half = full;
    half.Limit = c.limit / 3;
    int atLimit = 0;
    for (int row = 0; row < 30; ++row) {
        for (int col = 0; col < 40; ++col) {
            const TPixelRec start = startAt(f, full, f.View.pixelPoint(col, row));
            TPixelRec on1 = start, on2 = start, off1 = start, off2 = start;
            loops::SetOrbitReplay(true);
            f.Loops.Loop(f.L, *formula, full, on1);
            f.Loops.Loop(f.L, *formula, half, on2);
            f.Loops.Loop(f.L, *formula, full, on2);
            loops::SetOrbitReplay(false);
            f.Loops.Loop(f.L, *formula, full, off1);
            f.Loops.Loop(f.L, *formula, half, off2);
            f.Loops.Loop(f.L, *formula, full, off2);
            const std::string where = std::to_string(col) + "," + std::to_string(row);
            expectSameRecord(on1, off1, "one pass " + where);
            expectSameRecord(on2, off2, "two passes " + where);
            if (HasFailure()) return;
            atLimit += on1.Count >= c.limit;
        }
    }
    // Worth the name: orbits ran to the limit, where a repeat is replayed.
    EXPECT_GT(atLimit, 0);
}

INSTANTIATE_TEST_SUITE_P(Loops, OrbitReplay,
                         ::testing::Values(ReplayCase{"QuadratMandel", 2, true, false, 256},
                                           ReplayCase{"CubicratMandel", 3, true, false, 300},
                                           ReplayCase{"CubicratMandelFast", 3, true, true, 300},
                                           ReplayCase{"CubicratrotNumericDerivative", 17, true, false, 256},
                                           ReplayCase{"ZincoMandel", 27, true, false, 256},
                                           ReplayCase{"RealRatMandel", 29, true, false, 256},
                                           ReplayCase{"Formula37Julia", 37, false, false, 256},
                                           ReplayCase{"Formula45Mandel", 45, true, false, 256},
                                           ReplayCase{"Formula12Julia", 12, false, false, 256}),
                         [](const ::testing::TestParamInfo<ReplayCase>& p) { return std::string(p.param.name); });

// A Mandelbrot orbit in the main cardioid settles on its fixed point exactly and is then
// replayed: the formula is evaluated far fewer times, and the records do not change.
TEST(OrbitReplay, SettledOrbitsStopEvaluatingTheFormula) {
    ReplaySwitch restore;
    EngineFixture fx;
    fx.options.Width = 20;
    fx.options.Height = 15;
    fx.doc.P.CenterX = -0.2L;
    fx.doc.P.Scale = 0.2L;
    ASSERT_TRUE(fx.prepareMandel(2000));
    const TPreparedFractal& f = fx.f();
    TFCountedSquare square(f.context());
    const TPassParams pass = f.pass(2000);
    int calls[2] = {};
    for (const bool on : {true, false}) {
        loops::SetOrbitReplay(on);
        gSquareCalls = 0;
        for (int row = 0; row < 15; ++row) {
            for (int col = 0; col < 20; ++col) {
                TPixelRec p = startAt(f, pass, f.View.pixelPoint(col, row));
                loops::mandelLoop<TFCountedSquare, TLoopKind::Mandel>(f.L, square, pass, p);
                EXPECT_GE(p.Count, 2000) << col << ", " << row;  // every pixel in the set
            }
        }
        calls[on ? 0 : 1] = gSquareCalls;
    }
    EXPECT_LT(calls[0] * 4, calls[1]);
}

}  // namespace
}  // namespace kel
