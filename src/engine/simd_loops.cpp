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

#include <algorithm>
#include <cstdint>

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

// Stores the lanes of `m` (one vector at offset o) as they end: state, count and outcome.
HWY_INLINE void storeEnd(D d, M m, TLanes& b, size_t o, V zr, V zi, V r, V dr, V di, V mean, V dec, V count,
                         double outcome) {
    hn::BlendedStore(zr, m, d, b.ZRe + o);
    hn::BlendedStore(zi, m, d, b.ZIm + o);
    hn::BlendedStore(r, m, d, b.R + o);
    hn::BlendedStore(dr, m, d, b.DRe + o);
    hn::BlendedStore(di, m, d, b.DIm + o);
    hn::BlendedStore(mean, m, d, b.Mean + o);
    hn::BlendedStore(dec, m, d, b.Decomp + o);
    hn::BlendedStore(count, m, d, b.Count + o);
    hn::BlendedStore(hn::Set(d, outcome), m, d, b.Out + o);
}

// The counts at which the cycle search takes its reference state: every power of two up
// to 128, then every 128th count, so a cycle of period below 32 is seen at most two
// reference intervals after the orbit has settled on it.
HWY_INLINE bool cycleReferenceAt(int32_t it) { return it < 128 ? (it & (it - 1)) == 0 : (it & 127) == 0; }

// The longest common period of a vector's lanes whose |z|^2 values are kept.
inline constexpr int32_t kMaxRing = 16;

// The least common multiple of the lanes' periods (0 for a lane not counted), or 0 when
// it exceeds kMaxRing.
HWY_INLINE int32_t commonPeriod(D d, V periods) {
    alignas(64) double per[kLaneCapacity];
    hn::Store(periods, d, per);
    int64_t l = 1;
    for (size_t i = 0; i < hn::Lanes(d); ++i) {
        const int64_t p = static_cast<int64_t>(per[i]);
        if (p <= 0) continue;
        int64_t a = l, b = p;
        while (b != 0) {
            const int64_t t = a % b;
            a = b;
            b = t;
        }
        l = l / a * p;
        if (l > kMaxRing) return 0;
    }
    return static_cast<int32_t>(l);
}

// The main loop keeps the decomposition bits as the values of Im z of the last 16
// counts, in a ring with one row per count (count mod 16) of kRingRow lanes, and makes
// the bits from it only where they are read: one store per step instead of the shift.
inline constexpr size_t kRingRow = 32;  // at least the lanes of a block: 4 vectors of 8

// The bits of the 16 counts through `last` for the vector at offset o of each row.
HWY_INLINE V decompFromRing(D d, const double* ring, size_t o, int32_t last) {
    V acc = hn::Zero(d);
    for (int32_t m = 15; m >= 0; --m) {
        const V v = hn::Load(d, ring + static_cast<size_t>((last - m) & 15) * kRingRow + o);
        acc = hn::Add(hn::Add(acc, acc), hn::IfThenElseZero(hn::Lt(v, hn::Zero(d)), hn::Set(d, 1.0)));
    }
    return acc;
}

// Fills the rows of the counts `start` - 15 .. `start` so that decompFromRing(start)
// gives the bits `dec` (-1 for a set bit, 1 for a clear one).
HWY_INLINE void decompToRing(D d, double* ring, size_t o, int32_t start, V dec) {
    for (int32_t m = 0; m < 16; ++m) {
        const V f = hn::Floor(hn::Mul(dec, hn::Set(d, 1.0 / static_cast<double>(1 << m))));
        const V odd = hn::Sub(f, hn::Mul(hn::Set(d, 2.0), hn::Floor(hn::Mul(f, hn::Set(d, 0.5)))));
        const V v = hn::IfThenElse(hn::Eq(odd, hn::Set(d, 1.0)), hn::Set(d, -1.0), hn::Set(d, 1.0));
        hn::Store(v, d, ring + static_cast<size_t>((start - m) & 15) * kRingRow + o);
    }
}

// z^2 and z^3 (and their derivatives) from the squares of the parts that the last step
// computed for |z|^2 already: the same products, so the same values.
template <TMapKind Map, bool Deriv>
HWY_INLINE void mapStepSquares(D d, const TLaneJob& j, VC z, V xx, V yy, VC& w, VC& dz) {
    if constexpr (Map == TMapKind::Square) {
        const V tx = hn::Mul(hn::Set(d, 2.0), z.re);
        w = {hn::Sub(xx, yy), hn::Mul(tx, z.im)};
        if constexpr (Deriv) dz = {tx, hn::Mul(z.im, hn::Set(d, 2.0))};
    } else if constexpr (Map == TMapKind::Cube) {
        const V three = hn::Set(d, 3.0);
        w = {hn::Mul(hn::Sub(xx, hn::Mul(three, yy)), z.re), hn::Mul(hn::Sub(hn::Mul(three, xx), yy), z.im)};
        if constexpr (Deriv) dz = {hn::Mul(three, hn::Sub(xx, yy)), hn::Mul(hn::Mul(hn::Set(d, 6.0), z.re), z.im)};
    } else {
        mapStep<Map, Deriv>(d, j, z, w, dz);
    }
}

// The step of the decomposition bits: shift in the sign of Im z, keep 16 bits.
HWY_INLINE V decompStep(D d, V dec, V nim) {
    V ndec = hn::Add(hn::Add(dec, dec), hn::IfThenElseZero(hn::Lt(nim, hn::Zero(d)), hn::Set(d, 1.0)));
    return hn::IfThenElse(hn::Le(hn::Set(d, 65536.0), ndec), hn::Sub(ndec, hn::Set(d, 65536.0)), ndec);
}

// Whether the running mean takes the value of count `it`.
HWY_INLINE bool meanAt(const TLaneJob& j, int32_t it) { return j.Mean && (j.MeanStep == 1 || it % j.MeanStep == 1); }

// Iterates the lanes of `b` from j.Start to j.Limit, kVectors vectors side by side; all
// lanes of a block step together, so the count and the mean's weight are shared. Every
// lane computes every step; a lane that ends is written to `b` once, as it ends (a rare
// branch), and the values it computes afterwards are never read.
//
// Mandelbrot cycle search: an orbit whose whole state (z, dz/dc, decomposition bits)
// comes back bit for bit to the state at a reference count repeats from there on, so it
// can neither escape nor overflow, and only its running mean still changes. Once every
// live lane of a vector repeats, the vector steps z and the mean alone; at the limit the
// derivative and the bits are those of the same phase of the cycle, replayed from the
// state at which the vector stopped stepping them (z too, where it was no longer
// stepped). Where z stands still in every live lane (a fixed point), only the mean is
// stepped; where the lanes share a short common period, |z|^2 is read from the values of
// the last period. The records are those of the plain iteration bit for bit, whatever
// count the search starts from.
//
// ZeroIm (Mandelbrot): each lane also notes whether Im z was ever exactly zero, the one
// case in which the orbit of the conjugate c does not take the complementary
// decomposition bit (see mirrorMandel). A repeating orbit has shown every state of its
// cycle before the search settles, so the settled paths need not look.
template <TMapKind Map, bool Mandel, bool Deriv, bool Search, bool ZeroIm>
HWY_NOINLINE void iterateT(const TLaneJob& j, TLanes& b, int n) {
    constexpr int kVectors = 4;
    const D d;
    const size_t NL = hn::Lanes(d);
    const V R2 = hn::Set(d, j.R2), one = hn::Set(d, 1.0), zero = hn::Zero(d);
    const V overflow = hn::Set(d, 1e100), E2 = hn::Set(d, j.E2);
    constexpr bool search = Mandel && Search;
    for (size_t base = 0; base < static_cast<size_t>(n); base += kVectors * NL) {
        V zr[kVectors], zi[kVectors], dr[kVectors], di[kVectors], cr[kVectors], ci[kVectors], r[kVectors];
        V mean[kVectors], dec[kVectors];  // dec: the bits at the limit of a settled vector
        V xx[kVectors], yy[kVectors];  // the squares of the parts of z
        alignas(64) double ringIm[16 * kRingRow];
        M live[kVectors];
        bool alive[kVectors];  // any lane live
        M zeroIm[kVectors];
        // Cycle search: the reference state, the lanes still without a cycle, each lane's
        // period, and for a vector that repeats as a whole the state at which it did.
        V refR[kVectors], refI[kVectors], refDR[kVectors], refDI[kVectors], refDec[kVectors], period[kVectors];
        M open[kVectors];
        bool settled[kVectors] = {}, still[kVectors] = {};
        int32_t ringLen[kVectors] = {}, ringFill[kVectors] = {}, phase[kVectors] = {};
        V ring[kVectors][kMaxRing];
        int32_t settledAt[kVectors] = {};
        V setR[kVectors], setI[kVectors], setDR[kVectors], setDI[kVectors], setDec[kVectors];
        int32_t refIt = 0;
        bool recheck = false;  // a vector settled or ended: see whether all that live stand still
        V lim[kVectors];       // Julia with lane limits: each lane's own
        #pragma GCC unroll 4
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
            decompToRing(d, ringIm, static_cast<size_t>(k) * NL, j.Start, dec[k]);
            live[k] = hn::Eq(hn::Load(d, b.Out + o), hn::Set(d, kLaneOpen));
            if constexpr (!Mandel) {
                lim[k] = zero;
                if (j.LaneLimits) {
                    lim[k] = hn::Load(d, b.Limit + o);
                    live[k] = hn::And(live[k], hn::Lt(hn::Set(d, static_cast<double>(j.Start)), lim[k]));
                }
            }
            refR[k] = refI[k] = refDR[k] = refDI[k] = refDec[k] = hn::NaN(d);
            period[k] = setR[k] = setI[k] = setDR[k] = setDI[k] = setDec[k] = zero;
            open[k] = live[k];
            alive[k] = !hn::AllFalse(d, live[k]);
            zeroIm[k] = hn::Lt(zero, zero);  // none
            xx[k] = hn::Mul(zr[k], zr[k]);
            yy[k] = hn::Mul(zi[k], zi[k]);
        }
        int32_t it = j.Start;
        while (it < j.Limit) {
            ++it;
            const bool updateMean = meanAt(j, it);
            const V weight = hn::Set(d, 1.0 / it);
            bool any = false;
            #pragma GCC unroll 4
            for (int k = 0; k < kVectors; ++k) {
                if (!alive[k]) continue;
                if (search && still[k]) {
                    // Every live lane stays on a fixed point: only the mean moves.
                    if (updateMean) mean[k] = hn::Add(mean[k], hn::Mul(hn::Sub(r[k], mean[k]), weight));
                    any = true;
                    continue;
                }
                if (search && settled[k]) {
                    // Every live lane repeats: z and the mean, nothing else, and once a
                    // whole common period of |z|^2 is kept, not even z.
                    if (ringLen[k] > 0 && ringFill[k] == ringLen[k]) {
                        r[k] = ring[k][phase[k]];
                    } else {
                        VC w, unused;
                        mapStep<Map, false>(d, j, VC{zr[k], zi[k]}, w, unused);
                        zr[k] = hn::Add(w.re, cr[k]);
                        zi[k] = hn::Add(w.im, ci[k]);
                        r[k] = hn::Add(hn::Mul(zr[k], zr[k]), hn::Mul(zi[k], zi[k]));
                        if (ringLen[k] > 0) {
                            ring[k][phase[k]] = r[k];
                            ++ringFill[k];
                        }
                    }
                    if (ringLen[k] > 0 && ++phase[k] == ringLen[k]) phase[k] = 0;
                    if (updateMean) mean[k] = hn::Add(mean[k], hn::Mul(hn::Sub(r[k], mean[k]), weight));
                    any = true;
                    continue;
                }
                VC w, dz;
                mapStepSquares<Map, Deriv>(d, j, VC{zr[k], zi[k]}, xx[k], yy[k], w, dz);
                const V nre = hn::Add(w.re, cr[k]), nim = hn::Add(w.im, ci[k]);
                const V nxx = hn::Mul(nre, nre), nyy = hn::Mul(nim, nim);
                const V nr = hn::Add(nxx, nyy);
                V ndr = dr[k], ndi = di[k];
                if constexpr (Deriv) {
                    if constexpr (Mandel) {
                        ndr = hn::Add(hn::Sub(hn::Mul(dr[k], dz.re), hn::Mul(di[k], dz.im)), one);
                        ndi = hn::Add(hn::Mul(dr[k], dz.im), hn::Mul(di[k], dz.re));
                    } else {
                        ndr = hn::Mul(dr[k], hn::Add(hn::Mul(dz.re, dz.re), hn::Mul(dz.im, dz.im)));
                    }
                }
                const V nmean = updateMean ? hn::Add(mean[k], hn::Mul(hn::Sub(nr, mean[k]), weight)) : mean[k];
                if constexpr (ZeroIm) zeroIm[k] = hn::Or(zeroIm[k], hn::Eq(nim, zero));
                // Anything not below the radius leaves: escaped, or a fault when not finite.
                const M out = hn::Not(hn::Le(nr, R2));
                M stop = out;
                M ovf = hn::Lt(zero, zero);  // none
                if constexpr (Deriv) {
                    ovf = Mandel ? hn::Not(hn::Le(hn::Add(hn::Mul(ndr, ndr), hn::Mul(ndi, ndi)), overflow))
                                 : hn::Not(hn::Le(ndr, overflow));
                    stop = hn::Or(stop, ovf);
                }
                if constexpr (!Mandel) {
                    for (int32_t c = 0; c < j.CycleCount; ++c) {
                        const V ex = hn::Sub(nre, hn::Set(d, j.CycRe[c])), ey = hn::Sub(nim, hn::Set(d, j.CycIm[c]));
                        stop = hn::Or(stop, hn::Le(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)), E2));
                    }
                    if (j.LaneLimits) stop = hn::Or(stop, hn::Le(lim[k], hn::Set(d, static_cast<double>(it))));
                }
                stop = hn::And(stop, live[k]);
                if (HWY_UNLIKELY(!hn::AllFalse(d, stop))) {
                    const size_t o = base + static_cast<size_t>(k) * NL;
                    const V itv = hn::Set(d, static_cast<double>(it));
                    if constexpr (ZeroIm) hn::BlendedStore(hn::IfThenElseZero(zeroIm[k], one), stop, d, b.ZeroIm + o);
                    const M finite = hn::IsFinite(nr);
                    const M outs = hn::And(stop, out);
                    // The bits of the steps before, and with this one.
                    const V odec = decompFromRing(d, ringIm, static_cast<size_t>(k) * NL, it - 1);
                    const V wdec = decompStep(d, odec, nim);
                    // A fault keeps the last finite state, one count back.
                    storeEnd(d, hn::AndNot(finite, outs), b, o, zr[k], zi[k], r[k], dr[k], di[k], mean[k], odec,
                             hn::Set(d, static_cast<double>(it - 1)), kLaneFault);
                    // An escape keeps the mean and the bits of the step before.
                    storeEnd(d, hn::And(finite, outs), b, o, nre, nim, nr, ndr, ndi, mean[k], odec, itv, kLaneEscaped);
                    M rest = hn::AndNot(out, stop);
                    if constexpr (Deriv) {
                        // The Mandelbrot loop tests its derivative before it takes the bits.
                        const M o2 = hn::And(rest, ovf);
                        storeEnd(d, o2, b, o, nre, nim, nr, ndr, ndi, nmean, Mandel ? odec : wdec, itv, kLaneOverflow);
                        rest = hn::AndNot(ovf, rest);
                    }
                    if constexpr (!Mandel) {
                        // The first cycle the orbit is near.
                        M left = rest;
                        for (int32_t c = 0; c < j.CycleCount; ++c) {
                            const V ex = hn::Sub(nre, hn::Set(d, j.CycRe[c])), ey = hn::Sub(nim, hn::Set(d, j.CycIm[c]));
                            const M hit = hn::And(left, hn::Le(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)), E2));
                            storeEnd(d, hit, b, o, nre, nim, nr, ndr, ndi, nmean, wdec, itv, kLaneAttracted);
                            hn::BlendedStore(hn::Set(d, static_cast<double>(c)), hit, d, b.Cycle + o);
                            left = hn::AndNot(hit, left);
                        }
                        // The rest stopped at their own limit, open, with this step.
                        if (j.LaneLimits) storeEnd(d, left, b, o, nre, nim, nr, ndr, ndi, nmean, wdec, itv, kLaneOpen);
                    }
                    live[k] = hn::AndNot(stop, live[k]);
                    open[k] = hn::AndNot(stop, open[k]);
                    alive[k] = !hn::AllFalse(d, live[k]);
                    recheck = true;
                }
                const V oldR = zr[k], oldI = zi[k];
                zr[k] = nre;
                zi[k] = nim;
                xx[k] = nxx;
                yy[k] = nyy;
                r[k] = nr;
                dr[k] = ndr;
                di[k] = ndi;
                mean[k] = nmean;
                hn::Store(nim, d, ringIm + static_cast<size_t>(it & 15) * kRingRow + static_cast<size_t>(k) * NL);
                if (search && (it & 3) == 0) {
                    // Lanes back at the reference state: rare, so one comparison first,
                    // and only every fourth count (a multiple of the period is found
                    // instead, still well before the next reference).
                    const M again = hn::And(open[k], hn::Eq(nre, refR[k]));
                    if (HWY_UNLIKELY(!hn::AllFalse(d, again))) {
                        const V wdec = decompFromRing(d, ringIm, static_cast<size_t>(k) * NL, it);
                        M same = hn::And(again, hn::And(hn::Eq(nim, refI[k]), hn::Eq(wdec, refDec[k])));
                        if constexpr (Deriv) same = hn::And(same, hn::And(hn::Eq(ndr, refDR[k]), hn::Eq(ndi, refDI[k])));
                        period[k] = hn::IfThenElse(same, hn::Set(d, static_cast<double>(it - refIt)), period[k]);
                        open[k] = hn::AndNot(same, open[k]);
                        if (hn::AllFalse(d, open[k])) {
                            settled[k] = true;
                            // z itself may stand still while the derivative's last bits
                            // still take turns.
                            still[k] = hn::AllFalse(d, hn::AndNot(hn::And(hn::Eq(nre, oldR), hn::Eq(nim, oldI)), live[k]));
                            ringLen[k] = commonPeriod(d, hn::IfThenElseZero(live[k], period[k]));
                            settledAt[k] = it;
                            setR[k] = nre;
                            setI[k] = nim;
                            setDR[k] = ndr;
                            setDI[k] = ndi;
                            setDec[k] = wdec;
                            if (j.EndSettled) alive[k] = false;
                            recheck = true;
                        }
                    }
                }
                any = any || alive[k];
            }
            if (search && cycleReferenceAt(it)) {
                refIt = it;
                #pragma GCC unroll 4
                for (int k = 0; k < kVectors; ++k) {
                    refR[k] = zr[k];
                    refI[k] = zi[k];
                    refDR[k] = dr[k];
                    refDI[k] = di[k];
                    refDec[k] = decompFromRing(d, ringIm, static_cast<size_t>(k) * NL, it);
                }
            }
            if (!any) break;
            if constexpr (search) {
                // Every vector still alive stands on a fixed point (most often the whole
                // block, inside the set): from here to the limit only the means move, as
                // above, without the tests of each vector's state at each count. A vector
                // no longer alive has nothing left to store, so its mean may move too.
                // Looked at only when a vector has just settled or ended.
                bool allStill = recheck;
                recheck = false;
                for (int k = 0; k < kVectors; ++k) allStill = allStill && (!alive[k] || still[k]);
                if (allStill) {
                    if (!j.Mean) it = j.Limit;
                    while (it < j.Limit) {
                        ++it;
                        if (!meanAt(j, it)) continue;
                        const V stillWeight = hn::Set(d, 1.0 / it);
                        #pragma GCC unroll 4
                        for (int k = 0; k < kVectors; ++k)
                            mean[k] = hn::Add(mean[k], hn::Mul(hn::Sub(r[k], mean[k]), stillWeight));
                    }
                    break;
                }
            }
        }
        // Lanes still open have reached the limit.
        const V itv = hn::Set(d, static_cast<double>(it));
        #pragma GCC unroll 4
        for (int k = 0; k < kVectors; ++k) {
            const size_t o = base + static_cast<size_t>(k) * NL;
            if (search && settled[k]) {
                // The derivative and the bits at the limit are those (it - settledAt) mod
                // period steps after the state at which the vector settled.
                alignas(64) double per[kLaneCapacity], rem[kLaneCapacity];
                hn::Store(period[k], d, per);
                int32_t steps = 0;
                for (size_t i = 0; i < NL; ++i) {
                    const int64_t p = static_cast<int64_t>(per[i]);
                    const int64_t q = p > 0 ? (static_cast<int64_t>(it) - settledAt[k]) % p : 0;
                    rem[i] = static_cast<double>(q);
                    steps = std::max(steps, static_cast<int32_t>(q));
                }
                const V remv = hn::Load(d, rem);
                VC z{setR[k], setI[k]};
                V pdr = setDR[k], pdi = setDI[k], pdec = setDec[k];
                for (int32_t s = 0; s < steps; ++s) {
                    const M act = hn::Lt(hn::Set(d, static_cast<double>(s)), remv);
                    VC w, dz;
                    mapStep<Map, Deriv>(d, j, z, w, dz);
                    const V nre = hn::Add(w.re, cr[k]), nim = hn::Add(w.im, ci[k]);
                    if constexpr (Deriv) {
                        const V ndr = hn::Add(hn::Sub(hn::Mul(pdr, dz.re), hn::Mul(pdi, dz.im)), one);
                        const V ndi = hn::Add(hn::Mul(pdr, dz.im), hn::Mul(pdi, dz.re));
                        pdr = hn::IfThenElse(act, ndr, pdr);
                        pdi = hn::IfThenElse(act, ndi, pdi);
                    }
                    pdec = hn::IfThenElse(act, decompStep(d, pdec, nim), pdec);
                    z = {hn::IfThenElse(act, nre, z.re), hn::IfThenElse(act, nim, z.im)};
                }
                zr[k] = z.re;
                zi[k] = z.im;
                r[k] = hn::Add(hn::Mul(z.re, z.re), hn::Mul(z.im, z.im));
                dr[k] = pdr;
                di[k] = pdi;
                dec[k] = pdec;
            }
            if (!(search && settled[k])) dec[k] = decompFromRing(d, ringIm, static_cast<size_t>(k) * NL, it);
            storeEnd(d, live[k], b, o, zr[k], zi[k], r[k], dr[k], di[k], mean[k], dec[k], itv, kLaneOpen);
            if constexpr (ZeroIm) hn::BlendedStore(hn::IfThenElseZero(zeroIm[k], one), live[k], d, b.ZeroIm + o);
        }
    }
}

template <TMapKind Map, bool ZeroIm>
HWY_INLINE void iterateMandel(const TLaneJob& j, TLanes& b, int n) {
    if (j.CycleSearch) {
        j.Deriv ? iterateT<Map, true, true, true, ZeroIm>(j, b, n) : iterateT<Map, true, false, true, ZeroIm>(j, b, n);
    } else {
        j.Deriv ? iterateT<Map, true, true, false, ZeroIm>(j, b, n) : iterateT<Map, true, false, false, ZeroIm>(j, b, n);
    }
}

template <TMapKind Map>
HWY_INLINE void iterateMap(const TLaneJob& j, TLanes& b, int n) {
    if (j.Mandel) {
        // The Burning Ship's folds do not commute with conjugation: it is never mirrored.
        if constexpr (Map != TMapKind::Ship) {
            if (j.TrackZeroIm) return iterateMandel<Map, true>(j, b, n);
        }
        iterateMandel<Map, false>(j, b, n);
    } else {
        j.Deriv ? iterateT<Map, false, true, false, false>(j, b, n) : iterateT<Map, false, false, false, false>(j, b, n);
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
#include <atomic>
#include <cmath>

namespace kel {

namespace simd {
HWY_EXPORT(IterateLanes);
HWY_EXPORT(KernelTargetName);

// The dispatch names the function unqualified from its own namespace: a build that
// compiles only the baseline target resolves it to that target's namespace here.
static void iterateLanes(const TLaneJob& j, TLanes& b, int n) { HWY_DYNAMIC_DISPATCH(IterateLanes)(j, b, n); }
static const char* kernelTargetName() { return HWY_DYNAMIC_DISPATCH(KernelTargetName)(); }
}  // namespace simd

namespace {

using simd::TLaneJob;
using simd::TLanes;
using simd::TMapKind;
using simd::kLaneCapacity;

// On the standard views the search saves about a sixth of the batch's time, and views
// mostly inside the set gain more; views without in-set pixels pay a few per cent for
// the comparisons (see bench/double_cycle_search.md).
std::atomic<bool> gCycleSearch{true};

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
    const bool julia = kind == TLoopKind::Julia || kind == TLoopKind::JuliaLit;
    if (!julia && kind != TLoopKind::Mandel && kind != TLoopKind::MandelFast && kind != TLoopKind::MandelLit)
        return false;
    if (L.OTEnabled || L.Fiber.ExtFibers) return false;
    if (!describeMap(formula, j)) return false;
    j.Mandel = !julia;
    j.Deriv = kind != TLoopKind::MandelFast && !L.NoDerivative;
    j.CycleSearch = gCycleSearch.load(std::memory_order_relaxed);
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
    b.ZeroIm[i] = 0;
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
    b.R[i] = b.Mean[i] = b.Decomp[i] = b.Count[i] = b.Cycle[i] = b.ZeroIm[i] = 0;
    b.Out[i] = simd::kLanePadding;
    b.Limit[i] = 0;
}

// Runs the kernel on the first `used` lanes of `b`, the rest of the last group padded:
// the kernels read whole groups of vectors, at most 4 x 8 lanes.
void runLanes(const TLaneJob& j, TLanes& b, int used) {
    for (int i = used; i < std::min(kLaneCapacity, (used + 31) / 32 * 32); ++i) padLane(b, i);
    simd::iterateLanes(j, b, used);
}

// The angle in turns, odd in Im z by construction: the library's arc tangent is taken of
// |Im z| and given the sign of Im z (for the C library here that is its own value), so
// the mirrored pixel's angle is exactly the negation (see mirrorMandel).
inline double turnsD(double re, double im) {
    return std::copysign(std::atan2(std::fabs(im), re), im) / loops::kTwoPi;
}

inline bool sameBits(Extended a, Extended b) { return a == b && std::signbit(a) == std::signbit(b); }

// The mirror in the real axis. For a map that commutes with conjugation in its floating-
// point form (products and sums of the orbit's parts: z^2, z^3, z^N), the orbit of the
// conjugate c from a real start is the conjugate orbit, operation for operation: a
// product or sum of conjugated operands is the conjugated result exactly, since rounding
// to nearest is symmetric. The one exception is a sum that cancels to zero, which is +0
// on both sides where the conjugate would be -0; such a zero has the right magnitude, and
// as an operand of later steps it changes no non-zero result. So every value of the
// mirrored orbit is the conjugate's exactly, apart from the sign of exact zeros, and
// every comparison on magnitudes (escape, overflow, cycle search) goes the same way. The
// decomposition bit (Im z < 0) is the complement wherever Im z is not zero. The mirror
// is therefore taken only for a fresh orbit that ran wholly in the kernel (not through
// the extended interior detection), whose Im z was never exactly zero and whose stored
// state has no zero part; the other orbits of the mirrored pixels are iterated.
//
// `rec` holds lane i's results before sanitize and `turns` its angle as turnsD gives it
// (unused with `skipAngle`); `m` holds the mirrored pixel's Pos and PixU/PixV and
// receives its record.
template <TLoopKind K>
bool mirrorMandel(const TLaneJob& j, const TLanes& b, int i, const TPixelRec& rec, double turns, bool skipAngle,
                  TPixelRec& m) {
    const double zr = b.ZRe[i], zi = b.ZIm[i], out = b.Out[i];
    if (j.Start != 0 || b.ZeroIm[i] != 0 || zr == 0 || zi == 0) return false;
    if (j.Deriv && (b.DRe[i] == 0 || b.DIm[i] == 0)) return false;
    if (out != simd::kLaneOpen && out != simd::kLaneEscaped && out != simd::kLaneOverflow) return false;
    if (!(rec.Pos.Im != 0 && m.Pos.Im == -rec.Pos.Im && sameBits(m.Pos.Re, rec.Pos.Re))) return false;
    // An escape or an overflow keeps the bits of the steps before its own.
    const int32_t count = static_cast<int32_t>(b.Count[i]);
    const int32_t steps = out == simd::kLaneOpen ? count : count - 1;
    const uint32_t mask = steps >= 16 ? 0xFFFFu : (1u << std::max(steps, 0)) - 1;
    const int32_t bits = static_cast<int32_t>(~static_cast<uint32_t>(rec.DecompOrbit) & mask);
    const TComplex pos = m.Pos;
    const float u = m.PixU, v = m.PixV;
    m = rec;
    m.Pos = pos;
    m.PixU = u;
    m.PixV = v;
    m.Z.Im = -zi;
    if (j.Deriv) m.DZ.Im = -b.DIm[i];
    m.DecompOrbit = bits;
    m.Basin = bits;
    if (skipAngle) {
        // As finishMandel leaves the angle of a record whose angle nothing reads.
        m.Angle = 0;
    } else {
        // turnsD(zr, -zi), which is odd in its second argument.
        double angle = -turns;
        if (out == simd::kLaneEscaped) {
            if (angle < 0) angle += 1;
            angle += bits;
        }
        m.Angle = angle;
    }
    return true;
}

// The Mandelbrot results of lane i, as mandelOrbit and mandelLoop give them; with
// `mirror`, also those of the mirrored pixel where mirrorMandel can give them (true).
template <class F, TLoopKind K>
bool finishMandel(const TLaneJob& j, const TLoopData& L, F& f, const TPassParams& pass, const TLanes& b, int i,
                  TPixelRec& rec, TPixelRec* mirror) {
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
        return false;
    }
    if (out != simd::kLaneOpen) rec.Done = 1;
    // An angle (an atan2) and a lighting neighbour's distance are left out where nothing
    // reads them.
    const bool skipAngle = pass.NeighbourOrbits ? !pass.NeighbourAngle : !pass.CentreAngle;
    const bool skipDist = pass.NeighbourOrbits && !pass.NeighbourDist;
    const double turns = skipAngle ? 0 : turnsD(zr, zi);
    rec.MeanZ = b.Mean[i];
    rec.Basin = decomp;
    if (out == simd::kLaneEscaped) {
        const double r = std::max(b.R[i], 1e-60);
        const double lnr = std::log(r);
        if constexpr (Fast) {
            rec.Dist = static_cast<double>(10 * L.Scale);
        } else if (skipDist) {
            rec.Dist = 0;
        } else {
            rec.Dist = 0.5 * std::sqrt(r / (norm2d(b.DRe[i], b.DIm[i]) + 1e-60)) * lnr;
        }
        double smooth = count - (std::log(std::max(lnr, 1e-30)) - L.LnLnR2) * L.InvLnD;
        if (smooth < 0) smooth = 0;
        rec.Smooth = smooth;
        rec.Kind = 2;
        if (skipAngle) {
            rec.Angle = 0;
        } else {
            double angle = turns;
            if (angle < 0) angle += 1;
            rec.Angle = angle + decomp;
        }
    } else {
        rec.Dist = -0.5;
        rec.Smooth = std::log(std::fabs(zr) + 1 + std::fabs(zi));
        rec.Angle = turns;
    }
    const bool mirrored = mirror && mirrorMandel<K>(j, b, i, rec, turns, skipAngle, *mirror);
    loops::sanitize(rec);
    if (mirrored) loops::sanitize(*mirror);
    return mirrored;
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

// The batch; with `mirrors`, mirrored[i] tells whether mirrors[i] received the record of
// the pixel mirrored in the real axis (see mirrorMandel).
template <class F, TLoopKind K>
void doubleBatchMirrored(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs,
                         TPixelRec* const* mirrors, uint8_t* mirrored, int n) {
    F& f = static_cast<F&>(formula);
    if (mirrors) std::fill(mirrored, mirrored + n, uint8_t{0});
    TLaneJob j;
    if (!makeJob(f, K, L, j)) {
        for (int i = 0; i < n; ++i) extendedLoop<F, K>(L, f, pass, *recs[i]);
        return;
    }
    j.Limit = pass.Limit;
    j.TrackZeroIm = mirrors != nullptr && K != TLoopKind::Julia;
    j.EndSettled = !pass.InSetResults && !pass.WantInterior && !pass.NeighbourOrbits;
    j.Mean = pass.MeanResults || pass.WantInterior || pass.NeighbourOrbits;
    // A block's lanes start from the same count: those of the first open record go now,
    // in order, the others (rare: a preview's leftovers of another pass) afterwards.
    TLanes b;
    TPixelRec* lane[kLaneCapacity];
    int index[kLaneCapacity];
    int used = 0;
    auto flush = [&] {
        if (used == 0) return;
        runLanes(j, b, used);
        for (int i = 0; i < used; ++i) {
            if constexpr (K == TLoopKind::Julia) {
                finishJulia(j, L, f, b, i, *lane[i]);
            } else {
                TPixelRec* m = mirrors ? mirrors[index[i]] : nullptr;
                if (finishMandel<F, K>(j, L, f, pass, b, i, *lane[i], m)) mirrored[index[i]] = 1;
            }
        }
        used = 0;
    };
    std::vector<TPixelRec*> others;
    bool first = true;
    for (int i = 0; i < n; ++i) {
        TPixelRec* rec = recs[i];
        if (rec->Done) continue;
        if (first) {
            j.Start = rec->Count;
            first = false;
        }
        if (rec->Count != j.Start) {
            others.push_back(rec);
        } else if (fillLane(j, L, *rec, b, used)) {
            index[used] = i;
            lane[used++] = rec;
            if (used == kLaneCapacity) flush();
        } else {
            extendedLoop<F, K>(L, f, pass, *rec);
        }
    }
    flush();
    // Their mirrors are left to the caller.
    if (!others.empty())
        doubleBatchMirrored<F, K>(L, formula, pass, others.data(), nullptr, nullptr, static_cast<int>(others.size()));
}

template <class F, TLoopKind K>
void doubleBatch(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs, int n) {
    doubleBatchMirrored<F, K>(L, formula, pass, recs, nullptr, nullptr, n);
}

// A lighting neighbour's orbit as a record of its own for the Mandelbrot loop: only the
// fields that loop reads are set. It writes every result that is read back, so what an
// earlier batch left in the others is never seen (and a full reset of the large record
// would cost more than the copy). True when the neighbour escaped or overflowed in an
// earlier pass: it keeps the results it had then, since recomputed here they would come
// from the extended loop, which rounds differently, and a resumed picture would not be
// the uninterrupted one.
bool neighbourProxy(const TLoopData& L, const TPassParams& pass, const TPixelRec& rec, int axis, TPixelRec& q) {
    q.Done = 0;
    q.Kind = 2;
    q.TrapPrev = 2.0;
    if (axis == 0) {
        q.Pos = {rec.Pos.Re + pass.Delta, rec.Pos.Im};
        q.Z = rec.ZX;
        q.DZ = rec.DZX;
        q.Count = rec.CountX;
        q.MeanZOrbit = rec.MeanZX;
        q.DecompOrbit = rec.DecompX;
    } else {
        q.Pos = {rec.Pos.Re, rec.Pos.Im + pass.Delta};
        q.Z = rec.ZY;
        q.DZ = rec.DZY;
        q.Count = rec.CountY;
        q.MeanZOrbit = rec.MeanZY;
        q.DecompOrbit = rec.DecompY;
    }
    if ((q.Count > 0 && !(norm2(q.Z) <= L.R2)) || !(norm2(q.DZ) <= loops::kUntilOverflow)) {
        q.Done = 1;
        return true;
    }
    return false;
}

// Writes the neighbours' orbits (qx, qy) back into their centre's record.
void takeNeighbours(TPixelRec& rec, const TPixelRec& qx, const TPixelRec& qy, bool endedX, bool endedY) {
    rec.ZX = qx.Z;
    rec.DZX = qx.DZ;
    rec.CountX = qx.Count;
    rec.MeanZX = qx.MeanZOrbit;
    rec.DecompX = qx.DecompOrbit;
    rec.ZY = qy.Z;
    rec.DZY = qy.DZ;
    rec.CountY = qy.Count;
    rec.MeanZY = qy.MeanZOrbit;
    rec.DecompY = qy.DecompOrbit;
    auto results = [](const TPixelRec& q, double& smooth, double& dist, double& angle, float& fiber) {
        smooth = std::isfinite(q.Smooth) ? q.Smooth : 0;
        dist = std::isfinite(q.Dist) ? std::max(q.Dist, 0.0) : 0;
        angle = std::isfinite(q.Angle) ? q.Angle : 0;
        fiber = 0;
    };
    if (!endedX) results(qx, rec.SmoothX, rec.DistX, rec.AngleX, rec.FiberX);
    if (!endedY) results(qy, rec.SmoothY, rec.DistY, rec.AngleY, rec.FiberY);
    if (rec.Dist < 0 || rec.Kind < 2) {
        rec.FiberX = loops::clampMean(endedX ? qx.MeanZOrbit : qx.MeanZ);
        rec.FiberY = loops::clampMean(endedY ? qy.MeanZOrbit : qy.MeanZ);
    } else {
        if (endedX) rec.FiberX = 0;
        if (endedY) rec.FiberY = 0;
    }
    loops::sanitize(rec);
}

// The Mandelbrot lighting loop on the double path: the centres as plain Mandelbrot
// orbits with derivative, then each lighting neighbour as an orbit of its own, started
// from the state kept in the centre's record and written back there, as the extended
// lighting loop does it.
//
// With `mirrors` (see TMirrorBatchRoutine), a centre whose mirrored record can be read
// off its orbit gives it, and so does its neighbour along the real axis: the mirrored
// pixel's neighbour c + delta is the conjugate of this one's. Its neighbour along the
// imaginary axis, c - delta conjugated, is nobody's and is iterated. So a pair of
// mirrored lit pixels costs four orbits instead of six. Only fresh records are mirrored
// (the mirror copies their neighbours' start state).
template <class F>
void litMandelBatchMirrored(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs,
                            TPixelRec* const* mirrors, uint8_t* mirrored, int n) {
    if (!pass.WantNeighbours) {
        doubleBatchMirrored<F, TLoopKind::Mandel>(L, formula, pass, recs, mirrors, mirrored, n);
        return;
    }
    if (mirrors) std::fill(mirrored, mirrored + n, uint8_t{0});
    // Reused by every batch of the thread: no allocation per pixel.
    thread_local std::vector<TPixelRec*> live, liveMirrors, group, groupMirrors, rest;
    thread_local std::vector<int> liveIndex;
    thread_local std::vector<uint8_t> liveMirrored, groupMirrored;
    thread_local std::vector<TPixelRec> proxies;
    thread_local std::vector<char> ended;
    thread_local std::vector<uint8_t> skipped;
    live.clear();
    liveMirrors.clear();
    liveIndex.clear();
    for (int i = 0; i < n; ++i) {
        TPixelRec* rec = recs[i];
        if (rec->Done) continue;
        live.push_back(rec);
        liveIndex.push_back(i);
        if (mirrors) liveMirrors.push_back(rec->Count == 0 && rec->CountX == 0 && rec->CountY == 0 ? mirrors[i] : nullptr);
    }
    if (live.empty()) return;
    const size_t m = live.size();
    liveMirrored.assign(m, 0);
    doubleBatchMirrored<F, TLoopKind::Mandel>(L, formula, pass, live.data(), mirrors ? liveMirrors.data() : nullptr,
                                              liveMirrored.data(), static_cast<int>(m));

    // Four proxies per centre: its neighbours along x and y, then those of its mirror.
    // A centre that shows as In Set where nothing reads its neighbours leaves them
    // unstarted (its mirror shows the same).
    proxies.resize(4 * m);
    ended.assign(4 * m, 0);
    skipped.assign(m, 0);
    for (size_t i = 0; i < m; ++i) {
        if (!pass.InSetNeighbours && live[i]->Dist < 0) {
            skipped[i] = 1;
            std::fill_n(ended.begin() + static_cast<std::ptrdiff_t>(4 * i), 4, char{1});
            continue;
        }
        for (int axis = 0; axis < 2; ++axis) {
            ended[4 * i + static_cast<size_t>(axis)] =
                neighbourProxy(L, pass, *live[i], axis, proxies[4 * i + static_cast<size_t>(axis)]);
            if (liveMirrored[i]) {
                ended[4 * i + 2 + static_cast<size_t>(axis)] =
                    neighbourProxy(L, pass, *liveMirrors[i], axis, proxies[4 * i + 2 + static_cast<size_t>(axis)]);
            }
        }
    }
    // A finished centre is never visited again, so its neighbours run to the end now. A
    // mirror's record is its centre's, finished alike.
    for (const bool finished : {false, true}) {
        group.clear();
        groupMirrors.clear();
        for (size_t i = 0; i < m; ++i) {
            if ((live[i]->Done != 0) != finished) continue;
            const size_t k = 4 * i;
            const bool mirror = liveMirrored[i] != 0;
            if (!ended[k]) {
                group.push_back(&proxies[k]);
                groupMirrors.push_back(mirror && !ended[k + 2] ? &proxies[k + 2] : nullptr);
            }
            if (!ended[k + 1]) {
                group.push_back(&proxies[k + 1]);
                groupMirrors.push_back(nullptr);
            }
            if (mirror && !ended[k + 3]) {
                group.push_back(&proxies[k + 3]);
                groupMirrors.push_back(nullptr);
            }
        }
        if (group.empty()) continue;
        TPassParams np = pass;
        np.Limit = finished ? L.FormulaMaxIter : pass.Limit;
        np.NeighbourOrbits = 1;
        groupMirrored.assign(group.size(), 0);
        doubleBatchMirrored<F, TLoopKind::Mandel>(L, formula, np, group.data(), mirrors ? groupMirrors.data() : nullptr,
                                                  groupMirrored.data(), static_cast<int>(group.size()));
        if (!mirrors) continue;
        // The mirrors' neighbours along x that could not be read off: their own orbits.
        rest.clear();
        for (size_t g = 0; g < group.size(); ++g)
            if (groupMirrors[g] && !groupMirrored[g]) rest.push_back(groupMirrors[g]);
        if (!rest.empty()) doubleBatch<F, TLoopKind::Mandel>(L, formula, np, rest.data(), static_cast<int>(rest.size()));
    }

    for (size_t i = 0; i < m; ++i) {
        const size_t k = 4 * i;
        if (!skipped[i]) takeNeighbours(*live[i], proxies[k], proxies[k + 1], ended[k], ended[k + 1]);
        if (liveMirrored[i]) {
            if (!skipped[i]) takeNeighbours(*liveMirrors[i], proxies[k + 2], proxies[k + 3], ended[k + 2], ended[k + 3]);
            mirrored[liveIndex[i]] = 1;
        }
    }
}

template <class F>
void litMandelBatch(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs, int n) {
    litMandelBatchMirrored<F>(L, formula, pass, recs, nullptr, nullptr, n);
}

// The results of loops::juliaResults in double, for the lighting neighbours: their
// logarithms and square roots in extended took a fifth of a lit render's time. A
// neighbour's results only enter its centre's slopes, so the rounding is of no account
// there; the centres keep the results of the unlit picture.
inline loops::TOrbitResult juliaResultsD(const TLoopData& L, const TFormula& f, const loops::TOrbit& o,
                                         loops::TOutcome out, const TAttractorRec* a, int32_t cycleIndex, bool angle) {
    loops::TOrbitResult res;
    res.Basin = static_cast<int32_t>(o.Decomp);
    double zr = static_cast<double>(o.Z.Re), zi = static_cast<double>(o.Z.Im);
    double lr = 0;
    if (out == loops::TOutcome::Attracted) {
        zr -= static_cast<double>(a->Point.Re);
        zi -= static_cast<double>(a->Point.Im);
        const double r = std::max(norm2d(zr, zi), 1e-160);
        lr = std::log(r);
        const double q = std::sqrt(r / (static_cast<double>(o.DZMag) + 1e-160));
        res.Dist = a->Kind == 0 ? q : 0.5 * q * std::fabs(lr);
        res.Kind = a->Kind;
        res.Basin = cycleIndex;
    } else if (out == loops::TOutcome::Escaped) {
        const double r = std::max(static_cast<double>(o.R), 1e-160);
        lr = std::log(r);
        res.Dist = 0.5 * std::sqrt(r / (static_cast<double>(o.DZMag) + 1e-160)) * std::fabs(lr);
    } else {
        res.Dist = -0.5;
    }
    if (res.Dist >= 0) {
        const int32_t period = out == loops::TOutcome::Attracted ? std::max(a->Period, 1) : 1;
        const double n = std::nearbyint(static_cast<double>(o.Count) / period - 0.49999999999999);
        if (out == loops::TOutcome::Attracted) {
            if (a->Kind == 0) {
                res.Smooth = n - (L.LnE2Julia - lr) * a->K;
            } else {
                res.Smooth = n - std::log(std::max(lr / L.LnE2Julia, 1e-30)) * a->K;
            }
        } else {
            res.Smooth = n - (std::log(std::max(lr, 1e-30)) - L.LnLnR2) * L.InvLnD;
        }
        if (res.Smooth < 0) res.Smooth = 0;
        if (!angle) return res;
        res.Angle = turnsD(zr, zi);
        if (out == loops::TOutcome::Attracted) {
            res.Angle -= n * a->Rho;
        } else {
            if (res.Angle < 0) res.Angle += 1;
            res.Angle += res.Basin;
        }
    } else {
        res.Smooth = f.OrbitValue >= 0 ? f.OrbitValue : std::log(std::fabs(zr) + 1 + std::fabs(zi));
        if (angle) res.Angle = turnsD(zr, zi);
    }
    return res;
}

// A Julia lighting neighbour's orbit (axis 0: ZX, 1: ZY) as the extended lighting loop
// ends it with outcome `out`: its state back into the centre's record, its results as
// those of the centre's attractor where the centre was attracted and the neighbour ran to
// the centre's count. True when its derivative overflowed (the centre's own results are
// then not to be trusted).
template <class F>
bool finishJuliaNeighbour(const TLoopData& L, const F& f, const TPassParams& pass, TPixelRec& rec, int axis,
                          loops::TOrbit& o, loops::TOutcome out) {
    const bool attracted = rec.Kind < 2;
    const int32_t cycle = attracted ? rec.Basin : -1;
    const TAttractorRec* a = attracted ? &L.Cycles[cycle] : &kEscapeAttractor;
    loops::TOutcome used = loops::TOutcome::Undetermined;
    if (out == loops::TOutcome::Escaped) used = out;
    else if (attracted && out != loops::TOutcome::Fault && out != loops::TOutcome::Overflow)
        used = loops::TOutcome::Attracted;
    const loops::TOrbitResult res = juliaResultsD(L, f, o, used, a, cycle, pass.NeighbourAngle != 0);
    const double smooth = std::isfinite(res.Smooth) ? res.Smooth : 0;
    const double dist = std::isfinite(res.Dist) ? std::max(res.Dist, 0.0) : 0;
    const double angle = std::isfinite(res.Angle) ? res.Angle : 0;
    const int32_t decomp = static_cast<int32_t>(o.Decomp);
    // The neighbour's fields of the record: those of neighbour 1 or 2.
    auto write = [&](TComplex& z, Extended& mag, int32_t& count, double& mean, int32_t& bits, double& sm,
                     double& di, double& an, float& fiber) {
        z = o.Z;
        mag = o.DZMag;
        count = o.Count;
        mean = o.MeanZ;
        bits = decomp;
        sm = smooth;
        di = dist;
        an = angle;
        fiber = res.Fiber;
    };
    if (axis == 0) {
        write(rec.ZX, rec.DZ.Re, rec.CountX, rec.MeanZX, rec.DecompX, rec.SmoothX, rec.DistX, rec.AngleX, rec.FiberX);
    } else {
        write(rec.ZY, rec.DZ.Im, rec.CountY, rec.MeanZY, rec.DecompY, rec.SmoothY, rec.DistY, rec.AngleY, rec.FiberY);
    }
    return out == loops::TOutcome::Overflow;
}

// The state of a Julia lighting neighbour (axis 0: ZX, 1: ZY) kept in its centre's
// record, with |z|^2 as the kernel takes it, so that an orbit that escaped in an earlier
// pass gives the results it gave then.
inline loops::TOrbit juliaNeighbourOrbit(const TPixelRec& rec, int axis) {
    loops::TOrbit o;
    o.Z = axis == 0 ? rec.ZX : rec.ZY;
    o.DZMag = axis == 0 ? rec.DZ.Re : rec.DZ.Im;
    o.Count = axis == 0 ? rec.CountX : rec.CountY;
    o.MeanZ = axis == 0 ? rec.MeanZX : rec.MeanZY;
    o.Decomp = static_cast<uint32_t>(axis == 0 ? rec.DecompX : rec.DecompY) & 0xFFFFu;
    o.R = norm2d(static_cast<double>(o.Z.Re), static_cast<double>(o.Z.Im));
    return o;
}

// The Julia lighting loop on the double path: the centres as plain Julia orbits, then each
// lighting neighbour as an orbit of its own on the same kernel, started from the state
// kept in the centre's record and written back there, as the extended lighting loop does
// it. A neighbour has no cycle test of its own; it runs to the count at which its centre
// was attracted (it then takes the centre's attractor), to the full limit when its centre
// ended otherwise (the record is never visited again), or to the pass's limit. So the
// neighbours of one block run to different counts: each lane stops at its own.
template <class F>
void litJuliaBatch(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec* const* recs, int n) {
    if (!pass.WantNeighbours) {
        doubleBatch<F, TLoopKind::Julia>(L, formula, pass, recs, n);
        return;
    }
    F& f = static_cast<F&>(formula);
    TLaneJob j;
    if (!makeJob(f, TLoopKind::Julia, L, j)) {
        for (int i = 0; i < n; ++i) loops::juliaLoop<F, TLoopKind::JuliaLit>(L, f, pass, *recs[i]);
        return;
    }
    // Reused by every batch of the thread: no allocation per pixel.
    struct TNeighbour {
        uint32_t Centre;  // index into live
        int32_t Axis, Start, Limit;
    };
    thread_local std::vector<TPixelRec*> live;
    thread_local std::vector<TNeighbour> jobs;
    thread_local std::vector<uint8_t> overflowed;
    live.clear();
    for (int i = 0; i < n; ++i)
        if (!recs[i]->Done) live.push_back(recs[i]);
    if (live.empty()) return;
    const size_t m = live.size();
    doubleBatch<F, TLoopKind::Julia>(L, formula, pass, live.data(), static_cast<int>(m));

    jobs.clear();
    overflowed.assign(m, 0);
    for (size_t i = 0; i < m; ++i) {
        TPixelRec& rec = *live[i];
        // An attracted centre's record carries the attractor's kind (below 2) and index.
        const int32_t limit = rec.Kind < 2 ? rec.Count : rec.Done ? L.FormulaMaxIter : pass.Limit;
        for (int axis = 0; axis < 2; ++axis) {
            loops::TOrbit o = juliaNeighbourOrbit(rec, axis);
            loops::TOutcome out;
            if (o.Count > 0 && !(o.R <= L.R2)) {
                out = loops::TOutcome::Escaped;
            } else if (!(o.DZMag <= loops::kUntilOverflow)) {
                out = loops::TOutcome::Overflow;
            } else if (!std::isfinite(o.R) || !std::isfinite(o.MeanZ)) {
                // Its first step would leave it where it is, as a fault.
                out = loops::TOutcome::Fault;
            } else {
                jobs.push_back({static_cast<uint32_t>(i), axis, o.Count, limit});
                continue;
            }
            if (finishJuliaNeighbour(L, f, pass, rec, axis, o, out)) overflowed[i] = 1;
        }
    }

    // A block's lanes start from the same count: after a fresh pass (all at 0) or one
    // stopped at a limit they do, and the rare others go in blocks of their own.
    const auto byStart = [](const TNeighbour& a, const TNeighbour& b) { return a.Start < b.Start; };
    if (!std::is_sorted(jobs.begin(), jobs.end(), byStart)) std::stable_sort(jobs.begin(), jobs.end(), byStart);
    j.CycleCount = 0;
    j.LaneLimits = true;
    TLanes b;
    const TNeighbour* lane[kLaneCapacity];
    int used = 0;
    auto flush = [&] {
        if (used == 0) return;
        runLanes(j, b, used);
        for (int i = 0; i < used; ++i) {
            const double code = b.Out[i];
            const loops::TOutcome out = code == simd::kLaneEscaped    ? loops::TOutcome::Escaped
                                        : code == simd::kLaneOverflow ? loops::TOutcome::Overflow
                                        : code == simd::kLaneFault    ? loops::TOutcome::Fault
                                                                      : loops::TOutcome::Undetermined;
            loops::TOrbit o;
            o.Z = {b.ZRe[i], b.ZIm[i]};
            o.DZMag = b.DRe[i];
            o.Count = static_cast<int32_t>(b.Count[i]);
            o.MeanZ = b.Mean[i];
            o.Decomp = static_cast<uint32_t>(b.Decomp[i]);
            o.R = b.R[i];
            if (finishJuliaNeighbour(L, f, pass, *live[lane[i]->Centre], lane[i]->Axis, o, out))
                overflowed[lane[i]->Centre] = 1;
        }
        used = 0;
    };
    for (const TNeighbour& q : jobs) {
        if (used > 0 && q.Start != j.Start) flush();
        if (used == 0) {
            j.Start = q.Start;
            j.Limit = q.Limit;
        }
        const loops::TOrbit o = juliaNeighbourOrbit(*live[q.Centre], q.Axis);
        b.ZRe[used] = static_cast<double>(o.Z.Re);
        b.ZIm[used] = static_cast<double>(o.Z.Im);
        b.R[used] = static_cast<double>(o.R);
        b.DRe[used] = static_cast<double>(o.DZMag);
        b.DIm[used] = 0;
        b.CRe[used] = static_cast<double>(L.C.Re);
        b.CIm[used] = static_cast<double>(L.C.Im);
        b.Mean[used] = o.MeanZ;
        b.Decomp[used] = static_cast<double>(o.Decomp);
        b.Count[used] = q.Start;
        b.Out[used] = simd::kLaneOpen;
        b.Cycle[used] = 0;
        b.ZeroIm[used] = 0;
        b.Limit[used] = q.Limit;
        j.Limit = std::max(j.Limit, q.Limit);
        lane[used++] = &q;
        if (used == kLaneCapacity) flush();
    }
    flush();

    for (size_t i = 0; i < m; ++i) {
        TPixelRec& rec = *live[i];
        if (overflowed[i]) {
            rec.Dist = -0.5;
            rec.Smooth = loops::inSetSmooth(f, rec.Z);
        }
        if (rec.Dist < 0 || rec.Kind < 2) {
            rec.FiberX = loops::clampMean(rec.MeanZX);
            rec.FiberY = loops::clampMean(rec.MeanZY);
        }
        loops::sanitize(rec);
    }
}

template <class F, TLoopKind K>
void doubleLoop(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec& rec) {
    TPixelRec* p = &rec;
    if constexpr (K == TLoopKind::MandelLit) {
        litMandelBatch<F>(L, formula, pass, &p, 1);
    } else if constexpr (K == TLoopKind::JuliaLit) {
        litJuliaBatch<F>(L, formula, pass, &p, 1);
    } else {
        doubleBatch<F, K>(L, formula, pass, &p, 1);
    }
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
    case TLoopKind::MandelLit:
        return {&doubleLoop<F, TLoopKind::MandelLit>, &litMandelBatch<F>};
    case TLoopKind::JuliaLit:
        return {&doubleLoop<F, TLoopKind::JuliaLit>, &litJuliaBatch<F>};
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

TMirrorBatchRoutine DoubleMirrorRoutine(const TFormula& formula, TLoopKind kind, const TLoopData& L) {
    TLaneJob j;
    if (kind != TLoopKind::Mandel && kind != TLoopKind::MandelFast && kind != TLoopKind::MandelLit) return nullptr;
    if (!makeJob(formula, kind, L, j)) return nullptr;
    // Both orbits must start from the same real point.
    if (L.CritDependsOnC || L.MandelZ0.Im != 0) return nullptr;
    if (kind == TLoopKind::MandelLit) {
        switch (j.Map) {
        case TMapKind::Square: return &litMandelBatchMirrored<TFClassic>;
        case TMapKind::Cube: return &litMandelBatchMirrored<TFCubic>;
        case TMapKind::Power: return &litMandelBatchMirrored<TFPower>;
        case TMapKind::Ship: return nullptr;
        }
        return nullptr;
    }
    const bool fast = kind == TLoopKind::MandelFast;
    switch (j.Map) {
    case TMapKind::Square:
        return fast ? &doubleBatchMirrored<TFClassic, TLoopKind::MandelFast> : &doubleBatchMirrored<TFClassic, TLoopKind::Mandel>;
    case TMapKind::Cube:
        return fast ? &doubleBatchMirrored<TFCubic, TLoopKind::MandelFast> : &doubleBatchMirrored<TFCubic, TLoopKind::Mandel>;
    case TMapKind::Power:
        return fast ? &doubleBatchMirrored<TFPower, TLoopKind::MandelFast> : &doubleBatchMirrored<TFPower, TLoopKind::Mandel>;
    case TMapKind::Ship: return nullptr;
    }
    return nullptr;
}

std::vector<int64_t> DoubleKernelTargets() {
    std::vector<int64_t> targets;
    for (int64_t t = hwy::SupportedTargets() & HWY_TARGETS; t != 0; t &= t - 1) targets.push_back(t & ~(t - 1));
    return targets;
}

void ForceDoubleKernelTarget(int64_t target) { hwy::SetSupportedTargetsForTest(target); }

std::string DoubleKernelTargetName() { return simd::kernelTargetName(); }

void SetDoubleCycleSearch(bool on) { gCycleSearch.store(on, std::memory_order_relaxed); }

}  // namespace kel

#endif  // HWY_ONCE
