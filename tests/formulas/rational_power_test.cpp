/*
 * Compares a family of rational and power maps with reference versions written in std::complex,
 * and checks the metadata around them. The table from members() drives most tests: each entry
 * gives a formula ID, an alternative parameter set, flags saying how exact its derivatives are,
 * and a reference map. A test passes an ID and parameter overrides to test::prepareFormula, checks
 * that the result is valid where that matters, then calls the prepared formula and measures the
 * gap with relErr. Derivatives are checked in a chain: Iterate against the reference, Derivative
 * against Iterate, SecondDerivative against Derivative, and CriticalStep against their quotient.
 * Sets that fold the plane are left out of the derivative checks.
 */
#include "formula_test_support.h"

#include "formulas/integer_power.h"
#include "formulas/rational_power.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace kel {
namespace {

using C = std::complex<long double>;
using test::describe;
using test::Params;
using PL = std::array<long double, kMaxFormulaParams>;

// Independent reference maps written with std::complex, from the formulas as documented.
C pol(long double mag, long double deg) {
    // Angles are given in degrees here, as in the formula parameters, and converted once: pol(2,
    // 90) is 2i.
    return std::polar<long double>(mag, deg * std::numbers::pi_v<long double> / 180);
}
// Plain repeated multiplication, so no logarithm or branch cut is involved. An exponent of 0 gives
// 1 even for z = 0, and a negative one inverts the finished product: k = -3 gives 1 / (z*z*z).
C ipow(C z, int k) {
    C p = 1;
    for (int i = 0; i < std::abs(k); ++i) p *= z;
    return k < 0 ? C(1) / p : p;
}
C rpow(C z, long double n) {
    const long double q = std::norm(z);
    // Zero maps to zero for negative n too, where std::pow would give infinity. RealPowerEdgeCases
    // expects the same convention of the formula.
    if (q == 0) return 0;
    return std::polar(std::pow(q, n / 2), n * std::arg(z));
}
// Folds the plane by absolute values or a sign flip. Modes 4 and above mirror about -1 instead of
// 0: x = -3 becomes |-3 + 1| - 1 = 1, while x = 0.5 stays put. Any mode without its own case takes
// the last branch.
C fold(C z, int mode) {
    long double x = z.real(), y = z.imag();
    switch (mode) {
    case 0: break;
    case 1: x = std::fabs(x); y = std::fabs(y); break;
    case 2: x = std::fabs(x); y = -y; break;
    case 3: y = -std::fabs(y); break;
    case 4: x = std::fabs(x + 1) - 1; y = std::fabs(y); break;
    default: x = std::fabs(x + 1) - 1; y = std::fabs(y + 1) - 1; break;
    }
    return {x, y};
}
// With the default rounding mode ties go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes
// 4. A std::lround here would disagree with the formulas on such ties.
int rnd(double v) { return static_cast<int>(std::nearbyint(v)); }

using RefMap = std::function<C(C, const PL&)>;

// Sum of two quotients, (z^N + A)/(B z^M + D) and (E z^P + F)/(z^Q + G). Either quotient is
// dropped as a whole when its numerator or its denominator vanishes identically.
C refRats(C z, const PL& p) {
    const long double a = p[1], b = p[3], d = p[4], e = p[6], f = p[7], g = p[9];
    // A zero coefficient forces its exponent to 0, which later removes the power term. Only M and
    // P have such a coefficient; N and Q are rounded as they are.
    const int n = rnd(p[0]), m = b == 0 ? 0 : rnd(p[2]), pp = e == 0 ? 0 : rnd(p[5]), q = rnd(p[8]);
    C r = 0;
    // An exponent below 1 means "no power term", not z^0 = 1. With N = 0 and A = -1 the numerator
    // is -1 rather than 0, and with N = 0 and A = 0 nothing is left, so the quotient is skipped.
    if (!((n <= 0 && a == 0) || (b == 0 && d == 0)))
        r += ((n >= 1 ? ipow(z, n) : C(0)) + a) / ((m >= 1 ? b * ipow(z, m) : C(0)) + d);
    // Same rule with the coefficient on the other side: E belongs to the numerator here, so both E
    // and F must be zero to drop it, while the denominator vanishes when Q is below 1 and G is 0.
    if (!((e == 0 && f == 0) || (q <= 0 && g == 0)))
        r += ((pp >= 1 ? e * ipow(z, pp) : C(0)) + f) / ((q >= 1 ? ipow(z, q) : C(0)) + g);
    return r;
}

// The sign of the mode says when the fold happens: a negative mode folds z before the powers, a
// positive one folds the finished sum before the real power, and 0 folds nothing. Mode -2 and mode
// 2 use the same fold at different places.
C refPandora(C z, const PL& p) {
    // A coefficient below 1e-7 in size counts as zero and switches the second term off through its
    // exponent.
    const int v = rnd(p[6]), n = rnd(p[0]), m = std::fabs(p[2]) < 1e-7 ? 0 : rnd(p[3]);
    if (v < 0) z = fold(z, -v);
    C s = p[5];
    // An exponent of 0 leaves the term out altogether; ipow would otherwise add a constant 1 to
    // the sum.
    if (n != 0) s += ipow(z + p[1], n);
    if (m != 0) s += p[2] * ipow(z + p[4], m);
    if (v > 0) s = fold(s, v);
    // An exponent within 1e-6 of 1 skips the polar round trip, so the sum is passed on without its
    // rounding error. The scale is applied last and is not raised to the power.
    if (std::fabs(p[7] - 1) > 1e-6) s = rpow(s, p[7]);
    return p[8] * s;
}

// Product of a cubed Moebius factor and a second one. At a = 1 the first factor is (z - 1)/(1 - z)
// = -1, and with the conjugate chosen the second reduces to -1/r, so the whole map is the constant
// 1. Validity expects that set to be rejected.
C refHermania(C z, const PL& p) {
    z = fold(z, rnd(p[3]));
    const long double a = p[0];
    const C r = pol(1, p[1]), b = r * a * a, aa = rnd(p[2]) ? std::conj(b) : b;
    return r * ipow((a * z - 1.0L) / (a - z), 3) * ((z - aa) / (1.0L - b * z));
}

// One table row. Tests skip or tighten their checks by the two flags, so a wrong flag either hides
// a formula from a test or holds it to a tolerance it cannot meet.
struct Member {
    int id;
    // True selects the 1e-8 derivative tolerance instead of 1e-5 and admits the formula to the
    // second-derivative test.
    bool analyticDerivative;
    // Admits the formula to the two critical-step tests.
    bool analyticCriticalStep;
    // Each pair is a parameter number counted from 1 and its value; parameters not listed keep
    // their defaults.
    Params other;   // a valid non-default set with no Abs mode
    std::vector<Params> newton;  // sets for the critical-point search; empty: defaults and `other`
    // Receives z and the whole parameter array, counted from 0, so parameter 7 is p[6].
    RefMap ref;
};

// Built once on first use and shared by reference. EveryMemberIsRegistered compares its size with
// the number of registered formulas, so adding a formula means adding a row here.
const std::vector<Member>& members() {
    static const std::vector<Member> table = {
        {2, true, true, {{1, 0.5}, {2, 1.2}, {3, -0.7}, {4, 2}, {5, -1}, {6, 0.3}}, {},
         [](C z, const PL& p) {
             // Where a formula has an Abs mode, the fold comes before the powers, so they all see
             // the folded point. Index 6 is parameter 7 here; the index differs from row to row.
             z = fold(z, rnd(p[6]));
             return (p[0] * z * z + p[1] * z + p[2]) / (p[3] * z * z + p[4] * z + p[5]);
         }},
        {35, true, true, {{2, 0.5}, {3, 40}, {4, -0.8}, {5, 100}, {7, 1.5}, {8, 200}, {9, 0.6}, {10, 10}}, {},
         [](C z, const PL& p) {
             // Leading coefficients are real; the lower four are magnitude and angle pairs, so
             // each takes two consecutive parameters.
             return (p[0] * z * z + pol(p[1], p[2]) * z + pol(p[3], p[4])) /
                    (p[5] * z * z + pol(p[6], p[7]) * z + pol(p[8], p[9]));
         }},
        {36, true, true,
         {{1, 1.3}, {2, 30}, {3, 0.4}, {4, 70}, {5, -0.6}, {6, 15}, {7, 0.9}, {8, 300}, {9, 0.5}, {10, 1.2}}, {},
         [](C z, const PL& p) {
             // Here the angles sit on all numerator coefficients and on the leading denominator
             // one, while the last two parameters are real.
             return (pol(p[0], p[1]) * z * z + pol(p[2], p[3]) * z + pol(p[4], p[5])) /
                    (pol(p[6], p[7]) * z * z + p[8] * z + p[9]);
         }},
        {3, true, true, {{1, 0.8}, {2, -0.5}, {3, 0.3}, {4, 1.1}, {5, 0.6}, {6, 0.2}, {7, -0.9}, {8, 0.7}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[8]));
             // Horner form: each polynomial is evaluated from the highest coefficient down.
             return (((p[0] * z + p[1]) * z + p[2]) * z + p[3]) /
                    (((p[4] * z + p[5]) * z + p[6]) * z + p[7]);
         }},
        {17, false, true, {{2, 0.7}, {4, 0.3}, {6, 45}, {9, 0.8}, {10, 120}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[7]));
             // The denominator's parameters are not in order of degree: p[4] and p[5] form the z^2
             // coefficient, p[6] the constant, and p[8] and p[9] the z coefficient, with the Abs
             // mode between them at p[7].
             return (((p[0] * z + p[1]) * z + p[2]) * z + p[3]) /
                    (pol(p[4], p[5]) * z * z + pol(p[8], p[9]) * z + p[6]);
         }},
        {41, false, false, {{1, 0.5}, {3, -45}, {5, 30}, {7, 60}, {9, -90}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[9]));
             // The numerator has no z term and the denominator no z^2 term. The denominator's
             // constant is fixed at 1, so z = 0 maps to the numerator constant whatever the other
             // coefficients are.
             return (p[0] * z * z * z + pol(p[1], p[2]) * z * z + pol(p[3], p[4])) /
                    (pol(p[5], p[6]) * z * z * z + pol(p[7], p[8]) * z + 1.0L);
         }},
        {23, true, false, {{1, 0.8}, {2, 60}, {3, -1.3}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[3]));
             const C a = pol(p[0], p[1]);
             // With the defaults A = 1.5 and B = 2 this is ((z^2 + 0.5)/(2z - 0.5))^2, which grows
             // like z^2. With B = 0 the denominator is the constant A - 2, and the growth becomes
             // z^4.
             return ipow((z * z + a - 1.0L) / (p[2] * z + a - 2.0L), 2);
         }},
        {25, false, false, {{1, 2.2}, {2, 1.7}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[2]));
             const long double a = p[0], b = p[1];
             // At the defaults A = 1.5 and B = 3 the inner quotient is (z^3 + 1.5z - 0.25)/(3z^2 -
             // 1.5z + 0.75).
             return ipow((z * z * z + (a - 1) * b * z + (a - 1) * (a - 2)) /
                             (3.0L * z * z + b * (a - 2) * z + (a - 1) * (a - 2) + 1.0L),
                         2);
         }},
        {39, false, false, {{1, 0.4}, {2, 75}, {3, 1}}, {}, refHermania},
        {40, false, false, {{1, 3}, {2, 120}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[2]));
             // The cube covers the whole quotient, giving z^3/(1 + z^2)^3, which falls off like
             // z^-3 far out.
             return pol(p[0], p[1]) * ipow(z / (1.0L + z * z), 3);
         }},
        {9, true, true, {{1, 4}, {2, 0.7}, {3, 2}, {4, -0.4}, {5, 0.3}, {6, 3}, {7, 1.5}, {8, 0.5}, {10, 33}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[8]));
             // A zero angle gives exactly 1, and the rotation then multiplies the numerator alone,
             // which is the same as turning the whole quotient.
             const C r = p[9] != 0 ? pol(1, p[9]) : C(1);
             return r * (p[1] * ipow(z, rnd(p[0])) + p[3] * ipow(z, rnd(p[2])) + p[4]) /
                    (p[6] * ipow(z, rnd(p[5])) + p[7]);
         }},
        {10, true, true, {{1, 3}, {2, 1.4}, {3, -0.6}, {4, 4}, {5, 0.7}, {6, 2}, {7, -0.3}, {8, 0.9}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[8]));
             // One power in the numerator and two in the denominator, the reverse of the formula
             // above it.
             return (p[1] * ipow(z, rnd(p[0])) + p[2]) /
                    (p[4] * ipow(z, rnd(p[3])) + p[6] * ipow(z, rnd(p[5])) + p[7]);
         }},
        {11, true, true,
         {{1, 5}, {2, 0.8}, {3, 1}, {4, -0.5}, {5, 0.3}, {6, 3}, {7, 0.6}, {8, -1}, {9, 0.4}, {10, 2}}, {},
         [](C z, const PL& p) {
             // The z^2 and z terms are fixed and only the leading powers have a free exponent, so
             // up to four terms share each polynomial.
             return (p[1] * ipow(z, rnd(p[0])) + p[2] * z * z + p[3] * z + p[4]) /
                    (p[6] * ipow(z, rnd(p[5])) + p[7] * z * z + p[8] * z + p[9]);
         }},
        {12, false, false,
         {{1, 4}, {2, 0.5}, {3, 2}, {4, 1.5}, {5, -0.7}, {6, 3}, {7, 0.8}, {8, 0.2}, {9, 1}, {10, -0.6}}, {},
         refRats},
        {21, true, true, {{1, 4}, {2, 0.6}, {3, 30}, {4, 2}, {5, -0.8}, {6, 200}, {7, 1.2}, {8, 80}, {9, -0.4}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[9]));
             // A reciprocal of a polynomial: the term with the highest power decides how fast the
             // map falls off, z^-5 at the defaults.
             return 1.0L / (pol(p[1], p[2]) * ipow(z, rnd(p[0])) +
                            pol(p[4], p[5]) * ipow(z, rnd(p[3])) + pol(p[6], p[7]) * z + p[8]);
         }},
        {13, true, true, {{1, -1.7}}, {{}, {{1, 2.5}}},
         [](C z, const PL& p) { return rpow(fold(z, rnd(p[1])), p[0]); }},
        {15, false, true, {{1, 2.6}, {2, 0.5}, {3, 1.5}, {4, -0.7}, {5, 2}}, {{{1, 3}}, {{1, 2}, {2, 0.5}}},
         [](C z, const PL& p) {
             // The real power is taken once and used in both numerator and denominator, so the map
             // is a Moebius transform of w.
             const C w = rpow(fold(z, rnd(p[5])), p[0]);
             return (p[1] * w + p[2]) / (p[3] * w + p[4]);
         }},
        {29, false, false, {{1, 2.5}, {3, 20}, {4, -1.5}, {5, 0.6}, {6, 0.3}, {7, 1.3}, {8, 0.9}, {9, 1.4}}, {},
         [](C z, const PL& p) {
             z = fold(z, rnd(p[9]));
             // Three independent real exponents, each with its own power of the same folded z.
             return (pol(p[1], p[2]) * rpow(z, p[0]) + p[4] * rpow(z, p[3]) + p[5]) /
                    (p[7] * rpow(z, p[6]) + p[8]);
         }},
        {34, false, true, {{1, 2}, {2, 0.5}, {3, 0.7}, {4, -2}, {5, -0.3}, {6, 0.4}, {7, 0}, {8, 1.7}, {9, 1.5}},
         {{{7, 0}, {8, 2}}, {{7, 0}, {8, 0.5}, {1, 2}}}, refPandora},
    };
    return table;
}

C toC(const TComplex& z) { return {z.Re, z.Im}; }
// Widens the stored double parameters unchanged, so reference and formula start from the same
// values, including any rounding they already carry.
PL toL(const std::array<double, kMaxFormulaParams>& p) {
    PL r;
    for (size_t k = 0; k < p.size(); ++k) r[k] = p[k];
    return r;
}

// Relative to b when |b| is above 1 and absolute below it, so a result near 0 does not inflate the
// error: an error of 0.001 counts as 1e-5 against 100 but as 0.001 against 0.01. The reference
// value must be the second argument.
long double relErr(C a, C b) { return std::abs(a - b) / std::max<long double>(1, std::abs(b)); }

// An empty Params means every parameter at its default.
std::vector<Params> paramSets(const Member& m) { return {Params{}, m.other}; }

// The templated lambda is called once per formula type, so the count comes from the registry and
// not from a number kept here.
TEST(RationalPower, EveryMemberIsRegistered) {
    int count = 0;
    TRationalPowerFormulas::forEach([&]<class F>() {
        ++count;
        EXPECT_TRUE(FormulaAvailable(F::ID)) << F::ID;
    });
    EXPECT_EQ(count, static_cast<int>(members().size()));
}

// Pins names, order and defaults. The order matters beyond display, because the reference maps
// read parameters by position.
TEST(RationalPower, ParameterRows) {
    const struct {
        int id;
        std::vector<std::string> names;
        std::vector<double> defaults;
    } cases[] = {
        {2, {"N2 (z^2)", "N1 (z)", "N0 (a)", "D2 (z^2)", "D1 (z)", "D0 (b)", "Abs mode"}, {1, 0, -1, 1, 0, 1, 0}},
        {35,
         {"N2 (z^2)", "N1 (z)", "N1 angle", "N0", "N0 angle", "D2 (z^2)", "D1 (z)", "D1 angle", "D0", "D0 angle"},
         {1, 0, 0, 1, 0, 1, 0, 0, -1, 0}},
        {36,
         {"N2 (z^2)", "N2 angle", "N1 (z)", "N1 angle", "N0", "N0 angle", "D2 (z^2)", "D2 angle", "D1 (z)", "D0"},
         {1, 0, 0, 0, 1, 0, 1, 0, 0, -1}},
        {3,
         {"N3 (z^3)", "N2 (z^2)", "N1 (z)", "N0 (a)", "D3 (z^3)", "D2 (z^2)", "D1 (z)", "D0 (b)", "Abs mode"},
         {1, 0, 0, -1, 1, 0, 0, 1, 0}},
        {17,
         {"N3 (z^3)", "N2 (z^2)", "N1 (z)", "N0 (a)", "D2 (z^2)", "D2 angle", "D0 (b)", "Abs mode", "D1 (z)",
          "D1 angle"},
         {1, 0, -1.5, 0, 1.1f, 0, 1, 0, 0, 0}},
        {41,
         {"N3 (z^3)", "N2 (z^2)", "N2 angle", "N0 (a)", "N0 angle", "D3 (z^3)", "D3 angle", "D1 (z)", "D1 angle",
          "Abs mode"},
         {1, 1, 90, 1, 0, 1, 0, -1, 90, 0}},
        {23, {"A", "A angle", "B (z)", "Abs mode"}, {1.5, 0, 2, 0}},
        {25, {"A", "B (z)", "Abs mode"}, {1.5, 3, 0}},
        {39, {"A", "Angle", "Conjugate", "Abs mode"}, {0.05f, 0, 0, 0}},
        {40, {"A", "Angle", "Abs mode"}, {10, 0, 0}},
        {9,
         {"N integer", "A (z^N)", "M integer", "B (z^M)", "D", "P integer", "E (z^P)", "F", "Abs mode",
          "Numerator Angle"},
         {5, 1, 1, 1, 1, 2, 2, -1, 0, 0}},
        {10,
         {"N integer", "A (z^N)", "B", "M integer", "D (z^M)", "P integer", "E (z^P)", "F", "Abs mode"},
         {5, 1, 1, 2, 3, 1, 1, 1, 0}},
        {11,
         {"N integer", "A (z^N)", "B (z^2)", "D (z)", "E", "M integer", "F (z^M)", "G (z^2)", "H (z)", "I"},
         {4, 1, -2, 1, 1, 4, 0, 2, -1, 1}},
        {12,
         {"N integer", "A", "M integer", "B (z^M)", "D", "P integer", "E (z^P)", "F", "Q integer", "G"},
         {3, -1, 3, 1, 1, 2, 1, -1, 2, 1}},
        {21,
         {"N integer", "A (z^N)", "A angle", "M integer", "B (z^M)", "B angle", "D (z)", "D angle", "E", "Abs mode"},
         {3, 1, 0, 5, 1, 0, -1, 0, 1, 0}},
        {13, {"Power N", "Abs mode"}, {1.5, 0}},
        {15, {"Power N", "A", "B", "D", "E", "Abs mode"}, {1.5, 1, -1, 1, 1, 0}},
        {29,
         {"Power N", "A (z^N)", "A angle", "Power M", "B (z^M)", "D", "Power P", "E (z^P)", "F", "Abs mode"},
         {2, 1, 0, 4, 0, 1, 2, 1, -1, 0}},
        {34,
         {"N integer", "A", "D", "M integer", "B", "E", "Abs mode", "Power P", "Scale"},
         {3, 1, -0.2f, -3, 1, -1, 1, -1, 1}},
    };
    for (const auto& c : cases) {
        auto p = test::prepareFormula(c.id);
        ASSERT_TRUE(p->f) << c.id;
        const auto& rows = p->f->GetParamDefs().Rows;
        // Must abort this test on a mismatch, because the loop below indexes names and defaults by
        // the row number.
        ASSERT_EQ(rows.size(), c.names.size()) << c.id;
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k].Name, c.names[k]) << c.id;
            // Values such as 1.1f and 0.05f are widened to double in the table; the cast back to
            // float restores them exactly.
            EXPECT_EQ(rows[k].defaultValue(), static_cast<float>(c.defaults[k]))
                << c.id << " " << c.names[k];
            // The lower-case search catches labels such as "N1 angle"; the exact comparison adds
            // the rows called just "Angle" in 39 and 40.
            if (rows[k].Name.find("angle") != std::string::npos || rows[k].Name == "Angle") {
                EXPECT_TRUE(rows[k].Wrap) << c.id << " " << rows[k].Name;
            }
        }
    }
}

TEST(RationalPower, RowDetails) {
    // Takes a parameter number counted from 1. The return type is deduced as a plain value, so the
    // row is copied and stays usable after the temporary prepared formula is gone.
    const auto row = [](int id, int paramNo) {
        return test::prepareFormula(id)->f->GetParamDefs().Rows[paramNo - 1];
    };
    // Quadratic Rational shows five decimals, the other coefficients eight.
    EXPECT_EQ(row(2, 1).DecPlaces, 5);
    EXPECT_EQ(row(3, 1).DecPlaces, 8);
    EXPECT_EQ(row(21, 9).DecPlaces, 5);
    EXPECT_FLOAT_EQ(row(2, 1).Increment, 0.00001f);
    const TParamDef angle41 = row(41, 3);
    // The range stops just short of -180, which would be the same direction as 180.
    EXPECT_FLOAT_EQ(angle41.MinValue, -179.999f);
    EXPECT_FLOAT_EQ(angle41.MaxValue, 180);
    const TParamDef power29 = row(29, 1);
    EXPECT_FLOAT_EQ(power29.MinValue, -16);
    EXPECT_EQ(power29.DecPlaces, 6);
    EXPECT_FLOAT_EQ(power29.Increment, 0.000001f);
    const TParamDef power13 = row(13, 1);
    EXPECT_FLOAT_EQ(power13.MaxValue, 10);
    EXPECT_EQ(power13.DecPlaces, 4);
    EXPECT_FLOAT_EQ(row(23, 1).MinValue, 0);
    EXPECT_FLOAT_EQ(row(40, 1).MinValue, 0.1f);
    EXPECT_EQ(row(39, 1).DecPlaces, 6);
    EXPECT_EQ(row(39, 2).DecPlaces, 5);
    EXPECT_FLOAT_EQ(row(39, 2).MaxValue, 360);
    EXPECT_EQ(row(12, 1).MinValue, 0);
    // Starting at 3 keeps the free power apart from the fixed z^2 and z terms of this formula.
    EXPECT_EQ(row(11, 1).MinValue, 3);
    EXPECT_EQ(row(34, 1).MinValue, -8);
    const TParamDef conj = row(39, 3);
    EXPECT_TRUE(conj.isList());
    EXPECT_EQ(conj.Options, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(conj.firstItemValue(), 0);
    // Pandora's own Abs mode list runs from -3 and defaults to the fifth item.
    const TParamDef abs34 = row(34, 7);
    EXPECT_EQ(abs34.firstItemValue(), -3);
    // The item at position k has the value -3 + k, so the default 1 is position 4, and "Off" at
    // position 3 has the value 0.
    EXPECT_EQ(abs34.defaultValue(), 1);
    EXPECT_EQ(abs34.Options, (std::vector<std::string>{"x-i|y|", "|x|-y", "|x|+i|y|", "Off", "|x|+i|y| ^P",
                                                        "|x|-y ^P", "x-i|y| ^P"}));
    EXPECT_FLOAT_EQ(row(34, 8).MinValue, -6);
    EXPECT_FLOAT_EQ(row(34, 9).MinValue, 0.2f);
    EXPECT_EQ(row(2, 7).Options, kAbsModeItems);
}

// Iterate is the documented map, at the defaults, at another set, and with each Abs mode.
TEST(RationalPower, IterateMatchesReference) {
    for (const auto& m : members()) {
        // A working copy, to which one set for each Abs mode is added below.
        std::vector<Params> sets = paramSets(m);
        const auto& rows = test::prepareFormula(m.id)->f->GetParamDefs().Rows;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (rows[k].Name != "Abs mode") continue;
            // Values run from the first item's value, not from 0, so a signed list such as -3 to 3
            // is covered in full. Each added set changes the Abs mode and leaves all else at its
            // default.
            const int first = rows[k].firstItemValue(), count = int(rows[k].Options.size());
            for (int v = first; v < first + count; ++v) sets.push_back(Params{{int(k) + 1, double(v)}});
        }
        for (const auto& params : sets) {
            SCOPED_TRACE(describe(m.id, params));
            auto p = test::prepareFormula(m.id, params);
            ASSERT_TRUE(p->valid);
            for (const auto& z : test::samplePoints(12, 0.2, 2.5)) {
                TComplex r;
                p->f->Iterate(z, r);
                // Parameters are read back from the prepared context, which has the defaults
                // filled in, rather than from the sparse override list.
                const C expected = m.ref(toC(z), toL(p->ctx().FormulaParams));
                EXPECT_LT(relErr(toC(r), expected), 1e-13L) << z.Re << "," << z.Im;
            }
        }
    }
}

// Derivative agrees with a central difference of Iterate wherever no fold is on; the
// analytic ones closely, the forward differences within their step error.
TEST(RationalPower, DerivativeAgreesWithIterate) {
    for (const auto& m : members())
        for (const auto& params : paramSets(m)) {
            SCOPED_TRACE(describe(m.id, params));
            auto p = test::prepareFormula(m.id, params);
            ASSERT_TRUE(p->valid);
            // A fold uses |x|, |y| or a conjugate and has no complex derivative, so a difference
            // along the real axis would prove nothing. Pandora's default mode is 1, a fold; its
            // other set turns the mode off.
            if (p->ctx().AbsOn) continue;
            const double tol = m.analyticDerivative ? 1e-8 : 1e-5;
            for (const auto& z : test::samplePoints(16))
                EXPECT_LT(test::derivativeError(*p->f, z), tol);
        }
}

// The analytic second derivatives agree with a central difference of the derivative.
TEST(RationalPower, SecondDerivativeAgreesWithDerivative) {
    for (const auto& m : members()) {
        if (!m.analyticDerivative) continue;
        for (const auto& params : paramSets(m)) {
            SCOPED_TRACE(describe(m.id, params));
            auto p = test::prepareFormula(m.id, params);
            if (p->ctx().AbsOn) continue;
            // Truncation error shrinks with h^2, about 1e-12 here, which leaves the 1e-6 bound
            // mostly to rounding in the difference.
            const Extended h = 1e-6L;
            for (const auto& z : test::samplePoints(16)) {
                TComplex dp, dm, d2;
                // Stepping along the real axis is enough, because a complex derivative is the same
                // in every direction.
                p->f->Derivative({z.Re + h, z.Im}, dp);
                p->f->Derivative({z.Re - h, z.Im}, dm);
                p->f->SecondDerivative(z, d2);
                const C fd = (toC(dp) - toC(dm)) / (2 * h);
                EXPECT_LT(relErr(toC(d2), fd), 1e-6L);
            }
        }
    }
}

// f'/f'' from finite differences of Iterate.
C numericStep(TFormula& f, const TComplex& z) {
    // Larger than the step used for first differences, because the second difference is divided by
    // h^2: 1e-8 here, against 1e-12 for h = 1e-6, which would magnify rounding far more.
    const Extended h = 1e-4L;
    TComplex f0, fp, fm;
    f.Iterate(z, f0);
    f.Iterate({z.Re + h, z.Im}, fp);
    f.Iterate({z.Re - h, z.Im}, fm);
    // For f = z^2 at z = 1 the outer values are 1.00020001 and 0.99980001, so d1 = 0.0004/0.0002 =
    // 2, d2 = 0.00000002/0.00000001 = 2, and the step is 1, exactly the way to the critical point
    // 0.
    const C d1 = (toC(fp) - toC(fm)) / (2 * h);
    const C d2 = (toC(fp) + toC(fm) - 2.0L * toC(f0)) / (h * h);
    return d1 / d2;
}

TEST(RationalPower, AnalyticCriticalStepIsFirstOverSecondDerivative) {
    for (const auto& m : members()) {
        // The real power is left out because for N > 0 its step is z itself, not f'/f'' = z/(N -
        // 1), which at N = 1.5 would be 2z. RealPowerEdgeCases covers it instead.
        if (!m.analyticCriticalStep || m.id == TFRealPower::ID) continue;
        for (const auto& params : paramSets(m)) {
            SCOPED_TRACE(describe(m.id, params));
            auto p = test::prepareFormula(m.id, params);
            if (p->ctx().AbsOn) continue;
            for (const auto& z : test::samplePoints(16)) {
                TComplex step;
                p->f->CriticalStep(z, step);
                EXPECT_LT(relErr(toC(step), numericStep(*p->f, z)), 1e-5L) << z.Re << "," << z.Im;
            }
        }
    }
}

// The critical-point search: z <- z - CriticalStep(z) from a grid of starts; every point
// it settles on is a zero of f'.
TEST(RationalPower, CriticalStepNewtonFindsZerosOfDerivative) {
    for (const auto& m : members()) {
        if (!m.analyticCriticalStep) continue;
        // Some formulas need their own sets. For z^-1.7, f'/f'' is z/(-2.7), so each Newton step
        // multiplies z by about 1.37 and runs away; nothing would be found and the last check
        // would fail.
        const std::vector<Params> sets = m.newton.empty() ? paramSets(m) : m.newton;
        for (const auto& params : sets) {
            SCOPED_TRACE(describe(m.id, params));
            auto p = test::prepareFormula(m.id, params);
            ASSERT_TRUE(p->valid);
            if (p->ctx().AbsOn) continue;
            int found = 0;
            for (int i = 0; i < 9; ++i)
                for (int j = -4; j <= 4; ++j) {
                    // 81 starts from -2 to 2 in both directions. The offset of 0.001 lifts them
                    // off the real axis: with real coefficients a real start stays real and could
                    // not reach a complex critical point.
                    TComplex z{-2 + 0.5L * i, 0.5L * j + 0.001L};
                    bool converged = false;
                    for (int n = 1; n <= 1000; ++n) {
                        TComplex step;
                        // IterIndex is state held in the formula, so it is set before the call and
                        // counts from 1 again at each start.
                        p->f->IterIndex = n;
                        p->f->CriticalStep(z, step);
                        z = z - step;
                        // An escaping or non-finite orbit ends without converging and is simply
                        // not counted.
                        if (!IsFinite(z) || std::fabs(z.Re) + std::fabs(z.Im) > 1e20L) break;
                        // norm2 is the squared length, so the step must be shorter than 1e-8. The
                        // test follows the update, so z already includes that last step.
                        if (norm2(step) < 1e-16L) {
                            converged = true;
                            break;
                        }
                    }
                    // Points that settle farther out than |z| = 1e8 are not taken as critical
                    // points, and the derivative is not tested there.
                    if (!converged || norm2(z) > 1e16L) continue;
                    ++found;
                    TComplex d;
                    p->f->Derivative(z, d);
                    EXPECT_LT(std::sqrt(norm2(d)), 1e-6L) << z.Re << "," << z.Im;
                }
            // Without this, a set for which no start converges would pass without testing
            // anything.
            EXPECT_GT(found, 0);
        }
    }
}

// Pins which parameter sets are refused: those with an identically zero numerator or denominator,
// those that cancel to a constant, and some that reduce to a plain linear map. Close pairs with
// opposite answers mark where each boundary lies.
TEST(RationalPower, Validity) {
    const struct {
        int id;
        Params params;
        // For formula 35, coefficients 2 at 50 and 4 at 100 degrees over 1 at 20 and 2 at 70 share
        // the ratio 2 at 30 degrees, so the map is constant; moving 70 to 71 makes it valid. For
        // formula 9, 2z^3 over 2z^2 is just z and is refused, while 2z^4 over 2z^2 is z^2 and is
        // accepted.
        bool valid;
    } cases[] = {
        // Quadratic Rational: numerator a multiple of the denominator is a constant map.
        {2, {{1, 1}, {2, 0.5}, {3, 2}, {4, 1}, {5, 0.5}, {6, 2}}, false},
        {2, {{1, 2}, {2, 1}, {3, 4}, {4, 1}, {5, 0.5}, {6, 2}}, false},
        {2, {{1, 2}, {2, 0}, {3, 4}, {4, 1}, {5, 0.5}, {6, 2}}, true},
        {2, {{1, 0.3}, {2, 0}, {3, 0.6}, {4, 0.1}, {5, 0}, {6, 0.2}}, false},
        {2, {{1, 1}, {2, 0}, {3, 0}, {4, 3}, {5, 0}, {6, 0}}, false},
        {2, {{1, 0}, {2, 0}, {3, 0}}, false},
        {2, {{4, 0}, {5, 0}, {6, 0}}, false},
        {2, {{3, 0}}, true},
        // Quadratic Rational #2: complex ratios.
        {35, {{1, 0}, {2, 0}, {4, 0}}, false},
        {35, {{6, 0}, {7, 0}, {9, 0}}, false},
        {35, {{1, 2}, {2, 1}, {3, 40}, {4, 3}, {5, 0}, {6, 1}, {7, 0.5}, {8, 40}, {9, 1.5}, {10, 0}}, false},
        {35, {{1, 0}, {2, 2}, {3, 50}, {4, 4}, {5, 100}, {6, 0}, {7, 1}, {8, 20}, {9, 2}, {10, 70}}, false},
        {35, {{1, 0}, {2, 2}, {3, 50}, {4, 4}, {5, 100}, {6, 0}, {7, 1}, {8, 20}, {9, 2}, {10, 71}}, true},
        // Quadratic Rational #3.
        {36, {{1, 0}, {3, 0}, {5, 0}}, false},
        {36, {{7, 0}, {9, 0}, {10, 0}}, false},
        {36, {{1, 2}, {2, 10}, {5, -2}, {7, 1}, {8, 10}, {10, -1}}, false},
        {36, {{1, 2}, {2, 10}, {5, -2}, {6, 5}, {7, 1}, {8, 10}, {10, -1}}, true},
        {36, {{2, 10}}, true},
        // A zero coefficient keeps no angle: z^2/z^2 stays constant whatever the N0 angle.
        {36, {{5, 0}, {6, 30}, {10, 0}}, false},
        // Cubic Rational.
        {3, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {6, 2}, {7, 3}, {8, 4}}, false},
        {3, {{1, 2}, {2, 4}, {4, -2}, {5, 1}, {6, 2}, {8, -1}}, false},
        {3, {{1, 2}, {2, 4}, {4, -2}, {5, 1}, {6, 2}, {8, 1}}, true},
        // Cubic Rational #2.
        {17, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, false},
        {17, {{5, 0}, {7, 0}, {9, 0}}, false},
        {17, {{1, 0}, {2, 2}, {3, 0}, {4, 2}, {5, 1}, {7, 1}}, false},
        {17, {{1, 0}, {2, 2}, {3, 0}, {4, 2}, {5, 1}, {6, 30}, {7, 1}}, true},
        {17, {{1, 0}, {2, 2}, {3, 0}, {4, 3}, {5, 1}, {7, 1}}, true},
        // Cubic Rational #3.
        {41, {{1, 0}, {2, 0}, {4, 0}}, false},
        {41, {{1, 0}, {2, 0}, {6, 0}, {8, 0}}, false},
        {41, {{1, 1}, {2, 0}, {4, 1}, {5, 0}, {6, 1}, {7, 0}, {8, 0}}, false},
        {41, {{1, 1}, {2, 0}, {4, 1}, {5, 10}, {6, 1}, {7, 0}, {8, 0}}, true},
        // Magnetic #1: B = 0 with A = 2 at angle 0 leaves no denominator.
        {23, {{1, 2}, {2, 0}, {3, 0}}, false},
        {23, {{1, 2}, {2, 0}, {3, 0.5}}, true},
        {23, {{1, 2}, {2, 10}, {3, 0}}, true},
        {25, {{1, -40}, {2, 0}}, true},
        {40, {{1, 0.1}, {2, 359}}, true},
        // Hermania with |A| = 1 is constant with the conjugate or a real rotation.
        {39, {{1, 1}, {3, 1}}, false},
        {39, {{1, 1}, {2, 45}, {3, 1}}, false},
        {39, {{1, 1}}, false},
        {39, {{1, -1}, {2, 180}}, false},
        {39, {{1, 1}, {2, 45}}, true},
        {39, {{1, 0}, {3, 1}}, true},
        // Rational1.
        {9, {{1, 1}, {3, 1}, {6, 1}}, false},
        {9, {{7, 0}, {8, 0}}, false},
        {9, {{7, 0}}, true},
        {9, {{2, 0}, {4, 0}, {5, 0}}, false},
        {9, {{1, 3}, {2, 1}, {3, 3}, {4, 1}, {5, -1}, {6, 3}, {7, 2}, {8, -1}}, false},
        {9, {{1, 3}, {2, 1}, {3, 3}, {4, 1}, {5, -1}, {6, 3}, {7, 2}, {8, -1}, {10, 90}}, false},
        {9, {{1, 3}, {2, 1}, {3, 3}, {4, 1}, {5, -1}, {6, 3}, {7, 2}, {8, 1}}, true},
        {9, {{1, 3}, {3, 3}, {5, 0}, {6, 2}, {8, 0}}, false},
        {9, {{1, 4}, {3, 4}, {5, 0}, {6, 2}, {8, 0}}, true},
        {9, {{1, 3}, {2, 1}, {3, 3}, {4, -1}, {5, 0}}, false},
        // Rational2.
        {10, {{1, 1}, {4, 1}, {6, 1}}, false},
        {10, {{5, 0}, {7, 0}, {8, 0}}, false},
        {10, {{2, 0}, {3, 0}}, false},
        {10, {{2, 0}}, true},
        {10, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 2}, {7, 1}, {8, 2}}, false},
        {10, {{1, 3}, {3, 0}, {4, 2}, {6, 2}, {8, 0}}, false},
        {10, {{1, 4}, {3, 0}, {4, 2}, {6, 2}, {8, 0}}, true},
        // Rational3.
        {11, {{2, 0}, {3, 0}, {7, 0}, {8, 0}}, false},
        {11, {{7, 0}, {8, 0}, {9, 0}, {10, 0}}, false},
        {11, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}, false},
        {11, {{5, 0}, {10, 0}, {7, 1}}, false},
        {11, {{5, 0}, {10, 0}}, true},
        {11, {{1, 4}, {2, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 4}, {7, 1}, {8, 2}, {9, 1}, {10, 1}}, false},
        // Rats.
        {12, {{4, 0}, {5, 0}}, true},
        {12, {{4, 0}, {5, 0}, {7, 0}, {8, 0}}, false},
        {12, {{2, 1}, {5, 1}, {7, 0}, {8, 0}}, false},
        {12, {{2, 1}, {5, 1}, {8, 1}}, false},
        {12, {{2, 2}, {4, 2}, {5, 4}, {7, 0}, {8, 0}}, false},
        {12, {{1, 1}, {4, 0}, {7, 0}, {8, 0}}, false},
        {12, {{1, 2}, {4, 0}, {7, 0}, {8, 0}}, true},
        {12, {{1, 0}, {2, 0}, {9, 0}, {6, 1}}, false},
        {12, {{1, 0}, {2, 0}, {9, 0}, {6, 2}}, true},
        // RatRot.
        {21, {{2, 0}, {5, 0}, {7, 0}}, false},
        {21, {{2, 0}, {5, 0}, {7, 0}, {9, 0}}, false},
        {21, {{2, 0}, {5, 0}}, true},
        // Real Power.
        {13, {{1, 0.005}}, false},
        {13, {{1, 0.01}}, false},
        {13, {{1, -0.02}}, true},
        // Rat N Real.
        {15, {{1, 0.005}}, false},
        {15, {{2, 0}, {3, 0}}, false},
        {15, {{4, 0}, {5, 0}}, false},
        {15, {{2, 0}, {4, 0}}, false},
        {15, {{3, 0}, {5, 0}}, false},
        {15, {{2, 2}, {3, -2}, {4, 1}, {5, -1}}, false},
        {15, {{2, 2}, {3, 2}, {4, 1}, {5, -1}}, true},
        // Real Rat.
        {29, {{1, 0.005}, {4, 0.005}, {7, 0.001}}, false},
        {29, {{2, 0}, {5, 0}, {6, 0}}, false},
        {29, {{8, 0}, {9, 0}}, false},
        {29, {{6, -1}}, false},
        {29, {{3, 10}, {6, -1}}, true},
        {29, {{1, 3}, {2, 1}, {4, 3}, {5, -1}, {6, 0}}, false},
        {29, {{1, 0}, {7, 0}}, false},
        {29, {{1, 0}, {6, 0}}, true},
        // Pandora.
        {34, {{1, 0}, {4, 0}}, false},
        {34, {{1, 0}, {3, 0}}, false},
        {34, {{8, 0.01}}, false},
        {34, {{8, 1}}, true},
        {34, {{1, 0}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::prepareFormula(c.id, c.params)->valid, c.valid) << describe(c.id, c.params);
    }
    // The other tests rely on these sets being usable, so a failure here explains failures
    // elsewhere.
    for (const auto& m : members()) {
        EXPECT_TRUE(test::prepareFormula(m.id)->valid) << m.id;
        EXPECT_TRUE(test::prepareFormula(m.id, m.other)->valid) << m.id;
    }
}

// The degree is the net exponent of growth at infinity: that of the numerator minus that of the
// denominator, times any outer power. A zero coefficient removes its term from the count.
TEST(RationalPower, DegreeAndFlags) {
    const struct {
        int id;
        Params params;
        // Formula 9 at the defaults is 5 - 2 = 3; with N = 3.5 rounded to 4 it is 2. Formula 34
        // with outer power 2 and two negative inner powers gives 0, because the constant E
        // dominates far out; with E = 0 the slower inner power -2 gives -4.
        double degree;
    } cases[] = {
        {2, {}, 0}, {2, {{1, 0}}, -2}, {2, {{1, 0}, {2, 0.5}}, -1}, {2, {{4, 0}}, 2},
        {35, {}, 0}, {3, {}, 0}, {3, {{5, 0}, {7, 1}}, 2}, {17, {}, 1}, {41, {}, 0},
        {23, {}, 2}, {23, {{3, 0}}, 4}, {25, {}, 2}, {40, {}, -3},
        {9, {}, 3}, {9, {{1, 2.5}}, 0}, {9, {{1, 3.5}}, 2}, {9, {{7, 0}}, 5},
        {10, {}, 3}, {11, {}, 2}, {11, {{7, 1}, {1, 5}}, 1},
        {12, {}, 0}, {12, {{6, 5}}, 3}, {12, {{4, 0}, {5, 0}}, 0}, {12, {{4, 0}, {5, 0}, {6, 4}}, 2},
        {21, {}, -5}, {21, {{5, 0}}, -3}, {21, {{2, 0}, {5, 0}}, -1},
        {13, {}, 1.5}, {13, {{1, -2.25}}, -2.25},
        {15, {}, 0}, {15, {{4, 0}}, 1.5}, {15, {{2, 0}}, -1.5},
        {29, {}, 0}, {29, {{8, 0}}, 2}, {29, {{5, 1}}, 2}, {29, {{1, -3}, {7, -1}}, 0},
        {29, {{1, -3}, {6, 0}, {9, 0}, {7, -1}}, -2},
        {34, {}, -3}, {34, {{8, 1}}, 3}, {34, {{8, 2}, {1, -2}}, 0}, {34, {{8, 2}, {1, -2}, {6, 0}}, -4},
        {34, {{8, 2}, {1, -2}, {6, 0.5}}, 0}, {34, {{4, 5}, {8, 0.5}}, 2.5},
        {34, {{4, 5}, {3, 0}, {8, 0.5}}, 1.5},
    };
    for (const auto& c : cases) {
        auto p = test::prepareFormula(c.id, c.params);
        EXPECT_DOUBLE_EQ(p->ctx().Degree, c.degree) << describe(c.id, c.params);
        // Expected to be set for the formula with three real exponents and clear for the rest of
        // the cases.
        EXPECT_EQ(p->ctx().SmallCPGrid, c.id == TFRealRat::ID) << c.id;
        EXPECT_FALSE(p->ctx().NoDerivative);
        EXPECT_EQ(p->ctx().MaxBailExp, 75.0);
    }
    // Parameters are rounded half to even: 2.5 is item 2.
    auto p = test::prepareFormula(TFQuadrat::ID, {{7, 2.5}});
    EXPECT_EQ(p->ctx().AbsMode, 2);
    EXPECT_TRUE(p->ctx().AbsOn);
    p = test::prepareFormula(TFQuadrat::ID);
    EXPECT_FALSE(p->ctx().AbsOn);
    p = test::prepareFormula(TFPandora::ID, {{7, -2}});
    // The signed mode is kept as it is, and a negative value also counts as a fold; only 0 turns
    // it off.
    EXPECT_EQ(p->ctx().AbsMode, -2);
    EXPECT_TRUE(p->ctx().AbsOn);
    EXPECT_FALSE(test::prepareFormula(TFPandora::ID, {{7, 0}})->ctx().AbsOn);
}

TEST(RationalPower, RealPowerEdgeCases) {
    // N = 2 is Classic up to rounding.
    auto real = test::prepareFormula(TFRealPower::ID, {{1, 2}});
    TFormulaContext ctx;
    TFClassic classic(ctx);
    for (const auto& z : test::samplePoints(10)) {
        TComplex a, b, da, db;
        real->f->Iterate(z, a);
        classic.Iterate(z, b);
        // The bound is below double's rounding step of about 2.2e-16, so it relies on long double
        // carrying more digits than double.
        EXPECT_LT(relErr(toC(a), toC(b)), 1e-16L);
        real->f->Derivative(z, da);
        classic.Derivative(z, db);
        EXPECT_LT(relErr(toC(da), toC(db)), 1e-16L);
    }
    // N = -1: the critical step is z/(-2); N > 0 lands on 0 in one step.
    auto inv = test::prepareFormula(TFRealPower::ID, {{1, -1}});
    TComplex step;
    // For 1/z, f' = -1/z^2 and f'' = 2/z^3, so the quotient is -z/2: 0.6 - 0.4i gives -0.3 + 0.2i.
    inv->f->CriticalStep({0.6L, -0.4L}, step);
    EXPECT_NEAR(double(step.Re), -0.3, 1e-15);
    EXPECT_NEAR(double(step.Im), 0.2, 1e-15);
    auto def = test::prepareFormula(TFRealPower::ID);
    // At the default N = 1.5 the plain quotient would be 2z, and Newton would jump between z and
    // -z for ever. A step of exactly z reaches the critical point 0 at once, hence the exact
    // comparison.
    def->f->CriticalStep({0.6L, -0.4L}, step);
    EXPECT_EQ(step.Re, 0.6L);
    EXPECT_EQ(step.Im, -0.4L);
    // 0 maps to 0, and its derivatives are 0 there.
    TComplex r;
    def->f->Iterate({0, 0}, r);
    EXPECT_EQ(norm2(r), 0);
    def->f->Derivative({0, 0}, r);
    EXPECT_EQ(norm2(r), 0);
    // The true second derivative, 0.75 z^-0.5, is unbounded at 0, so this value is a convention
    // the formula has to keep.
    def->f->SecondDerivative({0, 0}, r);
    EXPECT_EQ(norm2(r), 0);
}

TEST(RationalPower, PandoraWithPowerOneSkipsThePower) {
    // Power 1, fold off, scale 2 and D = -0.25; the exponents 3 and -3, both shifts of 1 and the
    // constant -1 are defaults.
    auto p = test::prepareFormula(TFPandora::ID, {{8, 1}, {7, 0}, {9, 2}, {3, -0.25}});
    for (const auto& z : test::samplePoints(6)) {
        const C w = toC(z);
        const C expected = 2.0L * (ipow(w + 1.0L, 3) - 0.25L * ipow(w + 1.0L, -3) - 1.0L);
        TComplex r;
        p->f->Iterate(z, r);
        EXPECT_LT(relErr(toC(r), expected), 1e-16L);
    }
    // An inner sum beyond 1e101 is passed on without the power.
    auto big = test::prepareFormula(TFPandora::ID, {{7, 0}, {4, 0}});
    TComplex r;
    // The sum is about (1e40)^3 = 1e120. The default power -1 would turn it into 1e-120, so a
    // result above 1e119 shows that the power was not applied.
    big->f->Iterate({1e40L, 0}, r);
    EXPECT_GT(r.Re, 1e119L);
}

TEST(RationalPower, RatsWithFirstQuotientOffIsTheSecond) {
    // B = 0 and D = 0 empty the first denominator. What remains at the defaults is (z^2 - 1)/(z^2
    // + 1).
    auto p = test::prepareFormula(TFRats::ID, {{4, 0}, {5, 0}});
    ASSERT_TRUE(p->valid);
    for (const auto& z : test::samplePoints(6)) {
        const C w = toC(z);
        TComplex r;
        p->f->Iterate(z, r);
        EXPECT_LT(relErr(toC(r), (w * w - 1.0L) / (w * w + 1.0L)), 1e-16L);
    }
    // N = 0 leaves the first numerator A alone.
    auto n0 = test::prepareFormula(TFRats::ID, {{1, 0}, {7, 0}, {8, 0}});
    ASSERT_TRUE(n0->valid);
    TComplex r;
    n0->f->Iterate({0.5L, 0.25L}, r);
    EXPECT_LT(relErr(toC(r), -1.0L / (ipow(C(0.5L, 0.25L), 3) + 1.0L)), 1e-16L);
}

// A zero denominator is caught by the guarded division: the result is clamped to 1e100.
TEST(RationalPower, PolesGiveClampedValues) {
    const struct {
        int id;
        Params params;
        // A point where the denominator is exactly zero in binary arithmetic: for z^2 + 1 it is i,
        // and for z + 1.5 - 2 it is 0.5.
        TComplex pole;
    } cases[] = {
        {TFQuadrat::ID, {}, {0, 1}},          // z^2 + 1
        {TFCubicrat::ID, {}, {-1, 0}},        // z^3 + 1
        {TFRational3::ID, {{8, 1}, {9, 0}, {10, -1}}, {1, 0}},
        {TFMagnetic1::ID, {{3, 1}}, {0.5L, 0}},  // z + A - 2
        {TFHermanity::ID, {}, {0, 1}},
        {TFRealRat::ID, {}, {1, 0}},          // z^2 - 1
        {TFRatNReal::ID, {{1, 1}, {5, -2}}, {2, 0}},
        {TFRatrot1::ID, {{2, 0}, {5, 0}}, {1, 0}},  // 1/(1 - z)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.id, c.params));
        auto p = test::prepareFormula(c.id, c.params);
        ASSERT_TRUE(p->valid);
        TComplex r, d, s;
        p->f->Iterate(c.pole, r);
        EXPECT_TRUE(IsFinite(r));
        // One order of magnitude below the clamp, so a clamped component passes while an ordinary
        // finite value does not.
        EXPECT_GE(std::fabs(r.Re) + std::fabs(r.Im), 1e99L);
        p->f->Derivative(c.pole, d);
        p->f->CriticalStep(c.pole, s);
        EXPECT_FALSE(std::isnan(d.Re) && std::isnan(s.Re));
    }
}

// Huge orbits stay finite through the guards, or turn non-finite where the engine's loop
// catches them; absurd parameters are rejected or contained, never a crash.
TEST(RationalPower, OverflowIsContained) {
    // The third start lies beyond the range of double and needs the wider exponent range of long
    // double. The origin is included because negative powers have their pole there.
    const TComplex starts[] = {{1e30L, 1e30L}, {-1e300L, 2e300L}, {1e2000L, -1e2000L}, {0, 0}};
    for (const auto& m : members()) {
        auto p = test::prepareFormula(m.id);
        for (const auto& z0 : starts) {
            TComplex z = z0, r;
            int n = 0;
            for (; n < 100; ++n) {
                p->f->Iterate(z, r);
                // Leaves before z is updated, so the derivative calls below get the last accepted
                // point and not the overflowed result.
                if (!IsFinite(r) || norm2(r) > 1e200L) break;
                // A fixed offset plays the part of the constant added at each iteration, so the
                // orbit does not simply rest at a fixed point of the bare map.
                z = {r.Re + 0.3L, r.Im - 0.2L};
            }
            TComplex d;
            p->f->Derivative(z, d);
            p->f->CriticalStep(z, d);
            // No value is checked here; the calls above only have to return.
            SUCCEED();
        }
        // Every parameter absurd.
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
            Params params;
            const int count = int(p->f->GetParamDefs().Rows.size());
            for (int k = 1; k <= count; ++k) params.push_back({k, bad});
            // Validity is deliberately not asserted: the formula is called even if the set was
            // rejected, and must still return.
            auto q = test::prepareFormula(m.id, params);
            TComplex r;
            q->f->Iterate({0.5L, 0.5L}, r);
            q->f->Derivative({0.5L, 0.5L}, r);
            q->f->CriticalStep({0.5L, 0.5L}, r);
        }
    }
    // The quotient members clamp through the guarded division and never leave NaN.
    for (int id : {TFQuadrat::ID, TFQuadrat2::ID, TFQuadrat3::ID, TFCubicrat::ID, TFCubicratrot::ID,
                   TFCubicrat3::ID, TFRational1::ID, TFRational2::ID, TFRational3::ID, TFRealRat::ID,
                   TFRatNReal::ID}) {
        auto p = test::prepareFormula(id);
        for (const auto& z : starts) {
            TComplex r;
            p->f->Iterate(z, r);
            EXPECT_TRUE(IsFinite(r)) << id << " " << double(z.Re);
        }
    }
}

// Each worker's clone iterates exactly as the prepared instance.
TEST(RationalPower, ClonesKeepDerivedConstants) {
    for (const auto& m : members()) {
        // The other set is used because constants derived from it differ from those of the
        // defaults, so a clone that fell back to defaults would show.
        auto p = test::prepareFormula(m.id, m.other);
        auto c = p->f->Clone();
        for (const auto& z : test::samplePoints(3)) {
            TComplex a, b;
            p->f->Iterate(z, a);
            c->Iterate(z, b);
            // Exact equality is right here: the same constants and the same operations must give
            // the same bits.
            EXPECT_EQ(a.Re, b.Re) << m.id;
            EXPECT_EQ(a.Im, b.Im) << m.id;
        }
    }
}

}  // namespace
}  // namespace kel
