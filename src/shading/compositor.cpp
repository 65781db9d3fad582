/*
 * Turns pixel records into colours. PrepareShading resolves the parameters once into a
 * TShadingState of gradients, curve pointers, flags and hooks, which the per-pixel routines then
 * only read. They sort a record by its kind, compute a gradient position for its region and
 * combine the colour with the boundary band; the lit routine adds relief, light and fog. Its
 * recording form keeps what a relight can reuse, and RelightPixel finishes from there. Hook
 * contexts point into the state and gradients into the input tables, so both must stay in place
 * while pixels are shaded.
 */
#include "shading/compositor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kel {

namespace {

// The negated test sends NaN to 0 along with negatives, so lrint sees only values between 0 and
// 255.
std::uint8_t toByte(double v) noexcept {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(std::lrint(v));
}

// Exterior distance curves, x = distance estimate / Scale.
double extDE0(double x) noexcept { return 6 * x; }
// Beyond 1e7 the result is fixed at 1, which keeps huge or infinite distances out of the later
// wrap or mirror step.
double extDE1(double x) noexcept { return x > 1e7 ? 1 : (6 * x) * (6 * x); }
double extDE2(double x) noexcept { return std::sqrt(6 * x); }
double extDE3(double x) noexcept { return 0.15 * std::log(600 * x + 1); }
double extDE4(double x) noexcept { return x > 1000 ? 1 : std::tanh(6 * x); }
double extDE5(double x) noexcept { return 1 / (30 * x + 1); }
double extDE6(double x) noexcept { return std::log(std::log(60 * x + 1) + 1); }
double extDE7(double x) noexcept { return std::log(0.5 / (30 * x + 0.2) + 1); }
constexpr TCurveFn kExtDECurves[8] = {extDE0, extDE1, extDE2, extDE3, extDE4, extDE5, extDE6, extDE7};

// Exterior potential curves, x = smooth count.
double extPotl0(double x) noexcept { return 0.04 * x; }
double extPotl1(double x) noexcept { return x > 1e5 ? 1 : (0.03 * x) * (0.03 * x); }
double extPotl2(double x) noexcept { return std::sqrt(0.1 * x); }
double extPotl3(double x) noexcept { return 0.5 * std::log(x + 1); }
double extPotl4(double x) noexcept { return x > 1000 ? 1 : std::tanh(0.02 * x); }
double extPotl5(double x) noexcept { return 1 / (0.05 * x + 0.2); }
double extPotl6(double x) noexcept { return 50 * std::log(std::log(x + 1) + 1); }
double extPotl7(double x) noexcept { return std::log(2 / (0.05 * x + 0.02) + 1); }
constexpr TCurveFn kExtPotlCurves[8] = {extPotl0, extPotl1, extPotl2, extPotl3,
                                        extPotl4, extPotl5, extPotl6, extPotl7};

// Interior curves of the interior base value.
double int0(double x) noexcept { return x; }
double int1(double x) noexcept { return x > 1e5 ? 1 : 0.5 * x * x; }
double int2(double x) noexcept { return std::sqrt(4 * x); }
double int3(double x) noexcept { return 2 * std::log(x + 1); }
double int4(double x) noexcept { return x > 1000 ? 1 : std::tanh(0.5 * x); }
double int5(double x) noexcept { return 1 / (2 * x + 0.2); }
// A tenth of int5, used by IntCurveFn when IntDE is above 0: at x = 0 it gives 0.5 where int5
// gives 5.
double int5Scaled(double x) noexcept { return 0.1 / (2 * x + 0.2); }
double int6(double x) noexcept { return 2 * std::log(std::log(x + 1) + 1); }
double int7(double x) noexcept { return std::log(0.5 / (x + 0.02) + 1); }
constexpr TCurveFn kIntCurves[8] = {int0, int1, int2, int3, int4, int5, int6, int7};

// Indices outside 0..6, negative ones included, select the last curve, so the table lookups stay
// in range.
int curveIndex(int index) noexcept { return index >= 0 && index <= 6 ? index : 7; }

// Interior base values by IntDE.
double intBasePotential(const TPixelRec& p, double) noexcept { return 0.004 * p.Smooth; }
double intBaseDistance(const TPixelRec& p, double invScale) noexcept { return p.Dist * invScale; }
double intBaseMeanZ(const TPixelRec& p, double) noexcept { return 0.5 * std::sqrt(p.MeanZ); }
// A non-finite angle counts as 0. An angle of -1.25 is raised by 2 to 0.75; positive angles pass
// unchanged, even above 1.
double intBaseAngle(const TPixelRec& p, double) noexcept {
    double a = p.Angle;
    if (!std::isfinite(a)) return 0;
    if (a < 0) a += std::ceil(-a);  // raised by whole turns until it is not negative
    return a;
}

// In Set values, r = mean |z|^2 and (re, im) the final z.
double meanZ(const TPixelRec& p) noexcept { return std::max(p.MeanZ, 0.0); }
double setMeanLinear(const TPixelRec& p) noexcept { return 0.5 * std::sqrt(meanZ(p)); }
double setMeanSquare(const TPixelRec& p) noexcept { return 0.25 * meanZ(p); }
double setMeanSqrt(const TPixelRec& p) noexcept { return 0.5 * std::sqrt(std::sqrt(meanZ(p))); }
double setMeanLog(const TPixelRec& p) noexcept { return 2 * std::log(0.5 * std::sqrt(meanZ(p)) + 1); }
double setMeanTanh(const TPixelRec& p) noexcept {
    const double r = meanZ(p);
    return r > 1000 ? 1 : std::tanh(0.5 * std::sqrt(r));
}
double setMeanInvert(const TPixelRec& p) noexcept { return 1 / (std::sqrt(meanZ(p)) + 0.2); }
// Measured in quarter turns from 0 up to 4: an angle of -pi/2 first gives -1 and then 3.
double setAngle(const TPixelRec& p) noexcept {
    const double a = static_cast<double>(std::atan2(p.Z.Im, p.Z.Re)) * 2 / std::numbers::pi;
    return a < 0 ? a + 4 : a;
}
double setFinalLog(const TPixelRec& p) noexcept {
    return static_cast<double>(std::log(p.Z.Re * p.Z.Re + 1 + p.Z.Im * p.Z.Im));
}
double setCustom(const TPixelRec& p) noexcept { return p.Smooth; }
// Indexed by SetCurve. The null in slot 0 is what PrepareShadingWithHooks reads as a solid set.
constexpr TSetValueFn kSetValues[10] = {nullptr,      setMeanLinear, setMeanSquare, setMeanSqrt, setMeanLog,
                                        setMeanTanh, setMeanInvert, setAngle,      setFinalLog, setCustom};

// Defaults for missing relief and light hooks, which let the lit routine call both without testing
// for null.
void flatRelief(const TShadingState&, const TPixelRec&, const TViewRec&, const TReliefInput&,
                TSurface& surface) noexcept {
    surface = TSurface{};
}
TColorRec unlit(const TShadingState&, const TPixelRec&, const TViewRec&, const TSurface&, TColorRec base) noexcept {
    return base;
}

// The boundary band of one pixel.
struct TBand {
    bool In = false;
    double U = 0;        // position in the band, 0 at the boundary
    TColorRec Colour{};  // boundary gradient at U
};

// Distance is measured in units of view.Step. The comparison is strict, so a thickness of 0 gives
// no band for a distance of 0 or more, and a NaN distance is outside. With thickness 2, a distance
// of one step gives U of about 0.5.
TBand bandOf(const TShadingState& s, const TPixelRec& p, const TViewRec& view) noexcept {
    TBand band;
    const double b = static_cast<double>(p.DistF) / static_cast<double>(view.Step);
    if (b < s.BndThickness) {
        band.In = true;
        band.U = b * s.BndScale;
        band.Colour = s.BndTable->LookupFrac(band.U);
    }
    return band;
}

// "Anti": each channel becomes (c - c0) f + c0 with f = 1 - u^2.
TColorRec antiBlend(TColorRec c, double u, TColorRec c0) noexcept {
    // At the boundary u = 0 keeps c whole; halfway out f is 0.75; at the outer edge c0 takes over.
    // That meets the flat c0 that the callers paint outside the band.
    const double f = 1 - u * u;
    return TColorRec{toByte((c.B - c0.B) * f + c0.B), toByte((c.G - c0.G) * f + c0.G),
                     toByte((c.R - c0.R) * f + c0.R)};
}

TColorRec inSetColour(const TShadingState& s, const TPixelRec& p) noexcept {
    if (s.SetSolid) return s.BndTable->LookupIndex(0);
    return s.SetTable->LookupFrac(InSetPosition(s, p));
}

// Takes the curve value, mixes in the texture, applies density and offset and lets ExtUnit fold
// the result in place. trace carries the texture on to the relief, so the caller must pass the
// same record to both steps.
double exteriorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view,
                        TReliefInput& trace) noexcept {
    double x = s.ExtCurve(s.ExtDE ? p.Dist / static_cast<double>(view.Scale) : p.Smooth);
    if (s.ExtTextureOn) {
        double t = s.ExtFibers ? static_cast<double>(p.Fiber) : s.Hooks.ExtTexture(s.Hooks.ExtContext, p.Angle, p.Smooth);
        trace.HasTexture = true;
        // Stored before clip and power, so the relief gets the unmodified texture value.
        trace.Texture = t;
        if (s.ExtClipOn) {
            float v = static_cast<float>(t);
            // The hook works on a float copy; t takes it over only when the hook returns true.
            if (s.Hooks.ExtClip(s.Hooks.ExtContext, v)) t = v;
        }
        if (s.ExtPowerOn) t = s.Hooks.ExtPower(s.Hooks.ExtContext, t);
        // A linear mix: an amount of 0 keeps the curve value, 1 leaves the texture alone.
        x += (t - x) * s.ExtTexture;
    }
    double t = x * s.ExtDensity + s.ExtOffset;
    s.ExtUnit(t);
    return t;
}

// Follows the same steps as exteriorPosition, with turbulence applied before the texture and a
// basin shift added to the offset.
double interiorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view,
                        TReliefInput& trace) noexcept {
    double x = s.IntCurve(s.IntBase(p, 1 / static_cast<double>(view.Scale)));
    if (s.TurbOn) {
        // Several curves are unbounded, so x is capped before it reaches the hook. The angle goes
        // in as a local copy: whatever happens to it there, the texture below reads the record's
        // own angle.
        x = std::min(x, 1e8);
        double angle = p.Angle;
        s.Hooks.TurbulenceBase(s.Hooks.TurbContext, x, angle);
    }
    // The mask is asked for basin + 1, so a basin of -1 asks for entry 0. Widening to 64 bits
    // first keeps the addition from overflowing.
    if (s.IntTextureOn && BasinMaskTest(s.BasinTextMask, static_cast<int64_t>(p.Basin) + 1)) {
        double t = s.Hooks.IntTexture(s.Hooks.IntContext, p.Angle, p.Smooth);
        trace.HasTexture = true;
        trace.Texture = t;
        if (s.IntPowerOn) t = s.Hooks.IntPower(s.Hooks.IntContext, t);
        x += (t - x) * s.IntTextureMix;
    }
    double t = BasinShiftValue(s, p, view.Thumbnail != 0) + x * s.IntDensity + s.IntOffset;
    s.IntUnit(t);
    return t;
}

TColorRec exteriorColour(const TShadingState& s, const TPixelRec& p, const TViewRec& view,
                         TReliefInput& trace) noexcept {
    return s.ExtTable->LookupFrac(exteriorPosition(s, p, view, trace));
}

TColorRec interiorColour(const TShadingState& s, const TPixelRec& p, const TViewRec& view,
                         TReliefInput& trace) noexcept {
    TColorRec c = s.IntTable->LookupFrac(interiorPosition(s, p, view, trace));
    if (s.FieldOn && BasinMaskTest(s.BasinFldMask, static_cast<int64_t>(p.Basin) + 1)) {
        // Distances below 1 count as on a line, so the starting 2 means no line if the hook leaves
        // it alone. The distance is put into trace either way, for the relief.
        double pos = 0, d = 2;
        s.Hooks.FieldLine(s.Hooks.FieldContext, p.Angle, p.Smooth, pos, d);
        trace.HasFieldDist = true;
        trace.FieldDist = d;
        if (d < 1) {
            // Opacity is 1 on the line and falls to 0 at d = 1. With FldTransition 0.5 the
            // exponent is 1, so d = 0.25 gives 0.75.
            const double a = d <= 0 ? 1.0 : std::clamp(1 - std::pow(d, s.FldOpacityExp), 0.0, 1.0);
            BlendColor(c, a, s.FldTable->LookupFrac(pos));
        }
    }
    return c;
}

// Without a trap hook the default colour is returned.
TColorRec trapColour(const TShadingState& s, const TPixelRec& p) noexcept {
    TColorRec c{};
    if (s.Hooks.TrapColour) s.Hooks.TrapColour(s.Hooks.TrapContext, trapNumber(p), p, c);
    return c;
}

// These adapters give the texture functions the plain signature of a hook. The context is cast
// unchecked, so each must be paired with the exact type it casts to, as standardHooks does.
double extTextureHook(const void* ctx, double angle, double h) noexcept {
    return ExteriorTexture(*static_cast<const TExtTexture*>(ctx), angle, h);
}
bool extClipHook(const void* ctx, float& value) noexcept {
    return ExtClipTest(*static_cast<const TExtTexture*>(ctx), value);
}
double extPowerHook(const void* ctx, double x) noexcept {
    return ExtPowerCurve(*static_cast<const TExtTexture*>(ctx), x);
}
double intTextureHook(const void* ctx, double angle, double h) noexcept {
    return InteriorTexture(*static_cast<const TIntTexture*>(ctx), angle, h);
}
double intPowerHook(const void* ctx, double x) noexcept {
    return IntPowerCurve(*static_cast<const TIntTexture*>(ctx), x);
}

// Rounds to the nearest whole degree, 2.6 to 3. Non-finite values, those up to 2 and those from
// 1e6 on give 2, which also keeps the conversion to int in range.
int formulaDegree(const TShadingInputs& in) noexcept {
    const double d = in.Degree;
    return std::isfinite(d) && d > 2 && d < 1e6 ? static_cast<int>(std::lround(d)) : 2;
}

// The hooks that exist so far, with their prepared data in the state. Trap colouring,
// relief, lighting and fog fill theirs in here as they arrive.
TCompositorHooks standardHooks(const TShadingInputs& inputs, TShadingState& s) {
    const TKelParams& P = *inputs.P;
    const int degree = formulaDegree(inputs);
    TCompositorHooks h;

    PrepareExteriorTexture(P.exterior(), P.ExtFibers, degree, s.ExtTex);
    h.ExtTexture = extTextureHook;
    h.ExtClip = extClipHook;
    h.ExtPower = extPowerHook;
    h.ExtContext = &s.ExtTex;

    // Has to come before the interior texture and the field lines, which are both handed s.Turb.
    PrepareTurbulence(P.turbulence(), s.Turb);
    h.TurbulenceBase = TurbulenceBaseHook;
    h.TurbContext = &s.Turb;
    const bool textureTurbulence = P.TurbAmtTexture != 0;
    PrepareInteriorTexture(P.interior(), degree, textureTurbulence ? TurbulenceTextureHook : nullptr,
                           textureTurbulence ? &s.Turb : nullptr, s.IntTex);
    h.IntTexture = intTextureHook;
    h.IntPower = intPowerHook;
    h.IntContext = &s.IntTex;

    PrepareFieldLines(P.fieldLines(), s.Turb, s.Field);
    h.FieldLine = FieldLineHook;
    h.FieldContext = &s.Field;

    // The hook's presence doubles as the sign that traps are coloured: the angle query and the
    // choice of trap relief both test it.
    if (P.OTEnabled) {
        PrepareTrapColouring(P.traps(), P.SyncOT, inputs.Tables->OT, s.TrapSet);
        h.TrapColour = TrapColourHook;
        h.TrapContext = &s.TrapSet;
    }
    if (P.LightingEnabled) {
        h.Relief = ReliefPixel;
        h.Light = LightPixel;
        if (P.FogAmt != 0) h.Fog = FogPixel;
        // Only the address is taken here; PrepareShadingWithHooks fills s.Lighting later. Fog is
        // hooked up only with lighting on, and FogOn follows from the hook.
        h.LightContext = &s.Lighting;
    }
    return h;
}

}  // namespace

// An amount of 0 keeps the colour and 1 gives the target: 100 towards 200 at 0.25 gives 125.
// Results outside a byte are clamped, not wrapped.
void BlendColor(TColorRec& colour, double a, TColorRec target) noexcept {
    colour = TColorRec{toByte((target.B - colour.B) * a + colour.B), toByte((target.G - colour.G) * a + colour.G),
                       toByte((target.R - colour.R) * a + colour.R)};
}

// Moves the gradient position by basin and by place in the cycle. Thumbnails use their own
// attractor table and skip the Mandel shortcut. Without a table, or with a basin outside it, the
// shift is 0.
double BasinShiftValue(const TShadingState& s, const TPixelRec& p, bool thumbnail) noexcept {
    if (s.Mandel && !thumbnail) return s.CycleShift * p.Basin / 16;
    const TAttractorRec* table = thumbnail ? s.ThumbCycles : s.Cycles;
    const int32_t n = thumbnail ? s.ThumbCycleCount : s.CycleCount;
    if (!table || n <= 0 || p.Basin < 0 || p.Basin >= n) return 0;
    // Only the low twelve bits of the basin count here, so basin 4097 shifts like basin 1.
    double v = (p.Basin & 0xFFF) * s.BasinShift / n;
    const int32_t period = table[p.Basin].Period;
    if (period >= 2) {
        // The double remainder keeps the place in the cycle non-negative: a count of -1 with
        // period 3 gives 2. Periods below 2 have no places to tell apart.
        const int32_t pos = ((p.Count % period) + period) % period;
        v += s.CycleShift * pos / period;
    }
    return v;
}

TCurveFn ExtDECurveFn(int index) noexcept { return kExtDECurves[curveIndex(index)]; }
TCurveFn ExtPotlCurveFn(int index) noexcept { return kExtPotlCurves[curveIndex(index)]; }
TCurveFn IntCurveFn(int index, int intDE) noexcept {
    const int i = curveIndex(index);
    return i == 5 && intDE > 0 ? int5Scaled : kIntCurves[i];
}
TSetValueFn InSetValueFn(int setCurve) noexcept {
    return setCurve >= 1 && setCurve <= 9 ? kSetValues[setCurve] : nullptr;
}

// Grows tenfold for each 40 units of depth: 100 gives c, 60 a tenth of it. A zero depth is handled
// apart, as the formula would give it a small non-zero factor, and a negative depth flips the
// sign.
float DepthFactor(float depth, float c) noexcept {
    if (depth == 0 || !std::isfinite(depth)) return 0;
    const float v = c * std::pow(10.0f, 0.025f * std::fabs(depth) - 2.5f);
    return depth < 0 ? -v : v;
}

// standardHooks runs first, as an argument, and prepares the textures, turbulence, field lines and
// traps inside s that the hooks point to.
void PrepareShading(const TShadingInputs& in, const TViewRec& view, TShadingState& s) {
    PrepareShadingWithHooks(in, view, standardHooks(in, s), s);
}

// Resolves the parameters for a given set of hooks. A feature is switched on only if its amount is
// set and its hook exists, so the per-pixel code can test one flag and call the hook without a
// null check. Whoever passes the hooks must have prepared their contexts.
void PrepareShadingWithHooks(const TShadingInputs& in, const TViewRec& view,
                             const TCompositorHooks& hooks, TShadingState& s) {
    const TKelParams& P = *in.P;
    s.Hooks = hooks;
    if (!s.Hooks.Relief) s.Hooks.Relief = flatRelief;
    if (!s.Hooks.Light) s.Hooks.Light = unlit;

    s.ExtTable = &in.Tables->Ext;
    s.IntTable = &in.Tables->Int;
    s.BndTable = &in.Tables->Bnd;
    s.FldTable = &in.Tables->Fld;
    switch (P.SetGrad) {
    case 0: s.SetTable = s.ExtTable; break;
    case 2: s.SetTable = s.FldTable; break;
    case 3: s.SetTable = s.BndTable; break;
    default: s.SetTable = s.IntTable; break;
    }

    s.ShowSet = P.ShowRegions[0];
    s.ShowExt = P.ShowRegions[1];
    s.ShowInt = P.ShowRegions[2];

    s.BndThickness = std::isfinite(P.BndThickness) ? P.BndThickness : 0;
    // The small addend avoids a division by zero for a thickness of 0 and keeps U just below 1 at
    // the band's outer edge.
    s.BndScale = 1 / (s.BndThickness + 1e-5);
    s.BndAlpha = P.BndAlpha == kBndFade || P.BndAlpha == kBndAnti ? P.BndAlpha : kBndFull;

    s.ExtDE = P.ExtDE;
    s.ExtCurve = P.ExtDE ? ExtDECurveFn(P.ExtDECurve) : ExtPotlCurveFn(P.ExtPotlCurve);
    s.ExtDensity = P.ExtDensity;
    s.ExtOffset = P.ExtOffset;
    s.ExtUnit = P.ExtWrap ? WrapUnit : MirrorUnit;
    s.ExtFibers = P.ExtFibers;
    s.ExtTexture = P.ExtTexture;
    // Fibers come from the record itself, so in that case no texture hook is needed.
    s.ExtTextureOn = P.ExtTexture != 0 && (P.ExtFibers || s.Hooks.ExtTexture);
    s.ExtClipOn = s.ExtTextureOn && P.ExtClip != 0 && s.Hooks.ExtClip;
    s.ExtPowerOn = s.ExtTextureOn && P.ExtPatPower != 0 && s.Hooks.ExtPower;

    switch (P.IntDE) {
    case 1: s.IntBase = intBaseDistance; break;
    case 2: s.IntBase = intBaseMeanZ; break;
    case 3: s.IntBase = intBaseAngle; break;
    default: s.IntBase = intBasePotential; break;
    }
    s.IntCurve = IntCurveFn(P.IntCurve, P.IntDE);
    s.IntDensity = P.IntDensity;
    s.IntOffset = P.IntOffset;
    s.IntUnit = P.IntWrap ? WrapUnit : MirrorUnit;
    s.TurbOn = P.TurbAmtBase != 0 && s.Hooks.TurbulenceBase;
    s.IntTextureMix = P.IntTextureMix;
    s.IntTextureOn = P.IntTextureMix != 0 && s.Hooks.IntTexture;
    s.IntPowerOn = s.IntTextureOn && P.IntPatPower != 0 && s.Hooks.IntPower;
    s.BasinTextMask = P.BasinTextMask;
    s.BasinFldMask = P.BasinFldMask;
    s.BasinShift = P.BasinShift;
    s.CycleShift = P.CycleShift;
    s.FieldOn = P.FieldLines && s.Hooks.FieldLine;
    // Half opacity at d = FldTransition, kept within [0.001, 0.999].
    const double transition = std::isfinite(P.FldTransition) ? std::clamp(P.FldTransition, 0.001, 0.999) : 0.95;
    // Solves transition ^ exponent = 0.5; a transition of 0.95 gives about 13.5. The clamp keeps
    // the logarithm away from 0 and from infinity.
    s.FldOpacityExp = std::log(0.5) / std::log(transition);

    s.Mandel = P.Mandelmode;
    s.Cycles = in.Cycles;
    s.CycleCount = in.CycleCount;
    s.ThumbCycles = in.ThumbCycles;
    s.ThumbCycleCount = in.ThumbCycleCount;

    s.SetValue = InSetValueFn(P.SetCurve);
    s.SetSolid = s.SetValue == nullptr;
    s.SetDensity = P.SetDensity;
    s.SetOffset = P.SetOffset;
    s.SetUnit = P.SetGradWrap ? WrapUnit : MirrorUnit;

    s.LightBoundary = P.LightBoundary;
    s.LightSet = P.LightSetCurve > 0;
    s.FogOn = s.Hooks.Fog != nullptr;
    s.ExtDepthScale = DepthFactor(P.ExtDepth, 0.02f);
    s.IntDepthScale = DepthFactor(P.IntDepth, 0.02f);
    s.SetDepthScale = DepthFactor(P.SetDepth, 0.2f);
    BuildGammaTable(s, P.EnvMapGamma);
    if (P.LightingEnabled) {
        PrepareLighting(in, view, s.Lighting);
        // Trapped pixels are lit on the surface of their trap when the trap colouring is
        // the prepared one.
        if (s.Hooks.TrapContext == &s.TrapSet) s.Lighting.TrapRelief = TrapRelief;
    }

    // The depth range without normalisation or inversion; PrepareDepthRange may replace it.
    s.DepthLo = 0;
    // The floor of 0.01 prevents a division by zero when the iteration limit is 1. A limit of 1000
    // gives 255 / 6.9, about 36.9 grey levels per unit of logarithm.
    s.DepthScale = 255 / std::max(std::log(std::max<double>(in.FormulaMaxIter, 1)), 0.01);
    s.DepthInvert = false;
}

void BuildGammaTable(TShadingState& s, float envMapGamma) noexcept {
    // Rebuilds only when the gamma differs from the one the table was built for. A NaN never
    // compares equal, so it rebuilds on each call, with the exponent 1.
    if (envMapGamma == s.GammaStamp) return;
    s.GammaStamp = envMapGamma;
    const double g = std::isfinite(envMapGamma) && envMapGamma > 0 ? envMapGamma : 1;
    for (int i = 0; i < 256; ++i) s.Gamma[static_cast<size_t>(i)] = static_cast<float>(255 * std::pow(i / 255.0, 1 / g));
}

// The result is at least 1, so its logarithm is never negative and never NaN.
double DepthValue(const TPixelRec& p) noexcept {
    double v;
    // A trapped record reads its trap depth whatever its distance (the colour routines
    // test the distance first; a trapped record keeps Dist 3, so they agree).
    if (isTrapped(p)) v = p.TrapIter + p.Smooth;
    else if (pixelKind(p) == TPixelKind::InSet) v = p.Count;
    else v = p.Smooth;
    return v >= 1 ? v : 1;  // NaN too
}

// Has to run after the state is prepared, since that step resets the depth range. With Normalise
// and a non-empty grid, the range spans the values found there; otherwise it runs from 0 to the
// logarithm of the iteration limit.
void PrepareDepthRange(const TShadingInputs& in, const TDepthOptions& options, TShadingState& s) noexcept {
    s.DepthInvert = options.Invert;
    double lo = 0, hi = std::log(std::max<double>(in.FormulaMaxIter, 1));
    if (options.Normalise && options.Grid && options.GridSize > 0) {
        double vmin = HUGE_VAL, vmax = 1;
        for (size_t i = 0; i < options.GridSize; ++i) {
            const double v = DepthValue(options.Grid[i]);
            vmin = std::min(vmin, v);
            vmax = std::max(vmax, v);
        }
        lo = vmin <= 1 ? 0 : std::log(vmin);
        hi = std::log(vmax);
    }
    // A grid with a single depth would give hi = lo and a division by zero. The negated test also
    // catches NaN.
    if (!(hi >= lo + 0.01)) hi = lo + 0.01;
    s.DepthLo = lo;
    s.DepthScale = 255 / (hi - lo);
}

// Returns -1 for a solid set, which has no gradient position.
double InSetPosition(const TShadingState& s, const TPixelRec& p) noexcept {
    if (s.SetSolid) return -1;
    double t = s.SetValue(p) * s.SetDensity + s.SetOffset;
    s.SetUnit(t);
    return t;
}

double ExteriorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view) noexcept {
    TReliefInput trace;
    return exteriorPosition(s, p, view, trace);
}

double InteriorPosition(const TShadingState& s, const TPixelRec& p, const TViewRec& view) noexcept {
    TReliefInput trace;
    return interiorPosition(s, p, view, trace);
}

// Makes the same mask and distance tests as interiorColour, so a result other than -1 is the
// position that colour is looked up at.
double FieldLinePosition(const TShadingState& s, const TPixelRec& p) noexcept {
    if (!s.FieldOn || !BasinMaskTest(s.BasinFldMask, static_cast<int64_t>(p.Basin) + 1)) return -1;
    double pos = 0, d = 2;
    s.Hooks.FieldLine(s.Hooks.FieldContext, p.Angle, p.Smooth, pos, d);
    return d < 1 ? pos : -1;
}

// Has to be kept in step with the colour routines: new code that reads p.Angle needs its condition
// added here. It errs towards true, for it does not ask whether the region concerned is shown.
bool ShadePixelReadsAngle(const TShadingState& s) noexcept {
    return (s.ExtTextureOn && !s.ExtFibers) || s.IntBase == intBaseAngle || s.TurbOn || s.IntTextureOn || s.FieldOn ||
           s.Hooks.TrapColour != nullptr;
}

bool ShadePixelReadsInSet(const TShadingState& s) noexcept { return s.ShowSet && !s.SetSolid; }

bool ShadePixelLitReadsInSetNeighbours(const TShadingState& s) noexcept { return s.ShowSet && s.LightSet; }

bool ShadePixelLitReadsAngle(const TShadingState& s) noexcept {
    // Besides the colours, the reliefs read the angle for their texture and field-line
    // bumps, and the trap surfaces for theirs.
    const TLightingState& L = s.Lighting;
    return ShadePixelReadsAngle(s) || (L.ExtBumpScale != 0 && s.Hooks.ExtTexture) ||
           (L.IntTextScale != 0 && s.Hooks.IntTexture) || (L.FieldBump && s.Hooks.FieldLine) || L.TrapRelief;
}

bool ShadePixelReadsMean(const TShadingState& s) noexcept {
    // Counts each non-solid set value as a reader of the mean, although some of them read the
    // angle or the count instead.
    return ShadePixelReadsInSet(s) || (s.ShowInt && s.IntBase == intBaseMeanZ);
}

// The unlit routine. A region that is not shown keeps the default colour, but the band is still
// painted over it. In-set pixels return before the band is considered.
void ShadePixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour) noexcept {
    colour = TColorRec{};
    const TPixelKind kind = pixelKind(p);
    if (kind == TPixelKind::InSet) {
        if (s.ShowSet) colour = inSetColour(s, p);
        return;
    }
    const TBand band = bandOf(s, p, view);
    // A full band hides the region's colour, so the costly position and texture work is skipped.
    if (!band.In || s.BndAlpha != kBndFull) {
        TReliefInput trace;
        if (kind == TPixelKind::Trapped) colour = trapColour(s, p);
        else if (kind == TPixelKind::Escaped) {
            if (s.ShowExt) colour = exteriorColour(s, p, view, trace);
        } else if (s.ShowInt) {
            colour = interiorColour(s, p, view, trace);
        }
    }
    if (band.In) {
        switch (s.BndAlpha) {
        // The band colour is full at the boundary, U = 0, and gives way to the region's colour
        // towards the outer edge.
        case kBndFade: BlendColor(colour, 1 - band.U, band.Colour); break;
        case kBndAnti: colour = antiBlend(colour, band.U, s.BndTable->LookupIndex(0)); break;
        default: colour = band.Colour; break;
        }
    } else if (s.BndAlpha == kBndAnti && kind != TPixelKind::Trapped) {
        // Outside the band an "Anti" boundary hides the exterior and interior colouring.
        colour = s.BndTable->LookupIndex(0);
    }
}

namespace {

// The lit routine, and when `Record` the parts of it that a change of lights, material
// amounts or fog leaves alone, into `rec`. LightPixel is LitColour of LitGeometry, so the
// recording routine gives the same colour as the plain one.
template <bool Record>
void shadeLit(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour,
              TRelightPixel* rec) noexcept {
    if constexpr (Record) {
        // Final is the starting mode, so the paths that never light the pixel only need their
        // colour stored by settled.
        rec->Mode = TRelightMode::Final;
        rec->Fog = false;
    }
    auto light = [&](const TSurface& surface, TColorRec base) {
        if constexpr (Record) {
            rec->Mode = TRelightMode::Lit;
            // The colour before lighting is kept, since LitColour has to be applied to it again at
            // each relight.
            rec->Colour = base;
            LitGeometry(s, p, view, surface, rec->Geometry);
            return LitColour(s, rec->Geometry, base);
        } else {
            return s.Hooks.Light(s, p, view, surface, base);
        }
    };
    // The colour before the fog is final: what a relight keeps unless it is lit.
    auto settled = [&](bool fogged) {
        if constexpr (Record) {
            // Runs before the fog hook, so the stored colour is free of fog. Full pixels carry no
            // fog flag because ShadePixelLit fogs them itself.
            if (rec->Mode == TRelightMode::Final) rec->Colour = colour;
            rec->Fog = fogged && rec->Mode != TRelightMode::Full;
        }
    };

    colour = TColorRec{};
    const TPixelKind kind = pixelKind(p);
    if constexpr (!Record) {
        // A pixel the fog hides entirely is the fog colour whatever its lighting; every
        // region that is shown reaches the fog, and a trap is always shown.
        const bool shown = kind == TPixelKind::InSet     ? s.ShowSet
                           : kind == TPixelKind::Escaped  ? s.ShowExt
                           : kind == TPixelKind::Interior ? s.ShowInt
                                                          : true;
        // The shortcut is left out when recording, because the parts under the fog are needed once
        // the fog changes. It tests for FogPixel since FogCovers can speak for that hook alone.
        if (shown && s.FogOn && s.Hooks.Fog == FogPixel && FogCovers(s, p, colour)) return;
    }
    if (kind == TPixelKind::InSet) {
        if (!s.ShowSet) {
            settled(false);
            return;
        }
        colour = inSetColour(s, p);
        if (s.LightSet) {
            TReliefInput in;
            in.Region = TShadeRegion::InSet;
            TSurface surface;
            s.Hooks.Relief(s, p, view, in, surface);
            colour = light(surface, colour);
        }
        settled(true);
        if (s.FogOn) s.Hooks.Fog(s, p, colour);
        return;
    }

    const bool trap = kind == TPixelKind::Trapped;
    TBand band;
    // A trapped record joins the band only with a distance from 0 to 2; otherwise the band stays
    // empty and bandOf is not asked.
    if (!trap || (p.DistF >= 0 && p.DistF <= 2)) band = bandOf(s, p, view);
    const bool full = band.In && s.BndAlpha == kBndFull;

    TColorRec base{};
    TSurface surface;
    TReliefInput in;
    bool shown = true;
    bool lit = true;
    if (trap) {
        base = trapColour(s, p);
        in.Region = TShadeRegion::Trap;
        in.Trap = trapNumber(p);
        s.Hooks.Relief(s, p, view, in, surface);
    } else {
        const bool exterior = kind == TPixelKind::Escaped;
        shown = exterior ? s.ShowExt : s.ShowInt;
        // Band pixels of the exterior and interior are lit only with LightBoundary on. Traps keep
        // the starting value and are always lit.
        lit = shown && (!band.In || s.LightBoundary);
        if (shown) {
            in.Region = exterior ? TShadeRegion::Exterior : TShadeRegion::Interior;
            // The base colour would be covered by the full band, so it is not computed and the
            // relief is told to use the contour alone.
            if (full) in.ContourOnly = true;
            else base = exterior ? exteriorColour(s, p, view, in) : interiorColour(s, p, view, in);
            if (lit) s.Hooks.Relief(s, p, view, in, surface);
            if (lit && full) {
                const float depth = exterior ? s.ExtDepthScale : s.IntDepthScale;
                surface.E *= depth;
                surface.G *= depth;
            }
        }
    }

    // With a lit boundary the band is mixed in before the lighting, so that the light falls on the
    // blended colour.
    if (band.In && s.LightBoundary) {
        switch (s.BndAlpha) {
        case kBndFade: BlendColor(base, 1 - band.U, band.Colour); break;
        case kBndAnti: base = antiBlend(base, band.U, s.BndTable->LookupIndex(0)); break;
        default: base = band.Colour; break;
        }
        // Reached only for a hidden region: its band is shown without light or fog.
        if (!lit) {
            colour = base;
            settled(false);
            return;
        }
    } else if (!band.In && s.BndAlpha == kBndAnti && !trap) {
        base = s.BndTable->LookupIndex(0);
    }

    colour = lit ? light(surface, base) : base;

    if (band.In && !s.LightBoundary) {
        // Band pixels of the exterior and interior are not lit; "Fade" blends over their
        // unlit base colour, as "Anti" does, so that the band reads the same lit or unlit.
        switch (s.BndAlpha) {
        case kBndFade:
            BlendColor(colour, 1 - band.U, band.Colour);
            // A lit trap pixel under a fading band: rare, shaded whole again.
            if constexpr (Record) {
                if (rec->Mode == TRelightMode::Lit) rec->Mode = TRelightMode::Full;
            }
            break;
        // Starts again from the unlit base, so even a trap loses its lighting inside this band.
        case kBndAnti: colour = antiBlend(base, band.U, s.BndTable->LookupIndex(0)); break;
        default: colour = band.Colour; break;
        }
        if constexpr (Record) {
            // The band has replaced the lit colour, so there is nothing left to relight. A fading
            // band was set to Full above and is not affected.
            if (rec->Mode == TRelightMode::Lit) rec->Mode = TRelightMode::Final;
        }
    }
    settled(shown);
    if (shown && s.FogOn) s.Hooks.Fog(s, p, colour);
}

}  // namespace

void ShadePixelLit(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour) noexcept {
    shadeLit<false>(s, p, view, colour, nullptr);
}

// Recording calls LitGeometry and LitColour directly instead of the light hook, so it matches the
// plain routine only when that hook is LightPixel. Check this before using ShadePixelLitRecord.
bool RelightRecordable(const TShadingState& s) noexcept {
    return s.Hooks.Relief && s.Hooks.Light == LightPixel && (!s.Hooks.Fog || s.Hooks.Fog == FogPixel);
}

void ShadePixelLitRecord(const TShadingState& s, const TPixelRec& p, const TViewRec& view, TColorRec& colour,
                         TRelightPixel& rec) noexcept {
    shadeLit<true>(s, p, view, colour, &rec);
}

// Expects a record made for the same pixel, with colouring and relief unchanged since. Lit pixels
// repeat only the light on the stored geometry. Full ones return early, as they already have their
// fog; an unknown mode leaves the colour as it was.
void RelightPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TRelightPixel& rec,
                  TColorRec& colour) noexcept {
    switch (rec.Mode) {
    case TRelightMode::Final: colour = rec.Colour; break;
    case TRelightMode::Lit: colour = LitColour(s, rec.Geometry, rec.Colour); break;
    case TRelightMode::Full: ShadePixelLit(s, p, view, colour); return;
    default: return;
    }
    if (rec.Fog && s.FogOn) s.Hooks.Fog(s, p, colour);
}

void ShadeDepthPixel(const TShadingState& s, const TPixelRec& p, const TViewRec&, TColorRec& colour) noexcept {
    // Maps the logarithm of the depth onto 0..255. With a range of 10 to 1000, a depth of 100
    // lands in the middle. The clamp is needed for values outside the prepared range.
    const double y = std::clamp((std::log(DepthValue(p)) - s.DepthLo) * s.DepthScale, 0.0, 255.0);
    std::uint8_t g = static_cast<std::uint8_t>(std::lrint(y));
    if (s.DepthInvert) g = static_cast<std::uint8_t>(255 - g);
    colour = TColorRec{g, g, g};
}

// Kinds other than the two named fall back to the unlit routine.
TShadeRoutine ShadeRoutine(TShadeKind kind) noexcept {
    switch (kind) {
    case TShadeKind::ShadePixelLit: return ShadePixelLit;
    case TShadeKind::ShadeDepthPixel: return ShadeDepthPixel;
    default: return ShadePixel;
    }
}

}  // namespace kel
