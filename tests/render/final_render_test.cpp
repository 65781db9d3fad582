#include "render/final_render.h"
#include "engine_test_support.h"
#include "shading/compositor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kel {
namespace {

using namespace std::chrono_literals;

struct RenderFixture : test::EngineFixture {
    RenderFixture() {
        engine->setThreadLimit(4);
        params.Mandelmode = true;
        params.Main.MaxIterationsM = 200;
        params.CenterX = -0.7L;
        params.CenterY = 0.25L;
        params.Zoom = 0.6L;
        engine->ZoomToScale();
    }
};

bool samePictures(const TFastBMP& a, const TFastBMP& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.Pixel(x, y) == b.Pixel(x, y))) return false;
    return true;
}

bool sameAlpha(const TAlphaPlane& a, const TAlphaPlane& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Row(y)[x] != b.Row(y)[x]) return false;
    return true;
}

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
    TFinalRender r(*fx.engine);
    const Extended s = fx.params.Scale;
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
        r.SetRenderView(c.w, c.h, c.ah, c.av, c.crop);
        EXPECT_NEAR(static_cast<double>(r.view().Step / c.step), 1.0, 1e-15) << c.w << "x" << c.h;
        EXPECT_NEAR(static_cast<double>(r.view().Delta / (c.step / 10)), 1.0, 1e-15);
        EXPECT_EQ(r.view().Width, c.w);
    }
    fx.params.Scale = 1e-30L;
    r.SetRenderView(100, 100, 4, 3, false);
    EXPECT_EQ(r.view().Delta, 5e-19L);
}

TEST(FinalRender, NoAntialiasIsOneSampleAtThePixelCentre) {
    RenderFixture fx;
    TFinalRender r(*fx.engine);
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Threads = 2;
    ASSERT_TRUE(r.Render(40, 30, opt));
    r.Wait();
    ASSERT_TRUE(r.complete());
    TShadingState shading;
    PrepareShading(*fx.engine, r.view(), shading);
    const TShadeRoutine shade = ShadeRoutine(fx.engine->RenderLoops.Shade);
    auto f = fx.engine->cloneFormula();
    TPassParams pass;
    pass.Limit = 200;
    pass.Delta = r.view().Delta;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            TPixelRec p = test::mandelStart(r.view().planePoint(x - 20, y - 15), fx.engine->L.MandelZ0);
            p.Kind = 2;
            fx.engine->RenderLoops.Loop(*fx.engine, *f, pass, p);
            TColorRec c;
            shade(shading, p, r.view(), c);
            ASSERT_EQ(r.Picture.Pixel(x, y), (TBGR{c.B, c.G, c.R})) << x << "," << y;
        }
    int rows = 0;
    while (auto m = fx.messages.take()) rows += m->Msg == kMsgRenderRow;
    EXPECT_EQ(rows, 30);
    EXPECT_DOUBLE_EQ(r.progressPercent(), 100);
    EXPECT_EQ(r.remainingSeconds(), 0);
    EXPECT_GT(r.elapsedSeconds(), 0);
    const double elapsed = r.elapsedSeconds();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r.elapsedSeconds(), elapsed);  // the clock stops with the last thread
}

class StopAndResume : public ::testing::TestWithParam<int> {};

TEST_P(StopAndResume, GivesTheSamePictureAsAnUninterruptedRender) {
    RenderFixture fx;
    fx.params.ShowRegions = {false, true, true};  // hide In Set: the alpha plane has holes
    TRenderOptions opt;
    opt.AAMode = GetParam();
    opt.Threads = 3;
    opt.Alpha = true;

    TFinalRender whole(*fx.engine);
    ASSERT_TRUE(whole.Render(36, 24, opt));
    whole.Wait();
    ASSERT_TRUE(whole.complete());

    TFinalRender parts(*fx.engine);
    ASSERT_TRUE(parts.Render(36, 24, opt));
    parts.StopRenderThreads();
    int resumes = 0;
    while (!parts.complete() && resumes < 10000) {
        opt.Threads = 1 + resumes % 4;  // fewer and more threads than before
        ASSERT_TRUE(parts.Resume(opt));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (resumes % 5)));
        parts.StopRenderThreads();
        ++resumes;
    }
    ASSERT_TRUE(parts.complete());
    EXPECT_EQ(parts.rowsFinished(), 24);
    EXPECT_TRUE(samePictures(whole.Picture, parts.Picture));
    EXPECT_TRUE(sameAlpha(whole.Alpha, parts.Alpha));
}

INSTANTIATE_TEST_SUITE_P(AAModes, StopAndResume, ::testing::Range(0, kAAModeCount));

TEST(FinalRender, AlphaPlaneIsReusedForTheSameSizeAndDroppedOnANewSize) {
    RenderFixture fx;
    fx.params.ShowRegions = {false, true, true};
    TFinalRender r(*fx.engine);
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.Alpha = true;
    ASSERT_TRUE(r.Render(30, 20, opt));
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
    ASSERT_TRUE(r.Render(30, 20, opt));
    r.Wait();
    EXPECT_TRUE(r.alphaUsed());
    EXPECT_EQ(r.Alpha.Row(0), plane);
    ASSERT_TRUE(r.Render(31, 20, opt));
    r.Wait();
    EXPECT_EQ(r.Alpha.Width(), 31);
    opt.Alpha = false;
    ASSERT_TRUE(r.Render(31, 20, opt));
    r.Wait();
    EXPECT_FALSE(r.alphaUsed());
}

TEST(FinalRender, DepthMapIsGreyAndInvertMirrorsIt) {
    RenderFixture fx;
    TFinalRender r(*fx.engine);
    TRenderOptions opt;
    opt.AAMode = 0;
    opt.DepthMap = true;
    opt.Normalize = false;
    ASSERT_TRUE(r.Render(24, 18, opt));
    r.Wait();
    TFastBMP plain;
    plain.CopyFrom(r.Picture);
    opt.Invert = true;
    ASSERT_TRUE(r.Render(24, 18, opt));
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
