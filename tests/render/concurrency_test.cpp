// The session under churn: the preview and the thumbnail restart with edited documents,
// recolours and final renders start while they run, and every picture that finishes must
// equal a render of its own document on one thread, while a window thread copies the
// preview picture and the thumbnail as it paints. Built with -DKEL_SANITIZE=thread this
// is the race check of the pools, the control thread and the prepared fractals.

#include "render/render_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kel {
namespace {

// Final-render outcomes in the order they arrive.
class RenderDoneQueue {
public:
    void post(const TRenderEvent& e) {
        if (const auto* done = std::get_if<TRenderDone>(&e)) {
            std::lock_guard lock(m_mutex);
            m_done.push_back(*done);
            m_cv.notify_all();
        }
    }
    TRenderDone take() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_done.empty(); });
        TRenderDone d = m_done.front();
        m_done.pop_front();
        return d;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TRenderDone> m_done;
};

// The size and the pixel bytes of a picture, to compare pictures that cannot be copied.
std::vector<uint8_t> pixels(const TFastBMP& bmp) {
    std::vector<uint8_t> v{static_cast<uint8_t>(bmp.Width() & 255), static_cast<uint8_t>(bmp.Width() >> 8),
                           static_cast<uint8_t>(bmp.Height() & 255), static_cast<uint8_t>(bmp.Height() >> 8)};
    for (int y = 0; y < bmp.Height(); ++y)
        v.insert(v.end(), bmp.ScanLine(y), bmp.ScanLine(y) + static_cast<size_t>(bmp.Width()) * 3);
    return v;
}

constexpr int kPreviewOption = 1;  // 640 x 480, thumbnail 200 x 150
constexpr int kPreviewHeight = 480;

TFinalRenderRequest finalRequest() {
    TFinalRenderRequest r;
    r.Width = 40;
    r.Height = 30;
    r.Options.AAMode = 0;
    r.Options.IdlePriority = false;
    return r;
}

// The final render of `doc` on one thread, as the session prepares it.
std::vector<uint8_t> referenceFinal(const TKelDocument& doc) {
    const TFinalRenderRequest r = finalRequest();
    TPrepareOptions o;
    o.Purpose = TPreparePurpose::Final;
    o.Width = r.Width;
    o.Height = r.Height;
    o.PreviewHeight = kPreviewHeight;
    TFinalRender render;
    TRenderOptions options = r.Options;
    options.Threads = 1;
    EXPECT_TRUE(render.Render(PrepareFractal(doc, o), options));
    render.Wait();
    return pixels(render.Picture);
}

// The document of step i: the view, the limit, a colour and now and then the mode change.
TKelDocument editedDocument(int formulaID, int i) {
    TKelDocument doc;
    doc.P.FormulaID = formulaID;
    doc.P.Mandelmode = (i / 50) % 2 == 1;
    doc.P.CenterX = -0.4L + 0.003L * (i % 17);
    doc.P.CenterY = 0.002L * (i % 5);
    doc.P.Scale = 3.0L - 0.01L * (i % 13);
    doc.P.Main.CReal = -0.12L;
    doc.P.Main.CImag = 0.75L;
    doc.P.Main.MaxIterations = 60 + 7 * (i % 11);
    doc.P.Main.MaxIterationsM = 50 + 5 * (i % 9);
    doc.P.Thumb.CReal = -0.5L + 0.01L * (i % 7);
    doc.P.Thumb.MaxIterations = 40 + i % 23;
    doc.P.ExtDensity = 1 + 0.25 * (i % 4);
    return doc;
}

struct ChurnCase {
    const char* name;
    int formulaID;
};

class SessionChurn : public ::testing::TestWithParam<ChurnCase> {};

TEST_P(SessionChurn, FinishedPicturesEqualSingleThreadedRendersOfTheirDocuments) {
    const int id = GetParam().formulaID;
    RenderDoneQueue finals;
    TKelDraw session([&](const TRenderEvent& e) { finals.post(e); }, 3);
    session.setPreviewSize(kPreviewOption);

    // The window's paints: copies of the preview picture while the workers draw it.
    std::atomic<bool> churning{true};
    std::thread window([&] {
        TFastBMP preview, thumb;
        while (churning.load()) {
            session.copyPreviewPicture(preview);
            session.copyThumbPicture(thumb);
        }
    });

    std::optional<TKelDocument> finalDoc;  // the document of the final render in flight
    int checkedFinals = 0;
    TKelDocument doc, thumbDoc;
    for (int i = 0; i < 200; ++i) {
        doc = editedDocument(id, i);
        session.StartPreview(doc);
        thumbDoc = doc;
        session.StartThumbRender(thumbDoc);
        if (i % 3 == 1) {
            doc.P.IntDensity = 1 + i % 5;
            doc.P.ExtOffset = 0.01 * i;
            session.StartRecolour(doc);
        }
        if (i % 25 == 0) {
            if (finalDoc) {
                const TRenderDone done = finals.take();
                EXPECT_TRUE(done.Error.empty()) << done.Error;
                ASSERT_TRUE(done.Complete);
                EXPECT_EQ(pixels(session.finalRender().Picture), referenceFinal(*finalDoc)) << "step " << i;
                ++checkedFinals;
            }
            finalDoc = doc;
            session.startFinalRender(doc, finalRequest());
        }
    }
    session.waitIdle();
    churning = false;
    window.join();
    if (finalDoc) {
        const TRenderDone done = finals.take();
        ASSERT_TRUE(done.Complete);
        EXPECT_EQ(pixels(session.finalRender().Picture), referenceFinal(*finalDoc));
        ++checkedFinals;
    }
    EXPECT_EQ(checkedFinals, 8);

    // The last preview (recoloured with the newest colours) and thumbnail against a
    // session with one worker per pool.
    TKelDraw reference({}, 1);
    reference.setPreviewSize(kPreviewOption);
    reference.StartPreview(doc);
    reference.StartThumbRender(thumbDoc);
    reference.waitIdle();
    ASSERT_TRUE(session.previewComplete());
    EXPECT_EQ(pixels(session.previewPicture()), pixels(reference.previewPicture()));
    TFastBMP shown;
    ASSERT_TRUE(session.copyPreviewPicture(shown));
    EXPECT_EQ(pixels(shown), pixels(reference.previewPicture()));
    EXPECT_EQ(pixels(session.thumbPicture()), pixels(reference.thumbPicture()));
    ASSERT_TRUE(session.copyThumbPicture(shown));
    EXPECT_EQ(pixels(shown), pixels(reference.thumbPicture()));
    EXPECT_EQ(session.previewStats(), reference.previewStats());
}

// Final renders, one after another with a rising iteration limit, while the thumbnail
// workers run on the same formula. Spirotator sizes its curve table by the limit when it is
// prepared, so a preparation shared with running workers frees memory they still read.
// Built with -DKEL_SANITIZE=address this is the use-after-free check.
TEST(SessionFinalBesideWorkers, EachFinalRenderEqualsItsOwnDocument) {
    constexpr int kSpirotator = 49;
    RenderDoneQueue finals;
    TKelDraw session([&](const TRenderEvent& e) { finals.post(e); }, 3);
    session.setPreviewSize(kPreviewOption);
    TKelDocument doc = editedDocument(kSpirotator, 3);
    for (int i = 0; i < 8; ++i) {
        doc.P.Main.MaxIterations = 20 + 15 * i;
        doc.P.Thumb.MaxIterations = 20 + 10 * i;
        session.StartThumbRender(doc);
        session.startFinalRender(doc, finalRequest());
        session.StartThumbRender(doc);
        const TRenderDone done = finals.take();
        EXPECT_TRUE(done.Error.empty()) << done.Error;
        ASSERT_TRUE(done.Complete) << "render " << i;
        EXPECT_EQ(pixels(session.finalRender().Picture), referenceFinal(doc)) << "render " << i;
    }
    session.waitIdle();
}

INSTANTIATE_TEST_SUITE_P(Formulas, SessionChurn,
                         ::testing::Values(ChurnCase{"Classic", 0}, ChurnCase{"Lissajous", 50}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kel
