#include "shading/field_lines.h"

#include "shading/pattern_math.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Where a pixel lies relative to the nearest line.
struct TLinePlace {
    double Q = 0;     // signed distance from the line centre, relative to the thickness
    double Along = 0; // h - tau l: the coordinate along the line
    int64_t Line = 0; // line index 0..N-1
};

TLinePlace place(const TFieldLines& f, double a, double h) noexcept {
    if (f.TurbOn) Turbulence(f.Turb, h, a, TTurbUse::Field);
    double w = 0;
    if (f.Twist != 0) {
        const double c = f.Wave > 0 ? std::cos(f.Wave * h) : std::fabs(std::cos(f.Wave * h));
        w = h * f.Twist * c;
    }
    double t = Wf(a + w + f.Phase);
    if (!(t < 1)) t = 0; // a tiny negative fraction rounds up to 1
    // Lines sit at even x; l in [-1, 1) is the signed distance to the nearest one.
    double x = 2.0 * f.N * t;
    if (!(x < 2.0 * f.N)) x = 0; // t just below 1 may round up to the full turn
    const auto k = static_cast<int64_t>(x);
    double l = x - static_cast<double>(k);
    if (k & 1) l -= 1;
    TLinePlace r;
    r.Line = (k + 1) == 2 * static_cast<int64_t>(f.N) ? 0 : (k + 1) >> 1;
    r.Along = h - f.Tau * l;
    if (f.ThickMod != 0) {
        const double s = std::sin(f.ThickMod * r.Along);
        double m = s * s;
        if (f.ThickMod < 0) m = std::nearbyint(m);
        r.Q = l / (f.Thickness * (f.Mu * m + 1));
    } else {
        r.Q = l / f.Thickness;
    }
    return r;
}

} // namespace

double FieldOpacityExponent(double transition) noexcept {
    const double t = std::clamp(std::isfinite(transition) ? transition : 0.95, 0.001, 0.999);
    return std::log(0.5) / std::log(t);
}

double FieldLineOpacity(const TFieldLines& f, double d) noexcept {
    if (d <= 0) return 1;
    if (!(d < 1)) return 0;
    return 1 - std::pow(d, f.OpacityExp);
}

void PrepareFieldLines(const TFieldLineParams& p, const TTurbulence& turb, TFieldLines& f) noexcept {
    f.On = p.FieldLines;
    f.N = std::clamp(p.FldNumber, 1, kMaxFieldLines);
    f.InvN = 1.0 / f.N;
    f.Phase = p.FldPhase / 360.0;
    f.Twist = p.FldTwist;
    f.Wave = p.FldWave;
    // Thinner lines than this would only divide by (nearly) zero.
    f.Thickness = p.FldThickness >= 0.001 ? p.FldThickness : 0.001;
    f.ThickMod = p.FldThickMod;
    const double T = p.FldTwist;
    f.Tau = T * std::fabs(T) / (T * T + 0.02) / (2 * std::fabs(T) + 0.05) / f.N;
    f.Mu = std::max(1.0, 0.5 / (f.Thickness + 0.02));
    f.OpacityExp = FieldOpacityExponent(p.FldTransition);
    f.DensityLat = p.FldDensityLat;
    f.DensityLong = p.FldDensityLong;
    f.Offset = p.FldOffset;
    f.Shift = p.FldShift;
    f.Wrap = p.FldWrap;
    // Identifiers outside the list behave as 0, "Centered".
    const auto listSize = static_cast<int32_t>(PatternList(TPatternList::Field).size());
    f.Centered = p.FldPattern <= 0 || p.FldPattern >= listSize;
    f.Pattern = PatternFunction(TPatternList::Field, p.FldPattern);
    f.PatFreq = p.FldPatFreq;
    f.PatternParams = TPatternParams{};
    f.Turb = turb;
    f.TurbOn = turb.Amount[static_cast<size_t>(TTurbUse::Field)] != 0 && turb.Passes > 0;
}

double FieldLineDistance(const TFieldLines& f, double a, double h) noexcept {
    return std::fabs(place(f, a, h).Q);
}

bool FieldLineValue(const TFieldLines& f, double a, double h, double& p, double& d) noexcept {
    const TLinePlace r = place(f, a, h);
    d = std::fabs(r.Q);
    if (!(d <= 1)) {
        p = 0;
        return false;
    }
    const double line = static_cast<double>(r.Line);
    if (f.Pattern == nullptr) {
        const double s = f.Centered ? d : 0.5 * r.Q + 0.5;
        p = s * f.DensityLat + f.DensityLong * r.Along + f.Offset;
    } else {
        double u = (0.5 * r.Q + 0.5 + line) * f.PatFreq;
        const double v = std::fabs(f.DensityLong) * r.Along * 0.1;
        if (f.DensityLong < 0 && (Flr(v) & 1)) u += 0.5;
        p = f.Pattern(u, v, f.PatternParams) * f.DensityLat + f.Offset;
    }
    if (f.Shift != 0) p += f.Shift * line * f.InvN;
    if (f.Wrap)
        WrapUnit(p);
    else
        MirrorUnit(p);
    return true;
}

void FieldLineHook(const void* ctx, double angle, double h, double& p, double& d) noexcept {
    FieldLineValue(*static_cast<const TFieldLines*>(ctx), angle, h, p, d);
}

} // namespace kel
