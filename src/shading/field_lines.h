#pragma once

// Interior field lines: bands of constant field angle, N per turn, coloured from their
// own gradient and optionally patterned along and across each line.

#include "model/parameter_set.h"
#include "shading/patterns.h"
#include "shading/turbulence.h"

#include <cstdint>

namespace kel {

inline constexpr int32_t kMaxFieldLines = 1 << 20;

// Prepared once per pass; the per-pixel path only reads it. It carries its own copy of
// the turbulence, so it can be copied freely.
struct TFieldLines {
    bool On = false; // FieldLines
    int32_t N = 4;   // at least 1
    double InvN = 0.25;
    double Phase = 0; // FldPhase / 360
    double Twist = 0;
    double Wave = 0;
    double Thickness = 0.25; // at least 0.001
    double ThickMod = 0;
    double Tau = 0;        // twist correction T|T| / (T^2 + 0.02) / (2|T| + 0.05) / N
    double Mu = 1;         // 0.5 / (thickness + 0.02), at least 1
    double OpacityExp = 1; // ln 0.5 / ln FldTransition
    double DensityLat = 1;
    double DensityLong = 0;
    double Offset = 0;
    double Shift = 0;
    bool Wrap = false;
    bool Centered = true;         // FldPattern 0
    TPatternFn Pattern = nullptr; // FldPattern 2..28; nullptr for "Centered" and "Linear"
    double PatFreq = 1;
    TPatternParams PatternParams;
    bool TurbOn = false; // TurbAmtField != 0
    TTurbulence Turb;
};

// `turb` is the prepared turbulence of the pass.
void PrepareFieldLines(const TFieldLineParams& p, const TTurbulence& turb, TFieldLines& f) noexcept;

// k = ln 0.5 / ln transition, so that the opacity 1 - d^k is 0.5 at d = transition.
// The transition is kept within [0.001, 0.999].
double FieldOpacityExponent(double transition) noexcept;
// Opacity of a line pixel at distance d < 1 from the centre: 1 at d = 0, else 1 - d^k.
double FieldLineOpacity(const TFieldLines& f, double d) noexcept;

// Field line at (field angle a, smooth count h): the relative distance d from the nearest
// line centre (d > 1: outside every line) and, on a line, the gradient position p,
// wrapped or mirrored into [0, 1]. Returns false, with p = 0, outside every line.
bool FieldLineValue(const TFieldLines& f, double a, double h, double& p, double& d) noexcept;
// d alone, without the clamp, for the relief.
double FieldLineDistance(const TFieldLines& f, double a, double h) noexcept;

// Compositor hook; ctx is a const TFieldLines*.
void FieldLineHook(const void* ctx, double angle, double h, double& p, double& d) noexcept;

} // namespace kel
