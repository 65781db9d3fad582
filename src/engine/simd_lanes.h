#pragma once

// The lane block that the double path's kernels (one per instruction set) iterate:
// the orbit state of up to kLaneCapacity pixels as separate arrays, so that a vector
// of any width loads consecutive pixels.

#include <cstdint>

namespace kel::simd {

inline constexpr int kLaneCapacity = 64;  // a multiple of every width x vectors in flight

enum class TMapKind : int32_t { Square, Cube, Power, Ship };

// Lane outcome codes; a padding lane is never iterated.
inline constexpr double kLaneOpen = 0, kLaneAttracted = 1, kLaneEscaped = 2, kLaneOverflow = 4, kLaneFault = 5,
                        kLanePadding = -1;

inline constexpr int kMaxLaneCycles = 16;

struct TLaneJob {
    TMapKind Map = TMapKind::Square;
    int32_t N = 2;     // the power of TMapKind::Power
    int32_t Abs = 0;   // the Burning Ship fold, 1 to 3
    double Cos = 1, Sin = 0;  // the Burning Ship's axis
    bool Mandel = true;
    bool Deriv = true;
    bool CycleSearch = true;  // Mandelbrot: lanes whose state repeats skip their redundant work
    bool TrackZeroIm = false;  // Mandelbrot: note lanes whose Im z is ever exactly zero (mirroring)
    // Mandelbrot with the cycle search: a vector whose live lanes all repeat ends there,
    // its lanes open with the state and count at which it did (for a caller that reads
    // nothing of an orbit still inside at the limit).
    bool EndSettled = false;
    double R2 = 4;
    int32_t MeanStep = 1;
    bool Mean = true;  // whether the running mean is kept at all
    int32_t Start = 0;  // the count every lane of the block starts from
    int32_t Limit = 0;
    // Julia: each lane stops at its own count in Limit of the lanes (at most Limit
    // above), open, as at the limit; a lane whose count is already there takes no step.
    bool LaneLimits = false;
    // Julia: attracting cycle points and the squared radius that catches an orbit.
    int32_t CycleCount = 0;
    double E2 = 0;
    double CycRe[kMaxLaneCycles] = {}, CycIm[kMaxLaneCycles] = {};
};

// Mandelbrot: D is dz/dc (DRe, DIm) and C the pixel's c. Julia: DRe is |dz/dz0|^2 and
// C the seed in every lane.
struct alignas(64) TLanes {
    double ZRe[kLaneCapacity], ZIm[kLaneCapacity];
    double DRe[kLaneCapacity], DIm[kLaneCapacity];
    double CRe[kLaneCapacity], CIm[kLaneCapacity];
    double R[kLaneCapacity];       // |z|^2 after the last step
    double Mean[kLaneCapacity];
    double Decomp[kLaneCapacity];  // decomposition bits 0 .. 65535
    double Count[kLaneCapacity];
    double Out[kLaneCapacity];     // outcome code
    double Cycle[kLaneCapacity];   // Julia: the cycle an attracted lane reached
    double ZeroIm[kLaneCapacity];  // with TrackZeroIm: 1 when Im z was exactly zero at some step
    double Limit[kLaneCapacity];   // with LaneLimits: the count at which the lane stops
};

}  // namespace kel::simd
