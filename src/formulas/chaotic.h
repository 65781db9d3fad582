#pragma once

// Hybrid and chaotic formulas.

#include "formulas/formula.h"

namespace kel {

using TChaoticFormulas = TFormulaList<>;

}  // namespace kel
