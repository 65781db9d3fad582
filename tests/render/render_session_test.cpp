#include "render/preview_workers.h"
#include "engine_test_support.h"
#include "shading/compositor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kel {
namespace {

using namespace std::chrono_literals;

// Plays the main window: answers the workers' messages until nothing runs and the preview
// is complete. False on a time-out (a deadlock or a lost restart).
bool pumpUntilComplete(TMessageQueue& q, TPreviewWorkers& w, int* restarts = nullptr,
                       std::chrono::seconds timeout = 120s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        while (auto m = q.take()) {
            if (m->Msg == kMsgPreviewDone) {
                if (w.OnPreviewDone() == TPreviewWorkers::TPreviewEvent::Restarted && restarts) ++*restarts;
            } else if (m->Msg == kMsgEngine && m->WParam == kEngRecolourDone && w.recolourAgain()) {
                w.StartRecolour();
            }
        }
        if (w.previewComplete() && !w.recolourRunning() && q.size() == 0) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Engine with a small preview grid, so that the threaded tests stay quick under sanitizers.
struct SmallPreview : test::EngineFixture {
    explicit SmallPreview(int threads, int width = 160, int height = 120) {
        engine->setThreadLimit(threads);
        engine->PreviewWidth = width;
        engine->PreviewHeight = height;
        engine->ThumbWidth = width / 4;
        engine->ThumbHeight = height / 4;
        params.Mandelmode = true;
        params.Main.MaxIterationsM = 300;
        params.CenterX = -0.6L;
        engine->ZoomToScale();
    }
};

// The progressive schedule of one pixel, run on a single thread without the pools: the
// record gets the limits of every pass that reaches it, then its own colour.
TFastBMP referencePreview(TKelDraw& e, const TPreviewSettings& settings) {
    const bool ok = e.P.Mandelmode ? e.PrepareMandel() : e.PrepareJulia();
    EXPECT_TRUE(ok);
    if (e.P.Mandelmode)
        e.InitPixelGridMandel();
    else
        e.InitPixelGridJulia();
    TShadingState shading;
    PrepareShading(e, e.PreviewView, shading);
    e.SelectPreviewLoops();
    const TShadeRoutine shade = ShadeRoutine(e.PreviewLoops.Shade);
    const int32_t b = e.P.Mandelmode ? e.RenderMain.MaxIterationsM : e.RenderMain.MaxIterations;
    const int32_t a = std::min(e.P.Mandelmode ? 512 : 256, b);
    auto f = e.cloneFormula();
    TFastBMP bmp(e.PreviewWidth, e.PreviewHeight);
    const TViewRect rect = PreviewRect(e.PreviewWidth, e.PreviewHeight, settings.PreAspectH, settings.PreAspectV);
    for (const TTileRec& t : MakeTiles(rect)) {
        for (int r = t.Y0; r <= t.Y1; ++r) {
            for (int c = t.X0; c <= t.X1; ++c) {
                TPixelRec& p = e.previewPixel(c, r);
                TColorRec col{};
                bool shaded = false;
                for (int d = 16; d >= 1; d /= 2) {
                    const bool onGrid = (c - t.X0) % d == 0 && r % d == 0 && r + d - 1 <= t.Y1;
                    if (!onGrid) continue;
                    const int32_t limit = d == 1 ? b : std::min<int32_t>(b, a * (16 / d));
                    if (p.Done || p.Count >= limit) continue;
                    TPassParams pass = e.previewPass(limit);
                    e.PreviewLoops.Loop(e, *f, pass, p);
                    shade(shading, p, e.PreviewView, col);
                    shaded = true;
                }
                EXPECT_TRUE(shaded);
                bmp.SetPixel(c, r, TBGR{col.B, col.G, col.R});
            }
        }
    }
    return bmp;
}

// Counts the pixels of the view rectangle that differ.
int differences(const TFastBMP& a, const TFastBMP& b, const TViewRect& rect) {
    int n = 0;
    for (int y = rect.Y0; y <= rect.Y1; ++y)
        for (int x = rect.X0; x <= rect.X1; ++x) n += a.Pixel(x, y) == b.Pixel(x, y) ? 0 : 1;
    return n;
}

TEST(PreviewGeometry, TileColumnsAndRowsFollowTheHalfTileRule) {
    struct Case {
        int width, height, cols, rows, lastWidth, lastHeight;
    };
    for (const Case& c : {Case{100, 48, 2, 1, 36, 48}, Case{90, 30, 1, 1, 90, 30}, Case{800, 600, 13, 13, 32, 24},
                          Case{31, 20, 1, 1, 31, 20}, Case{640, 480, 10, 10, 64, 48}}) {
        TViewRect r{0, 0, c.width - 1, c.height - 1, false};
        const auto tiles = MakeTiles(r);
        ASSERT_EQ(static_cast<int>(tiles.size()), c.cols * c.rows) << c.width;
        // The first tile is the top row's left one; the last tile of a row runs to the edge.
        EXPECT_EQ(tiles.front().Y1, c.height - 1);
        EXPECT_EQ(tiles.front().X0, 0);
        EXPECT_EQ(tiles[static_cast<size_t>(c.cols - 1)].X1 - tiles[static_cast<size_t>(c.cols - 1)].X0 + 1,
                  c.lastWidth);
        EXPECT_EQ(tiles.front().Y1 - tiles.front().Y0 + 1, c.lastHeight);
        EXPECT_EQ(tiles.back().Y0, 0);
    }
}

TEST(PreviewGeometry, ViewRectangleKeepsTheAspectAndIsCentred) {
    struct Case {
        int h, v, x0, y0, x1, y1;
        bool clear;
    };
    for (const Case& c : {Case{4, 3, 0, 0, 799, 599, false}, Case{1, 1, 100, 0, 699, 599, true},
                          Case{16, 9, 0, 75, 799, 524, false}, Case{100, 1, 0, 250, 799, 349, false},
                          Case{1, 100, 362, 0, 436, 599, true}}) {
        const TViewRect r = PreviewRect(800, 600, c.h, c.v);
        EXPECT_EQ(r.X0, c.x0) << c.h << ":" << c.v;
        EXPECT_EQ(r.Y0, c.y0) << c.h << ":" << c.v;
        EXPECT_EQ(r.X1, c.x1) << c.h << ":" << c.v;
        EXPECT_EQ(r.Y1, c.y1) << c.h << ":" << c.v;
        EXPECT_EQ(r.ClearStrip, c.clear) << c.h << ":" << c.v;
    }
}

class PreviewThreads : public ::testing::TestWithParam<int> {};

TEST_P(PreviewThreads, CompletePreviewEqualsTheSingleThreadedSchedule) {
    SmallPreview fx(GetParam());
    TPreviewWorkers workers(*fx.engine);
    workers.SetThreadCount(GetParam());
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    TFastBMP got;
    got.CopyFrom(workers.picture());

    SmallPreview ref(1);
    const TFastBMP want = referencePreview(*ref.engine, workers.Settings);
    EXPECT_EQ(differences(got, want, workers.viewRect()), 0);

    workers.CollectStats();
    const TRegionStats& s = fx.engine->PreviewStats;
    EXPECT_EQ(s.Exterior + s.Interior + s.InSet + s.Trapped, 160 * 120);
    EXPECT_GT(s.Exterior, 0);
    EXPECT_GT(s.InSet, 0);
    EXPECT_EQ(s.MaxCount, 300);
}

INSTANTIATE_TEST_SUITE_P(Counts, PreviewThreads, ::testing::Values(1, 2, 4));

TEST(Preview, JuliaPreviewInANarrowRectangleIsComplete) {
    SmallPreview fx(3);
    fx.params.Mandelmode = false;
    fx.params.Main.CReal = -0.75L;
    fx.params.Main.CImag = 0.1L;
    fx.params.Main.MaxIterations = 500;
    TPreviewWorkers workers(*fx.engine);
    workers.Settings.PreAspectH = 1;
    workers.Settings.PreAspectV = 1;
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    EXPECT_TRUE(workers.viewRect().ClearStrip);
    SmallPreview ref(1);
    ref.params.Mandelmode = false;
    ref.params.Main = fx.params.Main;
    const TFastBMP want = referencePreview(*ref.engine, workers.Settings);
    EXPECT_EQ(differences(workers.picture(), want, workers.viewRect()), 0);
    workers.ClearRightStrip(0x102030);
    EXPECT_EQ(workers.picture().Pixel(159, 5), (TBGR{0x30, 0x20, 0x10}));
}

TEST(Preview, MoreWorkersThanTilesStillCompleteEveryPass) {
    SmallPreview fx(4, 64, 48);
    TPreviewWorkers workers(*fx.engine);
    workers.SetThreadCount(4);
    workers.StartPreview();
    EXPECT_EQ(workers.previewThreadCount(), 1);
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TPixelRec& p = fx.engine->previewPixel(x, y);
            ASSERT_TRUE(p.Done || p.Count == 300) << x << "," << y;
        }
}

TEST(Preview, StartingTwiceInARowRestartsExactlyOnce) {
    SmallPreview fx(2, 320, 240);  // the first start is still running at the second
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    workers.StartPreview();
    int restarts = 0;
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers, &restarts));
    EXPECT_EQ(restarts, 1);
}

TEST(Preview, RestartStressEndsWithTheCorrectPicture) {
    SmallPreview fx(3);
    TPreviewWorkers workers(*fx.engine);
    workers.SetThreadCount(3);
    workers.Settings.ExploreMode = false;
    int restarts = 0;
    for (int i = 0; i < 300; ++i) {
        fx.params.CenterX = -0.6L + 0.001L * (i % 7);
        fx.params.ExtDensity = 1 + (i % 3);
        if (i % 4 == 0) workers.StartRecolour();
        workers.StartPreview();
        if (i % 5 == 0) workers.StopPreview();
        while (auto m = fx.messages.take())
            if (m->Msg == kMsgPreviewDone && workers.OnPreviewDone() == TPreviewWorkers::TPreviewEvent::Restarted)
                ++restarts;
        if (i % 11 == 0) std::this_thread::sleep_for(2ms);
    }
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers, &restarts));

    SmallPreview ref(1);
    ref.params.CenterX = fx.params.CenterX;
    ref.params.ExtDensity = fx.params.ExtDensity;
    const TFastBMP want = referencePreview(*ref.engine, workers.Settings);
    EXPECT_EQ(differences(workers.picture(), want, workers.viewRect()), 0);
    EXPECT_GT(restarts, 0);
}

TEST(Recolour, ReshadesTheStoredResultsWithTheNewColours) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    fx.params.ExtDensity = 3.5;
    fx.engine->ExtGradient.setEnds(MakeColor(0, 40, 0), MakeColor(250, 250, 0));
    workers.StartRecolour();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));

    SmallPreview ref(1);
    ref.params.ExtDensity = 3.5;
    ref.engine->ExtGradient.setEnds(MakeColor(0, 40, 0), MakeColor(250, 250, 0));
    const TFastBMP want = referencePreview(*ref.engine, workers.Settings);
    EXPECT_EQ(differences(workers.picture(), want, workers.viewRect()), 0);
}

TEST(Recolour, UncomputedPixelsTakeTheirBlockCornersColour) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    // As if the preview had stopped after the coarse passes.
    fx.engine->previewPixel(1, 1).Count = 0;
    fx.engine->previewPixel(37, 21).Count = 0;
    fx.engine->previewPixel(36, 20).Count = 0;  // corner of (37, 21) at 2; the 4-block corner is (36, 20) too
    fx.params.ExtDensity = 2.7;
    workers.StartRecolour();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    const TFastBMP& pic = workers.picture();
    EXPECT_EQ(pic.Pixel(1, 1), pic.Pixel(0, 0));
    EXPECT_EQ(pic.Pixel(37, 21), pic.Pixel(32, 16));
}

TEST(Recolour, ARequestWhileOneRunsSetsTheAgainFlag) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    {
        // Undo holding the writer side keeps the recolour workers waiting.
        std::unique_lock writer(fx.engine->ColourLock);
        workers.StartRecolour();
        workers.StartRecolour();
        EXPECT_TRUE(workers.recolourRunning());
        EXPECT_TRUE(workers.recolourAgain());
    }
    workers.WaitIdle();
    int done = 0;
    while (auto m = fx.messages.take()) done += m->Msg == kMsgEngine && m->WParam == kEngRecolourDone;
    EXPECT_EQ(done, 1);
}

TEST(Recolour, IsDeferredWhileThePreviewRunsAndFollowsIt) {
    SmallPreview fx(2, 320, 240);
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    workers.StartRecolour();
    EXPECT_FALSE(workers.recolourRunning());
    bool recoloured = false;
    for (int i = 0; i < 120000 && !recoloured; ++i) {
        while (auto m = fx.messages.take())
            if (m->Msg == kMsgPreviewDone)
                recoloured = workers.OnPreviewDone() == TPreviewWorkers::TPreviewEvent::FinishedAndRecoloured;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(recoloured);
    workers.WaitIdle();
}

TEST(Recolour, IsIgnoredWithoutASuccessfulPreparation) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.StartRecolour();
    workers.StartThumbRender();
    EXPECT_FALSE(workers.recolourRunning());
    EXPECT_FALSE(workers.thumbRunning());
    EXPECT_EQ(fx.messages.size(), 0u);
}

TEST(Thumbnail, RendersEveryPixelOfTheThumbnail) {
    SmallPreview fx(3);
    TFastBMP thumb;
    TPreviewWorkers workers(*fx.engine, &thumb);
    workers.SetThreadCount(3);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    fx.params.Thumb.CReal = -0.12L;
    fx.params.Thumb.CImag = 0.75L;
    fx.params.Thumb.MaxIterations = 400;
    workers.StartThumbRender();
    workers.WaitIdle();
    int ended = 0, progress = 0;
    while (auto m = fx.messages.take()) {
        ended += m->Msg == kMsgThumbDone;
        progress += m->Msg == kMsgThumbProgress;
    }
    EXPECT_EQ(ended, 3);
    EXPECT_GE(progress, 3 * 4);  // after each of the passes 8, 4, 2, 1
    EXPECT_EQ(workers.thumbAborted(), 0);
    ASSERT_EQ(thumb.Width(), 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TPixelRec& p = fx.engine->thumbPixel(x, y);
            ASSERT_TRUE(p.Done || p.Count == 400) << x << "," << y;
        }
    // Column split: starts at multiples of 8, the last ends at the right edge.
    workers.StopThumbRender();
}

TEST(Thumbnail, StartWhileRunningStopsAndRestartsOnItsMessage) {
    SmallPreview fx(2, 320, 240);
    TFastBMP thumb;
    TPreviewWorkers workers(*fx.engine, &thumb);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    // The preview's last worker may still be on its way out; a thumbnail start while
    // the preview runs is skipped by design.
    workers.WaitIdle();
    ASSERT_FALSE(workers.previewRunning());
    fx.params.Thumb.MaxIterations = 3000;
    workers.StartThumbRender();
    workers.StartThumbRender();
    bool restarted = false;
    for (int i = 0; i < 120000; ++i) {
        while (auto m = fx.messages.take())
            if (m->Msg == kMsgThumbDone && workers.OnThumbDone()) restarted = true;
        if (restarted && !workers.thumbRunning()) break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(restarted);
    workers.WaitIdle();
}

TEST(SampleWindow, RendersAllRowsOfTheSample) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.StartPreview();
    ASSERT_TRUE(pumpUntilComplete(fx.messages, workers));
    workers.StartSampleRender(80, 60, 4);
    workers.WaitIdle();
    EXPECT_FALSE(workers.OnSampleTimer());
    int lit = 0;
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 56; ++x) lit += workers.SamplePicture.Pixel(x, y) == TBGR{} ? 0 : 1;
    EXPECT_GT(lit, 56 * 56 / 4);
}

TEST(Preview, ASuspendedPreviewPostsNoDoneMessage) {
    SmallPreview fx(2);
    TPreviewWorkers workers(*fx.engine);
    workers.SetPreviewSuspended(true);
    workers.StartPreview();
    workers.WaitIdle();
    int done = 0;
    while (auto m = fx.messages.take()) done += m->Msg == kMsgPreviewDone;
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(workers.previewComplete());
    EXPECT_EQ(workers.OnPreviewDone(), TPreviewWorkers::TPreviewEvent::Ignored);
}

}  // namespace
}  // namespace kel
