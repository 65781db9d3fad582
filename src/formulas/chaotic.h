#pragma once

// Hybrid and chaotic formulas: powers whose folds and added terms switch with the
// iteration number, folding and warping maps, attractor maps, and curve formulas whose
// orbit traces a fixed curve per pixel.

#include "base/xmath.h"
#include "formulas/formula.h"
#include "formulas/formula_helpers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <math.h>
#include <memory>
#include <vector>

namespace kel {

namespace chaotic {

using kel::kDegToRad;
using kel::kPi;
using kel::kTwoPi;

// The elementary functions of this family, in one place so that their implementation
// can be exchanged for the whole family at once. SinCos gives exactly the values of Sin
// and Cos of the same argument, for about the price of one of them.
inline Extended Sin(Extended x) noexcept { return XSin(x); }
inline Extended Cos(Extended x) noexcept { return XCos(x); }
inline void SinCos(Extended x, Extended& s, Extended& c) noexcept { XSinCos(x, s, c); }
inline Extended Tan(Extended x) noexcept { return XTan(x); }
inline Extended Atan2(Extended y, Extended x) noexcept { return XAtan2(y, x); }

// Whether a whole number is odd, as fmod(v, 2) != 0 decides it (so NaN and infinity
// count as odd), without fmod's loop for the usual small values.
inline bool IsOddWhole(Extended v) noexcept {
    if (std::fabs(v) < 0x1p62L) return (static_cast<long long>(v) & 1) != 0;
    return std::fmod(v, 2.0L) != 0;
}

// The slope of TriWave at x: +1 on the rising and -1 on the falling half of each
// period, 0 where TriWave gives up (|x| > 1e15).
inline Extended TriWaveSlope(Extended x) noexcept {
    if (std::fabs(x) > 1e15L) return 0;
    return IsOddWhole(std::rint(x / 2)) ? -1 : 1;
}

// Largest curve table the curve formulas build: the top of the iterations field.
inline constexpr int kMaxCurveIter = 4194304;

// 2·TriWave(x) clamped to [-1, 1].
inline Extended ClipTriWave(Extended x) noexcept {
    const Extended v = 2 * TriWave(x);
    return v > 1 ? 1 : (v < -1 ? -1 : v);
}

// Sawtooth of period 1: rises from 0 to 1 over 10/11 of the period, falls back over 1/11.
inline Extended SawWave(Extended x) noexcept {
    const Extended f = x - std::rint(x - 0.499999999999999L);
    const Extended v = 1.1L * f;
    return v <= 1 ? v : 11 - 10 * v;
}

// A repeatable value in [0, 1) from two integers (xxHash32 mixing); replaces a random
// generator so that switched steps are the same on every thread and every run.
inline double SeedHash(std::int32_t n, std::int32_t seed) noexcept {
    std::uint32_t h = static_cast<std::uint32_t>(seed) + 0x165667B1u + 8u +
                      static_cast<std::uint32_t>(n) * 0xC2B2AE3Du;
    h = std::rotl(h, 17) * 0x27D4EB2Fu;
    h = (h ^ (h >> 15)) * 0x85EBCA77u;
    h = (h ^ (h >> 13)) * 0xC2B2AE3Du;
    h ^= h >> 16;
    return static_cast<double>(h & 0xFFFFFFu) * (1.0 / 16777216.0);
}

// Denominator of the first fraction within 1/D of x (0 <= x <= 0.5) met by an
// alternating mediant descent; bounded in steps and in the size of the fractions.
int RationalDenominator(double x, int D) noexcept;

// Point n of a curve table of length M + 1. Indices beyond the table wrap with period M
// (the curves close over M iterations), so a caller iterating further never reads
// outside it; an empty table gives the origin.
inline const TComplex& CurvePoint(const std::vector<TComplex>& pts, int n) noexcept {
    if (static_cast<size_t>(n) < pts.size()) return pts[static_cast<size_t>(n)];
    static const TComplex origin{};
    if (pts.size() < 2) return origin;
    const long long period = static_cast<long long>(pts.size()) - 1;
    long long i = n % period;
    if (i < 0) i += period;
    return pts[static_cast<size_t>(i)];
}

// (cos, sin) of n·step for n = 0..count-1, filled once by Prepare and shared read-only
// by the clones of the formula that filled it.
using TTurnTable = std::shared_ptr<const std::vector<TComplex>>;
inline constexpr int kMaxTurnTable = 1 << 16;
TTurnTable MakeTurnTable(Extended step, int count);

// The turn by angle n·step + (the angle of (c0, s0)): from the table when n is in it,
// else from SinCos.
inline void TurnAt(const TTurnTable& table, int n, Extended step, Extended angle0, Extended c0, Extended s0,
                   Extended& c, Extended& s) noexcept {
    if (table && n >= 0 && static_cast<size_t>(n) < table->size()) {
        const TComplex& t = (*table)[static_cast<size_t>(n)];
        c = t.Re * c0 - t.Im * s0;
        s = t.Im * c0 + t.Re * s0;
    } else {
        SinCos(n * step + angle0, s, c);
    }
}

// Squared distance from p to the segment a..b; to a when the segment is empty.
inline Extended SegmentDist2(const TComplex& a, const TComplex& b, const TComplex& p) noexcept {
    const TComplex e = b - a;
    const Extended len = norm2(e);
    const Extended t = (p.Re - a.Re) * e.Re + (p.Im - a.Im) * e.Im;
    TComplex q;
    if (len == 0 || t < 0)
        q = a;
    else if (t / len > 1)
        q = b;
    else
        q = a + (t / len) * e;
    return norm2(q - p);
}

// Moves the point by bounded displacements; shared by Gnarls and RotoGnarl.
// Functions: 1 sin, 2 triangle, 3 cos, 4 tan.
struct TGnarlStep {
    Extended A = 0, A2 = 0, Alpha = 0, Beta = 0, GyreFreq = 0, BoxFreq = 0;
    bool GyreOn = false, BoxOn = false;
    int F1 = 1, F2 = 1, F3 = 1;

    static Extended fn(int f, Extended t) noexcept {
        switch (f) {
        case 2: return TriWave(t * (2 / kPi));
        case 3: return Cos(t);
        case 4: return Tan(t);
        default: return Sin(t);
        }
    }
    // fn(f, t), the same value, and its derivative d in t.
    static Extended fnD(int f, Extended t, Extended& d) noexcept {
        Extended s, c;
        switch (f) {
        case 2: {
            const Extended u = t * (2 / kPi);
            d = TriWaveSlope(u) * (2 / kPi);
            return TriWave(u);
        }
        case 3:
            SinCos(t, s, c);
            d = -s;
            return c;
        case 4: {
            const Extended v = Tan(t);
            d = 1 + v * v;
            return v;
        }
        default:
            SinCos(t, s, c);
            d = c;
            return s;
        }
    }
    // cos(freq·v) and its derivative in v.
    static Extended cosD(Extended freq, Extended v, Extended& d) noexcept {
        Extended s, c;
        SinCos(freq * v, s, c);
        d = -freq * s;
        return c;
    }
    Extended g(Extended t) const noexcept { return fn(F2, Alpha * (t + fn(F3, Beta * t))); }
    // g(t), the same value, and g'(t).
    Extended gD(Extended t, Extended& d) const noexcept {
        Extended d3, d2;
        const Extended v = fnD(F2, Alpha * (t + fnD(F3, Beta * t, d3)), d2);
        d = d2 * Alpha * (1 + d3 * Beta);
        return v;
    }
    void apply(Extended& x, Extended& y) const noexcept {
        Extended bx = 1, by = 1, gx = 1, gy = 1;
        if (BoxOn) {
            bx = Cos(BoxFreq * x);
            by = Cos(BoxFreq * y);
        }
        if (GyreOn) {
            gx = Cos(GyreFreq * x);
            gy = Cos(GyreFreq * y);
        }
        const Extended nx = x - A * bx * fn(F1, gx * g(y) + y);
        y = y + A2 * by * fn(F1, gy * g(x) + x);
        x = nx;
    }
    // apply() with the same values, and the tangent (dx, dy) carried through its
    // Jacobian; sin and cos of each argument come from one SinCos.
    void applyTangent(Extended& x, Extended& y, Extended& dx, Extended& dy) const noexcept {
        Extended bx = 1, by = 1, gx = 1, gy = 1, dbx = 0, dby = 0, dgx = 0, dgy = 0;
        if (BoxOn) {
            bx = cosD(BoxFreq, x, dbx);
            by = cosD(BoxFreq, y, dby);
        }
        if (GyreOn) {
            gx = cosD(GyreFreq, x, dgx);
            gy = cosD(GyreFreq, y, dgy);
        }
        Extended dgY, dgX, d1x, d1y;
        const Extended gY = gD(y, dgY), gX = gD(x, dgX);
        const Extended f1x = fnD(F1, gx * gY + y, d1x);
        const Extended f1y = fnD(F1, gy * gX + x, d1y);
        const Extended nx = x - A * bx * f1x;
        const Extended ny = y + A2 * by * f1y;
        const Extended ndx = dx - A * (dbx * dx * f1x + bx * d1x * (dgx * dx * gY + (gx * dgY + 1) * dy));
        const Extended ndy = dy + A2 * (dby * dy * f1y + by * d1y * (dgy * dy * gX + (gy * dgX + 1) * dx));
        x = nx;
        y = ny;
        dx = ndx;
        dy = ndy;
    }
    // The Jacobian at (x, y) applied to the tangent (dx, 0), with only the functions
    // that this needs: half of those of apply() when box and gyre are off.
    void tangentX(Extended x, Extended y, Extended& dx, Extended& dy) const noexcept {
        Extended ndx = dx;
        if (BoxOn || GyreOn) {
            Extended bx = 1, gx = 1, dbx = 0, dgx = 0, d1x;
            if (BoxOn) bx = cosD(BoxFreq, x, dbx);
            if (GyreOn) gx = cosD(GyreFreq, x, dgx);
            const Extended gY = g(y);
            const Extended f1x = fnD(F1, gx * gY + y, d1x);
            ndx = dx - A * (dbx * dx * f1x + bx * d1x * (dgx * dx * gY));
        }
        Extended by = 1, gy = 1, dgX, d1y;
        if (BoxOn) by = Cos(BoxFreq * y);
        if (GyreOn) gy = Cos(GyreFreq * y);
        const Extended gX = gD(x, dgX);
        fnD(F1, gy * gX + x, d1y);
        dy = A2 * (by * d1y * ((gy * dgX + 1) * dx));
        dx = ndx;
    }
};

// The slope of the real part of an Abs-mode fold along the real axis (mode 0 or below:
// off). The imaginary part of every fold is independent of the real one.
inline Extended AbsFoldSlopeRe(Extended x, int mode) noexcept {
    if (mode == 1 || mode == 2) return x < 0 ? -1 : 1;
    if (mode >= 4) return x + 1 < 0 ? -1 : 1;
    return 1;
}

// A point and, when Tangent, a tangent vector carried through the same maps: the
// Jacobian of the steps applied to (DX, DY). Starting from the tangent (1, 0) this
// gives the derivative along the real axis, the limit of the engine's forward
// difference.
template <bool Tangent>
struct TKaleidoPoint {
    Extended X, Y, DX = 1, DY = 0;

    void scale(Extended k) noexcept {
        X = X * k;
        Y = Y * k;
        if constexpr (Tangent) {
            DX = DX * k;
            DY = DY * k;
        }
    }
    void rotate(const TRotation& r) noexcept {
        r.apply(X, Y);
        if constexpr (Tangent) r.apply(DX, DY);
    }
    // z / (|z|² + 1e-40), as CInvertGuarded.
    void invert() noexcept {
        const Extended q = X * X + Y * Y + 1e-40L;
        if constexpr (Tangent) {
            const Extended k = 2 * (X * DX + Y * DY) / q;
            DX = (DX - X * k) / q;
            DY = (DY - Y * k) / q;
        }
        X /= q;
        Y /= q;
    }
};

// The kaleidoscope steps shared by Kaleidor and Alkaleid.
struct TKaleidoSteps {
    Extended Scale = 1;
    int Sectors = 0;
    Extended FoldRadius = 0, FoldRadius2 = 0;
    bool FoldOn = false;
    TRotation Rotate, Angle1, Angle2;
    bool RotateOn = false, Angle1On = false, Angle2On = false;
    Extended Offset1 = 0, Offset2 = 0;

    void prepare(const TFormulaContext& ctx);

    // Turns the point into the first of Sectors sectors, mirrored in every second one.
    template <bool Tangent>
    void mirror(TKaleidoPoint<Tangent>& p) const noexcept {
        const Extended theta = Atan2(p.Y, p.X);
        Extended a = theta / kTwoPi;
        const bool below = a < 0;
        if (below) a = 1 - a;
        const Extended ma = Sectors * a;
        const Extended b = std::rint(ma - 0.499999999999999L);
        Extended f = ma - b;
        const bool odd = IsOddWhole(b);
        if (odd) f = 1 - f;
        TRotation r;
        SinCos(f * kTwoPi / Sectors - theta, r.s, r.c);
        if constexpr (Tangent) {
            // The new argument is theta plus a constant (a rotation) or a constant
            // minus theta (a reflection, z -> e^(iK)·conj(z) with e^(iK) the rotation
            // times (z/|z|)²).
            const Extended r2 = p.X * p.X + p.Y * p.Y;
            if (below != odd && r2 > 0) {
                const Extended ux = (p.X * p.X - p.Y * p.Y) / r2, uy = 2 * p.X * p.Y / r2;
                const Extended tx = ux * p.DX + uy * p.DY;
                p.DY = uy * p.DX - ux * p.DY;
                p.DX = tx;
            }
        }
        p.rotate(r);
    }
    template <bool Tangent>
    void fold(TKaleidoPoint<Tangent>& p) const noexcept {
        foldAxis<Tangent>(p.X, p.DX);
        foldAxis<Tangent>(p.Y, p.DY);
    }
    // Rotation about the point (offset, 0).
    template <bool Tangent>
    static void rotateAbout(TKaleidoPoint<Tangent>& p, const TRotation& r, Extended offset) noexcept {
        Extended u = p.X - offset;
        r.apply(u, p.Y);
        p.X = offset + u;
        if constexpr (Tangent) r.apply(p.DX, p.DY);
    }

private:
    // boxFold of one coordinate; the fold reverses its tangent component.
    template <bool Tangent>
    void foldAxis(Extended& v, Extended& dv) const noexcept {
        if (v > FoldRadius) {
            v = FoldRadius2 - v;
            if constexpr (Tangent) dv = -dv;
        } else if (v < -FoldRadius) {
            v = -FoldRadius2 - v;
            if constexpr (Tangent) dv = -dv;
        }
    }
};

}  // namespace chaotic

// z^N with a fold and an added constant that switch on and off with the iteration
// number (even, odd, always or by a seeded hash).
class TFAlternator final : public TFormulaT<TFAlternator> {
public:
    static constexpr int ID = 54;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        const int n = IterIndex;
        TComplex w = z;
        if (foldsAt(n)) ApplyAbsMode(w, 1);
        powChainSigned(w, m_power, r);
        if (addsAAt(n)) {
            r.Re += m_aRe;
            r.Im += m_aIm;
        }
    }
    // N·z^(N-1); the A term is ignored.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_fold != 0) {
            numDerivative(z, r);
            return;
        }
        TComplex t;
        if (m_power > 0) {
            powChain(z, m_power - 1, t);
            CScale(t, m_power, r);
        } else {
            powChain(z, 1 - m_power, t);
            CRealDiv(m_power, t, r);
        }
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = m_power >= 1 ? z : -z; }

private:
    bool foldsAt(int n) const noexcept {
        switch (m_fold) {
        case 1: return (n & 1) == 0;
        case 2: return (n & 1) != 0;
        case 3: return true;
        case 4: return chaotic::SeedHash(n, m_seed) > 0.5;
        default: return false;
        }
    }
    bool addsAAt(int n) const noexcept {
        switch (m_alternate) {
        case 0: return (n & 1) == 0;
        case 1: return (n & 1) != 0;
        case 2: return chaotic::SeedHash(n & 127, m_seed + 54687) > 0.5;
        default: return false;
        }
    }

    int m_power = 2;
    int m_fold = 0;
    int m_alternate = 0;
    int m_seed = 0;
    Extended m_aRe = 0, m_aIm = 0;
};

// z^N plus a coupling term A·z^M added at iterations whose spacing grows by a step
// that itself grows after every kick.
class TFCouplingLoops final : public TFormulaT<TFCouplingLoops> {
public:
    static constexpr int ID = 55;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    int KickCount = 0;
    int KickInterval = 0;
    int KickStep = 0;

    void resetOrbit(const TComplex&) noexcept {
        OrbitValue = -1.0;
        KickCount = 0;
        KickInterval = m_interval0;
        KickStep = m_step0;
    }
    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        powChain(w, m_n, r);
        if (IterIndex < m_start) return;
        if (KickCount < INT_MAX) ++KickCount;
        if (!m_coupling || KickInterval >= KickCount) return;
        TComplex wm, t;
        powChainSigned(w, m_m, wm);
        CMul(m_a, wm, t);
        r.Re += t.Re;
        r.Im += t.Im;
        KickCount = 0;
        KickInterval = saturate(std::llabs(static_cast<long long>(KickInterval) + KickStep));
        KickStep = saturate(static_cast<long long>(KickStep) + m_accel);
    }
    // Both derivatives use the unfolded z; the coupling term counts when the next
    // Iterate kicks.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        TComplex t;
        powChain(z, m_n - 1, t);
        CScale(t, m_n, r);
        if (kicksNext() && m_m != 0) {
            TComplex u;
            powChainSigned(z, m_m - 1, t);
            CMul(m_a, t, u);
            r.Re += m_m * u.Re;
            r.Im += m_m * u.Im;
        }
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        TComplex t;
        powChain(z, m_n - 2, t);
        CScale(t, static_cast<Extended>(m_n) * (m_n - 1), r);
        const int mm = m_m * (m_m - 1);
        if (kicksNext() && mm != 0) {
            TComplex u;
            powChainSigned(z, m_m - 2, t);
            CMul(m_a, t, u);
            r.Re += mm * u.Re;
            r.Im += mm * u.Im;
        }
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    // KickCount never exceeds KickInterval between calls while the interval is not
    // negative, so this is the "count equals interval" test.
    bool kicksNext() const noexcept {
        return m_coupling && IterIndex >= m_start && KickCount >= KickInterval;
    }
    static int saturate(long long v) noexcept {
        return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    }

    int m_n = 2, m_m = 1;
    TComplex m_a{};
    bool m_coupling = false;
    int m_interval0 = 0, m_step0 = 0, m_accel = 0;
    int m_absMode = 0;
    int m_start = 0;
};

// Each coordinate moved by a function of the other (Pickover's gnarl).
class TFGnarl final : public TFormulaT<TFGnarl> {
public:
    static constexpr int ID = 24;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        m_step.apply(w.Re, w.Im);
        r = w;
    }
    // The derivative along the real axis, which the forward difference approximates.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        const TComplex w = absFolded(z, m_absMode);
        Extended dx = chaotic::AbsFoldSlopeRe(z.Re, m_absMode), dy = 0;
        m_step.tangentX(w.Re, w.Im, dx, dy);
        r = {dx, dy};
    }
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        TComplex w = absFolded(z, m_absMode);
        Extended dx = chaotic::AbsFoldSlopeRe(z.Re, m_absMode), dy = 0;
        m_step.applyTangent(w.Re, w.Im, dx, dy);
        r = w;
        d = {dx, dy};
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    chaotic::TGnarlStep m_step;
    int m_absMode = 0;
};

// Gnarls with one function for all three, after a scale and a rotation.
class TFRotoGnarl final : public TFormulaT<TFRotoGnarl> {
public:
    static constexpr int ID = 30;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        Extended x = m_scale * w.Re, y = m_scale * w.Im;
        m_rotate.apply(x, y);
        m_step.apply(x, y);
        r = {x, y};
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    Extended m_scale = 1;
    TRotation m_rotate;
    chaotic::TGnarlStep m_step;
    int m_absMode = 0;
};

// The real part displaced by up to two waves along a blend of the coordinates.
class TFWavers final : public TFormulaT<TFWavers> {
public:
    static constexpr int ID = 28;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        Extended x = m_scale * w.Re, y = m_scale * w.Im;
        m_rotate.apply(x, y);
        const Extended d = (x - y) * m_mode + y;
        Extended shift = 0;
        if (m_wave1On) shift += wave(d * m_freq1) * m_amount1;
        if (m_wave2On) shift += wave(d * m_freq2) * m_amount2;
        if (m_modOn) shift *= chaotic::Cos(chaotic::kTwoPi * m_modFreq * y);
        r = {x + shift, y};
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    Extended wave(Extended t) const noexcept {
        switch (m_shape) {
        case 2: {
            const Extended s = chaotic::Sin(chaotic::kTwoPi * t);
            return s * s * s;
        }
        case 3: return std::fabs(chaotic::Sin(chaotic::kPi * t));
        case 4: return chaotic::SawWave(t);
        default: return chaotic::Sin(chaotic::kTwoPi * t);
        }
    }

    Extended m_scale = 1;
    TRotation m_rotate;
    Extended m_amount1 = 0, m_freq1 = 0, m_amount2 = 0, m_freq2 = 0;
    bool m_wave1On = false, m_wave2On = false;
    int m_shape = 1;
    Extended m_mode = 0;
    bool m_modOn = false;
    Extended m_modFreq = 0;
    int m_absMode = 0;
};

// The operations of a kaleidoscope formula F from its step<Tangent>(z), which gives the
// moved point and, with Tangent, the direction (1, 0) carried through the same steps.
// The steps are rotations, reflections, folds and scalings, so that tangent is the
// derivative along the real axis exactly.
template <class F>
class TKaleidoFormulaT : public TFormulaT<F> {
public:
    using TFormulaT<F>::TFormulaT;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        const auto p = this->self().template step<false>(z);
        r = {p.X, p.Y};
    }
    void derivative(const TComplex& z, TComplex& r) noexcept {
        const auto p = this->self().template step<true>(z);
        r = {p.DX, p.DY};
    }
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        const auto p = this->self().template step<true>(z);
        r = {p.X, p.Y};
        d = {p.DX, p.DY};
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }
};

// Kaleidoscope: scale, mirror sectors, box fold and rotations, optionally inside an
// inversion.
class TFKaleidor final : public TKaleidoFormulaT<TFKaleidor> {
public:
    static constexpr int ID = 42;
    using TKaleidoFormulaT::TKaleidoFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

private:
    friend class TKaleidoFormulaT<TFKaleidor>;
    template <bool Tangent>
    chaotic::TKaleidoPoint<Tangent> step(const TComplex& z) const noexcept {
        using Steps = chaotic::TKaleidoSteps;
        chaotic::TKaleidoPoint<Tangent> p{z.Re, z.Im};
        if (m_inversion) p.invert();
        p.scale(m_k.Scale);
        if (m_k.Sectors >= 1) m_k.mirror(p);
        if (m_k.FoldOn) m_k.fold(p);
        if (m_k.RotateOn) p.rotate(m_k.Rotate);
        const bool even = (IterIndex & 1) == 0;
        if (m_k.Angle1On && (m_bothAngles || even)) Steps::rotateAbout(p, m_k.Angle1, m_k.Offset1);
        if (m_k.Angle2On && (m_bothAngles || !even)) Steps::rotateAbout(p, m_k.Angle2, m_k.Offset2);
        if (m_inversion) p.invert();
        return p;
    }

    chaotic::TKaleidoSteps m_k;
    bool m_inversion = false;
    bool m_bothAngles = true;
};

// Kaleidor's steps without inversion, each switchable per iteration by a seeded hash.
class TFAlkaleid final : public TKaleidoFormulaT<TFAlkaleid> {
public:
    static constexpr int ID = 56;
    using TKaleidoFormulaT::TKaleidoFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

private:
    friend class TKaleidoFormulaT<TFAlkaleid>;
    template <bool Tangent>
    chaotic::TKaleidoPoint<Tangent> step(const TComplex& z) const noexcept {
        using chaotic::SeedHash;
        using Steps = chaotic::TKaleidoSteps;
        const auto g = static_cast<std::int32_t>(static_cast<std::uint32_t>(IterIndex) & m_mask);
        chaotic::TKaleidoPoint<Tangent> p{z.Re, z.Im};
        p.scale(m_k.Scale);
        const bool mirrorFold = !(m_switchMirror || m_switchFold) || SeedHash(g, m_seed) > 0.5;
        if (m_k.Sectors >= 1 && (!m_switchMirror || mirrorFold)) m_k.mirror(p);
        if (m_k.FoldOn && (!m_switchFold || mirrorFold)) m_k.fold(p);
        if (m_k.RotateOn && (!m_switchRotate || SeedHash(g, m_seed + 12345) > 0.5)) p.rotate(m_k.Rotate);
        if (m_k.Angle1On && (!m_switchAngle1 || SeedHash(g, m_seed + 23456) > 0.5))
            Steps::rotateAbout(p, m_k.Angle1, m_k.Offset1);
        if (m_k.Angle2On && (!m_switchAngle2 || SeedHash(g, m_seed + 34567) > 0.5))
            Steps::rotateAbout(p, m_k.Angle2, m_k.Offset2);
        return p;
    }

    chaotic::TKaleidoSteps m_k;
    std::int32_t m_seed = 0;
    std::uint32_t m_mask = 0xFFFFFF;
    bool m_switchMirror = false, m_switchFold = false, m_switchRotate = false;
    bool m_switchAngle1 = false, m_switchAngle2 = false;
};

// A triangle reflection group (p, q, r) folding the point into one tile of a
// spherical, flat or hyperbolic tiling, with an optional local warp.
class TFHypertile final : public TFormulaT<TFHypertile> {
public:
    static constexpr int ID = 48;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    // The folded point in the three-dimensional model of the tiling.
    double X = 0, Y = 0, W = 0;
    bool Active = false;

    void resetOrbit(const TComplex& z) noexcept {
        X = static_cast<double>(z.Re);
        Y = static_cast<double>(z.Im);
        W = 0;
        double d = X * X + Y * Y;
        if (m_mirror && m_k != 0 && d > 1.00000001) {
            X /= d;
            Y /= d;
            d = 1 / d;
        }
        // Points on or outside the unit circle of a curved tiling stay unfolded.
        Active = d < 0.9999999 || m_k == 0;
        if (Active) {
            if (m_k < 0) {
                const double f = 1 / (1 - d);
                X = 2 * X * f;
                Y = 2 * Y * f;
                W = f * (d + 1);
            } else if (m_k == 0) {
                W = 1;
            } else {
                W = std::sqrt(1 - d);
            }
        }
        OrbitValue = -1.0;
    }
    // Reads the stored point, not z: the engine's c only shifts the reported value.
    void iterate(const TComplex& z, TComplex& r) noexcept {
        if (!Active) {
            r = z;
            return;
        }
        double x = X, y = Y, w = W;
        if (m_warpOn) {
            x -= m_posX;
            y -= m_posY;
            if (std::fabs(x) < m_radius && std::fabs(y) < m_radius) warp(x, y);
            x += m_posX;
            y += m_posY;
        }
        for (const auto& m : m_mirrors) {
            const double g = 2 * (x * m[0] + y * m[1] + w * m[2]);
            if (g < 0) {
                x -= m[0] * g;
                y -= m[1] * g;
                w -= m_k * m[2] * g;
            }
        }
        X = x;
        Y = y;
        W = w;
        r = {x, y};
    }
    void derivative(const TComplex&, TComplex& r) noexcept { r = {1, 0}; }
    // Iterate is constant in z (active) or the identity (inactive), so the second
    // difference is zero; computed directly to leave the orbit state alone.
    void secondDerivative(const TComplex&, TComplex& r) noexcept { r = {0, 0}; }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    static double signedSqr(double v) noexcept { return v * std::fabs(v); }
    static void rotate(double& x, double& y, double angle) noexcept {
        const double c = std::cos(angle), s = std::sin(angle);
        const double nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    }
    void warp(double& x, double& y) const noexcept;

    int m_k = 0;  // curvature: 1 spherical, 0 flat, -1 hyperbolic
    bool m_mirror = true;
    int m_warpType = 1;
    bool m_warpOn = false;
    double m_amount = 0, m_radius = 1, m_u = 0.5, m_piU = 0, m_spin = 8;
    double m_posX = 0, m_posY = 0;
    double m_mirrors[3][3] = {};
};

// Gumowski-Mira attractor: x' = F(x) + B·y, y' = F(x') - x.
class TFGumomira final : public TFormulaT<TFGumomira> {
public:
    static constexpr int ID = 33;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        const Extended nx = f(z.Re) + m_b * z.Im;
        r = {nx, f(nx) - z.Re};
    }
    // Along the real axis: x' = F(x) + B·y moves by F'(x), y' = F(x') - x by
    // F'(x')·F'(x) - 1.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        TComplex w;
        iterateDerivative(z, w, r);
    }
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        Extended d0, d1;
        const Extended nx = fD(z.Re, d0) + m_b * z.Im;
        r = {nx, fD(nx, d1) - z.Re};
        d = {d0, d1 * d0 - 1};
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    Extended f(Extended t) const noexcept {
        const Extended t2 = t * t;
        const Extended d = m_linear ? (1 + t2) * (1 + t2) : 1 + t2;
        return m_a * t + m_c * t2 / d;
    }
    // f(t), the same value, and f'(t): C·2t/(1 + t²)² for the standard variant and
    // C·2t(1 - t²)/(1 + t²)³ for the linear one, plus A.
    Extended fD(Extended t, Extended& deriv) const noexcept {
        const Extended t2 = t * t;
        const Extended e = 1 + t2;
        const Extended d = m_linear ? e * e : e;
        deriv = m_a + m_c * (m_linear ? 2 * t * (1 - t2) / (d * e) : 2 * t / (e * e));
        return m_a * t + m_c * t2 / d;
    }

    Extended m_a = 0, m_b = 0, m_c = 0;
    bool m_linear = true;
};

// Symmetric icon map: (λ + α|z|² + β·Re z^N + δ·cos(NPθ) + iω)·z + γ·conj(z)^(N-1).
class TFIcon final : public TFormulaT<TFIcon> {
public:
    static constexpr int ID = 46;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        Extended s = m_lambda + m_alpha * norm2(z);
        // z^(N-1) and z^N by a squaring followed by products with z.
        TComplex pN1 = z;
        if (m_beta != 0 || m_gamma != 0) pN1 = powSquareThenProducts(z, m_n - 1);
        if (m_beta != 0) s += m_beta * (m_n == 2 ? sqr(z) : pN1 * z).Re;
        TComplex factor{s, m_omega};
        if (m_delta != 0) factor.Re += m_delta * chaotic::Cos(m_np * chaotic::Atan2(z.Im, z.Re));
        CMul(factor, z, r);
        if (m_gamma != 0) {
            r.Re += m_gamma * pN1.Re;
            r.Im -= m_gamma * pN1.Im;
        }
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

private:
    int m_n = 5;
    Extended m_np = 0;
    Extended m_alpha = 0, m_beta = 0, m_gamma = 0, m_delta = 0, m_omega = 0, m_lambda = 0;
};

// Each pixel runs round a blend of two ellipses, chosen by where it lies between them.
class TFOrbits final : public TFormulaT<TFOrbits> {
public:
    static constexpr int ID = 47;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    Extended Blend = 0;       // position of this orbit between curve 1 and curve 2
    Extended StartAngle = 0;  // argument of the start point
    Extended StartCos = 1, StartSin = 0;

    void resetOrbit(const TComplex& z) noexcept {
        StartAngle = chaotic::Atan2(z.Im, z.Re);
        chaotic::SinCos(StartAngle, StartSin, StartCos);
        const Extended c = StartCos, s = StartSin;
        const Extended c2 = c * c, s2 = s * s;
        const Extended r1 = c2 * m_rx1 + s2 * m_ry1;
        Extended g = c2 * m_rx2 + s2 * m_ry2 - r1;
        if (g > 0 && g < 0.001L)
            g = 0.001L;
        else if (g > -0.001L && g <= 0)
            g = -0.001L;
        Blend = (std::sqrt(norm2(z)) - r1) / g;
        OrbitValue = -1.0;
    }
    // The angles n·step + StartAngle are turned from tables of the n·step made by
    // Prepare, which differs from their sin and cos only in the last bits.
    void iterate(const TComplex&, TComplex& r) noexcept {
        using chaotic::TurnAt;
        Extended s1, c1, s2, c2;
        TurnAt(m_turns1, IterIndex, m_step1, StartAngle, StartCos, StartSin, c1, s1);
        TurnAt(m_turns2, IterIndex, m_step2, StartAngle, StartCos, StartSin, c2, s2);
        const TComplex p1{m_rx1 * c1, m_ry1 * s1};
        const TComplex p2{m_rx2 * c2, m_ry2 * s2};
        r = p1 + (p2 - p1) * Blend;
    }
    // Iterate ignores z, so its differences in z are exactly zero; returned directly
    // instead of evaluating the curve again.
    void derivative(const TComplex&, TComplex& r) noexcept { r = {0, 0}; }
    void secondDerivative(const TComplex&, TComplex& r) noexcept { r = {0, 0}; }
    void criticalStep(const TComplex&, TComplex& r) noexcept { r = {1, 0}; }

private:
    Extended m_step1 = 0, m_step2 = 0;
    Extended m_rx1 = 0, m_ry1 = 0, m_rx2 = 0, m_ry2 = 0;
    chaotic::TTurnTable m_turns1, m_turns2;
};

// Shared by the three curve formulas, whose Iterate ignores z: the numeric derivatives
// at the current orbit state are exactly zero. They are returned directly, because
// evaluating Iterate again would advance the orbit state.
template <class F>
class TCurveFormulaT : public TFormulaT<F> {
public:
    using TFormulaT<F>::TFormulaT;

    Extended MinDist = 1e10L;  // smallest squared distance seen in this orbit

    void derivative(const TComplex&, TComplex& r) noexcept { r = {0, 0}; }
    void secondDerivative(const TComplex&, TComplex& r) noexcept { r = {0, 0}; }
    void criticalStep(const TComplex&, TComplex& r) noexcept { r = {1, 0}; }

protected:
    // FormulaMaxIter: the iteration that reports OrbitValue.
    int m_lastIter = 1;
    // Sizes the shared curve table to M + 1 points for M = FormulaMaxIter, kept within
    // 1..kMaxCurveIter so that an absurd limit cannot allocate without bound; returns M.
    int sizeCurve() {
        m_lastIter = this->Ctx.FormulaMaxIter;
        const int m = std::clamp(m_lastIter, 1, chaotic::kMaxCurveIter);
        this->Ctx.OrbitPoints.resize(static_cast<size_t>(m) + 1);
        return m;
    }
    void record(Extended d) noexcept {
        if (d < MinDist) MinDist = d;
        if (this->IterIndex == m_lastIter) this->OrbitValue = static_cast<double>(std::sqrt(std::sqrt(MinDist)));
    }
};

// A start point turning by a fixed step per iteration, scaled by petals, plus a curve
// of two waves; measures the closest approach to (1, 0).
class TFSpirotator final : public TCurveFormulaT<TFSpirotator> {
public:
    static constexpr int ID = 49;
    using TCurveFormulaT::TCurveFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    Extended PetalShift = 0;
    Extended PetalScale = 0;
    TComplex Start{};
    Extended ShiftCos = 1, ShiftSin = 0;  // of the petal shift

    void resetOrbit(const TComplex& z) noexcept {
        const Extended psi = m_petals * chaotic::Atan2(z.Im, z.Re);
        Extended s, c;
        chaotic::SinCos(psi, s, c);
        PetalScale = m_petalSize * c;
        PetalShift = m_petalWarp * s;
        chaotic::SinCos(PetalShift, ShiftSin, ShiftCos);
        Start = z;
        MinDist = 1e10L;
        OrbitValue = 0;
    }
    // The turn by n·a0 comes from a table made by Prepare: the same values as sin and
    // cos of n·a0, then turned by the petal shift when there is one.
    void iterate(const TComplex&, TComplex& r) noexcept {
        const int n = IterIndex;
        const Extended m = m_petalSize != 0 ? 1 + PetalScale : 1;
        Extended s, c;
        if (m_petalWarp != 0)
            chaotic::TurnAt(m_turns, n, m_a0, PetalShift, ShiftCos, ShiftSin, c, s);
        else
            chaotic::TurnAt(m_turns, n, m_a0, 0, 1, 0, c, s);
        const TComplex& p = chaotic::CurvePoint(Ctx.OrbitPoints, n);
        r = {m * (Start.Re * c - Start.Im * s) + p.Re, m * (Start.Re * s + Start.Im * c) + p.Im};
        const Extended dx = r.Re - 1;
        record(dx * dx + r.Im * r.Im);
    }

private:
    Extended m_a0 = 0;
    Extended m_petals = 0, m_petalSize = 0, m_petalWarp = 0;
    chaotic::TTurnTable m_turns;
};

// The start point minus a Lissajous figure; measures the closest approach of the
// traced points (or segments) to the origin.
class TFLissajous final : public TCurveFormulaT<TFLissajous> {
public:
    static constexpr int ID = 50;
    using TCurveFormulaT::TCurveFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    TComplex Start{};
    TComplex Prev{};  // the previous result

    void resetOrbit(const TComplex& z) noexcept {
        Start = z;
        MinDist = 1e10L;
        OrbitValue = 0;
        Prev = z - chaotic::CurvePoint(Ctx.OrbitPoints, m_lastIter);
    }
    void iterate(const TComplex&, TComplex& r) noexcept {
        const TComplex v = Start - chaotic::CurvePoint(Ctx.OrbitPoints, IterIndex);
        const Extended d = m_pointMode ? norm2(v) : chaotic::SegmentDist2(Prev, v, TComplex{0, 0});
        Prev = v;
        record(d);
        r = v;
    }

private:
    bool m_pointMode = true;
};

// The start point turning back by a fixed step per iteration plus a curve of two
// waves with loops; measures the closest approach to (1, 0).
class TFSpirograph final : public TCurveFormulaT<TFSpirograph> {
public:
    static constexpr int ID = 51;
    using TCurveFormulaT::TCurveFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    Extended StepSin = 0, StepCos = 1;
    TComplex Start{};
    TComplex Turned{};  // the rotated start point of the current iteration

    void resetOrbit(const TComplex& z) noexcept {
        Start = z;
        MinDist = 1e10L;
        OrbitValue = 0;
        StepSin = m_stepSin;
        StepCos = m_stepCos;
        Turned = {z.Re * StepCos - z.Im * StepSin, z.Re * StepSin + z.Im * StepCos};
    }
    void iterate(const TComplex&, TComplex& r) noexcept {
        const int n = IterIndex;
        const TComplex t{Turned.Re * StepCos + Turned.Im * StepSin, -Turned.Re * StepSin + Turned.Im * StepCos};
        const TComplex v = t + chaotic::CurvePoint(Ctx.OrbitPoints, n);
        Extended d;
        if (m_pointMode) {
            const Extended dx = v.Re - 1;
            d = dx * dx + v.Im * v.Im;
        } else {
            const TComplex u = Turned + chaotic::CurvePoint(Ctx.OrbitPoints, n - 1 < 0 ? m_lastIter : n - 1);
            d = chaotic::SegmentDist2(u, v, TComplex{1, 0});
        }
        record(d);
        Turned = t;
        r = v;
    }

private:
    bool m_pointMode = true;
    Extended m_stepSin = 0, m_stepCos = 1;
};

using TChaoticFormulas =
    TFormulaList<TFAlternator, TFCouplingLoops, TFGnarl, TFRotoGnarl, TFWavers, TFKaleidor, TFAlkaleid,
                 TFHypertile, TFGumomira, TFIcon, TFOrbits, TFSpirotator, TFLissajous, TFSpirograph>;

}  // namespace kel
