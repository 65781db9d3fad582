#pragma once

// Orbit traps: a shape in the complex plane that claims a pixel when an orbit point (or,
// for a background trap, the pixel's own position) falls inside it. The iteration loops
// hold one prepared TOrbitTrap per trap and call TrapTest on orbit points inside the
// trap's iteration window.
//
//   TOrbitTrap t;
//   PrepareTrap(params.OT[0], t);            // once per render, before any worker runs
//   TTrapHit hit;
//   if (TrapTest(t, z, n, hit)) ...          // per tested iteration, any thread
//
// A shape returns a normalised distance: 0 on its core, 1 on its edge, above 1 outside
// (often the squared distance, or 2 and more, far outside). The test counts 0 <= d <= 1
// as a hit.

#include "base/complex.h"
#include "model/parameter_set.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace kel {

inline constexpr int kTrapShapeCount = 40;
inline constexpr int kTrapModeCount = 4;         // "First", "Last", "Merge", "Cells"
inline constexpr int kTrapBackRegionCount = 6;   // "Off" .. "All"
inline constexpr int kTrapModeCells = 3;

// One trap test's geometry, filled on a hit and also on a miss (the lighting neighbours
// read a near miss).
struct TTrapHit {
    TComplex Point;     // transformed hit point / OTScale
    double Dist = 0;    // 0 at the core, 1 at the edge
    double Angle = 0;   // radians
    float Part = 0;     // which part of the shape
    float Value = 0;    // the value the record keeps: the part
};

class TOrbitTrap;

// What a shape reports besides its distance. Shapes set the angle only near the shape
// (where a hit or a lighting neighbour may read it).
struct TShapeOut {
    double Angle = 0;
    float Part = 0;
};

// Normalised distance of the translated and rotated point (x, y) (not yet divided by
// OTScale).
using TTrapShapeFn = double (*)(const TOrbitTrap& t, double x, double y, TShapeOut& out) noexcept;

class TOrbitTrap {
public:
    TTrapPlacement P;  // the render copy of the placement
    // Derived constants.
    double PosX = 0, PosY = 0;
    double Scale = 0.2;     // OTScale within 2e-5 .. 10000
    double InvScale = 5;    // 1 / Scale
    double K = 25;          // distance scale: InvScale^2 or InvScale by shape
    double Sx = 1, Sy = 1;  // aspect scales
    bool Rotate = false, IterRotate = false;
    double CosA = 1, SinA = 0;
    double AngleDeg = 0, IterAngleDeg = 0;
    bool HoleOn = false, FlatCore = false;
    double Hole = 0, HoleFactor = 1;
    int32_t LastIter = INT32_MAX;
    bool Dead = false;  // a non-finite position or size: the trap never hits
    int32_t ShapeId = 0;
    TTrapShapeFn Shape = nullptr;
    // Squared distance from the position beyond which the shape cannot hit (infinite for
    // shapes without such a bound), for a cheap rejection before the shape is evaluated.
    double Reach2 = std::numeric_limits<double>::infinity();
    std::array<double, 8> C{};  // shape constants
};

// Sets every derived constant; true when the trap is a background trap (OTBackregion > 0),
// which is never tested during iteration (its LastIter is 0). A shape outside 0..39 draws
// a circle.
bool PrepareTrap(const TTrapPlacement& p, TOrbitTrap& t) noexcept;

// The shape function of identifier id (Circle for unknown ones), its name and the
// aspect and variation the window sets when the shape is chosen.
TTrapShapeFn TrapShapeFunction(int id) noexcept;
const char* TrapShapeName(int id) noexcept;
struct TTrapShapeDefaults {
    double Aspect = 0;
    double Variation = 0;
};
TTrapShapeDefaults TrapShapeDefaults(int id) noexcept;

// False only when z is too far from the trap for any hit; a cheap test before TrapTest.
inline bool TrapMayHit(const TOrbitTrap& t, const TComplex& z) noexcept {
    const double dx = static_cast<double>(z.Re) - t.PosX, dy = static_cast<double>(z.Im) - t.PosY;
    return !(dx * dx + dy * dy > t.Reach2);
}

// Tests orbit point z at iteration n (0 for a background test); true on a hit. `hit` is
// filled in any case (distance, point, and the angle and part where the shape set them).
inline bool TrapTest(const TOrbitTrap& t, const TComplex& z, int32_t n, TTrapHit& hit) noexcept {
    double x = static_cast<double>(z.Re - t.PosX), y = static_cast<double>(z.Im - t.PosY);
    if (t.IterRotate) {
        const double a = (t.AngleDeg + t.IterAngleDeg * n) * (std::numbers::pi / 180);
        const double c = std::cos(a), s = std::sin(a);
        const double nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    } else if (t.Rotate) {
        const double nx = x * t.CosA - y * t.SinA;
        y = x * t.SinA + y * t.CosA;
        x = nx;
    }
    TShapeOut o;
    double d = t.Dead ? 1e30 : t.Shape(t, x, y, o);
    if (t.HoleOn && d < 2) {
        d = (d - t.Hole) * t.HoleFactor;
        if (t.FlatCore && d < 0) d = 0;
    }
    hit.Dist = d;
    hit.Point = {static_cast<Extended>(x * t.InvScale), static_cast<Extended>(y * t.InvScale)};
    hit.Angle = o.Angle;
    hit.Part = o.Part;
    hit.Value = o.Part;
    return d >= 0 && d <= 1;
}

}  // namespace kel
