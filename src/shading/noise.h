#pragma once

#include <array>
#include <cstdint>

// Deterministic noise generators: every table is built once from fixed seeds, so the
// same coordinates give the same values on every machine, run and thread.
namespace kel {

// Generator A: the linear congruential generator behind the permutation, jitter and
// gradient tables (and the per-cell seeds of the concentric tiles).
struct TGeneratorA {
    uint32_t State = 0;
    int nextInt() noexcept {
        State = State * 1812433253u + 12345u;
        return static_cast<int>((State >> 16) & 0x7FFF);
    }
    double nextReal() noexcept { return nextInt() * 3.0518509476e-5; }
};

// Generator B: the blue-noise construction.
struct TGeneratorB {
    uint32_t State = 1;
    double nextReal() noexcept {
        State = State * 1402024253u + 586950981u;
        return State * (1.0 / 4294967296.0);
    }
    // An integer in [0, n).
    int nextInt(int n) noexcept;
};

inline constexpr int kPermSize = 4096;
inline constexpr int kJitterSize = 267;
inline constexpr int kGradSize = 267;
inline constexpr int kRippleKernelSize = 65537;

// The tables of the noise unit. Built once on first use (thread-safe) and never changed.
struct TNoiseTables {
    std::array<uint32_t, kPermSize> Perm{};         // PERM
    std::array<float, kJitterSize> Jitter{};        // R
    std::array<double, kGradSize> Grad{};           // G
    std::array<float, kRippleKernelSize> Ripple{};  // K
};

const TNoiseTables& NoiseTables() noexcept;

// Builds every noise table (including the cellular and blue-noise ones); call once at
// start-up so that no worker pays for the construction.
void InitNoise() noexcept;

// H(a, b): permutation hash value in [0, 1]; depends only on a AND 4095 and b AND 4095.
double PermHash(int64_t a, int64_t b) noexcept;

// X(a, b, seed): seeded integer hash value in [0, 1).
double SeededHash(int64_t a, int64_t b, int64_t seed) noexcept;
// Xn(a, b, seed, n): integer in [0, n).
int SeededHashN(int64_t a, int64_t b, int64_t seed, int n) noexcept;
// X16: the 4-bit form, 0..15.
inline int SeededHash16(int64_t a, int64_t b, int64_t seed) noexcept { return SeededHashN(a, b, seed, 16); }

// P(u, v): improved gradient noise on the slice z = 0.499999999999, about -1..1.
double GradientNoise(double u, double v) noexcept;
// V(u, v): value noise in (-1, 1).
double ValueNoise(double u, double v) noexcept;

struct TNoiseVec2 {
    double X = 0, Y = 0;
};
struct TNoiseVec3 {
    double X = 0, Y = 0, Z = 0;
};
// Two gradient-noise components: the first is P itself.
TNoiseVec2 GradNoiseVec2(double u, double v) noexcept;
// Three components of three-dimensional value noise.
TNoiseVec3 ValueNoiseVec3(double x, double y, double z) noexcept;

// Quarter-circle arcs around two opposite corners of each cell, -1..1; mode 0..2.
double DumbbellNoise(int mode, double u, double v) noexcept;

// Random pavings of square (1) and rectangular (3) stones.
double CellTiles1(double a, double b) noexcept;
// Returns the hash of the chosen stone; the patterns use Components.Z.
double CellTiles2(double a, double b, TNoiseVec3& components) noexcept;
double CellTiles3(int mode, double a, double b, TNoiseVec3& components) noexcept;

// Sparse convolution of the ripple kernel.
double RippleNoise(double a, double b) noexcept;

}  // namespace kel
