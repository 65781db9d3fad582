#pragma once

// Elementary functions of extended (x87 long double) arguments for the formulas' hot
// loops: sine and cosine, tangent, exp, log, atan2, real powers and a round to nearest.
//
// The C library's long-double functions are accurate but slow where the formulas live:
// sinl and cosl reach the multi-word argument reduction for moderate arguments, powl
// runs a long general algorithm, atan2l and expl are table-free x87 code and nearbyintl
// saves and restores the floating-point environment on every call. These versions reduce
// the argument in a few exact steps (a constant split so that n * part is exact), evaluate
// a Taylor polynomial on a small interval with the rounding errors of the reduction
// carried along, and stay within about one unit in the last place of the exact result
// (the tests in tests/base/xmath_test.cpp hold them to the C library's results).
// Outside the ranges where that holds (|x| >= 2^28 for the trigonometric functions,
// exp and pow results near overflow or underflow, NaN, infinities, zeros and
// subnormals where they are special) they call the C library.
//
// Every function is plain long-double arithmetic in a fixed order: the same argument
// gives the same bits on every processor, thread and build. They assume what the render
// threads set up: 64-bit significands and rounding to nearest.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kel {

using Extended = long double;

namespace xmath_detail {

// Generated constants (xmath_tables.cpp, from scripts/xmath_tables.py).
extern const Extended kPio2Part1, kPio2Part2, kPio2Part3, kPio2Part4, kTwoOverPi;
extern const Extended kSinCoef[10], kCosCoef[9];
extern const Extended kExpInvStep, kExpStep1, kExpStep2, kExpCoef[6], kExp2Table[64][2];
extern const Extended kLn2Hi, kLn2Lo, kLogCoef[8], kLogTable[92][3];
extern const Extended kAtanCoef[7], kAtanTable[17][4][2];

// The library fallbacks, out of line (xmath.cpp).
void sinCosLibrary(Extended x, Extended& s, Extended& c) noexcept;
Extended sinLibrary(Extended x) noexcept;
Extended cosLibrary(Extended x) noexcept;
Extended tanLibrary(Extended x) noexcept;
Extended expLibrary(Extended x) noexcept;
Extended logLibrary(Extended x) noexcept;
Extended powLibrary(Extended x, Extended y) noexcept;
Extended atan2Library(Extended y, Extended x) noexcept;
Extended nearbyintLibrary(Extended x) noexcept;

// Beyond this the reduction by pi/2 loses accuracy; the library takes over.
inline constexpr Extended kTrigReduceLimit = 0x1p28L;
// exp arguments (and y log x in pow) inside this bound give normal, finite results.
inline constexpr Extended kExpLimit = 11340;

// The 64-bit significand and the sign-and-exponent word of an x87 long double.
struct TParts {
    std::uint64_t Mant;
    std::uint16_t SignExp;
};
inline TParts partsOf(Extended x) noexcept {
    TParts p;
    std::memcpy(&p.Mant, &x, sizeof p.Mant);
    std::memcpy(&p.SignExp, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof p.SignExp);
    return p;
}
inline Extended fromParts(std::uint64_t mant, std::uint16_t signExp) noexcept {
    Extended x = 0;
    std::memcpy(&x, &mant, sizeof mant);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &signExp, sizeof signExp);
    return x;
}
// 2^k for -16382 <= k <= 16383.
inline Extended pow2(std::int64_t k) noexcept {
    return fromParts(std::uint64_t(1) << 63, static_cast<std::uint16_t>(k + 16383));
}

// Adding 1.5 * 2^63 rounds |x| < 2^62 to a whole number in the current rounding mode
// (to nearest, ties to even): the sum lies in [2^63, 2^64) where the unit is 1, and its
// significand is 1.5 * 2^63 + n.
inline constexpr Extended kRoundMagic = 0x1.8p63L;
inline Extended roundToInt(Extended x, std::int64_t& n) noexcept {
    const Extended t = x + kRoundMagic;
    n = static_cast<std::int64_t>(partsOf(t).Mant - 0xC000000000000000ull);
    return t - kRoundMagic;
}

// a + b = s + e exactly.
inline void twoSum(Extended a, Extended b, Extended& s, Extended& e) noexcept {
    s = a + b;
    const Extended bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}
// a = hi + lo with hi of 32 significant bits (Veltkamp's split for 64-bit significands).
inline void split(Extended a, Extended& hi, Extended& lo) noexcept {
    const Extended t = a * 0x1.00000001p32L;  // 2^32 + 1
    hi = t - (t - a);
    lo = a - hi;
}
// a b = p + e exactly, p the rounded product (Dekker).
inline void twoProduct(Extended a, Extended b, Extended& p, Extended& e) noexcept {
    Extended ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// x = n pi/2 + hi + lo with |hi| <= pi/4 (slightly more where x * 2/pi rounds up to a
// tie) and |lo| <= ulp(hi)/2, for |x| < kTrigReduceLimit; returns n. pi/2 comes in four
// parts, the first three of 32 bits so that their products with n are exact, and the
// differences are kept exactly down to the last part: an x within a few units of a
// multiple of pi/2 still gets all the bits of its small remainder.
inline std::int64_t reducePio2(Extended x, Extended& hi, Extended& lo) noexcept {
    std::int64_t n;
    const Extended fn = roundToInt(x * kTwoOverPi, n);
    const Extended a = x - fn * kPio2Part1;  // exact: the product is, and a is near 0
    Extended s1, e1, s2, e2;
    twoSum(a, -(fn * kPio2Part2), s1, e1);
    twoSum(s1, -(fn * kPio2Part3), s2, e2);
    const Extended t = (e1 + e2) - fn * kPio2Part4;
    hi = s2 + t;
    lo = t - (hi - s2);
    return n;
}

// sin(hi + lo) and cos(hi + lo) for a reduced argument.
inline Extended sinReduced(Extended hi, Extended lo, Extended z) noexcept {
    Extended q = kSinCoef[9];
    for (int k = 8; k >= 0; --k) q = q * z + kSinCoef[k];
    // sin(hi + lo) = sin hi + lo cos hi, cos hi = 1 - z/2 to the precision lo needs.
    return hi + (hi * (z * q) + lo * (1 - 0.5L * z));
}
inline Extended cosReduced(Extended hi, Extended lo, Extended z) noexcept {
    // z = hi^2 rounded; zlo its rounding error, so that 1 - hi^2/2 loses nothing.
    Extended hh, hl;
    split(hi, hh, hl);
    const Extended zlo = ((hh * hh - z) + 2 * (hh * hl)) + hl * hl;
    Extended q = kCosCoef[8];
    for (int k = 7; k >= 0; --k) q = q * z + kCosCoef[k];
    const Extended w = 0.5L * z;
    const Extended t = 1 - w;
    const Extended corr = (1 - t) - w;  // exact: the rounding error of t
    // cos(hi + lo) = cos hi - lo sin hi.
    return t + (corr + ((z * z) * q - (0.5L * zlo + lo * hi)));
}

}  // namespace xmath_detail

// sin x and cos x together.
inline void XSinCos(Extended x, Extended& s, Extended& c) noexcept {
    using namespace xmath_detail;
    const Extended ax = std::fabs(x);
    if (ax < 0x1p-32L) {  // also 0 and -0: sin x rounds to x, cos x to 1
        s = x;
        c = 1;
        return;
    }
    if (!(ax < kTrigReduceLimit)) return sinCosLibrary(x, s, c);
    Extended hi, lo;
    const std::int64_t n = reducePio2(x, hi, lo);
    const Extended z = hi * hi;
    const Extended sr = sinReduced(hi, lo, z), cr = cosReduced(hi, lo, z);
    switch (n & 3) {
    case 0: s = sr; c = cr; break;
    case 1: s = cr; c = -sr; break;
    case 2: s = -sr; c = -cr; break;
    default: s = -cr; c = sr; break;
    }
}

inline Extended XSin(Extended x) noexcept {
    using namespace xmath_detail;
    const Extended ax = std::fabs(x);
    if (ax < 0x1p-32L) return x;
    if (!(ax < kTrigReduceLimit)) return sinLibrary(x);
    Extended hi, lo;
    const std::int64_t n = reducePio2(x, hi, lo);
    const Extended z = hi * hi;
    const Extended v = (n & 1) ? cosReduced(hi, lo, z) : sinReduced(hi, lo, z);
    return (n & 2) ? -v : v;
}

inline Extended XCos(Extended x) noexcept {
    using namespace xmath_detail;
    const Extended ax = std::fabs(x);
    if (ax < 0x1p-32L) return 1;
    if (!(ax < kTrigReduceLimit)) return cosLibrary(x);
    Extended hi, lo;
    const std::int64_t n = reducePio2(x, hi, lo);
    const Extended z = hi * hi;
    const Extended v = (n & 1) ? sinReduced(hi, lo, z) : cosReduced(hi, lo, z);
    return ((n + 1) & 2) ? -v : v;
}

// tan x as the quotient of the reduced sine and cosine (one more rounding than those).
inline Extended XTan(Extended x) noexcept {
    using namespace xmath_detail;
    const Extended ax = std::fabs(x);
    if (ax < 0x1p-32L) return x;
    if (!(ax < kTrigReduceLimit)) return tanLibrary(x);
    Extended hi, lo;
    const std::int64_t n = reducePio2(x, hi, lo);
    const Extended z = hi * hi;
    const Extended sr = sinReduced(hi, lo, z), cr = cosReduced(hi, lo, z);
    return (n & 1) ? -cr / sr : sr / cr;
}

namespace xmath_detail {

// 2^(n/64) e^(r + rlo) for |r| <= ln2/128 (a little more at rounding ties).
inline Extended expReduced(std::int64_t n, Extended r, Extended rlo) noexcept {
    Extended q = kExpCoef[5];
    for (int k = 4; k >= 0; --k) q = q * r + kExpCoef[k];
    // e^(r + rlo) - 1 = p(r) + rlo e^r, and rlo (up to 2^-56 after a pow's product) times
    // r still counts.
    const Extended p = r + ((r * r) * q + (rlo + rlo * r));
    const Extended* t = kExp2Table[n & 63];
    return (t[0] + (t[1] + t[0] * p)) * pow2(n >> 6);
}

// e^(hi + lo) for |hi| < kExpLimit, |lo| tiny beside hi.
inline Extended expPair(Extended hi, Extended lo) noexcept {
    std::int64_t n;
    const Extended fn = roundToInt(hi * kExpInvStep, n);
    // hi - n L1 is exact (L1 has 40 bits, |n| < 2^20, and the difference is small).
    return expReduced(n, (hi - fn * kExpStep1) - fn * kExpStep2, lo);
}

// log x = hi + lo with |lo| <= ulp(hi)/2 and an error near 2^-90 |hi|, for a normal
// positive finite x; false for any other x.
inline bool logPair(Extended x, Extended& hi, Extended& lo) noexcept {
    const TParts b = partsOf(x);
    if (b.SignExp == 0 || b.SignExp >= 0x7FFF || !(b.Mant >> 63)) return false;
    // x = 2^e m with m in [sqrt(1/2), sqrt 2).
    std::int64_t e = std::int64_t(b.SignExp) - 16383;
    std::uint16_t mExp = 16383;
    if (b.Mant >= 0xB504F333F9DE6484ull) {
        mExp = 16382;
        ++e;
    }
    const Extended m = fromParts(b.Mant, mExp);
    // m = c (1 + r) with c = 1 + j/128 and |r| <= 1/181.
    std::int64_t j;
    roundToInt((m - 1) * 128, j);
    const Extended* t = kLogTable[j + 38];
    const Extended c = 1 + Extended(j) * 0.0078125L;
    const Extended f = m - c;  // exact
    const Extended r = f * t[0];
    // The rest of f/c: c has 8 bits, so r c splits into two exact products.
    Extended rh, rl;
    split(r, rh, rl);
    const Extended rlo = ((f - rh * c) - rl * c) * t[0];
    Extended q = kLogCoef[7];
    for (int k = 6; k >= 0; --k) q = q * r + kLogCoef[k];
    const Extended fe = Extended(e);
    const Extended big = fe * kLn2Hi + t[1];  // exact: both on a 2^-40 grid
    const Extended small = (r * r) * q + (rlo + (fe * kLn2Lo + t[2]));
    Extended s1, e1, e2;
    twoSum(r, small, s1, e1);
    twoSum(big, s1, hi, e2);
    lo = e2 + e1;
    return true;
}

}  // namespace xmath_detail

inline Extended XExp(Extended x) noexcept {
    using namespace xmath_detail;
    if (!(std::fabs(x) < kExpLimit)) return expLibrary(x);
    return expPair(x, 0);
}

inline Extended XLog(Extended x) noexcept {
    using namespace xmath_detail;
    Extended hi, lo;
    if (!logPair(x, hi, lo)) return logLibrary(x);
    return hi;
}

// log x kept to about 2^-90 relative, for several powers of one base: XPowLog(l, y) is
// x^y without taking the logarithm again. Ok is false where x is not normal, positive
// and finite.
struct TLogPair {
    Extended Hi = 0, Lo = 0;
    bool Ok = false;
    Extended X = 0;
};
inline TLogPair XLogPair(Extended x) noexcept {
    TLogPair l;
    l.X = x;
    l.Ok = xmath_detail::logPair(x, l.Hi, l.Lo);
    return l;
}
inline Extended XPowLog(const TLogPair& l, Extended y) noexcept {
    using namespace xmath_detail;
    if (!l.Ok || !(std::fabs(y) < 0x1p40L)) return powLibrary(l.X, y);
    Extended p, pe;
    twoProduct(y, l.Hi, p, pe);
    if (!(std::fabs(p) < kExpLimit)) return powLibrary(l.X, y);
    return expPair(p, pe + y * l.Lo);
}
inline Extended XPow(Extended x, Extended y) noexcept { return XPowLog(XLogPair(x), y); }

// atan2(y, x) in (-pi, pi].
inline Extended XAtan2(Extended y, Extended x) noexcept {
    using namespace xmath_detail;
    const Extended ax = std::fabs(x), ay = std::fabs(y);
    // Zeros, infinities, NaN and quotients near the ends of the range go to the library.
    if (!(ax < 0x1p8000L && ay < 0x1p8000L && ax > 0x1p-8000L && ay > 0x1p-8000L))
        return atan2Library(y, x);
    const bool swap = ay > ax;
    const Extended num = swap ? ax : ay, den = swap ? ay : ax;
    // atan(num/den) = atan c + atan u, c = j/16 near num/den, u = (num - c den)/(den + c num).
    std::int64_t j;
    roundToInt((num / den) * 16, j);
    const Extended c = Extended(j) * 0.0625L;
    Extended dh, dl;
    split(den, dh, dl);
    const Extended u = ((num - c * dh) - c * dl) / (den + c * num);  // c dh, c dl exact
    const Extended u2 = u * u;
    Extended q = kAtanCoef[6];
    for (int k = 5; k >= 0; --k) q = q * u2 + kAtanCoef[k];
    const int base = (x < 0 ? 2 : 0) + (swap ? 1 : 0);
    const Extended* k = kAtanTable[j][base];
    // Bases 0 and 3 add atan u, 1 and 2 subtract it.
    const Extended tail = u * (u2 * q);
    const Extended v = (base == 0 || base == 3) ? k[0] + (u + (k[1] + tail)) : k[0] - (u - (k[1] - tail));
    return y < 0 ? -v : v;
}

// The nearest whole number, ties to even, as nearbyint gives in the default rounding
// mode, without touching the floating-point environment.
inline Extended XRound(Extended x) noexcept {
    if (!(std::fabs(x) < 0x1p62L)) return xmath_detail::nearbyintLibrary(x);
    const Extended r = (x + xmath_detail::kRoundMagic) - xmath_detail::kRoundMagic;
    return std::copysign(r, x);
}
// XRound with the whole number also as an integer; |x| < 2^62.
inline Extended XRoundInt(Extended x, std::int64_t& n) noexcept {
    return std::copysign(xmath_detail::roundToInt(x, n), x);
}

}  // namespace kel
