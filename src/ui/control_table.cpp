/*
 * Describes the controls of the formula and colouring pages as rows of data: name, parameter key,
 * caption, range, undo text, propagation flags, and a getter and setter that carry the value
 * between a document and the control as a long double. Small helpers build on Row() and then
 * correct the kind, so a table entry states just what is special about it. The fixed tables are
 * built on first use and returned by reference, whereas the rows for a formula's own parameters
 * are made afresh on request. Other code finds a colouring row by name through ColouringControl().
 */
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
    // One getter serves real, whole and boolean members: a flag reads as 0 or 1 and a 32-bit
    // integer converts exactly.
    return static_cast<long double>(d.P.*Member);
}
// The unused int is the descriptor's Index, which is part of the common setter signature; setters
// that cover more than one parameter make use of it.
template <auto Member>
void SetDouble(TKelDocument& d, int, long double v) {
    d.P.*Member = static_cast<double>(v);
}
// For whole-number parameters, which pass through RoundParam() instead of a plain cast that would
// cut off the fraction. The step through double loses nothing for 32-bit values.
template <auto Member>
void SetInt(TKelDocument& d, int, long double v) {
    d.P.*Member = RoundParam(static_cast<double>(v));
}

// Any value but 0 means true. Two radio buttons can share it: the one whose value is 0 stores
// false, the one whose value is 1 stores true.
template <auto Member>
void SetFlag(TKelDocument& d, int, long double v) {
    d.P.*Member = v != 0;
}

// The exterior curve belongs to the measure in use.
long double GetExtCurve(const TKelDocument& d, int) { return d.P.ExtDE ? d.P.ExtDECurve : d.P.ExtPotlCurve; }
// Must choose by the same test as GetExtCurve(), or the list would show one curve and change the
// other. The curve of the measure not in use keeps its value, so switching back to that measure
// brings it back.
void SetExtCurve(TKelDocument& d, int, long double v) {
    (d.P.ExtDE ? d.P.ExtDECurve : d.P.ExtPotlCurve) = RoundParam(static_cast<double>(v));
}
// The two turbulence amounts; index 1 (Sync checked) writes the other one too.
void SetTurbAmtTexture(TKelDocument& d, int sync, long double v) {
    d.P.TurbAmtTexture = static_cast<double>(v);
    // Copies the stored double and not v, so both amounts are bit for bit equal. With sync 1 a
    // value of 2.5 ends up in both; with sync 0 the field line amount stays as it was.
    if (sync) d.P.TurbAmtField = d.P.TurbAmtTexture;
}
// The mirror image of SetTurbAmtTexture(): whichever amount the user edits is the one that wins.
void SetTurbAmtField(TKelDocument& d, int sync, long double v) {
    d.P.TurbAmtField = static_cast<double>(v);
    if (sync) d.P.TurbAmtTexture = d.P.TurbAmtField;
}
// Checking Sync makes the field-lines amount the texture amount; unchecking keeps both.
void SetTurbSync(TKelDocument& d, int, long double v) {
    // Nothing records the Sync state itself in the document; the setter just brings the two
    // amounts together at the moment of checking.
    if (v != 0) d.P.TurbAmtField = d.P.TurbAmtTexture;
}

// The document holds two limits and Mandelmode picks one, so a single control shows a different
// number after a mode change. SetIterations() has to use the same test.
long double GetIterations(const TKelDocument& d, int) {
    return d.P.Mandelmode ? d.P.Main.MaxIterationsM : d.P.Main.MaxIterations;
}
void SetIterations(TKelDocument& d, int, long double v) {
    (d.P.Mandelmode ? d.P.Main.MaxIterationsM : d.P.Main.MaxIterations) = RoundParam(static_cast<double>(v));
}
long double GetLowBail(const TKelDocument& d, int) { return d.P.Main.LowBail; }
// Low and high bailout are kept as the exponents the user types; nothing is converted to a power
// here.
void SetLowBail(TKelDocument& d, int, long double v) { d.P.Main.LowBail = static_cast<double>(v); }
long double GetHighBail(const TKelDocument& d, int) { return d.P.Main.HighBail; }
void SetHighBail(TKelDocument& d, int, long double v) { d.P.Main.HighBail = static_cast<double>(v); }
long double GetCReal(const TKelDocument& d, int) { return d.P.Main.CReal; }
// Stored without the cast to double that the other real parameters get, as the C fields are
// offered with 18 decimals, more than a double can hold.
void SetCReal(TKelDocument& d, int, long double v) { d.P.Main.CReal = v; }
long double GetCImag(const TKelDocument& d, int) { return d.P.Main.CImag; }
void SetCImag(TKelDocument& d, int, long double v) { d.P.Main.CImag = v; }
// The index is not checked. FormulaParameterControls() sets it and keeps it below
// kMaxFormulaParams, so a descriptor made elsewhere for this getter must do the same.
long double GetParam(const TKelDocument& d, int k) { return d.P.Param[static_cast<size_t>(k)]; }
void SetParam(TKelDocument& d, int k, long double v) { d.P.Param[static_cast<size_t>(k)] = static_cast<double>(v); }

// The order is lowest, highest, step, default, decimals. Members without an argument here, such as
// Ratio and YSpeed, keep the defaults of TDragSpec and are set by the caller where needed.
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

// Both ends belong to the range. The Integer flag set here is what makes Row() choose the integer
// kind.
TDragSpec IntRange(int lo, int hi, int def, bool wrap = false) {
    TDragSpec s = Range(lo, hi, 1, def, 0, wrap);
    s.Integer = true;
    return s;
}

// The base of the row helpers. Index, Items, ItemValues and RadioValue are left at their defaults
// for the caller to fill in.
TControlDesc Row(std::string name, std::string key, std::string caption, TDragSpec drag, int group,
                 std::string undo, unsigned prop, std::string hint, long double (*get)(const TKelDocument&, int),
                 void (*set)(TKelDocument&, int, long double)) {
    TControlDesc d;
    d.Name = std::move(name);
    d.Key = std::move(key);
    d.Caption = std::move(caption);
    // The kind follows the range at first; helpers for check boxes, radio buttons and lists
    // overwrite it afterwards, because they too start from an integer range.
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
    // Unless the caller passes other flags, a colouring change is marked as a recolour.
    return Row(std::move(name), std::move(key), std::move(caption), drag, kGroupColouring, std::move(undo), prop,
               std::move(hint), get, set);
}

TControlDesc CheckRow(std::string name, std::string key, std::string caption, std::string undo, std::string hint,
                      long double (*get)(const TKelDocument&, int), void (*set)(TKelDocument&, int, long double),
                      unsigned prop = kPropRecolour) {
    // A flag is treated as a whole number from 0 to 1, so it fits the same numeric getters and
    // setters as the fields.
    TDragSpec flag = IntRange(0, 1, 0);
    TControlDesc d = ColourRow(std::move(name), std::move(key), std::move(caption), flag, std::move(undo),
                               std::move(hint), get, set, prop);
    d.Kind = TControlKind::Check;
    return d;
}

// Buttons of one group are separate rows with the same key, getter and setter but different
// values. A button stands for the state in which the parameter equals its RadioValue.
TControlDesc RadioRow(std::string name, std::string key, std::string caption, int value, std::string undo,
                      unsigned prop, std::string hint, long double (*get)(const TKelDocument&, int),
                      void (*set)(TKelDocument&, int, long double)) {
    TControlDesc d = CheckRow(std::move(name), std::move(key), std::move(caption), std::move(undo), std::move(hint),
                              get, set, prop);
    d.Kind = TControlKind::Radio;
    d.RadioValue = value;
    return d;
}

// The stored value is the position in the list, counted from 0: {"Full", "Fade", "Anti"} gives the
// range 0 to 2. Inserting or reordering items therefore changes what existing values mean; new
// items belong at the end.
TControlDesc ListRow(std::string name, std::string key, std::string caption, std::vector<std::string> items,
                     std::string undo, std::string hint, long double (*get)(const TKelDocument&, int),
                     void (*set)(TKelDocument&, int, long double)) {
    // The size has to be read before items is moved into the descriptor below.
    TDragSpec index = IntRange(0, static_cast<int>(items.size()) - 1, 0);
    TControlDesc d = ColourRow(std::move(name), std::move(key), std::move(caption), index, std::move(undo),
                               std::move(hint), get, set);
    d.Kind = TControlKind::List;
    d.Items = std::move(items);
    return d;
}

// For lists whose order is not the numbering of the parameter. Items and ItemValues run in
// parallel: in the exterior table entry 0 is "Bipyramid" and its value is 39. The range inherited
// from ListRow() counts entries, so the values must be taken from ItemValues.
TControlDesc PickRow(std::string name, std::string key, std::string caption, const TPickTable& table,
                     std::string undo, std::string hint, long double (*get)(const TKelDocument&, int),
                     void (*set)(TKelDocument&, int, long double)) {
    TControlDesc d = ListRow(std::move(name), std::move(key), std::move(caption), table.Names, std::move(undo),
                             std::move(hint), get, set);
    d.Kind = TControlKind::PickList;
    d.ItemValues = table.Values;
    return d;
}

// Shared by the exterior and interior curve lists. The position is the stored number, so a change
// of order would alter both regions in existing documents.
const std::vector<std::string> kCurves = {"Linear", "Square", "Sqrt", "Log", "Tanh", "Invert", "LogLog", "Log Inv"};
const char* const kWrapHint =
    "Make the gradient wrap around from end to end. Otherwise it reverses direction.";

}  // namespace

// Turns "Name=number, Name=number" into two parallel lists in the order of the text. Spaces before
// a name are dropped, those inside it are kept, and blank entries are skipped, so a trailing comma
// does no harm. The text after the equals sign must begin with a number, or std::stoi throws.
TPickTable ParsePickTable(const char* text) {
    TPickTable t;
    std::string s(text);
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(',', at);
        // The last entry has no comma after it and runs to the end of the text.
        if (end == std::string::npos) end = s.size();
        std::string entry = s.substr(at, end - at);
        // After the last entry this is one past the size, which ends the loop.
        at = end + 1;
        const size_t first = entry.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        entry = entry.substr(first);
        // For "Branch 1=8" the sign is found at position 8: the name is "Branch 1" and the value
        // is 8. Searching from the right would let a name contain an equals sign of its own.
        const size_t eq = entry.rfind('=');
        t.Names.push_back(entry.substr(0, eq));
        t.Values.push_back(std::stoi(entry.substr(eq + 1)));
    }
    return t;
}

// Both exterior patterns draw on this one table. It is sorted by name for the user, and the
// explicit numbers keep the stored values independent of that order, so a new pattern can be
// inserted anywhere as long as its number is unused.
const TPickTable& ExteriorPatternTable() {
    static const TPickTable t = ParsePickTable(
        "Bipyramid=39, Braid=29, Branch 1=8, Branch bend=9, Branch chain=31, Branch fork=11, Branch loop=10, "
        "Chain=30, Cross 1=23, Cross 2=33, Diamond=2, Exes=38, Octagon=34, Paving 1=16, Paving 2=17, "
        "Paving 3=18, Pyramid=1, Ring=32, Round=0, Round 2=21, Round check=22, Scales=12, Sine lat=19, "
        "Sine long=20, Smiley=35, Smileys=36, Spot 1=25, Spot 2=26, Star 4=14, Star 8=15, Stripes=37, "
        "Teardrop=27, Triangle in=3, Triangle out=4, Triangles 1=5, Triangles 2=24, Twist 1=7, Twist 2=28, "
        "Waffle=13, Wave=6");
    return t;
}

// Not interchangeable with the table for pattern 2: the same name can have another number there,
// for example "Allsorts" is 39 here and 40 there. Some names, such as "Combicons" and "Flakes",
// exist here alone.
const TPickTable& InteriorPattern1Table() {
    static const TPickTable t = ParsePickTable(
        "Allsorts=39, Bipyramid=47, Brickzag=25, Bubbles=20, Chainlink=38, Combicons=29, Crackle=21, Cross=37, "
        "Diamond=2, Dumbrand=26, Exes=46, Flakes=23, Hexballs=24, Hexcrystal=41, Netting=35, Octagon=40, "
        "Parquet 1=27, Parquet 2=28, Paving 1=14, Paving 2=15, Paving 3=16, Perlin grad=17, Perlin value=18, "
        "Pyramid=1, Rand flat=30, Rand round=31, Ring=36, Ripples=33, Round=0, Round 2=9, Scales=34, "
        "Smiley=42, Smileys=43, Spot=32, Star 4=6, Star 8=7, Stars=45, Stripes=44, Triang in=4, Triang out=3, "
        "Triangles=5, Tricrystal=22, Twist 1=12, Twist 2=13, Waffle=8, Wave clip=10, Wave full=11, Weave=19");
    return t;
}

// Adds "Agate", "Granite" and "Marble", which pattern 1 lacks. The lower numbers agree with the
// first table, but "Hexballs" is 26 here against 24 there, so a value must be read with the table
// of its own parameter.
const TPickTable& InteriorPattern2Table() {
    static const TPickTable t = ParsePickTable(
        "Agate=22, Allsorts=40, Brickzag=27, Bubbles=23, Chainlink=39, Crackle=24, Cross=38, Diamond=2, "
        "Dumbrand=28, Exes=45, Granite=21, Hexballs=26, Hexcrystal=42, Marble=20, Netting=36, Octagon=41, "
        "Parquet 1=29, Parquet 2=30, Paving 1=14, Paving 2=15, Paving 3=16, Perlin grad=17, Perlin value=18, "
        "Pyramid=1, Rand flat=31, Rand round=32, Ring=37, Ripples=34, Round=0, Round 2=9, Scales=35, "
        "Smiley=43, Smileys=44, Spot=33, Star 4=6, Star 8=7, Triang in=4, Triang out=3, Triangles=5, "
        "Tricrystal=25, Twist 1=12, Twist 2=13, Waffle=8, Wave clip=10, Wave full=11, Weave=19");
    return t;
}

// The formula's own default wins if it is above 0. Otherwise, or if the formula is not available,
// the result is 256 in Mandelbrot mode and 1024 in Julia mode.
int IterationsResetValue(int formulaId, bool mandelmode) {
    // The availability test has to come first, because the formula is created and used in the next
    // statement without a further check.
    if (FormulaAvailable(formulaId))
        if (const int n = CreateFormula(formulaId)->GetParamDefs().DefaultMaxIter; n > 0) return n;
    return mandelmode ? 256 : 1024;
}

// Rows for the iteration limit, the bailouts and C, common to the formulas. The table is built
// once and shared, so callers who need to alter a row must copy it.
const std::vector<TControlDesc>& FormulaPageControls() {
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        // The limits are powers of two, 2^2 and 2^22, twenty doublings apart. Ratio is set
        // separately because Range() has no argument for it. The default of 1024 is fixed here;
        // IterationsResetValue() gives the one that suits the formula and mode.
        TDragSpec iters = Range(4, 4194304, 2, 1024, 0);
        iters.Ratio = true;
        r.push_back(Row("dfeMaxiter", "MaxIterations", "Max iterations", iters, kGroupFormula, "Max iterations",
                        kPropDeferred | kPropJuliaOnly | kPropJuliaBasins | kPropIterationsRule, "", GetIterations,
                        SetIterations));
        // Larger numbers mean a tighter test: by the hint, 3 stands for 0.001. Negative entries
        // are allowed and give thresholds above 1.
        r.push_back(Row("dfeLowBail", "LowBail", "Low bailout", Range(-8, 40, 0.01L, 1, 2), kGroupFormula,
                        "Low bailout",
                        kPropDeferred | kPropJuliaOnly | kPropJuliaBasins | kPropOnlyJuliaOrInterior,
                        "The threshold for converging to a finite critical point. The number is an inverse "
                        "power of ten.",
                        GetLowBail, SetLowBail));
        // The opposite sense to the low bailout: the default 5 stands for 100000. The range starts
        // just above 0, so the threshold stays above 1.
        r.push_back(Row("dfeHighBail", "HighBail", "High bailout", Range(0.01L, 40, 0.001L, 5, 3), kGroupFormula,
                        "High bailout", kPropDeferred | kPropJuliaBasins,
                        "The threshold for escaping to infinity. The number is a power of ten.", GetHighBail,
                        SetHighBail));
        // The default of 0.1 applies to the real part; the imaginary part below starts from 0.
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
// Scale is derived from Zoom and both are stored, so they must change together. Code that sets
// Zoom in another way has to update Scale as well.
void SetZoom(TKelDocument& d, int, long double v) {
    d.P.Zoom = v;
    d.P.Scale = ScaleOfZoom(v);
}
long double GetCenterX(const TKelDocument& d, int) { return d.P.CenterX; }
// Like the zoom, C and the angle, this is passed on without a cast to double, since the digits
// matter at high magnification.
void SetCenterX(TKelDocument& d, int, long double v) { d.P.CenterX = v; }
long double GetCenterY(const TKelDocument& d, int) { return d.P.CenterY; }
void SetCenterY(TKelDocument& d, int, long double v) { d.P.CenterY = v; }
long double GetAngle(const TKelDocument& d, int) { return d.P.ViewAngle; }
void SetAngle(TKelDocument& d, int, long double v) { d.P.ViewAngle = v; }
long double GetFlip(const TKelDocument& d, int) { return d.P.FlipVertical ? 1 : 0; }
void SetFlip(TKelDocument& d, int, long double v) { d.P.FlipVertical = v != 0; }
long double GetInterior(const TKelDocument& d, int) { return d.P.MandelOption; }
// Stores the list position: 0 for "No", 1 for "Auto", 2 for "Yes".
void SetInterior(TKelDocument& d, int, long double v) { d.P.MandelOption = RoundParam(static_cast<double>(v)); }
// The critical point selector counts from 1; the second index is the first's pair
// partner unless one point serves both.
long double GetCritPoint(const TKelDocument& d, int) { return d.P.Main.MandelCritPoint1 + 1; }
void SetCritPoint(TKelDocument& d, int, long double v) {
    // The control counts from 1 and the document from 0, so 2 is stored as 1. The clamp turns an
    // entry below 1 into index 0.
    d.P.Main.MandelCritPoint1 = std::max(0, RoundParam(static_cast<double>(v)) - 1);
    // The second point is worked out anew on each change of the first, so it never refers to an
    // old pair.
    d.P.Main.MandelCritPoint2 = SecondCritPoint(d.P.Main.MandelCritPoint1, d.P.UseSameCP);
}
long double GetSameCP(const TKelDocument& d, int) { return d.P.UseSameCP ? 1 : 0; }
// With the first index at 1, turning the option on makes the second index 1 as well, and turning
// it off makes it 0 again. No former value needs to be remembered, as the partner can be computed.
void SetSameCP(TKelDocument& d, int, long double v) {
    d.P.UseSameCP = v != 0;
    d.P.Main.MandelCritPoint2 = SecondCritPoint(d.P.Main.MandelCritPoint1, d.P.UseSameCP);
}

// Serves check boxes and lists on the formula page, with the kind given by the caller. Unlike the
// colouring helpers it has no default for the propagation flags, which differ from row to row
// here.
TControlDesc Choice(std::string name, std::string key, std::string caption, TControlKind kind,
                    std::vector<std::string> items, std::string undo, unsigned prop, std::string hint,
                    long double (*get)(const TKelDocument&, int), void (*set)(TKelDocument&, int, long double)) {
    // A check box has no items, so its upper limit is given outright; the size of an empty list
    // less one would be -1. Items must be measured before they are moved below.
    TDragSpec s = IntRange(0, kind == TControlKind::Check ? 1 : static_cast<int>(items.size()) - 1, 0);
    TControlDesc d = Row(std::move(name), std::move(key), std::move(caption), s, kGroupFormula, std::move(undo), prop,
                         std::move(hint), get, set);
    d.Kind = kind;
    d.Items = std::move(items);
    return d;
}

}  // namespace

// Flipping the lowest bit pairs the points as 0 with 1, 2 with 3 and so on; applying it twice
// returns to the start.
int32_t SecondCritPoint(int32_t first, bool useSame) { return useSame ? first : (first ^ 1); }

// Rows for the view, the interior option and the critical points. Where a setter writes two
// parameters, the key names both, separated by a comma, and the two must be kept in agreement.
const std::vector<TControlDesc>& FormulaViewControls() {
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        // In Julia mode a view change concerns the Julia picture only (the zoom too: the
        // Mandelbrot picture keeps its own zoom).
        const unsigned view = kPropDeferred | kPropPendingView;
        // The value is a power of ten, so 3 means a magnification of 1000. The key lists Scale too
        // because SetZoom() writes it.
        TControlDesc zoom = Row("dfeZoom", "Zoom,Scale", "Zoom", Range(-8, 17, 0.001L, 0, 3), kGroupFormula, "Zoom",
                                view | kPropJuliaOnly,
                                "The magnification of the view, as a power of ten. Artifacts are likely above 16.",
                                GetZoom, SetZoom);
        r.push_back(zoom);
        TControlDesc cx = Row("dfeCenterX", "CenterX", "Center X", Range(-100000, 100000, 0.001L, 0, 18),
                              kGroupFormula, "Center X", view | kPropJuliaOnly, "", GetCenterX, SetCenterX);
        // The getter and setter of this row ignore the index, so it does not select what is read
        // or written, in contrast to the formula parameters.
        cx.Index = 1;
        r.push_back(cx);
        TControlDesc cy = Row("dfeCenterY", "CenterY", "Center Y", Range(-100000, 100000, 0.001L, 0, 18),
                              kGroupFormula, "Center Y", view | kPropJuliaOnly, "", GetCenterY, SetCenterY);
        cy.Index = 2;
        r.push_back(cy);
        // Ends at 359.9, one step short of a full turn, so that wrapping round does not offer the
        // same direction as both 0 and 360.
        TControlDesc angle = Row("dfeVPAngle", "ViewAngle", "Angle", Range(0, 359.9L, 0.1L, 0, 1, true),
                                 kGroupFormula, "View angle", view | kPropJuliaOnly,
                                 "Rotate the view around the center", GetAngle, SetAngle);
        angle.Index = 3;
        r.push_back(angle);
        // Carries kPropNow and not the deferred view flags of the rows above, though it too is
        // limited to the Julia picture.
        r.push_back(Choice("cbFlipVert", "FlipVertical", "Flip Vertical", TControlKind::Check, {}, "Flip vertical",
                           kPropNow | kPropJuliaOnly, "To flip horizontally, flip vertical and set Angle to 180.",
                           GetFlip, SetFlip));
        r.push_back(Choice("cboMandelInterior", "MandelOption", "Interior", TControlKind::List, {"No", "Auto", "Yes"},
                           "Mandelbrot Interior override", kPropDeferred | kPropOnlyMandel,
                           "Interior Override|Option to override automatic choice for interior regions", GetInterior,
                           SetInterior));
        // Two points are offered in this fixed row, in the user's counting from 1. The setter
        // changes the partner index as well, hence the second key.
        TControlDesc cp = Row("dseCriticalPt", "MandelCritPoint1,MandelCritPoint2", "Critical Pt", IntRange(1, 2, 1),
                              kGroupFormula, "Critical Pt", kPropDeferred, "Choose the starting critical point",
                              GetCritPoint, SetCritPoint);
        r.push_back(cp);
        // MandelCritPoint2 is in the key because SetSameCP() recomputes it; the first index is
        // left alone.
        r.push_back(Choice("cbUseSameCP", "UseSameCP,MandelCritPoint2", "Use Same", TControlKind::Check, {},
                           "Use Same CP", kPropDeferred, "Use a single critical point for interior regions",
                           GetSameCP, SetSameCP));
        return r;
    }();
    return rows;
}

// Unlike the fixed tables this is built for each call and returned by value, as it depends on the
// formula. An unavailable formula or one without parameters gives an empty list.
std::vector<TControlDesc> FormulaParameterControls(int formulaId) {
    std::vector<TControlDesc> r;
    if (!FormulaAvailable(formulaId)) return r;
    // Held as a local copy, so the references taken in the loop stay valid until the rows are
    // complete.
    const ParamDefs defs = CreateFormula(formulaId)->GetParamDefs();
    // Definitions beyond kMaxFormulaParams get no control, which also keeps the index used by
    // GetParam() and SetParam() within that bound.
    for (size_t k = 0; k < defs.Rows.size() && k < kMaxFormulaParams; ++k) {
        const TParamDef& p = defs.Rows[k];
        TControlDesc d;
        // Names and keys count from 1 and the index from 0: the first row is dfeP1 with key Param1
        // and index 0.
        d.Name = "dfeP" + std::to_string(k + 1);
        d.Key = "Param" + std::to_string(k + 1);
        d.Caption = p.Name;
        d.Group = kGroupFormula;
        d.UndoText = "Parameter " + p.Name;
        d.Propagation = kPropDeferred | kPropCritPoints;
        d.Get = GetParam;
        d.Set = SetParam;
        d.Index = static_cast<int>(k);
        // List values need not begin at 0. With a first value of 1 and three options the range is
        // 1 to 3, and the position in the list is the value less FirstItemValue.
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
            // A parameter is whole only if it shows no decimals and its step is a whole number of
            // at least 1. A step of 0.5 with no decimals stays real, as treating it as an integer
            // would lose the half steps; the last test also excludes a step of 0.
            const bool whole = p.DecPlaces <= 0 && p.Increment == std::floor(p.Increment) && p.Increment >= 1;
            d.Kind = whole ? TControlKind::Integer : TControlKind::Real;
            d.Drag = Range(p.MinValue, p.MaxValue, p.Increment, p.DefValue, p.DecPlaces, p.Wrap);
            d.Drag.Integer = whole;
            // A speed of 0 or less means that the formula does not specify one, and the default of
            // TDragSpec is kept.
            if (p.YSpeed > 0) d.Drag.YSpeed = p.YSpeed;
        }
        r.push_back(std::move(d));
    }
    return r;
}

// The rows of the colouring page. Their order here does not place them on screen; the row tables
// in coloring_page.cpp do that by name. To add a control, add a row here and its name there. Names
// must be unique, since a search stops at the first match, but keys may repeat where several
// controls write one parameter.
const std::vector<TControlDesc>& ColouringPageControls() {
    using P = TKelParams;
    // Built once and not changed afterwards, so the pointers given out by ColouringControl()
    // remain valid.
    static const std::vector<TControlDesc> rows = [] {
        std::vector<TControlDesc> r;
        r.push_back(ColourRow("dfeBoundary", "BndThickness", "Thickness", Range(0, 2, 0.001L, 0.7L, 3),
                              "Boundary thickness",
                              "Width of the boundary, for coloring points near the Mandelbrot/Julia set",
                              GetField<&P::BndThickness>, SetDouble<&P::BndThickness>));
        // Five decimals and a step of 0.0001, finer than the interior and In Set densities, which
        // use three.
        r.push_back(ColourRow("dfeExtDensity", "ExtDensity", "Density", Range(-100, 100, 0.0001L, 1, 5),
                              "Ext density", "The density of the exterior gradient", GetField<&P::ExtDensity>,
                              SetDouble<&P::ExtDensity>));
        // The offset is cyclic with a length of 2: stepping up from 1.999 leads back to 0. The
        // upper end is one step short of 2, so that no position appears twice. The showState()
        // method of the page passes this value on to the exterior strip.
        r.push_back(ColourRow("dfeExtOffset", "ExtOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true),
                              "Ext offset", "The starting point in the exterior gradient", GetField<&P::ExtOffset>,
                              SetDouble<&P::ExtOffset>));
        // This amount serves both texture and fibers, so its control stands among the common
        // exterior rows and remains visible in either mode.
        r.push_back(ColourRow("dfeTexture", "ExtTexture", "Amount", Range(-2, 2, 0.001L, 0, 3), "Ext amount",
                              "How much texture or fibers to add to the base color", GetField<&P::ExtTexture>,
                              SetDouble<&P::ExtTexture>));
        r.push_back(ColourRow("dfePatPower", "ExtPatPower", "Power", Range(-20, 20, 0.01L, 0, 2), "Ext power",
                              "Adjust the power curve of the texture/fibers pattern", GetField<&P::ExtPatPower>,
                              SetDouble<&P::ExtPatPower>));
        // The ends are left out on purpose: the value stays strictly between -1 and 1.
        r.push_back(ColourRow("dfeExtClip", "ExtClip", "Clip", Range(-0.999L, 0.999L, 0.001L, 0, 3), "Ext clip",
                              "Cut holes in texture or fibers to show the base color", GetField<&P::ExtClip>,
                              SetDouble<&P::ExtClip>));
        r.push_back(ColourRow("dfePatSkew1", "ExtSkew1", "Skew 1", Range(-10, 10, 0.001L, 0, 3), "Ext skew 1",
                              "Skew pattern 1. Use whole values for branching patterns.",
                              GetField<&P::ExtSkew1>, SetDouble<&P::ExtSkew1>));
        r.push_back(ColourRow("dfePatSkew2", "ExtSkew2", "Skew 2", Range(-10, 10, 0.001L, 0, 3), "Ext skew 2",
                              "Skew pattern 2. Use whole values for branching patterns.",
                              GetField<&P::ExtSkew2>, SetDouble<&P::ExtSkew2>));
        // Frequencies of the exterior texture are whole numbers from 1 up, whereas the interior
        // ones are real and may be negative.
        r.push_back(ColourRow("dsePatFreqR", "ExtFreqR", "Freq lat", IntRange(1, 16, 1), "Ext freq lat",
                              "Pattern 2 frequency in latitude (potential direction)",
                              GetField<&P::ExtFreqR>, SetInt<&P::ExtFreqR>));
        r.push_back(ColourRow("dsePatFreqPhi", "ExtFreqLong", "Freq long", IntRange(1, 16, 1), "Ext freq long",
                              "Pattern 2 frequency in longitude (angular direction)",
                              GetField<&P::ExtFreqLong>, SetInt<&P::ExtFreqLong>));
        // The value is not limited to the stretch from sum at 0 to maximum at 1; it may go beyond
        // both ends, from -2 to 2.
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
        // The sign has a meaning of its own, mirror continuity, so code that handles the frequency
        // must not drop it. The step is 0.01 here against 0.001 for the latitude.
        r.push_back(ColourRow("dfeIntPatFreqLong", "IntPatFreqLong", "Freq long", Range(-1000, 1000, 0.01L, 4, 2), "Interior freq long",
                              "Pattern frequency in longitude (angular direction). Set negative for mirror continuity. ",
                              GetField<&P::IntPatFreqLong>, SetDouble<&P::IntPatFreqLong>));
        r.push_back(ColourRow("dfeIntPatPower", "IntPatPower", "Power", Range(-20, 20, 0.01L, 0, 2), "Interior power",
                              "Adjust the power curve of the texture",
                              GetField<&P::IntPatPower>, SetDouble<&P::IntPatPower>));
        // Size and sign carry two separate settings: both 3 and -3 ask for three extra octaves,
        // but with -3 the rotation applies to the extra ones alone. At 0 there are none.
        r.push_back(ColourRow("dseIntOctaves", "IntOctaves", "Octaves", IntRange(-6, 6, 0), "Interior octaves",
                              "Number of extra octaves of pattern 1. Set negative to rotate only extra octaves.",
                              GetField<&P::IntOctaves>, SetInt<&P::IntOctaves>));
        // Values below 1 are allowed, so extra octaves can be coarser than the first; the
        // turbulence ratio further down does not permit that.
        r.push_back(ColourRow("dfeIntOctRatio", "IntOctRatio", "Ratio", Range(0.01L, 8, 0.01L, 2, 2), "Interior ratio",
                              "The frequency ratio for octaves",
                              GetField<&P::IntOctRatio>, SetDouble<&P::IntOctRatio>));
        // Again the sign is a switch, here for absolute values of the pattern, and the size is the
        // attenuation.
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
        // Whole degrees with wrap: 359 is followed by 0, which makes 360 different settings.
        r.push_back(ColourRow("dseIntRotate", "IntRotate", "Rotate", IntRange(0, 359, 0, true), "Interior rotate",
                              "Rotate the pattern, or only extra octaves if Octs is negative",
                              GetField<&P::IntRotate>, SetInt<&P::IntRotate>));
        r.push_back(ColourRow("dfeIntPat2Amt", "IntPat2Amt", "Pattern 2 amt", Range(-9.99L, 9.99L, 0.001L, 0, 3), "Interior pattern 2 amt",
                              "Amount of pattern 2 to blend with pattern 1",
                              GetField<&P::IntPat2Amt>, SetDouble<&P::IntPat2Amt>));
        // The default is 1, the same frequency as pattern 1; a negative value selects absolute
        // values.
        r.push_back(ColourRow("dfeIntPat2Freq", "IntPat2Freq", "Pattern 2 freq", Range(-99, 99, 0.01L, 1, 2), "Interior pattern 2 freq",
                              "Relative frequency of pattern 2. Set negative to use absolute values.",
                              GetField<&P::IntPat2Freq>, SetDouble<&P::IntPat2Freq>));
        r.push_back(ColourRow("dseNumFldlines", "FldNumber", "Number", IntRange(1, 256, 4), "Field lines No.",
                              "Number of field lines",
                              GetField<&P::FldNumber>, SetInt<&P::FldNumber>));
        r.push_back(ColourRow("dseFldPhase", "FldPhase", "Phase", IntRange(0, 359, 0, true), "Field lines phase",
                              "Rotate the starting angle for field lines",
                              GetField<&P::FldPhase>, SetInt<&P::FldPhase>));
        // The control is called dfeFldRotate but edits FldTwist. Look-ups on the page go by the
        // control name, the parameter is known by the key, and the two need not resemble each
        // other.
        r.push_back(ColourRow("dfeFldRotate", "FldTwist", "Twist", Range(-100, 100, 0.00001L, 0, 5), "Field lines twist",
                              "Twist field lines into spirals around their endpoints. The rate depends on how fast the potential varies.",
                              GetField<&P::FldTwist>, SetDouble<&P::FldTwist>));
        // One number covers two shapes: positive values modulate by a sine, negative ones by a
        // square wave, and the default 0 does neither.
        r.push_back(ColourRow("dfeFldThMod", "FldThickMod", "Thick mod", Range(-100, 100, 0.0001L, 0, 4), "Field lines thick mod",
                              "Modulate the thickness along each fieldline (positive for sine; negative for square wave)",
                              GetField<&P::FldThickMod>, SetDouble<&P::FldThickMod>));
        // Works on the twist direction, so it shows no effect while FldTwist is at its default of
        // 0.
        r.push_back(ColourRow("dfeFldWave", "FldWave", "Wave", Range(-100, 100, 0.0001L, 0, 4), "Field lines wave",
                              "Add oscillation to the twist direction (when Twist is not 0)",
                              GetField<&P::FldWave>, SetDouble<&P::FldWave>));
        // The lower limit is above 0, so a field line keeps some width; turning field lines off is
        // the task of cbIntFldlines.
        r.push_back(ColourRow("dfeFldThickness", "FldThickness", "Thickness", Range(0.01L, 2, 0.01L, 0.25L, 2), "Field lines thickness",
                              "Thickness of each field line. Set to 1.01 for continuity.",
                              GetField<&P::FldThickness>, SetDouble<&P::FldThickness>));
        // Both ends stop 0.001 short, which keeps the value strictly between 0 and 1.
        r.push_back(ColourRow("dfeFldTransition", "FldTransition", "Transition", Range(0.001L, 0.999L, 0.001L, 0.95L, 3), "Field lines transition",
                              "The hardness of the field line edges. Set small for mostly transparent.",
                              GetField<&P::FldTransition>, SetDouble<&P::FldTransition>));
        r.push_back(ColourRow("dfeFldDensityLat", "FldDensityLat", "D wide", Range(-100, 100, 0.001L, 1, 3), "Field lines density wide",
                              "The gradient density across the field lines",
                              GetField<&P::FldDensityLat>, SetDouble<&P::FldDensityLat>));
        // The default 0 suits the first two field line patterns; by the hint of cboFldPattern the
        // others need a value other than 0 here.
        r.push_back(ColourRow("dfeFldDensityLong", "FldDensityLong", "D long", Range(-1000, 1000, 0.001L, 0, 3), "Field lines density long",
                              "Density along the field lines (Gradient density for centered/linear, else pattern density)",
                              GetField<&P::FldDensityLong>, SetDouble<&P::FldDensityLong>));
        r.push_back(ColourRow("dseFldPatFreq", "FldPatFreq", "Pattern freq", IntRange(1, 32, 1), "Field lines freq",
                              "How many pattern repetitions across each field line.",
                              GetField<&P::FldPatFreq>, SetInt<&P::FldPatFreq>));
        // Same cyclic range as the exterior offset, applied to the field line gradient and its
        // strip.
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
        // This row and the other In Set rows are greyed by showState() while SetCurve is 0; their
        // values are kept meanwhile.
        r.push_back(ColourRow("dfeSetDensity", "SetDensity", "Density", Range(-100, 100, 0.001L, 1, 3),
                              "In Set density", "The density of the In Set gradient", GetField<&P::SetDensity>,
                              SetDouble<&P::SetDensity>));
        r.push_back(ColourRow("dfeSetOffset", "SetOffset", "Offset", Range(0, 1.999L, 0.001L, 0, 3, true),
                              "In Set offset", "The starting point in the In Set gradient", GetField<&P::SetOffset>,
                              SetDouble<&P::SetOffset>));
        // Passes kPropNow in place of the usual recolour, since the Mean Z is gathered during
        // iteration and a new interval needs new iterations.
        r.push_back(ColourRow("dseMeanZStep", "SetMeanZIter", "Mean Z per", IntRange(1, 16, 1), "Mean z per",
                              "How many iterations between contributions to the Mean Z (changing this restarts "
                              "the preview)",
                              GetField<&P::SetMeanZIter>, SetInt<&P::SetMeanZIter>, kPropNow));

        // Boundary.
        r.push_back(ListRow("cboBndAlpha", "BndAlpha", "Alpha", {"Full", "Fade", "Anti"}, "Boundary alpha mode",
                            "Boundary effect", GetField<&P::BndAlpha>, SetInt<&P::BndAlpha>));

        // Exterior.
        r.push_back(RadioRow("rbExtTexture", "ExtFibers", "Texture", 0, "Ext texture", kPropRecolour,
                             "Textures are combinations of patterns in a grid based on potential and field angle",
                             GetField<&P::ExtFibers>, SetFlag<&P::ExtFibers>));
        // The two buttons of this pair differ in cost: going to fibers restarts the preview, as
        // fibers are computed while iterating, but going back to texture is a recolour.
        r.push_back(RadioRow("rbExtFibers", "ExtFibers", "Fibers", 1, "Ext fibers", kPropNow | kPropJuliaOnly,
                             "Fibers are threads radiating from the set. Changing fiber parameters restarts the "
                             "preview.",
                             GetField<&P::ExtFibers>, SetFlag<&P::ExtFibers>));
        // A switch for the gradient's behaviour at its ends, also passed to the exterior strip by
        // showState().
        r.push_back(CheckRow("cbExtGradWrap", "ExtWrap", "Wrap", "Ext wrap", kWrapHint, GetField<&P::ExtWrap>,
                             SetFlag<&P::ExtWrap>));
        r.push_back(RadioRow("rbExtPotl", "ExtDE", "Potential", 0, "Ext potential", kPropRecolour,
                             "Potential is the number of iterations to escape to the High Bailout, smoothed into a "
                             "continuous field",
                             GetField<&P::ExtDE>, SetFlag<&P::ExtDE>));
        // Shares ExtDE with the button above. Choosing a measure also changes which curve
        // parameter cboExtCurve shows.
        r.push_back(RadioRow("rbExtDE", "ExtDE", "Distance", 1, "Ext distance", kPropRecolour,
                             "The estimated distance from the Julia/Mandelbrot set", GetField<&P::ExtDE>,
                             SetFlag<&P::ExtDE>));
        // Uses its own getter and setter because two parameters lie behind this one list. Eight
        // curves give the range 0 to 7.
        r.push_back(ListRow("cboExtCurve", "ExtPotlCurve", "Curve", kCurves, "Ext curve",
                            "Transform the curvature of the potential or distance field", GetExtCurve, SetExtCurve));
        r.push_back(CheckRow("cbPatPowerMid", "ExtPatPowerMid", "Mid", "Ext power mid",
                             "Use the midpoint as the zero level for the power curve", GetField<&P::ExtPatPowerMid>,
                             SetFlag<&P::ExtPatPowerMid>));
        // Exterior texture.
        r.push_back(CheckRow("cbShift1", "ExtAlt1", "Alt", "Ext alt 1",
                             "Shift the phase of alternating bands of pattern 1", GetField<&P::ExtAlt1>,
                             SetFlag<&P::ExtAlt1>));
        r.push_back(CheckRow("cbShift2", "ExtAlt2", "Alt", "Ext alt 2",
                             "Shift the phase of alternating bands of pattern 2", GetField<&P::ExtAlt2>,
                             SetFlag<&P::ExtAlt2>));
        // Fifteen shapes, stored by position as 0 to 14, so "Sine 1" is 0 and "Bubble 2" is 14.
        r.push_back(ListRow("cboExtWave", "ExtWaveType", "Wave type",
                            {"Sine 1", "Sine 4", "Sine 8", "Dome", "Pinch", "Triangle 1", "Triangle 2", "Swirl",
                             "Vortex", "Stretch 1", "Stretch 2", "Balloon 1", "Balloon 2", "Bubble 1", "Bubble 2"},
                            "Ext wave type", "The shape of the waves", GetField<&P::ExtWaveType>,
                            SetInt<&P::ExtWaveType>));
        r.push_back(CheckRow("cbFlipTexture", "ExtFlipTexture", "Invert", "Ext invert texture",
                             "Invert patterns before mixing", GetField<&P::ExtFlipTexture>,
                             SetFlag<&P::ExtFlipTexture>));
        // Goes through PickRow() because the list is sorted by name: "Round" stands well down the
        // list but is stored as 0.
        r.push_back(PickRow("clbExtPattern1", "ExtPat1", "Pattern 1", ExteriorPatternTable(), "Ext pattern 1", "",
                            GetField<&P::ExtPat1>, SetInt<&P::ExtPat1>));
        r.push_back(PickRow("clbExtPattern2", "ExtPat2", "Pattern 2", ExteriorPatternTable(), "Ext pattern 2", "",
                            GetField<&P::ExtPat2>, SetInt<&P::ExtPat2>));
        // Exterior fibers: computed while iterating, so they restart (where they apply).
        const unsigned fiber = kPropDeferred | kPropJuliaOnly | kPropOnlyJuliaOrDegree2;
        // The flags in fiber are passed as the last argument to replace the recolour default; a
        // new fiber row without them would not restart the iteration. The range ends just below 1.
        r.push_back(ColourRow("dfeFiberMerge", "FiberMerge", "Merge", Range(0, 0.999L, 0.001L, 0, 3), "Fibers merge",
                              "How much to merge the fibers smoothly through all the iterations",
                              GetField<&P::FiberMerge>, SetDouble<&P::FiberMerge>, fiber));
        r.push_back(ColourRow("dfeFiberDensity", "FiberDensity", "Density", Range(0.01L, 8, 0.001L, 1, 3),
                              "Fibers density", "How many strands per fiber", GetField<&P::FiberDensity>,
                              SetDouble<&P::FiberDensity>, fiber));
        r.push_back(ColourRow("dfeFiberShear", "FiberShear", "Shear", Range(0, 10, 0.01L, 1, 2), "Fibers shear",
                              "Splays or narrows the fibers, depending on other settings", GetField<&P::FiberShear>,
                              SetDouble<&P::FiberShear>, fiber));
        // CheckRow() takes the same closing argument, so the fiber check boxes follow the fiber
        // fields in how their changes spread.
        r.push_back(CheckRow("cbFiberSin", "FiberSine", "Sine", "Fibers sine", "Shift the fibers off-center",
                             GetField<&P::FiberSine>, SetFlag<&P::FiberSine>, fiber));
        r.push_back(CheckRow("cbFiberAltFlip", "FiberAltFlip", "Alt Flip", "Fibers alt flip",
                             "Invert the phase of the fibers in alternate iteration bands",
                             GetField<&P::FiberAltFlip>, SetFlag<&P::FiberAltFlip>, fiber));
        r.push_back(CheckRow("cbFiberSmooth", "FiberSmooth", "Smooth", "Fibers smooth",
                             "Use smoother interpolation between iterations", GetField<&P::FiberSmooth>,
                             SetFlag<&P::FiberSmooth>, fiber));
        // The default of 1 leaves the fiber frequency the same in alternate bands.
        r.push_back(ColourRow("dfeFiberAltFreq", "FiberAltFreq", "Alt freq", Range(0, 10, 0.1L, 1, 1),
                              "Fibers alt freq", "Adjust the fiber frequency (density) for alternate iteration bands",
                              GetField<&P::FiberAltFreq>, SetDouble<&P::FiberAltFreq>, fiber));

        // Interior.
        r.push_back(CheckRow("cbIntGradWrap", "IntWrap", "Wrap", "Interior wrap", kWrapHint, GetField<&P::IntWrap>,
                             SetFlag<&P::IntWrap>));
        // Basins: the mask range follows the number of basins found (0 until then).
        r.push_back(ColourRow("dseBasinFldMask", "BasinFldMask", "Hide Field lines", IntRange(0, 0, 0),
                              "Hide Field lines",
                              "Basin to hide field lines (positive) or show field lines (negative)",
                              GetField<&P::BasinFldMask>, SetInt<&P::BasinFldMask>));
        // Starts with the empty range 0 to 0, which setBasinCount() on the page widens. After a
        // count of 3, for example, 2 hides the texture in basin 2 and -2 shows it.
        r.push_back(ColourRow("dseBasinTextMask", "BasinTextMask", "Hide Texture", IntRange(0, 0, 0), "Hide Texture",
                              "Basin to hide texture (positive) or show texture (negative)",
                              GetField<&P::BasinTextMask>, SetInt<&P::BasinTextMask>));
        // The interior has a single curve parameter for its base types, so the plain field getter
        // is enough here, in contrast to the exterior curve.
        r.push_back(ListRow("cboIntCurve", "IntCurve", "Curve", kCurves, "Interior curve",
                            "Transform the curvature of the base coloring", GetField<&P::IntCurve>,
                            SetInt<&P::IntCurve>));
        // IntDE is a number with four values, 0 "Potential" to 3 "Angle", and not a flag like
        // ExtDE. It therefore needs SetInt, since SetFlag would reduce the last two to 1.
        r.push_back(ListRow("cboIntBaseType", "IntDE", "Base type", {"Potential", "Distance", "Mean Z", "Angle"},
                            "Interior base type", "Interior Base coloring type", GetField<&P::IntDE>,
                            SetInt<&P::IntDE>));
        // Interior texture.
        r.push_back(CheckRow("cbIntShift1", "IntShift1", "Alt", "Interior alt",
                             "Shift alternate rows of longitude by 180 degrees. Only good for symmetric patterns.",
                             GetField<&P::IntShift1>, SetFlag<&P::IntShift1>));
        r.push_back(CheckRow("cbIntPatPowerMid", "IntPatPowerMid", "Mid", "Interior power mid",
                             "Use the midpoint as the zero level for the power curve", GetField<&P::IntPatPowerMid>,
                             SetFlag<&P::IntPatPowerMid>));
        // RowGrid() on the page measures a check box with this same caption to set the width of
        // the check box column, so a new caption should be changed in both places.
        r.push_back(CheckRow("cbIntAgate", "IntAgate", "Agate", "Interior agate",
                             "Fold texture into bands along potential", GetField<&P::IntAgate>,
                             SetFlag<&P::IntAgate>));
        r.push_back(PickRow("clbIntPattern1", "IntPattern1", "Pattern 1", InteriorPattern1Table(), "Interior pattern 1",
                            "Pattern 1 for the base texture.", GetField<&P::IntPattern1>, SetInt<&P::IntPattern1>));
        // Takes the second interior table, whose numbering differs from that of pattern 1;
        // swapping the tables would attach wrong names to stored values.
        r.push_back(PickRow("clbIntPattern2", "IntPattern2", "Pattern 2", InteriorPattern2Table(), "Interior pattern 2",
                            "Pattern 2 for the base texture.", GetField<&P::IntPattern2>, SetInt<&P::IntPattern2>));
        // Field lines.
        r.push_back(CheckRow("cbIntFldlines", "FieldLines", "Coloring", "Field lines coloring",
                             "Use the field lines for coloring", GetField<&P::FieldLines>, SetFlag<&P::FieldLines>));
        r.push_back(CheckRow("cbFldGradWrap", "FldWrap", "Wrap", "Field lines wrap", kWrapHint, GetField<&P::FldWrap>,
                             SetFlag<&P::FldWrap>));
        // A plain list, so the number is the position: "Marble" is 17 here but 20 in the table for
        // interior pattern 2. Pattern numbers must not be carried from one parameter to the other.
        // "Centered" and "Linear" have to stay first, as the hint refers to them by position.
        r.push_back(ListRow("cboFldPattern", "FldPattern", "Pattern",
                            {"Centered", "Linear", "Round", "Pyramid", "Diamond", "Triang out", "Triang in",
                             "Triangles", "Star 4", "Star 8", "Waffle", "Round 2", "Wave", "Twist", "Paving 1",
                             "Paving 2", "Paving 3", "Marble", "Granite", "Agate", "Bubbles", "Crackle",
                             "Tricrystal", "Flakes", "Crackpot", "Ripples", "Octagon", "Smiley", "Smileys"},
                            "Field lines pattern",
                            "Pattern for the field lines. All except the first two need D Long set non-zero.",
                            GetField<&P::FldPattern>, SetInt<&P::FldPattern>));
        // Turbulence.
        r.push_back(ColourRow("dfeTurbAmtBase", "TurbAmtBase", "Base color", Range(-99, 99, 0.001L, 0, 3),
                              "Turbulence base color",
                              "|How much to perturb the base coloring. The first 4 patterns don't affect Base "
                              "coloring.",
                              GetField<&P::TurbAmtBase>, SetDouble<&P::TurbAmtBase>));
        // Stored by position, 0 to 20. The hints here and on the base colour amount speak of the
        // first four patterns, which are the values 0 to 3, so their places are fixed.
        r.push_back(ListRow("cboTurbPattern1", "TurbPattern1", "Pattern",
                            {"Sine lat", "Triangle lat", "Dome lat", "Pleat long", "Pleat lat", "Sine long",
                             "Triangle long", "Dome long", "Spots1", "Spots2", "Spots3", "Parquet", "Vortex1",
                             "Vortex2", "Spin", "Gnarl", "Perlin", "Value", "Drips", "Chips", "Bubbles"},
                            "Turbulence pattern",
                            "The pattern for the turbulence. The first 4 do not affect Base color.",
                            GetField<&P::TurbPattern1>, SetInt<&P::TurbPattern1>));
        // Has to be positive, whereas the longitude frequency below may be 0 or negative, the sign
        // there selecting mirror continuity.
        r.push_back(ColourRow("dfeTurbFreqLat", "TurbFreqLat", "Freq lat", Range(0.001L, 999, 0.001L, 1, 3),
                              "Turbulence freq lat", "Pattern frequency in latitude (potential direction)",
                              GetField<&P::TurbFreqLat>, SetDouble<&P::TurbFreqLat>));
        r.push_back(ColourRow("dfeTurbFreqLong", "TurbFreqLong", "Freq long", Range(-1000, 1000, 0.01L, 4, 2),
                              "Turbulence freq long",
                              "Pattern frequency in longitude (angular direction). Set negative for mirror "
                              "continuity.",
                              GetField<&P::TurbFreqLong>, SetDouble<&P::TurbFreqLong>));
        // Starts at 0 and has no negative half, because turbulence has no separate rotation for
        // extra octaves.
        r.push_back(ColourRow("dseTurbOctaves", "TurbOctaves", "Octaves", IntRange(0, 8, 0), "Turbulence octaves",
                              "Number of extra octaves of the pattern.", GetField<&P::TurbOctaves>,
                              SetInt<&P::TurbOctaves>));
        r.push_back(ColourRow("dfeTurbOctRough", "TurbOctRough", "Roughness", Range(-2, 2, 0.01L, 0.5L, 2),
                              "Turbulence roughness",
                              "The attenuation of extra octaves. Higher values make rougher patterns.",
                              GetField<&P::TurbOctRough>, SetDouble<&P::TurbOctRough>));
        // The lower limit of 1.01 makes every further octave finer than the one before it: with
        // the default 2 the frequencies run 1, 2, 4, 8.
        r.push_back(ColourRow("dfeTurbOctRatio", "TurbOctRatio", "Ratio", Range(1.01L, 8, 0.01L, 2, 2),
                              "Turbulence ratio", "The frequency ratio for octaves", GetField<&P::TurbOctRatio>,
                              SetDouble<&P::TurbOctRatio>));
        // Reads like any other field but writes through a setter that heeds the index. The page
        // sets that index to 1 in prepareEdit() while Sync is checked, so the table row itself
        // stays the same in both states.
        r.push_back(ColourRow("dfeTurbAmtTexture", "TurbAmtTexture", "Texture", Range(-99, 99, 0.001L, 0, 3),
                              "Turbulence texture", "How much to perturb the texture.",
                              GetField<&P::TurbAmtTexture>, SetTurbAmtTexture));
        r.push_back(ColourRow("dfeTurbAmtField", "TurbAmtField", "Field lines", Range(-99, 99, 0.001L, 0, 3),
                              "Turbulence field lines", "How much to perturb the field lines.",
                              GetField<&P::TurbAmtField>, SetTurbAmtField));
        // There is no getter, since no parameter holds the Sync state; code that reads values
        // through these rows must test for null. The key is TurbAmtField because that is the
        // parameter the setter writes.
        r.push_back(CheckRow("cbTurbFldSync", "TurbAmtField", "Sync", "Turbulence sync",
                             "Synchronize Field Line and Texture amounts.", nullptr, SetTurbSync));

        // In Set.
        r.push_back(CheckRow("cbSetGradWrap", "SetGradWrap", "Wrap", "In Set wrap", kWrapHint,
                             GetField<&P::SetGradWrap>, SetFlag<&P::SetGradWrap>));
        // "Solid color" must remain at position 0: showState() tests SetCurve against 0 to grey
        // the dependent controls.
        r.push_back(ListRow("cboSetCurve", "SetCurve", "Curve",
                            {"Solid color", "Mean linear", "Mean square", "Mean sqrt", "Mean log", "Mean tanh",
                             "Mean invert", "Angle", "Final log", "Custom"},
                            "In Set curve",
                            "In Set coloring type/curve|Solid color uses first Boundary color. Others vary colors "
                            "within the set region.",
                            GetField<&P::SetCurve>, SetInt<&P::SetCurve>));
        // The order is that of this list, Exterior first and Boundary last, and differs from the
        // order of the strips on the page, so the position should not be taken for a place in
        // kStrips.
        r.push_back(ListRow("cboSetGrad", "SetGrad", "Gradient", {"Exterior", "Interior", "Field ln", "Boundary"},
                            "In Set gradient", "The gradient to use with In Set coloring", GetField<&P::SetGrad>,
                            SetInt<&P::SetGrad>));
        return r;
    }();
    return rows;
}

// A linear search for an exact name, with null for an unknown one. The result points into the
// shared table and stays valid after the call; copy the row before changing it.
const TControlDesc* ColouringControl(const std::string& name) {
    for (const TControlDesc& d : ColouringPageControls())
        if (d.Name == name) return &d;
    return nullptr;
}

}  // namespace kel
