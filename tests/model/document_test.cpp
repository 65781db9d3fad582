/*
 * Checks the starting values of parameters and documents, comparison and copying by value, the
 * three resets, and the mapping from pixels to the plane. The edit and reset suites are tables of
 * functions: a case changes a document, and whole documents are then compared, so a key changed by
 * mistake shows as well as one forgotten. The view tests pass scale, centre, angle and flip to
 * MakeView and examine the points and offsets that come out. Each test builds its own objects, so
 * the order of tests does not matter.
 */
#include "model/document.h"
#include "model/view.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

// The expected values are written out as numbers, so a changed default fails here even when the
// rest of the program agrees with it.
TEST(ParameterSet, DefaultsAreThoseOfTheControls) {
    const TKelParams p;
    EXPECT_EQ(p.Main.MaxIterations, 1024);
    EXPECT_EQ(p.Main.MaxIterationsM, 256);
    EXPECT_DOUBLE_EQ(p.Main.LowBail, 1.0);
    EXPECT_DOUBLE_EQ(p.Main.HighBail, 5.0);
    EXPECT_EQ(p.Main.MandelCritPoint2, 1);
    EXPECT_EQ(p.Thumb.MaxIterations, 256);
    EXPECT_DOUBLE_EQ(p.Thumb.LowBail, 1.0);
    EXPECT_DOUBLE_EQ(p.Thumb.HighBail, 2.0);
    EXPECT_EQ(p.MandelOption, 1);  // interior detection "Auto"
    EXPECT_DOUBLE_EQ(p.BndThickness, 0.7);
    EXPECT_EQ(p.FldNumber, 4);
    EXPECT_DOUBLE_EQ(p.FldTransition, 0.95);
    EXPECT_EQ(p.SetGrad, 1);
    EXPECT_TRUE(p.FiberSmooth);
    EXPECT_DOUBLE_EQ(p.OT[11].OTScale, 0.2);
    EXPECT_TRUE(p.OT[3].OTClipCT);
    // Compared as float, because 1.33 has no exact binary form and its float and double values
    // differ.
    EXPECT_FLOAT_EQ(p.Mats[2].IOR, 1.33f);
    EXPECT_EQ(p.ExtClipMaterial, 2);
    EXPECT_EQ(p.IntContour, 1);
    // The view a reset returns to: zoom 0, centred, upright.
    EXPECT_EQ(p.Zoom, 0);
    // Zoom and Scale are two keys for one setting, so a default for one has to match the other;
    // zoom 0 means a scale of 2.5.
    EXPECT_EQ(p.Scale, ScaleOfZoom(0));
    EXPECT_EQ(p.CenterX, 0);
    EXPECT_EQ(p.CenterY, 0);
    EXPECT_EQ(p.ViewAngle, 0);
    EXPECT_FALSE(p.FlipVertical);
}

// The three resets run one after another on the same object, so each group of checks also shows
// what the earlier resets left alone.
TEST(ParameterSet, ResetsRestoreTheirGroupsOnly) {
    TKelParams p;
    p.ExtDensity = 7;
    p.OT[4].OTShape = 12;
    p.OT[4].OTDepth = 5;
    p.FOV = 90;
    p.ExtBump = 3;  // kept by the lighting reset
    p.Lights[0].Intensity = 55;
    p.Mats[1].Diffuse = 1;
    p.Main.MaxIterations = 77;
    // Splits each trap: the shape goes from 12 back to 0, while the depth of 5 counts as lighting
    // and stays until the next reset.
    p.resetColouring();
    EXPECT_DOUBLE_EQ(p.ExtDensity, 1);
    EXPECT_EQ(p.OT[4].OTShape, 0);
    EXPECT_FLOAT_EQ(p.OT[4].OTDepth, 5);
    // Now the trap depth returns to 100 and the intensity of light 0 to 0, but ExtBump keeps its
    // 3.
    p.resetLighting();
    EXPECT_FLOAT_EQ(p.FOV, 30);
    EXPECT_FLOAT_EQ(p.ExtBump, 3);
    EXPECT_FLOAT_EQ(p.OT[4].OTDepth, 100);
    EXPECT_FLOAT_EQ(p.Lights[0].Intensity, 0);
    p.resetMaterials();
    EXPECT_FLOAT_EQ(p.Mats[1].Diffuse, 70);
    // The iteration limit belongs to none of the three groups, so it must survive all of them.
    EXPECT_EQ(p.Main.MaxIterations, 77);
}

// The gradient `g` has two nodes: `atZero` at 0 and `atOne` at 1.
void expectTwoColours(const TGradientSrc& g, TColorRec atZero, TColorRec atOne, const std::string& name) {
    // Adds the gradient's name to a failure below; the helper is called in loops, where the line
    // alone would not tell which gradient was wrong.
    SCOPED_TRACE(name);
    // A failed ASSERT returns from this helper only. It keeps node(1) from being read in a shorter
    // gradient, and the caller goes on with the next one.
    ASSERT_EQ(g.count(), 2);
    EXPECT_EQ(g.node(0).Pos, 0.0f);
    EXPECT_EQ(g.node(1).Pos, 1.0f);
    // The same colours are checked again through the lookup table: fraction 0 must give exactly
    // the first node's colour and fraction 1 the last one's, with no blending at the ends.
    TFGradient table(kSmallGradientSize, &g);
    table.Refresh();
    EXPECT_EQ(table.LookupFrac(0), atZero);
    EXPECT_EQ(table.LookupFrac(1), atOne);
}

TEST(Document, NewDocumentHasTheDefaultGradients) {
    const TKelDocument doc;
    const TColorRec black = MakeColor(0, 0, 0), white = MakeColor(255, 255, 255), grey = MakeColor(128, 128, 128);
    expectTwoColours(doc.ExtGradient, black, MakeColor(255, 0, 0), "Ext");
    expectTwoColours(doc.IntGradient, MakeColor(0, 0, 128), MakeColor(153, 255, 255), "Int");
    expectTwoColours(doc.BndGradient, white, black, "Bnd");
    expectTwoColours(doc.FldGradient, white, black, "Fld");
    expectTwoColours(doc.FogGradient, grey, grey, "Fog");
    for (int m = 0; m < kMaterialCount; ++m) {
        expectTwoColours(doc.MatDiffGradient[m], white, white, "MatDiff " + std::to_string(m));
        expectTwoColours(doc.MatSpecGradient[m], white, white, "MatSpec " + std::to_string(m));
    }
    for (int t = 0; t < kMaxOrbitTraps; ++t) expectTwoColours(doc.OTGradient[t], black, white, "OT " + std::to_string(t));
    // Ties the document to the parameter defaults tested above, so they need no second list here.
    EXPECT_EQ(doc.P, TKelParams{});
    EXPECT_EQ(doc.P.NumLights, 0);
}

// The name becomes part of the test name, so it must be unique and made of letters and digits. The
// edit is a plain function pointer, which accepts only lambdas without captures.
struct EditCase {
    const char* name;
    void (*edit)(TKelDocument&);
};

class DocumentEdit : public ::testing::TestWithParam<EditCase> {};

// A copy equals its original; one edit anywhere makes them differ, and an edit of the
// copy leaves the original as it was.
TEST_P(DocumentEdit, MakesACopyUnequal) {
    const TKelDocument original;
    TKelDocument copy = original;
    // Equality before the edit is the precondition: without it the inequality below would prove
    // nothing.
    EXPECT_EQ(copy, original);
    GetParam().edit(copy);
    EXPECT_NE(copy, original);
    // Tests the operator == directly, since the line above goes through !=.
    EXPECT_FALSE(copy == original);
    // Compares with a new document, so an edit that reached the original through shared storage
    // would show.
    EXPECT_EQ(original, TKelDocument{});
    // Assignment over an existing document is a different path from the copy construction above,
    // so it gets its own check.
    TKelDocument assigned;
    assigned = copy;
    EXPECT_EQ(assigned, copy);
}

// The edits are small on purpose of the comparison: a CenterY of 1e-30 against 0, or a red of 254
// against 255, must already count as different, so equality may use no tolerance. Traps, lights
// and materials are edited at several indices, among them the first and later ones.
INSTANTIATE_TEST_SUITE_P(
    Document, DocumentEdit,
    ::testing::Values(
        EditCase{"Key", [](TKelDocument& d) { d.P.ExtDensity = 2; }},
        EditCase{"IterationKey", [](TKelDocument& d) { d.P.Main.MaxIterations = 1023; }},
        EditCase{"FormulaParameter", [](TKelDocument& d) { d.P.Param[9] = 0.5; }},
        EditCase{"ViewKey", [](TKelDocument& d) { d.P.CenterY = 1e-30L; }},
        EditCase{"GradientNodeColour", [](TKelDocument& d) { d.ExtGradient.node(1).Color = MakeColor(254, 0, 0); }},
        EditCase{"GradientNodeSetting", [](TKelDocument& d) { d.FogGradient.node(0).Interp = 3; }},
        EditCase{"GradientNodeAdded", [](TKelDocument& d) { d.OTGradient[11].addNode(MakeColor(1, 2, 3), 0.5f); }},
        EditCase{"TrapPlacement", [](TKelDocument& d) { d.P.OT[5].OTMinits = 2; }},
        EditCase{"TrapLighting", [](TKelDocument& d) { d.P.OT[0].OTDepth = 99; }},
        EditCase{"TrapColouring", [](TKelDocument& d) { d.P.OT[11].OTTurbPhase = 0.1; }},
        EditCase{"Light", [](TKelDocument& d) { d.P.Lights[10].Elevation = 45; }},
        EditCase{"Material", [](TKelDocument& d) { d.P.Mats[3].NoiseOctRotate = true; }},
        EditCase{"ReflectionSource", [](TKelDocument& d) { d.P.ReflectionSrc = "sky.png"; }}),
    [](const ::testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

// A document edited in every group.
TKelDocument editedEverywhere() {
    TKelDocument d;
    // Values here have to differ from the defaults; a key left at its default would look the same
    // whether or not a reset had assigned it.
    d.P.Mandelmode = true;
    d.P.CenterX = 0.5L;
    d.P.FormulaID = 3;
    d.P.Param[1] = 2;
    d.P.Main.MaxIterations = 77;
    d.P.BndThickness = 0.1;
    d.P.ExtDensity = 7;
    d.P.IntDensity = 3;
    d.P.SetGrad = 2;
    d.P.FieldLines = true;
    d.P.TurbAmtBase = 0.5;
    d.P.ExtFibers = true;
    d.P.OTEnabled = true;
    d.P.OTNumTraps = 3;
    for (auto& t : d.P.OT) {
        t.OTShape = 4;         // placement
        t.OTDepth = 5;         // lighting
        t.OTDensity = 2;       // colouring
    }
    d.P.FOV = 90;
    d.P.FogAmt = 0.3f;
    d.P.LightingEnabled = true;
    d.P.ExtBump = 3;
    // Called before light 0 is edited, so that the intensity and switch set below are the ones
    // that remain.
    d.P.applyStartupLights();
    d.P.Lights[0].Intensity = 55;
    d.P.Lights[0].On = false;
    d.P.Mats[1].Diffuse = 1;
    // The colour 9, 9, 9 occurs in none of the default gradients, so a gradient that was reset
    // cannot be taken for one that was not.
    d.ExtGradient.node(0).Color = MakeColor(9, 9, 9);
    d.FogGradient.node(0).Color = MakeColor(9, 9, 9);
    for (auto& g : d.MatDiffGradient) g.node(1).Color = MakeColor(9, 9, 9);
    for (auto& g : d.MatSpecGradient) g.node(1).Color = MakeColor(9, 9, 9);
    for (auto& g : d.OTGradient) g.node(1).Color = MakeColor(9, 9, 9);
    return d;
}

// A case holds the call under test and an independent statement of its result. The second function
// must assign the groups itself; if it called the reset, the test would compare the reset with
// itself.
struct ResetCase {
    const char* name;
    void (*reset)(TKelDocument&);
    // The groups the reset assigns, from a new document `fresh`.
    void (*expect)(TKelDocument& doc, const TKelDocument& fresh);
};

class DocumentReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(DocumentReset, AssignsItsGroupsAndKeepsTheRest) {
    const TKelDocument fresh;
    TKelDocument doc = editedEverywhere();
    // Both documents start from the same edits, so every key outside the reset groups must still
    // match at the end.
    TKelDocument expected = doc;
    GetParam().reset(doc);
    GetParam().expect(expected, fresh);
    // Guards against an empty expectation: if it changed nothing, a reset that did nothing would
    // pass.
    EXPECT_NE(expected, editedEverywhere());
    EXPECT_EQ(doc, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Document, DocumentReset,
    ::testing::Values(
        // Colouring: the region, field-line, texture, fiber and In Set keys, each trap
        // except its lighting, and the trap gradients.
        ResetCase{"Colouring", [](TKelDocument& d) { d.resetColouring(); },
                  [](TKelDocument& d, const TKelDocument& fresh) {
                      // Parameter groups take their defaults from this object, gradients from
                      // `fresh`.
                      TKelParams p;
                      d.P.boundary() = p.boundary();
                      d.P.exterior() = p.exterior();
                      d.P.interior() = p.interior();
                      d.P.inSet() = p.inSet();
                      d.P.fieldLines() = p.fieldLines();
                      d.P.turbulence() = p.turbulence();
                      d.P.fibers() = p.fibers();
                      for (auto& trap : d.P.OT) {
                          // Starts from a default trap, copies the old lighting part into it and
                          // puts the result back. With the edits above, OTShape goes from 4 to 0
                          // while OTDepth stays 5.
                          TOrbitTrapParams n;
                          static_cast<TTrapLighting&>(n) = trap;
                          trap = n;
                      }
                      d.OTGradient = fresh.OTGradient;
                  }},
        // Lighting: the lighting and fog keys, each trap's lighting, the ambient light
        // and the fog gradient; the relief and the other lights stay.
        ResetCase{"Lighting", [](TKelDocument& d) { d.resetLighting(); },
                  [](TKelDocument& d, const TKelDocument& fresh) {
                      TKelParams p;
                      d.P.lighting() = p.lighting();
                      d.P.fog() = p.fog();
                      // The cast limits the assignment to the lighting base class, so OTShape
                      // stays 4; assigning a whole trap would reset its placement and colouring
                      // too.
                      for (auto& trap : d.P.OT) static_cast<TTrapLighting&>(trap) = TTrapLighting{};
                      // Only these keys of light 0 go back: the intensity from 55 to 0 and the
                      // switch from off to on. The number of lights is left alone.
                      d.P.Lights[0].Intensity = 0;
                      d.P.Lights[0].Color = 0xFFFFFF;
                      d.P.Lights[0].On = true;
                      d.FogGradient = fresh.FogGradient;
                  }},
        ResetCase{"Materials", [](TKelDocument& d) { d.resetMaterials(); },
                  [](TKelDocument& d, const TKelDocument& fresh) {
                      d.P.materials() = TMaterialParams{};
                      d.MatDiffGradient = fresh.MatDiffGradient;
                      d.MatSpecGradient = fresh.MatSpecGradient;
                  }}),
    [](const ::testing::TestParamInfo<ResetCase>& p) { return std::string(p.param.name); });

struct CornerCase {
    double angle;
    bool flip;
    // Plane offsets from the centre of pixel (0, 0) and of pixel (W-1, H-1).
    double re0, im0, re1, im1;
};

class ViewTransform : public ::testing::TestWithParam<CornerCase> {};

// Columns lie at x - 2 and rows at y - 1, so pixel (0, 0) is at (-2, -1) and pixel (3, 2) at (1,
// 1): an even width puts the centre on a pixel, not between two. The flip comes before the
// rotation: with both, (-2, -1) becomes (-2, 1) and then, at 90 degrees, (1, 2). The other order
// would give (-1, -2).
TEST_P(ViewTransform, MapsCornerPixels) {
    const CornerCase& c = GetParam();
    TViewParams p;
    p.Scale = 3;  // H = 3 rows: a step of 1
    p.CenterX = 10;
    p.CenterY = 20;
    p.ViewAngle = c.angle;
    p.FlipVertical = c.flip;
    const TViewRec v = MakeView(p, 4, 3);
    EXPECT_NEAR(static_cast<double>(v.Step), 1, 1e-15);
    EXPECT_EQ(v.Width, 4);
    EXPECT_EQ(v.Height, 3);
    EXPECT_EQ(v.FlipVertical, c.flip ? 1 : 0);
    EXPECT_EQ(v.Thumbnail, 0);
    const TComplex p0 = v.pixelPoint(0, 0), p1 = v.pixelPoint(3, 2);
    // The centre is subtracted before the value is narrowed to double, so the comparison is about
    // the offset alone.
    EXPECT_NEAR(static_cast<double>(p0.Re - 10), c.re0, 1e-12);
    EXPECT_NEAR(static_cast<double>(p0.Im - 20), c.im0, 1e-12);
    EXPECT_NEAR(static_cast<double>(p1.Re - 10), c.re1, 1e-12);
    EXPECT_NEAR(static_cast<double>(p1.Im - 20), c.im1, 1e-12);
}

// Row 0 is the bottom line: without rotation and flip the imaginary part grows upwards.
// Flipping mirrors about the horizontal centre line; 90 degrees turns the plane.
INSTANTIATE_TEST_SUITE_P(View, ViewTransform,
                         ::testing::Values(CornerCase{0, false, -2, -1, 1, 1}, CornerCase{0, true, -2, 1, 1, -1},
                                           CornerCase{90, false, -1, 2, 1, -1}, CornerCase{180, false, 2, 1, -1, -1},
                                           CornerCase{90, true, 1, 2, -1, -1}));

// With the default scale of 2.5 and 600 rows the step is 2.5 / 600 and a tenth of it about 4.2e-4.
// At scale 1e-20 a tenth of the step would be about 1.7e-24, so the floor of 1e-18 takes over.
TEST(View, LightingOffsetIsATenthOfAStepWithAFloor) {
    TViewParams p;
    EXPECT_NEAR(static_cast<double>(MakeView(p, 800, 600).Delta), 0.1 * 2.5 / 600, 1e-18);
    p.Scale = 1e-20L;
    EXPECT_EQ(MakeView(p, 800, 600).Delta, 1e-18L);
}

TEST(View, SetViewStepScalesTheMatrix) {
    TViewParams p;
    p.ViewAngle = 30;
    TViewRec v = MakeView(p, 800, 600);
    const TComplex before = v.pixelPoint(799, 599);
    // The third argument is the floor for Delta. Halving the step halves the distance of each
    // pixel from the centre; the points themselves halve only because the centre here is 0.
    SetViewStep(v, v.Step / 2, 5e-19L);
    EXPECT_NEAR(static_cast<double>(v.Step), 2.5 / 1200, 1e-18);
    EXPECT_NEAR(static_cast<double>(v.Delta), 0.1 * 2.5 / 1200, 1e-18);
    const TComplex after = v.pixelPoint(799, 599);
    EXPECT_NEAR(static_cast<double>(after.Re), static_cast<double>(before.Re) / 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(after.Im), static_cast<double>(before.Im) / 2, 1e-15);
    // A tenth of this step is 1e-31, below the floor of 5e-19, so Delta stops there.
    SetViewStep(v, 1e-30L, 5e-19L);
    EXPECT_EQ(v.Delta, 5e-19L);
}

// The scale is 2.5 divided by 10 to the power of the zoom: 0.25 at 1, 25 at -1. At zoom 20 the
// ratio is compared, because an absolute tolerance of 1e-15 would accept any value near 2.5e-20,
// even 0.
TEST(View, ScaleOfZoom) {
    EXPECT_EQ(ScaleOfZoom(0), 2.5L);
    EXPECT_NEAR(static_cast<double>(ScaleOfZoom(1)), 0.25, 1e-15);
    EXPECT_NEAR(static_cast<double>(ScaleOfZoom(-1)), 25, 1e-13);
    EXPECT_NEAR(static_cast<double>(ScaleOfZoom(20) / 2.5e-20L), 1, 1e-15);
}

struct AspectCase {
    int h, v;
    int wantH, wantV;
};

class Aspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(Aspect, ClampsToAtLeastOneAndAtMostEightToOne) {
    int h = GetParam().h, v = GetParam().v;
    // Both arguments are changed in place, hence the local copies.
    ClampAspect(h, v);
    EXPECT_EQ(h, GetParam().wantH);
    EXPECT_EQ(v, GetParam().wantV);
}

// Each side is first raised to at least 1, then the longer one is cut to eight times the shorter:
// 17:2 becomes 16:2, and 0:20 becomes 1:20 and then 1:8. In the other order a side of 0 would cut
// its partner to 0.
INSTANTIATE_TEST_SUITE_P(View, Aspect,
                         ::testing::Values(AspectCase{4, 3, 4, 3}, AspectCase{16, 9, 16, 9}, AspectCase{0, 0, 1, 1},
                                           AspectCase{-5, 3, 1, 3}, AspectCase{8, 1, 8, 1}, AspectCase{100, 1, 8, 1},
                                           AspectCase{1, 100, 1, 8}, AspectCase{17, 2, 16, 2},
                                           AspectCase{0, 20, 1, 8}));

}  // namespace
}  // namespace kel
