#include "ui/control_table.h"

#include "formulas/formula.h"
#include "formulas/registry.h"

#include <cmath>

namespace kel {

namespace {

// Conversions of a control's value into its parameter.
template <auto Member>
long double GetField(const TKelDocument& d, int) {
    return static_cast<long double>(d.P.*Member);
}
template <auto Member>
void SetDouble(TKelDocument& d, int, long double v) {
    d.P.*Member = static_cast<double>(v);
}
template <auto Member>
void SetInt(TKelDocument& d, int, long double v) {
    d.P.*Member = RoundParam(static_cast<double>(v));
}

long double GetIterations(const TKelDocument& d, int) {
    return d.P.Mandelmode ? d.P.Main.MaxIterationsM : d.P.Main.MaxIterations;
}
void SetIterations(TKelDocument& d, int, long double v) {
    (d.P.Mandelmode ? d.P.Main.MaxIterationsM : d.P.Main.MaxIterations) = RoundParam(static_cast<double>(v));
}
long double GetLowBail(const TKelDocument& d, int) { return d.P.Main.LowBail; }
void SetLowBail(TKelDocument& d, int, long double v) { d.P.Main.LowBail = static_cast<double>(v); }
long double GetHighBail(const TKelDocument& d, int) { return d.P.Main.HighBail; }
void SetHighBail(TKelDocument& d, int, long double v) { d.P.Main.HighBail = static_cast<double>(v); }
long double GetCReal(const TKelDocument& d, int) { return d.P.Main.CReal; }
void SetCReal(TKelDocument& d, int, long double v) { d.P.Main.CReal = v; }
long double GetCImag(const TKelDocument& d, int) { return d.P.Main.CImag; }
void SetCImag(TKelDocument& d, int, long double v) { d.P.Main.CImag = v; }
long double GetParam(const TKelDocument& d, int k) { return d.P.Param[static_cast<size_t>(k)]; }
void SetParam(TKelDocument& d, int k, long double v) { d.P.Param[static_cast<size_t>(k)] = static_cast<double>(v); }

TDragSpec Range(long double lo, long double hi, long double step, long double def, int dp, bool wrap = false) {
    TDragSpec s;
    s.MinValue = lo;
    s.MaxValue = hi;
    s.Increment = step;
    s.DefValue = def;
    s.DecPlaces = dp;
    s.Wrap = wrap;
    return s;
}

TDragSpec IntRange(int lo, int hi, int def, bool wrap = false) {
    TDragSpec s = Range(lo, hi, 1, def, 0, wrap);
    s.Integer = true;
    return s;
}

TControlDesc Row(std::string name, std::string key, std::string caption, TDragSpec spec, int group,
                 std::string undo, unsigned prop, std::string hint, long double (*get)(const TKelDocument&, int),
                 void (*set)(TKelDocument&, int, long double)) {
    TControlDesc d;
    d.Name = std::move(name);
    d.Key = std::move(key);
    d.Caption = std::move(caption);
    d.Kind = spec.Integer ? TControlKind::Integer : TControlKind::Real;
    d.Spec = spec;
    d.Group = group;
    d.UndoText = std::move(undo);
    d.Propagation = prop;
    d.Hint = std::move(hint);
    d.Get = get;
    d.Set = set;
    return d;
}

// A colouring row: recolours, colouring group.
TControlDesc ColourRow(std::string name, std::string key, std::string caption, TDragSpec spec, std::string undo,
                       std::string hint, long double (*get)(const TKelDocument&, int),
                       void (*set)(TKelDocument&, int, long double), unsigned prop = kPropRecolour) {
    return Row(std::move(name), std::move(key), std::move(caption), spec, kGroupColouring, std::move(undo), prop,
               std::move(hint), get, set);
}

}  // namespace

int IterationsResetValue(int formulaId, bool mandelmode) {
    if (FormulaAvailable(formulaId))
        if (const int n = CreateFormula(formulaId)->GetParamDefs().DefaultMaxIter; n > 0) return n;
    return mandelmode ? 256 : 1024;
}

const std::vector<TControlDesc>& FormulaPageControls() {
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        TDragSpec iters = Range(4, 4194304, 2, 1024, 0);
        iters.Ratio = true;
        r.push_back(Row("dfeMaxiter", "MaxIterations", "Max iterations", iters, kGroupFormula, "Max iterations",
                        kPropDeferred | kPropJuliaOnly | kPropJuliaBasins | kPropIterationsRule, "", GetIterations,
                        SetIterations));
        r.push_back(Row("dfeLowBail", "LowBail", "Low bailout", Range(-8, 40, 0.01L, 1, 2), kGroupFormula,
                        "Low bailout",
                        kPropDeferred | kPropJuliaOnly | kPropJuliaBasins | kPropOnlyJuliaOrInterior,
                        "The threshold for converging to a finite critical point. The number is an inverse "
                        "power of ten.",
                        GetLowBail, SetLowBail));
        r.push_back(Row("dfeHighBail", "HighBail", "High bailout", Range(0.01L, 40, 0.001L, 5, 3), kGroupFormula,
                        "High bailout", kPropDeferred | kPropJuliaBasins,
                        "The threshold for escaping to infinity. The number is a power of ten.", GetHighBail,
                        SetHighBail));
        TDragSpec cr = Range(-100, 100, 0.00001L, 0.1L, 18);
        r.push_back(Row("dfeCr", "CReal", "C real", cr, kGroupFormula, "C real",
                        kPropDeferred | kPropJuliaOnly | kPropJuliaBasins, "", GetCReal, SetCReal));
        r.push_back(Row("dfeCi", "CImag", "C imaginary", Range(-100, 100, 0.00001L, 0, 18), kGroupFormula,
                        "C imaginary", kPropDeferred | kPropJuliaOnly | kPropJuliaBasins, "", GetCImag, SetCImag));
        return r;
    }();
    return rows;
}

std::vector<TControlDesc> FormulaParameterControls(int formulaId) {
    std::vector<TControlDesc> r;
    if (!FormulaAvailable(formulaId)) return r;
    const ParamDefs defs = CreateFormula(formulaId)->GetParamDefs();
    for (size_t k = 0; k < defs.Rows.size() && k < kMaxFormulaParams; ++k) {
        const TParamDef& p = defs.Rows[k];
        TControlDesc d;
        d.Name = "dfeP" + std::to_string(k + 1);
        d.Key = "Param" + std::to_string(k + 1);
        d.Caption = p.Name;
        d.Group = kGroupFormula;
        d.UndoText = "Parameter " + p.Name;
        d.Propagation = kPropDeferred | kPropCritPoints;
        d.Get = GetParam;
        d.Set = SetParam;
        d.Index = static_cast<int>(k);
        if (p.isList()) {
            d.Kind = TControlKind::List;
            d.Items = p.Options;
            d.FirstItemValue = p.firstItemValue();
            d.Spec.Integer = true;
            d.Spec.MinValue = d.FirstItemValue;
            d.Spec.MaxValue = d.FirstItemValue + static_cast<int>(p.Options.size()) - 1;
            d.Spec.Increment = 1;
            d.Spec.DefValue = p.defaultValue();
        } else {
            const bool whole = p.DecPlaces <= 0 && p.Increment == std::floor(p.Increment) && p.Increment >= 1;
            d.Kind = whole ? TControlKind::Integer : TControlKind::Real;
            d.Spec = Range(p.MinValue, p.MaxValue, p.Increment, p.DefValue, p.DecPlaces, p.Wrap);
            d.Spec.Integer = whole;
            if (p.YSpeed > 0) d.Spec.YSpeed = p.YSpeed;
        }
        r.push_back(std::move(d));
    }
    return r;
}

const std::vector<TControlDesc>& ColouringPageControls() {
    using P = TKelParams;
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        r.push_back(ColourRow("dfeBoundary", "BndThickness", "Thickness", Range(0, 2, 0.001L, 0.7L, 3),
                              "Boundary thickness",
                              "Width of the boundary, for coloring points near the Mandelbrot/Julia set",
                              GetField<&P::BndThickness>, SetDouble<&P::BndThickness>));
        r.push_back(ColourRow("dfeExtDensity", "ExtDensity", "Density", Range(-100, 100, 0.0001L, 1, 5),
                              "Ext density", "The density of the exterior gradient", GetField<&P::ExtDensity>,
                              SetDouble<&P::ExtDensity>));
        r.push_back(ColourRow("dfeExtOffset", "ExtOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true),
                              "Ext offset", "The starting point in the exterior gradient", GetField<&P::ExtOffset>,
                              SetDouble<&P::ExtOffset>));
        r.push_back(ColourRow("dfeTexture", "ExtTexture", "Amount", Range(-2, 2, 0.001L, 0, 3), "Ext amount",
                              "How much texture or fibers to add to the base color", GetField<&P::ExtTexture>,
                              SetDouble<&P::ExtTexture>));
        r.push_back(ColourRow("dfePatPower", "ExtPatPower", "Power", Range(-20, 20, 0.01L, 0, 2), "Ext power",
                              "Adjust the power curve of the texture/fibers pattern", GetField<&P::ExtPatPower>,
                              SetDouble<&P::ExtPatPower>));
        r.push_back(ColourRow("dfeExtClip", "ExtClip", "Clip", Range(-0.999L, 0.999L, 0.001L, 0, 3), "Ext clip",
                              "Cut holes in texture or fibers to show the base color", GetField<&P::ExtClip>,
                              SetDouble<&P::ExtClip>));
        r.push_back(ColourRow("dfeIntDensity", "IntDensity", "Density", Range(-100, 100, 0.001L, 1, 3),
                              "Int density", "Density of the interior gradient", GetField<&P::IntDensity>,
                              SetDouble<&P::IntDensity>));
        r.push_back(ColourRow("dfeIntOffset", "IntOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true),
                              "Int offset", "The starting point in the interior gradient", GetField<&P::IntOffset>,
                              SetDouble<&P::IntOffset>));
        r.push_back(ColourRow("dfeSetDensity", "SetDensity", "Density", Range(-100, 100, 0.001L, 1, 3),
                              "In Set density", "The density of the In Set gradient", GetField<&P::SetDensity>,
                              SetDouble<&P::SetDensity>));
        r.push_back(ColourRow("dfeSetOffset", "SetOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true),
                              "In Set offset", "The starting point in the In Set gradient", GetField<&P::SetOffset>,
                              SetDouble<&P::SetOffset>));
        r.push_back(ColourRow("dseMeanZStep", "SetMeanZIter", "Mean Z per", IntRange(1, 16, 1), "Mean z per",
                              "How many iterations between contributions to the Mean Z (changing this restarts "
                              "the preview)",
                              GetField<&P::SetMeanZIter>, SetInt<&P::SetMeanZIter>, kPropNow));
        return r;
    }();
    return rows;
}

}  // namespace kel
