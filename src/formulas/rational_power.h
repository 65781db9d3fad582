#pragma once

// Rational and real-power formulas.

#include "formulas/formula.h"

namespace kel {

using TRationalPowerFormulas = TFormulaList<>;

}  // namespace kel
