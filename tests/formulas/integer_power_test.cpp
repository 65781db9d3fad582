/*
 * Tests the formulas built on integer powers against finite differences, hand-written closed forms
 * and tables of expected settings. The table-driven tests apply a row's parameter overrides
 * through prepareFormula, check the outcome of Prepare, and compare iterates or derivatives at the
 * points from samplePoints. Parameters left out of a row keep their defaults, so a changed default
 * can alter what a row tests. Some comparisons are exact and depend on the order of arithmetic, so
 * reordering a formula's products can fail them; the others allow for rounding.
 */
#include "formula_test_support.h"

#include "formulas/integer_power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kel {
namespace {

using test::describe;
using test::dist;
using test::Params;
using test::relDist;
using test::secondDerivativeError;

// NaN marks a degree that is not compared. It equals nothing, itself included, so it has to be
// recognised with std::isnan and not with ==.
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();
const Extended kPi = std::acos(-1.0L);

// Restarts the orbit at z first, so that nothing left from an earlier point on the same formula
// enters the result.
TComplex iterateAt(test::PreparedFormula& p, const TComplex& z) {
    TComplex r;
    p.f->ResetOrbit(z);
    p.f->Iterate(z, r);
    return r;
}

struct DerivativeCase {
    int id;
    Params params;
    // Analytic members are held to a tight bound and their second derivative is
    // checked too; the others return the forward difference of the context's step.
    bool analytic;
};

// For TFPower, parameter 1 is an index into kPowers and not the exponent: {1, 8} selects z^12 and
// {1, 10} selects z^24. The rows marked false are those with an abs mode switched on, plus Burning
// Ship, Powerfolder and Powerwarp, since a fold or warp is in general not complex differentiable.
const std::vector<DerivativeCase> kDerivativeCases = {
    {TFClassic::ID, {}, true},
    {TFCubic::ID, {}, true},
    {TFPower::ID, {}, true},
    {TFPower::ID, {{1, 3}}, true},
    {TFPower::ID, {{1, 8}}, true},
    {TFPower::ID, {{1, 10}}, true},
    {TFPower::ID, {{1, 4}, {2, 1}}, false},
    {TFPower::ID, {{1, 1}, {2, 5}}, false},
    {TFBurningShip::ID, {{1, 4}}, false},
    {TFBurningShip::ID, {{1, 5}, {2, 33}}, false},
    {TFPolyAmbi3::ID, {}, true},
    {TFPolyAmbi3::ID, {{1, -3}, {2, 0.5}, {3, 4}, {4, -2}, {5, 1}, {6, 0.3}}, true},
    {TFPolyAmbi3::ID, {{1, 3}, {2, 1}, {3, 3}, {4, -0.5}, {5, -1}, {6, 2}}, true},
    {TFPolyAmbi3::ID, {{7, 2}}, false},
    {TFDevanian::ID, {}, true},
    {TFDevanian::ID, {{1, 3}, {2, 1}, {3, -2}, {4, 0.7}, {6, 45}, {7, 200}}, true},
    {TFDevanian::ID, {{1, 1}, {2, 5}, {3, 0.4}, {4, 1.5}, {7, 90}}, true},
    {TFDevanian::ID, {{5, 4}}, false},
    {TFNewtonic1::ID, {}, true},
    {TFNewtonic1::ID, {{1, 5}, {2, 0.3}}, true},
    {TFNewtonic1::ID, {{3, 1}}, false},
    {TFNewtonic2::ID, {}, true},
    {TFNewtonic2::ID, {{1, 4}, {2, 2}, {3, 2}, {4, 0.5}, {5, 2.5}, {6, -1.5}}, true},
    {TFNewtonic2::ID, {{1, 5}, {2, -1}, {3, 5}, {4, 3}, {5, 0.5}, {6, 0.5}}, true},
    {TFNewtonic2::ID, {{7, 3}}, false},
    {TFNova::ID, {}, true},
    {TFNova::ID, {{1, 5}, {2, 1.7}, {3, 30}}, true},
    {TFNova::ID, {{4, 5}}, false},
    {TFPowerfolder::ID, {}, false},
    {TFPowerfolder::ID, {{1, -3}, {2, 5}, {3, 0.5}, {4, 1.2}, {5, 3}, {6, 1}, {7, 2}}, false},
    {TFPowerwarp::ID, {}, false},
    {TFPowerwarp::ID, {{1, 3}, {2, 2}, {3, 0.7}, {4, 2}, {6, 0.1}, {7, -0.2}}, false},
    {TFPowerwarp::ID, {{1, -2}, {2, 6}, {3, 1.3}, {4, 3}, {5, 1}}, false},
};

TEST(IntegerPower, DerivativeAgreesWithDifferenceOfIterate) {
    for (const auto& c : kDerivativeCases) {
        SCOPED_TRACE(describe(c.id, c.params));
        auto p = test::prepareFormula(c.id, c.params);
        ASSERT_TRUE(p->valid);
        for (const auto& z : test::samplePoints(24)) {
            // A forward difference with the step 1e-9 set by prepareFormula is off by about half
            // that step times the second derivative, plus rounding, hence the looser 1e-6.
            EXPECT_LT(test::derivativeError(*p->f, z), c.analytic ? 1e-9 : 1e-6) << z.Re << " " << z.Im;
            if (c.analytic) {
                // secondDerivativeError does not reset the orbit itself. The derivativeError call
                // just above has reset it at this z, so the order of the two checks matters.
                EXPECT_LT(secondDerivativeError(*p->f, z), 1e-8) << z.Re << " " << z.Im;
            }
        }
    }
}

// The folds 1 to 3 are isometries, so Burning Ship's 2z has the true modulus of the
// derivative (its phase is that of the unfolded map).
TEST(IntegerPower, BurningShipDerivativeModulus) {
    // Modes 4 and 5 are left out because they reflect about lines through -1 and so can change
    // |z|, which the modulus 2|z| would not follow.
    for (int mode = 1; mode <= 3; ++mode)
        for (double angle : {0.0, 71.5}) {
            SCOPED_TRACE(describe(TFBurningShip::ID, {{1, mode}, {2, angle}}));
            auto p = test::prepareFormula(TFBurningShip::ID, {{1, mode}, {2, angle}});
            ASSERT_TRUE(p->valid);
            for (const auto& z : test::samplePoints(24)) {
                const Extended h = 1e-7L;
                const TComplex fp = iterateAt(*p, {z.Re + h, z.Im}), fm = iterateAt(*p, {z.Re - h, z.Im});
                TComplex d;
                p->f->Derivative(z, d);
                // The fold keeps both |z| and the length of the step, and squaring then stretches
                // the step by 2|z|; at z = 0.6 - 0.8i both sides are 2. Only lengths are compared,
                // since the fold may mirror the direction.
                const Extended numeric = std::sqrt(norm2(fp - fm)) / (2 * h);
                EXPECT_NEAR(static_cast<double>(std::sqrt(norm2(d))), static_cast<double>(numeric), 1e-6);
            }
        }
}

TEST(IntegerPower, CriticalStepFindsZerosOfDerivative) {
    const std::vector<std::pair<int, Params>> cases = {
        {TFClassic::ID, {}},
        {TFCubic::ID, {}},
        {TFPower::ID, {{1, 12}}},
        {TFBurningShip::ID, {{2, 20}}},
        {TFPolyAmbi3::ID, {}},
        {TFPolyAmbi3::ID, {{1, -3}, {2, 0.5}, {3, 4}, {4, -2}, {5, 1}, {6, 0.3}}},
        {TFDevanian::ID, {}},
        {TFDevanian::ID, {{1, 3}, {2, 1}, {3, -2}, {4, 0.7}, {6, 45}, {7, 200}}},
        {TFNewtonic1::ID, {}},
        {TFNewtonic1::ID, {{1, 5}, {2, 0.3}}},
        {TFNewtonic2::ID, {}},
        {TFNewtonic2::ID, {{1, 4}, {2, 2}, {3, 2}, {4, 0.5}, {5, 2.5}, {6, -1.5}}},
        {TFNova::ID, {}},
        {TFNova::ID, {{1, 5}, {2, 1.7}, {3, 30}}},
    };
    for (const auto& [id, params] : cases) {
        SCOPED_TRACE(describe(id, params));
        auto p = test::prepareFormula(id, params);
        ASSERT_TRUE(p->valid);
        // Counts the starts that land. At least 12 / 4 = 3 must do so; otherwise a CriticalStep
        // that never settles would pass with every start skipped.
        int converged = 0;
        const auto starts = test::samplePoints(12, 0.3, 1.7, 11);
        for (const auto& z0 : starts) {
            TComplex z = z0, step{1, 0};
            p->f->ResetOrbit(z);
            // The initial step of 1 only serves to enter the loop. norm2 is a squared length, so
            // the loop ends once the step is no longer than 1e-18 times max(1, |z|), or after 200
            // steps.
            for (int n = 1; n <= 200 && norm2(step) > 1e-36L * std::max<Extended>(1, norm2(z)); ++n) {
                // Nothing else in this loop advances IterIndex, so the test numbers the steps
                // itself, from 1.
                p->f->IterIndex = n;
                p->f->CriticalStep(z, step);
                z = z - step;
            }
            // A step up to 1e-15 long still counts as converged, which admits starts that stall at
            // rounding level above the loop's own limit. A NaN step ends the loop and is not
            // greater than 1e-30 either, so IsFinite is what discards it.
            if (!IsFinite(z) || norm2(step) > 1e-30L) continue;
            ++converged;
            TComplex d;
            p->f->Derivative(z, d);
            EXPECT_LT(static_cast<double>(std::sqrt(norm2(d))), 1e-9) << z.Re << " " << z.Im;
        }
        // Plain Newton on f' may also run off to infinity; enough starts must land.
        EXPECT_GE(converged, static_cast<int>(starts.size()) / 4);
    }
}

// valid is the expected result of Prepare. degree is compared whether or not Prepare succeeds, so
// rows expected to fail may still carry one.
struct ValidityCase {
    int id;
    Params params;
    bool valid;
    double degree;  // kNoCheck: not checked
};

const std::vector<ValidityCase> kValidityCases = {
    {TFClassic::ID, {}, true, 2},
    {TFCubic::ID, {}, true, 3},
    {TFPower::ID, {}, true, 3},
    {TFPower::ID, {{1, 12}}, true, 64},
    {TFPower::ID, {{1, 2.5}}, true, 5},  // half to even: item 2
    {TFPower::ID, {{1, 13}}, false, kNoCheck},
    {TFPower::ID, {{1, -1}}, false, kNoCheck},
    {TFBurningShip::ID, {}, true, 2},
    {TFPolyAmbi3::ID, {}, true, 6},
    {TFPolyAmbi3::ID, {{2, 0}, {4, 0}, {6, 0}}, false, -20},
    {TFPolyAmbi3::ID, {{1, 2}, {2, 1}, {4, 0}}, true, 2},
    {TFPolyAmbi3::ID, {{1, 1}, {2, 1}, {4, 0}}, false, 1},
    {TFPolyAmbi3::ID, {{1, -1}, {2, 1}, {4, 0}}, true, -1},
    {TFPolyAmbi3::ID, {{1, 1}, {2, 1}, {3, -2}, {4, 0.5}}, true, 1},
    {TFPolyAmbi3::ID, {{1, 0}, {2, 1}, {3, 0}, {4, 1}}, false, -20},
    {TFPolyAmbi3::ID, {{1, 3}, {2, 0}, {3, -4}, {4, 1}, {5, 2}, {6, 1}}, true, 2},
    {TFPolyAmbi3::ID, {{1, 17}}, false, kNoCheck},
    {TFPolyAmbi3::ID, {{2, std::nan("")}}, false, kNoCheck},
    {TFDevanian::ID, {}, true, 2},
    {TFDevanian::ID, {{3, 0}, {4, 0}}, false, kNoCheck},
    {TFDevanian::ID, {{2, 3}, {3, 0}}, true, -3},
    {TFDevanian::ID, {{1, 1}, {4, 0}}, false, kNoCheck},
    {TFDevanian::ID, {{1, 2}, {4, 0}}, true, 2},
    {TFDevanian::ID, {{1, 1}}, true, 1},
    {TFNewtonic1::ID, {}, true, 1},
    {TFNewtonic1::ID, {{1, 9}}, false, kNoCheck},
    {TFNewtonic2::ID, {}, true, 1},
    {TFNewtonic2::ID, {{2, 0}, {6, 0}}, false, kNoCheck},
    {TFNewtonic2::ID, {{2, 0}, {6, 1}}, true, 1},
    {TFNewtonic2::ID, {{4, 0}, {6, 0}}, false, kNoCheck},
    {TFNewtonic2::ID, {{2, 0}, {4, 0}}, false, kNoCheck},
    {TFNewtonic2::ID, {{1, 2}, {3, 2}, {2, 1}, {4, 2}, {6, 0}}, false, kNoCheck},
    {TFNewtonic2::ID, {{1, 3}, {3, 2}, {2, 1}, {4, 2}, {6, 0}}, true, 1},
    {TFNewtonic2::ID, {{1, 3}, {3, 3}, {2, 1.5}, {4, -1.5}, {5, 1}}, false, kNoCheck},
    {TFNewtonic2::ID, {{1, 3}, {3, 3}, {2, 1.5}, {4, -1.5}, {5, 2}}, true, 1},
    {TFNova::ID, {}, true, 1},
    {TFNova::ID, {{1, 2}}, false, kNoCheck},
    {TFPowerfolder::ID, {}, true, 2},
    {TFPowerfolder::ID, {{1, 1}}, false, kNoCheck},
    {TFPowerfolder::ID, {{1, -1}}, false, kNoCheck},
    {TFPowerfolder::ID, {{1, 0}}, false, kNoCheck},
    {TFPowerfolder::ID, {{1, -3}}, true, -3},
    {TFPowerfolder::ID, {{2, 0}}, false, kNoCheck},
    {TFPowerwarp::ID, {}, true, 2},
    {TFPowerwarp::ID, {{1, 1}}, false, kNoCheck},
    {TFPowerwarp::ID, {{1, -1}}, false, kNoCheck},
    {TFPowerwarp::ID, {{1, -16}}, true, -16},
    {TFPowerwarp::ID, {{2, 8}}, false, kNoCheck},
    {TFPowerwarp::ID, {{4, 0}}, false, kNoCheck},
};

TEST(IntegerPower, PrepareValidityAndDegree) {
    for (const auto& c : kValidityCases) {
        SCOPED_TRACE(describe(c.id, c.params));
        auto p = test::prepareFormula(c.id, c.params);
        // The pointer has to be checked before ctx() below dereferences it. valid is compared and
        // not asserted, because a refusal is the expected outcome in many rows.
        ASSERT_TRUE(p->f);
        EXPECT_EQ(p->valid, c.valid);
        if (!std::isnan(c.degree)) {
            EXPECT_EQ(p->ctx().Degree, c.degree);
        }
    }
}

TEST(IntegerPower, AbsModeFromItsParameter) {
    // A list value between two items rounds half to even, so 4.5 gives mode 4. Burning Ship has no
    // off state: its 0 ends up as mode 1.
    const struct { int id, paramNo; double value; int mode; bool on; } cases[] = {
        {TFPower::ID, 2, 0, 0, false},        {TFPower::ID, 2, 3, 3, true},
        {TFBurningShip::ID, 1, 1, 1, true},   {TFBurningShip::ID, 1, 5, 5, true},
        {TFBurningShip::ID, 1, 0, 1, true},   {TFPolyAmbi3::ID, 7, 4.5, 4, true},
        {TFDevanian::ID, 5, 2, 2, true},      {TFNewtonic1::ID, 3, 1, 1, true},
        {TFNewtonic2::ID, 7, 5, 5, true},     {TFNova::ID, 4, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.id, {{c.paramNo, c.value}}));
        auto p = test::prepareFormula(c.id, {{c.paramNo, c.value}});
        ASSERT_TRUE(p->valid);
        EXPECT_EQ(p->ctx().AbsMode, c.mode);
        EXPECT_EQ(p->ctx().AbsOn, c.on);
        // Iterate folds z before the map.
        if (c.on && c.id != TFBurningShip::ID) {
            // Burning Ship is excluded since its parameter 0 still folds and gives no plain map to
            // compare with. For the others, mode 1 takes -0.7 - 0.4i to 0.7 + 0.4i, and iterating
            // the folded point with the mode off must give exactly the same value.
            const TComplex z{-0.7L, -0.4L};
            TComplex folded = z;
            TFormula::ApplyAbsMode(folded, c.mode);
            auto plain = test::prepareFormula(c.id, {{c.paramNo, 0}});
            EXPECT_EQ(relDist(iterateAt(*p, z), iterateAt(*plain, folded)), 0);
        }
    }
}

// Each member against its map written out with the general power of complex.h.
TEST(IntegerPower, IterateMatchesClosedForm) {
    // Negative exponents go through the reciprocal of the positive power, so pw(z, -3) is 1/(z^3).
    const auto pw = [](const TComplex& z, int n) {
        TComplex r;
        if (n >= 0) {
            CPowInt(z, n, r);
        } else {
            TComplex q;
            CPowInt(z, -n, q);
            CRecip(q, r);
        }
        return r;
    };
    // Gives the point of modulus r at deg degrees. A negative r points the opposite way: at(-2,
    // 45) equals at(2, 225).
    const auto at = [](Extended r, Extended deg) {
        return TComplex{r * std::cos(deg * kPi / 180), r * std::sin(deg * kPi / 180)};
    };
    const auto div = [](const TComplex& a, const TComplex& b) {
        TComplex r;
        CDiv(a, b, r);
        return r;
    };
    // In the second TFPolyAmbi3 row the two z^2 terms add up to 2z^2, while the 7 attached to
    // exponent 0 must not show in the result, because a constant term is dropped from the map.
    const struct {
        int id;
        Params params;
        std::function<TComplex(const TComplex&)> f;
    } cases[] = {
        {TFCubic::ID, {}, [&](const TComplex& z) { return pw(z, 3); }},
        {TFPolyAmbi3::ID, {{1, -3}, {2, 0.5}, {3, 4}, {4, -2}, {5, 1}, {6, 0.3}},
         [&](const TComplex& z) { return 0.5L * pw(z, -3) + -2.0L * pw(z, 4) + 0.3L * z; }},
        {TFPolyAmbi3::ID, {{1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 0}, {6, 7}},
         [&](const TComplex& z) { return 2.0L * sqr(z); }},
        {TFDevanian::ID, {{1, 3}, {2, 2}, {3, -2}, {4, 0.7}, {6, 45}, {7, 200}},
         [&](const TComplex& z) { return at(-2, 45) * pw(z, 3) + div(at(0.7L, 200), pw(z, 2)); }},
        {TFNewtonic1::ID, {{1, 4}, {2, 0.3}},
         [&](const TComplex& z) { return 0.3L * z + pw(z, -4); }},
        // With B mod 1, Newtonic #2 is Newton's method for A z^N + B z^M + D.
        {TFNewtonic2::ID, {{1, 4}, {2, 2}, {3, 2}, {4, 0.5}, {5, 1}, {6, -1.5}},
         [&](const TComplex& z) {
             // Here A = 2, N = 4, B = 0.5, M = 2 and D = -1.5, so the derivative below has the
             // coefficients 2 * 4 = 8 and 0.5 * 2 = 1.
             const TComplex p = 2.0L * pw(z, 4) + 0.5L * pw(z, 2) + TComplex{-1.5L, 0};
             const TComplex dp = 8.0L * pw(z, 3) + 1.0L * z;
             return z - div(p, dp);
         }},
        {TFNewtonic2::ID, {{1, 3}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 0.5}},
         [&](const TComplex& z) {
             // As one fraction, Newton's step for z^3 + 2z + 0.5 is (2z^3 - 0.5)/(3z^2 + 2). B mod
             // 3 multiplies only the B term of the denominator, which turns the 2 into 6.
             return div(2.0L * pw(z, 3) - TComplex{0.5L, 0}, 3.0L * sqr(z) + TComplex{6, 0});
         }},
        // With R = 1, Nova is Newton's method for z^N - 1.
        {TFNova::ID, {{1, 5}},
         [&](const TComplex& z) { return z - div(pw(z, 5) - TComplex{1, 0}, 5.0L * pw(z, 4)); }},
        {TFNova::ID, {{1, 4}, {2, 1.7}, {3, 30}},
         [&](const TComplex& z) {
             // rn is R/N. Expanding z - R(z^4 - 1)/(4z^3) gives z(1 - rn) + rn/z^3, the form
             // returned below.
             const TComplex rn = 0.25L * at(1.7L, 30);
             return z * (TComplex{1, 0} - rn) + div(rn, pw(z, 3));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.id, c.params));
        auto p = test::prepareFormula(c.id, c.params);
        ASSERT_TRUE(p->valid);
        for (const auto& z : test::samplePoints(16))
            EXPECT_LT(relDist(iterateAt(*p, z), c.f(z)), 1e-15L) << z.Re << " " << z.Im;
    }
}

TEST(IntegerPower, PowerItemsAndSixtyFourthPowerBySquarings) {
    const auto z = TComplex{0.93L, -0.41L};
    for (int item = 0; item < static_cast<int>(TFPower::kPowers.size()); ++item) {
        const int n = TFPower::kPowers[static_cast<size_t>(item)];
        SCOPED_TRACE(n);
        auto p = test::prepareFormula(TFPower::ID, {{1, item}});
        ASSERT_TRUE(p->valid);
        TComplex expected;
        CPowInt(z, n, expected);
        EXPECT_LT(relDist(iterateAt(*p, z), expected), 1e-16L);
    }
    // Item 12 is the 64th power, and 64 = 2^6 makes six squarings. The parts are compared exactly,
    // so another chain of products inside the formula can fail here even if it agrees up to
    // rounding.
    auto p = test::prepareFormula(TFPower::ID, {{1, 12}});
    TComplex s = z;
    for (int k = 0; k < 6; ++k) s = sqr(s);
    const TComplex r = iterateAt(*p, z);
    EXPECT_EQ(r.Re, s.Re);
    EXPECT_EQ(r.Im, s.Im);
}

// Members whose only critical point is 0 step straight onto it.
TEST(IntegerPower, CriticalStepIsZWhereZeroIsTheCriticalPoint) {
    // Newton's method on the derivative of z^n would step by z/(n - 1), only z/63 for the 64th
    // power, and creep towards 0. A step of exactly z lands on 0 at once, with or without a fold.
    const std::pair<int, Params> cases[] = {
        {TFClassic::ID, {}}, {TFPower::ID, {{1, 12}}}, {TFPower::ID, {{1, 3}, {2, 2}}}, {TFBurningShip::ID, {{1, 5}}}};
    for (const auto& [id, params] : cases) {
        auto p = test::prepareFormula(id, params);
        for (const auto& z : test::samplePoints(4)) {
            TComplex step;
            p->f->CriticalStep(z, step);
            EXPECT_EQ(step.Re, z.Re) << describe(id, params);
            EXPECT_EQ(step.Im, z.Im) << describe(id, params);
        }
    }
}

TEST(IntegerPower, PolyAmbiWithOneSquareTermIsClassic) {
    // The zero coefficients switch off the second and third terms, which leaves 1 * z^2. The parts
    // must match exactly, so the coefficient 1 may not cost a rounding.
    auto poly = test::prepareFormula(TFPolyAmbi3::ID, {{1, 2}, {2, 1}, {4, 0}, {6, 0}});
    auto classic = test::prepareFormula(TFClassic::ID);
    ASSERT_TRUE(poly->valid);
    for (const auto& z : test::samplePoints(16)) {
        const TComplex a = iterateAt(*poly, z), b = iterateAt(*classic, z);
        EXPECT_EQ(a.Re, b.Re);
        EXPECT_EQ(a.Im, b.Im);
    }
}

TEST(IntegerPower, PowerwarpWithoutWarpIsPower) {
    for (int item = 0; item < 10; ++item) {  // the powers up to 16
        const int n = TFPower::kPowers[static_cast<size_t>(item)];
        SCOPED_TRACE(n);
        auto power = test::prepareFormula(TFPower::ID, {{1, item}});
        // The sample points, at most 1.7 from the origin, lie inside the warp's square of
        // half-width 5, so it is the amount 0 that leaves them unmoved.
        auto warp = test::prepareFormula(TFPowerwarp::ID, {{1, n}, {2, 4}, {3, 0}, {4, 5}});
        ASSERT_TRUE(warp->valid);
        EXPECT_EQ(warp->ctx().Degree, power->ctx().Degree);
        for (const auto& z : test::samplePoints(8))
            EXPECT_LT(relDist(iterateAt(*warp, z), iterateAt(*power, z)), 1e-16L);
    }
    // Inverting before and after the power gives the power back.
    auto inverted = test::prepareFormula(TFPowerwarp::ID, {{1, 3}, {5, 1}});
    // With N = 3 the value goes from 1/z to 1/z^3 and back to z^3. The warp amount stays at its
    // default 0.
    for (const auto& z : test::samplePoints(8)) {
        TComplex cube;
        CCube(z, cube);
        EXPECT_LT(relDist(iterateAt(*inverted, z), cube), 1e-15L);
    }
    auto negative = test::prepareFormula(TFPowerwarp::ID, {{1, -2}});
    for (const auto& z : test::samplePoints(8)) {
        TComplex expected;
        CRecip(sqr(z), expected);
        EXPECT_LT(relDist(iterateAt(*negative, z), expected), 1e-16L);
    }
}

// Radius 1, amount 1 at the point (0.5, 0), or (0.5, 0.5) for Balloon, unless stated.
TEST(IntegerPower, PowerwarpWarps) {
    // Works out the expected value for types 6 and 7, which differ only in sigma. The point is
    // moved in eight small steps and then squared.
    const auto spin = [](Extended sigma) {
        const Extended u = kPi / 2;
        // In these coordinates the edge of the square is at pi/2, so the point 0.5 starts at pi/4.
        Extended a = u * 0.5L, b = 0;
        // The step size is fixed once, from the starting point: cos(pi/4)^2 * 0.2 = 0.1. It falls
        // to 0 at the edge of the square, where a cosine vanishes.
        const Extended t = std::pow(std::cos(a) * std::cos(b), 2) * 0.2L;
        for (int i = 0; i < 8; ++i) {
            // na holds back the new a, because the update of b must still read the old one.
            // Assigning a directly would give a different path.
            const Extended na = a - t * std::cos(a) * std::sin(sigma * b);
            b = b + t * std::cos(b) * std::sin(sigma * a);
            a = na;
        }
        // Dividing by u returns to the units of the plane before the default power 2 is applied.
        return sqr(TComplex{a / u, b / u});
    };
    // Turns the point 0.5 by the angle and squares it, so the result has modulus 0.25 and twice
    // the angle.
    const auto rotated = [](Extended angle) { return sqr(TComplex{0.5L * std::cos(angle), 0.5L * std::sin(angle)}); };
    // Each expected value is the square of the warped point. Type 1 moves 0.5 to 0, and type 2
    // moves 0.5 + 0.5i to 0.25 + 0.25i, whose square is 0.125i. For type 5, sin(2.25 pi) is about
    // 0.707, so the angle is about 0.795.
    const struct {
        int type;
        Extended amount;
        TComplex z, expected;
    } cases[] = {
        {1, 0.5L, {0.5L, 0}, {0, 0}},
        {2, 0.5L, {0.5L, 0.5L}, {0, 0.125L}},
        {3, 1, {0.5L, 0}, rotated(2.5L)},
        {4, 1, {0.5L, 0}, rotated(1.25L)},
        {5, 1, {0.5L, 0}, rotated(2 * 0.5625L * std::sin(2.25L * kPi))},
        {6, 1, {0.5L, 0}, spin(4)},
        {7, 1, {0.5L, 0}, spin(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto p = test::prepareFormula(TFPowerwarp::ID, {{2, c.type}, {3, c.amount}, {4, 1}});
        ASSERT_TRUE(p->valid);
        EXPECT_LT(dist(iterateAt(*p, c.z), c.expected), 1e-15L);
        // The warp fades out at the edge of its square, so the map stays continuous there;
        // outside the square it is the plain power.
        auto moved = test::prepareFormula(TFPowerwarp::ID,
                                          {{2, c.type}, {3, 2.5}, {4, 0.8}, {6, 0.3}, {7, -0.2}});
        const Extended e = 1e-12L;
        // Centre (0.3, -0.2) and radius 0.8 give a square with x from -0.5 to 1.1 and y from -1 to
        // 0.6. The points lie on its right, upper and left edges, and each partner is 1e-12
        // further in, where the warp still applies.
        const std::pair<TComplex, TComplex> edges[] = {{{1.1L, 0.1L}, {1.1L - e, 0.1L}},
                                                       {{0.3L, 0.6L}, {0.3L, 0.6L - e}},
                                                       {{-0.5L, -0.9L}, {-0.5L + e, -0.9L}}};
        for (const auto& [edge, inside] : edges)
            EXPECT_LT(dist(iterateAt(*moved, inside), sqr(edge)), 1e-9L) << edge.Re << " " << edge.Im;
        // The point 1.2 is 0.1 beyond the right edge at 1.1.
        EXPECT_LT(relDist(iterateAt(*moved, {1.2L, 0}), sqr(TComplex{1.2L, 0})), 1e-17L);
    }
}

TEST(IntegerPower, PowerfolderFolds) {
    // One fold axis mirrors the half plane x > 0 onto x < 0 about the offset.
    auto mirror = test::prepareFormula(TFPowerfolder::ID, {{2, 1}, {3, 0}});
    ASSERT_TRUE(mirror->valid);
    EXPECT_LT(dist(iterateAt(*mirror, {0.7L, 0.2L}), sqr(TComplex{-0.7L, 0.2L})), 1e-16L);
    // A point already on the negative side must stay put; the fold is one-sided and does not swap
    // the halves.
    EXPECT_LT(dist(iterateAt(*mirror, {-0.7L, 0.2L}), sqr(TComplex{-0.7L, 0.2L})), 1e-16L);
    auto shifted = test::prepareFormula(TFPowerfolder::ID, {{2, 1}, {3, 2}});
    // The mirror line is at x = 2, so 2.5 goes to 2 * 2 - 2.5 = 1.5.
    EXPECT_LT(dist(iterateAt(*shifted, {2.5L, 0.2L}), sqr(TComplex{1.5L, 0.2L})), 1e-15L);

    // The radius fold reflects beyond fold radius + axes; at radius 50 there is none.
    auto noFold = test::prepareFormula(TFPowerfolder::ID, {{2, 1}, {3, 0}, {4, 50}, {5, 2}});
    auto fold = test::prepareFormula(TFPowerfolder::ID, {{2, 1}, {3, 0}, {4, 49.99}, {5, 2}});
    EXPECT_LT(relDist(iterateAt(*noFold, {60, 0.5L}), sqr(TComplex{-60, 0.5L})), 1e-15L);
    // 60 is mirrored to -60 and then, at the limit 49.99 + 1 = 50.99, reflected back to -41.98.
    // noFold keeps -60 although that lies beyond 50 + 1, because the top value 50 switches the
    // radius fold off.
    EXPECT_LT(relDist(iterateAt(*fold, {60, 0.5L}), sqr(TComplex{-(2 * 50.99L - 60), 0.5L})), 1e-15L);

    // The post box reflects each component beyond its radius.
    auto box = test::prepareFormula(TFPowerfolder::ID, {{2, 1}, {3, 0}, {7, 1}});
    // 3 reflects at 1 to 2 * 1 - 3 = -1, while -0.5 is within the box and stays.
    EXPECT_LT(dist(iterateAt(*box, {-0.5L, 3}), sqr(TComplex{-0.5L, -1})), 1e-15L);
    // The point tested below has x < 0, so no fold touches it and only the power -2 acts.
    auto negative = test::prepareFormula(TFPowerfolder::ID, {{1, -2}, {2, 1}, {3, 0}});
    TComplex expected;
    CRecip(sqr(TComplex{-0.5L, 0.25L}), expected);
    EXPECT_LT(relDist(iterateAt(*negative, {-0.5L, 0.25L}), expected), 1e-16L);

    // k fold axes give the dihedral symmetry of order 2k about the offset: turns by
    // 2 pi/k and the mirror at angle pi/(2k).
    auto kaleido = test::prepareFormula(TFPowerfolder::ID, {{2, 3}, {3, 1}});
    for (const auto& z : test::samplePoints(8)) {
        // The symmetry is about the offset 1, so z is shifted by -1, turned or mirrored there, and
        // shifted back by the + 1 in the calls below.
        const TComplex w{z.Re - 1, z.Im};
        const TComplex turned = w * TComplex{std::cos(2 * kPi / 3), std::sin(2 * kPi / 3)};
        // Conjugating and then turning by 60 degrees mirrors in the line at 30 degrees, which is
        // pi/(2 * 3).
        const TComplex mirrored = TComplex{w.Re, -w.Im} * TComplex{std::cos(kPi / 3), std::sin(kPi / 3)};
        EXPECT_LT(relDist(iterateAt(*kaleido, {turned.Re + 1, turned.Im}), iterateAt(*kaleido, z)), 1e-15L);
        EXPECT_LT(relDist(iterateAt(*kaleido, {mirrored.Re + 1, mirrored.Im}), iterateAt(*kaleido, z)), 1e-15L);
    }
}

TEST(IntegerPower, BurningShipFoldsAboutTheTurnedAxis) {
    auto plain = test::prepareFormula(TFBurningShip::ID);
    auto turned = test::prepareFormula(TFBurningShip::ID, {{2, 90}});
    auto noOff = test::prepareFormula(TFBurningShip::ID, {{1, 0}});
    auto at30 = test::prepareFormula(TFBurningShip::ID, {{2, 30}});
    for (const auto& z : test::samplePoints(12)) {
        // The fold |x|+i|y| about an axis at 30 degrees cannot tell z from its mirror
        // image in that axis.
        const TComplex mirrored = TComplex{z.Re, -z.Im} * TComplex{std::cos(kPi / 3), std::sin(kPi / 3)};
        EXPECT_LT(relDist(iterateAt(*at30, mirrored), iterateAt(*at30, z)), 1e-17L);
        const TComplex expected = sqr(TComplex{std::fabs(z.Re), std::fabs(z.Im)});
        const TComplex r = iterateAt(*plain, z);
        // At angle 0 the parts must match exactly, so handling the axis may not add any rounding
        // in this case.
        EXPECT_EQ(r.Re, expected.Re);
        EXPECT_EQ(r.Im, expected.Im);
        EXPECT_EQ(relDist(iterateAt(*noOff, z), expected), 0);
        // Turning z by -90 degrees gives y - ix, the fold makes it |y| + i|x|, and turning back by
        // 90 degrees gives -|x| + i|y|. The turns cost rounding, hence the tolerance.
        EXPECT_LT(relDist(iterateAt(*turned, z), sqr(TComplex{-std::fabs(z.Re), std::fabs(z.Im)})), 1e-17L);
    }
}

// For a list row only the name, first item value, default and item count are compared; increment,
// decPlaces and wrap are ignored.
struct RowCase {
    int id;
    int row;  // 1-based
    const char* name;
    double minValue, maxValue, defValue;  // for a list: first item value, default, item count
    double increment;
    int decPlaces;
    bool wrap;
};

// In a list row the second number is the default and the third the item count: 1, 1, 5 for Burning
// Ship's mode means five items starting at 1, with 1 as default.
const RowCase kRows[] = {
    {TFPower::ID, 1, "Power N", 0, 0, 13, 0, 0, false},
    {TFPower::ID, 2, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFBurningShip::ID, 1, "Abs mode", 1, 1, 5, 0, 0, false},
    {TFBurningShip::ID, 2, "Axis angle", 0, 359.999, 0, 0.001, 3, true},
    {TFPolyAmbi3::ID, 1, "N integer", -16, 16, 6, 1, 0, false},
    {TFPolyAmbi3::ID, 2, "A (z^N)", -100, 100, 1, 0.00001, 8, false},
    {TFPolyAmbi3::ID, 3, "M integer", -16, 16, 1, 1, 0, false},
    {TFPolyAmbi3::ID, 4, "B (z^M)", -100, 100, 1, 0.00001, 8, false},
    {TFPolyAmbi3::ID, 5, "P integer", -16, 16, 0, 1, 0, false},
    {TFPolyAmbi3::ID, 6, "D (z^P)", -100, 100, 0, 0.00001, 8, false},
    {TFPolyAmbi3::ID, 7, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFDevanian::ID, 1, "N integer", 1, 6, 2, 1, 0, false},
    {TFDevanian::ID, 2, "M integer", 1, 6, 2, 1, 0, false},
    {TFDevanian::ID, 3, "A (z^N)", -10, 10, 1, 0.00001, 8, false},
    {TFDevanian::ID, 4, "B (/z^M)", -10, 10, 0.1, 0.00001, 8, false},
    {TFDevanian::ID, 5, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFDevanian::ID, 6, "A Angle", 0, 359.999, 0, 0.001, 3, true},
    {TFDevanian::ID, 7, "B Angle", 0, 359.999, 0, 0.001, 3, true},
    {TFNewtonic1::ID, 1, "N integer", 2, 8, 2, 1, 0, false},
    {TFNewtonic1::ID, 2, "A (z)", 0.00001, 0.99999, 0.75, 0.00001, 5, false},
    {TFNewtonic1::ID, 3, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFNewtonic2::ID, 1, "N integer", 2, 9, 3, 1, 0, false},
    {TFNewtonic2::ID, 2, "A (z^N)", -100, 100, 1, 0.00001, 8, false},
    {TFNewtonic2::ID, 3, "M integer", 1, 9, 1, 1, 0, false},
    {TFNewtonic2::ID, 4, "B (z^M)", -100, 100, -1, 0.00001, 8, false},
    {TFNewtonic2::ID, 5, "B mod", 0.1, 100, 1, 0.00001, 8, false},
    {TFNewtonic2::ID, 6, "D", -100, 100, 1, 0.00001, 8, false},
    {TFNewtonic2::ID, 7, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFNova::ID, 1, "Power", 3, 16, 3, 1, 0, false},
    {TFNova::ID, 2, "Relaxation", 0.00001, 8, 1, 0.00001, 5, false},
    {TFNova::ID, 3, "Relax Angle", 0, 359.999, 0, 0.001, 3, true},
    {TFNova::ID, 4, "Abs mode", 0, 0, 6, 0, 0, false},
    {TFPowerfolder::ID, 1, "N integer", -12, 12, 2, 1, 0, false},
    {TFPowerfolder::ID, 2, "Fold axes", 1, 32, 3, 1, 0, false},
    {TFPowerfolder::ID, 3, "Offset", 0, 32, 3, 0.0001, 4, false},
    {TFPowerfolder::ID, 4, "Fold radius", 0.1, 50, 50, 0.0001, 4, false},
    {TFPowerfolder::ID, 5, "Fold axis", 1, 1, 3, 0, 0, false},
    {TFPowerfolder::ID, 6, "Fold first", 0, 0, 2, 0, 0, false},
    {TFPowerfolder::ID, 7, "Post box radius", 0.1, 20, 20, 0.0001, 4, false},
    {TFPowerwarp::ID, 1, "N integer", -16, 16, 2, 1, 0, false},
    {TFPowerwarp::ID, 2, "Warp type", 1, 1, 7, 0, 0, false},
    {TFPowerwarp::ID, 3, "Warp Amount", -10, 10, 0, 0.0001, 4, false},
    {TFPowerwarp::ID, 4, "Radius", 0.001, 10, 0.2, 0.0001, 4, false},
    {TFPowerwarp::ID, 5, "Inversion", 0, 0, 2, 0, 0, false},
    {TFPowerwarp::ID, 6, "Position X", -10, 10, 0, 0.0001, 4, false},
    {TFPowerwarp::ID, 7, "Position Y", -10, 10, 0, 0.0001, 4, false},
};

TEST(IntegerPower, ParameterRows) {
    for (const auto& c : kRows) {
        SCOPED_TRACE(describe(c.id, {}) + " row " + std::to_string(c.row));
        // ctx is declared before f, so it is destroyed after the formula that was created on it.
        TFormulaContext ctx;
        auto f = CreateFormula(c.id, ctx);
        ASSERT_TRUE(f);
        const auto& rows = f->GetParamDefs().Rows;
        // Ends the test before the index below could run past the rows.
        ASSERT_LE(c.row, static_cast<int>(rows.size()));
        const TParamDef& d = rows[static_cast<size_t>(c.row - 1)];
        EXPECT_EQ(d.Name, c.name);
        if (d.isList()) {
            EXPECT_EQ(d.firstItemValue(), c.minValue);
            EXPECT_EQ(d.defaultValue(), c.maxValue);
            EXPECT_EQ(static_cast<double>(d.Options.size()), c.defValue);
            continue;
        }
        // The expected values are narrowed to float before comparing, since a decimal such as
        // 0.00001 differs between float and double.
        EXPECT_FLOAT_EQ(d.MinValue, static_cast<float>(c.minValue));
        EXPECT_FLOAT_EQ(d.MaxValue, static_cast<float>(c.maxValue));
        EXPECT_FLOAT_EQ(d.DefValue, static_cast<float>(c.defValue));
        EXPECT_FLOAT_EQ(d.Increment, static_cast<float>(c.increment));
        EXPECT_EQ(d.DecPlaces, c.decPlaces);
        EXPECT_EQ(d.Wrap, c.wrap);
    }
}

TEST(IntegerPower, ListItems) {
    // Burning Ship's list has no "Off" entry and its items start at value 1, as kRows expects, so
    // each fold text keeps the mode number it has in Nova's six-item list.
    const struct {
        int id, row;
        std::vector<std::string> items;
    } cases[] = {
        {TFPower::ID, 1, {"3", "4", "5", "6", "7", "8", "9", "10", "12", "16", "24", "32", "64"}},
        {TFBurningShip::ID, 1,
         {"|x|+i|y|", "|x|-iy", "x-i|y|", "|x+1|-1 + i|y|", "|x+1|-1 + i(|y+1|-1)"}},
        {TFNova::ID, 4, {"Off", "|x|+i|y|", "|x|-iy", "x-i|y|", "|x+1|-1 + i|y|", "|x+1|-1 + i(|y+1|-1)"}},
        {TFPowerfolder::ID, 5, {"X", "Y", "X & Y"}},
        {TFPowerfolder::ID, 6, {"No", "Yes"}},
        {TFPowerwarp::ID, 2, {"Stretch", "Balloon", "Twist", "Vortex", "Zigzag twist", "Spin 1", "Spin 2"}},
        {TFPowerwarp::ID, 5, {"No", "Yes"}},
    };
    for (const auto& c : cases) {
        TFormulaContext ctx;
        auto f = CreateFormula(c.id, ctx);
        std::vector<std::string> items;
        // This call takes the 1-based row number, whereas Rows is indexed from 0 in the test
        // above.
        f->GetParamOptions(c.row, items);
        EXPECT_EQ(items, c.items) << describe(c.id, {}) << " row " << c.row;
    }
}

}  // namespace
}  // namespace kel
