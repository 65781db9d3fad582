#pragma once

// Helpers shared by the formula families: angle constants, whole powers of z in the
// fixed orders the formulas are defined by, and terms c·z^n.
//
// A formula's picture depends on the exact order of its floating-point operations, so
// each power helper names its order and two helpers that compute the same power in
// different orders are not interchangeable: z·z differs from 1·z·z in the signs of
// zero parts, and a chain of squarings differs from repeated products in rounding.

#include "formulas/complex.h"

#include <numbers>

namespace kel {

inline constexpr Extended kPi = std::numbers::pi_v<Extended>;
inline constexpr Extended kTwoPi = 2 * kPi;
inline constexpr Extended kDegToRad = kPi / 180;

// z^n as z·z·…·z, each product taken with z on the right; 1 for n < 1.
inline TComplex powByProducts(const TComplex& z, int n) noexcept {
    if (n < 1) return {1, 0};
    TComplex p = z;
    for (int i = 1; i < n; ++i) p = p * z;
    return p;
}

// z^n for a whole n: powByProducts of |n|, a negative n through the guarded reciprocal.
inline TComplex powSignedByProducts(const TComplex& z, int n) noexcept {
    const TComplex p = powByProducts(z, n < 0 ? -n : n);
    if (n >= 0) return p;
    TComplex r;
    CRecip(p, r);
    return r;
}

// z^n for n >= 2 as CSqr(z) followed by products with z on the right; z for n = 1 and
// 1 for n < 1. CSqr doubles Re·Im where the product adds it twice, which rounds
// differently only at the ends of the exponent range.
inline TComplex powSquareThenProducts(const TComplex& z, int n) noexcept {
    if (n < 2) return n < 1 ? TComplex{1, 0} : z;
    TComplex p = sqr(z);
    for (int i = 2; i < n; ++i) p = p * z;
    return p;
}

// p[k] = z^k for k = 0..n, by the products of powByProducts.
inline void powerTable(const TComplex& z, int n, TComplex* p) noexcept {
    p[0] = {1, 0};
    if (n >= 1) p[1] = z;
    for (int k = 2; k <= n; ++k) CMul(p[k - 1], z, p[k]);
}

// z^n for a whole n as 1·z·z·…·z: the product starts at 1, not at z, which gives
// zero parts other signs than powByProducts; a negative n through the reciprocal.
inline TComplex powSignedFromOne(const TComplex& z, int n) noexcept {
    const int k = n < 0 ? -n : n;
    TComplex p{1, 0};
    for (int i = 0; i < k; ++i) p = p * z;
    if (n >= 0) return p;
    TComplex r;
    CRecip(p, r);
    return r;
}

// c·z^n for a whole n: n = 0 gives c, a negative n divides (c / z^|n|).
inline TComplex termPow(Extended c, const TComplex& z, int n) noexcept {
    if (n == 0) return {c, 0};
    if (n > 0) return c * powByProducts(z, n);
    TComplex r;
    CRealDiv(c, powByProducts(z, -n), r);
    return r;
}

// w^p for p >= 0 by fixed chains of squarings and cubings for p in 0..6, 8, 12 and 16;
// any other p by CPowInt's binary powering.
inline void powChain(const TComplex& w, int p, TComplex& r) noexcept {
    TComplex t;
    switch (p) {
    case 0: r = {1, 0}; break;
    case 1: r = w; break;
    case 2: CSqr(w, r); break;
    case 3: CCube(w, r); break;
    case 4: CSqr(w, t); CSqr(t, r); break;
    case 5: CSqr(w, t); CSqr(t, t); CMul(t, w, r); break;
    case 6: CCube(w, t); CSqr(t, r); break;
    case 8: CSqr(w, t); CSqr(t, t); CSqr(t, r); break;
    case 12: CCube(w, t); CSqr(t, t); CSqr(t, r); break;
    case 16: CSqr(w, t); CSqr(t, t); CSqr(t, t); CSqr(t, r); break;
    default: CPowInt(w, p, r); break;
    }
}

// w^p for any whole p by powChain; a negative p through the guarded reciprocal.
inline void powChainSigned(const TComplex& w, int p, TComplex& r) noexcept {
    if (p >= 0) {
        powChain(w, p, r);
    } else {
        TComplex t;
        powChain(w, -p, t);
        CRecip(t, r);
    }
}

}  // namespace kel
