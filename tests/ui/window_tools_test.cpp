// The main window's help page and its sampler, driven like a user would on the
// offscreen platform.

#include "render/render_session.h"
#include "ui/main_window.h"
#include "ui/preview_area.h"
#include "ui/sample_window.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace kel;

namespace {

QString example(const char* name) { return QString(KEL_EXAMPLES) + "/" + name; }

QImage toImage(const TFastBMP& bmp) {
    const QImage view(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Stride(), QImage::Format_BGR888);
    return view.mirrored(false, true);
}

}  // namespace

class WindowToolsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TfmKel> m_win;

    void makeWindow() {
        TWindowSettings s;
        s.ExploreMode = false;
        TWindowOptions o;
        o.settings = std::make_shared<TMemorySettingsStore>(s);
        TUserPrompts p = TUserPrompts::standard();
        p.confirm = [](QWidget*, const QString&) { return true; };
        p.message = [](QWidget*, const QString&) {};
        o.prompts = p;
        o.threads = 2;
        o.commandLineFile = true;
        o.userHome = m_dir.path().toStdString();
        m_win = std::make_unique<TfmKel>(std::move(o));
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }
    QPoint toWidget(QPoint pic) const {
        return m_win->previewArea()->toWidget(QPointF(pic) + QPointF(0.25, 0.25)).toPoint();
    }
    // The sample of the window's document around preview pixel `pic` (top-down), rendered
    // by a session of its own.
    QImage referenceSample(QPoint pic, double zoom) {
        TKelDraw draw({}, 1);
        draw.setPreviewSize(0);
        draw.StartPreview(m_win->document());
        draw.waitIdle();
        draw.StartSampleRender(pic.x(), m_win->previewHeight() - 1 - pic.y(), zoom);
        draw.waitIdle();
        return toImage(draw.samplePicture());
    }
    void sendDrag(QWidget* w, QPoint from, QPoint to) {
        const QPointF a = w->mapFromGlobal(QPointF(from)), b = w->mapFromGlobal(QPointF(to));
        QMouseEvent press(QEvent::MouseButtonPress, a, QPointF(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, b, QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, b, QPointF(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

private Q_SLOTS:
    void cleanup() { m_win.reset(); }

    // Help opens the user guide from the resources in a window of its own; asking again
    // raises the same window.
    void helpShowsTheGuide() {
        makeWindow();
        auto* help = m_win->findChild<QAction*>("actHelp");
        QVERIFY(help);
        help->trigger();
        auto* browser = m_win->findChild<QTextBrowser*>("fmHelp");
        QVERIFY(browser);
        QVERIFY(browser->isVisible());
        QVERIFY(browser->isWindow());
        QCOMPARE(browser->windowTitle(), QString("Kel Help"));
        const QString text = browser->toPlainText();
        for (const char* part : {"The window", "Mouse over the preview", "Ctrl + drag", "File commands",
                                 "Quick save", "Command line", "OUTDIR"})
            QVERIFY2(text.contains(part), part);
        browser->close();
        help->trigger();
        QCOMPARE(m_win->findChildren<QTextBrowser*>("fmHelp").size(), 1);
        QVERIFY(browser->isVisible());
    }

    // A right click puts the sampler's mark on the clicked pixel and shows the sample
    // there; its zoom and its drag button render again; Hide and a new preview hide it.
    void rightClickShowsTheSampler() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000);
        TPreviewArea* area = m_win->previewArea();
        const QPoint pic(300, 220);
        QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, toWidget(pic));
        TfmSampleRender* sampler = m_win->sampler();
        QVERIFY(sampler);
        QVERIFY(sampler->isVisible());
        QCOMPARE(sampler->samplePixel(), pic);
        QCOMPARE(sampler->size(), QSize(120, 66));
        const QImage want = referenceSample(pic, 1);
        QTRY_VERIFY_WITH_TIMEOUT(sampler->sampleImage() == want, 60000);

        sampler->setZoom(4);
        const QImage zoomed = referenceSample(pic, 4);
        QVERIFY(zoomed != want);
        QTRY_VERIFY_WITH_TIMEOUT(sampler->sampleImage() == zoomed, 60000);

        // Dragged by its button 40 pixels right and 20 down: the sample of the new point.
        auto* drag = sampler->findChild<QToolButton*>("sbDrag");
        QVERIFY(drag);
        const QPoint from = drag->mapToGlobal(drag->rect().center());
        sendDrag(drag, from, from + QPoint(40, 20));
        const QPoint moved = pic + QPoint(40, 20) / area->pictureScale();
        QCOMPARE(sampler->samplePixel(), moved);
        const QImage there = referenceSample(moved, 4);
        QTRY_VERIFY_WITH_TIMEOUT(sampler->sampleImage() == there, 60000);

        auto* hide = sampler->findChild<QToolButton*>("sbClose");
        QVERIFY(hide);
        QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(!sampler->isVisible());
        QTRY_VERIFY(!m_win->session().sampleRunning());

        // A new preview shows a new picture: the sample of the old one goes.
        QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, toWidget(pic));
        QVERIFY(sampler->isVisible());
        const QPointF p = toWidget(pic);
        QWheelEvent wheel(p, area->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
        QVERIFY(!sampler->isVisible());
    }
};

QTEST_MAIN(WindowToolsTest)
#include "window_tools_test.moc"
