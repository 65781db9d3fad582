/*
 * Holds the X functions to the standard library's results in Extended precision, measuring the
 * distance in units of the last place. One-argument functions pass through two shared checks:
 * checkEdges runs a fixed list of special arguments, and checkSweeps draws arguments from a seeded
 * TStream, lets sweep find the worst error and compares it with a bound. Power and arc tangent
 * take two arguments and so run their own loops over the same stream and error measure. Functions
 * that share work, such as XSinCos or XPowLog, are compared with their single counterparts and
 * must match exactly, not within a bound.
 */
#include "base/xmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kel {
namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended kMinNormal = std::numeric_limits<Extended>::min();
constexpr Extended kDenorm = std::numeric_limits<Extended>::denorm_min();
constexpr Extended kMax = std::numeric_limits<Extended>::max();

// |got - want| in units of the last place of want (2^-63 |want| at the bottom of its
// binade); 0 for equal values or two NaNs, infinite for a NaN or infinity against a number.
Extended ulpError(Extended got, Extended want) {
    // NaN has to be settled first, since it compares unequal to everything, itself included. One
    // NaN against a number counts as infinitely wrong, so it fails whatever the bound.
    if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want) ? 0 : kInf;
    if (got == want) return 0;
    if (std::isinf(got) || std::isinf(want)) return kInf;
    // Below the smallest normal number the spacing stops shrinking, so the exponent is held there;
    // neighbouring denormals are then 1 unit apart. For want = 1 the exponent is 0 and the unit
    // 2^-63.
    const int e = std::max(std::ilogb(want), std::numeric_limits<Extended>::min_exponent - 1);
    return std::fabs(got - want) / std::ldexp(1.0L, e - 63);
}

// Same value, and for zeros the same sign.
void expectSame(Extended got, Extended want, const std::string& what) {
    // Equality alone would not do: a NaN fails it even against a NaN, and -0 passes it against +0,
    // hence the separate sign check.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what;
        return;
    }
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << what;
}

// A deterministic stream of 64-bit numbers (SplitMix64): the sweeps see the same
// arguments on every machine.
class TStream {
public:
    explicit TStream(std::uint64_t seed) : m_s(seed) {}
    // The state moves on by a fixed step, and the shifts and multiplications scramble a copy of
    // it, so the seed alone determines the whole sequence.
    std::uint64_t next() {
        std::uint64_t z = (m_s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1) with 64 random bits.
    Extended unit() { return std::ldexp(static_cast<Extended>(next()), -64); }
    // Uses one draw per call. The bounds may come in either order, as the width b - a carries its
    // sign.
    Extended uniform(Extended a, Extended b) { return a + (b - a) * unit(); }
    // Log-uniform magnitude in [a, b], either sign when `signed_`.
    Extended magnitude(Extended a, Extended b, bool signed_ = true) {
        // Drawing the logarithm uniformly gives each decade the same share; a plain uniform draw
        // from [1e-12, 1e-3] would hardly touch the small end. Both bounds must be positive.
        const Extended v = std::exp(uniform(std::log(a), std::log(b)));
        // The sign costs a second draw, taken just for signed calls, so switching signed_ changes
        // the numbers that follow as well.
        return signed_ && (next() & 1) ? -v : v;
    }

private:
    std::uint64_t m_s;
};

constexpr int kSweep = 200000;

// The largest error of a sweep and the argument that caused it, kept for the failure message. Both
// stay 0 when the two functions agree throughout.
struct TSweepResult {
    Extended MaxUlp = 0;
    Extended Worst = 0;
};

TSweepResult sweep(const std::function<Extended()>& arg, const std::function<Extended(Extended)>& fast,
                   const std::function<Extended(Extended)>& library) {
    TSweepResult r;
    for (int i = 0; i < kSweep; ++i) {
        const Extended x = arg();
        const Extended e = ulpError(fast(x), library(x));
        // The strict comparison keeps the first argument that reaches the largest error.
        if (e > r.MaxUlp) {
            r.MaxUlp = e;
            r.Worst = x;
        }
    }
    return r;
}

// Ranges the formulas reach: small angles, orbit values, bailout-sized values, and the
// far end of the fast reduction.
struct TRange {
    const char* Name;
    Extended Lo, Hi;
};

// Edge cases shared by the one-argument functions; each result is checked against the
// library's, bit for bit where it is special (NaN, infinity, signed zero) and within the
// sweep's bound elsewhere.
const std::vector<Extended>& edgeArguments() {
    // Several entries sit at the limits of exp: 11356 is the last whole argument with a finite
    // result and 11357 overflows, -11355 still gives a normal number, and -11400 underflows to 0.
    static const std::vector<Extended> v = {
        0.0L, -0.0L, kInf, -kInf, kNaN, kDenorm, -kDenorm, kMinNormal, -kMinNormal, 0x1p-33L, -0x1p-33L,
        0x1p-32L, 0x1p-31L, 1e-10L, 0.5L, 1, -1, 0.78539816339744830962L, 1.5707963267948966192L,
        3.1415926535897932385L, -3.1415926535897932385L, 6.2831853071795864769L, 10, 100, 355, -355,
        1e4L, 1e6L, 0x1p27L, 0x1p28L - 1, 0x1p28L, 1e10L, 1e18L, 1e300L, -1e300L, kMax, -kMax, 11339.5L,
        -11339.5L, 11340, 11356, 11357, -11355, -11400, 0.6931471805599453094L, 2, 0.9999999L, 1.0000001L};
    return v;
}

void checkEdges(const char* name, const std::function<Extended(Extended)>& fast,
                const std::function<Extended(Extended)>& library, Extended bound) {
    for (const Extended x : edgeArguments()) {
        const Extended got = fast(x), want = library(x);
        // A label for messages; six decimals in double make 1e-10 and kDenorm both read 0.000000.
        const std::string what = std::string(name) + "(" + std::to_string(static_cast<double>(x)) + ")";
        if (std::isnan(want) || std::isinf(want) || want == 0)
            expectSame(got, want, what);
        else
            EXPECT_LE(ulpError(got, want), bound) << what << " = " << static_cast<double>(got);
    }
}

void checkSweeps(const char* name, const std::vector<TRange>& ranges, bool signedArgs,
                 const std::function<Extended(Extended)>& fast, const std::function<Extended(Extended)>& library,
                 Extended bound) {
    // The seed depends on the number of ranges, and one stream serves them all in turn, so adding
    // or reordering ranges changes the arguments drawn.
    TStream s(0x5EED0000u + static_cast<unsigned>(ranges.size()));
    for (const TRange& range : ranges) {
        const TSweepResult r = sweep([&] { return s.magnitude(range.Lo, range.Hi, signedArgs); }, fast, library);
        EXPECT_LE(r.MaxUlp, bound) << name << " over " << range.Name << ": worst at "
                                   << static_cast<double>(r.Worst);
    }
}

// The gap between 2.6e8 and 2.7e8 contains 2^28 = 268435456; edgeArguments covers that point with
// 2^28 - 1 and 2^28 itself.
const std::vector<TRange> kTrigRanges = {{"tiny", 1e-12L, 1e-3L},   {"angles", 1e-3L, 8},
                                         {"orbits", 8, 1e4L},        {"large", 1e4L, 2.6e8L},
                                         {"beyond", 2.7e8L, 1e18L}};

TEST(XMathTrig, SinCosAndTanAgreeWithTheLibrary) {
    const auto sinLib = [](Extended x) { return std::sin(x); };
    const auto cosLib = [](Extended x) { return std::cos(x); };
    checkEdges("sin", XSin, sinLib, 1);
    checkEdges("cos", XCos, cosLib, 1);
    // The tangent gets a bound of 4 units, where sine and cosine must stay within 1.
    checkEdges("tan", XTan, [](Extended x) { return std::tan(x); }, 4);
    checkSweeps("sin", kTrigRanges, true, XSin, sinLib, 1);
    checkSweeps("cos", kTrigRanges, true, XCos, cosLib, 1);
    checkSweeps("tan", kTrigRanges, true, XTan, [](Extended x) { return std::tan(x); }, 4);
}

TEST(XMathTrig, SinCosGivesXSinAndXCosBitForBit) {
    TStream s(7);
    for (int i = 0; i < 20000; ++i) {
        // The range runs past 2^28, so small and large arguments are both compared.
        const Extended x = s.magnitude(1e-12L, 1e10L);
        Extended sn, cs;
        XSinCos(x, sn, cs);
        ASSERT_EQ(sn, XSin(x)) << static_cast<double>(x);
        ASSERT_EQ(cs, XCos(x)) << static_cast<double>(x);
    }
    // These arguments include infinities and NaN, whose results are NaN and would fail ASSERT_EQ;
    // expectSame accepts them and also checks the signs of zeros.
    for (const Extended x : edgeArguments()) {
        Extended sn, cs;
        XSinCos(x, sn, cs);
        expectSame(sn, XSin(x), "sincos/sin");
        expectSame(cs, XCos(x), "sincos/cos");
    }
}

TEST(XMathTrig, NearMultiplesOfHalfPiKeepTheirRelativeAccuracy) {
    // sin near k pi and cos near (k + 1/2) pi are small: the reduction must not lose them.
    for (int k = 1; k <= 2000; k += 7) {
        // The product is rounded, so m lies slightly off the true multiple and the small result is
        // about as large as that offset. The odd step of 7 makes k alternate between odd, where
        // the cosine is small, and even, where the sine is.
        const Extended m = k * 1.5707963267948966192313216916397514L;
        for (const Extended x : {std::nextafter(m, 0.0L), m, std::nextafter(m, kInf)}) {
            EXPECT_LE(ulpError(XSin(x), std::sin(x)), 1) << k;
            EXPECT_LE(ulpError(XCos(x), std::cos(x)), 1) << k;
        }
    }
}

TEST(XMathExpLog, ExpAgreesWithTheLibrary) {
    const auto lib = [](Extended x) { return std::exp(x); };
    checkEdges("exp", XExp, lib, 1);
    // The last range crosses both ends of what Extended can hold. Matching infinities or zeros
    // count as error 0, a mismatch with infinity as infinite.
    checkSweeps("exp", {{"tiny", 1e-20L, 1e-3L}, {"unit", 1e-3L, 2}, {"orbits", 2, 300}, {"wide", 300, 11400}},
                true, XExp, lib, 1);
    // Stricter than the bound of 1 unit: these two results must be exact to the last bit.
    expectSame(XExp(0), 1, "exp(0)");
    expectSame(XExp(1), 2.7182818284590452354L, "exp(1)");
}

TEST(XMathExpLog, LogAgreesWithTheLibrary) {
    const auto lib = [](Extended x) { return std::log(x); };
    checkEdges("log", XLog, lib, 1);
    // Arguments are positive here, because the logarithm of a negative number is NaN and would
    // measure nothing.
    checkSweeps("log",
                {{"near one", 0.999L, 1.001L}, {"unit", 0.25L, 4}, {"orbits", 4, 1e100L}, {"small", 1e-300L, 0.25L},
                 {"extremes", 1e-4900L, 1e4900L}},
                false, XLog, lib, 1);
    TStream s(3);
    Extended worst = 0;
    for (int i = 0; i < kSweep; ++i) {
        // Close to 1 the logarithm is close to 0, so a tiny absolute error is a large relative
        // one. The offset falls on both sides of 1.
        const Extended x = 1 + s.uniform(-1e-6L, 1e-6L);
        worst = std::max(worst, ulpError(XLog(x), std::log(x)));
    }
    EXPECT_LE(worst, 1) << "log next to 1";
    expectSame(XLog(1), 0, "log(1)");
    expectSame(XLog(2), 0.69314718055994530942L, "log(2)");
    EXPECT_TRUE(std::isnan(XLog(-1)));
}

TEST(XMathPow, AgreesWithTheLibrary) {
    struct TCase {
        Extended X, Y;
    };
    // Mixes the special rules of pow, such as 1^NaN = 1 and 0^0 = 1, with the limits of the
    // exponent: 2^16383 is finite, 2^16384 overflows, 2^-16382 is the smallest normal number and
    // 2^-16446 rounds to 0.
    const TCase edges[] = {{0, 2},         {0, -1.5L},  {-0.0L, 3},   {-2, 3},      {-2, 0.5L},  {2, 0},
                           {0, 0},         {1, kInf},   {kInf, 2},    {kInf, -2},   {kNaN, 1},   {2, kNaN},
                           {1, kNaN},      {2, 1e5L},   {2, -1e5L},   {1e100L, 60}, {1e-100L, 60},
                           {kDenorm, 0.5L}, {kMax, 0.5L}, {4, 0.5L},   {2, 10},      {10, -3},    {3, 1},
                           {0.5L, 16382},  {2, 16383},  {2, 16384},   {2, -16382},  {2, -16446}, {7, 1e-30L}};
    for (const TCase& c : edges) {
        const Extended got = XPow(c.X, c.Y), want = std::pow(c.X, c.Y);
        const std::string what = "pow(" + std::to_string(double(c.X)) + ", " + std::to_string(double(c.Y)) + ")";
        if (std::isnan(want) || std::isinf(want) || want == 0)
            expectSame(got, want, what);
        else
            EXPECT_LE(ulpError(got, want), 1) << what;
    }
    // Exact powers stay exact.
    expectSame(XPow(4, 0.5L), 2, "4^0.5");
    expectSame(XPow(2, 10), 1024, "2^10");
    expectSame(XPow(0.25L, -0.5L), 2, "0.25^-0.5");
    expectSame(XPow(3, 1), 3, "3^1");

    TStream s(11);
    struct TPowRange {
        const char* Name;
        Extended XLo, XHi, YMax;
    };
    // Near one, large exponents multiply any error in the logarithm by up to 1000. The wide range
    // also overflows and underflows, since 1e300^30 would be 1e9000.
    for (const TPowRange& r : {TPowRange{"orbit moduli", 1e-10L, 1e10L, 16}, TPowRange{"bailouts", 1, 1e100L, 8},
                               TPowRange{"near one", 0.99L, 1.01L, 1000}, TPowRange{"wide", 1e-300L, 1e300L, 30}}) {
        Extended worst = 0, wx = 0, wy = 0;
        for (int i = 0; i < kSweep; ++i) {
            const Extended x = s.magnitude(r.XLo, r.XHi, false), y = s.uniform(-r.YMax, r.YMax);
            const Extended e = ulpError(XPow(x, y), std::pow(x, y));
            if (e > worst) {
                worst = e;
                wx = x;
                wy = y;
            }
        }
        EXPECT_LE(worst, 1) << "pow over " << r.Name << ": worst at " << double(wx) << "^" << double(wy);
    }
}

TEST(XMathPow, SharedLogarithmGivesThePowBitForBit) {
    TStream s(5);
    for (int i = 0; i < 20000; ++i) {
        const Extended x = s.magnitude(1e-20L, 1e20L, false);
        // The logarithm is taken once and reused for three exponents; each result must equal a
        // full XPow, and the Hi part must equal XLog.
        const TLogPair l = XLogPair(x);
        ASSERT_TRUE(l.Ok);
        EXPECT_EQ(l.Hi, XLog(x));
        for (const Extended y : {-2.5L, 0.75L, 3.2L})
            ASSERT_EQ(XPowLog(l, y), XPow(x, y)) << double(x) << "^" << double(y);
    }
    // For these bases the pair reports Ok as false, yet XPowLog, given just the pair and the
    // exponent, must still return what pow does.
    for (const Extended x : {0.0L, -1.0L, kInf, kNaN, kDenorm}) {
        const TLogPair l = XLogPair(x);
        EXPECT_FALSE(l.Ok);
        expectSame(XPowLog(l, 1.5L), std::pow(x, 1.5L), "pow of a special base");
    }
}

TEST(XMathAtan2, AgreesWithTheLibrary) {
    // Each value is paired with each, 144 pairs in all. Both zeros matter: atan2(0, -1) is pi,
    // while atan2(-0, -1) is -pi.
    const Extended specials[] = {0.0L, -0.0L, kInf, -kInf, kNaN, kDenorm, -kDenorm, 1, -1, 1e-3000L, 1e3000L, 0.5L};
    for (const Extended y : specials) {
        for (const Extended x : specials) {
            const Extended got = XAtan2(y, x), want = std::atan2(y, x);
            const std::string what = "atan2(" + std::to_string(double(y)) + ", " + std::to_string(double(x)) + ")";
            // An arc tangent is at most pi in size, so infinity needs no case here. Zeros also
            // arise by underflow, as in atan2(1e-3000, 1e3000).
            if (std::isnan(want) || want == 0)
                expectSame(got, want, what);
            else
                EXPECT_LE(ulpError(got, want), 1) << what;
        }
    }
    TStream s(13);
    struct TAtanRange {
        const char* Name;
        Extended Lo, Hi;
    };
    // Both arguments carry random signs, so the sweeps visit all four quadrants. In the wide range
    // y / x spans 1e-4000 to 1e4000, which Extended can still hold.
    for (const TAtanRange& r : {TAtanRange{"orbits", 1e-6L, 1e6L}, TAtanRange{"near the diagonal", 0.9L, 1.1L},
                                TAtanRange{"wide", 1e-2000L, 1e2000L}}) {
        Extended worst = 0, wy = 0, wx = 0;
        for (int i = 0; i < kSweep; ++i) {
            const Extended y = s.magnitude(r.Lo, r.Hi), x = s.magnitude(r.Lo, r.Hi);
            const Extended e = ulpError(XAtan2(y, x), std::atan2(y, x));
            if (e > worst) {
                worst = e;
                wy = y;
                wx = x;
            }
        }
        EXPECT_LE(worst, 2) << "atan2 over " << r.Name << ": worst at " << double(wy) << ", " << double(wx);
    }
}

TEST(XMathRound, EqualsNearbyintIncludingTiesAndZeroSigns) {
    // Ties go to the even neighbour: 2.5 gives 2, 1.5 gives 2, and -0.5 gives -0. Around 2^62
    // halves can still be represented; from 2^63 on every value is already whole.
    const Extended cases[] = {0.0L,  -0.0L, 0.5L,  -0.5L, 1.5L,     -1.5L,    2.5L,      -2.5L,     0.49999999999999999995L,
                              0.3L,  -0.3L, 1e15L, -1e15L + 0.5L, 0x1p62L - 0.5L, 0x1p62L, 0x1p62L + 0.5L, 0x1p63L + 1,
                              kInf,  -kInf, kNaN,  kDenorm,  4503599627370495.5L, -7.5L, 1e300L};
    for (const Extended x : cases) expectSame(XRound(x), std::nearbyint(x), "round " + std::to_string(double(x)));
    TStream s(17);
    for (int i = 0; i < kSweep; ++i) {
        const Extended x = s.magnitude(1e-3L, 1e18L);
        ASSERT_EQ(XRound(x), std::nearbyint(x)) << double(x);
        // Magnitudes stay below 1e18, where Extended still holds the half exactly, so h is a true
        // tie for either sign of x.
        const Extended h = std::floor(x) + 0.5L;  // a tie
        ASSERT_EQ(XRound(h), std::nearbyint(h)) << double(h);
    }
    // XRoundInt must deliver the rounded value twice, as its result and as an integer in n; both
    // calls use ties, which again go to the even side.
    std::int64_t n = 0;
    EXPECT_EQ(XRoundInt(-2.5L, n), -2);
    EXPECT_EQ(n, -2);
    EXPECT_EQ(XRoundInt(1e15L + 0.5L, n), 1e15L);
    EXPECT_EQ(n, 1000000000000000LL);
}

}  // namespace
}  // namespace kel
