#include "engine/simd_loops.h"
#include "render/final_render.h"
#include "render_test_support.h"
#include "shading/compositor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace kel {
namespace {

using namespace std::chrono_literals;
using test::sameAlpha;
using test::samePictures;

// A Mandelbrot document and its final render preparation at any size.
struct RenderFixture {
    TKelDocument doc;
    test::EventRecorder events;

    RenderFixture() {
        doc.P.Mandelmode = true;
        doc.P.Main.MaxIterationsM = 200;
        doc.P.CenterX = -0.7L;
        doc.P.CenterY = 0.25L;
        doc.P.Zoom = 0.6L;
        doc.P.Scale = ScaleOfZoom(doc.P.Zoom);
    }
    std::shared_ptr<const TPreparedFractal> prepare(int width, int height, bool depthMap = false, int aspectH = 4,
                                                    int aspectV = 3, bool crop = false) const {
        TPrepareOptions o;
        o.Purpose = TPreparePurpose::Final;
        o.Width = width;
        o.Height = height;
        o.PreAspectH = aspectH;
        o.PreAspectV = aspectV;
        o.CropRender = crop;
        o.DepthMap = depthMap;
        return PrepareFractal(doc, o);
    }
};

TEST(SampleOffsets, ListHas97EntriesWithTheRepeatedPair) {
    EXPECT_EQ(kSampleOffsets[0].X, 0);
    EXPECT_EQ(kSampleOffsets[0].Y, 0);
    EXPECT_DOUBLE_EQ(kSampleOffsets[1].X, -0.4);
    EXPECT_DOUBLE_EQ(kSampleOffsets[96].X, -0.18);
    EXPECT_DOUBLE_EQ(kSampleOffsets[96].Y, -0.32);
    EXPECT_EQ(kSampleOffsets[77].X, kSampleOffsets[73].X);
    EXPECT_EQ(kSampleOffsets[77].Y, kSampleOffsets[73].Y);
    EXPECT_EQ(kSampleOffsets[78].X, kSampleOffsets[74].X);
    EXPECT_EQ(kSampleOffsets[78].Y, kSampleOffsets[74].Y);
    double sx = 0, sy = 0;
    for (const TSampleOffset& o : kSampleOffsets) {
        EXPECT_LE(std::fabs(o.X), 0.55);
        EXPECT_LE(std::fabs(o.Y), 0.55);
        sx += o.X;
        sy += o.Y;
    }
    // The offsets come in opposite pairs (the repeats too), so they balance around the centre.
    EXPECT_NEAR(sx, 0, 1e-9);
    EXPECT_NEAR(sy, 0, 1e-9);
}

TEST(AntiAliasModes, TableOfSamplesAndAdaptiveTests) {
    struct Row {
        int samples;
        bool adaptive;
        int minimum;
        double threshold;
    };
    const Row rows[] = {{1, false, 0, 0}, {5, false, 0, 0},  {25, true, 3, 2.5}, {49, true, 7, 6.0},
                        {25, false, 0, 0}, {49, false, 0, 0}, {97, true, 7, 4.0}, {97, false, 0, 0}};
    for (int m = 0; m < kAAModeCount; ++m) {
        EXPECT_EQ(kAAModes[static_cast<size_t>(m)].Samples, rows[m].samples) << m;
        EXPECT_EQ(kAAModes[static_cast<size_t>(m)].Adaptive, rows[m].adaptive) << m;
        EXPECT_EQ(kAAModes[static_cast<size_t>(m)].MinBeforeTest, rows[m].minimum) << m;
        EXPECT_DOUBLE_EQ(kAAModes[static_cast<size_t>(m)].Threshold, rows[m].threshold) << m;
    }
    EXPECT_STREQ(kAAModes[2].Text, "Adaptive 25");
}

// Samples an adaptive mode takes on a sequence of grey levels (repeated as needed).
int samplesTaken(int mode, const std::vector<int>& greys) {
    const TAAMode& m = kAAModes[static_cast<size_t>(mode)];
    TSampleAccumulator acc;
    for (int k = 0; k < m.Samples; ++k) {
        const int g = greys[static_cast<size_t>(k) % greys.size()];
        acc.add(MakeColor(g, g, g), true);
        if (m.Adaptive && acc.settled(m.MinBeforeTest, m.Threshold)) break;
    }
    return acc.Taken;
}

TEST(AdaptiveTest, FlatAreasStopRightAfterTheMinimum) {
    EXPECT_EQ(samplesTaken(2, {90}), 5);   // k must exceed 3
    EXPECT_EQ(samplesTaken(3, {90}), 9);   // k must exceed 7
    EXPECT_EQ(samplesTaken(6, {90}), 9);
    EXPECT_EQ(samplesTaken(0, {90}), 1);
    EXPECT_EQ(samplesTaken(5, {90}), 49);  // not adaptive
}

TEST(AdaptiveTest, EdgesTakeMoreSamples) {
    EXPECT_EQ(samplesTaken(2, {0, 255}), 25);
    EXPECT_GT(samplesTaken(6, {0, 255, 40}), 30);
    // A little noise stops once k^2 * threshold outgrows the summed deviations.
    const int n = samplesTaken(2, {100, 104});
    EXPECT_GT(n, 5);
    EXPECT_LT(n, 25);
}

TEST(SampleAccumulator, MeanAlphaAndVisibleAverage) {
    TSampleAccumulator acc;
    acc.add(MakeColor(10, 20, 30), true);
    acc.add(MakeColor(11, 20, 30), false);
    acc.add(MakeColor(200, 0, 0), false);
    EXPECT_EQ(acc.mean(), MakeColor(74, 13, 20));
    EXPECT_EQ(acc.visibleMean(), MakeColor(10, 20, 30));
    EXPECT_EQ(acc.alpha(), 85);
    TSampleAccumulator none;
    none.add(MakeColor(9, 9, 9), false);
    EXPECT_EQ(none.visibleMean(), MakeColor(0, 0, 0));
    EXPECT_EQ(none.alpha(), 0);
}

TEST(SampleVisibility, RegionsTrapsAndBoundary) {
    struct Case {
        int kind;
        double dist;
        float distF;
        std::array<bool, 3> show;
        bool visible;
    };
    const Case cases[] = {
        {2, 0.5, 0.5f, {true, true, true}, true},     {2, 0.5, 0.5f, {true, false, true}, false},
        {0, 0.5, 0.5f, {true, true, false}, false},   {1, 0.5, 0.5f, {false, false, true}, true},
        {2, -0.5, -0.5f, {false, true, true}, false}, {2, -0.5, -0.5f, {true, false, false}, true},
        {4, 3.0, 3.0f, {false, false, false}, true},  {2, 0.001, 0.001f, {true, false, true}, true},
        {0, 0.001, 0.001f, {true, true, false}, true},
    };
    for (const Case& c : cases) {
        TPixelRec p;
        p.Kind = c.kind;
        p.Dist = c.dist;
        p.DistF = c.distF;
        EXPECT_EQ(SampleVisible(p, c.show, 0.01, 0.7), c.visible) << c.kind << " " << c.dist;
    }
}

TEST(ProgressTexts, DurationAndPercent) {
    EXPECT_EQ(FormatDuration(0), "0:00:00:00 ");
    EXPECT_EQ(FormatDuration(90061), "1:01:01:01 ");
    EXPECT_EQ(FormatDuration(3599.6), "0:01:00:00 ");
    EXPECT_EQ(FormatProgress(7.5), "7.500% ");
    EXPECT_EQ(FormatProgress(100), "100.000% ");
}

TEST(RenderView, FitsThePreviewRegionOrCropsIt) {
    RenderFixture fx;
    const Extended s = fx.doc.P.Scale;
    struct Case {
        int w, h, ah, av;
        bool crop;
        Extended step;
    };
    const Case cases[] = {
        {800, 600, 4, 3, false, s / 600},          {800, 400, 4, 3, false, s / 400},
        {400, 600, 4, 3, false, s * 4 / 3 / 400},  {800, 400, 4, 3, true, s * 4 / 3 / 800},
        {1600, 900, 16, 9, false, s * 4 / 3 / 1600}, {900, 900, 16, 9, false, s * 4 / 3 / 900},
        {900, 900, 1, 1, false, s / 900},
    };
    for (const Case& c : cases) {
        const auto f = fx.prepare(c.w, c.h, false, c.ah, c.av, c.crop);
        EXPECT_NEAR(static_cast<double>(f->View.Step / c.step), 1.0, 1e-15) << c.w << "x" << c.h;
        EXPECT_NEAR(static_cast<double>(f->View.Delta / (c.step / 10)), 1.0, 1e-15);
        EXPECT_EQ(f->View.Width, c.w);
        EXPECT_EQ(f->View.Height, c.h);
    }
    fx.doc.P.Scale = 1e-30L;
    EXPECT_EQ(fx.prepare(100, 100)->View.Delta, 5e-19L);
}

TEST(FinalRender, NoAntialiasIsOneSampleAtThePixelCentre) {
    RenderFixture fx;
    TFinalRender r(fx.events.listener());
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Threads = 2;
    const auto fractal = fx.prepare(40, 30);
    ASSERT_TRUE(r.Render(fractal, opt));
    r.Wait();
    ASSERT_TRUE(r.complete());
    const TPreparedFractal& f = *fractal;
    TShadingState shading;
    PrepareShading(f.shadingInputs(), f.View, shading);
    const TShadeRoutine shade = ShadeRoutine(f.Loops.Shade);
    auto formula = f.cloneFormula();
    const TPassParams pass = f.pass(200);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            TPixelRec p;
            StartPixel(f, pass, p, f.View.planePoint(x - 20, y - 15), static_cast<float>(x - 20),
                       static_cast<float>(y - 15));
            f.Loops.Loop(f.L, *formula, pass, p);
            TColorRec c;
            shade(shading, p, f.View, c);
            ASSERT_EQ(r.Picture.Pixel(x, y), (TBGR{c.B, c.G, c.R})) << x << "," << y;
        }
    EXPECT_EQ(fx.events.count<TRenderRow>(), 30);
    const auto done = fx.events.all<TRenderDone>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Complete);
    EXPECT_TRUE(done[0].Error.empty());
    EXPECT_DOUBLE_EQ(r.progressPercent(), 100);
    EXPECT_EQ(r.remainingSeconds(), 0);
    EXPECT_GT(r.elapsedSeconds(), 0);
    const double elapsed = r.elapsedSeconds();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r.elapsedSeconds(), elapsed);  // the clock stops with the last thread
}

TEST(FinalRender, AnInvalidFractalIsRefusedWithAReason) {
    RenderFixture fx;
    fx.doc.P.FormulaID = 53;  // Power (z^N+c) with no power of its list
    fx.doc.P.Param[0] = 99;
    TFinalRender r(fx.events.listener());
    EXPECT_FALSE(r.Render(fx.prepare(40, 30), {}));
    EXPECT_FALSE(r.lastError().empty());
    EXPECT_FALSE(r.running());
    EXPECT_FALSE(r.Render(nullptr, {}));
    EXPECT_TRUE(fx.events.events().empty());
}

// On the double path the picture is the same on every instruction set and at every
// thread count, with and without grouped anti-aliasing samples, unlit and lit (the Julia
// lighting neighbours of a block stop at different counts).
TEST(FinalRender, DoublePathPictureSameOnEveryTargetAndThreadCount) {
    struct Case {
        const char* name;
        bool mandel, lit;
        TLoopKind kind;
    };
    const Case cases[] = {
        {"Mandelbrot", true, false, TLoopKind::Mandel},
        {"Mandelbrot lit", true, true, TLoopKind::MandelLit},
        {"Julia lit", false, true, TLoopKind::JuliaLit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFixture fx;
        fx.doc.P.LightingEnabled = c.lit;
        if (!c.mandel) {
            // The rabbit's basins: attracted centres next to escaping ones.
            fx.doc.P.Mandelmode = false;
            fx.doc.P.Main.CReal = -0.1226L;
            fx.doc.P.Main.MaxIterations = 300;
            fx.doc.P.Main.CImag = 0.7449L;
            fx.doc.P.CenterX = 0.1L;
            fx.doc.P.CenterY = 0.2L;
        }
        const auto fractal = fx.prepare(64, 48);
        ASSERT_TRUE(fractal->Loops.Double);
        ASSERT_EQ(fractal->Loops.Kind, c.kind);
        const std::vector<int64_t> targets = DoubleKernelTargets();
        for (const int aa : {0, 1}) {
            TRenderOptions opt;
            opt.AAMode = aa;
            opt.Threads = 1;
            ForceDoubleKernelTarget(targets.back());  // the scalar fallback
            TFinalRender reference;
            ASSERT_TRUE(reference.Render(fractal, opt));
            reference.Wait();
            for (const int64_t target : targets) {
                ForceDoubleKernelTarget(target);
                for (const int threads : {1, 2, 3}) {
                    opt.Threads = threads;
                    TFinalRender r;
                    ASSERT_TRUE(r.Render(fractal, opt));
                    r.Wait();
                    EXPECT_TRUE(samePictures(reference.Picture, r.Picture))
                        << DoubleKernelTargetName() << ", " << threads << " threads, AA mode " << aa;
                }
            }
            ForceDoubleKernelTarget(0);
        }
    }
}

// Rows mirrored in the real axis are written from their partner rows' orbits where the
// view is symmetric; the picture is the one every pixel's own iteration gives, with and
// without alpha, on the double loops with and without lighting, at any thread count, and
// with rows of odd and even heights (the axis row and the unpaired last row).
TEST(FinalRender, MirroredRowsGiveThePictureOfTheirOwnIteration) {
    struct Case {
        int width, height;
        bool fast, alpha, depth;
        Extended cx;
        bool lit = false;
    };
    const Case cases[] = {
        {41, 30, false, false, false, -0.75L}, {41, 30, true, true, false, -0.75L},
        {40, 31, false, true, false, -0.5L},   {40, 31, true, false, true, -0.5L},
        {41, 30, false, false, false, -0.75L, true}, {40, 31, false, true, false, -0.5L, true},
    };
    for (const Case& c : cases) {
        RenderFixture fx;
        fx.doc.P.CenterX = c.cx;
        fx.doc.P.CenterY = 0;
        fx.doc.P.BndThickness = c.fast ? 0 : 0.7;
        fx.doc.P.ShowRegions = {false, true, true};  // hide In Set: the alpha plane has holes
        fx.doc.P.LightingEnabled = c.lit;
        const auto fractal = fx.prepare(c.width, c.height, c.depth);
        ASSERT_TRUE(fractal->Loops.Double);
        ASSERT_EQ(fractal->Loops.Kind,
                  c.lit ? TLoopKind::MandelLit : c.fast ? TLoopKind::MandelFast : TLoopKind::Mandel);
        TRenderOptions opt;
        opt.AAMode = 0;
        opt.Alpha = c.alpha;
        opt.Threads = 1;
        SetFinalRenderMirror(false);
        TFinalRender plain;
        ASSERT_TRUE(plain.Render(fractal, opt));
        plain.Wait();
        SetFinalRenderMirror(true);
        // The plain render is the loop's picture pixel by pixel (see NoAntialiasIsOne...).
        const TPreparedFractal& f = *fractal;
        TShadingState shading;
        PrepareShading(f.shadingInputs(), f.View, shading);
        auto formula = f.cloneFormula();
        const int y = c.height / 2 + 3, x = 5;
        TPixelRec p;
        StartPixel(f, f.pass(200), p, f.View.planePoint(x - c.width / 2, y - c.height / 2),
                   static_cast<float>(x - c.width / 2), static_cast<float>(y - c.height / 2));
        f.Loops.Loop(f.L, *formula, f.pass(200), p);
        TColorRec col;
        ShadeRoutine(f.Loops.Shade)(shading, p, f.View, col);
        if (!c.alpha) {
            EXPECT_EQ(plain.Picture.Pixel(x, y), (TBGR{col.B, col.G, col.R}));
        }
        for (const int threads : {1, 2, 3}) {
            opt.Threads = threads;
            TFinalRender r(fx.events.listener());
            fx.events.clear();
            ASSERT_TRUE(r.Render(fractal, opt));
            r.Wait();
            ASSERT_TRUE(r.complete());
            EXPECT_TRUE(r.mirrorsRows());
            EXPECT_FALSE(plain.mirrorsRows());
            EXPECT_TRUE(samePictures(plain.Picture, r.Picture)) << c.width << "x" << c.height << ", " << threads;
            if (c.alpha) {
                EXPECT_TRUE(sameAlpha(plain.Alpha, r.Alpha));
            }
            EXPECT_EQ(fx.events.count<TRenderRow>(), c.height);  // one report per row
            for (int row = 0; row < c.height; ++row) EXPECT_TRUE(r.rowFinished(row)) << row;
        }
    }
}

// A symmetric render stopped and resumed, with the mirror switched off and on between the
// runs (rows half done with their partners are finished without them), gives the
// uninterrupted picture.
TEST(FinalRender, MirroredRowsStopAndResume) {
    RenderFixture fx;
    fx.doc.P.CenterX = -0.75L;
    fx.doc.P.CenterY = 0;
    fx.doc.P.ShowRegions = {false, true, true};
    const auto fractal = fx.prepare(36, 25);
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Threads = 3;
    opt.Alpha = true;
    TFinalRender whole;
    ASSERT_TRUE(whole.Render(fractal, opt));
    whole.Wait();
    ASSERT_TRUE(whole.mirrorsRows());

    TFinalRender parts(fx.events.listener());
    ASSERT_TRUE(parts.Render(fractal, opt));
    parts.StopRenderThreads();
    int resumes = 0;
    while (!parts.complete() && resumes < 10000) {
        opt.Threads = 1 + resumes % 3;
        SetFinalRenderMirror(resumes % 3 != 1);
        ASSERT_TRUE(parts.Resume(opt));
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (resumes % 5)));
        parts.StopRenderThreads();
        ++resumes;
        int flagged = 0;
        for (int r = 0; r < 25; ++r) {
            if (!parts.rowFinished(r)) continue;
            ++flagged;
            EXPECT_EQ(std::memcmp(parts.Picture.ScanLine(r), whole.Picture.ScanLine(r), 36 * 3), 0) << r;
        }
        ASSERT_EQ(flagged, parts.rowsFinished());
    }
    SetFinalRenderMirror(true);
    ASSERT_TRUE(parts.complete());
    EXPECT_EQ(fx.events.count<TRenderRow>(), 25);  // no row twice
    EXPECT_TRUE(samePictures(whole.Picture, parts.Picture));
    EXPECT_TRUE(sameAlpha(whole.Alpha, parts.Alpha));
}

// Renders the fractal to the end without anti-aliasing, on two threads.
::testing::AssertionResult renderWhole(TFinalRender& r, const std::shared_ptr<const TPreparedFractal>& fractal) {
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Threads = 2;
    if (!r.Render(fractal, opt)) return ::testing::AssertionFailure() << "the render did not start";
    r.Wait();
    if (!r.complete()) return ::testing::AssertionFailure() << "the render did not complete";
    return ::testing::AssertionSuccess();
}

// The record of pixel (x, y) of the fractal's view iterated with `pass` in one call, as
// the preview keeps it: every result worked out.
TPixelRec wholeRecord(const TPreparedFractal& f, const TPassParams& pass, TFormula& formula, int x, int y) {
    const int W = f.View.Width, H = f.View.Height;
    TPixelRec p;
    StartPixel(f, pass, p, f.View.planePoint(x - W / 2, y - H / 2), static_cast<float>(x - W / 2),
               static_cast<float>(y - H / 2));
    f.Loops.Loop(f.L, formula, pass, p);
    return p;
}

// A final render leaves out the angles its shading never reads, the running mean where
// nothing reads it, and the rest of an orbit seen to repeat when the In Set pixels have
// one colour. Its picture is still that of
// every pixel's whole record (every result worked out, as the preview has them), on
// mirrored and plain rows, with these unread and with an exterior texture that reads the
// angle and In Set colourings that read the mean or the last z.
TEST(FinalRender, PictureIsThatOfWholeRecordsWhetherOrNotTheResultsAreRead) {
    struct Case {
        bool texture, symmetric, fast;
        int setCurve;  // 0 one colour, 1 the mean of |z|^2, 7 the angle of the last z
    };
    const Case cases[] = {{false, true, false, 0}, {false, false, true, 0}, {true, true, true, 0},
                          {true, false, false, 0}, {false, true, true, 1}, {false, true, false, 7}};
    for (const Case& c : cases) {
        RenderFixture fx;
        fx.doc.P.CenterX = -0.75L;
        fx.doc.P.CenterY = c.symmetric ? 0 : 0.05L;
        fx.doc.P.BndThickness = c.fast ? 0 : 0.7;
        fx.doc.P.ExtTexture = c.texture ? 0.7 : 0;
        fx.doc.P.SetCurve = c.setCurve;
        const int W = 41, H = 30;
        const auto fractal = fx.prepare(W, H);
        const TPreparedFractal& f = *fractal;
        ASSERT_TRUE(f.Loops.Double);
        TShadingState shading;
        PrepareShading(f.shadingInputs(), f.View, shading);
        ASSERT_EQ(ShadePixelReadsAngle(shading), c.texture);
        ASSERT_EQ(ShadePixelReadsInSet(shading), c.setCurve != 0);
        ASSERT_EQ(ShadePixelReadsMean(shading), c.setCurve != 0);
        TFinalRender r;
        ASSERT_TRUE(renderWhole(r, fractal));
        EXPECT_EQ(r.mirrorsRows(), c.symmetric);
        auto formula = f.cloneFormula();
        const TPassParams pass = f.pass(f.FullLimit);
        ASSERT_TRUE(pass.CentreAngle && pass.InSetResults);
        int angleShows = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                TPixelRec p = wholeRecord(f, pass, *formula, x, y);
                TColorRec col;
                ShadePixel(shading, p, f.View, col);
                ASSERT_EQ(r.Picture.Pixel(x, y), (TBGR{col.B, col.G, col.R})) << x << ", " << y;
                p.Angle = 0;
                TColorRec without;
                ShadePixel(shading, p, f.View, without);
                angleShows += without.B != col.B || without.G != col.G || without.R != col.R;
            }
        }
        // The texture case is worth its name: the angle changes its colours.
        EXPECT_EQ(angleShows > 0, c.texture);
    }
}

// A lit final render leaves the centre's angle out where neither the colours nor the
// reliefs read it, and the lighting neighbours of In Set pixels unstarted where the In Set
// region is not lit. Its picture is still that of every pixel's whole lit record, on the
// double path and the extended one, on mirrored and plain rows; with a texture bump (the
// reliefs read the angle) and a lit In Set region (its relief reads the neighbours).
TEST(FinalRender, LitPictureIsThatOfWholeRecordsWhetherOrNotTheNeighboursAreRead) {
    struct Case {
        bool symmetric, extended, bump;
        int setCurve;  // LightSetCurve: 0 the In Set region unlit
    };
    const Case cases[] = {{true, false, false, 0}, {false, false, false, 9}, {true, true, true, 0},
                          {false, true, false, 0}, {false, false, true, 1}, {true, true, false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "symmetric " << c.symmetric << ", extended " << c.extended << ", bump "
                                          << c.bump << ", In Set curve " << c.setCurve);
        RenderFixture fx;
        fx.doc.P.CenterX = -0.75L;
        fx.doc.P.CenterY = c.symmetric ? 0 : 0.05L;
        fx.doc.P.LightingEnabled = true;
        fx.doc.P.LightSetCurve = c.setCurve;
        fx.doc.P.ExtBump = c.bump ? 0.6f : 0;
        fx.doc.P.NumLights = 1;
        TLightSrc& light = fx.doc.P.Lights[1];
        light.Intensity = 100;
        light.Direction = 30;
        light.Elevation = 30;
        light.computeVector();
        const int W = 41, H = 30;
        TPrepareOptions o;
        o.Purpose = TPreparePurpose::Final;
        o.Width = W;
        o.Height = H;
        o.Precision = c.extended ? TPrecision::ExtendedAlways : TPrecision::Auto;
        const auto fractal = PrepareFractal(fx.doc, o);
        const TPreparedFractal& f = *fractal;
        ASSERT_TRUE(f.Ok);
        ASSERT_EQ(f.Loops.Shade, TShadeKind::ShadePixelLit);
        ASSERT_EQ(f.Loops.Double, !c.extended);
        TShadingState shading;
        PrepareShading(f.shadingInputs(), f.View, shading);
        ASSERT_FALSE(ShadePixelReadsAngle(shading));
        ASSERT_EQ(ShadePixelLitReadsAngle(shading), c.bump);
        ASSERT_EQ(ShadePixelLitReadsInSetNeighbours(shading), c.setCurve != 0);
        TFinalRender r;
        ASSERT_TRUE(renderWhole(r, fractal));
        EXPECT_EQ(r.mirrorsRows(), c.symmetric && !c.extended);
        auto formula = f.cloneFormula();
        const TPassParams pass = f.pass(f.FullLimit);
        ASSERT_TRUE(pass.CentreAngle && pass.InSetNeighbours && pass.WantNeighbours);
        int inSet = 0, angleShows = 0, neighboursShow = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                TPixelRec p = wholeRecord(f, pass, *formula, x, y);
                TColorRec col;
                ShadePixelLit(shading, p, f.View, col);
                ASSERT_EQ(r.Picture.Pixel(x, y), (TBGR{col.B, col.G, col.R})) << x << ", " << y;
                auto differs = [&](const TPixelRec& q) {
                    TColorRec other;
                    ShadePixelLit(shading, q, f.View, other);
                    return other.B != col.B || other.G != col.G || other.R != col.R;
                };
                TPixelRec noAngle = p;
                noAngle.Angle = 0;
                angleShows += differs(noAngle);
                if (pixelKind(p) != TPixelKind::InSet) continue;
                ++inSet;
                TPixelRec unstarted = p;
                unstarted.ZX = unstarted.ZY = {};
                unstarted.SmoothX = unstarted.SmoothY = 0;
                unstarted.FiberX = unstarted.FiberY = 0;
                neighboursShow += differs(unstarted);
            }
        }
        EXPECT_GT(inSet, 0);
        // The cases are worth their names: what is left out would change their colours.
        EXPECT_EQ(angleShows > 0, c.bump);
        EXPECT_EQ(neighboursShow > 0, c.setCurve != 0);
    }
}

class StopAndResume : public ::testing::TestWithParam<int> {};

TEST_P(StopAndResume, GivesTheSamePictureAsAnUninterruptedRender) {
    RenderFixture fx;
    fx.doc.P.ShowRegions = {false, true, true};  // hide In Set: the alpha plane has holes
    const auto fractal = fx.prepare(36, 24);
    TRenderOptions opt;
    opt.AAMode = GetParam();
    opt.Threads = 3;
    opt.Alpha = true;

    TFinalRender whole;
    ASSERT_TRUE(whole.Render(fractal, opt));
    whole.Wait();
    ASSERT_TRUE(whole.complete());

    TFinalRender parts(fx.events.listener());
    ASSERT_TRUE(parts.Render(fractal, opt));
    parts.StopRenderThreads();
    int resumes = 0;
    while (!parts.complete() && resumes < 10000) {
        opt.Threads = 1 + resumes % 4;  // fewer and more threads than before
        ASSERT_TRUE(parts.Resume(opt));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (resumes % 5)));
        parts.StopRenderThreads();
        ++resumes;
        // The rows reported finished are exactly the finished ones, already final.
        int flagged = 0;
        for (int r = 0; r < 24; ++r) {
            if (!parts.rowFinished(r)) continue;
            ++flagged;
            EXPECT_EQ(std::memcmp(parts.Picture.ScanLine(r), whole.Picture.ScanLine(r), 36 * 3), 0) << r;
        }
        ASSERT_EQ(flagged, parts.rowsFinished());
    }
    ASSERT_TRUE(parts.complete());
    EXPECT_EQ(parts.rowsFinished(), 24);
    EXPECT_EQ(fx.events.count<TRenderRow>(), 24);  // no row twice
    EXPECT_TRUE(fx.events.all<TRenderDone>().back().Complete);
    EXPECT_TRUE(samePictures(whole.Picture, parts.Picture));
    EXPECT_TRUE(sameAlpha(whole.Alpha, parts.Alpha));
    // A new render starts with no row finished.
    ASSERT_TRUE(parts.Render(fractal, opt));
    parts.StopRenderThreads();
    int flagged = 0;
    for (int r = 0; r < 24; ++r) flagged += parts.rowFinished(r) ? 1 : 0;
    EXPECT_EQ(flagged, parts.rowsFinished());
}

INSTANTIATE_TEST_SUITE_P(AAModes, StopAndResume, ::testing::Range(0, kAAModeCount));

TEST(FinalRender, AlphaPlaneIsReusedForTheSameSizeAndDroppedOnANewSize) {
    RenderFixture fx;
    fx.doc.P.ShowRegions = {false, true, true};
    TFinalRender r;
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Alpha = true;
    ASSERT_TRUE(r.Render(fx.prepare(30, 20), opt));
    r.Wait();
    const uint8_t* plane = r.Alpha.Row(0);
    int hidden = 0, shown = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const uint8_t a = r.Alpha.Row(y)[x];
            hidden += a == 0;
            shown += a == 255;
            if (a == 0) {
                EXPECT_EQ(r.Picture.Pixel(x, y), TBGR{});
            }
        }
    EXPECT_GT(hidden, 0);
    EXPECT_GT(shown, 0);
    ASSERT_TRUE(r.Render(fx.prepare(30, 20), opt));
    r.Wait();
    EXPECT_TRUE(r.alphaUsed());
    EXPECT_EQ(r.Alpha.Row(0), plane);
    ASSERT_TRUE(r.Render(fx.prepare(31, 20), opt));
    r.Wait();
    EXPECT_EQ(r.Alpha.Width(), 31);
    opt.Alpha = false;
    ASSERT_TRUE(r.Render(fx.prepare(31, 20), opt));
    r.Wait();
    EXPECT_FALSE(r.alphaUsed());
}

TEST(FinalRender, DepthMapIsGreyAndInvertMirrorsIt) {
    RenderFixture fx;
    const auto fractal = fx.prepare(24, 18, true);
    EXPECT_EQ(fractal->Loops.Shade, TShadeKind::ShadeDepthPixel);
    TFinalRender r;
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Normalize = false;
    ASSERT_TRUE(r.Render(fractal, opt));
    r.Wait();
    TFastBMP plain;
    plain.CopyFrom(r.Picture);
    opt.Invert = true;
    ASSERT_TRUE(r.Render(fractal, opt));
    r.Wait();
    int levels = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) {
            const TBGR a = plain.Pixel(x, y), b = r.Picture.Pixel(x, y);
            ASSERT_EQ(a.R, a.G);
            ASSERT_EQ(a.G, a.B);
            ASSERT_EQ(b.R, 255 - a.R);
            levels += a.R > 0 && a.R < 255;
        }
    EXPECT_GT(levels, 0);
}

}  // namespace
}  // namespace kel
