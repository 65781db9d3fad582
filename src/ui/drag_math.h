#pragma once

// The arithmetic of the numeric drag field, free of the toolkit so that it can be tested
// as a table: how far a drag, a wheel turn or a key moves the value, and how a value is
// brought back into the field's range.

#include <optional>

namespace kel {

struct TDragSpec {
    long double MinValue = 0, MaxValue = 0;
    long double Increment = 0;
    long double DefValue = 0;  // what the space key restores
    int DecPlaces = 0;
    int XSpeed = 2, YSpeed = 10;
    bool Wrap = false;
    bool Ratio = false;    // steps multiply or divide by Increment
    bool Integer = false;  // the integer kind: values are whole numbers
};

// Steps of a drag from the press point by (dx, dy) pixels: right and up increase. Shift
// makes ten steps of one, Ctrl a hundredth of one (fine adjustment).
long double DragSteps(const TDragSpec& s, int dx, int dy, bool shift, bool ctrl);
// Steps of a wheel turn (delta in eighths of a degree, 120 a notch).
long double WheelSteps(const TDragSpec& s, int delta, bool shift, bool ctrl);
// The value `steps` steps away from `start`, limited.
long double StepValue(const TDragSpec& s, long double start, long double steps);
// Wraps and clamps a value into the range (no limit when MaxValue < MinValue).
long double LimitValue(const TDragSpec& s, long double v);
// The value after one of the field's letter keys ('B', 'v', 'V', 'c', 'C', 'M', 'N', 'Z',
// ' '), limited; nothing for other keys and for 'Z' when the range excludes 0.
std::optional<long double> KeyValue(const TDragSpec& s, long double v, char key);
// The value as the field shows it.
long double RoundShown(const TDragSpec& s, long double v);

}  // namespace kel
