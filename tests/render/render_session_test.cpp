/*
 * Drives the render session through its public calls: previews, recolours, thumbnails, samples and
 * final renders are started, restarted, stopped and overlapped. A typical test starts work, waits
 * for its done event in the recorder's log, then calls waitIdle before it reads pictures, pixel
 * records or event counts, since workers may still be busy until then. Expected pictures come from
 * referencePreview and referenceThumbnail, which repeat the pass schedule pixel by pixel on one
 * thread. These helpers use the library's own preparation, loops and shading, so a match proves
 * the scheduling and not the mathematics. The geometry tests need no session and check the tiles
 * and the view rectangle directly.
 */
#include "render/render_session.h"
#include "render_test_support.h"
#include "shading/compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kel {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::bgr;
using test::differences;
using test::mandelDocument;
using test::slowCoarseDocument;

// The smallest preview size of a session (option 1) and its thumbnail.
constexpr int kW = 640, kH = 480;
constexpr int kThumbW = 200, kThumbH = 150;

// A session at the smallest preview size with its own event recorder.
struct Session {
    // Declared before draw because draw's constructor takes its listener, and because members are
    // destroyed in reverse order: the recorder must still exist while the session shuts down.
    EventRecorder events;
    TKelDraw draw;

    // The size and settings are applied before any start, so the first preview already runs with
    // them. The tests that start a thumbnail on its own rely on the default settings having
    // ExploreMode on.
    explicit Session(int threads = 2, const TPreviewSettings& settings = {}) : draw(events.listener(), threads) {
        draw.setPreviewSize(1);
        draw.setPreviewSettings(settings);
    }
    // Runs a preview of `doc` to its end; false when it did not complete.
    bool preview(const TKelDocument& doc) {
        // Without this, waitFor could be satisfied by the done event of an earlier preview in the
        // same session.
        events.clear();
        draw.StartPreview(doc);
        if (!events.waitFor<TPreviewDone>()) return false;
        // The done event alone does not end the wait: callers go on to read the picture and the
        // records, which needs the session to be idle.
        draw.waitIdle();
        return events.all<TPreviewDone>().back().Complete;
    }
    // Index of the first event of type T in the log, or -1.
    template <class T>
    int firstIndex() const {
        // Works on one copy of the log, so the indexes stay consistent even if another event is
        // recorded meanwhile.
        const auto log = events.events();
        for (size_t i = 0; i < log.size(); ++i)
            if (std::holds_alternative<T>(log[i])) return static_cast<int>(i);
        return -1;
    }
};

// What a finished preview should hold: the picture, filled in only inside the view rectangle, and
// the statistics of the pixels in that rectangle.
struct ReferencePreview {
    TFastBMP Picture;
    TRegionStats Stats;
};

// The progressive schedule of one pixel, run on a single thread without the session: the
// record gets the limits of every pass that reaches it, then its own colour.
ReferencePreview referencePreview(const TKelDocument& doc, const TPreviewSettings& settings = {}) {
    TPrepareOptions options;
    options.Width = kW;
    options.Height = kH;
    options.PreviewHeight = kH;
    const auto fractal = PrepareFractal(doc, options);
    const TPreparedFractal& f = *fractal;
    // A failed ASSERT leaves with a plain return, which does not compile in a function that
    // returns a value, hence EXPECT here and for `reached` below.
    EXPECT_TRUE(f.Ok);
    TShadingState shading;
    PrepareShading(f.shadingInputs(), f.View, shading);
    const TShadeRoutine shade = ShadeRoutine(f.Loops.Shade);
    const int32_t b = f.FullLimit;
    // The limit of the 16-pixel pass, capped by the full limit. With a Mandelbrot limit of 300 it
    // becomes 300, so each pass already runs to the end and a pixel is finished by the first pass
    // that reaches it.
    const int32_t a = std::min(f.mandel() ? 512 : 256, b);
    // The prepared fractal is const, so the loops get a formula object of their own to work on.
    auto formula = f.cloneFormula();
    ReferencePreview ref;
    ref.Picture.SetSize(kW, kH);
    const TViewRect rect = PreviewRect(kW, kH, settings.PreAspectH, settings.PreAspectV);
    // The walk goes tile by tile because the pass grid starts at each tile's left edge; a grid
    // counted from the picture's edge would pick other pixels whenever a tile starts at a column
    // that is no multiple of 16.
    for (const TTileRec& t : MakeTiles(rect)) {
        for (int r = t.Y0; r <= t.Y1; ++r) {
            for (int c = t.X0; c <= t.X1; ++c) {
                TPixelRec p;
                StartPixel(f, f.Pass, p, f.View.pixelPoint(c, r), static_cast<float>(c - kW / 2),
                           static_cast<float>(r - kH / 2));
                bool reached = false;
                // The five passes take every 16th, 8th, 4th, 2nd and then every single pixel.
                // Running them all for one pixel before the next gives the same record as pass
                // after pass, because a record depends on no neighbour.
                for (int d = 16; d >= 1; d /= 2) {
                    // A block may stick out over the tile's right edge but must fit in its rows.
                    // In a tile of rows 576 to 599 the 16-pixel pass takes row 576, which ends at
                    // 591, but not 592, which would end at 607; row 592 is first reached by the
                    // 8-pixel pass, which ends exactly at 599.
                    const bool onGrid = (c - t.X0) % d == 0 && r % d == 0 && r + d - 1 <= t.Y1;
                    if (!onGrid) continue;
                    // The limit doubles with each finer pass and the last one runs to the end. A
                    // Mandelbrot limit of 20000 gives 512, 1024, 2048, 4096 and 20000; a Julia one
                    // starts at 256 instead.
                    const int32_t limit = d == 1 ? b : std::min<int32_t>(b, a * (16 / d));
                    // Limits are totals and not additions: a record that is done, or has already
                    // counted that far, is left as it is, and the others go on from where the
                    // previous pass stopped.
                    if (p.Done || p.Count >= limit) continue;
                    f.Loops.Loop(f.L, *formula, f.pass(limit), p);
                    reached = true;
                }
                // The pass with d = 1 accepts every pixel of the tile, so a pixel no pass reached
                // would mean a wrong grid or a record that did not start empty.
                EXPECT_TRUE(reached);
                ref.Stats.count(p);
                ref.Stats.MaxCount = std::max(ref.Stats.MaxCount, p.Count);
                TColorRec col;
                shade(shading, p, f.View, col);
                ref.Picture.SetPixel(c, r, bgr(col));
            }
        }
    }
    return ref;
}

// The thumbnail's passes of blocks of 8, 4, 2 and 1 pixels at doubling limits from 256, on a
// single thread: a pixel's colour is its own record's after the last pass that reaches it.
TFastBMP referenceThumbnail(const TKelDocument& doc) {
    TPrepareOptions options;
    options.Purpose = TPreparePurpose::Thumbnail;
    options.Width = kThumbW;
    options.Height = kThumbH;
    // Stays at the preview's 480 rows although the thumbnail has 150: preparation is told both
    // heights.
    options.PreviewHeight = kH;
    const auto fractal = PrepareFractal(doc, options);
    const TPreparedFractal& f = *fractal;
    EXPECT_TRUE(f.Ok);
    TShadingState shading;
    PrepareShading(f.shadingInputs(), f.View, shading);
    // The routine is fixed here, whereas the preview takes the one its prepared loops name.
    const TShadeRoutine shade = ShadeRoutine(TShadeKind::ShadePixel);
    struct Pass {
        int Block;
        int32_t Limit;
    };
    std::vector<Pass> passes;
    // Starts at half the first limit because the loop doubles before use. A full limit of 400
    // gives 256, 400, 400 and 400 for the blocks of 8, 4, 2 and 1.
    int64_t a = 128;
    for (int c = 8; c >= 1; c /= 2) {
        a = std::min<int64_t>(2 * a, f.FullLimit);
        passes.push_back({c, static_cast<int32_t>(a)});
    }
    // Four doublings end at 2048, so a higher full limit needs a fifth pass over single pixels.
    // With 50000 the limits are 256, 512, 1024, 2048 and 50000.
    if (a < f.FullLimit) passes.push_back({1, f.FullLimit});
    auto formula = f.cloneFormula();
    TFastBMP bmp(kThumbW, kThumbH);
    for (int r = 0; r < kThumbH; ++r) {
        for (int x = 0; x < kThumbW; ++x) {
            TPixelRec p;
            StartPixel(f, f.Pass, p, f.View.pixelPoint(x, r), static_cast<float>(x - kThumbW / 2),
                       static_cast<float>(r - kThumbH / 2));
            bool reached = false;
            for (const Pass& pass : passes) {
                const int c = pass.Block;
                // The last condition drops blocks that would stick out past the last row. For
                // blocks of 8 it is 8 * 18 - 8 = 136, so row 144 is skipped because its block
                // would need rows up to 151. The 200 columns divide evenly by 8 and need no such
                // check.
                const bool onGrid = x % c == 0 && r % c == 0 && r <= c * (kThumbH / c) - c;
                if (!onGrid || p.Done || p.Count >= pass.Limit) continue;
                f.Loops.Loop(f.L, *formula, f.pass(pass.Limit), p);
                reached = true;
            }
            EXPECT_TRUE(reached);
            TColorRec col;
            shade(shading, p, f.View, col);
            bmp.SetPixel(x, r, bgr(col));
        }
    }
    return bmp;
}

// A document that differs from `doc` only in its exterior colouring.
TKelDocument recoloured(const TKelDocument& doc, double density) {
    // Everything that decides the iterations stays equal, so the records stored for `doc` are also
    // right for the result, and a recolour can be compared with a fresh reference of it.
    TKelDocument d = doc;
    d.P.ExtDensity = density;
    d.ExtGradient = TwoColourGradient(MakeColor(0, 40, 0), MakeColor(250, 250, 0));
    return d;
}

// --- geometry ---

TEST(PreviewGeometry, TileColumnsAndRowsFollowTheHalfTileRule) {
    // A remainder of at least half a tile gets a tile of its own, a smaller one is added to its
    // neighbour. With tiles of 64 columns, 100 leaves 36 and makes two tiles, while 90 leaves 26
    // and stays one tile of 90. In height 600 = 12 * 48 + 24 makes 13 rows, the top one 24 high.
    struct Case {
        int width, height, cols, rows, lastWidth, lastHeight;
    };
    for (const Case& c : {Case{100, 48, 2, 1, 36, 48}, Case{90, 30, 1, 1, 90, 30}, Case{800, 600, 13, 13, 32, 24},
                          Case{31, 20, 1, 1, 31, 20}, Case{640, 480, 10, 10, 64, 48}}) {
        TViewRect r{0, 0, c.width - 1, c.height - 1, false};
        const auto tiles = MakeTiles(r);
        // Must be an ASSERT: the checks below index into the list and read its front and back.
        ASSERT_EQ(static_cast<int>(tiles.size()), c.cols * c.rows) << c.width;
        EXPECT_EQ(TileColumns(r), c.cols) << c.width;
        // The first tile is the top row's left one; the last tile of a row runs to the edge.
        EXPECT_EQ(tiles.front().Y1, c.height - 1);
        EXPECT_EQ(tiles.front().X0, 0);
        EXPECT_EQ(tiles[static_cast<size_t>(c.cols - 1)].X1 - tiles[static_cast<size_t>(c.cols - 1)].X0 + 1,
                  c.lastWidth);
        EXPECT_EQ(tiles.front().Y1 - tiles.front().Y0 + 1, c.lastHeight);
        EXPECT_EQ(tiles.back().Y0, 0);
    }
}

// 1:1 in 800 x 600 gives 600 columns, centred at 100 to 699; 16:9 gives 450 rows, 75 to 524.
// Extreme ratios stop at a smallest size instead of shrinking to a few pixels: 100:1 keeps 100
// rows and 1:100 keeps 75 columns. ClearStrip is set just in the cases that leave columns free at
// the sides.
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

// --- preview ---

// A curve formula wants the Julia limit to follow the Mandelbrot limit: the session says
// so for Mandelbrot previews, and the document's owner applies it.
TEST(Preview, FormulaCheckSaysWhenTheJuliaLimitFollows) {
    const struct {
        int formula;
        bool mandel, sync;
    } cases[] = {{0, true, false}, {50, true, true}, {50, false, false}};
    for (const auto& c : cases) {
        Session s(2);
        TKelDocument doc;
        doc.P.FormulaID = c.formula;
        doc.P.Mandelmode = c.mandel;
        doc.P.Main.MaxIterations = doc.P.Main.MaxIterationsM = 20;
        ASSERT_TRUE(s.preview(doc));
        const auto checked = s.events.all<TFormulaChecked>();
        ASSERT_EQ(checked.size(), 1u);
        EXPECT_TRUE(checked[0].Valid);
        EXPECT_EQ(checked[0].SyncJuliaIter, c.sync) << c.formula << (c.mandel ? " Mandelbrot" : " Julia");
    }
}

// The parameter is the number of preview workers.
class PreviewThreads : public ::testing::TestWithParam<int> {};

// Worker count and timing must not show in the result: picture and statistics have to match the
// reference exactly for each count.
TEST_P(PreviewThreads, CompletePreviewEqualsTheSingleThreadedSchedule) {
    Session s(GetParam());
    const TKelDocument doc = mandelDocument();
    ASSERT_TRUE(s.preview(doc));
    const ReferencePreview want = referencePreview(doc);
    EXPECT_EQ(differences(s.draw.previewPicture(), want.Picture, s.draw.viewRect()), 0);
    EXPECT_TRUE(s.draw.previewComplete());
    EXPECT_TRUE(s.draw.coarsePassDone());
    EXPECT_EQ(s.events.count<TPreviewDone>(), 1);
    EXPECT_EQ(s.events.count<TFormulaChecked>(), 1);
    EXPECT_TRUE(s.events.all<TFormulaChecked>().front().Valid);

    const TRegionStats st = s.events.all<TPreviewDone>().front().Stats;
    EXPECT_EQ(st, want.Stats);
    EXPECT_EQ(s.draw.previewStats(), st);
    // Each pixel falls into exactly one of the four classes, so they add up to 640 * 480 = 307200.
    // This also needs the default view rectangle to cover the whole picture.
    EXPECT_EQ(st.Exterior + st.Interior + st.InSet + st.Trapped, kW * kH);
    EXPECT_GT(st.Exterior, 0);
    EXPECT_GT(st.InSet, 0);
    // The document's full limit, which is reached because some pixels are in the set.
    EXPECT_EQ(st.MaxCount, 300);
}

INSTANTIATE_TEST_SUITE_P(Counts, PreviewThreads, ::testing::Values(1, 2, 4));

TEST(Preview, JuliaPreviewInANarrowRectangleIsComplete) {
    TPreviewSettings settings;
    // The ratio 5:4 also leaves a margin of 20 columns on each side, so the view runs from column
    // 20 to 619.
    settings.PreAspectH = 5;  // 600 of 640 columns: not a multiple of 16
    settings.PreAspectV = 4;
    Session s(3, settings);
    TKelDocument doc;
    doc.P.Main.CReal = -0.75L;
    doc.P.Main.CImag = 0.1L;
    doc.P.Main.MaxIterations = 500;
    ASSERT_TRUE(s.preview(doc));
    EXPECT_TRUE(s.draw.viewRect().ClearStrip);
    EXPECT_EQ(s.events.all<TCyclesFound>().size(), 1u);
    EXPECT_FALSE(s.events.all<TCyclesFound>().front().Thumbnail);
    const ReferencePreview want = referencePreview(doc, settings);
    EXPECT_EQ(differences(s.draw.previewPicture(), want.Picture, s.draw.viewRect()), 0);
    s.draw.clearRightStrip(0x102030);
    // The argument is read as red, green, blue from the high byte down, while TBGR lists blue
    // first: 0x102030 becomes {0x30, 0x20, 0x10}. The next check makes sure the clearing stops
    // right after the view's last column.
    EXPECT_EQ(s.draw.previewPicture().Pixel(kW - 1, 5), (TBGR{0x30, 0x20, 0x10}));
    EXPECT_EQ(s.draw.previewPicture().Pixel(s.draw.viewRect().X1, 5), want.Picture.Pixel(s.draw.viewRect().X1, 5));
    // The window's copy: margins, tiles and the cleared strip, every pixel.
    TFastBMP shown;
    ASSERT_TRUE(s.draw.copyPreviewPicture(shown));
    ASSERT_EQ(shown.Width(), kW);
    ASSERT_EQ(shown.Height(), kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(shown.Pixel(x, y), s.draw.previewPicture().Pixel(x, y)) << x << "," << y;
}

// With 16 workers for ten tiles some find no tile to take. A pass must still not count as
// finished, nor the next one start on its records, before the workers that do have tiles are
// through.
TEST(Preview, MoreWorkersThanTilesStillCompleteEveryPass) {
    TPreviewSettings settings;
    settings.PreAspectH = 1;  // one tile column of ten tiles
    settings.PreAspectV = 8;
    constexpr int kWorkers = 16;
    // Guards the premise: if the tile size changed so that there were enough tiles for all, the
    // test would pass without testing anything.
    ASSERT_LT(MakeTiles(PreviewRect(kW, kH, 1, 8)).size(), static_cast<size_t>(kWorkers));
    Session s(kWorkers, settings);
    const TKelDocument doc = mandelDocument();
    ASSERT_TRUE(s.preview(doc));
    const TViewRect rect = s.draw.viewRect();
    for (int y = rect.Y0; y <= rect.Y1; ++y)
        for (int x = rect.X0; x <= rect.X1; ++x) {
            // The grid is indexed by picture row and column with the full width of 640 as its
            // stride, not relative to the narrow view rectangle.
            const TPixelRec& p = s.draw.previewGrid()[static_cast<size_t>(y) * kW + x];
            ASSERT_TRUE(p.Done || p.Count == 300) << x << "," << y;
        }
    EXPECT_EQ(differences(s.draw.previewPicture(), referencePreview(doc, settings).Picture, rect), 0);
}

TEST(Preview, TwoQuickStartsEndWithOneDoneForTheSecondDocument) {
    Session s(2);
    const TKelDocument first = slowCoarseDocument(20000);  // still running at the second start
    const TKelDocument second = mandelDocument(250, -0.55L);
    s.draw.StartPreview(first);
    s.draw.StartPreview(second);
    ASSERT_TRUE(s.events.waitFor<TPreviewDone>());
    s.draw.waitIdle();
    const auto done = s.events.all<TPreviewDone>();
    // The replaced first preview must leave no done event, not even an incomplete one; a listener
    // hears just of the preview that survives.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Complete);
    ASSERT_TRUE(s.draw.previewFractal());
    EXPECT_EQ(s.draw.previewFractal()->Doc, second);
    const ReferencePreview want = referencePreview(second);
    EXPECT_EQ(done[0].Stats, want.Stats);
    EXPECT_EQ(differences(s.draw.previewPicture(), want.Picture, s.draw.viewRect()), 0);
}

// Mixes starts, stops and recolours at varying distances. The counters have different periods (4,
// 5, 7 and 11), so the calls meet in many combinations and with the session in different states.
TEST(Preview, RestartStressEndsWithTheCorrectPicture) {
    TPreviewSettings settings;
    settings.ExploreMode = false;  // the preview also draws the thumbnail
    Session s(3, settings);
    TKelDocument doc = mandelDocument();
    int stops = 0;
    for (int i = 0; i < 300; ++i) {
        // Both the view and the colours change from round to round, so records or colours left
        // over from an earlier round would show up as differing pixels at the end.
        doc.P.CenterX = -0.6L + 0.001L * (i % 7);
        doc.P.ExtDensity = 1 + (i % 3);
        if (i % 4 == 0) s.draw.StartRecolour(doc);
        s.draw.StartPreview(doc);
        if (i % 5 == 0) {
            s.draw.StopPreview();
            ++stops;
        }
        if (i % 11 == 0) std::this_thread::sleep_for(2ms);
    }
    // The last start has no stop after it, so whatever the loop left behind, the session has to
    // end with a complete preview of the final document.
    s.draw.StartPreview(doc);
    s.draw.waitIdle();

    const auto done = s.events.all<TPreviewDone>();
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(done.back().Complete);
    EXPECT_TRUE(s.draw.previewComplete());
    const auto incomplete = std::count_if(done.begin(), done.end(), [](const TPreviewDone& d) { return !d.Complete; });
    EXPECT_LE(incomplete, stops);  // a preview stopped only to restart reports nothing
    // Restarts happened: more than one preview was prepared, and never more than asked for.
    const int prepared = s.events.count<TFormulaChecked>();
    EXPECT_GT(prepared, 1);
    EXPECT_LE(prepared, 301);
    EXPECT_EQ(s.draw.previewFractal()->Doc, doc);
    const ReferencePreview want = referencePreview(doc, settings);
    EXPECT_EQ(differences(s.draw.previewPicture(), want.Picture, s.draw.viewRect()), 0);
    EXPECT_EQ(s.draw.previewStats(), want.Stats);
}

// Stops at three moments, since each finds the session in another state: perhaps not yet prepared,
// just prepared, or iterating with the coarse pass finished.
TEST(Preview, StopReportsAnIncompletePreviewOnce) {
    enum class When { AtOnce, AfterPreparing, AfterCoarsePass };
    for (When when : {When::AtOnce, When::AfterPreparing, When::AfterCoarsePass}) {
        SCOPED_TRACE(static_cast<int>(when));
        Session s(2);
        // The last case needs a coarse pass that ends soon with much work left: its limit is 512,
        // while the final pass goes up to 20000. The other two need a preview that is still busy
        // when the stop comes.
        s.draw.StartPreview(when == When::AfterCoarsePass ? mandelDocument(20000) : slowCoarseDocument(20000));
        if (when == When::AfterPreparing) {
            ASSERT_TRUE(s.events.waitFor<TFormulaChecked>());
        }
        if (when == When::AfterCoarsePass) {
            ASSERT_TRUE(test::pollUntil([&] { return s.draw.coarsePassDone(); }));
        }
        s.draw.StopPreview();
        ASSERT_TRUE(s.events.waitFor<TPreviewDone>());
        s.draw.waitIdle();
        const auto done = s.events.all<TPreviewDone>();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_FALSE(done[0].Complete);
        EXPECT_FALSE(s.draw.previewComplete());
        // A stop with nothing running reports nothing more.
        s.draw.StopPreview();
        s.draw.waitIdle();
        EXPECT_EQ(s.events.count<TPreviewDone>(), 1);
    }
}

TEST(Preview, CoarsePassDoneWaitsForTheNewPreview) {
    Session s(2);
    EXPECT_FALSE(s.draw.coarsePassDone());  // no preview yet
    ASSERT_TRUE(s.preview(mandelDocument()));
    EXPECT_TRUE(s.draw.coarsePassDone());
    s.draw.StartPreview(slowCoarseDocument());
    // Checked right after the call with no wait, so the flag has to be reset within StartPreview
    // itself and not later by a worker. The slow document keeps the new coarse pass from finishing
    // before the check.
    EXPECT_FALSE(s.draw.coarsePassDone());  // not the previous preview's pass
    s.draw.StopPreview();
    ASSERT_TRUE(s.events.waitFor<TPreviewDone>());
    s.draw.waitIdle();
}

// A preview stopped soon after its 16-pixel pass: the records of its last pass are not set
// yet, so most pixels show the blocks of coarser passes.
class CoarsePreview : public ::testing::Test {
protected:
    EventRecorder events;
    TKelDraw draw{events.listener(), 2};
    // The passes before the last stop at 4096 at most, so with a limit of 200000 the final pass is
    // by far the longest and the stop arrives while pixels are still without a record.
    const TKelDocument doc = mandelDocument(200000);

    void SetUp() override {
        draw.setPreviewSize(1);
        draw.StartPreview(doc);
        ASSERT_TRUE(test::pollUntil([&] { return draw.coarsePassDone(); }));
        draw.StopPreview();
        ASSERT_TRUE(events.waitFor<TPreviewDone>());
        draw.waitIdle();
        // Guards the premise, as a completed preview would have no uncovered pixels. A fatal
        // failure in SetUp also keeps googletest from running the test body.
        ASSERT_FALSE(events.all<TPreviewDone>().back().Complete);
    }

    const TPixelRec& record(int column, int row) const {
        return draw.previewGrid()[static_cast<size_t>(row) * kW + column];
    }
    // The record of a pixel, or while it has none the corner record of the finest block of a
    // pass that covers it; nullptr when no pass has reached it. Blocks start at their tile's
    // left edge and at rows that are multiples of their size.
    const TPixelRec* coveringBlock(int column, int row) const {
        // A count of zero marks a record that no pass has reached yet.
        if (record(column, row).Count != 0) return &record(column, row);
        for (const TTileRec& t : MakeTiles(draw.viewRect())) {
            if (column < t.X0 || column > t.X1 || row < t.Y0 || row > t.Y1) continue;
            // Goes from fine to coarse so that the first hit is the finest block. For column 77,
            // row 29 in the tile that starts at column 64, d = 8 looks at (72, 24) and d = 16 at
            // (64, 16); the integer division has to come before the multiplication.
            for (int d = 2; d <= 16; d *= 2) {
                const TPixelRec& p = record(t.X0 + (column - t.X0) / d * d, row / d * d);
                if (p.Count != 0) return &p;
            }
        }
        return nullptr;
    }
};

TEST_F(CoarsePreview, PixelInfoOfAnUnreachedPixelReportsTheBlockThatCoversIt) {
    const auto fractal = draw.previewFractal();
    ASSERT_TRUE(fractal && fractal->Ok);
    int unreached = 0;
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            const TPixelRec* block = coveringBlock(c, r);
            ASSERT_NE(block, nullptr) << c << "," << r;  // the 16-pixel pass covers every tile
            ASSERT_EQ(draw.PixelInfo(c, r), fractal->PixelInfo(*block)) << c << "," << r;
            unreached += record(c, r).Count == 0;
        }
    }
    // Without at least one unreached pixel the loop would have compared each record just with
    // itself.
    EXPECT_GT(unreached, 0);
    // Columns just outside the picture on either side must give the text for a missing record and
    // not read beyond the grid.
    EXPECT_EQ(draw.PixelInfo(-1, 0), "No iterations yet");
    EXPECT_EQ(draw.PixelInfo(kW, 0), "No iterations yet");
}

TEST(Preview, PixelInfoWaitsForAPreview) {
    Session s(2);
    EXPECT_EQ(s.draw.PixelInfo(10, 10), "No iterations yet");
    ASSERT_TRUE(s.preview(mandelDocument()));
    const auto fractal = s.draw.previewFractal();
    EXPECT_EQ(s.draw.PixelInfo(10, 10), fractal->PixelInfo(s.draw.previewGrid()[10 * kW + 10]));
    EXPECT_NE(s.draw.PixelInfo(10, 10), "No iterations yet");
}

TEST(Preview, AStoppedPreviewShowsNoRecordOfTheOneBefore) {
    // The records of a tile get their start values when a worker first takes the tile, so
    // a stopped preview leaves the tiles it never reached with the earlier view's records.
    Session s(2);
    ASSERT_TRUE(s.preview(mandelDocument(300, 3.5L)));  // every pixel escapes
    // rfind with position 0 tests for a prefix. It makes sure that the old records do say "Ext",
    // as otherwise the search at the end could never find a leftover.
    ASSERT_EQ(s.draw.PixelInfo(kW / 2, kH / 2).rfind("Ext", 0), 0u);
    s.events.clear();
    s.draw.StartPreview(slowCoarseDocument());  // inside the cardioid: nothing escapes
    // Long enough for workers to take some tiles, while the slow document should leave others
    // untouched, and it is those that still hold the old records.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    s.draw.StopPreview();
    ASSERT_TRUE(s.events.waitFor<TPreviewDone>());
    s.draw.waitIdle();
    // Every third row and column is enough, because leftovers would fill whole tiles.
    for (int r = 0; r < kH; r += 3)
        for (int c = 0; c < kW; c += 3) ASSERT_EQ(s.draw.PixelInfo(c, r).find("Ext"), std::string::npos) << c << "," << r;
}

// --- recolour ---

TEST(Recolour, ReshadesTheStoredResultsWithTheNewColours) {
    Session s(2);
    const TKelDocument doc = mandelDocument();
    ASSERT_TRUE(s.preview(doc));
    const TKelDocument colours = recoloured(doc, 3.5);
    s.draw.StartRecolour(colours);
    ASSERT_TRUE(s.events.waitFor<TRecolourDone>());
    s.draw.waitIdle();
    EXPECT_EQ(s.events.count<TRecolourDone>(), 1);
    EXPECT_EQ(s.events.count<TPreviewDone>(), 1);  // nothing iterated again
    const ReferencePreview want = referencePreview(colours);
    EXPECT_EQ(differences(s.draw.previewPicture(), want.Picture, s.draw.viewRect()), 0);
}

// The recolour has to use the same fallback as PixelInfo: a pixel without a record takes the
// colour of the finest block covering it, and must not be shaded from its own empty record.
TEST_F(CoarsePreview, RecolourGivesUnreachedPixelsTheirBlockCornersColour) {
    const TKelDocument colours = recoloured(doc, 2.7);
    draw.StartRecolour(colours);
    ASSERT_TRUE(events.waitFor<TRecolourDone>());
    draw.waitIdle();
    const auto fractal = draw.previewFractal();
    const TPreparedFractal& f = *fractal;
    const TGradientTables tables(colours);
    TShadingState shading;
    // The new parameters and gradients are combined with the view of the preview that was
    // iterated, since a recolour does not prepare the fractal again.
    PrepareShading(f.shadingInputs(colours.P, tables), f.View, shading);
    const TShadeRoutine shade = ShadeRoutine(f.Loops.Shade);
    const TFastBMP& pic = draw.previewPicture();
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            const TPixelRec* block = coveringBlock(c, r);
            ASSERT_NE(block, nullptr);
            TColorRec col;
            shade(shading, *block, f.View, col);
            ASSERT_EQ(pic.Pixel(c, r), bgr(col)) << c << "," << r;
        }
    }
}

// Requests that arrive during a recolour may be merged, so between 1 and 20 done events are
// correct. What counts is that the last request, with density 1 + 0.25 * 19 = 5.75, is the one on
// the screen.
TEST(Recolour, RequestsWhileOneRunsEndWithTheNewestColours) {
    Session s(2);
    const TKelDocument doc = mandelDocument();
    ASSERT_TRUE(s.preview(doc));
    s.events.clear();
    TKelDocument colours;
    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) {
        colours = recoloured(doc, 1 + 0.25 * i);
        s.draw.StartRecolour(colours);
    }
    s.draw.waitIdle();
    const auto log = s.events.events();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::holds_alternative<TRecolourDone>(log.back()));
    EXPECT_GE(s.events.count<TRecolourDone>(), 1);
    EXPECT_LE(s.events.count<TRecolourDone>(), kRequests);
    EXPECT_EQ(s.events.count<TPreviewDone>(), 0);
    EXPECT_EQ(differences(s.draw.previewPicture(), referencePreview(colours).Picture, s.draw.viewRect()), 0);
}

TEST(Recolour, IsDeferredWhileThePreviewRunsAndFollowsIt) {
    Session s(2);
    const TKelDocument doc = mandelDocument();  // runs far longer than the next call takes
    const TKelDocument colours = recoloured(doc, 3.5);
    s.draw.StartPreview(doc);
    s.draw.StartRecolour(colours);
    ASSERT_TRUE(s.events.waitFor<TRecolourDone>());
    s.draw.waitIdle();
    const auto done = s.events.all<TPreviewDone>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Complete);
    EXPECT_EQ(s.events.count<TRecolourDone>(), 1);
    // The order matters to a listener: the deferred recolour needs the finished records, so its
    // event must come after that of the preview.
    EXPECT_LT(s.firstIndex<TPreviewDone>(), s.firstIndex<TRecolourDone>());
    EXPECT_EQ(differences(s.draw.previewPicture(), referencePreview(colours).Picture, s.draw.viewRect()), 0);
}

// Covers both ways to have nothing to recolour: no preview was ever started, or its preparation
// failed. No done event can be awaited here, so waitIdle alone marks the point where the log is
// final.
TEST(Recolour, IsIgnoredWithoutASuccessfulPreparation) {
    for (const bool invalidFormula : {false, true}) {
        SCOPED_TRACE(invalidFormula);
        Session s(2);
        TKelDocument doc = mandelDocument();
        if (invalidFormula) {
            doc.P.FormulaID = 53;  // Power (z^N+c) with no power of its list
            doc.P.Param[0] = 99;
            s.draw.StartPreview(doc);
            s.draw.StartThumbRender(doc);
        }
        s.draw.StartRecolour(recoloured(doc, 2));
        s.draw.waitIdle();
        EXPECT_FALSE(s.draw.recolourRunning());
        EXPECT_FALSE(s.draw.thumbRunning());
        EXPECT_EQ(s.events.count<TRecolourDone>(), 0);
        EXPECT_EQ(s.events.count<TThumbDone>(), 0);
        EXPECT_EQ(s.events.count<TPreviewDone>(), 0);
        if (invalidFormula) {
            const auto checked = s.events.all<TFormulaChecked>();
            ASSERT_EQ(checked.size(), 1u);
            EXPECT_FALSE(checked[0].Valid);
            // A preview and a thumbnail were both started, yet the failed formula check is
            // reported once and nothing else is logged.
            EXPECT_EQ(s.events.events().size(), 1u);
            EXPECT_FALSE(s.draw.coarsePassDone());
            EXPECT_EQ(s.draw.PixelInfo(10, 10), "No iterations yet");
        } else {
            EXPECT_TRUE(s.events.events().empty());
        }
    }
}

// --- thumbnail ---

TKelDocument thumbDocument(int maxIterations) {
    // The main view stays a Mandelbrot set; the values set here are those of the Julia thumbnail
    // alone.
    TKelDocument doc = mandelDocument();
    doc.P.Thumb.CReal = -0.12L;
    doc.P.Thumb.CImag = 0.75L;
    doc.P.Thumb.MaxIterations = maxIterations;
    return doc;
}

TEST(Thumbnail, RendersEveryPixelOfTheThumbnail) {
    Session s(3);
    const TKelDocument doc = thumbDocument(400);
    s.draw.StartThumbRender(doc);
    ASSERT_TRUE(s.events.waitFor<TThumbDone>());
    s.draw.waitIdle();
    const auto done = s.events.all<TThumbDone>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Complete);
    // Three workers times four passes make 12. The limit of 400 is reached within the four passes,
    // so there is no fifth one.
    EXPECT_GE(s.events.count<TThumbProgress>(), 3 * 4);  // each worker after each of the passes 8, 4, 2, 1
    const auto cycles = s.events.all<TCyclesFound>();
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_TRUE(cycles[0].Thumbnail);
    const TFastBMP& thumb = s.draw.thumbPicture();
    ASSERT_EQ(thumb.Width(), kThumbW);
    ASSERT_EQ(thumb.Height(), kThumbH);
    EXPECT_TRUE(test::samePictures(thumb, referenceThumbnail(doc)));
}

TEST(Thumbnail, TwoQuickStartsEndWithOneDoneAndTheSecondPicture) {
    Session s(2);
    // The limit of 50000 adds the long fifth pass, which keeps this thumbnail busy until the
    // second start replaces it.
    const TKelDocument first = thumbDocument(50000);  // still running at the second start
    const TKelDocument second = thumbDocument(300);
    s.draw.StartThumbRender(first);
    s.draw.StartThumbRender(second);
    ASSERT_TRUE(s.events.waitFor<TThumbDone>());
    s.draw.waitIdle();
    const auto done = s.events.all<TThumbDone>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Complete);
    EXPECT_EQ(s.draw.thumbFractal()->Doc, second);
    EXPECT_TRUE(test::samePictures(s.draw.thumbPicture(), referenceThumbnail(second)));
}

TEST(Thumbnail, StopReportsAnIncompleteThumbnailOnce) {
    // The first round stops right after the start, perhaps before preparation is through; the
    // second one stops when at least one pass of a worker has been reported.
    for (const bool afterProgress : {false, true}) {
        SCOPED_TRACE(afterProgress);
        Session s(2);
        s.draw.StartThumbRender(thumbDocument(50000));
        if (afterProgress) {
            ASSERT_TRUE(s.events.waitFor<TThumbProgress>());
        }
        s.draw.StopThumbRender();
        ASSERT_TRUE(s.events.waitFor<TThumbDone>());
        s.draw.waitIdle();
        const auto done = s.events.all<TThumbDone>();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_FALSE(done[0].Complete);
    }
}

TEST(Thumbnail, OutsideExploreModeThePreviewDrawsIt) {
    TPreviewSettings settings;
    settings.ExploreMode = false;
    Session s(2, settings);
    const TKelDocument doc = thumbDocument(400);
    ASSERT_TRUE(s.preview(doc));
    s.draw.StartThumbRender(doc);  // the thumbnail pool stays idle
    // No done event is due for this start, so the test waits for an idle session and then checks
    // that the thumbnail's events are absent.
    s.draw.waitIdle();
    EXPECT_EQ(s.events.count<TThumbDone>(), 0);
    EXPECT_EQ(s.events.count<TThumbProgress>(), 0);
    EXPECT_EQ(s.events.count<TCyclesFound>(), 0);
    // Every record runs to the full limit in its first pass, so the copy shows each 4 x 4
    // block's corner pixel.
    const TFastBMP& thumb = s.draw.thumbPicture();
    ASSERT_EQ(thumb.Width(), kThumbW);
    // Reduced by 4, the preview of 640 x 480 fills 160 x 120 pixels of the thumbnail, and these
    // are the ones compared.
    for (int y = 0; y < kH / 4; ++y)
        for (int x = 0; x < kW / 4; ++x)
            ASSERT_EQ(thumb.Pixel(x, y), s.draw.previewPicture().Pixel(4 * x, 4 * y)) << x << "," << y;
}

TEST(Thumbnail, StartedWhenExploreModeTurnsOnDuringAPreviewItIsNotOverdrawn) {
    TPreviewSettings settings;
    settings.ExploreMode = false;
    Session s(2, settings);
    // Every pass at the full limit: the copy goes on long after a thumbnail would be done.
    s.draw.StartPreview(slowCoarseDocument(400));
    // The settings may change only after the preview is really running, or it could start with
    // ExploreMode already on and would never have drawn the thumbnail.
    ASSERT_TRUE(test::pollUntil([&] { return s.draw.previewRunning(); }));
    settings.ExploreMode = true;
    s.draw.setPreviewSettings(settings);
    const TKelDocument doc = thumbDocument(400);
    s.draw.StartThumbRender(doc);
    ASSERT_TRUE(s.events.waitFor<TThumbDone>());
    // Also waits for the preview to end, so that anything it still copied into the thumbnail would
    // be there when the pictures are compared.
    s.draw.waitIdle();
    EXPECT_EQ(s.events.count<TThumbDone>(), 1);
    EXPECT_TRUE(s.events.all<TThumbDone>().back().Complete);
    EXPECT_TRUE(s.events.all<TPreviewDone>().back().Complete);
    EXPECT_TRUE(test::samePictures(s.draw.thumbPicture(), referenceThumbnail(doc)));
}

// --- sample window ---

TEST(SampleWindow, RendersEveryRowOfTheSample) {
    struct Case {
        int column, row;
        double zoom;
        int minLit;  // pixels that are not black
    };
    // Around the preview's centre on the set's edge, and in the far exterior where the
    // exterior gradient has no black.
    for (const Case& c : {Case{320, 240, 4, 56 * 56 / 4}, Case{10, 10, 1, 56 * 56}}) {
        SCOPED_TRACE(c.column);
        Session s(2);
        TKelDocument doc = mandelDocument();
        doc.ExtGradient = TwoColourGradient(MakeColor(90, 90, 90), MakeColor(255, 255, 255));
        ASSERT_TRUE(s.preview(doc));
        // Removes the preview's events, so that what is awaited and counted below belongs to the
        // sample.
        s.events.clear();
        s.draw.StartSampleRender(c.column, c.row, c.zoom);
        ASSERT_TRUE(s.events.waitFor<TSampleDone>());
        s.draw.waitIdle();
        EXPECT_EQ(s.events.count<TSampleDone>(), 1);
        int lit = 0;
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < 56; ++x) lit += s.draw.samplePicture().Pixel(x, y) == TBGR{} ? 0 : 1;
        EXPECT_GE(lit, c.minLit);
        // The window's copy of a finished sample is the whole sample.
        TFastBMP shown;
        ASSERT_TRUE(s.draw.copySamplePicture(shown));
        EXPECT_TRUE(test::samePictures(shown, s.draw.samplePicture()));
    }
}

// --- final render beside the preview ---

TEST(FinalRenderBesidePreview, CompletesAndEqualsTheRenderStartedAlone) {
    const TKelDocument doc = mandelDocument(1000);
    TFinalRenderRequest request;
    request.Width = 160;
    request.Height = 120;
    request.Options.AAMode = 2;
    request.Options.Threads = 2;
    request.Options.IdlePriority = false;

    Session beside(2);
    beside.draw.StartPreview(doc);
    beside.draw.startFinalRender(doc, request);
    // Either of the two may finish first. Both are awaited before any result is read, so the order
    // does not matter.
    ASSERT_TRUE(beside.events.waitFor<TRenderDone>());
    ASSERT_TRUE(beside.events.waitFor<TPreviewDone>());
    beside.draw.waitIdle();
    const auto rendered = beside.events.all<TRenderDone>();
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_TRUE(rendered[0].Complete);
    EXPECT_TRUE(rendered[0].Error.empty());
    // One event for each row of the finished picture, whatever the antialiasing does inside.
    EXPECT_EQ(beside.events.count<TRenderRow>(), 120);
    EXPECT_TRUE(beside.events.all<TPreviewDone>().front().Complete);

    Session alone(2);
    alone.draw.startFinalRender(doc, request);
    ASSERT_TRUE(alone.events.waitFor<TRenderDone>());
    alone.draw.waitIdle();
    EXPECT_TRUE(alone.events.all<TRenderDone>().front().Complete);
    // Rules out that two empty pictures are taken for a match.
    ASSERT_EQ(beside.draw.finalRender().Picture.Width(), 160);
    EXPECT_TRUE(test::samePictures(beside.draw.finalRender().Picture, alone.draw.finalRender().Picture));
    // The preview that ran beside it is unharmed.
    EXPECT_EQ(differences(beside.draw.previewPicture(), referencePreview(doc).Picture, beside.draw.viewRect()), 0);
}

// Unlike a preview or thumbnail with an invalid formula, which send no done event, a final render
// must send one with Complete false and an error text, as its caller waits for the end.
TEST(FinalRenderBesidePreview, AnInvalidFormulaReportsTheError) {
    Session s(2);
    TKelDocument doc = mandelDocument();
    doc.P.FormulaID = 53;
    doc.P.Param[0] = 99;
    s.draw.startFinalRender(doc, {});
    ASSERT_TRUE(s.events.waitFor<TRenderDone>());
    s.draw.waitIdle();
    const auto done = s.events.all<TRenderDone>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].Complete);
    EXPECT_FALSE(done[0].Error.empty());
}

TEST(FinalRenderBesidePreview, AStopAtAnyMomentEndsEveryStartWithOneDone) {
    // Stopped while waiting for the control thread, while being prepared, or while
    // rendering: a window waiting for the end of its render always hears of it.
    const TKelDocument doc = mandelDocument(1000);
    TFinalRenderRequest request;
    request.Width = 400;
    request.Height = 300;
    request.Options.Threads = 2;
    // One session serves all rounds, so a stop request that outlived its render would spoil the
    // next round.
    Session s(2);
    for (int round = 0; round < 12; ++round) {
        s.events.clear();
        s.draw.startFinalRender(doc, request);
        // Rounds 1, 4, 7 and 10 wait 200, 800, 1400 and 2000 microseconds to hit different points
        // of the start. Rounds divisible by 3 stop at once, and the remaining ones stop after the
        // first row.
        if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        if (round % 3 == 2) s.events.waitFor<TRenderRow>();
        // The render may already have finished by now, so the checks below ask for exactly one
        // done event and not for an incomplete one.
        s.draw.stopFinalRender();
        ASSERT_TRUE(s.events.waitFor<TRenderDone>()) << round;
        s.draw.waitIdle();
        // Counted after waitIdle, so that a second done event sent late by the stop would be
        // noticed too.
        EXPECT_EQ(s.events.count<TRenderDone>(), 1) << round;
        EXPECT_FALSE(s.draw.finalRender().running());
    }
}

}  // namespace
}  // namespace kel
