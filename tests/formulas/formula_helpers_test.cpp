#include "formula_test_support.h"

#include "formulas/formula_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kel {
namespace {

using test::relDist;

// Equal parts with equal signs, so that +0 and -0 differ.
bool sameBits(const TComplex& a, const TComplex& b) {
    return a.Re == b.Re && a.Im == b.Im && std::signbit(a.Re) == std::signbit(b.Re) &&
           std::signbit(a.Im) == std::signbit(b.Im);
}

const std::vector<TComplex> kPoints = {{0.7L, -0.4L}, {-1.3L, 0.2L}, {0.05L, 1.9L}, {-0.6L, -0.6L}};

// The helpers that name the same order of products give the same bits.
TEST(FormulaHelpers, ProductPowersAgreeBitForBit) {
    for (const auto& z : kPoints) {
        TComplex table[13];
        powerTable(z, 12, table);
        for (int n = 0; n <= 12; ++n) {
            EXPECT_TRUE(sameBits(powByProducts(z, n), table[n])) << n;
            EXPECT_TRUE(sameBits(powSignedByProducts(z, n), table[n])) << n;
            TComplex inv;
            CRecip(table[n], inv);
            EXPECT_TRUE(sameBits(powSignedByProducts(z, -n), n == 0 ? table[0] : inv)) << n;
            EXPECT_TRUE(sameBits(termPow(0.3L, z, n), n == 0 ? TComplex{0.3L, 0} : 0.3L * table[n])) << n;
        }
    }
}

// TRealExponent takes whole and half-whole exponents by products and a square root; the
// value is CPowReal's on the principal branch, including the cut along the negative real
// axis (a -0 imaginary part is below it), and 0 at z = 0 for every exponent.
TEST(FormulaHelpers, RealExponentAgreesWithThePolarPower) {
    std::vector<TComplex> points = kPoints;
    points.insert(points.end(), {{-2, 0}, {-2, -0.0L}, {3, 0}, {0, -1.5L}, {1e-30L, 2e-30L}, {4e20L, -3e20L}});
    for (const Extended n : {2.0L, 3.0L, -1.0L, -2.0L, 0.0L, 1.0L, 1.5L, -1.5L, 0.5L, 2.5L, -0.5L, 1.37L, -2.2L, 7.0L}) {
        TRealExponent e;
        e.set(n);
        EXPECT_EQ(e.polar(), n == 1.37L || n == -2.2L) << static_cast<double>(n);
        for (const auto& z : points) {
            TComplex want, got;
            CPowReal(z, n, want);
            e.apply(z, got);
            const Extended scale = std::sqrt(norm2(want));
            EXPECT_LE(std::sqrt(norm2(got - want)), 1e-17L * scale)
                << static_cast<double>(n) << " at " << static_cast<double>(z.Re) << ", " << static_cast<double>(z.Im);
        }
        TComplex zero;
        e.apply({0, 0}, zero);
        EXPECT_TRUE(sameBits(zero, {0, 0})) << static_cast<double>(n);
    }
    // The shared-logarithm form gives the polar route's bits.
    TRealExponent e;
    e.set(1.37L);
    const TComplex z{0.7L, -0.4L};
    const Extended q = norm2(z);
    TComplex direct;
    e.apply(z, direct);
    EXPECT_TRUE(sameBits(e.fromPolar(XLogPair(q), XAtan2(z.Im, z.Re)), direct));
}

// Different orders give the same value up to rounding, but are kept apart: starting
// the product at 1 turns the sign of a zero part.
TEST(FormulaHelpers, OrdersAgreeInValueAndDifferInDetail) {
    for (const auto& z : kPoints) {
        for (int n = 0; n <= 16; ++n) {
            TComplex chain, binary;
            powChain(z, n, chain);
            CPowInt(z, n, binary);
            const TComplex products = powByProducts(z, n);
            EXPECT_LT(relDist(chain, products), 1e-17L) << n;
            EXPECT_LT(relDist(binary, products), 1e-17L) << n;
            EXPECT_LT(relDist(powSquareThenProducts(z, n), products), 1e-17L) << n;
            EXPECT_LT(relDist(powSignedFromOne(z, -n), powSignedByProducts(z, -n)), 1e-17L) << n;
        }
    }
    const TComplex onAxis{0.5L, -0.0L};
    EXPECT_TRUE(std::signbit(powByProducts(onAxis, 1).Im));
    EXPECT_FALSE(std::signbit(powSignedFromOne(onAxis, 1).Im));
}

// Quotient rule of the jets against the closed form of f = (z^2 + 1)/(z - 2).
TEST(FormulaHelpers, JetQuotientMatchesClosedForm) {
    for (const auto& z : kPoints) {
        const TJet x = jetVar(z);
        const TJet f = jetDiv(x * x + jetConst({1, 0}), x + jetConst({-2, 0}));
        const TComplex d = z - TComplex{2, 0};
        TComplex want, want1, want2;
        CDiv(sqr(z) + TComplex{1, 0}, d, want);
        CDiv(sqr(z) - 4 * z - TComplex{1, 0}, sqr(d), want1);  // (z^2 - 4z - 1)/(z - 2)^2
        CDiv(TComplex{10, 0}, sqr(d) * d, want2);            // 10/(z - 2)^3
        EXPECT_LT(relDist(f.v, want), 1e-17L);
        EXPECT_LT(relDist(f.d1, want1), 1e-17L);
        EXPECT_LT(relDist(f.d2, want2), 1e-16L);
        const TJet first = jetDivFirst(x * x + jetConst({1, 0}), x + jetConst({-2, 0}));
        EXPECT_TRUE(sameBits(first.d1, f.d1));
    }
}

TEST(FormulaHelpers, AbsFoldIsOffAtZeroAndBelow) {
    const TComplex z{-0.3L, -0.7L};
    EXPECT_TRUE(sameBits(absFolded(z, 0), z));
    EXPECT_TRUE(sameBits(absFolded(z, -2), z));
    EXPECT_TRUE(sameBits(absFolded(z, 1), TComplex{0.3L, 0.7L}));
    TFormulaContext ctx;
    ctx.AbsMode = 3;
    EXPECT_EQ(activeAbsMode(ctx), 0);
    ctx.AbsOn = true;
    EXPECT_EQ(activeAbsMode(ctx), 3);
}

TEST(FormulaHelpers, DecimalRowIsAsWideAsItsRange) {
    const TParamDef a = DecimalRow("A", -10, 10, 0.05, 6);
    EXPECT_EQ(a.MaxLength, 10);
    EXPECT_EQ(a.DecPlaces, 6);
    EXPECT_FLOAT_EQ(a.Increment, 0.000001f);
    EXPECT_EQ(a.YSpeed, 100);
    const TParamDef angle = FineAngleRow("Angle");
    EXPECT_EQ(angle.MaxLength, 9);
    EXPECT_TRUE(angle.Wrap);
    EXPECT_EQ(angle.YSpeed, 400);
    EXPECT_EQ(NoYesRow("Mirror", 1).Options, (std::vector<std::string>{"No", "Yes"}));
}

}  // namespace
}  // namespace kel
