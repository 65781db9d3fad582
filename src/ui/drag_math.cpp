/*
 * Converts pixels, wheel angles and key letters into a new value for a numeric field. DragSteps()
 * and WheelSteps() give a number of steps, which StepValue() adds or multiplies in, while
 * KeyValue() yields a value directly. Both of these finish in LimitValue(), which wraps or clamps.
 * No state is kept between calls.
 */
#include "ui/drag_math.h"

#include <cmath>

namespace kel {

namespace {

long double Modifiers(long double steps, bool shift, bool ctrl, long double ctrlFactor) {
    if (shift) steps *= 10;
    if (ctrl) steps *= ctrlFactor;
    return steps;
}

}  // namespace

// Each axis is cut to whole steps on its own: at XSpeed 2, 9 pixels give 0 steps and 25 give 2,
// which Ctrl turns into 0.02.
long double DragSteps(const TDragSpec& s, int dx, int dy, bool shift, bool ctrl) {
    // Whole steps from the movement first, so that a pixel of jitter moves nothing.
    const int steps = (dx * s.XSpeed) / 20 + (-dy * s.YSpeed) / 20;
    return Modifiers(steps, shift, ctrl, 0.01L);
}

// A notch of 120 at XSpeed 2 gives 2 steps, 20 with Shift and 200 with Ctrl, which is coarse here,
// unlike in a drag.
long double WheelSteps(const TDragSpec& s, int delta, bool shift, bool ctrl) {
    const int steps = delta * s.XSpeed / 120;
    return Modifiers(steps, shift, ctrl, 100.0L);
}

long double StepValue(const TDragSpec& s, long double start, long double steps) {
    long double v;
    if (s.Ratio && s.Increment > 0) {
        v = start * std::pow(s.Increment, steps);
        // A runaway product would overflow long before the limit brings it back.
        if (s.MaxValue >= s.MinValue && std::fabs(v) > 1000 * std::fabs(s.MaxValue) && s.MaxValue != 0)
            v = std::copysign(1000 * std::fabs(s.MaxValue), v);
    } else {
        v = start + steps * s.Increment;
    }
    if (s.Integer) v = std::round(v);
    return LimitValue(s, v);
}

long double LimitValue(const TDragSpec& s, long double v) {
    if (!std::isfinite(v)) return s.MaxValue < s.MinValue ? 0 : (std::signbit(v) ? s.MinValue : s.MaxValue);
    if (s.MaxValue < s.MinValue) return v;
    // Values up to half an increment outside the range pass unchanged: with a maximum of 10 and an
    // increment of 1, 10.4 stays and 10.6 becomes 10.
    const long double half = std::fabs(s.Increment) / 2;
    if (s.Wrap) {
        // The period is one increment longer than the range, so the minimum follows the maximum:
        // for 0 to 359 in steps of 1 it is 360, and 361 becomes 1.
        const long double period = std::fabs(s.MaxValue - s.MinValue) + std::fabs(s.Increment);
        if (period > 0) {
            if (v > s.MaxValue + half) v -= period * std::ceil((v - (s.MaxValue + half)) / period);
            if (v < s.MinValue - half) v += period * std::ceil(((s.MinValue - half) - v) / period);
        }
    }
    if (s.Ratio) {
        if (v < 0.9999L * s.MinValue) v = s.MinValue;
        if (v > 1.0001L * s.MaxValue) v = s.MaxValue;
    } else {
        if (v < s.MinValue - half) v = s.MinValue;
        if (v > s.MaxValue + half) v = s.MaxValue;
    }
    return v;
}

std::optional<long double> KeyValue(const TDragSpec& s, long double v, char key) {
    switch (key) {
    case 'B': v = std::round(v); break;
    case 'v': v += 1; break;
    case 'V': v += 10; break;
    case 'c': v -= 1; break;
    case 'C': v -= 10; break;
    case 'M': v = s.MaxValue; break;
    case 'N': v = s.MinValue; break;
    case 'Z':
        if (s.MinValue > 0 || s.MaxValue < 0) return std::nullopt;
        v = 0;
        break;
    case ' ': v = s.DefValue; break;
    default: return std::nullopt;
    }
    if (s.Integer) v = std::round(v);
    return LimitValue(s, v);
}

long double RoundShown(const TDragSpec& s, long double v) {
    if (s.Integer || s.DecPlaces <= 0) return std::round(v);
    const long double f = std::pow(10.0L, s.DecPlaces);
    return std::round(v * f) / f;
}

}  // namespace kel
