#pragma once

// Trigonometric, exponential and logarithmic formulas.

#include "formulas/formula.h"

namespace kel {

using TTranscendentalFormulas = TFormulaList<>;

}  // namespace kel
