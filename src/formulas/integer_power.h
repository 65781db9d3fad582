#pragma once

// Integer-power formulas: polynomial maps and the Newton-type maps of the
// "Integer Powers" group.

#include "formulas/formula.h"

namespace kel {

// z -> z^2; the engine adds c.
class TFClassic final : public TFormulaT<TFClassic> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;

    void iterate(const TComplex& z, TComplex& r) noexcept { CSqr(z, r); }
    void derivative(const TComplex& z, TComplex& r) noexcept { CScale(z, 2, r); }
    void secondDerivative(const TComplex&, TComplex& r) noexcept { r = {2, 0}; }
    // f'/f'' = z: the critical-point search reaches 0 in one step.
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }
};

using TIntegerPowerFormulas = TFormulaList<TFClassic>;

}  // namespace kel
