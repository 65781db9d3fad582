/*
 * Builds the rows that describe a formula's parameters and supplies the TFormula defaults for
 * looking them up and resetting its context. CoefRow, AngleRow and PowerRow go through NumberRow,
 * while the abs mode rows go through ListRow and share one list of labels. GetParamOptions reads
 * whatever table GetParamDefs returns.
 */
#include "formulas/formula.h"

#include "formulas/registry.h"

#include <cmath>

namespace kel {

// Order matters: a label's position is its mode number, and AbsModeRowNoOff relies on "Off" being
// first.
const std::vector<std::string> kAbsModeItems = {
    "Off", "|x|+i|y|", "|x|-iy", "x-i|y|", "|x+1|-1 + i|y|", "|x+1|-1 + i(|y+1|-1)"};

// NaN and both infinities give 0, not a limit. Other values are clamped first, because casting an
// out-of-range double to int is undefined. Ties go to even, so 2.5 gives 2 and 3.5 gives 4.
int RoundParam(double v) noexcept {
    if (!std::isfinite(v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    // The default rounding mode is to nearest, ties to even.
    return static_cast<int>(std::nearbyint(v));
}

// Counts the minus sign as a character, so -120 gives 4.
static int digitsOf(int v) {
    int n = v < 0 ? 2 : 1;
    for (v = std::abs(v); v >= 10; v /= 10) ++n;
    return n;
}

TParamDef IntRow(std::string name, int minValue, int maxValue, int defValue) {
    TParamDef d;
    d.Name = std::move(name);
    d.MinValue = static_cast<float>(minValue);
    d.MaxValue = static_cast<float>(maxValue);
    d.DefValue = static_cast<float>(defValue);
    d.Increment = 1;
    d.DecPlaces = 0;
    d.YSpeed = 1;
    // Either end can be the wider: for -5 to 100 the widths are 2 and 3, so 3 is kept.
    d.MaxLength = std::max(digitsOf(minValue), digitsOf(maxValue));
    return d;
}

TParamDef NumberRow(std::string name, double minValue, double maxValue, double defValue,
                    double increment, int decPlaces, int ySpeed, int maxLength, bool wrap) {
    TParamDef d;
    d.Name = std::move(name);
    d.MinValue = static_cast<float>(minValue);
    d.MaxValue = static_cast<float>(maxValue);
    d.DefValue = static_cast<float>(defValue);
    d.Increment = static_cast<float>(increment);
    d.DecPlaces = decPlaces;
    d.YSpeed = ySpeed;
    d.MaxLength = maxLength;
    d.Wrap = wrap;
    return d;
}

TParamDef CoefRow(std::string name, double defValue, double range, int decPlaces) {
    return NumberRow(std::move(name), -range, range, defValue, 0.00001, decPlaces, 100,
                     decPlaces == 5 ? 10 : 13);
}

TParamDef AngleRow(std::string name, double defValue) {
    // The maximum stops one 0.001 step short of 360, so a full turn is not a second way to write
    // 0.
    return NumberRow(std::move(name), 0, 359.999, defValue, 0.001, 3, 400, 7, true);
}

TParamDef PowerRow(std::string name, double defValue, double minValue, double maxValue) {
    return NumberRow(std::move(name), minValue, maxValue, defValue, 0.0001, 4, 50, 8);
}

TParamDef ListRow(std::string name, int firstValue, int defaultValue, std::vector<std::string> items) {
    TParamDef d;
    d.Name = std::move(name);
    d.Kind = 1;
    d.MinValue = static_cast<float>(firstValue);
    d.MaxValue = static_cast<float>(defaultValue);
    d.DefValue = static_cast<float>(defaultValue);
    d.Options = std::move(items);
    return d;
}

TParamDef AbsModeRow(int defaultValue) { return ListRow("Abs mode", 0, defaultValue, kAbsModeItems); }

TParamDef AbsModeRowNoOff(int defaultValue) {
    // Dropping "Off" and starting at 1 go together: "|x|+i|y|" remains mode 1, as in the full
    // list.
    return ListRow("Abs mode", 1, defaultValue,
                   std::vector<std::string>(kAbsModeItems.begin() + 1, kAbsModeItems.end()));
}

std::string_view TFormula::GetFormulaName() const { return FormulaInfo(GetFormulaID()).Name; }

const ParamDefs& TFormula::GetParamDefs() const {
    // Static, so the returned reference stays valid after the call.
    static const ParamDefs none;
    return none;
}

// paramNo counts from 1. Out-of-range numbers leave items empty, since it is cleared first.
void TFormula::GetParamOptions(int paramNo, std::vector<std::string>& items) const {
    items.clear();
    const auto& rows = GetParamDefs().Rows;
    if (paramNo >= 1 && paramNo <= static_cast<int>(rows.size()))
        items = rows[static_cast<size_t>(paramNo - 1)].Options;
}

// Overwrites these Ctx fields, so a formula's own settings must be made after this runs.
bool TFormula::Prepare() {
    Ctx.Degree = 2.0;
    Ctx.MaxBailExp = 75.0;
    Ctx.SmallCPGrid = false;
    Ctx.NoDerivative = false;
    Ctx.SyncJuliaIter = false;
    Ctx.FullIterPreview = false;
    Ctx.AbsMode = 0;
    Ctx.AbsOn = false;
    // Only the curve formulas keep a table; they rebuild it after this.
    Ctx.OrbitPoints.clear();
    return true;
}

}  // namespace kel
