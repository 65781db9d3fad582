/*
 * Builds formulas ready to iterate and measures how closely their derivatives match difference
 * quotients. A test calls prepareFormula, checks the result, then passes the formula and points
 * from samplePoints to the error functions, with describe labelling a failure. Parameters and
 * iteration settings live in the formula's own context, so they carry over from one call to the
 * next.
 */
#include "formula_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kel::test {

std::unique_ptr<PreparedFormula> prepareFormula(int id, const std::vector<std::pair<int, double>>& params) {
    auto p = std::make_unique<PreparedFormula>();
    p->f = CreateFormula(id);
    // For an id that yields no formula, f stays null and valid false; ctx() must not be called on
    // that result.
    if (!p->f) return p;
    const auto& defs = p->f->GetParamDefs();
    p->ctx().ParamCount = static_cast<int>(defs.Rows.size());
    p->ctx().DefaultMaxIter = defs.DefaultMaxIter;
    for (size_t k = 0; k < defs.Rows.size(); ++k) p->ctx().FormulaParams[k] = defs.Rows[k].defaultValue();
    // Overrides follow the defaults and count from 1, so {2, 5} writes slot 1. The number is not
    // range-checked.
    for (auto [n, v] : params) p->ctx().FormulaParams[static_cast<size_t>(n - 1)] = v;
    p->ctx().FormulaMaxIter = 1000;
    p->ctx().setDerivStep(1e-9);
    p->valid = p->f->Prepare();
    return p;
}

std::unique_ptr<PreparedFormula> prepareFormula(int id, std::initializer_list<std::pair<int, double>> params) {
    return prepareFormula(id, std::vector<std::pair<int, double>>(params));
}

Extended dist(const TComplex& a, const TComplex& b) { return std::sqrt(norm2(a - b)); }

Extended relDist(const TComplex& a, const TComplex& b) {
    return dist(a, b) / std::max<Extended>(1, std::sqrt(norm2(b)));
}

double derivativeError(TFormula& f, const TComplex& z) {
    const Extended h = 1e-7L;
    TComplex fp, fm, d;
    f.ResetOrbit(z);
    f.Iterate({z.Re + h, z.Im}, fp);
    f.Iterate({z.Re - h, z.Im}, fm);
    f.Derivative(z, d);
    const TComplex num{(fp.Re - fm.Re) / (2 * h), (fp.Im - fm.Im) / (2 * h)};
    return static_cast<double>(relDist(d, num));
}

// Unlike derivativeError this does not reset the orbit, so the caller has to do it first.
Extended secondDerivativeError(TFormula& f, const TComplex& z) {
    const Extended h = 1e-7L;
    TComplex dp, dm, d2;
    f.Derivative({z.Re + h, z.Im}, dp);
    f.Derivative({z.Re - h, z.Im}, dm);
    f.SecondDerivative(z, d2);
    const TComplex num{(dp.Re - dm.Re) / (2 * h), (dp.Im - dm.Im) / (2 * h)};
    return relDist(d2, num);
}

std::string describe(int id, const Params& params) {
    std::string s = std::string(FormulaInfo(id).ClassName);
    for (auto [n, v] : params) s += " P" + std::to_string(n) + "=" + std::to_string(v);
    return s;
}

std::vector<TComplex> samplePoints(int count, double rMin, double rMax, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(rMin, rMax), angle(0.05, 2 * M_PI - 0.05);
    std::vector<TComplex> pts;
    while (static_cast<int>(pts.size()) < count) {
        const double r = radius(rng), a = angle(rng);
        const TComplex z{r * std::cos(a), r * std::sin(a)};
        // Rejected points are drawn again, so rMax must exceed about 0.071 or the loop cannot end.
        if (std::fabs(z.Re) < 0.05 || std::fabs(z.Im) < 0.05) continue;
        pts.push_back(z);
    }
    return pts;
}

}  // namespace kel::test
