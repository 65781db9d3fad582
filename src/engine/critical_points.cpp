// Critical points of the formula and the attracting cycles their orbits reach.

#include "engine/critical_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kel {

namespace {

// Finds where the derivative of a formula vanishes, then follows those points under z -> f(z) + c
// to collect the attracting cycles. FindCriticalPoints runs Newton's method from a grid and fills
// two orderings of the same points: SearchList, which ComputeAttractors walks, and MandelList,
// arranged in pairs. Both searches drive the one formula object passed in, resetting its orbit and
// setting IterIndex before stepping, so they must not run on the same instance at once. The
// remaining functions summarise the resulting table as numbers or text and keep the two chosen
// critical point indices in step.
bool finite(const TComplex& z) { return std::isfinite(z.Re) && std::isfinite(z.Im); }

// Newton's method on f' from `start`; false when the trial fails.
bool newtonCriticalPoint(TFormula& f, TComplex start, TComplex& result) {
    // The trial fails on a non-finite value, on |Re| + |Im| above 1e20, or after 1000 steps;
    // `result` is written only on success. Convergence means a squared step below 1e-16, that is,
    // a move shorter than 1e-8.
    f.ResetOrbit(start);
    TComplex z = start;
    for (int k = 1; k <= 1000; ++k) {
        f.IterIndex = k;
        TComplex step;
        f.CriticalStep(z, step);
        const TComplex zNew{z.Re - step.Re, z.Im - step.Im};
        if (!finite(zNew)) return false;
        if (std::fabs(zNew.Re) + std::fabs(zNew.Im) > 1e20L) return false;
        const bool converged = norm2(TComplex{zNew.Re - z.Re, zNew.Im - z.Im}) < 1e-16L;
        z = zNew;
        if (converged) {
            result = z;
            return true;
        }
    }
    return false;
}

// The off-axis or near-real group written alternately from its two ends.
void appendFromEnds(std::vector<TComplex>& out, const std::vector<TComplex>& group) {
    // Five points come out in the order 0, 4, 1, 3, 2. The second test keeps the middle point of
    // an odd group from being written twice.
    size_t lo = 0, hi = group.size();
    while (lo < hi) {
        out.push_back(group[lo++]);
        if (lo < hi) out.push_back(group[--hi]);
    }
}

// Off-axis points by falling imaginary part, then near-real points by rising real
// part, each group from its two ends; an odd count is completed by the conjugate of
// the last point, so that the list holds pairs.
std::vector<TComplex> mandelList(const std::vector<TComplex>& found) {
    std::vector<TComplex> offAxis, nearReal;
    for (const TComplex& z : found) (std::fabs(z.Im) >= 0.01L ? offAxis : nearReal).push_back(z);
    // With falling imaginary parts, conjugates sit at mirrored positions, so taking from both ends
    // puts them side by side: i and -i become one pair.
    std::stable_sort(offAxis.begin(), offAxis.end(), [](const TComplex& a, const TComplex& b) { return a.Im > b.Im; });
    std::stable_sort(nearReal.begin(), nearReal.end(), [](const TComplex& a, const TComplex& b) { return a.Re < b.Re; });
    std::vector<TComplex> list;
    appendFromEnds(list, offAxis);
    appendFromEnds(list, nearReal);
    if (list.size() % 2 == 1) {
        const TComplex last = list.back();
        list.push_back({last.Re, -last.Im});
    }
    return list;
}

}  // namespace

TCriticalPoints FindCriticalPoints(TFormula& f) {
    TCriticalPoints cp;
    std::vector<TComplex> found;
    if (!f.Ctx.NoDerivative) {
        const bool small = f.Ctx.SmallCPGrid;
        const Extended start = small ? -2.0L : -3.0L;
        const Extended step = small ? 0.5L : 0.25L;
        const int cols = small ? 9 : 25;
        // The grid is symmetric about 0: 9 by 9 starts from -2 to 2 in steps of 0.5, or 25 by 25
        // from -3 to 3 in steps of 0.25.
        const int half = (cols - 1) / 2;
        for (int i = 0; i < cols && static_cast<int>(found.size()) < kMaxCritPoints; ++i) {
            for (int j = -half; j <= half && static_cast<int>(found.size()) < kMaxCritPoints; ++j) {
                TComplex z;
                // The 0.001 lifts the starts off the real axis, which Newton's method could not
                // leave for a formula with real coefficients.
                if (!newtonCriticalPoint(f, TComplex{start + i * step, j * step + 0.001L}, z)) continue;
                if (!(norm2(z) < 1e16L)) continue;
                TComplex w;
                f.Iterate(z, w);
                if (!finite(w) || !(norm2(w) < 1e100L)) continue;
                // Rounding noise is snapped to zero before the comparison below, which treats
                // points closer than 1e-4 as one.
                if (std::fabs(z.Re) < 1e-7L) z.Re = 0;
                if (std::fabs(z.Im) < 1e-7L) z.Im = 0;
                const bool known = std::any_of(found.begin(), found.end(), [&](const TComplex& p) {
                    return norm2(TComplex{p.Re - z.Re, p.Im - z.Im}) < 1e-8L;
                });
                if (!known) found.push_back(z);
            }
        }
    }
    if (found.empty()) {
        // The critical point is c itself.
        cp.DependsOnC = true;
        // The single zero is a placeholder that ComputeAttractors replaces with c; without a
        // derivative the list stays empty and no cycle is searched.
        cp.SearchList.assign(f.Ctx.NoDerivative ? 0 : 1, TComplex{});
        cp.MandelList.assign(2, TComplex{});
        return cp;
    }
    cp.MandelList = mandelList(found);
    cp.SearchList = found;
    std::stable_sort(cp.SearchList.begin(), cp.SearchList.end(),
                     [](const TComplex& a, const TComplex& b) { return norm2(a) < norm2(b); });
    return cp;
}

bool TCriticalPoints::choiceEnabled() const {
    // A lone critical point at 0 was completed by its own conjugate, so its pair coincides and
    // offers no choice; real points -1 and 1 do.
    if (MandelList.size() > 2) return true;
    if (MandelList.size() < 2 || DependsOnC) return false;
    return std::fabs(MandelList[0].Re - MandelList[1].Re) > 1e-4L || std::fabs(MandelList[0].Im - MandelList[1].Im) > 1e-4L;
}

std::vector<TAttractorRec> ComputeAttractors(TFormula& f, const TCriticalPoints& cp, const TCycleSearch& search) {
    const TComplex c = search.C;
    const int maxIter = std::max(search.MaxIterations, 1);
    const Extended E2 = search.E2;
    const Extended R2 = search.R2;
    f.Ctx.setDerivStep(search.DerivStep);
    std::vector<TAttractorRec> table;

    // Without a derivative there is no search list and no cycle search.
    std::vector<TComplex> starts = cp.SearchList;
    if (cp.DependsOnC && !cp.SearchList.empty()) starts = {c};
    for (const TComplex& start : starts) {
        if (static_cast<int>(table.size()) >= kCritTableSize) break;
        // Follow the critical orbit until it settles or escapes.
        f.ResetOrbit(start);
        TComplex z = start;
        bool lost = false;
        // Twice the iteration limit lets the orbit settle, so that z lies close to a cycle when
        // its period is measured.
        for (int n = 1; n <= 2 * maxIter; ++n) {
            f.IterIndex = n;
            TComplex w;
            f.Iterate(z, w);
            z = {w.Re + c.Re, w.Im + c.Im};
            if (!finite(z) || norm2(z) > R2) {
                lost = true;
                break;
            }
        }
        if (lost) continue;

        // Period and multiplier.
        TComplex q = z;
        TComplex lambda{1, 0};
        // Stays at the maximum when the orbit has not come back within E2 before the last
        // permitted step.
        int period = kMaxCyclePeriod;
        bool blown = false;
        for (int i = 0;; ++i) {
            f.IterIndex = 2 * maxIter + i;
            TComplex d, w;
            // The derivative is taken before z moves on: by the chain rule the multiplier is the
            // product of f' at the points of the cycle.
            f.Derivative(z, d);
            lambda = lambda * d;
            f.Iterate(z, w);
            z = {w.Re + c.Re, w.Im + c.Im};
            if (!finite(lambda) || !finite(z) || norm2(lambda) > 1e30L || norm2(z) > 1e100L) {
                blown = true;
                break;
            }
            if (i >= kMaxCyclePeriod - 1) break;
            if (norm2(TComplex{z.Re - q.Re, z.Im - q.Im}) <= E2) {
                period = i + 1;
                break;
            }
        }
        Extended l2 = norm2(lambda);
        // A critical orbit that blows up, or a cycle that repels, attracts nothing.
        if (blown || l2 > 1 + 1e-10L) continue;

        // Walk one period: the point reached at multiples of the period, and whether an
        // earlier start point already found this cycle.
        z = q;
        bool known = false;
        for (int k = 1; k <= period; ++k) {
            const int n = 2 * maxIter + k;
            f.IterIndex = n;
            TComplex w;
            f.Iterate(z, w);
            z = {w.Re + c.Re, w.Im + c.Im};
            if (!finite(z) || norm2(z) > 1e100L) break;
            // Among `period` consecutive n exactly one is a multiple of the period, which fixes
            // the phase of the stored point. With maxIter 100 and period 3, n runs from 201 to 203
            // and the point at 201 is kept.
            if (n % period == 0) q = z;
            for (const TAttractorRec& a : table) {
                if (norm2(TComplex{z.Re - a.Point.Re, z.Im - a.Point.Im}) <= 1e-12L) known = true;
            }
            if (known) break;
        }
        if (known) continue;

        TAttractorRec a;
        a.Point = q;
        a.Period = period;
        if (l2 >= E2 * 1e-6L) {
            a.Kind = 0;
            // A neutral cycle would make the logarithm zero, or K negative if l2 is slightly above
            // 1.
            if (std::fabs(l2 - 1) < 1e-10L) l2 = 0.9999999999L;
            // Each period scales the squared distance to the cycle by about l2, so K turns a
            // difference of logarithms into periods, as juliaResults uses it. A multiplier of 0.5
            // gives l2 = 0.25 and K = 0.72.
            a.K = static_cast<double>(-1 / std::log(l2));
        } else {
            a.Kind = 1;
            // Local degree from how fast a nearby point falls in.
            TComplex y{q.Re + 0.5L * std::sqrt(E2), q.Im};
            // The probe starts at squared distance E2/4. If one period raises distances to the
            // power p, the squared distance becomes about (E2/4)^p, and the ratio of logarithms
            // recovers p. Near-squaring gives p = 2 and K = 1/ln 2 = 1.44.
            for (int k = 1; k <= period; ++k) {
                TComplex w;
                f.Iterate(y, w);
                y = {w.Re + c.Re, w.Im + c.Im};
                if (!finite(y) || norm2(y) > R2) break;
            }
            // The tiny term keeps the logarithm finite when the probe lands exactly on q.
            const Extended r = norm2(TComplex{y.Re - q.Re, y.Im - q.Im}) + 1e-50L;
            Extended p = std::log(r) / std::log(E2 / 4);
            if (!std::isfinite(p)) p = 2;
            // p = 1 would make the logarithm below zero and K a division by zero.
            if (std::fabs(p - 1) < 1e-10L) p = 1 + 1e-10L;
            a.K = static_cast<double>(1 / std::log(std::fabs(p)));
        }
        // The multiplier's argument in turns, brought into [0, 1): -0.5i gives -0.25 and then
        // 0.75. Tiny values become 0 before the shift, so that a slightly negative one does not
        // end up just under 1.
        double rho = std::atan2(static_cast<double>(lambda.Im), static_cast<double>(lambda.Re)) / (2 * std::numbers::pi);
        rho -= std::trunc(rho);
        if (std::fabs(rho) < 1e-6) rho = 0;
        if (rho < 0) rho += 1;
        a.Rho = rho;
        table.push_back(a);
    }

    return table;
}

TCycleStats CycleStats(const std::vector<TAttractorRec>& table) {
    TCycleStats stats;
    stats.Count = static_cast<int32_t>(table.size());
    stats.Cyclical = static_cast<int32_t>(
        std::count_if(table.begin(), table.end(), [](const TAttractorRec& a) { return a.Period > 1; }));
    // An empty table leaves MaxPeriod at 0.
    for (const TAttractorRec& a : table) stats.MaxPeriod = std::max(stats.MaxPeriod, a.Period);
    return stats;
}

std::vector<std::string> BasinInfoLines(const std::vector<TAttractorRec>& cycles) {
    std::vector<std::string> lines{"Period   Type                     Velocity           Fixed point"};
    for (const TAttractorRec& a : cycles) {
        char buf[200];
        // Extended values are cast because %f expects a double; snprintf cuts an overlong line to
        // the buffer.
        std::snprintf(buf, sizeof buf, "    %d       %s    %.6f        (%.7f, %.7f)", a.Period,
                      a.Kind == 1 ? "SuperAttracting" : "Attracting        ", a.K, static_cast<double>(a.Point.Re),
                      static_cast<double>(a.Point.Im));
        lines.emplace_back(buf);
    }
    return lines;
}

void ChooseCriticalPoint(TRenderParams& r, bool useSameCP, int v) {
    // Flipping the lowest bit of the 0-based index selects the other member of its pair: v = 3
    // gives 2 and 3, v = 4 gives 3 and 2. v must be at least 1, or the index turns negative.
    r.MandelCritPoint1 = v - 1;
    r.MandelCritPoint2 = useSameCP ? v - 1 : ((v - 1) ^ 1);
}

void SetUseSameCP(TRenderParams& r, bool& useSameCP, bool on) {
    useSameCP = on;
    // The first point stays as chosen; only the second is derived again, by the same pairing as in
    // ChooseCriticalPoint.
    r.MandelCritPoint2 = on ? r.MandelCritPoint1 : (r.MandelCritPoint1 ^ 1);
}

}  // namespace kel
