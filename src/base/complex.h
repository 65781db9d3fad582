#pragma once

// Complex numbers in extended precision with guarded operations.
//
// Escape-time loops run every formula thousands of times per pixel; the guards
// (clamps and replacement values at overflow and division by zero) keep results
// finite so that bailout and convergence tests can still decide. Operations write
// into a caller-supplied result that must not alias an operand unless noted.

#include "base/xmath.h"

#include <cmath>

namespace kel {

using Extended = long double;

struct TComplex {
    Extended Re = 0;
    Extended Im = 0;

    friend bool operator==(const TComplex&, const TComplex&) = default;
};

inline constexpr Extended BIG_VALUE = 1e100L;
// e^250 and half of it: the caps of exp and of the hyperbolic functions.
inline const Extended kExp250 = std::exp(250.0L);
inline const Extended kHalfExp250 = kExp250 / 2;
// Beyond this magnitude sine and cosine are meaningless and replaced by (0, 1).
inline constexpr Extended kTrigLimit = 1e18L;

inline void CMake(Extended re, Extended im, TComplex& r) noexcept { r.Re = re; r.Im = im; }
inline TComplex CMake(Extended re, Extended im) noexcept { return TComplex{re, im}; }

inline void CAdd(const TComplex& a, const TComplex& b, TComplex& r) noexcept {
    r.Re = a.Re + b.Re;
    r.Im = a.Im + b.Im;
}
inline void CAddReal(const TComplex& a, Extended x, TComplex& r) noexcept {
    r.Re = a.Re + x;
    r.Im = a.Im;
}
inline void CSub(const TComplex& a, const TComplex& b, TComplex& r) noexcept {
    r.Re = a.Re - b.Re;
    r.Im = a.Im - b.Im;
}
inline void CMul(const TComplex& a, const TComplex& b, TComplex& r) noexcept {
    const Extended re = a.Re * b.Re - a.Im * b.Im;
    r.Im = a.Re * b.Im + a.Im * b.Re;
    r.Re = re;
}
inline void CScale(const TComplex& a, Extended x, TComplex& r) noexcept {
    r.Re = x * a.Re;
    r.Im = x * a.Im;
}
inline void CSqr(const TComplex& a, TComplex& r) noexcept {
    const Extended re = a.Re * a.Re - a.Im * a.Im;
    r.Im = 2 * a.Re * a.Im;
    r.Re = re;
}
inline void CCube(const TComplex& a, TComplex& r) noexcept {
    const Extended x2 = a.Re * a.Re, y2 = a.Im * a.Im;
    const Extended re = (x2 - 3 * y2) * a.Re;
    r.Im = (3 * x2 - y2) * a.Im;
    r.Re = re;
}

// Value-returning forms for formulas that read better as expressions; same arithmetic.
inline TComplex operator+(const TComplex& a, const TComplex& b) noexcept { return {a.Re + b.Re, a.Im + b.Im}; }
inline TComplex operator-(const TComplex& a, const TComplex& b) noexcept { return {a.Re - b.Re, a.Im - b.Im}; }
inline TComplex operator-(const TComplex& a) noexcept { return {-a.Re, -a.Im}; }
inline TComplex operator*(const TComplex& a, const TComplex& b) noexcept {
    return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}
inline TComplex operator*(Extended x, const TComplex& a) noexcept { return {x * a.Re, x * a.Im}; }
inline TComplex operator*(const TComplex& a, Extended x) noexcept { return {x * a.Re, x * a.Im}; }
inline TComplex sqr(const TComplex& a) noexcept { return {a.Re * a.Re - a.Im * a.Im, 2 * a.Re * a.Im}; }
inline Extended norm2(const TComplex& a) noexcept { return a.Re * a.Re + a.Im * a.Im; }

namespace detail {
inline Extended clampBig(Extended v) noexcept {
    if (!(v <= BIG_VALUE)) return BIG_VALUE;  // also catches NaN
    if (v < -BIG_VALUE) return -BIG_VALUE;
    return v;
}
inline void guardedSinCos(Extended x, Extended& s, Extended& c) noexcept {
    if (std::fabs(x) > kTrigLimit) {
        s = 0;
        c = 1;
    } else {
        XSinCos(x, s, c);
    }
}
}  // namespace detail

// Smith's division; each component of the quotient is clamped to +-1e100.
inline void CDiv(const TComplex& a, const TComplex& b, TComplex& r) noexcept {
    Extended re, im;
    if (std::fabs(b.Re) >= std::fabs(b.Im)) {
        if (b.Re == 0) {
            re = (a.Re + a.Im) * BIG_VALUE;
            im = (a.Im - a.Re) * BIG_VALUE;
        } else {
            const Extended q = b.Im / b.Re;
            const Extended d = 1 / (q * b.Im + b.Re);
            re = (q * a.Im + a.Re) * d;
            im = (a.Im - q * a.Re) * d;
        }
    } else {
        const Extended q = b.Re / b.Im;
        const Extended d = 1 / (q * b.Re + b.Im);
        re = (q * a.Re + a.Im) * d;
        im = (q * a.Im - a.Re) * d;
    }
    r.Re = detail::clampBig(re);
    r.Im = detail::clampBig(im);
}

inline void CRecip(const TComplex& b, TComplex& r) noexcept {
    if (std::fabs(b.Re) < std::fabs(b.Im)) {
        const Extended q = b.Re / b.Im;
        const Extended d = -1 / (q * b.Re + b.Im);
        r.Re = -q * d;
        r.Im = d;
    } else if (b.Re != 0) {
        const Extended q = b.Im / b.Re;
        const Extended d = 1 / (q * b.Im + b.Re);
        r.Re = d;
        r.Im = -q * d;
    } else {
        r.Re = BIG_VALUE;
        r.Im = -BIG_VALUE;
    }
}

inline void CRealDiv(Extended x, const TComplex& b, TComplex& r) noexcept {
    CRecip(b, r);
    r.Re *= x;
    r.Im *= x;
}

// Root in the closed upper half plane: Im >= 0, Re carries the sign of the input's Im.
inline void CSqrt(const TComplex& a, TComplex& r) noexcept {
    const Extended m = std::sqrt(a.Re * a.Re + a.Im * a.Im);
    const Extended s = std::sqrt((m + a.Re) * 0.5L);
    const Extended t = std::sqrt((m - a.Re) * 0.5L);
    r.Re = a.Im < 0 ? -s : s;
    r.Im = t;
}

inline void CExp(const TComplex& a, TComplex& r) noexcept {
    const Extended e = a.Re > 250 ? kExp250 : XExp(a.Re);
    Extended s, c;
    detail::guardedSinCos(a.Im, s, c);
    r.Re = e * c;
    r.Im = e * s;
}

namespace detail {
// sinh x and cosh x from e^x and e^-x, which expPair gives; beyond +-250 both are held
// at half of e^250, as the polar helpers hold the exponential.
template <class ExpPair>
inline void sinhCoshBy(Extended x, Extended& sh, Extended& ch, ExpPair expPair) noexcept {
    if (x == 0) {
        sh = 0;
        ch = 1;
    } else if (x > 250) {
        sh = ch = kHalfExp250;
    } else if (x < -250) {
        sh = -kHalfExp250;
        ch = kHalfExp250;
    } else {
        Extended p, q;
        expPair(x, p, q);
        sh = (p - q) * 0.5L;
        ch = (p + q) * 0.5L;
    }
}
}  // namespace detail

inline void SinhCoshReal(Extended x, Extended& sh, Extended& ch) noexcept {
    detail::sinhCoshBy(x, sh, ch, [](Extended v, Extended& p, Extended& q) {
        p = XExp(v);
        q = 1 / p;
    });
}

// cos z and sin z through the C library's sin, cos and exp, as the helpers above were
// before they took base/xmath.h: for the maps whose default pictures turn on the last bit
// of these values (the boundary of Zinco's basins).
inline void CSinCosLibrary(const TComplex& a, TComplex& sinR, TComplex& cosR) noexcept {
    Extended s = 0, c = 1, sh, ch;
    if (!(std::fabs(a.Re) > kTrigLimit)) {
        s = std::sin(a.Re);
        c = std::cos(a.Re);
    }
    detail::sinhCoshBy(a.Im, sh, ch, [](Extended v, Extended& p, Extended& q) {
        p = std::exp(v);
        q = std::exp(-v);
    });
    sinR.Re = s * ch;
    sinR.Im = c * sh;
    cosR.Re = c * ch;
    cosR.Im = -s * sh;
}

inline void CSin(const TComplex& a, TComplex& r) noexcept {
    Extended s, c, sh, ch;
    detail::guardedSinCos(a.Re, s, c);
    SinhCoshReal(a.Im, sh, ch);
    r.Re = s * ch;
    r.Im = c * sh;
}
inline void CCos(const TComplex& a, TComplex& r) noexcept {
    Extended s, c, sh, ch;
    detail::guardedSinCos(a.Re, s, c);
    SinhCoshReal(a.Im, sh, ch);
    r.Re = c * ch;
    r.Im = -s * sh;
}
inline void CSinCos(const TComplex& a, TComplex& sinR, TComplex& cosR) noexcept {
    Extended s, c, sh, ch;
    detail::guardedSinCos(a.Re, s, c);
    SinhCoshReal(a.Im, sh, ch);
    sinR.Re = s * ch;
    sinR.Im = c * sh;
    cosR.Re = c * ch;
    cosR.Im = -s * sh;
}
inline void CSinh(const TComplex& a, TComplex& r) noexcept {
    Extended s, c, sh, ch;
    detail::guardedSinCos(a.Im, s, c);
    SinhCoshReal(a.Re, sh, ch);
    r.Re = sh * c;
    r.Im = ch * s;
}
inline void CSinhCosh(const TComplex& a, TComplex& sinhR, TComplex& coshR) noexcept {
    Extended s, c, sh, ch;
    detail::guardedSinCos(a.Im, s, c);
    SinhCoshReal(a.Re, sh, ch);
    sinhR.Re = sh * c;
    sinhR.Im = ch * s;
    coshR.Re = ch * c;
    coshR.Im = sh * s;
}

inline void CTan(const TComplex& a, TComplex& r) noexcept {
    Extended s, c;
    detail::guardedSinCos(2 * a.Re, s, c);
    if (std::fabs(a.Im) > 250) {
        r.Re = 0;
        r.Im = a.Im > 0 ? 1 : -1;
        return;
    }
    Extended sh, ch;
    SinhCoshReal(2 * a.Im, sh, ch);
    const Extended den = c + ch;
    Extended g;
    if (std::fabs(den) <= 1e-100L)
        g = den > 0 ? BIG_VALUE : -BIG_VALUE;
    else
        g = 1 / den;
    r.Re = s * g;
    r.Im = sh * g;
}

inline void CLn(const TComplex& a, TComplex& r) noexcept {
    const Extended q = a.Re * a.Re + a.Im * a.Im;
    if (q < 3e-1451L) {
        r.Re = -1670;
        r.Im = 0;
        return;
    }
    const Extended im = XAtan2(a.Im, a.Re);
    r.Re = 0.5L * XLog(q);
    r.Im = im;
}

inline void CArcSinh(const TComplex& a, TComplex& r) noexcept {
    const TComplex w{a.Re * a.Re - a.Im * a.Im + 1, 2 * a.Re * a.Im};
    TComplex s;
    CSqrt(w, s);
    const TComplex t{s.Re + a.Re, s.Im + a.Im};
    CLn(t, r);
}

// Triangle wave of period 4 and amplitude 1; TriWave(x*2/pi) is a piecewise-linear sin x.
inline Extended TriWave(Extended x) noexcept {
    if (std::fabs(x) > 1e15L) return 0;
    std::int64_t n;
    const Extended k = XRoundInt(x / 2, n);
    const bool even = (n & 1) == 0;
    return even ? x - 2 * k : 2 * k - x;
}

// z^n for a real n from q = |z|^2 and theta = arg z, for maps that take several
// powers of one z; 0 when q = 0.
inline TComplex CPowPolar(Extended q, Extended theta, Extended n) noexcept {
    if (q == 0) return {0, 0};
    const Extended m = XPow(q, n * 0.5L);
    Extended s, c;
    XSinCos(n * theta, s, c);
    return {m * c, m * s};
}

// z^n for a real n in polar form; 0 when z = 0.
inline void CPowReal(const TComplex& z, Extended n, TComplex& r) noexcept {
    const Extended q = z.Re * z.Re + z.Im * z.Im;
    r = q == 0 ? TComplex{0, 0} : CPowPolar(q, XAtan2(z.Im, z.Re), n);
}

// z^n for a whole n >= 0 by squarings and products, never through logarithms.
inline void CPowInt(const TComplex& z, int n, TComplex& r) noexcept {
    TComplex base = z, acc{1, 0};
    while (n > 0) {
        if (n & 1) acc = acc * base;
        n >>= 1;
        if (n) base = sqr(base);
    }
    r = acc;
}

// Inversion in the unit circle, z/|z|^2 in place, kept finite at 0 by a tiny guard.
inline void CInvertGuarded(TComplex& z) noexcept {
    const Extended q = z.Re * z.Re + z.Im * z.Im + 1e-40L;
    z.Re /= q;
    z.Im /= q;
}

inline bool IsFinite(const TComplex& z) noexcept { return std::isfinite(z.Re) && std::isfinite(z.Im); }

}  // namespace kel
