#pragma once

// Per-pixel iteration state and results, the parameters of one pass and one attracting
// cycle.

#include "base/complex.h"

#include <cstdint>

namespace kel {

// The resumable iteration state and results of one pixel (one sample in the final
// render). A loop called again with a higher limit continues from Z, DZ, Count and
// the running sums; a pixel with Done set is final.
struct TPixelRec {
    TComplex Z;    // centre orbit
    TComplex DZ;   // Mandelbrot: dz/dc. Julia lighting: |dz/dz0|^2 of neighbours 1 (Re), 2 (Im). Trap hit: hit point
    TComplex ZX;   // neighbour orbit 1 (displaced by delta along the real axis)
    TComplex ZY;   // neighbour orbit 2 (displaced along the imaginary axis)
    TComplex DZX;  // Mandelbrot lighting: dz/dc of neighbour 1; trapped: neighbour 1 hit point
    TComplex DZY;
    TComplex Pos;  // z0 in Julia mode, c in Mandelbrot mode
    Extended DZMag = 0;  // Julia: |dz/dz0|^2 of the centre; trapped: the trap value
    double Dist = 0;     // distance estimate; -0.5 in set / undetermined; 3.0 trapped
    double Smooth = 0;
    double Angle = 0;    // turns
    double AngleX = 0, AngleY = 0;
    double SmoothX = 0, SmoothY = 0;
    double DistX = 0, DistY = 0;
    double MeanZ = 0;    // running mean of |z|^2
    double TrapPrev = 0;
    float PixU = 0, PixV = 0;
    float Fiber = 0, FiberX = 0, FiberY = 0;
    float DistF = 0;
    int32_t Count = 0;
    int32_t Kind = 0;    // 0 attracting basin, 1 super-attracting, 2 escaped, >= 3 trap Kind - 2
    int32_t Basin = 0;
    int32_t TrapIter = 0;
    uint8_t Done = 0;
    // Resume state of the lighting neighbours and of the centre's own mean, kept apart
    // from the results so that a later pass continues exactly where this one stopped.
    int32_t CountX = 0, CountY = 0;
    int32_t DecompX = 0, DecompY = 0;  // decomposition bits of the neighbours
    int32_t DecompOrbit = 0;           // Mandelbrot: the centre's decomposition bits
    double MeanZX = 0, MeanZY = 0;
    double MeanZOrbit = 0;             // Mandelbrot: the centre's mean before interior detection
};

// What a record shows. A record caught by a trap keeps Dist 3, so a negative distance
// marks the set (or an orbit still undetermined) whatever Kind holds; otherwise Kind 2 is
// an escaped orbit, 0 or 1 an orbit attracted to a cycle and 3 on a trap.
enum class TPixelKind { InSet, Escaped, Interior, Trapped };

inline TPixelKind pixelKind(const TPixelRec& p) noexcept {
    if (p.Dist < 0) return TPixelKind::InSet;
    if (p.Kind == 2) return TPixelKind::Escaped;
    if (p.Kind < 2) return TPixelKind::Interior;
    return TPixelKind::Trapped;
}
inline bool isTrapped(const TPixelRec& p) noexcept { return p.Kind >= 3; }
// The 1-based number of the trap that caught a trapped record.
inline int trapNumber(const TPixelRec& p) noexcept { return p.Kind - 2; }
// Kind of a record caught by trap `number` (1-based).
inline int32_t trappedKind(int number) noexcept { return number + 2; }

struct TPassParams {
    Extended Delta = 0;  // lighting offset: a tenth of the pixel step
    int32_t Limit = 0;   // iteration limit of this pass
    uint8_t WantNeighbours = 0;
    uint8_t WantInterior = 0;
    // Which results of the lighting neighbours the shading reads (their smooth count
    // always); the loops may leave the others 0. Set on the pass of the neighbours' own
    // orbits by `NeighbourOrbits`.
    uint8_t NeighbourAngle = 1;
    uint8_t NeighbourDist = 1;
    uint8_t NeighbourOrbits = 0;
    // Whether anything reads the centre's angle. A final render, which shades each record
    // once and keeps none, clears it where its shading never reads the angle; the double
    // path then leaves the angle 0 (an arc tangent per pixel saved).
    uint8_t CentreAngle = 1;
    // Whether anything reads the results of an orbit still inside the radius at the limit
    // (its mean, last z and count; it shows as In Set whatever they are). A final render
    // whose shading gives every In Set pixel one colour clears it; the double path then
    // leaves such an orbit as soon as it is seen to repeat exactly.
    uint8_t InSetResults = 1;
    // Whether anything reads the running mean of |z|^2 (an interior or In Set colouring
    // by it). A final render whose shading reads none clears it; the double path then
    // leaves the mean where it started (three vector operations per step saved).
    uint8_t MeanResults = 1;
    // Whether anything reads the lighting neighbours of a pixel that shows as In Set. A
    // final render whose In Set region is not lit clears it; the lighting loops then leave
    // such a pixel's neighbours unstarted, two orbits to the limit saved.
    uint8_t InSetNeighbours = 1;
};

// One attracting cycle.
struct TAttractorRec {
    TComplex Point;  // the cycle point reached at multiples of the period
    double K = 0;    // multiplier term of the smooth count ("Velocity")
    double Rho = 0;  // rotation fraction in [0, 1)
    int32_t Period = 1;
    int32_t Kind = 2;  // 0 attracting, 1 super-attracting, 2 escaping
    float Value = 0;
};

inline constexpr TAttractorRec kEscapeAttractor{};

}  // namespace kel
