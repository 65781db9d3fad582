#pragma once

#include <cmath>
#include <cstdint>

// Small helpers shared by the noise generators and the pattern functions.
namespace kel {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2 * kPi;

// Integer nearest to x - 0.499999999999 (ties to even): the floor used by every
// pattern and noise. Values too large for a 64-bit integer, and NaN, give 0.
inline int64_t Flr(double x) noexcept {
    const double r = std::nearbyint(x - 0.499999999999);
    if (!(std::fabs(r) < 9.0e18)) return 0;
    return static_cast<int64_t>(r);
}

// Nearest integer with ties to even, as a 64-bit integer (0 when out of range).
inline int64_t RoundEven(double x) noexcept {
    const double r = std::nearbyint(x);
    if (!(std::fabs(r) < 9.0e18)) return 0;
    return static_cast<int64_t>(r);
}

// x split into an integer part and the rest, x = Int + Frac. Beyond 4e15 every double is
// an integer: Frac is 0 and Int keeps the low bits of x, so absurd inputs stay finite and
// still hash consistently. NaN and infinities give {0, 0}.
struct TSplit {
    int64_t Int;
    double Frac;
};
inline TSplit SplitFloor(double x) noexcept {
    if (std::fabs(x) < 4.0e15) {
        const int64_t k = Flr(x);
        return {k, x - static_cast<double>(k)};
    }
    if (!std::isfinite(x)) return {0, 0};
    return {static_cast<int64_t>(std::fmod(x, 9007199254740992.0)), 0};
}
// Nearest integer (ties to even) and x minus it.
inline TSplit SplitRound(double x) noexcept {
    if (std::fabs(x) < 4.0e15) {
        const int64_t k = RoundEven(x);
        return {k, x - static_cast<double>(k)};
    }
    if (!std::isfinite(x)) return {0, 0};
    return {static_cast<int64_t>(std::fmod(x, 9007199254740992.0)), 0};
}

// fr keeps the sign of x; wf is the wrapped fraction in [0, 1).
inline double Fr(double x) noexcept { return x - std::trunc(x); }
inline double Wf(double x) noexcept {
    const double f = x - std::trunc(x);
    return f < 0 ? f + 1 : f;
}
// Triangle wave of period 1: 0 at integers, 1 at half-integers.
inline double Tw(double x) noexcept {
    const double d = 2 * std::fabs(Fr(x));
    return d > 1 ? 2 - d : d;
}
inline double Cl(double x) noexcept { return x > 0 ? x : 0; }

// Triangle wave of period 4 and amplitude 1: T(0) = 0, T(1) = 1, T(3) = -1.
inline double TriangleWave(double x) noexcept {
    const double k = std::nearbyint(x / 2);
    if (!(std::fabs(k) < 9.0e18)) return 0;
    const bool odd = (static_cast<int64_t>(k) & 1) != 0;
    return odd ? 2 * k - x : x - 2 * k;
}

// The fade curve of the gradient and value noises.
inline double Fade(double t) noexcept { return t * t * t * (t * (6 * t - 15) + 10); }

// A gradient position is brought into [0, 1] by one of these two, in place; the
// compositor, the field lines and the patterns share them.

// Fractional part in [0, 1); 0 for |x| >= 9.2e18 and for NaN.
inline void WrapUnit(double& x) noexcept {
    if (!(std::fabs(x) < 9.2e18)) {
        x = 0;
        return;
    }
    x -= std::floor(x);
    if (x >= 1) x = 0;  // a tiny negative x rounds up to 1
}

// Triangle wave in [0, 1]: 0 at even integers, 1 at odd ones; 0 for |x| >= 9.2e18 and NaN.
inline void MirrorUnit(double& x) noexcept {
    if (!(std::fabs(x) < 9.2e18)) {
        x = 0;
        return;
    }
    const double y = std::fabs(x);
    const double k = std::floor(y);
    x = (static_cast<int64_t>(k) & 1) ? 1 - (y - k) : y - k;
}

}  // namespace kel
