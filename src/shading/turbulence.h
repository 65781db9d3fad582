#pragma once

// Turbulence: one of 21 displacement patterns, with optional octaves, that moves a
// pixel's (latitude value, field angle) pair before the interior base value, the
// interior texture or the field lines are evaluated.

#include "model/parameter_set.h"

#include <array>
#include <cstdint>
#include <span>

namespace kel {

inline constexpr int kTurbPatternCount = 21;
// More extra octaves than this are not told apart on screen; it bounds the work per pixel.
inline constexpr int kMaxTurbOctaves = 64;

// The three uses, each with its own amount.
enum class TTurbUse : int32_t { Base = 0, Texture = 1, Field = 2 };

// The inputs of one displacement pass. h and Y are the unchanged input latitude value
// and the (folded) input angle; a, F and L change from octave to octave.
struct TTurbPass {
    double A = 0;  // amount
    double F = 0;  // latitude frequency
    double L = 0;  // longitude frequency
    double CF = 1; // 1 / (F + 0.01) of the first octave
    double CL = 1; // 1 / (|L| + 0.01) of the first octave
    double H = 0;
    double Y = 0;
    bool Base = false;
};

// One pass of one pattern: adds its displacement to W (latitude) and X (angle).
using TTurbPatternFn = void (*)(const TTurbPass& q, double& W, double& X) noexcept;

// Prepared once per pass; the per-pixel path only reads it.
struct TTurbulence {
    TTurbPatternFn Pattern = nullptr;
    int32_t Index = 0;
    int32_t Passes = 1;             // extra octaves + 1; 0 when they are negative
    std::array<double, 3> Amount{}; // by use
    std::array<double, 3> FreqLat{0.5, 0.1,
                                  0.1}; // F by use: 0.1 TurbFreqLat, 50 times that for the base
    double FreqLong = 4;
    double OctRatio = 2;
    double OctRough = 0.5;
    bool FoldAngle = false;   // patterns above 2 read wf(X)
    bool MirrorAngle = false; // ... mirrored at 0.5 (patterns above 13, or TurbFreqLong < 0)
    bool Scaled = false;      // patterns above 6 scale by 1/(F + 0.01) and 1/(|L| + 0.01)
};

// A pattern index outside 0..20 behaves as 0; octaves above kMaxTurbOctaves are capped.
void PrepareTurbulence(const TTurbulenceParams& p, TTurbulence& t) noexcept;

// Displaces the latitude value W and the angle X for one use. A zero amount leaves both
// unchanged.
void Turbulence(const TTurbulence& t, double& W, double& X, TTurbUse use) noexcept;

// Hooks for the compositor and the interior texture; ctx is a const TTurbulence*. The base
// hook caps h at 1e8 first.
void TurbulenceBaseHook(const void* ctx, double& h, double& angle) noexcept;
void TurbulenceTextureHook(const void* ctx, double& h, double& angle) noexcept;

// The list shown to the user, in index order ("Sine lat" ... "Bubbles").
std::span<const char* const> TurbulencePatternNames() noexcept;
TTurbPatternFn TurbulencePattern(int index) noexcept;

} // namespace kel
