#pragma once

// Helpers shared by the formula families: angle constants, polar coefficients,
// rotations and folds, Abs-mode folding, whole powers of z in the fixed orders the
// formulas are defined by, terms c·z^n, jets (a value with its derivatives) for
// analytic f'' and critical steps, and the parameter rows more than one family uses.
//
// A formula's picture depends on the exact order of its floating-point operations, so
// each power helper names its order and two helpers that compute the same power in
// different orders are not interchangeable: z·z differs from 1·z·z in the signs of
// zero parts, and a chain of squarings differs from repeated products in rounding.

#include "formulas/formula.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <string>
#include <utility>

namespace kel {

inline constexpr Extended kPi = std::numbers::pi_v<Extended>;
inline constexpr Extended kTwoPi = 2 * kPi;
inline constexpr Extended kDegToRad = kPi / 180;

// mag at an angle of `degrees`, as mag·cos and mag·sin.
inline TComplex polarDeg(Extended mag, Extended degrees) noexcept {
    const Extended a = degrees * kDegToRad;
    return {mag * std::cos(a), mag * std::sin(a)};
}

// A rotation of the plane by a fixed angle.
struct TRotation {
    Extended c = 1, s = 0;
    void set(Extended radians) noexcept {
        c = std::cos(radians);
        s = std::sin(radians);
    }
    void apply(Extended& x, Extended& y) const noexcept {
        const Extended nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    }
};

// Reflects v back into [-radius, radius] at the nearer edge (twoRadius = 2 radius).
inline void boxFold(Extended& v, Extended radius, Extended twoRadius) noexcept {
    if (v > radius)
        v = twoRadius - v;
    else if (v < -radius)
        v = -twoRadius - v;
}

// z folded by Abs mode `mode`; unchanged for a mode of 0 or below (off).
inline TComplex absFolded(TComplex z, int mode) noexcept {
    if (mode > 0) TFormula::ApplyAbsMode(z, mode);
    return z;
}

// The Abs mode a formula folds with in its hot path, read after setAbsMode: 0 when off.
inline int activeAbsMode(const TFormulaContext& ctx) noexcept { return ctx.AbsOn ? ctx.AbsMode : 0; }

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
// Room for the powers z^0 .. z^(N-1), of which powerTable fills those up to the degree
// in use and the formulas read no others. The room is left unset: zeroing every power at
// every step cost more than taking the powers.
template <int N>
class TPowerRoom {
public:
    TPowerRoom() noexcept {}
    operator TComplex*() noexcept { return std::launder(reinterpret_cast<TComplex*>(m_raw)); }

private:
    alignas(TComplex) unsigned char m_raw[N * sizeof(TComplex)];
};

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

// z^N for a real N fixed when a formula is prepared; the value CPowReal(z, N) gives, up
// to rounding, by the cheapest route N allows: a whole N (|N| <= 64) by binary powering,
// N = k + 1/2 by the principal square root times z^k, any other N in polar form. Every
// route gives 0 at |z|^2 = 0, as CPowReal does, and the principal branch (arg z in
// (-pi, pi], -pi for a negative real z with a negative zero Im).
class TRealExponent {
public:
    void set(Extended n) noexcept {
        m_n = n;
        m_half = n * 0.5L;
        const Extended twice = 2 * n;
        m_kind = kPolar;
        if (std::fabs(n) <= 64 && twice == std::floor(twice)) {
            m_whole = static_cast<int>(std::floor(n));
            m_kind = n == std::floor(n) ? kWhole : kHalf;
        }
    }
    Extended value() const noexcept { return m_n; }
    bool polar() const noexcept { return m_kind == kPolar; }

    // z^N, with q = |z|^2 already at hand.
    TComplex apply(const TComplex& z, Extended q) const noexcept {
        if (q == 0) return {0, 0};
        switch (m_kind) {
        case kWhole: return wholePower(z, m_whole);
        case kHalf: return wholePower(z, m_whole) * principalSqrt(z, q);
        default: return CPowPolar(q, XAtan2(z.Im, z.Re), m_n);
        }
    }
    void apply(const TComplex& z, TComplex& r) const noexcept { r = apply(z, z.Re * z.Re + z.Im * z.Im); }
    // The polar route with log |z|^2 and arg z shared between several exponents; q > 0.
    TComplex fromPolar(const TLogPair& logQ, Extended theta) const noexcept {
        const Extended m = XPowLog(logQ, m_half);
        Extended s, c;
        XSinCos(m_n * theta, s, c);
        return {m * c, m * s};
    }

private:
    enum TKind { kWhole, kHalf, kPolar };

    static TComplex wholePower(const TComplex& z, int k) noexcept {
        TComplex p;
        CPowInt(z, k < 0 ? -k : k, p);
        if (k >= 0) return p;
        TComplex r;
        CRecip(p, r);
        return r;
    }
    // The root with Re >= 0, Im taking the sign of z.Im; each part from the larger of
    // m + |Re| so that neither cancels.
    static TComplex principalSqrt(const TComplex& z, Extended q) noexcept {
        const Extended m = std::sqrt(q);
        if (z.Re >= 0) {
            const Extended s = std::sqrt((m + z.Re) * 0.5L);
            return {s, z.Im / (2 * s)};
        }
        Extended t = std::sqrt((m - z.Re) * 0.5L);
        if (std::signbit(z.Im)) t = -t;
        return {z.Im / (2 * t), t};
    }

    Extended m_n = 1, m_half = 0.5L;
    int m_whole = 1;
    TKind m_kind = kWhole;
};

// A value with its first and second derivative in z: the arithmetic of analytic f',
// f'' and f'/f'' for maps built from sums, products, quotients and functions.
struct TJet {
    TComplex v, d1, d2;
};

inline TJet jetVar(const TComplex& z) noexcept { return {z, {1, 0}, {0, 0}}; }
inline TJet jetConst(const TComplex& c) noexcept { return {c, {0, 0}, {0, 0}}; }
inline TJet operator+(const TJet& a, const TJet& b) noexcept { return {a.v + b.v, a.d1 + b.d1, a.d2 + b.d2}; }
inline TJet operator*(const TComplex& k, const TJet& a) noexcept { return {k * a.v, k * a.d1, k * a.d2}; }
inline TJet operator*(Extended k, const TJet& a) noexcept { return {k * a.v, k * a.d1, k * a.d2}; }
inline TJet operator*(const TJet& a, const TJet& b) noexcept {
    return {a.v * b.v, a.d1 * b.v + a.v * b.d1, a.d2 * b.v + 2 * (a.d1 * b.d1) + a.v * b.d2};
}
// a/b and its first derivative (a' - q b')/b only, for callers that need no f''.
inline TJet jetDivFirst(const TJet& a, const TJet& b) noexcept {
    TJet q;
    CDiv(a.v, b.v, q.v);
    CDiv(a.d1 - q.v * b.d1, b.v, q.d1);
    return q;
}
// a/b: q = a/b, q' = (a' - q b')/b, q'' = (a'' - 2 q' b' - q b'')/b.
inline TJet jetDiv(const TJet& a, const TJet& b) noexcept {
    TJet q = jetDivFirst(a, b);
    CDiv(a.d2 - 2 * (q.d1 * b.d1) - q.v * b.d2, b.v, q.d2);
    return q;
}
// g(a) from g, g' and g'' taken at a.v.
inline TJet jetChain(const TComplex& g0, const TComplex& g1, const TComplex& g2, const TJet& a) noexcept {
    return {g0, g1 * a.d1, g2 * sqr(a.d1) + g1 * a.d2};
}
// c·a^n with the conventions of termPow.
inline TJet jetTerm(Extended c, const TJet& a, int n) noexcept {
    if (n == 0) return jetConst({c, 0});
    return jetChain(termPow(c, a.v, n), termPow(c * n, a.v, n - 1), termPow(c * n * (n - 1), a.v, n - 2), a);
}
inline TJet jetSin(const TJet& a) noexcept {
    TComplex s, c;
    CSinCos(a.v, s, c);
    return jetChain(s, c, -s, a);
}
inline TJet jetCos(const TJet& a) noexcept {
    TComplex s, c;
    CSinCos(a.v, s, c);
    return jetChain(c, -s, -c, a);
}
inline TJet jetTan(const TJet& a) noexcept {
    TComplex t;
    CTan(a.v, t);
    const TComplex sec2{1 + t.Re * t.Re - t.Im * t.Im, 2 * t.Re * t.Im};
    return jetChain(t, sec2, 2 * (t * sec2), a);
}
inline TJet jetSinh(const TJet& a) noexcept {
    TComplex sh, ch;
    CSinhCosh(a.v, sh, ch);
    return jetChain(sh, ch, sh, a);
}
inline TJet jetExp(const TJet& a) noexcept {
    TComplex e;
    CExp(a.v, e);
    return jetChain(e, e, e, a);
}
inline TJet jetLn(const TJet& a) noexcept {
    TComplex l, r;
    CLn(a.v, l);
    CRecip(a.v, r);
    return jetChain(l, r, -sqr(r), a);
}
// The Newton step f'/f'' of the critical-point search.
inline void jetStep(const TJet& j, TComplex& r) noexcept { CDiv(j.d1, j.d2, r); }

// A number row stepping by one unit of its last decimal, as wide as its range needs.
inline TParamDef DecimalRow(std::string name, double minValue, double maxValue, double defValue,
                            int decPlaces = 4, bool wrap = false) {
    const auto digits = [](double v) {
        int n = 1;
        for (v = std::fabs(v); v >= 10; v /= 10) ++n;
        return n;
    };
    const int length = std::max(digits(minValue), digits(maxValue)) + (minValue < 0 ? 1 : 0) +
                       (decPlaces > 0 ? decPlaces + 1 : 0);
    return NumberRow(std::move(name), minValue, maxValue, defValue, std::pow(10.0, -decPlaces), decPlaces,
                     wrap ? 400 : 100, length, wrap);
}

// A real row over any range that steps like a coefficient row: 8 decimals, step 0.00001.
inline TParamDef CoefRangeRow(std::string name, double minValue, double maxValue, double defValue) {
    return NumberRow(std::move(name), minValue, maxValue, defValue, 0.00001, 8, 100, 13);
}

// An angle of 0..360 degrees with 5 decimals that wraps.
inline TParamDef FineAngleRow(std::string name) { return DecimalRow(std::move(name), 0, 360, 0, 5, true); }

inline TParamDef NoYesRow(std::string name, int defaultValue = 0) {
    return ListRow(std::move(name), 0, defaultValue, {"No", "Yes"});
}

}  // namespace kel
