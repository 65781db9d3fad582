#pragma once

// The table of loop routines, one row per FormulaID, filled from TAllFormulas.

#include "engine/loop_data.h"

#include <array>

namespace kel {

using TLoopRow = std::array<TLoopRoutine, kLoopKindCount>;
using TLoopTable = std::array<TLoopRow, kFormulaCount>;

// Each fills its loop kinds for every available formula.
void fillJuliaLoops(TLoopTable& table);
void fillMandelLoops(TLoopTable& table);

}  // namespace kel
