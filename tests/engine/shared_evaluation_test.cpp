// The loops evaluate a pure formula once where its numeric derivatives would evaluate it
// again, and the interior detection reads back the first orbit's steps when its second
// orbit starts at the same point. Neither may change a single bit of any record.

#include "engine/iteration_loops.h"
#include "engine_test_support.h"
#include "formulas/all_formulas.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

using test::EngineFixture;
using test::expectSameRecord;
using test::startAt;

void expectSame(const TComplex& a, const TComplex& b, const std::string& what) {
    EXPECT_EQ(a.Re, b.Re) << what;
    EXPECT_EQ(a.Im, b.Im) << what;
}

// Every formula, with its default parameters and again with its Abs mode on (where it
// has one, since a fold turns analytic derivatives numeric): the fused operations give
// what the separate calls give, in the order the loops used to make them.
TEST(SharedEvaluation, FusedCallsEqualSeparateCallsForEveryFormula) {
    const TComplex points[] = {{0.3L, 0.2L}, {-1.1L, 0.7L}, {2.5L, -1.5L}, {0.01L, 0}};
    int formulas = 0;
    TAllFormulas::forEach([&]<class F>() {
        ++formulas;
        for (const bool folded : {false, true}) {
            auto made = CreateFormula(F::ID);
            ASSERT_NE(made, nullptr);
            const auto& rows = made->GetParamDefs().Rows;
            bool hasFold = false;
            for (size_t k = 0; k < rows.size(); ++k) {
                made->Ctx.FormulaParams[k] = rows[k].defaultValue();
                if (folded && rows[k].Name == "Abs mode" && rows[k].defaultValue() == 0) {
                    made->Ctx.FormulaParams[k] = 1;
                    hasFold = true;
                }
            }
            if (folded && !hasFold) continue;
            made->Ctx.setDerivStep(2.5 / 600 * 1e-5);
            if (!made->Prepare()) continue;
            const F& prepared = static_cast<const F&>(*made);
            for (const TComplex& z : points) {
                for (int iter : {1, 2, 7}) {
                    const std::string where = std::string(FormulaInfo(F::ID).Name) + (folded ? " folded" : "") +
                                              " at iteration " + std::to_string(iter);
                    F a(prepared), b(prepared);
                    a.resetOrbit(z);
                    b.resetOrbit(z);
                    a.IterIndex = b.IterIndex = iter;
                    TComplex ra, da, rb, db;
                    a.iterateDerivative(z, ra, da);
                    b.derivative(z, db);
                    b.iterate(z, rb);
                    expectSame(ra, rb, where + ": f");
                    expectSame(da, db, where + ": f'");

                    F c(prepared), d(prepared);
                    c.resetOrbit(z);
                    d.resetOrbit(z);
                    c.IterIndex = d.IterIndex = iter;
                    TComplex rc, d1c, d2c, rd, d1d, d2d;
                    c.iterateDerivatives(z, rc, d1c, d2c);
                    d.derivative(z, d1d);
                    d.secondDerivative(z, d2d);
                    d.iterate(z, rd);
                    expectSame(rc, rd, where + ": f");
                    expectSame(d1c, d1d, where + ": f'");
                    expectSame(d2c, d2d, where + ": f''");
                    if constexpr (F::pureIterate()) {
                        F e(prepared);
                        e.resetOrbit(z);
                        e.IterIndex = iter;
                        TComplex d1e, d2e;
                        e.derivativesAt(z, rd, d1e, d2e);
                        expectSame(d1e, d1d, where + ": f' at a known f");
                        expectSame(d2e, d2d, where + ": f'' at a known f");
                    }
                }
            }
        }
    });
    EXPECT_GT(formulas, 40);
}

// z^2 with the numeric derivatives: pure, so the loops share its evaluations and read
// the first orbit back.
class TFTestSquare final : public TFormulaT<TFTestSquare> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;
    void iterate(const TComplex& z, TComplex& r) noexcept { r = z * z; }
};

// The same map declaring orbit state: the loops call it exactly as they always did.
class TFTestSquareWithState final : public TFormulaT<TFTestSquareWithState> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;
    void iterate(const TComplex& z, TComplex& r) noexcept { r = z * z; }
    void resetOrbit(const TComplex&) noexcept { OrbitValue = -1.0; }
};

static_assert(TFTestSquare::pureIterate() && TFTestSquare::numericDerivative());
static_assert(!TFTestSquareWithState::pureIterate());
static_assert(!TFCouplingLoops::pureIterate());
static_assert(TFRotoGnarl::pureIterate() && TFRotoGnarl::numericDerivative());
static_assert(TFClassic::pureIterate() && !TFClassic::numericDerivative());
// Quotients whose base is analytic but which differentiate numerically.
static_assert(TFCubicratrot::numericDerivative() && !TFCubicratrot::numericSecondDerivative());
static_assert(TFCubicrat3::numericDerivative() && TFCubicrat3::numericSecondDerivative());
static_assert(!TFQuadrat::numericDerivative());

struct SceneCase {
    const char* name;
    TLoopKind kind;
    int mandelOption;
    bool noDerivativeFormula;  // prepare with a formula whose context sets NoDerivative
    Extended centreX, centreY, scale;
    int limit;
};

class SharedScenes : public ::testing::TestWithParam<SceneCase> {};

// The Mandelbrot loops with the pure map give the records of the same map with orbit
// state, on views with interior (closing and not closing cycle walks), escaped and
// undetermined pixels, in one pass and in two.
TEST_P(SharedScenes, PureFormulaGivesTheSameRecords) {
    const SceneCase& sc = GetParam();
    EngineFixture fx;
    fx.options.Width = 40;
    fx.options.Height = 30;
    fx.doc.P.FastMandel = sc.kind == TLoopKind::MandelFast;
    fx.doc.P.LightingEnabled = sc.kind == TLoopKind::MandelLit;
    fx.doc.P.MandelOption = sc.mandelOption;
    fx.doc.P.CenterX = sc.centreX;
    fx.doc.P.CenterY = sc.centreY;
    fx.doc.P.Scale = sc.scale;
    ASSERT_TRUE(fx.prepareMandel(sc.limit));
    const TPreparedFractal& f = fx.f();
    ASSERT_EQ(f.Loops.Kind, sc.kind);
    TLoopData L = f.L;
    L.NoDerivative = sc.noDerivativeFormula;
    TLoopRoutine pure = nullptr, stateful = nullptr;
    switch (sc.kind) {
    case TLoopKind::Mandel:
        pure = &loops::mandelLoop<TFTestSquare, TLoopKind::Mandel>;
        stateful = &loops::mandelLoop<TFTestSquareWithState, TLoopKind::Mandel>;
        break;
    case TLoopKind::MandelFast:
        pure = &loops::mandelLoop<TFTestSquare, TLoopKind::MandelFast>;
        stateful = &loops::mandelLoop<TFTestSquareWithState, TLoopKind::MandelFast>;
        break;
    default:
        pure = &loops::mandelLoop<TFTestSquare, TLoopKind::MandelLit>;
        stateful = &loops::mandelLoop<TFTestSquareWithState, TLoopKind::MandelLit>;
        break;
    }
    TFTestSquare a(f.context());
    TFTestSquareWithState b(f.context());
    const TPassParams full = f.pass(sc.limit);
    TPassParams half = full;
    half.Limit = sc.limit / 2;
    int interior = 0, walkOpen = 0, escaped = 0;
    for (int row = 0; row < 30; ++row) {
        for (int col = 0; col < 40; ++col) {
            const TPixelRec start = startAt(f, f.View.pixelPoint(col, row));
            TPixelRec p1 = start, s1 = start, p2 = start, s2 = start;
            pure(L, a, full, p1);
            stateful(L, b, full, s1);
            pure(L, a, half, p2);
            pure(L, a, full, p2);
            stateful(L, b, half, s2);
            stateful(L, b, full, s2);
            const std::string where = std::to_string(col) + "," + std::to_string(row);
            expectSameRecord(p1, s1, "one pass " + where);
            expectSameRecord(p2, s2, "two passes " + where);
            if (HasFailure()) return;
            if (p1.Dist >= 0 && p1.Kind < 2) {
                ++interior;
                if (p1.Basin == kMaxCyclePeriod - 1) ++walkOpen;
            }
            if (p1.Dist >= 0 && p1.Kind == 2) ++escaped;
        }
    }
    EXPECT_GT(escaped, 0);
    if (sc.mandelOption == 2) {
        EXPECT_GT(interior, 0);
    }
    RecordProperty("walks that did not close", walkOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, SharedScenes,
    ::testing::Values(SceneCase{"Mandel", TLoopKind::Mandel, 2, false, -0.5L, 0, 2.5L, 300},
                      SceneCase{"MandelNoInterior", TLoopKind::Mandel, 0, false, -0.5L, 0, 2.5L, 300},
                      SceneCase{"MandelNoDerivative", TLoopKind::Mandel, 2, true, -0.5L, 0, 2.5L, 300},
                      SceneCase{"MandelBoundary", TLoopKind::Mandel, 2, false, -0.7436L, 0.1318L, 0.002L, 600},
                      SceneCase{"MandelBoundaryNoDerivative", TLoopKind::Mandel, 2, true, -0.7436L, 0.1318L, 0.002L,
                                600},
                      SceneCase{"MandelFast", TLoopKind::MandelFast, 2, false, -0.5L, 0, 2.5L, 300},
                      SceneCase{"MandelFastBoundary", TLoopKind::MandelFast, 2, false, -0.7436L, 0.1318L, 0.002L, 600},
                      SceneCase{"MandelLighting", TLoopKind::MandelLit, 2, false, -0.5L, 0, 2.5L, 300}),
    [](const ::testing::TestParamInfo<SceneCase>& p) { return std::string(p.param.name); });

// A prepared formula behind a declared orbit state: the loops treat it as they treat a
// formula that keeps state, evaluating it afresh wherever they would share or read back.
template <class F>
class TWithState final : public TFormulaT<TWithState<F>> {
public:
    static constexpr int ID = F::ID;
    explicit TWithState(const F& prepared) : TFormulaT<TWithState<F>>(prepared.Ctx), m_f(prepared) {}
    void iterate(const TComplex& z, TComplex& r) noexcept {
        m_f.IterIndex = this->IterIndex;
        m_f.iterate(z, r);
    }
    // The formula's own derivatives where it has analytic ones.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if constexpr (F::numericDerivative()) {
            this->numDerivative(z, r);
        } else {
            m_f.IterIndex = this->IterIndex;
            m_f.derivative(z, r);
        }
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if constexpr (F::numericSecondDerivative()) {
            this->numSecondDerivative(z, r);
        } else {
            m_f.IterIndex = this->IterIndex;
            m_f.secondDerivative(z, r);
        }
    }
    void resetOrbit(const TComplex& z) noexcept {
        this->OrbitValue = -1.0;
        m_f.resetOrbit(z);
    }

private:
    F m_f;
};

struct ChaoticCase {
    const char* name;
    int id;
    int mandelOption;
    Extended centreX, centreY, scale;
    int limit;
};

class ChaoticScenes : public ::testing::TestWithParam<ChaoticCase> {};

// Formulas whose orbits never escape run the interior detection at every pixel, without
// a derivative of their own: its second orbit reads the first back, follows dz/dc only
// where it can count and takes the cycle's derivatives at kept points. Every record is
// the one of the same formula evaluated afresh at every step, in one pass and in two.
template <class F>
void expectChaoticSceneUnchanged(const ChaoticCase& sc) {
    EngineFixture fx;
    test::setFormula(fx.doc, sc.id);
    fx.options.Width = 32;
    fx.options.Height = 24;
    fx.doc.P.MandelOption = sc.mandelOption;
    fx.doc.P.CenterX = sc.centreX;
    fx.doc.P.CenterY = sc.centreY;
    fx.doc.P.Scale = sc.scale;
    ASSERT_TRUE(fx.prepareMandel(sc.limit));
    const TPreparedFractal& f = fx.f();
    ASSERT_EQ(f.Loops.Kind, TLoopKind::Mandel);
    ASSERT_TRUE(f.L.NoDerivative);
    auto made = f.cloneFormula();
    F& a = static_cast<F&>(*made);
    TWithState<F> b(a);
    const TPassParams full = f.pass(sc.limit);
    ASSERT_TRUE(full.WantInterior);
    TPassParams half = full;
    half.Limit = sc.limit / 2;
    int interior = 0;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 32; ++col) {
            const TPixelRec start = startAt(f, f.View.pixelPoint(col, row));
            TPixelRec p1 = start, s1 = start, p2 = start, s2 = start;
            loops::mandelLoop<F, TLoopKind::Mandel>(f.L, a, full, p1);
            loops::mandelLoop<TWithState<F>, TLoopKind::Mandel>(f.L, b, full, s1);
            loops::mandelLoop<F, TLoopKind::Mandel>(f.L, a, half, p2);
            loops::mandelLoop<F, TLoopKind::Mandel>(f.L, a, full, p2);
            loops::mandelLoop<TWithState<F>, TLoopKind::Mandel>(f.L, b, half, s2);
            loops::mandelLoop<TWithState<F>, TLoopKind::Mandel>(f.L, b, full, s2);
            const std::string where = std::to_string(col) + "," + std::to_string(row);
            expectSameRecord(p1, s1, "one pass " + where);
            expectSameRecord(p2, s2, "two passes " + where);
            if (::testing::Test::HasFailure()) return;
            if (p1.Dist >= 0 && p1.Kind < 2) ++interior;
        }
    }
    ::testing::Test::RecordProperty("interior pixels", interior);
}

TEST_P(ChaoticScenes, ReadBackGivesTheSameRecords) {
    const ChaoticCase& sc = GetParam();
    switch (sc.id) {
    case TFGnarl::ID:
        expectChaoticSceneUnchanged<TFGnarl>(sc);
        break;
    case TFRotoGnarl::ID:
        expectChaoticSceneUnchanged<TFRotoGnarl>(sc);
        break;
    default:
        expectChaoticSceneUnchanged<TFWavers>(sc);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ChaoticScenes,
                         ::testing::Values(ChaoticCase{"Gnarl", TFGnarl::ID, 2, 0, 0, 2.5L, 256},
                                           ChaoticCase{"GnarlLong", TFGnarl::ID, 2, 0.3L, -0.2L, 1.0L, 700},
                                           ChaoticCase{"RotoGnarl", TFRotoGnarl::ID, 2, 0, 0, 2.5L, 256},
                                           ChaoticCase{"Wavers", TFWavers::ID, 2, 0, 0, 2.5L, 256}),
                         [](const ::testing::TestParamInfo<ChaoticCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kel
