// The main window driven like a user would, on the offscreen platform.

#include "jobs/batch.h"
#include "model/view.h"
#include "persistence/param_file.h"
#include "picture/png_file.h"
#include "ui/main_window.h"
#include "ui/preview_area.h"
#include "ui/view_math.h"
#include "test_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace kel;

namespace {

// Answers and records the window's questions.
struct Prompts {
    // confirm adds to asked and message to messages, so a test can check both the texts and their
    // number. inputText and saveFile leave no record.
    QStringList asked, messages;
    bool confirmAnswer = false;
    QString saveAnswer;

    // The callbacks hold this object's address, so it must stay where it is while the window
    // lives. Changing an answer later takes effect at the next question, as the lambdas read the
    // fields when called.
    TUserPrompts make() {
        TUserPrompts p;
        p.confirm = [this](QWidget*, const QString& t) {
            asked << t;
            return confirmAnswer;
        };
        p.message = [this](QWidget*, const QString& t) { messages << t; };
        // Answers with the text passed in last, as if the user had pressed OK at once.
        p.inputText = [](QWidget*, const QString&, const QString&, const QString& v) -> std::optional<QString> {
            return v;
        };
        p.saveFile = [this](QWidget*, const QString&) { return saveAnswer; };
        return p;
    }
};

using test::example;

// Rows holding a pixel that differs between the two pictures.
QSet<int> differingRows(const QImage& a, const QImage& b) {
    // Both pictures must have the same size, as the row count and width come from a alone. The
    // common RGB888 format lets rows be compared as bytes; 3 * width leaves out the padding at a
    // row's end.
    QSet<int> rows;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    for (int r = 0; r < x.height(); ++r)
        if (memcmp(x.constScanLine(r), y.constScanLine(r), static_cast<size_t>(3 * x.width())) != 0) rows << r;
    return rows;
}

// Compares channel by channel and lets the largest difference decide, so tolerance 0 asks for
// equal pictures. On different sizes it returns false without writing worst, so the caller sets it
// beforehand.
bool sameImages(const QImage& a, const QImage& b, int tolerance, int* worst = nullptr) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int most = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < 3 * x.width(); ++i) most = std::max(most, std::abs(int(p[i]) - int(q[i])));
    }
    if (worst) *worst = most;
    return most <= tolerance;
}

}  // namespace

// The slots share the helpers below: makeWindow opens a window, toWidget turns a picture pixel
// into a mouse position, and waitComplete lets the preview finish before its picture is used.
// Expected plane points come from PreviewPlanePoint, applied to the view as it was before the
// mouse action.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_win, because members are destroyed in reverse order and the window's
    // callbacks point into this object.
    Prompts m_prompts;
    std::unique_ptr<TfmKel> m_win;

    // windowOptions takes the two flags in the other order than this helper. The prompts go in
    // before the window is shown, so its questions come to m_prompts.
    void makeWindow(bool explore = false, bool startMandel = false) {
        TWindowOptions o = test::windowOptions(m_dir, startMandel, explore);
        o.prompts = m_prompts.make();
        m_win = test::showWindow(std::move(o));
        QVERIFY(m_win);
    }
    // Until the preview in flight (or the next one) has completed.
    void waitComplete() {
        QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000);
    }
    QPoint toWidget(QPoint pic) const {
        // The quarter pixel keeps the point inside the wanted picture pixel after rounding: where
        // a picture pixel covers one widget pixel, 10.25 becomes 10 again.
        return m_win->previewArea()->toWidget(QPointF(pic) + QPointF(0.25, 0.25)).toPoint();
    }

private Q_SLOTS:
    void init() {
        // Assigned in place and before this test has a window, so callbacks made later see empty
        // lists and a refusing answer.
        m_prompts = Prompts{};
        m_win.reset();
    }
    void cleanup() {
        m_prompts.confirmAnswer = true;  // let the window go
        m_win.reset();
    }

    // The completed preview of an example is the command-line batch's picture of the
    // same file at the preview size without anti-aliasing.
    void openedExampleEqualsBatchPicture_data() {
        // QTest calls the _data slot first and then runs the test once for each row added here.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("axisMayDiffer");
        QTest::newRow("julia-rabbit") << "julia-rabbit.kep" << false;
        QTest::newRow("field-lines") << "field-lines.kep" << false;
        // The in-set pixels of the Mandelbrot antenna, on the real axis, are coloured
        // by their orbit, which the preview reaches in several passes and the render in
        // one: that row may differ, every other pixel must not.
        QTest::newRow("mandelbrot") << "mandelbrot.kep" << true;
    }
    void openedExampleEqualsBatchPicture() {
        QFETCH(QString, file);
        QFETCH(bool, axisMayDiffer);
        makeWindow();
        QVERIFY(m_win->loadParamFile(example(file.toUtf8().constData())));
        QCOMPARE(m_win->windowTitle(), "Kel - " + QFileInfo(file).completeBaseName());
        waitComplete();
        const QImage preview = m_win->previewImage();

        TBatchArgs args;
        args.Pattern = example(file.toUtf8().constData()).toStdString();
        args.OutDir = (m_dir.path() + "/batch").toStdString();
        std::filesystem::create_directories(args.OutDir);
        args.Width = m_win->previewWidth();
        args.Height = m_win->previewHeight();
        args.AAMode = 0;
        args.Ext = ".png";
        args.Type = TPictureType::Png;
        TCommandLineBatch batch(args, 2);
        batch.run();
        QCOMPARE(batch.renderedCount(), 1);
        TFastBMP bmp;
        QVERIFY(LoadPng(batch.results()[0].Output, bmp));
        // The bitmap holds blue first and its rows in the reverse order, so it is read as BGR888
        // and flipped vertically before the comparison.
        const QImage rendered =
            QImage(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Stride(), QImage::Format_BGR888).mirrored(false, true);
        int worst = 0;
        bool same = sameImages(preview, rendered, 0, &worst);
        // Equality with a one-element set means that this row differs and no other does. For a
        // preview 480 high it is row 239.
        if (!same && axisMayDiffer) same = differingRows(preview, rendered) == QSet<int>{m_win->previewHeight() / 2 - 1};
        if (!same) {
            // Both pictures are written out on a mismatch, so a failure can be looked at.
            preview.save("/tmp/ui_preview.png");
            rendered.save("/tmp/ui_batch.png");
            qWarning() << "largest channel difference" << worst;
        }
        QVERIFY(same);
    }

    // A Ctrl-drag rectangle centres on the press point and scales by the larger relative
    // side; a too short one changes nothing and starts nothing.
    void zoomRectangle() {
        makeWindow();
        waitComplete();
        // A copy, because document() shows the new view once the mouse is released.
        const TViewParams before = m_win->document().P;
        const int w = m_win->previewWidth(), h = m_win->previewHeight();
        // The press point lies off the middle, so the centre has to move. The drag is 100 across
        // and 10 down, which makes the width the larger relative side unless the preview is over
        // ten times as wide as high.
        const QPoint a(w / 2 + 37, h / 2 - 21), b(a.x() + 100, a.y() + 10);
        QWidget* area = m_win->previewArea();

        const int starts = m_win->previewStarts();
        QTest::mousePress(area, Qt::LeftButton, Qt::ControlModifier, toWidget(a));
        QTest::mouseMove(area, toWidget(a + QPoint(1, 1)));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::ControlModifier, toWidget(a + QPoint(1, 1)));
        QCOMPARE(m_win->previewStarts(), starts);
        QVERIFY(m_win->document().P.view() == before);

        QTest::mousePress(area, Qt::LeftButton, Qt::ControlModifier, toWidget(a));
        QTest::mouseMove(area, toWidget(b));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::ControlModifier, toWidget(b));
        const TViewParams& v = m_win->document().P;
        const TComplex c = PreviewPlanePoint(before, w, h, a.x(), a.y());
        QCOMPARE(double(v.CenterX), double(c.Re));
        QCOMPARE(double(v.CenterY), double(c.Im));
        // 10 * w < 100 * h: the scale becomes Scale * 2 * 100 / w.
        QCOMPARE(double(v.Zoom), double(before.Zoom + std::log10(w / 200.0L)));
        // Scale must follow from Zoom, which counts in powers of ten. In a preview 800 wide the
        // drag magnifies by 800 / 200 = 4, so Zoom grows by log10(4), about 0.602.
        QCOMPARE(double(v.Scale), double(ScaleOfZoom(v.Zoom)));
        QCOMPARE(m_win->previewStarts(), starts + 1);
        waitComplete();
    }

    // One wheel notch zooms by the wheel step and keeps the plane point under the cursor.
    void wheelStep() {
        makeWindow();
        waitComplete();
        const TViewParams before = m_win->document().P;
        const int w = m_win->previewWidth(), h = m_win->previewHeight();
        // A point off the middle: zooming about the centre would keep the middle in place too, and
        // the test could not tell the two apart.
        const QPoint at(w / 4, h / 3);
        const TComplex under = PreviewPlanePoint(before, w, h, at.x(), at.y());
        const QPoint pos = toWidget(at);
        // An angle delta of 120 is one wheel notch; the pixel delta is left empty.
        QWheelEvent wheel(pos, m_win->previewArea()->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_win->previewArea(), &wheel);
        const TViewParams& v = m_win->document().P;
        QCOMPARE(double(v.Zoom), double(before.Zoom + kWheelZoomStep));
        const TComplex now = PreviewPlanePoint(v, w, h, at.x(), at.y());
        // The coordinates went through the zoom arithmetic, so they agree to within rounding
        // instead of exactly.
        QVERIFY(std::fabs(double(now.Re - under.Re)) < 1e-12);
        QVERIFY(std::fabs(double(now.Im - under.Im)) < 1e-12);
        // And back out: two notches the other way.
        QWheelEvent out(pos, m_win->previewArea()->mapToGlobal(pos), QPoint(), QPoint(0, -240), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_win->previewArea(), &out);
        QCOMPARE(double(m_win->document().P.Zoom), double(before.Zoom - kWheelZoomStep));
        waitComplete();
    }

    // Click centres, drag pans so the picture follows the mouse.
    void clickAndPan() {
        makeWindow();
        waitComplete();
        const int w = m_win->previewWidth(), h = m_win->previewHeight();
        QWidget* area = m_win->previewArea();
        const TViewParams before = m_win->document().P;
        const QPoint p(w / 2 + 50, h / 2 + 20);
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, toWidget(p));
        const TComplex c = PreviewPlanePoint(before, w, h, p.x(), p.y());
        QCOMPARE(double(m_win->document().P.CenterX), double(c.Re));
        QCOMPARE(double(m_win->document().P.CenterY), double(c.Im));

        // Taken after the click, because the pan starts from the recentred view.
        const TViewParams mid = m_win->document().P;
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, toWidget(p));
        QTest::mouseMove(area, toWidget(p + QPoint(30, -12)));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, toWidget(p + QPoint(30, -12)));
        // The point that was under the press is now under the release.
        const TComplex was = PreviewPlanePoint(mid, w, h, p.x(), p.y());
        // The pointer moved 30 right and 12 up, so the same plane point is now looked up at that
        // offset under the new view.
        const TComplex is = PreviewPlanePoint(m_win->document().P, w, h, p.x() + 30, p.y() - 12);
        QVERIFY(std::fabs(double(was.Re - is.Re)) < 1e-12);
        QVERIFY(std::fabs(double(was.Im - is.Im)) < 1e-12);
        waitComplete();
    }

    // Shift-click into Julia and the button back: the Mandelbrot picture comes back from
    // the cache at once, complete, without a new preview.
    void juliaSwitchRestoresMandelbrotFromCache() {
        makeWindow(false, true);
        QVERIFY(m_win->document().P.Mandelmode);
        waitComplete();
        const QImage mandel = m_win->previewImage();
        const TViewParams mandelView = m_win->document().P;
        const int w = m_win->previewWidth(), h = m_win->previewHeight();
        const QPoint p(w / 2 - 60, h / 2 - 80);
        const TComplex c = PreviewPlanePoint(mandelView, w, h, p.x(), p.y());
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::ShiftModifier, toWidget(p));
        QVERIFY(!m_win->document().P.Mandelmode);
        QCOMPARE(double(m_win->document().P.Main.CReal), double(c.Re));
        QCOMPARE(double(m_win->document().P.Main.CImag), double(c.Im));
        waitComplete();
        // The Julia picture must differ from the Mandelbrot one, otherwise the comparison after
        // switching back would prove nothing.
        QVERIFY(!sameImages(m_win->previewImage(), mandel, 0));

        // Counted after the Julia preview has finished, so an unchanged number shows that
        // switching back started nothing.
        const int starts = m_win->previewStarts();
        m_win->switchJuliaMandel();
        QVERIFY(m_win->document().P.Mandelmode);
        QCOMPARE(m_win->previewStarts(), starts);
        QVERIFY(m_win->mandelCacheShown());
        QVERIFY(m_win->previewComplete());
        QVERIFY(sameImages(m_win->previewImage(), mandel, 0));
        QCOMPARE(double(m_win->document().P.CenterX), double(mandelView.CenterX));
        QCOMPARE(double(m_win->document().P.Zoom), double(mandelView.Zoom));
        QCOMPARE(m_win->findChild<QLabel*>("txtProgress")->text(), QString("100.0000%"));
        // A change of the view drops the cache and computes again.
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::NoModifier, toWidget(QPoint(w / 2, h / 2)));
        QVERIFY(!m_win->mandelCacheShown());
        QCOMPARE(m_win->previewStarts(), starts + 1);
        waitComplete();
    }

    // Copy, change, paste: the parameters and the picture come back. Junk on the
    // clipboard changes nothing and the status bar says so.
    void copyThenPasteRestoresPicture() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("julia-rabbit.kep")));
        waitComplete();
        const TKelDocument doc = m_win->document();
        const QImage picture = m_win->previewImage();
        m_win->copyParams();
        QVERIFY(QGuiApplication::clipboard()->text().startsWith("KelV"));

        // A click near the corner moves the centre far enough that document and picture both
        // differ from what was copied.
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::NoModifier, toWidget(QPoint(10, 10)));
        QVERIFY(!(m_win->document() == doc));
        waitComplete();
        QVERIFY(!sameImages(m_win->previewImage(), picture, 0));

        m_win->pasteParams();
        QVERIFY(m_win->document() == doc);
        QCOMPARE(m_win->titleBase(), QString("julia-rabbit"));
        waitComplete();
        QVERIFY(sameImages(m_win->previewImage(), picture, 0));

        // Plain text, empty text and a block with the frame of copied parameters around an
        // unusable body. All three are refused with the same status text, but the framed one also
        // calls the message prompt, which makes the count of one after the loop.
        for (const QString& junk : {QString("not parameters at all"), QString(),
                                    QString("KelV4210{\r\nbm90IGEgemxpYiBzdHJlYW0=\r\n}\r\n")}) {
            QGuiApplication::clipboard()->setText(junk);
            const int starts = m_win->previewStarts();
            m_win->pasteParams();
            QVERIFY(m_win->document() == doc);
            QCOMPARE(m_win->previewStarts(), starts);
            QCOMPARE(m_win->statusText(), QString("Clipboard is empty or has invalid data"));
        }
        QCOMPARE(m_prompts.messages.size(), 1);  // the damaged block got its reason
    }

    // Closing with unsaved changes asks; "No" keeps the window, OK closes it.
    void closeWithUnsavedChangesAsks() {
        makeWindow();
        waitComplete();
        QVERIFY(m_win->close());  // nothing changed: no question
        QVERIFY(m_prompts.asked.isEmpty());
        m_win->show();
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::NoModifier, toWidget(QPoint(30, 40)));
        QVERIFY(!m_win->parametersSaved());
        QVERIFY(m_win->windowTitle().endsWith(" *"));
        m_prompts.confirmAnswer = false;
        QVERIFY(!m_win->close());
        QVERIFY(m_win->isVisible());
        QCOMPARE(m_prompts.asked, QStringList{"Parameters have changed - do you want to quit without saving?"});
        m_prompts.confirmAnswer = true;
        QVERIFY(m_win->close());
    }

    // Save writes a file that opens to the same document; a failed save says so and
    // keeps the parameters unsaved; a malformed file changes nothing.
    void saveOpenAndBadFiles() {
        makeWindow();
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::NoModifier, toWidget(QPoint(300, 200)));
        const TKelDocument doc = m_win->document();
        // No extension is given; the saved file gets .kep, as the recent list shows.
        m_prompts.saveAnswer = m_dir.path() + "/mine";
        m_win->saveParamsAs();
        QVERIFY(m_win->parametersSaved());
        QCOMPARE(m_win->windowTitle(), QString("Kel - mine"));
        QCOMPARE(m_win->recentFiles().value(0), m_dir.path() + "/mine.kep");

        // The folder does not exist, so writing must fail. The click that follows makes the
        // document unsaved again first, so the flag checked afterwards shows that the failed save
        // did not set it.
        m_prompts.saveAnswer = m_dir.path() + "/no/such/folder/x.kep";
        QTest::mouseClick(m_win->previewArea(), Qt::LeftButton, Qt::NoModifier, toWidget(QPoint(100, 100)));
        m_win->saveParamsAs();
        QCOMPARE(m_prompts.messages.size(), 1);
        QVERIFY(!m_win->parametersSaved());

        QFile bad(m_dir.path() + "/bad.kep");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // A version line followed by a count that is not a number: loading must refuse the file as
        // a whole, without keeping what was read before the error.
        bad.write("KelProgVersion=4.210\r\nMaxIterations=lots\r\n");
        bad.close();
        const TKelDocument current = m_win->document();
        QVERIFY(!m_win->loadParamFile(bad.fileName()));
        QCOMPARE(m_prompts.messages.size(), 2);
        QVERIFY(m_prompts.messages.last().contains("bad.kep"));
        QVERIFY(m_win->document() == current);

        // The document is still unsaved here, so a question about losing it, if one comes, is
        // answered with yes.
        m_prompts.confirmAnswer = true;
        QVERIFY(m_win->loadParamFile(m_dir.path() + "/mine.kep"));
        TParamLines saved, loaded;
        WriteParams(doc, saved);
        WriteParams(m_win->document(), loaded);
        QVERIFY(saved == loaded);
        QVERIFY(m_win->parametersSaved());
        waitComplete();
    }

    // The explorer: moving over the Mandelbrot preview shows the Julia set of the point
    // under the mouse in the thumbnail, "j" jumps to it, leaving brings the picture back.
    void juliaExplorer() {
        makeWindow(true, true);
        waitComplete();
        const QImage pictureThumb = m_win->thumbImage();
        const int w = m_win->previewWidth(), h = m_win->previewHeight();
        const QPoint p(w / 2 - 150, h / 2 - 50);
        const TComplex c = PreviewPlanePoint(m_win->document().P, w, h, p.x(), p.y());
        QWidget* area = m_win->previewArea();
        // QTest has no call for entering a widget, so the event is built and sent by hand.
        QEnterEvent enter(toWidget(p), toWidget(p), area->mapToGlobal(toWidget(p)));
        QApplication::sendEvent(area, &enter);
        QTest::mouseMove(area, toWidget(p));
        QCOMPARE(m_win->findChild<QLabel*>("lblExplorerC")->text(),
                 QString::asprintf("C:  %.18Lf, %.18Lf", c.Re, c.Im));
        // Both conditions are needed: a thumbnail that is not running may not have started yet,
        // and one that already differs may still be computing.
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->session().thumbRunning() && !sameImages(m_win->thumbImage(), pictureThumb, 0),
                                 30000);
        const TKelDocument before = m_win->document();
        QTest::keyClick(area, Qt::Key_J);
        QVERIFY(!m_win->document().P.Mandelmode);
        QCOMPARE(double(m_win->document().P.Main.CReal), double(c.Re));
        QCOMPARE(double(m_win->document().P.Main.CImag), double(c.Im));
        // The jump is one undo step, so a single undo gives back the document as it was.
        m_win->undo();
        QVERIFY(m_win->document() == before);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(area, &leave);
        QCOMPARE(m_win->findChild<QLabel*>("lblExplorerC")->text(), QString("..."));
        waitComplete();
        QTRY_VERIFY_WITH_TIMEOUT(sameImages(m_win->thumbImage(), pictureThumb, 0), 5000);
    }

    // The recent list keeps 20 entries, most recent first; reopening moves an entry up.
    void recentList() {
        makeWindow();
        TKelDocument doc;
        // One more file than the list keeps: r20 comes first, r1 last, and r0 drops out.
        for (int i = 0; i < 21; ++i) {
            const QString f = m_dir.path() + QString("/r%1.kep").arg(i);
            QVERIFY(SaveParamFile(f.toStdString(), doc));
            QVERIFY(m_win->loadParamFile(f));
        }
        QStringList r = m_win->recentFiles();
        QCOMPARE(r.size(), 20);
        QCOMPARE(r.first(), m_dir.path() + "/r20.kep");
        QCOMPARE(r.last(), m_dir.path() + "/r1.kep");
        // The index counts from 0, so 4 is r16 in r20, r19, r18, r17, r16. It moves to the front
        // and the four before it shift down, leaving r15 at index 5 for the next step.
        m_win->reopenRecent(4);
        r = m_win->recentFiles();
        QCOMPARE(r.size(), 20);
        QCOMPARE(r.first(), m_dir.path() + "/r16.kep");
        QFile::remove(m_dir.path() + "/r15.kep");
        m_win->reopenRecent(5);
        QCOMPARE(m_prompts.messages.last(), QString("File has been moved or deleted."));
        // A missing file leaves the list as it was, with its entry still in place.
        QCOMPARE(m_win->recentFiles(), r);
        waitComplete();
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
