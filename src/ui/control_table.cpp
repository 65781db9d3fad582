#include "ui/control_table.h"

#include "formulas/formula.h"
#include "formulas/registry.h"

#include "model/view.h"

#include <algorithm>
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

TControlDesc Row(std::string name, std::string key, std::string caption, TDragSpec drag, int group,
                 std::string undo, unsigned prop, std::string hint, long double (*get)(const TKelDocument&, int),
                 void (*set)(TKelDocument&, int, long double)) {
    TControlDesc d;
    d.Name = std::move(name);
    d.Key = std::move(key);
    d.Caption = std::move(caption);
    d.Kind = drag.Integer ? TControlKind::Integer : TControlKind::Real;
    d.Drag = drag;
    d.Group = group;
    d.UndoText = std::move(undo);
    d.Propagation = prop;
    d.Hint = std::move(hint);
    d.Get = get;
    d.Set = set;
    return d;
}

// A colouring row: recolours, colouring group.
TControlDesc ColourRow(std::string name, std::string key, std::string caption, TDragSpec drag, std::string undo,
                       std::string hint, long double (*get)(const TKelDocument&, int),
                       void (*set)(TKelDocument&, int, long double), unsigned prop = kPropRecolour) {
    return Row(std::move(name), std::move(key), std::move(caption), drag, kGroupColouring, std::move(undo), prop,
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

namespace {

long double GetZoom(const TKelDocument& d, int) { return d.P.Zoom; }
void SetZoom(TKelDocument& d, int, long double v) {
    d.P.Zoom = v;
    d.P.Scale = ScaleOfZoom(v);
}
long double GetCenterX(const TKelDocument& d, int) { return d.P.CenterX; }
void SetCenterX(TKelDocument& d, int, long double v) { d.P.CenterX = v; }
long double GetCenterY(const TKelDocument& d, int) { return d.P.CenterY; }
void SetCenterY(TKelDocument& d, int, long double v) { d.P.CenterY = v; }
long double GetAngle(const TKelDocument& d, int) { return d.P.ViewAngle; }
void SetAngle(TKelDocument& d, int, long double v) { d.P.ViewAngle = v; }
long double GetFlip(const TKelDocument& d, int) { return d.P.FlipVertical ? 1 : 0; }
void SetFlip(TKelDocument& d, int, long double v) { d.P.FlipVertical = v != 0; }
long double GetInterior(const TKelDocument& d, int) { return d.P.MandelOption; }
void SetInterior(TKelDocument& d, int, long double v) { d.P.MandelOption = RoundParam(static_cast<double>(v)); }
// The critical point selector counts from 1; the second index is the first's pair
// partner unless one point serves both.
long double GetCritPoint(const TKelDocument& d, int) { return d.P.Main.MandelCritPoint1 + 1; }
void SetCritPoint(TKelDocument& d, int, long double v) {
    d.P.Main.MandelCritPoint1 = std::max(0, RoundParam(static_cast<double>(v)) - 1);
    d.P.Main.MandelCritPoint2 = SecondCritPoint(d.P.Main.MandelCritPoint1, d.P.UseSameCP);
}
long double GetSameCP(const TKelDocument& d, int) { return d.P.UseSameCP ? 1 : 0; }
void SetSameCP(TKelDocument& d, int, long double v) {
    d.P.UseSameCP = v != 0;
    d.P.Main.MandelCritPoint2 = SecondCritPoint(d.P.Main.MandelCritPoint1, d.P.UseSameCP);
}

TControlDesc Choice(std::string name, std::string key, std::string caption, TControlKind kind,
                    std::vector<std::string> items, std::string undo, unsigned prop, std::string hint,
                    long double (*get)(const TKelDocument&, int), void (*set)(TKelDocument&, int, long double)) {
    TDragSpec s = IntRange(0, kind == TControlKind::Check ? 1 : static_cast<int>(items.size()) - 1, 0);
    TControlDesc d = Row(std::move(name), std::move(key), std::move(caption), s, kGroupFormula, std::move(undo), prop,
                         std::move(hint), get, set);
    d.Kind = kind;
    d.Items = std::move(items);
    return d;
}

}  // namespace

int32_t SecondCritPoint(int32_t first, bool useSame) { return useSame ? first : (first ^ 1); }

const std::vector<TControlDesc>& FormulaViewControls() {
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        // In Julia mode a view change concerns the Julia picture only (the zoom too: the
        // Mandelbrot picture keeps its own zoom).
        const unsigned view = kPropDeferred | kPropPendingView;
        TControlDesc zoom = Row("dfeZoom", "Zoom,Scale", "Zoom", Range(-8, 17, 0.001L, 0, 3), kGroupFormula, "Zoom",
                                view | kPropJuliaOnly,
                                "The magnification of the view, as a power of ten. Artifacts are likely above 16.",
                                GetZoom, SetZoom);
        r.push_back(zoom);
        TControlDesc cx = Row("dfeCenterX", "CenterX", "Center X", Range(-100000, 100000, 0.001L, 0, 18),
                              kGroupFormula, "Center X", view | kPropJuliaOnly, "", GetCenterX, SetCenterX);
        cx.Index = 1;
        r.push_back(cx);
        TControlDesc cy = Row("dfeCenterY", "CenterY", "Center Y", Range(-100000, 100000, 0.001L, 0, 18),
                              kGroupFormula, "Center Y", view | kPropJuliaOnly, "", GetCenterY, SetCenterY);
        cy.Index = 2;
        r.push_back(cy);
        TControlDesc angle = Row("dfeVPAngle", "ViewAngle", "Angle", Range(0, 359.9L, 0.1L, 0, 1, true),
                                 kGroupFormula, "View angle", view | kPropJuliaOnly,
                                 "Rotate the view around the center", GetAngle, SetAngle);
        angle.Index = 3;
        r.push_back(angle);
        r.push_back(Choice("cbFlipVert", "FlipVertical", "Flip Vertical", TControlKind::Check, {}, "Flip vertical",
                           kPropNow | kPropJuliaOnly, "To flip horizontally, flip vertical and set Angle to 180.",
                           GetFlip, SetFlip));
        r.push_back(Choice("cboMandelInterior", "MandelOption", "Interior", TControlKind::List, {"No", "Auto", "Yes"},
                           "Mandelbrot Interior override", kPropDeferred | kPropOnlyMandel,
                           "Interior Override|Option to override automatic choice for interior regions", GetInterior,
                           SetInterior));
        TControlDesc cp = Row("dseCriticalPt", "MandelCritPoint1,MandelCritPoint2", "Critical Pt", IntRange(1, 2, 1),
                              kGroupFormula, "Critical Pt", kPropDeferred, "Choose the starting critical point",
                              GetCritPoint, SetCritPoint);
        r.push_back(cp);
        r.push_back(Choice("cbUseSameCP", "UseSameCP,MandelCritPoint2", "Use Same", TControlKind::Check, {},
                           "Use Same CP", kPropDeferred, "Use a single critical point for interior regions",
                           GetSameCP, SetSameCP));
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
            d.Drag.Integer = true;
            d.Drag.MinValue = d.FirstItemValue;
            d.Drag.MaxValue = d.FirstItemValue + static_cast<int>(p.Options.size()) - 1;
            d.Drag.Increment = 1;
            d.Drag.DefValue = p.defaultValue();
        } else {
            const bool whole = p.DecPlaces <= 0 && p.Increment == std::floor(p.Increment) && p.Increment >= 1;
            d.Kind = whole ? TControlKind::Integer : TControlKind::Real;
            d.Drag = Range(p.MinValue, p.MaxValue, p.Increment, p.DefValue, p.DecPlaces, p.Wrap);
            d.Drag.Integer = whole;
            if (p.YSpeed > 0) d.Drag.YSpeed = p.YSpeed;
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
        r.push_back(ColourRow("dfePatSkew1", "ExtSkew1", "Skew 1", Range(-10, 10, 0.001L, 0, 3), "Ext skew 1",
                              "Skew pattern 1. Use whole values for branching patterns.",
                              GetField<&P::ExtSkew1>, SetDouble<&P::ExtSkew1>));
        r.push_back(ColourRow("dfePatSkew2", "ExtSkew2", "Skew 2", Range(-10, 10, 0.001L, 0, 3), "Ext skew 2",
                              "Skew pattern 2. Use whole values for branching patterns.",
                              GetField<&P::ExtSkew2>, SetDouble<&P::ExtSkew2>));
        r.push_back(ColourRow("dsePatFreqR", "ExtFreqR", "Freq lat", IntRange(1, 16, 1), "Ext freq lat",
                              "Pattern 2 frequency in latitude (potential direction)",
                              GetField<&P::ExtFreqR>, SetInt<&P::ExtFreqR>));
        r.push_back(ColourRow("dsePatFreqPhi", "ExtFreqLong", "Freq long", IntRange(1, 16, 1), "Ext freq long",
                              "Pattern 2 frequency in longitude (angular direction)",
                              GetField<&P::ExtFreqLong>, SetInt<&P::ExtFreqLong>));
        r.push_back(ColourRow("dfePatBlend", "ExtBlend", "Blend", Range(-2, 2, 0.01L, 0, 2), "Ext blend",
                              "Set to 0 to add patterns, to 1 for the maximum value, and other values for a mixture of sum and maximum",
                              GetField<&P::ExtBlend>, SetDouble<&P::ExtBlend>));
        r.push_back(ColourRow("dfePatMix", "ExtMix", "Mix 1+2", Range(-2, 2, 0.01L, 0, 2), "Ext mix 1+2",
                              "Set to 0 for the first pattern, to 1 for the second pattern, and other values for a mixture",
                              GetField<&P::ExtMix>, SetDouble<&P::ExtMix>));
        r.push_back(ColourRow("dfePatWave", "ExtPatWave", "Wave", Range(-10, 10, 0.001L, 0, 3), "Ext wave amount",
                              "Add lateral waves to the texture, periodic with the iteration boundaries",
                              GetField<&P::ExtPatWave>, SetDouble<&P::ExtPatWave>));
        r.push_back(ColourRow("dfeBasinShift", "BasinShift", "Basin shift", Range(-999, 999, 0.001L, 0, 3), "Basin shift",
                              "Shift the gradient for each basin (no effect on first basin)",
                              GetField<&P::BasinShift>, SetDouble<&P::BasinShift>));
        r.push_back(ColourRow("dfeCycleShift", "CycleShift", "Cycle shift", Range(-999, 999, 0.001L, 0, 3), "Cycle shift",
                              "Shift the gradient by cycle position if basin is cyclical (or cycle length for Mandelbrot)",
                              GetField<&P::CycleShift>, SetDouble<&P::CycleShift>));
        r.push_back(ColourRow("dfeIntTextureMix", "IntTextureMix", "Texture", Range(-2, 2, 0.001L, 0, 3), "Interior texture",
                              "How much texture to add to the base color",
                              GetField<&P::IntTextureMix>, SetDouble<&P::IntTextureMix>));
        r.push_back(ColourRow("dfeIntPatFreqLat", "IntPatFreqLat", "Freq lat", Range(-1000, 1000, 0.001L, 1, 3), "Interior freq lat",
                              "Pattern frequency in latitude (potential direction)",
                              GetField<&P::IntPatFreqLat>, SetDouble<&P::IntPatFreqLat>));
        r.push_back(ColourRow("dfeIntPatFreqLong", "IntPatFreqLong", "Freq long", Range(-1000, 1000, 0.01L, 4, 2), "Interior freq long",
                              "Pattern frequency in longitude (angular direction). Set negative for mirror continuity. ",
                              GetField<&P::IntPatFreqLong>, SetDouble<&P::IntPatFreqLong>));
        r.push_back(ColourRow("dfeIntPatPower", "IntPatPower", "Power", Range(-20, 20, 0.01L, 0, 2), "Interior power",
                              "Adjust the power curve of the texture",
                              GetField<&P::IntPatPower>, SetDouble<&P::IntPatPower>));
        r.push_back(ColourRow("dseIntOctaves", "IntOctaves", "Octaves", IntRange(-6, 6, 0), "Interior octaves",
                              "Number of extra octaves of pattern 1. Set negative to rotate only extra octaves.",
                              GetField<&P::IntOctaves>, SetInt<&P::IntOctaves>));
        r.push_back(ColourRow("dfeIntOctRatio", "IntOctRatio", "Ratio", Range(0.01L, 8, 0.01L, 2, 2), "Interior ratio",
                              "The frequency ratio for octaves",
                              GetField<&P::IntOctRatio>, SetDouble<&P::IntOctRatio>));
        r.push_back(ColourRow("dfeIntOctRough", "IntOctRoughness", "Rough", Range(-2, 2, 0.01L, 0.5L, 2), "Interior rough",
                              "The attenuation of extra octaves. Set negative to use absolute values of the pattern.",
                              GetField<&P::IntOctRoughness>, SetDouble<&P::IntOctRoughness>));
        r.push_back(ColourRow("dfeIntBlend", "IntBlend", "Blend", Range(-2, 2, 0.01L, 0, 2), "Interior blend",
                              "Set to 0 to add octaves/patterns, to 1 for the maximum value, and other values for a mixture of sum and maximum",
                              GetField<&P::IntBlend>, SetDouble<&P::IntBlend>));
        r.push_back(ColourRow("dfeIntVariation1", "IntVariation1", "Variation", Range(-99.999L, 99.999L, 0.001L, 0, 3), "Interior variation",
                              "Set the pattern for Combicons, or add sine variation for other patterns",
                              GetField<&P::IntVariation1>, SetDouble<&P::IntVariation1>));
        r.push_back(ColourRow("dfeIntSkew", "IntSkew", "Skew", Range(-99, 99, 0.01L, 0, 2), "Interior skew",
                              "Skew the pattern along the latitude",
                              GetField<&P::IntSkew>, SetDouble<&P::IntSkew>));
        r.push_back(ColourRow("dseIntRotate", "IntRotate", "Rotate", IntRange(0, 359, 0, true), "Interior rotate",
                              "Rotate the pattern, or only extra octaves if Octs is negative",
                              GetField<&P::IntRotate>, SetInt<&P::IntRotate>));
        r.push_back(ColourRow("dfeIntPat2Amt", "IntPat2Amt", "Pattern 2 amt", Range(-9.99L, 9.99L, 0.001L, 0, 3), "Interior pattern 2 amt",
                              "Amount of pattern 2 to blend with pattern 1",
                              GetField<&P::IntPat2Amt>, SetDouble<&P::IntPat2Amt>));
        r.push_back(ColourRow("dfeIntPat2Freq", "IntPat2Freq", "Pattern 2 freq", Range(-99, 99, 0.01L, 1, 2), "Interior pattern 2 freq",
                              "Relative frequency of pattern 2. Set negative to use absolute values.",
                              GetField<&P::IntPat2Freq>, SetDouble<&P::IntPat2Freq>));
        r.push_back(ColourRow("dseNumFldlines", "FldNumber", "Number", IntRange(1, 256, 4), "Field lines No.",
                              "Number of field lines",
                              GetField<&P::FldNumber>, SetInt<&P::FldNumber>));
        r.push_back(ColourRow("dseFldPhase", "FldPhase", "Phase", IntRange(0, 359, 0, true), "Field lines phase",
                              "Rotate the starting angle for field lines",
                              GetField<&P::FldPhase>, SetInt<&P::FldPhase>));
        r.push_back(ColourRow("dfeFldRotate", "FldTwist", "Twist", Range(-100, 100, 0.00001L, 0, 5), "Field lines twist",
                              "Twist field lines into spirals around their endpoints. The rate depends on how fast the potential varies.",
                              GetField<&P::FldTwist>, SetDouble<&P::FldTwist>));
        r.push_back(ColourRow("dfeFldThMod", "FldThickMod", "Thick mod", Range(-100, 100, 0.0001L, 0, 4), "Field lines thick mod",
                              "Modulate the thickness along each fieldline (positive for sine; negative for square wave)",
                              GetField<&P::FldThickMod>, SetDouble<&P::FldThickMod>));
        r.push_back(ColourRow("dfeFldWave", "FldWave", "Wave", Range(-100, 100, 0.0001L, 0, 4), "Field lines wave",
                              "Add oscillation to the twist direction (when Twist is not 0)",
                              GetField<&P::FldWave>, SetDouble<&P::FldWave>));
        r.push_back(ColourRow("dfeFldThickness", "FldThickness", "Thickness", Range(0.01L, 2, 0.01L, 0.25L, 2), "Field lines thickness",
                              "Thickness of each field line. Set to 1.01 for continuity.",
                              GetField<&P::FldThickness>, SetDouble<&P::FldThickness>));
        r.push_back(ColourRow("dfeFldTransition", "FldTransition", "Transition", Range(0.001L, 0.999L, 0.001L, 0.95L, 3), "Field lines transition",
                              "The hardness of the field line edges. Set small for mostly transparent.",
                              GetField<&P::FldTransition>, SetDouble<&P::FldTransition>));
        r.push_back(ColourRow("dfeFldDensityLat", "FldDensityLat", "D wide", Range(-100, 100, 0.001L, 1, 3), "Field lines density wide",
                              "The gradient density across the field lines",
                              GetField<&P::FldDensityLat>, SetDouble<&P::FldDensityLat>));
        r.push_back(ColourRow("dfeFldDensityLong", "FldDensityLong", "D long", Range(-1000, 1000, 0.001L, 0, 3), "Field lines density long",
                              "Density along the field lines (Gradient density for centered/linear, else pattern density)",
                              GetField<&P::FldDensityLong>, SetDouble<&P::FldDensityLong>));
        r.push_back(ColourRow("dseFldPatFreq", "FldPatFreq", "Pattern freq", IntRange(1, 32, 1), "Field lines freq",
                              "How many pattern repetitions across each field line.",
                              GetField<&P::FldPatFreq>, SetInt<&P::FldPatFreq>));
        r.push_back(ColourRow("dfeFldOffset", "FldOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true), "Field lines offset",
                              "Set the starting point in the field line gradient",
                              GetField<&P::FldOffset>, SetDouble<&P::FldOffset>));
        r.push_back(ColourRow("dfeFldShift", "FldShift", "Shift", Range(-999, 999, 0.001L, 0, 3), "Field lines shift",
                              "Shift the gradient for each field line",
                              GetField<&P::FldShift>, SetDouble<&P::FldShift>));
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
