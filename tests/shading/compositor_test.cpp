/*
 * Checks the colour and grey of single shaded pixels, and the gradient tables and curve positions
 * behind them, against values worked out separately. A shared fixture holds parameters, tables,
 * cycles, view and hooks; a test edits the parameters or hooks, calls prepare() to rebuild the
 * shading state, then shades hand-made pixels of known region, distance and count. Small hook
 * functions replace textures, field lines, relief, light and fog with simple arithmetic, so
 * results can be predicted by hand. A probe reached through the hook contexts records what some of
 * them received. Expected colours are looked up in the fixture's own gradient tables.
 */
#include "shading/compositor.h"
#include "shading/gradient_position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kel {
namespace {

// The clamp comes before the rounding, so an overshooting blend saturates at 0 or 255 instead of
// wrapping around in the narrowing cast: 260.4 becomes 255, not 4.
std::uint8_t refByte(double v) { return static_cast<std::uint8_t>(std::lrint(std::clamp(v, 0.0, 255.0))); }
// Linear blend from c to t: a = 0 gives c, a = 1 gives t. The braces list blue first, the field
// order of TColorRec.
TColorRec refBlend(TColorRec c, double a, TColorRec t) {
    return TColorRec{refByte((t.B - c.B) * a + c.B), refByte((t.G - c.G) * a + c.G), refByte((t.R - c.R) * a + c.R)};
}
// Weight of the region colour c over the boundary colour c0, falling with the square of the band
// position u. At u = 0 it is c, at u = 0.5 it is 75 % c, and at u = 1 it is c0, which joins the
// plain c0 expected outside an "anti" band.
TColorRec refAnti(TColorRec c, double u, TColorRec c0) {
    const double f = 1 - u * u;
    return TColorRec{refByte((c.B - c0.B) * f + c0.B), refByte((c.G - c0.G) * f + c0.G),
                     refByte((c.R - c0.R) * f + c0.R)};
}
// Applying it twice gives the colour back, and it changes every channel, so a result shows whether
// a colour was set before or after the lighting.
TColorRec invert(TColorRec c) {
    // The subtraction is done in int, so the casts are needed: braces do not accept a narrowing
    // conversion.
    return TColorRec{static_cast<std::uint8_t>(255 - c.B), static_cast<std::uint8_t>(255 - c.G),
                     static_cast<std::uint8_t>(255 - c.R)};
}
// floor rounds towards minus infinity, so negative input also lands in the unit range: -0.25 -
// (-1) = 0.75.
double refWrap(double x) { return x - std::floor(x); }
double refMirror(double x) {
    const double y = std::fabs(x), k = std::floor(y);
    return static_cast<long long>(k) % 2 ? 1 - (y - k) : y - k;
}

// Prints red, green, blue although the fields are stored blue first. Comparing these strings makes
// a failed check print readable channels. The longest text, (255,255,255), fits the buffer easily.
std::string show(TColorRec c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%d,%d,%d)", c.R, c.G, c.B);
    return buf;
}

// Stand-ins for the other shading work; the context points at the fixture's Probe.
struct Probe {
    // Exterior and interior return different values, so a mix-up of the two hooks changes the
    // expected position.
    double ExtTextureValue = 0.9;
    double IntTextureValue = 0.7;
    // Starts at a value no test passes in, so a texture hook that was not called cannot look like
    // a correct call.
    double SeenAngle = -99, SeenH = -99;
    TReliefInput Relief;
    // Counted so that a test can show the relief was skipped, which the last recorded input alone
    // would not reveal.
    int ReliefCalls = 0;
};
// Returns a constant and notes where it was asked. The context must point at a Probe, since it is
// used without a null check.
double extTexture(const void* ctx, double angle, double h) noexcept {
    // The hook signature passes a const context. Writing through it is well defined because the
    // fixture's probe is not itself a const object.
    auto* probe = const_cast<Probe*>(static_cast<const Probe*>(ctx));
    probe->SeenAngle = angle;
    probe->SeenH = h;
    return probe->ExtTextureValue;
}
// Returns true when it clipped the value, which it then sets to 0. The probe's 0.9 is above the
// limit and gets clipped; 0.85 itself would pass unchanged.
bool clipAbove085(const void*, float& v) noexcept {
    if (v <= 0.85f) return false;
    v = 0;
    return true;
}
double square(const void*, double x) noexcept { return x * x; }
double intTexture(const void* ctx, double, double) noexcept { return static_cast<const Probe*>(ctx)->IntTextureValue; }
// Moves the first coordinate by a fixed step and leaves the second alone, so a base position of
// 0.3 must come out as 0.4.
void turbAddTenth(const void*, double& h, double&) noexcept { h += 0.1; }
// Position 0.6 and the field angle as the distance from the line centre.
void fieldAtAngle(const void*, double angle, double, double& p, double& d) noexcept {
    // The position is fixed and the distance is taken from the pixel's angle, so a test places a
    // pixel on, at the edge of or outside a line just by setting Angle.
    p = 0.6;
    d = angle;
}
// Encodes the trap number in the colour: trap 1 gives 30 and trap 3 gives 90, so a wrong trap
// number shows up at once.
void trapByNumber(const void*, int trap, const TPixelRec&, TColorRec& c) noexcept { c = MakeColor(30 * trap, 7, 9); }
// Records the input and returns a surface of ones, so any scaling applied to the slope afterwards
// can be read directly. It needs LightContext to point at the probe; resetting the hooks clears
// that pointer.
void reliefUnit(const TShadingState& s, const TPixelRec&, const TViewRec&, const TReliefInput& in,
                TSurface& surface) noexcept {
    auto* probe = const_cast<Probe*>(static_cast<const Probe*>(s.Hooks.LightContext));
    probe->Relief = in;
    ++probe->ReliefCalls;
    surface = TSurface{1, 1, 1, 1};
}
TColorRec lightInvert(const TShadingState&, const TPixelRec&, const TViewRec&, const TSurface&, TColorRec base) noexcept {
    return invert(base);
}
// Turns the slope E into a blue value in thousandths, saturating at 255: a slope of 0.02 reads as
// 20, an unscaled slope of 1 as 255.
TColorRec lightShowsSlope(const TShadingState&, const TPixelRec&, const TViewRec&, const TSurface& surface,
                          TColorRec) noexcept {
    return TColorRec{refByte(surface.E * 1000.0), 0, 0};
}
// Changes green alone. If fog ran before the inverting light, green would end as 255 - 77 = 178
// instead of 77, so the value also proves the order.
void fogGreen(const TShadingState&, const TPixelRec&, TColorRec& c) noexcept { c.G = 77; }

// The inputs of a pass: a document's parameters (edited in place by the tests), its
// gradient tables and the attracting cycles, as a prepared render holds them.
class CompositorTest : public ::testing::Test {
protected:
    // The order matters: the gradients are set before the tables are sampled from them, and the
    // defaults are saved once P is complete. The four region gradients differ, so a lookup in the
    // wrong table gives another colour.
    void SetUp() override {
        doc.ExtGradient = TwoColourGradient(MakeColor(0, 0, 0), MakeColor(255, 0, 0));
        doc.IntGradient = TwoColourGradient(MakeColor(0, 0, 0), MakeColor(0, 255, 0));
        doc.BndGradient = TwoColourGradient(MakeColor(0, 0, 200), MakeColor(200, 200, 0));
        doc.FldGradient = TwoColourGradient(MakeColor(255, 0, 255), MakeColor(0, 128, 255));
        tables = TGradientTables(doc);
        P = doc.P;
        // The view is made once and is not rebuilt when a test edits P, so pixel steps and
        // distances stay the same through a test.
        view = MakeView(P, 80, 60);
        // With this thickness a pixel 0.35 steps from the boundary sits almost exactly in the
        // middle of the band. It is set before the copy into defaults, so a reset keeps it.
        P.BndThickness = 0.7;
        cycles.clear();
        TAttractorRec a;
        a.Period = 1;
        // Two cycles with the periods 1 and 3. The shift cases depend on this table, both on its
        // length and on the second period.
        cycles.push_back(a);
        a.Period = 3;
        cycles.push_back(a);
        // The inputs hold addresses of fixture members. Edits to P therefore reach the next
        // prepare() without touching the inputs.
        inputs.P = &P;
        inputs.Tables = &tables;
        // This is the vector's own storage, so adding cycles after this point would leave a stale
        // pointer and count.
        inputs.Cycles = cycles.data();
        inputs.CycleCount = static_cast<int32_t>(cycles.size());
        defaults = P;
        // One probe serves the three contexts. A test that resets the hooks must set the contexts
        // it needs again.
        hooks.ExtContext = hooks.IntContext = hooks.LightContext = &probe;
    }

    // Must be called after a change to P, the inputs or the hooks and before shading, as the
    // shading reads the state s built here.
    void prepare() { PrepareShadingWithHooks(inputs, view, hooks, s); }
    TColorRec shade(const TPixelRec& p) {
        // A non-black start colour, so a routine that writes nothing for a hidden pixel fails the
        // check for black instead of passing by luck.
        TColorRec c{1, 2, 3};
        ShadePixel(s, p, view, c);
        return c;
    }
    TColorRec shadeLit(const TPixelRec& p) {
        TColorRec c{1, 2, 3};
        ShadePixelLit(s, p, view, c);
        return c;
    }

    double step() const { return static_cast<double>(view.Step); }
    // A pixel of region `kind` whose boundary distance is `bandPixels` pixel steps.
    TPixelRec pixel(int kind, double smooth, double bandPixels = 50) const {
        // The default of 50 steps is about 71 band widths away from the boundary, so such a pixel
        // shows its plain region colour unless an effect covers the area outside the band.
        TPixelRec p;
        p.Kind = kind;
        p.Smooth = smooth;
        p.Dist = bandPixels * step();
        // The distance is kept twice, in double and in float, and bandU() reads the float one. A
        // test that moves a pixel into or out of the band has to change both.
        p.DistF = static_cast<float>(p.Dist);
        // Count feeds the cycle position: for the cycle of period 3, 7 leaves a remainder of 1.
        p.Count = 7;
        return p;
    }
    // An In Set pixel keeps the exterior kind 2; the negative distance is what tells it apart. The
    // default mean 0.36 has the root 0.6, and half of that gives the position 0.3 used in the
    // region cases.
    TPixelRec inSet(double meanZ = 0.36) const {
        TPixelRec p = pixel(2, 0.5);
        p.Dist = -0.5;
        p.DistF = -0.5f;
        p.MeanZ = meanZ;
        return p;
    }
    // Position across the band, 0 on the boundary and 1 at its edge. The small addend avoids a
    // division by zero at thickness 0 and must be matched here for equal colours: 0.35 / 0.70001
    // is just under 0.5.
    double bandU(const TPixelRec& p) const { return static_cast<double>(p.DistF) / step() / (P.BndThickness + 1e-5); }

    TColorRec ext(double t) const { return tables.Ext.LookupFrac(t); }
    TColorRec in(double t) const { return tables.Int.LookupFrac(t); }
    TColorRec bnd(double t) const { return tables.Bnd.LookupFrac(t); }
    TColorRec fld(double t) const { return tables.Fld.LookupFrac(t); }
    // The first entry of the boundary table, the single colour used for the solid In Set area and
    // for the "anti" effect.
    TColorRec c0() const { return tables.Bnd.LookupIndex(0); }

    // Setup edits the fixture after a reset to the defaults, whereas Pixel and Expected are
    // computed earlier, when the list is built. An expected colour therefore must not rely on what
    // Setup changes.
    struct Case {
        std::string Name;
        std::function<void(CompositorTest&)> Setup;
        TPixelRec Pixel;
        TColorRec Expected;
    };

    // One pixel of every region and boundary effect with its unlit colour. The exterior
    // pixel has the potential 5 ("Linear": 0.2), the interior one the potential 75
    // (base 0.3, "Linear": 0.3).
    std::vector<Case> regionCases() {
        // Kinds 0 and 1 are the two interior kinds and 2 is the exterior. Higher kinds are traps,
        // numbered from kind 3, so kind 5 is trap 3.
        const TPixelRec e = pixel(2, 5), i0 = pixel(0, 75), i1 = pixel(1, 75);
        TPixelRec band = pixel(2, 5, 0.35), bandInt = pixel(0, 75, 0.35), trap = pixel(5, 0.4);
        trap.Dist = 3.0;
        trap.DistF = 3.0f;
        // Basin is counted from 0 here while the masks count from 1, so Basin 2 is the "basin 3"
        // of the field-line cases.
        TPixelRec basin1 = i1, basin5 = i0, basin4 = i0, setKind2 = inSet(), setAngle = inSet();
        basin1.Basin = 1;
        basin5.Basin = 5;
        basin4.Basin = 4;
        setAngle.Z = {-1, 1};  // angle 1.5
        // The angle doubles as the distance from the line centre. 0.95 is half way through the
        // fade to the region colour and 1 is already outside the line.
        TPixelRec line0 = i0, lineHalf = i0, lineOut = i0, line2 = i0;
        lineHalf.Angle = 0.95;
        lineOut.Angle = 1;
        line2.Basin = 2;
        TPixelRec fiber = e;
        fiber.Fiber = 0.8f;
        // Taken with the default thickness 0.7, before a Setup runs; the cases that set the
        // thickness to 0 do not use it.
        const double u = bandU(band);
        auto none = [](CompositorTest&) {};
        auto anti = [](CompositorTest& t) { t.P.BndAlpha = kBndAnti; };
        auto lines = [](CompositorTest& t) {
            t.P.FieldLines = true;
            t.hooks.FieldLine = fieldAtAngle;
        };
        // Positions add up or mix before the lookup. The basin shift adds 0.5 * 1 / 2 = 0.25 for
        // basin 1 of two cycles, and the cycle shift 0.3 * 1 / 3 = 0.1. A basin index past the
        // table adds nothing. A texture share of 0.5 mixes evenly: 0.5 * 0.2 + 0.5 * 0.9 = 0.55,
        // and 0.5 for a fibre value of 0.8. For "fade" the weight of the boundary colour is 1 - u,
        // so it is strongest on the boundary itself.
        return {
            {"exterior", none, e, ext(0.2)},
            {"exterior hidden", [](CompositorTest& t) { t.P.ShowRegions[1] = false; }, e, TColorRec{}},
            {"exterior density offset", [](CompositorTest& t) { t.P.ExtDensity = 2; t.P.ExtOffset = 0.1; }, e, ext(0.5)},
            {"interior attracting", none, i0, in(0.3)},
            {"interior super-attracting", none, i1, in(0.3)},
            {"interior hidden", [](CompositorTest& t) { t.P.ShowRegions[2] = false; }, i0, TColorRec{}},
            {"basin shift, cycle position", [](CompositorTest& t) { t.P.BasinShift = 0.5; t.P.CycleShift = 0.3; },
             basin1, in(0.3 + 0.25 + 0.1)},
            {"basin beyond the cycle table", [](CompositorTest& t) { t.P.BasinShift = 0.5; }, basin5, in(0.3)},
            {"Mandelbrot cycle shift", [](CompositorTest& t) { t.P.Mandelmode = true; t.P.CycleShift = 0.3; },
             basin4, in(0.3 + 0.075)},
            {"in set solid", [](CompositorTest& t) { t.P.SetGrad = 0; }, setKind2, c0()},
            {"in set hidden", [](CompositorTest& t) { t.P.ShowRegions[0] = false; }, setKind2, TColorRec{}},
            {"in set exterior gradient", [](CompositorTest& t) { t.P.SetCurve = 1; t.P.SetGrad = 0; }, setKind2, ext(0.3)},
            {"in set interior gradient", [](CompositorTest& t) { t.P.SetCurve = 1; t.P.SetGrad = 1; }, setKind2, in(0.3)},
            {"in set field gradient", [](CompositorTest& t) { t.P.SetCurve = 1; t.P.SetGrad = 2; }, setKind2, fld(0.3)},
            {"in set boundary gradient", [](CompositorTest& t) { t.P.SetCurve = 1; t.P.SetGrad = 3; }, setKind2, bnd(0.3)},
            {"in set angle", [](CompositorTest& t) { t.P.SetCurve = 7; t.P.SetGrad = 0; }, setAngle, ext(0.5)},
            {"trap", [](CompositorTest& t) { t.hooks.TrapColour = trapByNumber; }, trap, MakeColor(90, 7, 9)},
            {"trap without colouring", none, trap, TColorRec{}},
            {"trap in hidden exterior", [](CompositorTest& t) { t.P.ShowRegions[1] = false; t.hooks.TrapColour = trapByNumber; },
             trap, MakeColor(90, 7, 9)},
            {"band full", none, band, bnd(u)},
            {"band full, hidden exterior", [](CompositorTest& t) { t.P.ShowRegions[1] = false; }, band, bnd(u)},
            {"band fade", [](CompositorTest& t) { t.P.BndAlpha = kBndFade; }, band, refBlend(ext(0.2), 1 - u, bnd(u))},
            {"band anti", anti, band, refAnti(ext(0.2), u, c0())},
            {"band anti, interior", anti, bandInt, refAnti(in(0.3), u, c0())},
            {"anti outside band, exterior", anti, e, c0()},
            {"anti outside band, interior", anti, i0, c0()},
            {"anti outside band, trap", [](CompositorTest& t) { t.P.BndAlpha = kBndAnti; t.hooks.TrapColour = trapByNumber; },
             trap, MakeColor(90, 7, 9)},
            {"thickness 0", [](CompositorTest& t) { t.P.BndThickness = 0; }, pixel(2, 5, 0), ext(0.2)},
            {"thickness 0, anti", [](CompositorTest& t) { t.P.BndThickness = 0; t.P.BndAlpha = kBndAnti; }, pixel(2, 5, 0), c0()},
            {"field line centre", lines, line0, fld(0.6)},
            {"field line at the transition", lines, lineHalf, refBlend(in(0.3), 0.5, fld(0.6))},
            {"field line edge", lines, lineOut, in(0.3)},
            {"field lines hidden in basin 3", [](CompositorTest& t) { t.P.FieldLines = true; t.P.BasinFldMask = 3; t.hooks.FieldLine = fieldAtAngle; },
             line2, in(0.3)},
            {"field lines shown in basin 1", [](CompositorTest& t) { t.P.FieldLines = true; t.P.BasinFldMask = 3; t.hooks.FieldLine = fieldAtAngle; },
             line0, fld(0.6)},
            {"field lines only in basin 3", [](CompositorTest& t) { t.P.FieldLines = true; t.P.BasinFldMask = -3; t.hooks.FieldLine = fieldAtAngle; },
             line2, fld(0.6)},
            {"field lines not in basin 1", [](CompositorTest& t) { t.P.FieldLines = true; t.P.BasinFldMask = -3; t.hooks.FieldLine = fieldAtAngle; },
             line0, in(0.3)},
            {"exterior texture", [](CompositorTest& t) { t.P.ExtTexture = 0.5; t.hooks.ExtTexture = extTexture; }, e, ext(0.55)},
            {"exterior texture without patterns", [](CompositorTest& t) { t.P.ExtTexture = 0.5; }, e, ext(0.2)},
            {"exterior fibres", [](CompositorTest& t) { t.P.ExtTexture = 0.5; t.P.ExtFibers = true; }, fiber, ext(0.5)},
            {"exterior texture clipped", [](CompositorTest& t) {
                 // The texture 0.9 is clipped to 0, which leaves half of the base: 0.5 * 0.2 =
                 // 0.1.
                 t.P.ExtTexture = 0.5; t.P.ExtClip = 0.3; t.hooks.ExtTexture = extTexture; t.hooks.ExtClip = clipAbove085; },
             e, ext(0.1)},
            {"exterior texture power", [](CompositorTest& t) {
                 // The power is applied to the texture before mixing: 0.9 squared is 0.81, and 0.1
                 // + 0.405 = 0.505. Squaring the mixed value 0.55 would give 0.3025.
                 t.P.ExtTexture = 0.5; t.P.ExtPatPower = 1; t.hooks.ExtTexture = extTexture; t.hooks.ExtPower = square; },
             e, ext(0.505)},
            {"interior texture", [](CompositorTest& t) { t.P.IntTextureMix = 0.5; t.hooks.IntTexture = intTexture; }, i0, in(0.5)},
            {"interior texture power", [](CompositorTest& t) {
                 // As in the exterior, the texture is squared first: 0.5 * 0.3 + 0.5 * 0.49 =
                 // 0.395.
                 t.P.IntTextureMix = 0.5; t.P.IntPatPower = 2; t.hooks.IntTexture = intTexture; t.hooks.IntPower = square; },
             i0, in(0.395)},
            {"interior texture masked", [](CompositorTest& t) {
                 // A positive mask switches the texture off in the basin of that number, so this
                 // pixel of basin 1 keeps its base position.
                 t.P.IntTextureMix = 0.5; t.P.BasinTextMask = 1; t.hooks.IntTexture = intTexture; }, i0, in(0.3)},
            {"turbulence", [](CompositorTest& t) { t.P.TurbAmtBase = 1; t.hooks.TurbulenceBase = turbAddTenth; }, i0, in(0.4)},
        };
    }

    TKelDocument doc;
    // Built from doc, so it has to be declared after it: members are initialised in declaration
    // order. SetUp samples the tables again once the gradients are set.
    TGradientTables tables{doc};
    // The working copy that tests edit. The inputs point at it, not at doc.P, so later edits of
    // doc.P have no effect on shading.
    TKelParams P;
    std::vector<TAttractorRec> cycles;
    TShadingInputs inputs;
    // Copied back into P before a table row or case, so that one case's settings do not leak into
    // the next.
    TKelParams defaults;
    TViewRec view;
    TShadingState s;
    TCompositorHooks hooks;
    Probe probe;
};

// Covers the inputs where simple folding fails: 1e19 is beyond a 64-bit integer, NaN must become
// 0, and -1e-17 wraps to 1 - 1e-17, which rounds to 1 in double and has to be returned as 0. The
// mirror may reach 1, as for 3, whereas wrapping stays below it.
TEST(CompositorUnits, WrapAndMirror) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double X, Wrapped, Mirrored;
    } rows[] = {{1.25, 0.25, 0.75}, {-0.25, 0.75, 0.25}, {0.5, 0.5, 0.5}, {2, 0, 0},  {3, 0, 1},
                {-3.5, 0.5, 0.5},   {1e19, 0, 0},         {-1e19, 0, 0}, {nan, 0, 0}, {-1e-17, 0, 1e-17}};
    for (const Row& r : rows) {
        double w = r.X, m = r.X;
        WrapUnit(w);
        MirrorUnit(m);
        EXPECT_DOUBLE_EQ(w, r.Wrapped) << r.X;
        EXPECT_DOUBLE_EQ(m, r.Mirrored) << r.X;
    }
}

// The tables of a TGradientTables in document order: regions, fog, materials, traps.
std::vector<const TFGradient*> allTables(const TGradientTables& t) {
    // The pointers lead into t, so they are valid only while t lives. The order must match the
    // list of source gradients in the test below, which compares slot by slot.
    std::vector<const TFGradient*> out = {&t.Ext, &t.Int, &t.Bnd, &t.Fld, &t.Fog};
    for (const auto& g : t.MatDiff) out.push_back(&g);
    for (const auto& g : t.MatSpec) out.push_back(&g);
    for (const auto& g : t.OT) out.push_back(&g);
    return out;
}

// Every table holds its document gradient sampled at its size and keeps no pointer to
// the document, so it outlives it unchanged.
TEST(GradientTables, SampledFromTheDocumentAndSelfContained) {
    auto doc = std::make_unique<TKelDocument>();
    // Lighting and the full number of traps are switched on because tables of unused features are
    // not sampled and would not match their gradients.
    doc->P.LightingEnabled = true;
    doc->P.OTEnabled = true;
    doc->P.OTNumTraps = kMaxOrbitTraps;
    std::vector<TGradientSrc*> sources = {&doc->ExtGradient, &doc->IntGradient, &doc->BndGradient,
                                          &doc->FldGradient, &doc->FogGradient};
    // Runs parallel to sources, one size per gradient; the loops below add to both together.
    // Region and trap tables have the region size, fog and materials the small one.
    std::vector<int> sizes = {kRegionGradientSize, kRegionGradientSize, kRegionGradientSize, kRegionGradientSize,
                              kSmallGradientSize};
    for (auto& g : doc->MatDiffGradient) sources.push_back(&g), sizes.push_back(kSmallGradientSize);
    for (auto& g : doc->MatSpecGradient) sources.push_back(&g), sizes.push_back(kSmallGradientSize);
    for (auto& g : doc->OTGradient) sources.push_back(&g), sizes.push_back(kRegionGradientSize);
    // A different gradient in every slot, with a node inside so sampling has work to do.
    std::vector<std::vector<TColorRec>> expected;
    for (size_t i = 0; i < sources.size(); ++i) {
        const int k = static_cast<int>(i);
        *sources[i] = TwoColourGradient(MakeColor(10 * k, 255 - 10 * k, 3 * k), MakeColor(255 - 7 * k, 5 * k, 128));
        sources[i]->addNode(MakeColor(7 * k, 200, 11 * k), 0.1f + 0.03f * k);
        expected.emplace_back(static_cast<size_t>(sizes[i]));
        // The expected samples are taken while the document is alive and kept by value, so they
        // can still be compared after it is gone.
        sources[i]->sampleInto(expected.back().data(), sizes[i]);
    }

    auto tables = std::make_unique<TGradientTables>(*doc);
    const std::vector<const TFGradient*> made = allTables(*tables);
    ASSERT_EQ(made.size(), sources.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->size(), sizes[i]) << "slot " << i;
        // A null source shows that the table is detached from the gradient it was sampled from.
        EXPECT_EQ(made[i]->source(), nullptr) << "slot " << i;
    }
    // The copy is made before both the document and the original tables are destroyed, so a copy
    // that still referred to either would be exposed. The pointers in made are dead after the
    // resets, hence the fresh list from the copy.
    const TGradientTables copy = *tables;
    doc.reset();
    tables.reset();
    const std::vector<const TFGradient*> kept = allTables(copy);
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::vector<TColorRec> table(kept[i]->table(), kept[i]->table() + kept[i]->size());
        EXPECT_TRUE(table == expected[i]) << "slot " << i;
        // Neighbouring slots really hold different gradients.
        if (i > 0 && sizes[i] == sizes[i - 1]) {
            // Without this, equal gradients would hide two swapped slots. Slots of different sizes
            // are left out, as their tables differ by length anyway.
            EXPECT_FALSE(expected[i] == expected[i - 1]) << "slot " << i;
        }
    }
}

// Fog and material tables only with lighting, trap tables only for the traps in use:
// the others stay black, whatever their gradients.
TEST(GradientTables, OnlyWhatTheDocumentUsesIsSampled) {
    TKelDocument doc;
    // White in every optional gradient makes a sampled table easy to tell from an unsampled black
    // one.
    const TGradientSrc white = TwoColourGradient(MakeColor(255, 255, 255), MakeColor(255, 255, 255));
    doc.FogGradient = white;
    doc.MatDiffGradient.fill(white);
    doc.MatSpecGradient.fill(white);
    doc.OTGradient.fill(white);
    const struct {
        const char* name;
        bool lighting, traps;
        int numTraps;
    } cases[] = {{"plain", false, false, 12}, {"lit", true, false, 12}, {"three traps", false, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.P.LightingEnabled = c.lighting;
        doc.P.OTEnabled = c.traps;
        doc.P.OTNumTraps = c.numTraps;
        const TGradientTables t(doc);
        const TColorRec white3 = MakeColor(255, 255, 255), black = MakeColor(0, 0, 0);
        EXPECT_EQ(t.Fog.LookupFrac(0.5), c.lighting ? white3 : black);
        EXPECT_EQ(t.MatDiff[3].LookupFrac(0.5), c.lighting ? white3 : black);
        EXPECT_EQ(t.MatSpec[0].LookupFrac(0.5), c.lighting ? white3 : black);
        for (int k = 0; k < kMaxOrbitTraps; ++k)
            EXPECT_EQ(t.OT[static_cast<size_t>(k)].LookupFrac(0.5), c.traps && k < c.numTraps ? white3 : black) << k;
        // The exterior table is sampled in every case. The test sets no exterior gradient, so this
        // colour is the end of the document's default one.
        EXPECT_EQ(t.Ext.LookupFrac(1), MakeColor(255, 0, 0));
    }
}

// Tables can be shared between two documents exactly when every table sampled is the same.
TEST(GradientTables, SameForComparesOnlyTheSampledGradients) {
    const TGradientSrc other = TwoColourGradient(MakeColor(1, 2, 3), MakeColor(4, 5, 6));
    const struct {
        const char* name;
        // The edits take no captures, so they fit a plain function pointer; the replacement
        // gradient comes in as an argument.
        void (*edit)(TKelDocument&, const TGradientSrc&);
        bool same;
    } cases[] = {
        {"unchanged", [](TKelDocument&, const TGradientSrc&) {}, true},
        {"a colouring key", [](TKelDocument& d, const TGradientSrc&) { d.P.ExtDensity = 3; }, true},
        {"exterior gradient", [](TKelDocument& d, const TGradientSrc& g) { d.ExtGradient = g; }, false},
        {"field-line gradient", [](TKelDocument& d, const TGradientSrc& g) { d.FldGradient = g; }, false},
        {"fog without lighting", [](TKelDocument& d, const TGradientSrc& g) { d.FogGradient = g; }, true},
        {"fog with lighting",
         [](TKelDocument& d, const TGradientSrc& g) {
             d.P.LightingEnabled = true;
             d.FogGradient = g;
         },
         false},
        {"lighting switched on", [](TKelDocument& d, const TGradientSrc&) { d.P.LightingEnabled = true; }, false},
        {"unused trap gradient",
         [](TKelDocument& d, const TGradientSrc& g) {
             d.P.OTEnabled = true;
             d.OTGradient[5] = g;
         },
         false},  // the traps switched on: trap 1's table is now sampled
    };
    TKelDocument base;
    for (const auto& c : cases) {
        TKelDocument d = base;
        c.edit(d, other);
        // Checked in both directions, since one document may use a table that the other leaves
        // unsampled, as when lighting is switched on in just one of them.
        EXPECT_EQ(TGradientTables::sameFor(base, d), c.same) << c.name;
        EXPECT_EQ(TGradientTables::sameFor(d, base), c.same) << c.name;
    }
    // With the traps on in both, a gradient beyond the traps in use does not matter.
    base.P.OTEnabled = true;
    // Two traps are in use, so index 5 lies beyond them and index 1 is the last one sampled. The
    // second edit is made on top of the first, so the change of the result comes from index 1
    // alone.
    base.P.OTNumTraps = 2;
    TKelDocument d = base;
    d.OTGradient[5] = other;
    EXPECT_TRUE(TGradientTables::sameFor(base, d));
    d.OTGradient[1] = other;
    EXPECT_FALSE(TGradientTables::sameFor(base, d));
}

// Mask 0 shows the item in the basins, a positive mask hides it in the basin of that number, and a
// negative one shows it in that basin only.
TEST(CompositorUnits, BasinMask) {
    struct Row {
        int Mask, N;
        bool Shown;
    } rows[] = {{0, 1, true}, {3, 3, false}, {3, 1, true}, {-3, 3, true}, {-3, 1, false}};
    for (const Row& r : rows) EXPECT_EQ(BasinMaskTest(r.Mask, r.N), r.Shown) << r.Mask << " " << r.N;
}

// Each curve at a known base value, read back as the exterior or interior position in
// both wrap modes.
TEST_F(CompositorTest, CurvesAndWrapModes) {
    // Value is the curve's result before folding, so one row serves both wrap modes: 1.25 becomes
    // 0.25 wrapped and 0.75 mirrored, and a capped 1 becomes 0 or stays 1. Indices outside the
    // list, such as 8 and -1, are expected to act like "Log Inv".
    struct Row {
        const char* Name;
        int Region;  // 0 exterior potential, 1 exterior distance, 2 interior
        int Index;
        int IntDE;
        double Base;  // smooth count, distance / Scale, or interior potential base
        double Value;
    } rows[] = {
        {"potl Linear", 0, 0, 0, 5, 0.2},
        {"potl Square", 0, 1, 0, 5, 0.0225},
        {"potl Square cap", 0, 1, 0, 2e5, 1},
        {"potl Sqrt", 0, 2, 0, 5, std::sqrt(0.5)},
        {"potl Log", 0, 3, 0, 5, 0.5 * std::log(6.0)},
        {"potl Tanh", 0, 4, 0, 5, std::tanh(0.1)},
        {"potl Tanh cap", 0, 4, 0, 2000, 1},
        {"potl Invert", 0, 5, 0, 5, 1 / 0.45},
        {"potl LogLog", 0, 6, 0, 5, 50 * std::log(std::log(6.0) + 1)},
        {"potl Log Inv", 0, 7, 0, 5, std::log(2 / 0.27 + 1)},
        {"potl Log Inv at 0", 0, 7, 0, 0, std::log(101.0)},
        {"potl index 8", 0, 8, 0, 5, std::log(2 / 0.27 + 1)},
        {"potl index -1", 0, -1, 0, 5, std::log(2 / 0.27 + 1)},
        {"DE Linear", 1, 0, 0, 0.01, 0.06},
        {"DE Square", 1, 1, 0, 0.01, 0.0036},
        {"DE Square cap", 1, 1, 0, 2e7, 1},
        {"DE Sqrt", 1, 2, 0, 0.01, std::sqrt(0.06)},
        {"DE Log", 1, 3, 0, 0.01, 0.15 * std::log(7.0)},
        {"DE Tanh", 1, 4, 0, 0.01, std::tanh(0.06)},
        {"DE Invert", 1, 5, 0, 0.01, 1 / 1.3},
        {"DE LogLog", 1, 6, 0, 0.01, std::log(std::log(1.6) + 1)},
        {"DE Log Inv", 1, 7, 0, 0.01, std::log(2.0)},
        {"int Linear", 2, 0, 0, 0.3, 0.3},
        {"int Square", 2, 1, 0, 0.3, 0.045},
        {"int Sqrt", 2, 2, 0, 0.3, std::sqrt(1.2)},
        {"int Log", 2, 3, 0, 0.3, 2 * std::log(1.3)},
        {"int Tanh", 2, 4, 0, 0.3, std::tanh(0.15)},
        {"int Invert", 2, 5, 0, 0.3, 1.25},
        {"int LogLog", 2, 6, 0, 0.3, 2 * std::log(std::log(1.3) + 1)},
        {"int Log Inv", 2, 7, 0, 0.3, std::log(0.5 / 0.32 + 1)},
        {"int Distance base", 2, 0, 1, 0.3, 0.3},
        {"int Mean Z base", 2, 0, 2, 0.3, 0.3},
        {"int Angle base", 2, 0, 3, 0.3, 0.3},
        {"int Invert, Mean Z", 2, 5, 2, 0.3, 0.125},
    };
    for (const Row& r : rows) {
        for (bool wrap : {false, true}) {
            // Starts each run from the defaults, so a curve index or distance switch of an earlier
            // row is not carried over.
            P = defaults;
            TPixelRec p = pixel(r.Region == 2 ? 0 : 2, 0);
            if (r.Region == 0) {
                P.ExtPotlCurve = r.Index;
                p.Smooth = r.Base;
            } else if (r.Region == 1) {
                P.ExtDE = true;
                P.ExtDECurve = r.Index;
                // Only Dist changes; DistF keeps the 50 steps from pixel(), so the colour check
                // below still expects the region colour and not the boundary band.
                p.Dist = r.Base * static_cast<double>(view.Scale);
            } else {
                P.IntCurve = r.Index;
                P.IntDE = r.IntDE;
                // The four possible interior bases are all set to the same number, so IntDE alone
                // decides which is read. For 0.3 the smooth count is 75, the mean is 0.36 with
                // half its root 0.3, and the angle is -1.7, which two whole turns bring back to
                // 0.3.
                p.Smooth = r.Base / 0.004;
                p.Dist = r.Base * static_cast<double>(view.Scale);
                p.MeanZ = (2 * r.Base) * (2 * r.Base);
                p.Angle = r.Base - 2;  // raised by whole turns
            }
            P.ExtWrap = P.IntWrap = wrap;
            prepare();
            const double expected = wrap ? refWrap(r.Value) : refMirror(r.Value);
            // The position is checked first with a tight tolerance, then the shaded colour is
            // compared exactly with the table entry at that position.
            const double got = r.Region == 2 ? InteriorPosition(s, p, view) : ExteriorPosition(s, p, view);
            EXPECT_NEAR(got, expected, 1e-9) << r.Name << (wrap ? " wrap" : " mirror");
            EXPECT_EQ(shade(p), r.Region == 2 ? in(expected) : ext(expected)) << r.Name;
        }
    }
}

TEST_F(CompositorTest, InSetCurves) {
    // MeanZ 4 has the root 2, and half of it gives the base 1 for curves 1 to 6. Curve 7 measures
    // the direction of Z in quarter turns: (1,1) is 0.5 and (-1,-1) is 2.5. Curve 8 uses the
    // squared length, log(1 + 4 + 1), and curve 9 takes the smooth count as it is.
    struct Row {
        int Curve;
        double MeanZ;
        TComplex Z;
        double Smooth;
        double Value;
    } rows[] = {
        {1, 4, {}, 0, 1},
        {2, 4, {}, 0, 1},
        {3, 4, {}, 0, 0.5 * std::sqrt(2.0)},
        {4, 4, {}, 0, 2 * std::log(2.0)},
        {5, 4, {}, 0, std::tanh(1.0)},
        {5, 2000, {}, 0, 1},
        {6, 4, {}, 0, 1 / 2.2},
        {7, 0, {-1, -1}, 0, 2.5},
        {7, 0, {1, 1}, 0, 0.5},
        {8, 0, {1, 2}, 0, std::log(6.0)},
        {9, 0, {}, 0.42, 0.42},
    };
    // The density scales the curve's value. At 0.1 the largest row, 2.5, becomes 0.25, so the
    // results stay inside the unit range.
    P.SetDensity = 0.1;
    for (const Row& r : rows) {
        P.SetCurve = r.Curve;
        prepare();
        TPixelRec p = inSet(r.MeanZ);
        p.Z = r.Z;
        p.Smooth = r.Smooth;
        EXPECT_NEAR(InSetPosition(s, p), 0.1 * r.Value, 1e-12) << "curve " << r.Curve;
    }
    P.SetCurve = 0;
    prepare();
    // Curve 0 means a solid colour, and -1 says that there is no gradient position.
    EXPECT_EQ(InSetPosition(s, inSet()), -1);
}

TEST_F(CompositorTest, RegionGrid) {
    for (const Case& c : regionCases()) {
        P = defaults;
        // Clears hooks left by the previous case. That also clears the contexts, so the two the
        // texture hooks read are set again; light and relief are not hooked in these cases.
        hooks = TCompositorHooks{};
        hooks.ExtContext = hooks.IntContext = &probe;
        c.Setup(*this);
        prepare();
        EXPECT_EQ(show(shade(c.Pixel)), show(c.Expected)) << c.Name;
    }
    // The texture is read at the pixel's field angle and smooth count.
    P = defaults;
    // With a full texture share the base position drops out, but what matters here is what the
    // probe saw, not the colour.
    P.ExtTexture = 1;
    hooks.ExtTexture = extTexture;
    prepare();
    TPixelRec p = pixel(2, 5);
    p.Angle = 0.125;
    shade(p);
    EXPECT_EQ(probe.SeenAngle, 0.125);
    EXPECT_EQ(probe.SeenH, 5);
}

// The standard hooks reach the exterior and interior textures with the pass's settings.
TEST_F(CompositorTest, StandardTextureHooks) {
    // Full shares in both regions make the position the folded texture value itself, so it can be
    // compared directly with the texture functions.
    P.ExtTexture = 1;
    P.ExtPat1 = 3;
    P.ExtSkew1 = 0.4;
    P.IntTextureMix = 1;
    P.IntPattern1 = 5;
    P.IntPatFreqLat = 3;
    // The plain call, without the fixture's hooks, so the standard ones are what is being tested.
    PrepareShading(inputs, view, s);

    // The references repeat the settings given to P above. A setting added on one side has to be
    // added on the other too.
    TExteriorParams ext;
    ext.ExtPat1 = 3;
    ext.ExtSkew1 = 0.4;
    TExtTexture extRef;
    PrepareExteriorTexture(ext, false, 2, extRef);
    TInteriorParams in;
    in.IntPattern1 = 5;
    in.IntPatFreqLat = 3;
    TIntTexture intRef;
    PrepareInteriorTexture(in, 2, nullptr, nullptr, intRef);

    for (double angle : {0.1, 0.37, 0.8}) {
        for (double h : {2.5, 7.25}) {
            TPixelRec e = pixel(2, h), i = pixel(0, h);
            // One angle and two counts are not enough to separate the arguments, so a grid of
            // three angles and two heights is used for both regions.
            e.Angle = i.Angle = angle;
            EXPECT_NEAR(ExteriorPosition(s, e, view), refMirror(ExteriorTexture(extRef, angle, h)), 1e-6) << angle << " " << h;
            EXPECT_NEAR(InteriorPosition(s, i, view), refMirror(InteriorTexture(intRef, angle, h)), 1e-12) << angle << " " << h;
        }
    }
}

// Until lighting, relief and fog exist, the lit routine yields the unlit colours.
TEST_F(CompositorTest, LitWithoutLightingMatchesUnlit) {
    // Runs the whole list with the boundary placed on either side of the lighting step, which must
    // make no difference when no light hook is set.
    for (bool lightBoundary : {false, true}) {
        for (const Case& c : regionCases()) {
            P = defaults;
            hooks = TCompositorHooks{};
            hooks.ExtContext = hooks.IntContext = &probe;
            c.Setup(*this);
            P.LightBoundary = lightBoundary;
            // Sends the In Set pixels through the lit path as well; with 0 they would be left out
            // of it.
            P.LightSetCurve = 1;
            prepare();
            // Compares the two routines with each other, so Expected is not used here.
            EXPECT_EQ(show(shadeLit(c.Pixel)), show(shade(c.Pixel))) << c.Name << " LightBoundary " << lightBoundary;
        }
    }
    // The kind must select the matching function, which is compared by address.
    EXPECT_EQ(ShadeRoutine(TShadeKind::ShadePixel), &ShadePixel);
    EXPECT_EQ(ShadeRoutine(TShadeKind::ShadePixelLit), &ShadePixelLit);
    EXPECT_EQ(ShadeRoutine(TShadeKind::ShadeDepthPixel), &ShadeDepthPixel);
}

// Which pixels are lit, and where the boundary goes relative to the lighting. The light
// stand-in inverts the base colour; the fog stand-in sets green to 77.
TEST_F(CompositorTest, LitOrder) {
    const TPixelRec e = pixel(2, 5), band = pixel(2, 5, 0.35);
    TPixelRec trap = pixel(3, 0.4);
    trap.Dist = 3.0;
    trap.DistF = 3.0f;
    const double u = bandU(band);
    // An expected inverted colour means the boundary was blended before the light; a plain
    // boundary colour means it was drawn afterwards. A hidden exterior is not lit even where the
    // band covers it, whereas a trap pixel in it is lit.
    struct Row {
        const char* Name;
        bool LightBoundary;
        int BndAlpha;
        bool ShowExt;
        int LightSetCurve;
        TPixelRec Pixel;
        TColorRec Expected;
    } rows[] = {
        {"outside band", false, kBndFull, true, 0, e, invert(ext(0.2))},
        {"anti outside band", false, kBndAnti, true, 0, e, invert(c0())},
        {"band full after lighting", false, kBndFull, true, 0, band, bnd(u)},
        {"band full before lighting", true, kBndFull, true, 0, band, invert(bnd(u))},
        {"band fade after lighting", false, kBndFade, true, 0, band, refBlend(ext(0.2), 1 - u, bnd(u))},
        {"band fade before lighting", true, kBndFade, true, 0, band, invert(refBlend(ext(0.2), 1 - u, bnd(u)))},
        {"band anti after lighting", false, kBndAnti, true, 0, band, refAnti(ext(0.2), u, c0())},
        {"band anti before lighting", true, kBndAnti, true, 0, band, invert(refAnti(ext(0.2), u, c0()))},
        {"hidden exterior", false, kBndFull, false, 0, e, TColorRec{}},
        {"hidden exterior, band before lighting", true, kBndFull, false, 0, band, bnd(u)},
        {"trap in hidden exterior", false, kBndFull, false, 0, trap, invert(MakeColor(30, 7, 9))},
        {"in set unlit", false, kBndFull, true, 0, inSet(), c0()},
        {"in set lit", false, kBndFull, true, 1, inSet(), invert(c0())},
    };
    for (const Row& r : rows) {
        for (bool fog : {false, true}) {
            P = defaults;
            P.LightBoundary = r.LightBoundary;
            P.BndAlpha = r.BndAlpha;
            P.ShowRegions[1] = r.ShowExt;
            P.LightSetCurve = r.LightSetCurve;
            hooks.Light = lightInvert;
            hooks.TrapColour = trapByNumber;
            // A null hook leaves out the fog, so each row runs once without and once with it.
            hooks.Fog = fog ? fogGreen : nullptr;
            prepare();
            TColorRec expected = r.Expected;
            // Fog skips a hidden exterior, including its band, but reaches unlit In Set pixels.
            // The test goes by kind 2, which In Set pixels share, so an In Set row with a hidden
            // exterior would need its own condition.
            const bool hidden = !r.ShowExt && r.Pixel.Kind == 2;
            if (fog && !hidden) expected.G = 77;
            EXPECT_EQ(show(shadeLit(r.Pixel)), show(expected)) << r.Name << (fog ? " with fog" : "");
        }
    }
}

// The relief learns what the colour pass computed; a "Full" band before lighting keeps
// only the contour, scaled by the region's depth factor.
TEST_F(CompositorTest, LitReliefInput) {
    P.LightBoundary = true;
    // From 100 down to 60 the factor drops tenfold, from 0.02 to 0.002, so the two regions give
    // clearly different slopes.
    P.ExtDepth = 100;  // depth factor 0.02
    P.IntDepth = 60;   // 0.002
    P.ExtTexture = 0.5;
    P.FieldLines = true;
    hooks.Relief = reliefUnit;
    hooks.Light = lightShowsSlope;
    hooks.ExtTexture = extTexture;
    hooks.FieldLine = fieldAtAngle;
    prepare();

    // The relief returns slope 1; the depth factor makes it 0.02, and the light shows it as 0.02 *
    // 1000 = 20. The interior pixel below gives 2 in the same way.
    EXPECT_EQ(shadeLit(pixel(2, 5, 0.35)).B, 20);
    EXPECT_TRUE(probe.Relief.ContourOnly);
    EXPECT_EQ(probe.Relief.Region, TShadeRegion::Exterior);
    EXPECT_EQ(shadeLit(pixel(0, 75, 0.35)).B, 2);
    EXPECT_EQ(probe.Relief.Region, TShadeRegion::Interior);

    EXPECT_EQ(shadeLit(pixel(2, 5)).B, 255);  // unscaled slope 1
    EXPECT_FALSE(probe.Relief.ContourOnly);
    EXPECT_TRUE(probe.Relief.HasTexture);
    // The relief receives the raw texture value, not the one mixed half and half with the base
    // position.
    EXPECT_DOUBLE_EQ(probe.Relief.Texture, 0.9);

    TPixelRec line = pixel(0, 75);
    line.Angle = 0.5;
    shadeLit(line);
    EXPECT_TRUE(probe.Relief.HasFieldDist);
    // The hook copies the angle into the distance, so 0.5 here proves that the value from the
    // colour pass was handed on.
    EXPECT_DOUBLE_EQ(probe.Relief.FieldDist, 0.5);

    TPixelRec trap = pixel(4, 0.2);
    trap.Dist = 3.0;
    shadeLit(trap);
    EXPECT_EQ(probe.Relief.Region, TShadeRegion::Trap);
    // Kind 4 is passed on as trap number 2, counted from 1.
    EXPECT_EQ(probe.Relief.Trap, 2);

    // Band pixels are not lit when the boundary comes after the lighting.
    P.LightBoundary = false;
    prepare();
    const int calls = probe.ReliefCalls;
    shadeLit(pixel(2, 5, 0.35));
    // The probe keeps its last input, so an unchanged call count is the proof that the relief did
    // not run.
    EXPECT_EQ(probe.ReliefCalls, calls);
}

// The sign of the depth carries over to the factor, and 0 switches it off. At 100 the factor
// equals the constant C, and 40 more multiply it by ten: 0.02 becomes 0.2 at 140.
TEST_F(CompositorTest, DepthFactors) {
    struct Row {
        float Depth, C, Expected;
    } rows[] = {{0, 0.02f, 0}, {100, 0.02f, 0.02f}, {-100, 0.02f, -0.02f}, {100, 0.2f, 0.2f}, {140, 0.02f, 0.2f}};
    for (const Row& r : rows) EXPECT_NEAR(DepthFactor(r.Depth, r.C), r.Expected, 1e-6) << r.Depth;
}

TEST_F(CompositorTest, GammaTable) {
    for (float gamma : {1.0f, 2.0f, 0.5f, 8.0f, 0.1f}) {
        P.EnvMapGamma = gamma;
        prepare();
        // The stamp tells which gamma the table was built for, so it has to follow each change of
        // the setting.
        EXPECT_EQ(s.GammaStamp, gamma);
        EXPECT_FLOAT_EQ(s.Gamma[0], 0) << gamma;
        EXPECT_NEAR(s.Gamma[255], 255, 1e-3) << gamma;
        // Strict growth also holds at the extremes. At gamma 0.1 the first entries are tiny, near
        // 255 * (1/255)^10, yet must stay above 0 in float.
        for (int i = 1; i < 256; ++i) ASSERT_GT(s.Gamma[i], s.Gamma[i - 1]) << gamma << " " << i;
    }
    P.EnvMapGamma = 1;
    prepare();
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(s.Gamma[i], i, 1e-3);
    P.EnvMapGamma = 2;
    prepare();
    // The exponent is the inverse of gamma: 255 * sqrt(64 / 255) is about 127.75, just inside the
    // tolerance.
    EXPECT_NEAR(s.Gamma[64], 127.7, 0.05);
    // An unusable gamma leaves the colours as they are.
    BuildGammaTable(s, 0);
    EXPECT_NEAR(s.Gamma[64], 64, 1e-3);
}

TEST_F(CompositorTest, DepthPixels) {
    // The upper end of the depth range when no grid stretches it; the counts 1 and 1000 then map
    // to the two ends of the grey scale.
    inputs.FormulaMaxIter = 1000;
    // Checks that the three channels agree and returns one of them, so the tests below can compare
    // a single number.
    auto grey = [&](const TPixelRec& p) {
        TColorRec c;
        ShadeDepthPixel(s, p, view, c);
        EXPECT_TRUE(c.R == c.G && c.G == c.B);
        return c.R;
    };
    // PrepareShading alone gives the range of a depth map without options.
    for (bool invertOn : {false, true}) {
        prepare();
        if (invertOn) PrepareDepthRange(inputs, TDepthOptions{.Normalise = false, .Invert = true}, s);
        // Starts just outside the grey range on the side that lets the first comparison pass.
        int last = invertOn ? 256 : -1;
        // Runs from below the range to above it, so clamping at both ends is part of the ordering
        // check.
        for (double v = 0.5; v <= 2000; v *= 1.3) {
            const int g = grey(pixel(2, v));
            if (invertOn) EXPECT_LE(g, last) << v;
            else EXPECT_GE(g, last) << v;
            last = g;
        }
        EXPECT_EQ(grey(pixel(2, 1)), invertOn ? 255 : 0);
        EXPECT_EQ(grey(pixel(2, 1000)), invertOn ? 0 : 255);
        // An undefined count is treated like the low end of the range, so its grey flips with the
        // inversion.
        EXPECT_EQ(grey(pixel(2, std::numeric_limits<double>::quiet_NaN())), invertOn ? 255 : 0);
    }
    // Restores the plain range, as the last pass of the loop left the inverted one in the state.
    prepare();
    // In set pixels use the iteration count, trap pixels trap iteration + smooth count.
    TPixelRec set = inSet();
    set.Count = 1000;
    // Smooth 1 alone would give black, so white shows that the count was used.
    set.Smooth = 1;
    EXPECT_EQ(grey(set), 255);
    TPixelRec trap = pixel(3, 0.5);
    trap.TrapIter = 30;
    EXPECT_EQ(grey(trap), grey(pixel(2, 30.5)));

    // "Normalize" stretches the preview grid's range over the grey levels.
    const std::vector<TPixelRec> grid = {pixel(2, 10), pixel(2, 100), pixel(2, 50)};
    // The grid is not sorted, so the smallest and largest counts, 10 and 100, have to be searched
    // for. A count of 5, below the range, is clamped to black.
    PrepareDepthRange(inputs, TDepthOptions{.Normalise = true, .Grid = grid.data(), .GridSize = grid.size()}, s);
    EXPECT_EQ(grey(pixel(2, 10)), 0);
    EXPECT_EQ(grey(pixel(2, 100)), 255);
    EXPECT_EQ(grey(pixel(2, 5)), 0);
    // Without a grid, or with "Normalize" off, the range runs to the iteration limit.
    PrepareDepthRange(inputs, TDepthOptions{.Normalise = true}, s);
    EXPECT_EQ(grey(pixel(2, 1000)), 255);
    // The grid is passed but must be ignored with the option off, so 100 is no longer the white
    // end.
    PrepareDepthRange(inputs, TDepthOptions{.Normalise = false, .Grid = grid.data(), .GridSize = grid.size()}, s);
    EXPECT_EQ(grey(pixel(2, 1000)), 255);
    EXPECT_LT(grey(pixel(2, 100)), 255);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The gradient marker: which gradient a stored preview pixel uses, and where in it. The
// grid lookup is the window's: a position outside the grid has no gradient position.
TEST_F(CompositorTest, GradientPositionOfPreviewPixels) {
    constexpr int kWidth = 4, kHeight = 1;
    std::vector<TPixelRec> grid(kWidth * kHeight);
    auto at = [&](int column, int row) -> TPixelRec& { return grid[static_cast<size_t>(row * kWidth + column)]; };
    // Positions outside the grid are answered here with -1 before the pixel is read, so the
    // shading code is not reached for them.
    auto posAt = [&](int gradient, int column, int row) {
        if (column < 0 || row < 0 || column >= kWidth || row >= kHeight) return -1.0;
        return GradientPosAt(P, s, at(column, row), view, gradient);
    };
    at(0, 0) = pixel(2, 5);   // exterior
    at(1, 0) = pixel(0, 3);   // interior basin
    at(2, 0) = inSet();       // In Set
    at(3, 0) = pixel(4, 1);   // trap 2
    P.SetCurve = 1;
    // The In Set pixel borrows the interior gradient, so asking for that gradient must find a
    // position both in the basin pixel and in the In Set pixel.
    P.SetGrad = 1;  // "Interior"
    prepare();
    const double ext = ExteriorPosition(s, at(0, 0), view);
    EXPECT_EQ(posAt(kGradExterior, 0, 0), ext);
    // A pixel answers only for the gradient it uses; for another one the result is -1.
    EXPECT_EQ(posAt(kGradInterior, 0, 0), -1);
    EXPECT_EQ(posAt(kGradInterior, 1, 0), InteriorPosition(s, at(1, 0), view));
    EXPECT_EQ(posAt(kGradInterior, 2, 0), InSetPosition(s, at(2, 0)));
    EXPECT_EQ(PixelGradient(P, at(3, 0)), 4);
    EXPECT_EQ(posAt(kGradExterior, 9, 0), -1);  // outside the grid
    // Hidden regions and the solid In Set colour use no gradient.
    P.ShowRegions = {true, false, true};
    EXPECT_EQ(posAt(kGradExterior, 0, 0), -1);
    P.SetCurve = 0;
    EXPECT_EQ(PixelGradient(P, at(2, 0)), kGradNone);
}

}  // namespace
}  // namespace kel
