#pragma once

// Colouring of pixels claimed by an orbit trap: a base value from the hit geometry
// (distance, angle or position), the trap's own two-pattern texture, and density, offset,
// part offset and per-iteration shift into the trap's gradient. With lighting on the trap
// also gives a surface: a height profile of the hit distance plus the texture relief,
// which the lighting reads through TrapSurface.
//
//   TTrapColourSet set;
//   PrepareTrapColouring(params, params.SyncOT, tables.OT, set);   // once per pass
//   TrapColour(set.T[trapNumber(p) - 1], p, colour);               // per trapped pixel

#include "gradients/gradient.h"
#include "model/parameter_set.h"
#include "model/pixel_rec.h"
#include "shading/textures.h"
#include "shading/turbulence.h"

#include <array>
#include <cstdint>

namespace kel {

inline constexpr int kTrapContourCount = 9;  // "Linear" .. "Wave"

// The prepared colouring of one trap.
struct TTrapColouring {
    const TFGradient* Table = nullptr;
    int32_t BaseType = 0;  // 0 "Distance", 1 "Angle", 2 "X", 3 "Y"
    bool Centered = false;
    bool Cells = false;    // "Cells" mode and the trap without OTFirst
    double Density = 1, Offset = 0, Shift = 0, PartOffset = 0;
    bool Wrap = false;

    // Texture.
    bool TextureOn = false;
    double Texture = 0, TextureClamped = 0;  // T and T within [-2, 2]
    bool Polar = false;
    bool CurveOn = false;
    bool CurveNeg = false;
    double CurveExp = 1;
    double MoveLat = 0, MoveLong = 0, ShiftLat = 0, ShiftLong = 0;
    bool TurbOn = false;
    TTurbulence Turb;
    double TurbPhase = 0;  // added to the latitude as phase / frequency
    double FreqLat = 4, FreqLong = 4;  // absolute values
    bool Mirror = false;               // OTPatFreqLong < 0
    double Skew = 0;
    bool Alt = false;
    bool Agate = false;
    bool AgateOnLong = false;  // Cartesian "X" base: the agate follows the longitude
    TPatternOctaves Octaves;
    bool PowerOn = false;
    double PowerK = 1;
    bool PowerMid = false;
    double Clip = 0, ClipThreshold = 0;
    bool FadeOn = false, HardFade = false, FadeNeg = false;
    double Fade = 0;

    // Surface.
    int32_t Contour = 0;
    double Power = 0, ProfileExp = 1, ProfileSlope = 1;
    double DepthScale = 0;
    double Bump = 0, BumpScale = 0, BumpPowerK = 1;
    bool BumpPowerMid = false;
    int32_t Material = 1, ClipMaterial = 1;
    bool ClipCT = true;
};

struct TTrapColourSet {
    std::array<TTrapColouring, kMaxOrbitTraps> T{};
    bool SyncOT = true;  // trap 1's surface settings serve every trap
    // The trap whose surface settings a pixel of trap `trap` (0-based) uses.
    const TTrapColouring& lighting(int trap) const { return T[SyncOT ? 0 : static_cast<size_t>(trap)]; }
};

// Prepares every trap (tables[k] is trap k's 4000-entry lookup table).
void PrepareTrapColouring(const TTrapParams& traps, bool syncOT, const std::array<TFGradient, kMaxOrbitTraps>& tables,
                          TTrapColourSet& set);
void PrepareOneTrapColouring(const TOrbitTrapParams& p, int32_t mode, const TFGradient* table, TTrapColouring& c);

// The base value of a trapped record.
double TrapBaseValue(const TTrapColouring& c, const TPixelRec& p) noexcept;
// The hit distance as the texture and the surface read it: divided by the cell value in
// "Cells" mode.
double TrapCellDistance(const TTrapColouring& c, const TPixelRec& p) noexcept;
// Texture of hit iteration n at (a, r): (angle in turns, distance) in polar mode,
// (y, x) otherwise.
double TrapTexture(const TTrapColouring& c, int32_t n, double a, double r) noexcept;
bool TrapClipTest(const TTrapColouring& c, double v) noexcept;
// Fade factor of the texture at distance q.
double TrapFade(const TTrapColouring& c, double q) noexcept;
// Gradient position in [0, 1]; never NaN.
double TrapColourValue(const TTrapColouring& c, const TPixelRec& p) noexcept;
void TrapColour(const TTrapColouring& c, const TPixelRec& p, TColorRec& colour) noexcept;
// Surface height of value x by the lighting trap's profile ("Linear", "Cube", ...) and power.
double TrapProfile(const TTrapColouring& lighting, double x) noexcept;

// The trap surface of a lit pixel, for the lighting: slopes E, G and vertical component J
// (not yet normalised), the material, and the texture of the colour step. The lighting
// adds its material-noise slopes (times 200) to E and G and then multiplies both by
// DepthScale.
struct TTrapSurface {
    double E = 0, G = 0, J = 1;
    double DepthScale = 0;
    int32_t Material = 1;
    bool HasTexture = false;
    double Texture = 0;
};
TTrapSurface TrapSurface(const TTrapColourSet& set, const TPixelRec& p) noexcept;

// Compositor hook; ctx is a const TTrapColourSet*.
void TrapColourHook(const void* ctx, int trap, const TPixelRec& p, TColorRec& colour) noexcept;

}  // namespace kel
