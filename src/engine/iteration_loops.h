#pragma once

// The iteration loops. Each loop is a template on the formula class, so the formula's
// non-virtual iterate/derivative inline into the loop; the loop kind is chosen with
// if constexpr. The routines are instantiated once per formula and picked from a
// table by FormulaID once per render (loop_table.cpp).
//
// A record is resumable: everything an orbit needs to continue (z, derivative, count,
// running mean, decomposition bits, for both lighting neighbours too) is kept in the
// record, and the results are recomputed from that state at the end of every call.

#include "engine/loop_data.h"
#include "engine/x87_orbit.h"
#include "formulas/chaotic.h"
#include "formulas/integer_power.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

namespace kel::loops {

inline constexpr double kTwoPi = 2 * std::numbers::pi;
inline constexpr double kUntilOverflow = 1e100;

enum class TOutcome { Undetermined, Attracted, Escaped, Trapped, Overflow, Fault };

struct TFiberAcc {
    double S = 0, W = 0, SPrev = 0, WPrev = 0;
};

// Working state of one orbit during a call.
struct TOrbit {
    TComplex Z;
    TComplex DZ;          // Mandelbrot: dz/dc
    Extended DZMag = 1;   // Julia: |dz/dz0|^2
    int32_t Count = 0;
    double MeanZ = 0;
    uint32_t Decomp = 0;  // decomposition bits, low 16 kept
    Extended R = 0;       // |z|^2 after the last step
    TComplex Before;      // the orbit value one step before the last
    TFiberAcc Fib;
};

struct TOrbitResult {
    double Dist = -0.5;
    double Smooth = 0;
    double Angle = 0;
    float Fiber = 0;
    int32_t Kind = 2;
    int32_t Basin = 0;
    bool Interior = false;
};

inline bool finite(const TComplex& z) { return std::isfinite(z.Re) && std::isfinite(z.Im); }

// Equal values with equal signs (so 0 and -0 differ): the same start gives the same orbit.
inline bool sameBits(const TComplex& a, const TComplex& b) {
    return a.Re == b.Re && a.Im == b.Im && std::signbit(a.Re) == std::signbit(b.Re) &&
           std::signbit(a.Im) == std::signbit(b.Im);
}

// The longest first orbit whose steps the interior detection reads back.
inline constexpr int32_t kMaxRetrace = 1 << 16;

inline double turns(const TComplex& z) {
    return std::atan2(static_cast<double>(z.Im), static_cast<double>(z.Re)) / kTwoPi;
}

inline double fiberValue(const TFiberParams& fb, const TComplex& z, int32_t count) {
    double t = fb.FiberDensity * std::atan2(static_cast<double>(z.Im), static_cast<double>(fb.FiberShear * fb.FiberShear * z.Re));
    if (count & 1) {
        t *= fb.FiberAltFreq;
        if (fb.FiberAltFlip) t += std::numbers::pi;
    }
    return fb.FiberSine ? std::cos(t - std::numbers::pi / 2) : std::cos(t);
}

inline void fiberAccumulate(const TFiberParams& fb, TFiberAcc& a, const TComplex& z, int32_t count) {
    const double v = fiberValue(fb, z, count);
    a.SPrev = a.S;
    a.WPrev = a.W;
    a.S = v + (a.S - v) * fb.FiberMerge;
    a.W = (a.W - 1) * fb.FiberMerge + 1;
}

// The fiber value of an escaped orbit from its smooth count (before clamping).
inline float fiberResult(const TFiberParams& fb, const TFiberAcc& a, double smooth, int32_t count) {
    const double prev = a.WPrev > 0 ? a.SPrev / a.WPrev : a.SPrev;
    const double cur = a.W != 0 ? a.S / a.W : a.S;
    double t = smooth + 1 - count;
    if (fb.FiberSmooth) t = t * t * (3 - 2 * t);
    return static_cast<float>(prev + (cur - prev) * t);
}

// The thumbnail's fiber: direction of the orbit value before the escape.
inline float thumbFiber(const TFiberParams& fb, const TComplex& w) {
    const Extended m = std::sqrt(norm2(w));
    if (m == 0) return 1.0f;
    return static_cast<float>((fb.FiberSine ? w.Im : w.Re) / m);
}

inline double inSetSmooth(const TFormula& f, const TComplex& z) {
    if (f.OrbitValue >= 0) return f.OrbitValue;
    return static_cast<double>(std::log(std::fabs(z.Re) + 1 + std::fabs(z.Im)));
}

// Whether trap t looks at iteration n.
inline bool trapWindow(const TLoopData& L, int t, int32_t n) {
    const TTrapPlacement& tp = L.Traps[static_cast<size_t>(t)];
    if (n < tp.OTMinits || n > L.TrapLastIter[static_cast<size_t>(t)]) return false;
    return tp.OTIterstep <= 1 || (n - tp.OTMinits) % tp.OTIterstep == 0;
}

// Records a trap hit in the centre's record; true when the orbit ends here.
inline bool recordTrapHit(const TLoopData& L, int t, const TTrapHit& hit, int32_t n, bool& trapped,
                          TPixelRec& rec) {
    const bool first = L.Traps[static_cast<size_t>(t)].OTFirst;
    if (L.OTMode > 1 && !first && trapped && rec.Smooth != 0 && rec.Smooth <= hit.Dist) {
        if (hit.Dist < rec.TrapPrev && hit.Dist > rec.Smooth) rec.TrapPrev = hit.Dist;
        return false;
    }
    rec.Kind = trappedKind(t + 1);
    rec.TrapIter = n;
    // Only an earlier hit's distance: an untrapped record's Smooth is a stale result.
    if (trapped && rec.Smooth > 0) rec.TrapPrev = rec.Smooth;
    rec.Smooth = hit.Dist;
    rec.DZ = hit.Point;
    rec.Angle = hit.Angle / kTwoPi;
    rec.DZMag = hit.Value;
    trapped = true;
    return L.OTMode == 0 || first;
}

// Per-orbit switches of runOrbit.
struct TOrbitSetup {
    TComplex C;
    Extended R2 = 0;
    int32_t Limit = 0;
    bool Deriv = true;
    bool Fibers = false;
    bool KeepBefore = false;  // the thumbnail's fibers read the value before the escape
    // Centre only: cycle test (Julia) and traps.
    const TAttractorRec* Cycles = nullptr;
    int32_t CycleCount = 0;
    Extended E2 = 0;
    TPixelRec* TrapRec = nullptr;
    // Mandelbrot orbits started in this call: f(z) of step n (before c is added) and,
    // with a derivative, dz/dc after it at [n - 1], for the interior detection to read back.
    TComplex* WHistory = nullptr;
    TComplex* DZHistory = nullptr;
};

// The plain Mandelbrot orbit of z^2 + c: nothing but the orbit, its running mean, its
// decomposition bits and, with Deriv, dz/dc. Every value is computed by the same
// operations in the same order as in runOrbitT, so the results are the same to the bit.
// Where the processor has an x87 unit and no value can leave the finite range, the orbit
// runs in x87MandelOrbit; otherwise here.
template <bool Deriv>
inline TOutcome classicMandelOrbit(TOrbit& o, Extended cRe, Extended cIm, Extended R2, int32_t limit) {
    Extended zr = o.Z.Re, zi = o.Z.Im;
    Extended dr = o.DZ.Re, di = o.DZ.Im;
    int32_t count = o.Count;
    double mean = o.MeanZ;
    uint32_t decomp = o.Decomp;
    Extended r = o.R;
#if KEL_X87_ORBIT
    {
        TX87Orbit x;
        x.Zr = zr;
        x.Zi = zi;
        x.Dr = dr;
        x.Di = di;
        x.Cr = cRe;
        x.Ci = cIm;
        x.R2 = R2;
        x.Overflow = kUntilOverflow;
        if (x87Bounded(x)) {
            const int32_t from = count;
            const TX87Exit e = x87MandelOrbit<Deriv>(x, count, limit, mean, decomp);
            o.Z = {x.Zr, x.Zi};
            if constexpr (Deriv) o.DZ = {x.Dr, x.Di};
            if (e == TX87Exit::Escaped) o.R = x.R;
            else if (count > from) o.R = x.Zr * x.Zr + x.Zi * x.Zi;
            o.Count = count;
            o.MeanZ = mean;
            o.Decomp = decomp;
            return e == TX87Exit::Overflow  ? TOutcome::Overflow
                   : e == TX87Exit::Escaped ? TOutcome::Escaped
                                            : TOutcome::Undetermined;
        }
    }
#endif
    Extended x2 = zr * zr, y2 = zi * zi;
    TOutcome out = TOutcome::Undetermined;
    while (count < limit) {
        const Extended tr = 2 * zr, ti = 2 * zi;
        const Extended nRe = (x2 - y2) + cRe;
        const Extended nIm = tr * zi + cIm;
        const Extended nx2 = nRe * nRe, ny2 = nIm * nIm;
        const Extended nr = nx2 + ny2;
        if (!(nr <= R2)) {
            if (!std::isfinite(nr)) {
                out = TOutcome::Fault;  // the last finite state stays
                break;
            }
            ++count;
            zr = nRe;
            zi = nIm;
            r = nr;
            if constexpr (Deriv) {
                const Extended re = dr * tr - di * ti + 1;
                di = dr * ti + di * tr;
                dr = re;
            }
            out = TOutcome::Escaped;
            break;
        }
        ++count;
        zr = nRe;
        zi = nIm;
        x2 = nx2;
        y2 = ny2;
        r = nr;
        mean += (static_cast<double>(nr) - mean) * (1.0 / count);
        if constexpr (Deriv) {
            const Extended re = dr * tr - di * ti + 1;
            di = dr * ti + di * tr;
            dr = re;
            if (!(dr * dr + di * di <= kUntilOverflow)) {
                out = TOutcome::Overflow;
                break;
            }
        }
        decomp = ((decomp << 1) | (zi < 0 ? 1u : 0u)) & 0xFFFFu;
    }
    o.Z = {zr, zi};
    o.DZ = {dr, di};
    o.R = r;
    o.Count = count;
    o.MeanZ = mean;
    o.Decomp = decomp;
    return out;
}

// Whether an orbit of F that comes back, bit for bit, to a point it visited a few steps
// before goes on by replaying the steps it kept instead of evaluating F again: from such
// a point it repeats exactly. F must give the same f(z) and f'(z) for the same z at any
// step: a pure formula that does not read the iteration number (the chaotic family does,
// and its orbits do not repeat anyway). The four integer-power maps are left out: a step
// of theirs costs about as much as the bookkeeping.
template <class F>
inline constexpr bool kReplayOrbit = F::pureIterate() && !TChaoticFormulas::contains<F> &&
                                     !std::is_same_v<F, TFClassic> && !std::is_same_v<F, TFCubic> &&
                                     !std::is_same_v<F, TFPower> && !std::is_same_v<F, TFBurningShip>;
// The longest period replayed, a power of 2: the steps kept.
inline constexpr int32_t kReplayRing = 32;
// On unless switched off, for tests that compare the replayed orbits with the formula's own.
inline std::atomic<bool> gOrbitReplay{true};
inline void SetOrbitReplay(bool on) { gOrbitReplay.store(on, std::memory_order_relaxed); }

// Deriv: a derivative is tracked. Extras: fibers, traps or a cycle test may act; without
// them the loop carries nothing but the orbit, its mean and its decomposition bits.
// History (Mandelbrot): f(z) and dz/dc of every step are kept for the interior detection.
// Traps (without Extras): an untrapped orbit with trap tests and nothing else; it stops
// at the first hit, and a hit that does not end the orbit leaves the rest to the Extras
// variant, which knows trapped orbits.
template <class F, bool Mandel, bool Deriv, bool Extras, bool History, bool Traps = false>
inline TOutcome runOrbitT(const TLoopData& L, F& f, TOrbit& o, const TOrbitSetup& s, bool& trapped,
                          int32_t& attractor) {
    static_assert(!(Extras && Traps));
    const int32_t meanStep = L.SetMeanZIter;
    const bool traps = Traps || (Extras && s.TrapRec != nullptr && L.OTEnabled);
    const Extended cRe = s.C.Re, cIm = s.C.Im, R2 = s.R2;
    // Mandelbrot means skip huge values; below the escape radius that test can only
    // fail when the radius itself is above 1e100.
    const bool meanGuard = Mandel && R2 >= 1e100L;
    if constexpr (Mandel && !Extras && !History && !Traps && std::is_same_v<F, TFClassic>) {
        if (meanStep == 1 && !meanGuard) {
            const int32_t from = o.Count;
            const TOutcome out = classicMandelOrbit<Deriv>(o, cRe, cIm, R2, s.Limit);
            if (out == TOutcome::Fault) f.IterIndex = o.Count + 1;
            else if (o.Count > from) f.IterIndex = o.Count;
            return out;
        }
    }
    // The hot state lives in locals and is written back once.
    TComplex z = o.Z, dz = o.DZ, before = o.Before;
    Extended dzMag = o.DZMag, r = o.R;
    int32_t count = o.Count;
    double mean = o.MeanZ;
    uint32_t decomp = o.Decomp;
    TOutcome out = TOutcome::Undetermined;
    // The orbit's repeat is found as Brent's cycle search finds it: z is kept at the
    // end of a window of `power` steps and compared with every z of the next window.
    // Once z equals the kept one, `period` steps back, f(z) and f'(z) of every later step
    // are those kept from `period` steps before, and the step is the same arithmetic on
    // the same values as the formula's.
    constexpr bool Replay = kReplayOrbit<F> && !Extras && !Traps;
    constexpr int32_t RingMask = kReplayRing - 1;
    [[maybe_unused]] TComplex ringW[Replay ? kReplayRing : 1];
    [[maybe_unused]] TComplex ringD[Replay && Deriv ? kReplayRing : 1];
    [[maybe_unused]] TComplex kept = z;
    [[maybe_unused]] int32_t power = 1, since = 0, period = 0;
    [[maybe_unused]] const bool replay = Replay && gOrbitReplay.load(std::memory_order_relaxed);
    while (count < s.Limit) {
        ++count;
        f.IterIndex = count;
        const bool deriv = Deriv && (!Extras || !trapped);
        TComplex d, w;
        if constexpr (Replay) {
            if (period > 0) {
                const int32_t from = (count - period) & RingMask;
                w = ringW[from];
                if constexpr (Deriv) d = ringD[from];
            } else if constexpr (Deriv) {
                f.iterateDerivative(z, w, d);
            } else {
                f.iterate(z, w);
            }
            ringW[count & RingMask] = w;
            if constexpr (Deriv) ringD[count & RingMask] = d;
        } else if (deriv) {
            f.iterateDerivative(z, w, d);
        } else {
            f.iterate(z, w);
        }
        const Extended nRe = w.Re + cRe, nIm = w.Im + cIm;
        const Extended nr = nRe * nRe + nIm * nIm;
        // One test per iteration: anything not below the escape radius leaves the
        // fast path, and only then is a non-finite value told from an escape.
        if (!(nr <= R2) && !std::isfinite(nr)) {
            --count;  // keep the last finite state
            out = TOutcome::Fault;
            break;
        }
        if constexpr (Extras) before = z;
        z = {nRe, nIm};
        r = nr;
        if constexpr (Replay) {
            if (replay && period == 0) {
                ++since;
                if (sameBits(z, kept)) {
                    period = since;
                } else if (since == power) {
                    kept = z;
                    since = 0;
                    if (power < kReplayRing) power *= 2;
                }
            }
        }
        if (deriv) {
            if constexpr (Mandel) {
                const Extended re = dz.Re * d.Re - dz.Im * d.Im + 1;
                dz.Im = dz.Re * d.Im + dz.Im * d.Re;
                dz.Re = re;
            } else {
                dzMag *= d.Re * d.Re + d.Im * d.Im;
            }
        }
        if constexpr (History) {
            s.WHistory[count - 1] = w;
            if (Deriv) s.DZHistory[count - 1] = dz;
        }
        if (Extras && s.Fibers) fiberAccumulate(L.Fiber, o.Fib, z, count);
        if (r > R2) {
            out = TOutcome::Escaped;
            break;
        }
        if (traps) {
            bool stop = false;
            for (int t = 0; t < L.OTNumTraps && !stop; ++t) {
                if (!trapWindow(L, t, count) || !TrapMayHit(L.OTraps[static_cast<size_t>(t)], z)) continue;
                TTrapHit hit;
                if (trapTest(L, t, z, count, hit) && recordTrapHit(L, t, hit, count, trapped, *s.TrapRec)) stop = true;
            }
            if (stop) {
                out = TOutcome::Trapped;
                break;
            }
            if constexpr (Traps) {
                if (trapped) break;
            }
        }
        if (!Extras || !trapped) {
            if (meanStep == 1 || count % meanStep == 1) {
                // In double, with the reciprocal off the dependency chain of the mean.
                if (!meanGuard || r < 1e100) mean += (static_cast<double>(r) - mean) * (1.0 / count);
            }
            if constexpr (Mandel) {
                if (deriv && !(dz.Re * dz.Re + dz.Im * dz.Im <= kUntilOverflow)) {
                    out = TOutcome::Overflow;
                    break;
                }
                decomp = ((decomp << 1) | (z.Im < 0 ? 1u : 0u)) & 0xFFFFu;
            } else {
                decomp = ((decomp << 1) | (z.Im < 0 ? 1u : 0u)) & 0xFFFFu;
                if (deriv && !(dzMag <= kUntilOverflow)) {
                    out = TOutcome::Overflow;
                    break;
                }
            }
            bool hit = false;
            for (int32_t i = 0; Extras && i < s.CycleCount; ++i) {
                const TComplex& a = s.Cycles[i].Point;
                const Extended dr = z.Re - a.Re, di = z.Im - a.Im;
                if (dr * dr + di * di <= s.E2) {
                    attractor = i;
                    hit = true;
                    break;
                }
            }
            if (hit) {
                out = TOutcome::Attracted;
                break;
            }
        }
    }
    o.Z = z;
    o.DZ = dz;
    o.Before = before;
    o.DZMag = dzMag;
    o.R = r;
    o.Count = count;
    o.MeanZ = mean;
    o.Decomp = decomp;
    return out;
}

// The variant of runOrbitT for these switches.
template <class F, bool Mandel, bool History>
inline TOutcome runOrbitV(const TLoopData& L, F& f, TOrbit& o, const TOrbitSetup& s, bool& trapped,
                          int32_t& attractor, bool deriv, bool extras, bool trapsOn) {
    if (trapsOn && !extras) {
        const TOutcome out = deriv ? runOrbitT<F, Mandel, true, false, History, true>(L, f, o, s, trapped, attractor)
                                   : runOrbitT<F, Mandel, false, false, History, true>(L, f, o, s, trapped, attractor);
        if (!trapped || out != TOutcome::Undetermined || o.Count >= s.Limit) return out;
        return runOrbitT<F, Mandel, false, true, History>(L, f, o, s, trapped, attractor);
    }
    if (extras || trapsOn) {
        return deriv ? runOrbitT<F, Mandel, true, true, History>(L, f, o, s, trapped, attractor)
                     : runOrbitT<F, Mandel, false, true, History>(L, f, o, s, trapped, attractor);
    }
    return deriv ? runOrbitT<F, Mandel, true, false, History>(L, f, o, s, trapped, attractor)
                 : runOrbitT<F, Mandel, false, false, History>(L, f, o, s, trapped, attractor);
}

// Iterates one orbit up to s.Limit. On Fault the orbit keeps its last finite value.
template <class F, bool Mandel>
inline TOutcome runOrbit(const TLoopData& L, F& f, TOrbit& o, const TOrbitSetup& s, bool& trapped,
                         int32_t& attractor) {
    const bool trapsOn = s.TrapRec != nullptr && L.OTEnabled;
    const bool extras = trapped || s.Fibers || s.KeepBefore || s.CycleCount > 0;
    const bool deriv = s.Deriv && !trapped;
    if (Mandel && s.WHistory != nullptr) return runOrbitV<F, Mandel, true>(L, f, o, s, trapped, attractor, deriv, extras, trapsOn);
    return runOrbitV<F, Mandel, false>(L, f, o, s, trapped, attractor, deriv, extras, trapsOn);
}

// Results of a Julia orbit. `a` is the attractor for Attracted outcomes. Without `angle`
// the angle (an arc tangent) is left 0, for a lighting neighbour whose angle nothing reads.
inline TOrbitResult juliaResults(const TLoopData& L, const TFormula& f, const TOrbit& o, TOutcome out,
                                 const TAttractorRec* a, int32_t cycleIndex, double lnE2,
                                 double lnlnR2, bool fibers, bool angle = true) {
    TOrbitResult res;
    res.Basin = static_cast<int32_t>(o.Decomp);
    TComplex z = o.Z;
    Extended r = o.R;
    Extended lr = 0;  // log r, taken once for the distance and the smooth count
    if (out == TOutcome::Attracted) {
        z = {z.Re - a->Point.Re, z.Im - a->Point.Im};
        r = std::max<Extended>(norm2(z), 1e-160L);
        lr = std::log(r);
        const Extended q = std::sqrt(r / (o.DZMag + 1e-160L));
        res.Dist = static_cast<double>(a->Kind == 0 ? q : 0.5L * q * std::fabs(lr));
        res.Kind = a->Kind;
        res.Basin = cycleIndex;
    } else if (out == TOutcome::Escaped) {
        r = std::max<Extended>(r, 1e-160L);
        lr = std::log(r);
        res.Dist = static_cast<double>(0.5L * std::sqrt(r / (o.DZMag + 1e-160L)) * std::fabs(lr));
    } else {
        res.Dist = -0.5;
    }
    if (res.Dist >= 0) {
        const int32_t period = out == TOutcome::Attracted ? std::max(a->Period, 1) : 1;
        const double n = std::nearbyint(static_cast<double>(o.Count) / period - 0.49999999999999);
        const double lnr = static_cast<double>(lr);
        if (out == TOutcome::Attracted) {
            if (a->Kind == 0) {
                res.Smooth = n - (lnE2 - lnr) * a->K;
            } else {
                const double q = std::max(lnr / lnE2, 1e-30);
                res.Smooth = n - std::log(q) * a->K;
            }
        } else {
            const double q = std::max(lnr, 1e-30);
            res.Smooth = n - (std::log(q) - lnlnR2) * L.InvLnD;
            if (fibers) res.Fiber = fiberResult(L.Fiber, o.Fib, res.Smooth, o.Count);
        }
        if (res.Smooth < 0) res.Smooth = 0;
        if (!angle) return res;
        res.Angle = turns(z);
        if (out == TOutcome::Attracted) {
            res.Angle -= n * a->Rho;
        } else {
            if (res.Angle < 0) res.Angle += 1;
            res.Angle += res.Basin;
        }
    } else {
        res.Smooth = inSetSmooth(f, z);
        if (angle) res.Angle = turns(z);
    }
    return res;
}

// Makes every stored number finite; a non-finite result marks the pixel in set.
inline void sanitize(TPixelRec& rec) {
    if (!std::isfinite(rec.Dist) || !std::isfinite(rec.Smooth) || !std::isfinite(rec.Angle)) {
        rec.Dist = -0.5;
        rec.Done = 1;
        if (!std::isfinite(rec.Smooth)) rec.Smooth = 0;
        if (!std::isfinite(rec.Angle)) rec.Angle = 0;
    }
    if (!std::isfinite(rec.MeanZ)) rec.MeanZ = 0;
    rec.DistF = static_cast<float>(std::min(rec.Dist, 1e10));
}

inline float clampMean(double m) { return static_cast<float>(std::min(m, 1e35)); }

// Tests the trapped centre's trap on a neighbour's orbit value.
inline void neighbourTrap(const TLoopData& L, int trap, const TComplex& z, int32_t iter, double& smooth,
                          TComplex& point, double& angle) {
    TTrapHit hit;
    const bool isHit = trapTest(L, trap, z, iter, hit);
    if (!isHit && !(hit.Dist > -1 && hit.Dist < 2)) {
        point = {2, 2};
        smooth = 1.0;
        angle = 0;
        return;
    }
    smooth = hit.Dist;
    point = hit.Point;
    angle = hit.Angle / kTwoPi;
}

// Back-region traps: the pixel position tested for pixels that ended without a hit.
inline bool backRegionTrap(const TLoopData& L, TPixelRec& rec, TOutcome out, bool& trapped) {
    for (int t = 0; t < L.OTNumTraps; ++t) {
        const int mode = L.Traps[static_cast<size_t>(t)].OTBackregion;
        if (mode <= 0) continue;
        const bool escaped = out == TOutcome::Escaped;
        const bool attracted = out == TOutcome::Attracted;
        const bool open = !escaped && !attracted;
        const bool match = mode == 5 || (mode == 1 && escaped) || (mode == 2 && attracted) ||
                           (mode == 3 && open) || (mode == 4 && !escaped);
        if (!match) continue;
        TTrapHit hit;
        if (trapTest(L, t, rec.Pos, 0, hit)) {
            recordTrapHit(L, t, hit, 0, trapped, rec);
            rec.Done = 1;
            return true;
        }
    }
    return false;
}

// Julia, Julia lighting and thumbnail loops.
template <class F, TLoopKind K>
void juliaLoop(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec& rec) {
    constexpr bool Thumb = K == TLoopKind::Thumb;
    constexpr bool Lit = K == TLoopKind::JuliaLit;
    if (rec.Done) return;
    F& f = static_cast<F&>(formula);

    TOrbitSetup s;
    s.C = Thumb ? L.CThumb : L.C;
    s.R2 = Thumb ? L.R2Thumb : L.R2;
    s.Limit = pass.Limit;
    s.Deriv = !L.NoDerivative;
    s.Fibers = !Thumb && L.Fiber.ExtFibers;
    s.KeepBefore = Thumb && L.Fiber.ExtFibers;
    s.Cycles = Thumb ? L.ThumbCycles : L.Cycles;
    s.CycleCount = Thumb ? L.ThumbCycleCount : L.CycleCount;
    s.E2 = Thumb ? L.E2Thumb : L.E2Julia;
    s.TrapRec = Thumb ? nullptr : &rec;
    const double lnE2 = Thumb ? L.LnE2Thumb : L.LnE2Julia;
    const double lnlnR2 = Thumb ? L.LnLnR2Thumb : L.LnLnR2;
    const int32_t fullLimit = Thumb ? L.ThumbMaxIter : L.FormulaMaxIter;

    bool trapped = isTrapped(rec);
    TOrbit o;
    o.Z = rec.Z;
    o.DZMag = rec.DZMag;
    o.Count = rec.Count;
    o.MeanZ = rec.MeanZ;
    o.Decomp = static_cast<uint32_t>(rec.Basin) & 0xFFFFu;
    o.R = norm2(o.Z);
    f.resetOrbit(o.Z);
    int32_t cycle = -1;
    const TOutcome out = runOrbit<F, false>(L, f, o, s, trapped, cycle);

    rec.Z = o.Z;
    rec.Count = o.Count;
    rec.MeanZ = o.MeanZ;
    if (!trapped) rec.DZMag = o.DZMag;
    if (out != TOutcome::Undetermined) rec.Done = 1;
    if (L.AnyBackRegion && !trapped && (rec.Done || rec.Count >= fullLimit)) backRegionTrap(L, rec, out, trapped);

    const TAttractorRec* a = cycle >= 0 ? &s.Cycles[cycle] : &kEscapeAttractor;
    if (trapped) {
        rec.Dist = 3.0;
    } else if (out == TOutcome::Fault) {
        rec.Dist = -0.5;
        rec.Basin = static_cast<int32_t>(o.Decomp);
        rec.Smooth = inSetSmooth(f, o.Z);
        rec.Angle = turns(o.Z);
    } else {
        const TOrbitResult res = juliaResults(L, f, o, out, a, cycle, lnE2, lnlnR2, s.Fibers);
        rec.Dist = res.Dist;
        rec.Smooth = res.Smooth;
        rec.Angle = res.Angle;
        rec.Kind = res.Kind;
        rec.Basin = res.Basin;
        if (s.Fibers && out == TOutcome::Escaped) rec.Fiber = res.Fiber;
        if (Thumb && L.Fiber.ExtFibers && out == TOutcome::Escaped) rec.Fiber = thumbFiber(L.Fiber, o.Before);
    }
    if (trapped) rec.Basin = static_cast<int32_t>(o.Decomp);

    if constexpr (Lit) {
        if (pass.WantNeighbours) {
            const bool centreAttracted = !trapped && out == TOutcome::Attracted;
            // A finished centre is never visited again, so its neighbours run to the end now.
            const int32_t nLimit = (centreAttracted || trapped) ? rec.Count : rec.Done ? fullLimit : pass.Limit;
            bool centreUndetermined = false;
            auto neighbour = [&](TComplex& zn, Extended& mag, int32_t& count, double& mean, int32_t& decomp,
                                 double& smoothN, double& distN, double& angleN, float& fiberN, TComplex& trapPoint) {
                TOrbit n;
                n.Z = zn;
                n.DZMag = mag;
                n.Count = count;
                n.MeanZ = mean;
                n.Decomp = static_cast<uint32_t>(decomp) & 0xFFFFu;
                n.R = norm2(n.Z);
                TOrbitSetup ns;
                ns.C = s.C;
                ns.R2 = s.R2;
                ns.Limit = nLimit;
                ns.Deriv = s.Deriv && !trapped;
                ns.Fibers = s.Fibers;
                TOutcome nout;
                bool noTrap = false;
                int32_t none = -1;
                if (n.Count > 0 && !(n.R <= s.R2)) {
                    nout = TOutcome::Escaped;
                } else if (ns.Deriv && !(n.DZMag <= kUntilOverflow)) {
                    nout = TOutcome::Overflow;
                } else {
                    f.resetOrbit(n.Z);
                    nout = runOrbit<F, false>(L, f, n, ns, noTrap, none);
                }
                zn = n.Z;
                mag = n.DZMag;
                count = n.Count;
                mean = n.MeanZ;
                decomp = static_cast<int32_t>(n.Decomp);
                if (nout == TOutcome::Overflow) centreUndetermined = true;
                if (trapped) {
                    neighbourTrap(L, trapNumber(rec) - 1, n.Z, rec.TrapIter, smoothN, trapPoint, angleN);
                    distN = 3.0;
                    return;
                }
                TOutcome used = TOutcome::Undetermined;
                if (nout == TOutcome::Escaped) used = nout;
                else if (centreAttracted && nout != TOutcome::Fault && nout != TOutcome::Overflow)
                    used = TOutcome::Attracted;
                const TOrbitResult res =
                    juliaResults(L, f, n, used, a, cycle, lnE2, lnlnR2, ns.Fibers, pass.NeighbourAngle != 0);
                smoothN = std::isfinite(res.Smooth) ? res.Smooth : 0;
                distN = std::isfinite(res.Dist) ? std::max(res.Dist, 0.0) : 0;
                angleN = std::isfinite(res.Angle) ? res.Angle : 0;
                fiberN = res.Fiber;
            };
            Extended magX = rec.DZ.Re, magY = rec.DZ.Im;
            TComplex unusedX, unusedY;
            neighbour(rec.ZX, magX, rec.CountX, rec.MeanZX, rec.DecompX, rec.SmoothX, rec.DistX, rec.AngleX,
                      rec.FiberX, trapped ? rec.DZX : unusedX);
            neighbour(rec.ZY, magY, rec.CountY, rec.MeanZY, rec.DecompY, rec.SmoothY, rec.DistY, rec.AngleY,
                      rec.FiberY, trapped ? rec.DZY : unusedY);
            if (!trapped) rec.DZ = {magX, magY};
            if (centreUndetermined && !trapped) {
                rec.Dist = -0.5;
                rec.Smooth = inSetSmooth(f, rec.Z);
            }
            if (rec.Dist < 0 || rec.Kind < 2) {
                rec.FiberX = clampMean(rec.MeanZX);
                rec.FiberY = clampMean(rec.MeanZY);
            }
        }
    }
    sanitize(rec);
}


// State of one Mandelbrot orbit as kept in the record.
struct TMandelState {
    TComplex& Z;
    TComplex& DZ;
    int32_t& Count;
    double& Mean;
    int32_t& Decomp;
};

// The Mandelbrot iteration of one orbit with interior detection and its results.
template <class F, bool Fast>
TOrbitResult mandelOrbit(const TLoopData& L, F& f, TMandelState st, const TComplex& c, int32_t limit,
                         const TPassParams& pass, TPixelRec* trapRec, bool& trapped, bool& done, double& meanOut) {
    TOrbit o;
    o.Z = st.Z;
    o.DZ = st.DZ;
    o.Count = st.Count;
    o.MeanZ = st.Mean;
    o.Decomp = static_cast<uint32_t>(st.Decomp) & 0xFFFFu;
    o.R = norm2(o.Z);

    TOrbitSetup s;
    s.C = c;
    s.R2 = L.R2;
    s.Limit = limit;
    s.Deriv = !Fast && !L.NoDerivative && !trapped;
    s.Fibers = L.Fiber.ExtFibers;
    s.TrapRec = trapRec;

    // The second orbit of the interior detection starts at `start2` with dz = 0. When
    // this orbit starts there too in this call, the second orbit retraces it step by step
    // (a pure formula gives the same values for the same z and iteration number), so its
    // steps are kept and read back instead of being computed again.
    const TComplex start2 = L.CritDependsOnC ? c : L.MandelZ0b;
    const bool retrace = F::pureIterate() && pass.WantInterior && !trapped && o.Count == 0 && limit >= 2 &&
                         limit <= kMaxRetrace && sameBits(o.Z, start2) && (Fast || sameBits(o.DZ, TComplex{0, 0}));
    const bool keptDZ = retrace && !Fast && s.Deriv;
    if (retrace) {
        thread_local std::vector<TComplex> history;
        const size_t need = static_cast<size_t>(limit) * (Fast ? 1 : 2);
        if (history.size() < need) history.resize(need);
        s.WHistory = history.data();
        if (keptDZ) s.DZHistory = history.data() + limit;
    }

    TOutcome out;
    int32_t none = -1;
    done = false;
    if (o.Count > 0 && !(o.R <= L.R2)) {
        out = TOutcome::Escaped;
    } else if (s.Deriv && !(norm2(o.DZ) <= kUntilOverflow)) {
        out = TOutcome::Overflow;
    } else {
        f.resetOrbit(o.Z);
        out = runOrbit<F, true>(L, f, o, s, trapped, none);
    }
    st.Z = o.Z;
    if (!trapped) st.DZ = o.DZ;
    st.Count = o.Count;
    st.Mean = o.MeanZ;
    st.Decomp = static_cast<int32_t>(o.Decomp);
    meanOut = o.MeanZ;

    TOrbitResult res;
    res.Basin = static_cast<int32_t>(o.Decomp);
    res.Kind = 0;
    if (out == TOutcome::Trapped || trapped) {
        done = out == TOutcome::Trapped;
        res.Dist = 3.0;
        return res;
    }
    if (out == TOutcome::Escaped || out == TOutcome::Overflow || out == TOutcome::Fault) done = true;

    if (out == TOutcome::Escaped) {
        const Extended r = std::max<Extended>(o.R, 1e-60L);
        const double lnr = static_cast<double>(std::log(r));
        if constexpr (Fast) {
            res.Dist = static_cast<double>(10 * L.Scale);
        } else {
            res.Dist = static_cast<double>(0.5L * std::sqrt(r / (norm2(o.DZ) + 1e-60L)) * lnr);
        }
        res.Smooth = o.Count - (std::log(std::max(lnr, 1e-30)) - L.LnLnR2) * L.InvLnD;
        res.Kind = 2;
        if (s.Fibers) res.Fiber = fiberResult(L.Fiber, o.Fib, res.Smooth, o.Count);
        if (res.Smooth < 0) res.Smooth = 0;
        // The angle (an arc tangent) is left 0 where nothing reads it, as on the double path.
        if (pass.CentreAngle) {
            res.Angle = turns(o.Z);
            if (res.Angle < 0) res.Angle += 1;
            res.Angle += res.Basin;
        }
        return res;
    }
    res.Dist = -0.5;
    res.Smooth = inSetSmooth(f, o.Z);
    if (pass.CentreAngle) res.Angle = turns(o.Z);
    if (out != TOutcome::Undetermined || !pass.WantInterior) return res;

    // Interior detection: a second orbit from the second critical point until it comes
    // back to the first orbit's end point.
    const TComplex zEnd = o.Z;
    const TComplex dzEnd = o.DZ;
    const Extended zEndMag = norm2(zEnd);
    const Extended E2 = L.E2Mandel;
    const bool updateMean = L.SetMeanZIter == 1 || o.Count % L.SetMeanZIter == 1;
    TComplex z = start2;
    TComplex dz{0, 0};
    f.resetOrbit(z);
    double mean = o.MeanZ;
    Extended D = 0, dD = 0;
    bool interior = false;
    int32_t j = 0;
    if (retrace) {
        // The kept steps of the first orbit. Its derivative, when it had one, passed the
        // overflow test at every one of them. Otherwise dz/dc must be followed, but it
        // counts only in two ways: at the step that closes the walk, and through the
        // overflow test that ends the walk early, which matters only when the walk would
        // have closed later or the mean was still moving. So the walk first runs without
        // dz, noting the last step that moved the mean; only the steps where dz can count
        // are then walked again with it.
        const double mean0 = mean;
        int32_t meanMoved = 0;
        for (j = 1; j <= limit - 1; ++j) {
            const TComplex w = s.WHistory[j - 1];
            z = {w.Re + c.Re, w.Im + c.Im};
            if (updateMean) {
                const double before = mean;
                mean += (static_cast<double>(zEndMag) - mean) / j;
                if (std::bit_cast<uint64_t>(mean) != std::bit_cast<uint64_t>(before)) meanMoved = j;
            }
            D = norm2(TComplex{z.Re - zEnd.Re, z.Im - zEnd.Im});
            if (!(D <= L.R2)) break;
            if (D < E2) {
                interior = true;
                if constexpr (!Fast) {
                    if (keptDZ) dz = s.DZHistory[j - 1];
                }
                break;
            }
        }
        if constexpr (!Fast) {
            if (!keptDZ) {
                // A numeric derivative needs only f(z + h) besides the kept f(z).
                const int32_t closing = interior ? j : 0;
                const int32_t last = interior ? j : meanMoved - 1;
                TComplex y = start2;
                double m = mean0;
                for (int32_t k = 1; k <= last; ++k) {
                    f.IterIndex = k;
                    const TComplex w = s.WHistory[k - 1];
                    TComplex d;
                    if constexpr (F::numericDerivative()) {
                        TComplex f1;
                        f.iterate(TComplex{y.Re + Extended(f.Ctx.DerivStep), y.Im}, f1);
                        const Extended inv = f.Ctx.InvDerivStep;
                        d.Re = (f1.Re - w.Re) * inv;
                        d.Im = (f1.Im - w.Im) * inv;
                    } else {
                        f.derivative(y, d);
                    }
                    const Extended re = dz.Re * d.Re - dz.Im * d.Im + 1;
                    dz.Im = dz.Re * d.Im + dz.Im * d.Re;
                    dz.Re = re;
                    y = {w.Re + c.Re, w.Im + c.Im};
                    if (updateMean) m += (static_cast<double>(zEndMag) - m) / k;
                    if (k == closing) break;
                    if (!(norm2(dz) <= kUntilOverflow)) {
                        // The walk ends here, open, with the mean of this step.
                        interior = false;
                        mean = m;
                        j = k;
                        break;
                    }
                }
            }
        }
        if (interior) {
            if constexpr (!Fast) dD = norm2(TComplex{dz.Re - dzEnd.Re, dz.Im - dzEnd.Im});
        }
        f.IterIndex = std::min(j, limit - 1);
    } else {
        for (j = 1; j <= limit - 1; ++j) {
            f.IterIndex = j;
            TComplex w;
            if constexpr (!Fast) {
                TComplex d;
                f.iterateDerivative(z, w, d);
                const Extended re = dz.Re * d.Re - dz.Im * d.Im + 1;
                dz.Im = dz.Re * d.Im + dz.Im * d.Re;
                dz.Re = re;
            } else {
                f.iterate(z, w);
            }
            z = {w.Re + c.Re, w.Im + c.Im};
            if (updateMean) mean += (static_cast<double>(zEndMag) - mean) / j;
            D = norm2(TComplex{z.Re - zEnd.Re, z.Im - zEnd.Im});
            if (!(D <= L.R2)) break;
            if (D < E2) {
                interior = true;
                dD = norm2(TComplex{dz.Re - dzEnd.Re, dz.Im - dzEnd.Im});
                break;
            }
            if constexpr (!Fast) {
                if (!(norm2(dz) <= kUntilOverflow)) break;
            }
        }
    }
    meanOut = mean;
    if (!interior) return res;
    D = std::max<Extended>(D, 1e-60L);
    const int32_t counter2 = j;

    res.Interior = true;
    res.Kind = 0;
    if constexpr (Fast) {
        res.Dist = static_cast<double>(2 * L.Scale);
    } else {
        res.Dist = static_cast<double>(std::sqrt(D / (dD + 1e-60L)));
    }

    // Walk the cycle once more for its period, its smallest point and the interior distance.
    // The derivatives of the cycle count only when the walk closes; for a pure formula the
    // walk first runs without them, keeping f(z) of every step, and once it has closed
    // takes only the derivatives at the same points.
    constexpr bool DerivsFirst = !Fast && !F::pureIterate();
    constexpr bool DerivsAfter = !Fast && F::pureIterate();
    TComplex dzz{1, 0}, dzc{0, 0}, d2z{0, 0}, dcz{0, 0};
    auto chain = [&](const TComplex& d1, const TComplex& d2) {
        const TComplex nd2z = d2 * dzz * dzz + d1 * d2z;
        const TComplex ndcz = d1 * dcz + d2 * dzc * dzz;
        d2z = nd2z;
        dcz = ndcz;
        dzz = d1 * dzz;
        dzc = d1 * dzc;
        dzc.Re += 1;
    };
    TComplex* cycleW = nullptr;
    if constexpr (DerivsAfter) {
        thread_local std::vector<TComplex> kept;
        if (kept.size() < static_cast<size_t>(kMaxCyclePeriod)) kept.resize(kMaxCyclePeriod);
        cycleW = kept.data();
    }
    const TComplex walkStart = z;
    Extended minMag = 1e100L;
    TComplex minZ = z;
    Extended X = 0;
    int32_t i = 0;
    bool closed = false;
    for (i = 0;; ++i) {
        const Extended m = norm2(z);
        if (m < minMag) {
            minMag = m;
            minZ = z;
        }
        TComplex w;
        if constexpr (DerivsFirst) {
            TComplex d1, d2;
            f.iterateDerivatives(z, w, d1, d2);
            chain(d1, d2);
        } else {
            f.iterate(z, w);
            if constexpr (DerivsAfter) cycleW[i] = w;
        }
        z = {w.Re + c.Re, w.Im + c.Im};
        X = norm2(TComplex{z.Re - zEnd.Re, z.Im - zEnd.Im});
        if (i >= kMaxCyclePeriod - 1) break;
        if (X <= E2) {
            closed = true;
            break;
        }
        if constexpr (!Fast) {
            if (!(X <= L.R2)) break;
        } else {
            if (!std::isfinite(X)) break;
        }
    }
    if constexpr (DerivsAfter) {
        if (closed) {
            TComplex y = walkStart;
            for (int32_t k = 0; k <= i; ++k) {
                const TComplex w = cycleW[k];
                TComplex d1, d2;
                f.derivativesAt(y, w, d1, d2);
                chain(d1, d2);
                y = {w.Re + c.Re, w.Im + c.Im};
            }
        }
    }
    if constexpr (!Fast) {
        if (closed) {
            const TComplex one_dz{1 - dzz.Re, -dzz.Im};
            TComplex q;
            CDiv(d2z * dzc, one_dz, q);
            const TComplex den{dcz.Re + q.Re, dcz.Im + q.Im};
            res.Dist = static_cast<double>((1 - norm2(dzz)) / std::sqrt(norm2(den) + 1e-40L));
        }
    }
    res.Basin = i;
    X = std::max<Extended>(X, 1e-100L);
    double Ln = static_cast<double>(std::log(D / X));
    if (std::fabs(Ln) < 1e-10) Ln = 1e-10;
    const double n = std::nearbyint(static_cast<double>(counter2) / (i + 1) - 0.49999999999999);
    res.Smooth = n - static_cast<double>(std::log(E2 / D)) / Ln;
    if (res.Smooth < 0) res.Smooth = 0;
    if (pass.CentreAngle) res.Angle = turns(Fast ? z : minZ);
    return res;
}

// Mandelbrot, fast Mandelbrot and Mandelbrot lighting loops.
template <class F, TLoopKind K>
void mandelLoop(const TLoopData& L, TFormula& formula, const TPassParams& pass, TPixelRec& rec) {
    constexpr bool Fast = K == TLoopKind::MandelFast;
    constexpr bool Lit = K == TLoopKind::MandelLit;
    if (rec.Done) return;
    F& f = static_cast<F&>(formula);

    bool trapped = isTrapped(rec);
    bool done = false;
    double mean = 0;
    const TOrbitResult res =
        mandelOrbit<F, Fast>(L, f, TMandelState{rec.Z, rec.DZ, rec.Count, rec.MeanZOrbit, rec.DecompOrbit}, rec.Pos,
                             pass.Limit, pass, &rec, trapped, done, mean);
    if (done) rec.Done = 1;
    const TOutcome back = res.Kind == 2 ? TOutcome::Escaped : res.Interior ? TOutcome::Attracted : TOutcome::Undetermined;
    if (L.AnyBackRegion && !trapped && (rec.Done || rec.Count >= L.FormulaMaxIter)) backRegionTrap(L, rec, back, trapped);

    rec.MeanZ = mean;
    if (trapped) {
        rec.Dist = 3.0;
    } else {
        rec.Dist = res.Dist;
        rec.Smooth = res.Smooth;
        rec.Angle = res.Angle;
        rec.Basin = res.Basin;
        if (res.Kind == 2 || res.Interior) rec.Kind = res.Kind;
        if (L.Fiber.ExtFibers && res.Kind == 2) rec.Fiber = res.Fiber;
    }

    if constexpr (Lit) {
        if (pass.WantNeighbours && (pass.InSetNeighbours || !(rec.Dist < 0))) {
            // A finished centre is never visited again, so its neighbours run to the end now.
            const int32_t nLimit = trapped ? rec.Count : rec.Done ? L.FormulaMaxIter : pass.Limit;
            // The neighbours' angles are worked out where the shading reads them, whether
            // or not it reads the centre's.
            TPassParams np = pass;
            np.CentreAngle = pass.NeighbourAngle;
            auto neighbour = [&](TComplex& zn, TComplex& dzn, int32_t& count, double& meanAcc, int32_t& decomp,
                                 const TComplex& cn, double& smoothN, double& distN, double& angleN, float& fiberN,
                                 float& meanN) {
                bool nTrapped = false;
                bool nDone = false;
                double nMean = 0;
                const TOrbitResult r = mandelOrbit<F, false>(L, f, TMandelState{zn, dzn, count, meanAcc, decomp}, cn,
                                                             nLimit, np, nullptr, nTrapped, nDone, nMean);
                meanN = clampMean(nMean);
                if (trapped) {
                    neighbourTrap(L, trapNumber(rec) - 1, zn, rec.TrapIter, smoothN, dzn, angleN);
                    distN = 3.0;
                    return;
                }
                smoothN = std::isfinite(r.Smooth) ? r.Smooth : 0;
                distN = std::isfinite(r.Dist) ? std::max(r.Dist, 0.0) : 0;
                angleN = std::isfinite(r.Angle) ? r.Angle : 0;
                fiberN = r.Fiber;
            };
            const TComplex cX{rec.Pos.Re + pass.Delta, rec.Pos.Im};
            const TComplex cY{rec.Pos.Re, rec.Pos.Im + pass.Delta};
            float meanX = 0, meanY = 0;
            neighbour(rec.ZX, rec.DZX, rec.CountX, rec.MeanZX, rec.DecompX, cX, rec.SmoothX, rec.DistX, rec.AngleX,
                      rec.FiberX, meanX);
            neighbour(rec.ZY, rec.DZY, rec.CountY, rec.MeanZY, rec.DecompY, cY, rec.SmoothY, rec.DistY, rec.AngleY,
                      rec.FiberY, meanY);
            if (rec.Dist < 0 || rec.Kind < 2) {
                rec.FiberX = meanX;
                rec.FiberY = meanY;
            }
        }
    }
    sanitize(rec);
}

}  // namespace kel::loops
