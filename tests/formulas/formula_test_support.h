#pragma once

// Shared checks for formula tests: a prepared formula on its own context, and the
// agreement of analytic derivatives and critical steps with finite differences.

#include "formulas/formula.h"
#include "formulas/registry.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kel::test {

// Parameter overrides: (1-based parameter number, value) pairs.
using Params = std::vector<std::pair<int, double>>;

struct PreparedFormula {
    std::unique_ptr<TFormula> f;
    bool valid = false;
    // The formula's own context.
    TFormulaContext& ctx() { return f->Ctx; }
};

// Formula `id` with its default parameters, overridden by `params` (1-based pairs).
std::unique_ptr<PreparedFormula> prepareFormula(int id,
                                                std::initializer_list<std::pair<int, double>> params = {});
std::unique_ptr<PreparedFormula> prepareFormula(int id, const std::vector<std::pair<int, double>>& params);

// |a - b|, and |a - b| relative to max(1, |b|).
Extended dist(const TComplex& a, const TComplex& b);
Extended relDist(const TComplex& a, const TComplex& b);

// Relative error (relDist) of Derivative(z) against a central difference of Iterate at z.
double derivativeError(TFormula& f, const TComplex& z);
// Relative error (relDist) of SecondDerivative(z) against a central difference of
// Derivative at z.
Extended secondDerivativeError(TFormula& f, const TComplex& z);

// "ClassName P1=v P2=w" for failure messages.
std::string describe(int id, const Params& params);

// Sample points in an annulus, avoiding the origin and the axes (fold seams).
std::vector<TComplex> samplePoints(int count, double rMin = 0.3, double rMax = 1.7, unsigned seed = 7);

}  // namespace kel::test
