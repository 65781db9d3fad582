#pragma once

// What the iteration loops read: the loop data of one prepared fractal, the loop kinds
// and the signature of a loop routine.

#include "base/complex.h"
#include "formulas/formula.h"
#include "model/parameter_set.h"
#include "model/pixel_rec.h"
#include "shading/compositor_state.h"
#include "shading/orbit_trap.h"

#include <array>
#include <cstdint>

namespace kel {

inline constexpr int kCritTableSize = 651;
inline constexpr int kMaxCritPoints = 326;
inline constexpr int kMaxCyclePeriod = 960;

enum class TLoopKind { Julia, JuliaLit, Thumb, Mandel, MandelFast, MandelLit };
inline constexpr int kLoopKindCount = 6;

// Everything the iteration loops read besides the record and the formula instance.
// Filled when a fractal is prepared and never written afterwards.
struct TLoopData {
    Extended R2 = 1e10L;  // escape radius squared
    Extended R2Thumb = 1e4L;
    Extended E2Julia = 0, E2Mandel = 0, E2Thumb = 0;
    double LnE2Julia = 0, LnE2Thumb = 0;
    double InvLnD = 0;  // 1 / ln(max(2, round(Degree)))
    double LnLnR2 = 0;
    double LnLnR2Thumb = 0;
    TComplex C, CThumb;
    Extended Scale = 2.5L;
    int32_t SetMeanZIter = 1;
    int32_t FormulaMaxIter = 0;
    int32_t ThumbMaxIter = 0;
    bool NoDerivative = false;
    bool CritDependsOnC = false;
    TComplex MandelZ0;   // critical point MandelCritPoint1
    TComplex MandelZ0b;  // critical point MandelCritPoint2
    TFiberParams Fiber;  // the fiber keys, read in the loops
    bool OTEnabled = false;
    int32_t OTMode = 0;
    int32_t OTNumTraps = 1;
    bool AnyBackRegion = false;
    std::array<TTrapPlacement, kMaxOrbitTraps> Traps{};
    std::array<int32_t, kMaxOrbitTraps> TrapLastIter{};
    std::array<TOrbitTrap, kMaxOrbitTraps> OTraps{};  // the prepared shapes
    const TAttractorRec* Cycles = nullptr;
    int32_t CycleCount = 0;
    const TAttractorRec* ThumbCycles = nullptr;
    int32_t ThumbCycleCount = 0;
};

// Orbit-trap test of trap `trap` at iteration `iter`. Out of line, so that the loops'
// path without traps is compiled as tightly as it can be.
bool trapTest(const TLoopData& L, int trap, const TComplex& z, int iter, TTrapHit& hit) noexcept;

// A loop routine: advances one pixel record with the calling worker's own formula
// instance, which must be of the class the routine was chosen for.
using TLoopRoutine = void (*)(const TLoopData&, TFormula&, const TPassParams&, TPixelRec&);
// The same for n records at once (the double path runs several side by side); the
// records end exactly as n calls of the matching loop routine leave them.
using TBatchRoutine = void (*)(const TLoopData&, TFormula&, const TPassParams&, TPixelRec* const* recs, int n);

// The loop routine of a formula and loop kind; nullptr for an unavailable formula.
TLoopRoutine loopRoutine(int formulaID, TLoopKind kind);

struct TLoopChoice {
    TLoopKind Kind = TLoopKind::Julia;
    TLoopRoutine Loop = nullptr;
    TBatchRoutine Batch = nullptr;  // set on the double path
    bool Double = false;            // the view is iterated in double
    TShadeKind Shade = TShadeKind::ShadePixel;
};

}  // namespace kel
