/*
 * Tests the parameter set and the engine that works on it: default values and resets first, then
 * what the engine derives for drawing, from gradient tables and bailout constants to view
 * transforms, loop choices and the text for a pixel. Most tests create an EngineFixture, edit its
 * params, run an engine step and read the engine's public state. An edit has to stand before the
 * step that should see it, because the render copies change when a snapshot is taken and not with
 * the edit.
 */
#include "engine/kel_draw.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kel {
namespace {

using test::EngineFixture;

TEST(ParameterSet, DefaultsAreThoseOfTheControls) {
    const TKelParams p;
    EXPECT_EQ(p.Main.MaxIterations, 1024);
    EXPECT_EQ(p.Main.MaxIterationsM, 256);
    EXPECT_DOUBLE_EQ(p.Main.LowBail, 1.0);
    EXPECT_DOUBLE_EQ(p.Main.HighBail, 5.0);
    EXPECT_EQ(p.Main.MandelCritPoint2, 1);
    EXPECT_DOUBLE_EQ(p.BndThickness, 0.7);
    EXPECT_EQ(p.FldNumber, 4);
    EXPECT_DOUBLE_EQ(p.FldTransition, 0.95);
    EXPECT_EQ(p.SetGrad, 1);
    EXPECT_TRUE(p.FiberSmooth);
    EXPECT_DOUBLE_EQ(p.OT[11].OTScale, 0.2);
    EXPECT_TRUE(p.OT[3].OTClipCT);
    EXPECT_FLOAT_EQ(p.Mats[2].IOR, 1.33f);
    EXPECT_EQ(p.ExtClipMaterial, 2);
    EXPECT_EQ(p.IntContour, 1);
}

// Every group holds changed values before the first reset, so a reset that reaches too far fails
// as well as one that does too little. A trap belongs to two groups: for trap 4 resetColouring
// returns OTShape to 0 but leaves OTDepth at 5, and resetLighting then sets the depth to 100.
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
    p.resetColouring();
    EXPECT_DOUBLE_EQ(p.ExtDensity, 1);
    EXPECT_EQ(p.OT[4].OTShape, 0);
    EXPECT_FLOAT_EQ(p.OT[4].OTDepth, 5);
    p.resetLighting();
    EXPECT_FLOAT_EQ(p.FOV, 30);
    EXPECT_FLOAT_EQ(p.ExtBump, 3);
    EXPECT_FLOAT_EQ(p.OT[4].OTDepth, 100);
    EXPECT_FLOAT_EQ(p.Lights[0].Intensity, 0);
    p.resetMaterials();
    EXPECT_FLOAT_EQ(p.Mats[1].Diffuse, 70);
    EXPECT_EQ(p.Main.MaxIterations, 77);
}

TEST(Engine, CreationBuildsGradientsAndClassic) {
    EngineFixture fx;
    TKelDraw& e = *fx.engine;
    EXPECT_EQ(e.formulaID(), 0);
    EXPECT_EQ(e.context().ParamCount, 0);
    EXPECT_EQ(e.ExtGradient.Table.size(), kRegionGradientSize);
    EXPECT_EQ(e.FogGradient.Table.size(), kSmallGradientSize);
    EXPECT_EQ(e.MatSpecGradient[3].Table.size(), kSmallGradientSize);
    EXPECT_EQ(e.ExtGradient.Table.source(), &e.ExtGradient.Src);
    EXPECT_EQ(e.ExtGradient.Table.LookupFrac(0), MakeColor(0, 0, 0));
    EXPECT_EQ(e.ExtGradient.Table.LookupFrac(1), MakeColor(255, 0, 0));
    EXPECT_EQ(e.IntGradient.Table.LookupFrac(1), MakeColor(153, 255, 255));
    EXPECT_EQ(e.FogGradient.Table.LookupFrac(0.5), MakeColor(128, 128, 128));
    EXPECT_EQ(e.OTGradient[7].Table.LookupFrac(1), MakeColor(255, 255, 255));
    EXPECT_EQ(e.AASamples, 5);
    EXPECT_LE(e.MaxThreadCount, kMaxThreads);
    EXPECT_EQ(fx.params.Thumb.MaxIterations, 256);
    EXPECT_DOUBLE_EQ(fx.params.Thumb.HighBail, 2.0);
}

TEST(Engine, ThreadCountIsCappedAt25) {
    EngineFixture fx;
    fx.engine->setThreadLimit(64);
    // The literal makes a change of kMaxThreads show up here. A request of 64 is cut down and not
    // refused.
    EXPECT_EQ(fx.engine->MaxThreadCount, 25);
}

TEST(Engine, ZoomToScaleAndResetView) {
    EngineFixture fx;
    fx.params.Zoom = 1;
    fx.engine->ZoomToScale();
    // Zoom 1 is a tenth of the scale that belongs to zoom 0 after ResetView: 2.5 / 10 = 0.25.
    EXPECT_NEAR(static_cast<double>(fx.params.Scale), 0.25, 1e-15);
    fx.params.CenterX = 1;
    fx.params.ViewAngle = 30;
    fx.params.FlipVertical = true;
    fx.engine->ResetView();
    EXPECT_EQ(fx.params.Zoom, 0);
    EXPECT_EQ(fx.params.Scale, 2.5L);
    EXPECT_EQ(fx.params.CenterX, 0);
    EXPECT_EQ(fx.params.ViewAngle, 0);
    EXPECT_FALSE(fx.params.FlipVertical);
}

TEST(Engine, BailoutConstantsOfTheClassicFormula) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    const TLoopData& L = fx.engine->L;
    // HighBail 5 is the power of ten of the bailout radius and R2 is the square: 10^(2 * 5) =
    // 1e10.
    EXPECT_NEAR(static_cast<double>(L.R2), 1e10, 1e-3);
    EXPECT_DOUBLE_EQ(L.InvLnD, 1 / std::log(2.0));
    EXPECT_NEAR(L.LnLnR2, std::log(std::log(1e10)), 1e-12);
    // LowBail 1 at scale 2.5: (0.1 / 250)^2.
    EXPECT_NEAR(static_cast<double>(L.E2Julia), 1.6e-7, 1e-20);

    // A high bailout beyond MaxBailExp / D stops at 10^(2 * 75 / 2).
    fx.params.Main.HighBail = 60;
    // L is computed during preparation, so the new HighBail needs another one. With D = 2 the
    // exponent stops at 75 / 2 = 37.5 instead of 60, and squaring doubles it to 75.
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    EXPECT_NEAR(static_cast<double>(std::log10(fx.engine->L.R2)), 75.0, 1e-12);
}

TEST(Engine, PreparationPostsFormulaState) {
    EngineFixture fx;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    bool sawOk = false, sawCycles = false;
    // Empties the queue and notes what it meets, so the test depends neither on the order of the
    // messages nor on others between them.
    while (auto m = fx.messages.take()) {
        if (m->Msg == kMsgEngine && m->WParam == kEngFormulaOk) {
            sawOk = true;
            EXPECT_EQ(m->LParam, 0);
        }
        if (m->Msg == kMsgEngine && m->WParam == kEngCyclesDone) sawCycles = true;
    }
    EXPECT_TRUE(sawOk);
    EXPECT_TRUE(sawCycles);
    EXPECT_TRUE(fx.engine->setupValid);
    EXPECT_TRUE(fx.engine->cyclesValid);
}

TEST(Engine, SnapshotCopiesEditedValues) {
    EngineFixture fx;
    fx.params.Param[2] = 4.5;
    fx.params.Main.MaxIterations = 99;
    fx.params.FiberDensity = 3;
    fx.params.OTNumTraps = 20;
    fx.params.OT[1].OTMinits = 7;
    fx.engine->TakeSnapshot();
    fx.params.Main.MaxIterations = 5;  // later edits do not reach the render copies
    EXPECT_EQ(fx.engine->context().FormulaParams[2], 4.5);
    EXPECT_EQ(fx.engine->RenderMain.MaxIterations, 99);
    EXPECT_EQ(fx.engine->L.Fiber.Density, 3);
    EXPECT_EQ(fx.engine->L.OTNumTraps, 12);
    EXPECT_EQ(fx.engine->L.Traps[1].OTMinits, 7);
}

struct CornerCase {
    double angle;
    bool flip;
    // Plane offsets from the centre of pixel (0, 0) and of pixel (W-1, H-1).
    double re0, im0, re1, im1;
};

class ViewTransform : public ::testing::TestWithParam<CornerCase> {};

// The centre falls on pixel (2, 1) of the 4 by 3 view, so pixel (0, 0) lies two steps left and one
// below it, and pixel (3, 2) one step right and one above. The centre is not zero, so a transform
// that forgets it fails too.
TEST_P(ViewTransform, MapsCornerPixels) {
    const CornerCase& c = GetParam();
    EngineFixture fx;
    fx.params.Scale = 3;  // H = 3 rows: a step of 1
    fx.params.CenterX = 10;
    fx.params.CenterY = 20;
    fx.params.ViewAngle = c.angle;
    // The flip comes before the rotation. At 90 degrees with a flip, (-2, -1) first becomes (-2,
    // 1); the turn then maps (re, im) to (im, -re), which gives the expected (1, 2).
    fx.params.FlipVertical = c.flip;
    TViewRec v;
    fx.engine->SetViewTransform(v, 4, 3);
    EXPECT_NEAR(static_cast<double>(v.Step), 1, 1e-15);
    const TComplex p0 = v.pixelPoint(0, 0), p1 = v.pixelPoint(3, 2);
    EXPECT_NEAR(static_cast<double>(p0.Re - 10), c.re0, 1e-12);
    EXPECT_NEAR(static_cast<double>(p0.Im - 20), c.im0, 1e-12);
    EXPECT_NEAR(static_cast<double>(p1.Re - 10), c.re1, 1e-12);
    EXPECT_NEAR(static_cast<double>(p1.Im - 20), c.im1, 1e-12);
}

// Row 0 is the bottom line: without rotation and flip the imaginary part grows upwards.
// Flipping mirrors about the horizontal centre line; 90 degrees turns the plane.
INSTANTIATE_TEST_SUITE_P(Engine, ViewTransform,
                         ::testing::Values(CornerCase{0, false, -2, -1, 1, 1}, CornerCase{0, true, -2, 1, 1, -1},
                                           CornerCase{90, false, -1, 2, 1, -1}, CornerCase{180, false, 2, 1, -1, -1},
                                           CornerCase{90, true, 1, 2, -1, -1}));

TEST(Engine, LightingOffsetHasAFloor) {
    EngineFixture fx;
    TViewRec v;
    fx.engine->SetViewTransform(v, 800, 600);
    EXPECT_NEAR(static_cast<double>(v.Delta), 0.1 * 2.5 / 600, 1e-18);
    // A tenth of a pixel step would be about 1.7e-24 here, far below the floor, so the floor
    // itself comes back and can be compared exactly.
    fx.params.Scale = 1e-20L;
    fx.engine->SetViewTransform(v, 800, 600);
    EXPECT_EQ(v.Delta, 1e-18L);
}

TEST(Engine, ThumbnailViewCentresOnOriginInMandelbrotMode) {
    EngineFixture fx;
    fx.params.CenterX = 1;
    fx.params.Mandelmode = true;
    fx.engine->ThumbScale = 1.5;
    fx.engine->SetThumbView();
    const TViewRec& v = fx.engine->ThumbView;
    EXPECT_EQ(v.Thumbnail, 1);
    EXPECT_EQ(v.CenterX, 0);
    EXPECT_NEAR(static_cast<double>(v.Step), 1.5 / 150, 1e-15);
    EXPECT_EQ(fx.params.CenterX, 1);
    fx.params.Mandelmode = false;
    fx.engine->SetThumbView();
    EXPECT_EQ(fx.engine->ThumbView.CenterX, 1);
}

// Both points count from 0 while v counts from 1. Points 0 and 1, or 4 and 5, form pairs: v = 6
// picks point 5 and its partner 4. With same set, both fields get the picked point.
struct CritChoice {
    int v;
    bool same;
    int first, second;
};

class CriticalPointChoice : public ::testing::TestWithParam<CritChoice> {};

TEST_P(CriticalPointChoice, KeepsPairsTogether) {
    TRenderParams r;
    TKelDraw::ChooseCriticalPoint(r, GetParam().same, GetParam().v);
    EXPECT_EQ(r.MandelCritPoint1, GetParam().first);
    EXPECT_EQ(r.MandelCritPoint2, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Engine, CriticalPointChoice,
                         ::testing::Values(CritChoice{1, false, 0, 1}, CritChoice{2, false, 1, 0},
                                           CritChoice{5, false, 4, 5}, CritChoice{6, false, 5, 4},
                                           CritChoice{3, true, 2, 2}));

TEST(Engine, UseSameCPToggles) {
    TRenderParams r;
    bool same = false;
    r.MandelCritPoint1 = 4;
    TKelDraw::SetUseSameCP(r, same, true);
    EXPECT_EQ(r.MandelCritPoint2, 4);
    // Turning the option off derives the second point from the first again, as its partner in the
    // pair: 5 for 4, and further down 4 for 5.
    TKelDraw::SetUseSameCP(r, same, false);
    EXPECT_EQ(r.MandelCritPoint2, 5);
    r.MandelCritPoint1 = 5;
    TKelDraw::SetUseSameCP(r, same, false);
    EXPECT_EQ(r.MandelCritPoint2, 4);
}

TEST(Engine, LoopSelection) {
    EngineFixture fx;
    TKelDraw& e = *fx.engine;
    fx.params.Mandelmode = false;
    e.TakeSnapshot();
    e.SelectPreviewLoops();
    EXPECT_EQ(e.PreviewLoops.Kind, TLoopKind::Julia);
    EXPECT_EQ(e.PreviewLoops.Shade, TShadeKind::ShadePixel);
    EXPECT_NE(e.PreviewLoops.Loop, nullptr);

    fx.params.LightingEnabled = true;
    e.TakeSnapshot();
    e.SelectPreviewLoops();
    EXPECT_EQ(e.PreviewLoops.Kind, TLoopKind::JuliaLit);
    EXPECT_EQ(e.PreviewLoops.Shade, TShadeKind::ShadePixelLit);
    // Lighting is still on, but a depth map overrides it: the loop is the unlit one and the
    // shading writes depth.
    e.SelectRenderLoops(true);
    EXPECT_EQ(e.RenderLoops.Kind, TLoopKind::Julia);
    EXPECT_EQ(e.RenderLoops.Shade, TShadeKind::ShadeDepthPixel);

    fx.params.Mandelmode = true;
    fx.params.LightingEnabled = false;
    fx.params.FastMandel = true;
    e.TakeSnapshot();
    e.SelectSampleLoops();
    EXPECT_EQ(e.SampleLoops.Kind, TLoopKind::MandelFast);
    e.SelectRenderLoops(false);
    EXPECT_EQ(e.RenderLoops.Kind, TLoopKind::Mandel);  // BndThickness 0.7 wants distances
    // No snapshot follows this edit and the next selection still sees it. With no boundary to
    // draw, the loop without distances is enough.
    fx.params.BndThickness = 0;
    e.SelectRenderLoops(false);
    EXPECT_EQ(e.RenderLoops.Kind, TLoopKind::MandelFast);
    EXPECT_NE(e.RenderLoops.Loop, e.PreviewLoops.Loop);
}

TEST(Engine, PixelInfoTexts) {
    EngineFixture fx;
    TKelDraw& e = *fx.engine;
    e.PreviewWidth = 32;
    e.PreviewHeight = 32;
    ASSERT_TRUE(fx.prepareJulia(0, 0));
    e.InitPixelGridJulia();
    EXPECT_EQ(e.PixelInfo(5, 5), "No iterations yet");

    // Only the 16-pixel block corner has been computed: its record answers.
    TPixelRec& corner = e.previewPixel(0, 16);
    corner.Count = 12;
    corner.Kind = 2;
    corner.Dist = 0.1;
    // Pixel (7, 19) has no record of its own yet, so the query rounds down to multiples of 16:
    // column 0, row 16.
    EXPECT_EQ(e.PixelInfo(7, 19), "Ext, Iters 12 ");
    corner.Dist = -0.5;
    EXPECT_EQ(e.PixelInfo(7, 19), "In Set, Iters 12 ");
    // A trapped pixel reports TrapIter in place of Count, and Kind 4 stands for trap 2.
    corner.Kind = 4;
    corner.TrapIter = 3;
    EXPECT_EQ(e.PixelInfo(7, 19), "OT #2, Iters 3 ");
    corner.Kind = 1;
    corner.Dist = 0.2;
    corner.Basin = 0;
    EXPECT_EQ(e.PixelInfo(7, 19), "Int, Iters 12, Basin 1/1, Cycle 1/1 ");
    // The mode takes effect without another preparation. The count now comes from Smooth, with 6.7
    // shown as 7 although Count is 12, and Basin 2 means a cycle of length 3.
    fx.params.Mandelmode = true;
    corner.Smooth = 6.7;
    corner.Basin = 2;
    EXPECT_EQ(e.PixelInfo(7, 19), "Int, Iters 7, Cycle length 3 ");
}

}  // namespace
}  // namespace kel
