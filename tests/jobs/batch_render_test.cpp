/*
 * Drives the batch of the render window against real example files and checks the pictures and the
 * log it leaves. The fixture provides a temporary folder and a loop that takes an item from the
 * batch, renders it in a session, waits for the done event and hands the result back to be saved.
 * One test mixes good, missing and broken files; another renders the same file through the command
 * line batch and compares the output byte by byte. The log is written by finish, so that call
 * comes after the loop.
 */
#include "jobs/batch_render.h"

#include "persistence/param_file.h"
#include "picture/png_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace kel {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KEL_TEST_DATA).parent_path().parent_path() / "examples";

class BatchRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test runs that overlap from sharing, and later deleting, one
        // folder.
        root = fs::temp_directory_path() / ("kel-batchrender-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "out");
    }
    void TearDown() override { fs::remove_all(root); }

    // Renders every item the way the render window does: start, wait for the end, save.
    void runAll(TBatchrender& batch) {
        // Declared before the session so that it is destroyed after it: the session's callback
        // holds a reference to this queue.
        TEventQueue events;
        TKelDraw session([&](const TRenderEvent& e) { events.post(e); }, 2);
        while (auto item = batch.loadNext()) {
            session.startFinalRender(item->Doc, batch.request(*item));
            for (;;) {
                const TRenderEvent e = events.take();
                // Other events are dropped. The ASSERT macros return from the enclosing function,
                // which is why runAll must be void; the calling test itself goes on.
                if (const auto* done = std::get_if<TRenderDone>(&e)) {
                    ASSERT_TRUE(done->Complete) << done->Error;
                    break;
                }
            }
            // The done event only says that the render has ended, so the session is left to become
            // idle before its picture is read and the next item starts.
            session.waitIdle();
            // The fixed time of 1.0 shows up in the log as 0:00:00:01, whatever the render really
            // took.
            ASSERT_TRUE(batch.save(session.finalRender(), 1.0));
        }
    }

    static std::string read(const fs::path& p) {
        // Binary mode keeps the \r\n pairs that the log check expects.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root;
};

TEST_F(BatchRenderTest, RendersTheListSkippingMissingAndBadFilesAndLogs) {
    std::ofstream(root / "broken.kep") << "not a parameter file\n";
    TBatchOptions o;
    o.Files = {kExamples / "mandelbrot.kep", root / "missing.kep", root / "broken.kep", kExamples / "julia-rabbit.kep"};
    o.PictureDir = root / "out";
    o.TypeIndex = 3;
    o.Width = 64;
    o.Height = 48;
    o.AAMode = 0;
    TBatchrender batch(o);
    EXPECT_EQ(batch.type(), TPictureType::Png);
    runAll(batch);
    EXPECT_EQ(batch.saved(), 2);
    EXPECT_TRUE(fs::exists(root / "out" / "mandelbrot.png"));
    EXPECT_TRUE(fs::exists(root / "out" / "julia-rabbit.png"));
    EXPECT_FALSE(fs::exists(root / "out" / "missing.png"));

    // With a fixed time the test can work out the log's name by the same call.
    const std::time_t now = 1700000000;
    ASSERT_TRUE(batch.finish(now));
    const fs::path log = root / "out" / BatchLogName(now);
    ASSERT_TRUE(fs::exists(log)) << log;
    const std::string text = read(log);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Size: 64x48  AA: No Antialias\r\nFilename, render time\r\n-----\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("mandelbrot.png  0:00:00:01 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("broken.kep  skipped"), std::string::npos) << text;
    EXPECT_EQ(text.find("missing"), std::string::npos) << "missing files are skipped silently";
    EXPECT_FALSE(batch.loadNext()) << "a finished batch gives nothing more";
}

TEST_F(BatchRenderTest, PicturesEqualTheCommandLineBatch) {
    // Same size, anti-aliasing and mask: the window's batch and the command line agree.
    const fs::path hidden = root / "hidden.kep";
    {
        TKelDocument doc;
        ASSERT_TRUE(LoadParamFile(kExamples / "julia-rabbit.kep", doc));
        // Hiding a region gives the mask option something to act on.
        doc.P.ShowRegions[1] = false;
        ASSERT_TRUE(SaveParamFile(hidden, doc));
    }
    TBatchOptions o;
    o.Files = {hidden};
    o.PictureDir = root / "out";
    o.TypeIndex = 3;
    o.AlphaMask = true;
    o.Width = 80;
    o.Height = 60;
    o.AAMode = 2;
    TBatchrender batch(o);
    runAll(batch);
    batch.finish(0);

    TBatchArgs args;
    args.Pattern = hidden.string();
    args.OutDir = root / "cli";
    fs::create_directories(args.OutDir);
    // Size, anti-aliasing and mask must repeat the values given to TBatchOptions above, or the
    // files differ for reasons unrelated to the two paths.
    args.Width = 80;
    args.Height = 60;
    args.AAMode = 2;
    args.Mask = true;
    args.Ext = ".png";
    args.Type = TPictureType::Png;
    TCommandLineBatch cli(args, 2);
    cli.run();
    // The helper returns an empty string for a file it cannot open, so two missing pictures would
    // compare equal; this check rules that out.
    ASSERT_EQ(cli.renderedCount(), 1);
    EXPECT_EQ(read(root / "out" / "hidden.png"), read(root / "cli" / "hidden.png"));
}

TEST(BatchNames, LogNameAndAutosaveFile) {
    const std::string name = BatchLogName(0);
    EXPECT_EQ(name.rfind("Batch ", 0), 0u);
    // Only prefix and length are compared. Time 0 can fall on 1969-Dec-31 in some time zones,
    // which has just as many characters.
    EXPECT_EQ(name.size(), std::string("Batch 1970-Jan-01 00-00-00.txt").size()) << name;
    EXPECT_EQ(AutosaveFile("/a/b/Picture.KEP", "/out", 0), fs::path("/out/Picture.jpg"));
    // Only the last extension is replaced, so x.y.kep keeps its inner dot. Index 9 in the next
    // line falls back to PNG.
    EXPECT_EQ(AutosaveFile("/a/b/x.y.kep", "/out", 2), fs::path("/out/x.y.psd"));
    EXPECT_EQ(AutosaveFile("/a/b/noext", "/out", 9), fs::path("/out/noext.png"));
}

}  // namespace
}  // namespace kel
