#pragma once

// The double-precision path of the iteration loops: several pixels per SIMD vector and
// several vectors in flight, for the maps whose iteration is a short chain of complex
// products (z^2, z^3, z^N, the Burning Ship folds) in the Julia, Mandelbrot and fast
// Mandelbrot loops. The widest instruction set of the processor is chosen at run time;
// every set does the same lane arithmetic in the same order without contraction, so a
// picture is the same bit for bit on any processor, at any thread count and however
// its pixels are grouped into calls.
//
// The records it leaves are those of the extended loops (the same state and result
// fields, rounded from double), so shading, recolouring and later passes read them
// unchanged, and a pass resumed from a record continues exactly where the last one
// stopped.

#include "engine/loop_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// The precision ladder. Double carries 53 bits; the view is iterated in double when one
// pixel step still spans at least 2^12 units in the last place of the largest
// coordinate the orbits start from (at least 1, since orbits of interest reach
// magnitude 1 to 2 whatever the view's own magnitude). Rounding an orbit's start value
// then moves it by less than 1/4096 of a pixel, and each later rounding moves it by a
// smaller amount in pixel terms, because the orbit's derivative with respect to its
// start grows along the orbit: so the picture differs from the extended one only where
// it is chaotic at the sub-pixel scale already (single pixels at the set's boundary).
// The anti-aliasing samples (at least a few tenths of a pixel apart) keep a margin of
// more than 2^8.
inline constexpr double kDoubleMinRelativeStep = 0x1p-40;

// Whether a view with pixel step `step` whose largest start coordinate has modulus
// `magnitude` may be iterated in double.
bool DoublePrecisionSuffices(Extended step, Extended magnitude) noexcept;

// The routines of the double path for the prepared formula `formula` in loop kind
// `kind`, with `L` filled; nulls when the map, the loop kind or the loop data need the
// extended loops (orbit traps, fibers, thumbnails, escape radii whose powers leave the
// double range, cycle tests finer than double can resolve). The lit Mandelbrot and Julia
// loops iterate their lighting neighbours on the double path too.
struct TDoubleRoutines {
    TLoopRoutine Loop = nullptr;
    TBatchRoutine Batch = nullptr;
};
TDoubleRoutines DoubleRoutines(const TFormula& formula, TLoopKind kind, const TLoopData& L);

// The double path's Mandelbrot batch that also gives the records of the pixels mirrored
// in the real axis. mirrors[i] (or null) is the record of the pixel whose c is the
// conjugate of that of the fresh record recs[i], with only Pos and PixU/PixV set as
// StartPixel sets them; mirrored[i] is set to 1 where mirrors[i] received exactly the
// record its own iteration would give, and to 0 where the caller must start and iterate
// it. recs[i] ends as with the batch routine.
using TMirrorBatchRoutine = void (*)(const TLoopData&, TFormula&, const TPassParams&, TPixelRec* const* recs,
                                     TPixelRec* const* mirrors, uint8_t* mirrored, int n);
// Null unless the loop kind is the Mandelbrot, the fast Mandelbrot or the Mandelbrot
// lighting loop on the double path, the map commutes with conjugation (z^2, z^3, z^N)
// and the orbits start from a real critical point. The lighting loop's routine mirrors
// the pixel and its neighbour along the real axis, and iterates the other neighbour.
TMirrorBatchRoutine DoubleMirrorRoutine(const TFormula& formula, TLoopKind kind, const TLoopData& L);

// Test support: the instruction sets the kernels were built for and the processor
// has, and forcing one of them (0 restores the normal choice). The name is that of the
// set the next call runs on.
std::vector<int64_t> DoubleKernelTargets();
void ForceDoubleKernelTarget(int64_t target);
std::string DoubleKernelTargetName();

// The search for exactly repeating Mandelbrot orbits on the double path (on by default;
// it changes no result, only the time taken).
void SetDoubleCycleSearch(bool on);

}  // namespace kel
