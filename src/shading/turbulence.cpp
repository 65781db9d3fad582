/*
 * Shifts a pixel's latitude value and angle by one displacement pattern, summed over octaves.
 * PrepareTurbulence turns the parameters into a TTurbulence, which must be done before Turbulence
 * has any effect. Turbulence copies the input coordinates into a TTurbPass, then runs the pattern
 * function once per octave, which adds to W and X in place. The two hooks wrap that call behind an
 * untyped context pointer. A pattern's position in kPatterns is its identity, shared with the name
 * list and the thresholds in PrepareTurbulence.
 */
#include "shading/turbulence.h"

#include "shading/cell_noise.h"
#include "shading/noise.h"
#include "shading/pattern_math.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Even in s, with 0 at s = 0 and 1 at s = ±1: s = 0.5 gives e = 0.5 and 0.75. Fed with a sine it
// yields two equal rounded bumps per period, so the displacement keeps the sign of A.
double dome(double s) noexcept {
    const double e = 1 - std::fabs(s);
    return 1 - e * e;
}

void sineLat(const TTurbPass& q, double&, double& X) noexcept {
    X += q.A * std::sin(kPi * q.F * q.H);
}
void triangleLat(const TTurbPass& q, double&, double& X) noexcept {
    X += q.A * TriangleWave(2 * q.F * q.H);
}
void domeLat(const TTurbPass& q, double&, double& X) noexcept {
    X += q.A * dome(std::sin(kPi * q.F * q.H));
}
void pleatLong(const TTurbPass& q, double&, double& X) noexcept {
    X += q.A * std::sin(kPi * q.L * q.Y / 2);
}
void pleatLat(const TTurbPass& q, double& W, double&) noexcept { W += q.A * std::sin(q.F * q.H); }
void sineLong(const TTurbPass& q, double& W, double&) noexcept {
    W += q.A * std::sin(kTwoPi * q.L * q.Y);
}
void triangleLong(const TTurbPass& q, double& W, double&) noexcept {
    W += q.A * TriangleWave(4 * q.L * q.Y);
}
void domeLong(const TTurbPass& q, double& W, double&) noexcept {
    W += q.A * dome(std::sin(kTwoPi * q.L * q.Y));
}

void spots1(const TTurbPass& q, double& W, double& X) noexcept {
    const double fh = kPi * q.F * q.H, ly = kPi * q.L * q.Y;
    const double c1 = std::cos(ly) + 1, c2 = std::cos(fh) + 1;
    W -= q.A * q.CF * std::sin(fh) * c1 * c1;
    X -= q.A * q.CL * c2 * c2 * std::sin(ly);
}

void spots2(const TTurbPass& q, double& W, double& X) noexcept {
    const double fh = kPi * q.F * q.H, ly = kPi * q.L * q.Y;
    const double c1 = std::cos(ly), c2 = std::cos(fh);
    W -= 4 * q.A * q.CF * std::sin(fh) * c1 * c1;
    X -= 4 * q.A * q.CL * c2 * c2 * std::sin(ly);
}

void spots3(const TTurbPass& q, double& W, double& X) noexcept {
    const double h = q.F * q.H + 0.5, y = q.L * q.Y + 0.5;
    W -= 2 * q.A * q.CF * std::sin(kTwoPi * h) * std::fabs(std::cos(kPi * y));
    X -= 2 * q.A * q.CL * std::fabs(std::cos(kPi * h)) * std::sin(kTwoPi * y);
}

void parquet(const TTurbPass& q, double& W, double& X) noexcept {
    const double e = std::sin(kPi * q.F * q.H), n = std::sin(kPi * q.L * q.Y);
    // Cells alternate like a chessboard between moving the angle and moving the latitude. Both
    // displacements fall to 0 where e or n is 0, so neighbouring cells meet without a step.
    if ((e < 0) != (n < 0)) {
        // The fourth power gives a steep rise from the cell edge: |e| = 0.5 gives g = 0.5 and a
        // factor of 0.9375.
        const double g = 1 - std::fabs(e);
        X += q.A * q.CL * (1 - g * g * g * g) * std::sin(kTwoPi * q.L * q.Y);
    } else {
        const double g = 1 - std::fabs(n);
        W += q.A * q.CF * (1 - g * g * g * g) * std::sin(kTwoPi * q.F * q.H);
    }
}

// Swirls (x, y) around the cell centre by 0.25 a m, m > 0 inside a disc of radius about 0.5.
void vortex(const TTurbPass& q, double x, double y, double sign, double& W, double& X) noexcept {
    // The 0.001 keeps the centre finite, where m is about 59. m reaches 0 at a radius of about
    // 0.5, so the rotation fades out at the rim instead of tearing there.
    const double m = 2 / std::sqrt(x * x + y * y + 0.001) - 3.9921;
    if (!(m > 0)) return;
    const double r = sign * 0.25 * q.A * m;
    const double c = std::cos(r), s = std::sin(r);
    const double xr = c * x - s * y, yr = s * x + c * y;
    W += 4 * q.CF * (xr - x);
    X += 4 * q.CL * (yr - y);
}

void vortex1(const TTurbPass& q, double& W, double& X) noexcept {
    const double x = q.F * q.H + 0.5, y = q.L * q.Y + 0.5;
    vortex(q, SplitRound(x).Frac, SplitRound(y).Frac, 1, W, X);
}

void vortex2(const TTurbPass& q, double& W, double& X) noexcept {
    const TSplit x = SplitRound(q.F * q.H), y = SplitRound(q.L * q.Y);
    // The parity of the longitude cell number picks the direction, so successive cells along the
    // longitude turn opposite ways.
    vortex(q, x.Frac, y.Frac, (y.Int & 1) ? -1 : 1, W, X);
}

void spin(const TTurbPass& q, double& W, double& X) noexcept {
    double y = q.Y;
    for (int i = 0; i < 5; ++i) {
        // The old latitude is saved so that both updates start from the same point; y is still the
        // old value when W is changed.
        const double sh = W;
        W -= q.A * q.CF * std::sin(kPi * q.L * y) * std::cos(kPi * q.F * sh);
        y += q.A * q.CL * std::sin(kPi * q.F * sh) * std::cos(kPi * q.L * y);
    }
    // Only the movement of y is added, because q.Y may be folded while X still carries its
    // original unfolded value.
    X += y - q.Y;
}

void gnarl(const TTurbPass& q, double& W, double& X) noexcept {
    double y = q.Y;
    for (int i = 0; i < 4; ++i) {
        // Unlike most patterns, this one and spin iterate from the current W, so a later octave
        // starts from the latitude already displaced by the earlier ones.
        const double sh = W;
        const double ly = kPi * q.L * y, fh = kPi * q.F * sh;
        W -= q.A * q.CF * std::sin(std::sin(3 * ly) + ly);
        y += q.A * q.CL * std::sin(std::sin(3 * fh) + fh);
    }
    X += y - q.Y;
}

void perlin(const TTurbPass& q, double& W, double& X) noexcept {
    const TNoiseVec2 g = GradNoiseVec2(q.L * q.Y + 1000, q.F * q.H + 1000);
    W += q.A * q.CF * g.X;
    X += q.A * q.CL * g.Y;
}

void value(const TTurbPass& q, double& W, double& X) noexcept {
    const TNoiseVec3 g = ValueNoiseVec3(0, q.L * q.Y + 1000, q.F * q.H + 1000);
    W += q.A * q.CF * g.X;
    X += q.A * q.CL * g.Y;
}

TBlueDistances blueAt(const TTurbPass& q) noexcept {
    return BlueNoiseDistances(2 * q.L * q.Y, 2 * q.F * q.H);
}

void drips(const TTurbPass& q, double& W, double& X) noexcept {
    const TBlueDistances b = blueAt(q);
    // A single scalar height, moved into the latitude for the base use and into the angle for the
    // others. The argument of Cl falls to 0 at F1Sq = 1 / 1.7, about 0.59.
    const double g = q.A / 4 * Cl(1 - 1.7 * b.F1Sq);
    (q.Base ? W : X) += g;
}

void chips(const TTurbPass& q, double& W, double& X) noexcept {
    const TBlueDistances b = blueAt(q);
    const double g = q.A / 4 * Cl(1.7 * (b.F2Sq - b.F1Sq) - 0.3);
    (q.Base ? W : X) += g;
}

void bubbles(const TTurbPass& q, double& W, double& X) noexcept {
    const TBlueDistances b = blueAt(q);
    const double s = b.F1Sq + 0.5;
    // The push grows with the squared distance: F1Sq = 0 gives 0.625 A, F1Sq = 0.5 gives 2.5 A,
    // each times the offset Dx or Dy.
    const double m = q.A * 2.5 * s * s;
    W += m * q.CF * b.Dx;
    X += m * q.CL * b.Dy;
}

// The order is the parameter's index and must match kNames. Moving an entry also breaks the 2, 6
// and 13 limits in PrepareTurbulence, and an entry left out would leave a null pointer at the end
// without a compile error.
constexpr TTurbPatternFn kPatterns[kTurbPatternCount] = {
    sineLat,  triangleLat, domeLat, pleatLong, pleatLat, sineLong, triangleLong,
    domeLong, spots1,      spots2,  spots3,    parquet,  vortex1,  vortex2,
    spin,     gnarl,       perlin,  value,     drips,    chips,    bubbles,
};

constexpr const char* kNames[kTurbPatternCount] = {
    "Sine lat",      "Triangle lat", "Dome lat", "Pleat long", "Pleat lat", "Sine long",
    "Triangle long", "Dome long",    "Spots1",   "Spots2",     "Spots3",    "Parquet",
    "Vortex1",       "Vortex2",      "Spin",     "Gnarl",      "Perlin",    "Value",
    "Drips",         "Chips",        "Bubbles",
};

} // namespace

TTurbPatternFn TurbulencePattern(int index) noexcept {
    if (index < 0 || index >= kTurbPatternCount) index = 0;
    return kPatterns[index];
}

std::span<const char* const> TurbulencePatternNames() noexcept { return kNames; }

void PrepareTurbulence(const TTurbulenceParams& p, TTurbulence& t) noexcept {
    t.Index = (p.TurbPattern1 >= 0 && p.TurbPattern1 < kTurbPatternCount) ? p.TurbPattern1 : 0;
    t.Pattern = kPatterns[t.Index];
    // Octaves count the extra passes: 0 gives one pass, 100 is capped to 65 passes, and a negative
    // count gives none, so nothing moves.
    t.Passes = p.TurbOctaves < 0 ? 0 : std::min(p.TurbOctaves, kMaxTurbOctaves) + 1;
    t.Amount = {p.TurbAmtBase, p.TurbAmtTexture, p.TurbAmtField};
    const double f = 0.1 * p.TurbFreqLat;
    // With TurbFreqLat = 2, f is 0.2 and the frequencies are 10 for the base and 0.2 for texture
    // and field.
    t.FreqLat = {50 * f, f, f};
    t.FreqLong = p.TurbFreqLong;
    t.OctRatio = p.TurbOctRatio;
    t.OctRough = p.TurbOctRough;
    // Patterns 0 to 2 read only the latitude, so their angle needs no folding. Mirroring happens
    // only inside the folding step and so has no effect on them.
    t.FoldAngle = t.Index > 2;
    t.MirrorAngle = t.Index > 13 || p.TurbFreqLong < 0;
    t.Scaled = t.Index > 6;
}

void Turbulence(const TTurbulence& t, double& W, double& X, TTurbUse use) noexcept {
    const auto u = static_cast<size_t>(use);
    TTurbPass q;
    q.A = t.Amount[u];
    if (q.A == 0 || t.Pattern == nullptr) return;
    q.F = t.FreqLat[u];
    q.L = t.FreqLong;
    q.H = W;
    q.Y = X;
    q.Base = use == TTurbUse::Base;
    if (t.FoldAngle) {
        q.Y = Wf(X);
        // Mirroring sends 0.75 to 0.25, so both ends of the turn reach the same value and a
        // pattern that does not repeat over a turn shows no seam.
        if (t.MirrorAngle && q.Y > 0.5) q.Y = 1 - q.Y;
    }
    // Computed once, before the loop, from the first octave's frequencies. Recomputing them per
    // octave would shrink the finer passes beyond what OctRough asks for.
    if (t.Scaled) {
        // |F| keeps a negative frequency from a file away from the pole.
        q.CF = 1 / (std::fabs(q.F) + 0.01);
        q.CL = 1 / (std::fabs(q.L) + 0.01);
    }
    // With A = 1, F = 0.1, OctRatio = 2 and OctRough = 0.5 the passes use (1, 0.1), (0.5, 0.2) and
    // (0.25, 0.4). H and Y stay fixed.
    for (int32_t i = 0; i < t.Passes; ++i) {
        t.Pattern(q, W, X);
        q.A *= t.OctRough;
        q.F *= t.OctRatio;
        q.L *= t.OctRatio;
    }
}

void TurbulenceBaseHook(const void* ctx, double& h, double& angle) noexcept {
    // The cap is written back to the caller even when the amount is zero and Turbulence returns at
    // once.
    h = std::min(h, 1e8);
    Turbulence(*static_cast<const TTurbulence*>(ctx), h, angle, TTurbUse::Base);
}

void TurbulenceTextureHook(const void* ctx, double& h, double& angle) noexcept {
    Turbulence(*static_cast<const TTurbulence*>(ctx), h, angle, TTurbUse::Texture);
}

} // namespace kel
