// The double path's kernels, compiled once per instruction set (Highway's
// foreach_target re-includes this file for each), and the plain code around them that
// fills the lanes from the records and turns the lanes back into records.
//
// Identical results on every set: each kernel does the same IEEE operations on each
// lane in the same order (products and sums only, never a fused multiply-add; the build
// forbids contraction), so a lane's value does not depend on the vector's width or on
// its neighbours. Everything transcendental happens after the kernel, per record, in
// the same scalar code for every set.

#include "engine/simd_loops.h"

#include "engine/simd_lanes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/simd_loops.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kel::simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

struct VC {
    V re, im;
};

// The complex products of base/complex.h, term for term.
HWY_INLINE VC cmul(VC a, VC b) {
    return {hn::Sub(hn::Mul(a.re, b.re), hn::Mul(a.im, b.im)), hn::Add(hn::Mul(a.re, b.im), hn::Mul(a.im, b.re))};
}
HWY_INLINE VC csqr(D d, VC a) {
    return {hn::Sub(hn::Mul(a.re, a.re), hn::Mul(a.im, a.im)), hn::Mul(hn::Mul(hn::Set(d, 2.0), a.re), a.im)};
}
HWY_INLINE VC ccube(D d, VC a) {
    const V x2 = hn::Mul(a.re, a.re), y2 = hn::Mul(a.im, a.im);
    const V three = hn::Set(d, 3.0);
    return {hn::Mul(hn::Sub(x2, hn::Mul(three, y2)), a.re), hn::Mul(hn::Sub(hn::Mul(three, x2), y2), a.im)};
}

// w^p for p >= 1 by squaring and multiplying, the bits from the top.
HWY_INLINE VC cpowBits(D d, VC w, int p) {
    int top = 1;
    while (top * 2 <= p) top *= 2;
    VC r = w;
    for (int bit = top / 2; bit > 0; bit /= 2) {
        r = csqr(d, r);
        if (p & bit) r = cmul(r, w);
    }
    return r;
}

// The chains of the z^N formula.
HWY_INLINE VC cpowChain(D d, VC w, int p) {
    switch (p) {
    case 2: return csqr(d, w);
    case 3: return ccube(d, w);
    case 4: return csqr(d, csqr(d, w));
    case 5: return cmul(csqr(d, csqr(d, w)), w);
    case 6: return csqr(d, ccube(d, w));
    case 8: return csqr(d, csqr(d, csqr(d, w)));
    case 12: return csqr(d, csqr(d, ccube(d, w)));
    case 16: return csqr(d, csqr(d, csqr(d, csqr(d, w))));
    default: return cpowBits(d, w, p);
    }
}
HWY_INLINE VC cpowN(D d, VC w, int n) {
    switch (n) {
    case 7: return cmul(cpowChain(d, w, 6), w);
    case 9: return ccube(d, ccube(d, w));
    case 10: return csqr(d, cpowChain(d, w, 5));
    case 24: {
        const VC a = cpowChain(d, w, 8);
        return cmul(csqr(d, a), a);
    }
    case 32: return csqr(d, cpowChain(d, w, 16));
    case 64: return csqr(d, csqr(d, cpowChain(d, w, 16)));
    default: return cpowChain(d, w, n);
    }
}

// One step of the map: w = f(z) and, when wanted, dz = f'(z).
template <TMapKind Map, bool Deriv>
HWY_INLINE void mapStep(D d, const TLaneJob& j, VC z, VC& w, VC& dz) {
    if constexpr (Map == TMapKind::Square) {
        w = csqr(d, z);
        if constexpr (Deriv) dz = {hn::Mul(z.re, hn::Set(d, 2.0)), hn::Mul(z.im, hn::Set(d, 2.0))};
    } else if constexpr (Map == TMapKind::Cube) {
        w = ccube(d, z);
        if constexpr (Deriv) {
            dz = {hn::Mul(hn::Set(d, 3.0), hn::Sub(hn::Mul(z.re, z.re), hn::Mul(z.im, z.im))),
                  hn::Mul(hn::Mul(hn::Set(d, 6.0), z.re), z.im)};
        }
    } else if constexpr (Map == TMapKind::Power) {
        w = cpowN(d, z, j.N);
        if constexpr (Deriv) {
            const VC p = cpowBits(d, z, j.N - 1);
            const V n = hn::Set(d, static_cast<double>(j.N));
            dz = {hn::Mul(p.re, n), hn::Mul(p.im, n)};
        }
    } else {
        // The Burning Ship: turn onto the axis, fold, turn back, square.
        const V c = hn::Set(d, j.Cos), s = hn::Set(d, j.Sin);
        V a = hn::Add(hn::Mul(z.re, c), hn::Mul(z.im, s));
        V b = hn::Sub(hn::Mul(z.im, c), hn::Mul(z.re, s));
        if (j.Abs == 1) {
            a = hn::Abs(a);
            b = hn::Abs(b);
        } else if (j.Abs == 2) {
            a = hn::Abs(a);
            b = hn::Neg(b);
        } else {
            b = hn::Neg(hn::Abs(b));
        }
        w = csqr(d, VC{hn::Sub(hn::Mul(a, c), hn::Mul(b, s)), hn::Add(hn::Mul(a, s), hn::Mul(b, c))});
        if constexpr (Deriv) dz = {hn::Mul(z.re, hn::Set(d, 2.0)), hn::Mul(z.im, hn::Set(d, 2.0))};
    }
}

// Iterates the lanes of `b` from j.Start to j.Limit, kVectors vectors side by side; all
// lanes of a block step together, so the count and the mean's weight are shared.
template <TMapKind Map, bool Mandel, bool Deriv>
HWY_NOINLINE void iterateT(const TLaneJob& j, TLanes& b, int n) {
    constexpr int kVectors = 4;
    const D d;
    const size_t NL = hn::Lanes(d);
    const V R2 = hn::Set(d, j.R2), one = hn::Set(d, 1.0), zero = hn::Zero(d);
    const V overflow = hn::Set(d, 1e100), wrap = hn::Set(d, 65536.0), E2 = hn::Set(d, j.E2);
    for (size_t base = 0; base < static_cast<size_t>(n); base += kVectors * NL) {
        V zr[kVectors], zi[kVectors], dr[kVectors], di[kVectors], cr[kVectors], ci[kVectors], r[kVectors];
        V mean[kVectors], dec[kVectors], cnt[kVectors], out[kVectors], cyc[kVectors];
        M act[kVectors];
        for (int k = 0; k < kVectors; ++k) {
            const size_t o = base + static_cast<size_t>(k) * NL;
            zr[k] = hn::Load(d, b.ZRe + o);
            zi[k] = hn::Load(d, b.ZIm + o);
            dr[k] = hn::Load(d, b.DRe + o);
            di[k] = hn::Load(d, b.DIm + o);
            cr[k] = hn::Load(d, b.CRe + o);
            ci[k] = hn::Load(d, b.CIm + o);
            r[k] = hn::Load(d, b.R + o);
            mean[k] = hn::Load(d, b.Mean + o);
            dec[k] = hn::Load(d, b.Decomp + o);
            cnt[k] = hn::Load(d, b.Count + o);
            out[k] = hn::Load(d, b.Out + o);
            cyc[k] = hn::Load(d, b.Cycle + o);
            act[k] = hn::Eq(out[k], hn::Set(d, kLaneOpen));
        }
        for (int32_t it = j.Start; it < j.Limit;) {
            ++it;
            const V itv = hn::Set(d, static_cast<double>(it));
            const bool updateMean = j.MeanStep == 1 || it % j.MeanStep == 1;
            const V weight = hn::Set(d, 1.0 / it);
            bool any = false;
            for (int k = 0; k < kVectors; ++k) {
                if (hn::AllFalse(d, act[k])) continue;
                VC w, dz;
                mapStep<Map, Deriv>(d, j, VC{zr[k], zi[k]}, w, dz);
                const V nre = hn::Add(w.re, cr[k]), nim = hn::Add(w.im, ci[k]);
                const V nr = hn::Add(hn::Mul(nre, nre), hn::Mul(nim, nim));
                // Not below the radius and not finite: the lane keeps its last finite state.
                const M fault = hn::And(act[k], hn::And(hn::Not(hn::Le(nr, R2)), hn::Not(hn::IsFinite(nr))));
                const M go = hn::AndNot(fault, act[k]);
                out[k] = hn::IfThenElse(fault, hn::Set(d, kLaneFault), out[k]);
                zr[k] = hn::IfThenElse(go, nre, zr[k]);
                zi[k] = hn::IfThenElse(go, nim, zi[k]);
                r[k] = hn::IfThenElse(go, nr, r[k]);
                cnt[k] = hn::IfThenElse(go, itv, cnt[k]);
                if constexpr (Deriv) {
                    if constexpr (Mandel) {
                        const V re = hn::Add(hn::Sub(hn::Mul(dr[k], dz.re), hn::Mul(di[k], dz.im)), one);
                        const V im = hn::Add(hn::Mul(dr[k], dz.im), hn::Mul(di[k], dz.re));
                        dr[k] = hn::IfThenElse(go, re, dr[k]);
                        di[k] = hn::IfThenElse(go, im, di[k]);
                    } else {
                        dr[k] = hn::IfThenElse(go, hn::Mul(dr[k], hn::Add(hn::Mul(dz.re, dz.re), hn::Mul(dz.im, dz.im))),
                                               dr[k]);
                    }
                }
                const M esc = hn::And(go, hn::Gt(nr, R2));
                out[k] = hn::IfThenElse(esc, hn::Set(d, kLaneEscaped), out[k]);
                M live = hn::AndNot(esc, go);
                if (updateMean) mean[k] = hn::IfThenElse(live, hn::Add(mean[k], hn::Mul(hn::Sub(nr, mean[k]), weight)), mean[k]);
                V bits = hn::Add(hn::Add(dec[k], dec[k]), hn::IfThenElseZero(hn::Lt(nim, zero), one));
                bits = hn::IfThenElse(hn::Le(wrap, bits), hn::Sub(bits, wrap), bits);
                if constexpr (Mandel) {
                    if constexpr (Deriv) {
                        const M ovf = hn::And(live, hn::Not(hn::Le(hn::Add(hn::Mul(dr[k], dr[k]), hn::Mul(di[k], di[k])), overflow)));
                        out[k] = hn::IfThenElse(ovf, hn::Set(d, kLaneOverflow), out[k]);
                        live = hn::AndNot(ovf, live);
                    }
                    dec[k] = hn::IfThenElse(live, bits, dec[k]);
                } else {
                    dec[k] = hn::IfThenElse(live, bits, dec[k]);
                    if constexpr (Deriv) {
                        const M ovf = hn::And(live, hn::Not(hn::Le(dr[k], overflow)));
                        out[k] = hn::IfThenElse(ovf, hn::Set(d, kLaneOverflow), out[k]);
                        live = hn::AndNot(ovf, live);
                    }
                    for (int32_t c = 0; c < j.CycleCount; ++c) {
                        const V ex = hn::Sub(nre, hn::Set(d, j.CycRe[c])), ey = hn::Sub(nim, hn::Set(d, j.CycIm[c]));
                        const M hit = hn::And(live, hn::Le(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)), E2));
                        out[k] = hn::IfThenElse(hit, hn::Set(d, kLaneAttracted), out[k]);
                        cyc[k] = hn::IfThenElse(hit, hn::Set(d, static_cast<double>(c)), cyc[k]);
                        live = hn::AndNot(hit, live);
                    }
                }
                act[k] = live;
                any = any || !hn::AllFalse(d, live);
            }
            if (!any) break;
        }
        for (int k = 0; k < kVectors; ++k) {
            const size_t o = base + static_cast<size_t>(k) * NL;
            hn::Store(zr[k], d, b.ZRe + o);
            hn::Store(zi[k], d, b.ZIm + o);
            hn::Store(dr[k], d, b.DRe + o);
            hn::Store(di[k], d, b.DIm + o);
            hn::Store(r[k], d, b.R + o);
            hn::Store(mean[k], d, b.Mean + o);
            hn::Store(dec[k], d, b.Decomp + o);
            hn::Store(cnt[k], d, b.Count + o);
            hn::Store(out[k], d, b.Out + o);
            hn::Store(cyc[k], d, b.Cycle + o);
        }
    }
}

template <TMapKind Map>
HWY_INLINE void iterateMap(const TLaneJob& j, TLanes& b, int n) {
    if (j.Mandel) {
        j.Deriv ? iterateT<Map, true, true>(j, b, n) : iterateT<Map, true, false>(j, b, n);
    } else {
        j.Deriv ? iterateT<Map, false, true>(j, b, n) : iterateT<Map, false, false>(j, b, n);
    }
}

HWY_NOINLINE void IterateLanes(const TLaneJob& j, TLanes& b, int n) {
    switch (j.Map) {
    case TMapKind::Square: return iterateMap<TMapKind::Square>(j, b, n);
    case TMapKind::Cube: return iterateMap<TMapKind::Cube>(j, b, n);
    case TMapKind::Power: return iterateMap<TMapKind::Power>(j, b, n);
    case TMapKind::Ship: return iterateMap<TMapKind::Ship>(j, b, n);
    }
}

HWY_NOINLINE const char* KernelTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace kel::simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "engine/iteration_loops.h"
#include "formulas/integer_power.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace simd {
HWY_EXPORT(IterateLanes);
HWY_EXPORT(KernelTargetName);
}  // namespace simd

namespace {

using simd::TLaneJob;
using simd::TLanes;
using simd::TMapKind;
using simd::kLaneCapacity;

// The map of a formula instance on the double path; false when it has none.
bool describeMap(const TFormula& formula, TLaneJob& j) {
    if (dynamic_cast<const TFClassic*>(&formula)) {
        j.Map = TMapKind::Square;
        j.N = 2;
        return true;
    }
    if (dynamic_cast<const TFCubic*>(&formula)) {
        j.Map = TMapKind::Cube;
        j.N = 3;
        return true;
    }
    if (const auto* p = dynamic_cast<const TFPower*>(&formula)) {
        // The folded powers take a numerical derivative: extended only.
        if (p->absMode() != 0) return false;
        j.Map = TMapKind::Power;
        j.N = p->exponent();
        return true;
    }
    if (const auto* s = dynamic_cast<const TFBurningShip*>(&formula)) {
        if (s->absMode() < 1 || s->absMode() > 3) return false;
        j.Map = TMapKind::Ship;
        j.N = 2;
        j.Abs = s->absMode();
        j.Cos = static_cast<double>(s->axisCos());
        j.Sin = static_cast<double>(s->axisSin());
        return true;
    }
    return false;
}

// The job of a loop kind; false when its loop data need the extended loops.
bool makeJob(const TFormula& formula, TLoopKind kind, const TLoopData& L, TLaneJob& j) {
    if (kind != TLoopKind::Julia && kind != TLoopKind::Mandel && kind != TLoopKind::MandelFast) return false;
    if (L.OTEnabled || L.Fiber.ExtFibers) return false;
    if (!describeMap(formula, j)) return false;
    j.Mandel = kind != TLoopKind::Julia;
    j.Deriv = kind != TLoopKind::MandelFast && !L.NoDerivative;
    // An orbit just inside the radius reaches R2^N, and its derivative (at most 1e50 in
    // modulus before the overflow test) grows by N R2^((N-1)/2): both stay far below
    // the double range while log10(R2) N <= 180.
    if (!(L.R2 > 1 && std::log10(L.R2) * j.N <= 180)) return false;
    j.R2 = static_cast<double>(L.R2);
    j.MeanStep = std::max(L.SetMeanZIter, 1);
    if (!j.Mandel) {
        if (L.CycleCount > simd::kMaxLaneCycles) return false;
        j.CycleCount = L.CycleCount;
        Extended largest = 1;
        for (int32_t c = 0; c < L.CycleCount; ++c) {
            const TComplex& a = L.Cycles[c].Point;
            largest = std::max({largest, std::fabs(a.Re), std::fabs(a.Im)});
            j.CycRe[c] = static_cast<double>(a.Re);
            j.CycIm[c] = static_cast<double>(a.Im);
        }
        // The catch radius must span many units in the last place of the cycle points.
        if (L.CycleCount > 0 && !(std::sqrt(L.E2Julia) >= kDoubleMinRelativeStep * largest)) return false;
        j.E2 = static_cast<double>(L.E2Julia);
    }
    return true;
}

inline double norm2d(double re, double im) { return re * re + im * im; }

// Fills lane i from a record; false when the record must go to the extended loop.
bool fillLane(const TLaneJob& j, const TLoopData& L, const TPixelRec& rec, TLanes& b, int i) {
    const double zr = static_cast<double>(rec.Z.Re), zi = static_cast<double>(rec.Z.Im);
    const double r = norm2d(zr, zi);
    if (!std::isfinite(r)) return false;
    b.ZRe[i] = zr;
    b.ZIm[i] = zi;
    b.R[i] = r;
    b.Count[i] = rec.Count;
    b.Out[i] = simd::kLaneOpen;
    b.Cycle[i] = 0;
    if (j.Mandel) {
        b.DRe[i] = static_cast<double>(rec.DZ.Re);
        b.DIm[i] = static_cast<double>(rec.DZ.Im);
        b.CRe[i] = static_cast<double>(rec.Pos.Re);
        b.CIm[i] = static_cast<double>(rec.Pos.Im);
        b.Mean[i] = rec.MeanZOrbit;
        b.Decomp[i] = static_cast<double>(static_cast<uint32_t>(rec.DecompOrbit) & 0xFFFFu);
        // An orbit already out (or its derivative) is the extended loop's to report.
        if (rec.Count > 0 && !(r <= j.R2)) return false;
        if (j.Deriv && !(norm2d(b.DRe[i], b.DIm[i]) <= loops::kUntilOverflow)) return false;
    } else {
        b.DRe[i] = static_cast<double>(rec.DZMag);
        b.DIm[i] = 0;
        b.CRe[i] = static_cast<double>(L.C.Re);
        b.CIm[i] = static_cast<double>(L.C.Im);
        b.Mean[i] = rec.MeanZ;
        b.Decomp[i] = static_cast<double>(static_cast<uint32_t>(rec.Basin) & 0xFFFFu);
    }
    return std::isfinite(b.DRe[i]) && std::isfinite(b.DIm[i]) && std::isfinite(b.CRe[i]) &&
           std::isfinite(b.CIm[i]);
}

void padLane(TLanes& b, int i) {
    b.ZRe[i] = b.ZIm[i] = b.DRe[i] = b.DIm[i] = b.CRe[i] = b.CIm[i] = 0;
    b.R[i] = b.Mean[i] = b.Decomp[i] = b.Count[i] = b.Cycle[i] = 0;
    b.Out[i] = simd::kLanePadding;
}

inline double turnsD(double re, double im) { return std::atan2(im, re) / loops::kTwoPi; }

// The Mandelbrot results of lane i, as mandelOrbit and mandelLoop give them.
template <class F, TLoopKind K>
void finishMandel(const TLaneJob& j, const TLoopData& L, F& f, const TPassParams& pass, const TLanes& b, int i,
                  TPixelRec& rec) {
    constexpr bool Fast = K == TLoopKind::MandelFast;
    const double zr = b.ZRe[i], zi = b.ZIm[i];
    const double out = b.Out[i];
    const int32_t count = static_cast<int32_t>(b.Count[i]);
    const int32_t decomp = static_cast<int32_t>(b.Decomp[i]);
    rec.Z = {zr, zi};
    if (j.Deriv) rec.DZ = {b.DRe[i], b.DIm[i]};
    rec.Count = count;
    rec.MeanZOrbit = b.Mean[i];
    rec.DecompOrbit = decomp;
    if (out == simd::kLaneOpen && pass.WantInterior) {
        // Interior detection stays with the extended loop, which finds the orbit at
        // its limit and only looks for the cycle.
        loops::mandelLoop<F, K>(L, f, pass, rec);
        return;
    }
    if (out != simd::kLaneOpen) rec.Done = 1;
    rec.MeanZ = b.Mean[i];
    rec.Basin = decomp;
    if (out == simd::kLaneEscaped) {
        const double r = std::max(b.R[i], 1e-60);
        const double lnr = std::log(r);
        if constexpr (Fast) {
            rec.Dist = static_cast<double>(10 * L.Scale);
        } else {
            rec.Dist = 0.5 * std::sqrt(r / (norm2d(b.DRe[i], b.DIm[i]) + 1e-60)) * lnr;
        }
        double smooth = count - (std::log(std::max(lnr, 1e-30)) - L.LnLnR2) * L.InvLnD;
        if (smooth < 0) smooth = 0;
        rec.Smooth = smooth;
        rec.Kind = 2;
        double angle = turnsD(zr, zi);
        if (angle < 0) angle += 1;
        rec.Angle = angle + decomp;
    } else {
        rec.Dist = -0.5;
        rec.Smooth = std::log(std::fabs(zr) + 1 + std::fabs(zi));
        rec.Angle = turnsD(zr, zi);
    }
    loops::sanitize(rec);
}

// The Julia results of lane i, as juliaLoop gives them.
template <class F>
void finishJulia(const TLaneJob& j, const TLoopData& L, F& f, const TLanes& b, int i, TPixelRec& rec) {
    const double zr = b.ZRe[i], zi = b.ZIm[i];
    const double out = b.Out[i];
    const int32_t decomp = static_cast<int32_t>(b.Decomp[i]);
    rec.Z = {zr, zi};
    rec.Count = static_cast<int32_t>(b.Count[i]);
    rec.MeanZ = b.Mean[i];
    if (j.Deriv) rec.DZMag = b.DRe[i];
    if (out != simd::kLaneOpen) rec.Done = 1;
    if (out == simd::kLaneFault) {
        rec.Dist = -0.5;
        rec.Basin = decomp;
        rec.Smooth = std::log(std::fabs(zr) + 1 + std::fabs(zi));
        rec.Angle = turnsD(zr, zi);
    } else {
        loops::TOrbit o;
        o.Z = rec.Z;
        o.DZMag = rec.DZMag;
        o.Count = rec.Count;
        o.MeanZ = rec.MeanZ;
        o.Decomp = static_cast<uint32_t>(decomp);
        o.R = b.R[i];
        const int32_t cycle = out == simd::kLaneAttracted ? static_cast<int32_t>(b.Cycle[i]) : -1;
        const TAttractorRec* a = cycle >= 0 ? &L.Cycles[cycle] : &kEscapeAttractor;
        const loops::TOutcome outcome = out == simd::kLaneAttracted  ? loops::TOutcome::Attracted
                                        : out == simd::kLaneEscaped  ? loops::TOutcome::Escaped
                                        : out == simd::kLaneOverflow ? loops::TOutcome::Overflow
                                                                     : loops::TOutcome::Undetermined;
        const loops::TOrbitResult res = loops::juliaResults(L, f, o, outcome, a, cycle, L.LnE2Julia, L.LnLnR2, false);
        rec.Dist = res.Dist;
        rec.Smooth = res.Smooth;
        rec.Angle = res.Angle;
        rec.Kind = res.Kind;
        rec.Basin = res.Basin;
    }
    loops::sanitize(rec);
}

template <class F, TLoopKind K>
void extendedLoop(const TLoopData& L, TFormula& f, const TPassParams& pass, TPixelRec& rec) {
    if constexpr (K == TLoopKind::Julia) {
        loops::juliaLoop<F, K>(L, f, pass, rec);
    } else {
        loops::mandelLoop<F, K>(L, f, pass, rec);
    }
}

template <class F, TLoopKind K>
void doubleBatch(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs, int n) {
    F& f = static_cast<F&>(formula);
    TLaneJob j;
    if (!makeJob(f, K, L, j)) {
        for (int i = 0; i < n; ++i) extendedLoop<F, K>(L, f, pass, *recs[i]);
        return;
    }
    j.Limit = pass.Limit;
    TLanes b;
    TPixelRec* lane[kLaneCapacity];
    // Records waiting, in order; each block takes those that start from the same count.
    std::vector<TPixelRec*> waiting;
    std::vector<TPixelRec*> later;
    waiting.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (!recs[i]->Done) waiting.push_back(recs[i]);
    while (!waiting.empty()) {
        j.Start = waiting.front()->Count;
        int used = 0;
        later.clear();
        for (TPixelRec* rec : waiting) {
            if (rec->Count != j.Start || used == kLaneCapacity) {
                later.push_back(rec);
            } else if (fillLane(j, L, *rec, b, used)) {
                lane[used++] = rec;
            } else {
                extendedLoop<F, K>(L, f, pass, *rec);
            }
        }
        if (used > 0) {
            for (int i = used; i < kLaneCapacity; ++i) padLane(b, i);
            HWY_DYNAMIC_DISPATCH(simd::IterateLanes)(j, b, used);
            for (int i = 0; i < used; ++i) {
                if constexpr (K == TLoopKind::Julia) {
                    finishJulia(j, L, f, b, i, *lane[i]);
                } else {
                    finishMandel<F, K>(j, L, f, pass, b, i, *lane[i]);
                }
            }
        }
        waiting.swap(later);
    }
}

template <class F, TLoopKind K>
void doubleLoop(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec& rec) {
    TPixelRec* p = &rec;
    doubleBatch<F, K>(L, formula, pass, &p, 1);
}

template <class F>
TDoubleRoutines routinesOf(TLoopKind kind) {
    switch (kind) {
    case TLoopKind::Julia:
        return {&doubleLoop<F, TLoopKind::Julia>, &doubleBatch<F, TLoopKind::Julia>};
    case TLoopKind::Mandel:
        return {&doubleLoop<F, TLoopKind::Mandel>, &doubleBatch<F, TLoopKind::Mandel>};
    case TLoopKind::MandelFast:
        return {&doubleLoop<F, TLoopKind::MandelFast>, &doubleBatch<F, TLoopKind::MandelFast>};
    default: return {};
    }
}

}  // namespace

bool DoublePrecisionSuffices(Extended step, Extended magnitude) noexcept {
    const Extended m = std::max<Extended>(std::fabs(magnitude), 1);
    return std::isfinite(step) && std::isfinite(m) && step > 0 && step / m >= kDoubleMinRelativeStep;
}

TDoubleRoutines DoubleRoutines(const TFormula& formula, TLoopKind kind, const TLoopData& L) {
    TLaneJob j;
    if (!makeJob(formula, kind, L, j)) return {};
    switch (j.Map) {
    case TMapKind::Square: return routinesOf<TFClassic>(kind);
    case TMapKind::Cube: return routinesOf<TFCubic>(kind);
    case TMapKind::Power: return routinesOf<TFPower>(kind);
    case TMapKind::Ship: return routinesOf<TFBurningShip>(kind);
    }
    return {};
}

std::vector<int64_t> DoubleKernelTargets() {
    std::vector<int64_t> targets;
    for (int64_t t = hwy::SupportedTargets() & HWY_TARGETS; t != 0; t &= t - 1) targets.push_back(t & ~(t - 1));
    return targets;
}

void ForceDoubleKernelTarget(int64_t target) { hwy::SetSupportedTargetsForTest(target); }

std::string DoubleKernelTargetName() { return HWY_DYNAMIC_DISPATCH(simd::KernelTargetName)(); }

}  // namespace kel

#endif  // HWY_ONCE
