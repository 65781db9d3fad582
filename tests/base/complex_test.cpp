/*
 * Checks the complex functions against known values and identities, above all where a function has
 * no finite value or a huge one and a guard supplies the result. Results come back through
 * reference arguments and mostly go to expectComplex, which compares both parts; parts that hit
 * BIG_VALUE are compared exactly instead. The identity test keeps to small points, away from the
 * guards.
 */
#include "base/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kel {
namespace {

// The tolerance is relative for expected parts beyond 1 in size and absolute below: with the
// default, 1e100 allows 1e85, while 0 allows 1e-15.
void expectComplex(const TComplex& got, Extended re, Extended im, Extended tol = 1e-15L) {
    EXPECT_NEAR(static_cast<double>(got.Re), static_cast<double>(re), static_cast<double>(tol * std::max<Extended>(1, std::fabs(re))));
    EXPECT_NEAR(static_cast<double>(got.Im), static_cast<double>(im), static_cast<double>(tol * std::max<Extended>(1, std::fabs(im))));
}

TEST(ComplexDivision, GuardsAndClamps) {
    TComplex r;
    // Division by zero acts like multiplication by 1e100 - 1e100i, which a zero numerator turns
    // into 0.
    CDiv({1, 0}, {0, 0}, r);
    expectComplex(r, 1e100L, -1e100L);
    CDiv({0, 0}, {0, 0}, r);
    expectComplex(r, 0, 0);
    CDiv({1e150L, 0}, {1, 0}, r);
    EXPECT_EQ(r.Re, BIG_VALUE);
    CDiv({-1e150L, 0}, {1, 0}, r);
    EXPECT_EQ(r.Re, -BIG_VALUE);
    // A NaN part is expected to become the positive limit.
    CDiv({std::numeric_limits<Extended>::quiet_NaN(), 0}, {1, 0}, r);
    EXPECT_EQ(r.Re, BIG_VALUE);
    // Both branches of Smith's form agree with the textbook quotient.
    CDiv({3, 4}, {1, 2}, r);
    expectComplex(r, 2.2L, -0.4L);
    CDiv({3, 4}, {2, 1}, r);
    expectComplex(r, 2, 1);
    CRecip({0, 0}, r);
    expectComplex(r, 1e100L, -1e100L);
    CRecip({0, 2}, r);
    expectComplex(r, 0, -0.5L);
    CRecip({2, 0}, r);
    expectComplex(r, 0.5L, 0);
    CRealDiv(2, {0, 0}, r);
    expectComplex(r, 2e100L, -2e100L);
    CRealDiv(2, {1, 1}, r);
    expectComplex(r, 1, -1);
}

TEST(ComplexRoots, UpperHalfPlaneBranch) {
    TComplex r;
    CSqrt({-4, 0}, r);
    expectComplex(r, 0, 2);
    // The root with the non-negative imaginary part is expected: -1 + i here, where the principal
    // root would be 1 - i.
    CSqrt({0, -2}, r);
    expectComplex(r, -1, 1);
    CSqrt({3, 4}, r);
    expectComplex(r, 2, 1);
    // ArcSinh inherits the branch: asinh(0) = 0 and sinh(asinh(z)) = z.
    CArcSinh({0, 0}, r);
    expectComplex(r, 0, 0);
    const TComplex z{0.3L, 0.4L};
    TComplex a, s;
    CArcSinh(z, a);
    CSinh(a, s);
    expectComplex(s, z.Re, z.Im, 1e-15L);
}

TEST(ComplexTranscendental, GuardedValues) {
    TComplex r;
    // The real part 300 is cut to 250, and below an imaginary part of 1e19 counts as angle 0.
    CExp({300, 0}, r);
    expectComplex(r, std::exp(250.0L), 0);
    CExp({0, 1e19L}, r);
    expectComplex(r, 1, 0);
    CExp({1, M_PI / 2}, r);
    expectComplex(r, 0, std::exp(1.0L), 1e-15L);
    CLn({0, 0}, r);
    expectComplex(r, -1670, 0);
    CLn({-1, 0}, r);
    expectComplex(r, 0, M_PIl);
    CTan({0, 300}, r);
    expectComplex(r, 0, 1);
    CTan({0, -300}, r);
    expectComplex(r, 0, -1);
    Extended sh, ch;
    SinhCoshReal(0, sh, ch);
    EXPECT_EQ(sh, 0);
    EXPECT_EQ(ch, 1);
    SinhCoshReal(-400, sh, ch);
    EXPECT_EQ(sh, -std::exp(250.0L) / 2);
    EXPECT_EQ(ch, std::exp(250.0L) / 2);
}

TEST(ComplexTranscendental, IdentitiesHoldAwayFromGuards) {
    const TComplex pts[] = {{0.3L, 0.7L}, {-1.2L, 0.4L}, {2.5L, -1.1L}, {0.01L, -3}};
    for (const auto& z : pts) {
        TComplex s, c, s2, c2, sh, ch, t, e;
        CSinCos(z, s, c);
        CSin(z, s2);
        CCos(z, c2);
        expectComplex(s, s2.Re, s2.Im);
        expectComplex(c, c2.Re, c2.Im);
        // sin^2 + cos^2 = 1
        const TComplex one = s * s + c * c;
        // At the point with Im = -3 the squares reach about 100 in size and cancel down to 1,
        // which costs two digits; the default tolerance would be too tight for that.
        expectComplex(one, 1, 0, 1e-14L);
        CSinhCosh(z, sh, ch);
        const TComplex oneH = ch * ch - sh * sh;
        expectComplex(oneH, 1, 0, 1e-14L);
        // tan = sin / cos
        CTan(z, t);
        TComplex q;
        CDiv(s, c, q);
        expectComplex(t, q.Re, q.Im, 1e-14L);
        // exp(ln z) = z
        TComplex l;
        CLn(z, l);
        CExp(l, e);
        expectComplex(e, z.Re, z.Im, 1e-15L);
    }
}

TEST(ComplexPowers, ProductsAndCubes) {
    const TComplex z{0.6L, -1.3L};
    TComplex c, p, s;
    CCube(z, c);
    CPowInt(z, 3, p);
    expectComplex(c, p.Re, p.Im);
    CSqr(z, s);
    const TComplex zz = z * z;
    expectComplex(s, zz.Re, zz.Im);
    TComplex pr;
    CPowReal(z, 3, pr);
    expectComplex(pr, p.Re, p.Im, 1e-15L);
    CPowReal({0, 0}, 2.5L, pr);
    expectComplex(pr, 0, 0);
    // In-place use is allowed for the products.
    TComplex w = z;
    // Each part of the product needs both parts of the inputs, so CMul must not overwrite w before
    // it has finished reading it.
    CMul(w, w, w);
    expectComplex(w, zz.Re, zz.Im);
}

TEST(TriWave, PiecewiseLinearSine) {
    // The wave has period 4, so 5 and -7 both land on the peak at 1, and 2e15, a multiple of 4,
    // gives 0.
    const struct { Extended x, y; } cases[] = {
        {0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}, {0.5L, 0.5L}, {-1, -1}, {5, 1}, {2e15L, 0}, {-7, 1}};
    for (const auto& c : cases) EXPECT_NEAR(static_cast<double>(TriWave(c.x)), static_cast<double>(c.y), 1e-15) << static_cast<double>(c.x);
}

}  // namespace
}  // namespace kel
