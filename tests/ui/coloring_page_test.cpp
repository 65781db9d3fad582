// The "Coloring" page on the real window: the pick lists and their stored numbers, the
// controls that depend on others, the collapsible panels with their alert marks and
// locks, the gradient strips (dragged onto each other with the mouse) and the basin
// mask ranges, observed through the document, the window's preview counters and the
// engine's own reports.

#include "ui/collapsible_panel.h"
#include "ui/coloring_page.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/gradient_dialog.h"
#include "ui/gradient_strip.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"
#include "ui/pick_list.h"
#include "test_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <set>

using namespace kel;

using test::example;

class ColoringPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TfmKel> m_win;

    void makeWindow(bool startMandel = true) {
        m_win = test::showWindow(test::windowOptions(m_dir, startMandel));
        QVERIFY(m_win);
        m_win->findChild<QTabWidget*>("pgMain")->setCurrentIndex(1);
    }
    template <class T> T* child(const char* name) {
        T* w = m_win->findChild<T*>(name);
        if (!w) qWarning("no control %s", name);
        return w;
    }
    TDragField* field(const char* name) { return child<TDragField>(name); }
    // Types a value into a drag field as a user would ('/' selects all).
    void type(TDragField* f, const QString& text) {
        QTest::keyClick(f, '/');
        QTest::keyClicks(f, text);
    }
    // A copy of an example with one key's value replaced.
    QString exampleWith(const char* name, const QString& key, const QString& value) {
        QFile in(example(name));
        if (!in.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromLatin1(in.readAll()).split("\r\n");
        for (QString& l : lines)
            if (l.startsWith(key + "=")) l = key + "=" + value;
        const QString path = m_dir.filePath(QString(name) + "." + key + ".kep");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(lines.join("\r\n").toLatin1());
        return path;
    }

  private Q_SLOTS:
    void cleanup() { m_win.reset(); }

    // The pick lists show their names in alphabetical order and store each name's
    // documented number; a stored number shows its name again.
    void pickListsTranslate() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        struct TCase {
            const char* Name;
            const char* Key;
            int Count;
            const char* First;
            int FirstValue;
            const char* Last;
            int LastValue;
            int Sample;
            const char* SampleName;
        } cases[] = {
            {"clbExtPattern1", "ExtPat1", 40, "Bipyramid", 39, "Wave", 6, 38, "Exes"},
            {"clbExtPattern2", "ExtPat2", 40, "Bipyramid", 39, "Wave", 6, 8, "Branch 1"},
            {"clbIntPattern1", "IntPattern1", 48, "Allsorts", 39, "Weave", 19, 4, "Triang in"},
            {"clbIntPattern2", "IntPattern2", 46, "Agate", 22, "Weave", 19, 3, "Triang out"}};
        for (const TCase& c : cases) {
            auto* pick = child<TPickList>(c.Name);
            QVERIFY(pick);
            QCOMPARE(pick->count(), c.Count);
            std::set<int> values;
            for (int i = 0; i < pick->count(); ++i) {
                if (i > 0)
                    QVERIFY2(pick->itemText(i - 1).compare(pick->itemText(i), Qt::CaseInsensitive) <
                                 0,
                             c.Name);
                pick->setCurrentIndex(i);
                values.insert(pick->storedValue());
            }
            QCOMPARE(int(values.size()), c.Count); // every name its own number
            m_win->parameterPages()->fill();
            const TControlDesc* d = ColouringControl(c.Name);
            QVERIFY(d);
            // The user picks the first and the last name.
            QTest::keyClick(pick, Qt::Key_Home);
            QCOMPARE(pick->currentText(), QString(c.First));
            QCOMPARE(int(d->Get(m_win->document(), 0)), c.FirstValue);
            QTest::keyClick(pick, Qt::Key_End);
            QCOMPARE(pick->currentText(), QString(c.Last));
            QCOMPARE(int(d->Get(m_win->document(), 0)), c.LastValue);
            // A file's number shows its name.
            QVERIFY(m_win->loadParamFile(
                exampleWith("mandelbrot.kep", c.Key, QString::number(c.Sample))));
            QCOMPARE(pick->currentText(), QString(c.SampleName));
        }
    }

    // The curve list edits the curve of the measure in use; the measure's radio buttons
    // show the curve stored for it. Both recolour.
    void exteriorCurveFollowsTheMeasure() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep"))); // potential, curve "Log"
        auto* curve = child<QComboBox>("cboExtCurve");
        auto* potl = child<QRadioButton>("rbExtPotl");
        auto* de = child<QRadioButton>("rbExtDE");
        QVERIFY(curve && potl && de && potl->isChecked());
        QCOMPARE(curve->currentText(), QString("Log"));
        const int recolours = m_win->recolourStarts();
        QTest::keyClick(de, Qt::Key_Space);
        QVERIFY(de->isChecked() && !potl->isChecked());
        QVERIFY(m_win->document().P.ExtDE);
        QCOMPARE(curve->currentText(), QString("Linear")); // ExtDECurve 0
        QTest::keyClick(curve, Qt::Key_Down);
        QTest::keyClick(curve, Qt::Key_Down);
        QCOMPARE(m_win->document().P.ExtDECurve, 2);
        QCOMPARE(m_win->document().P.ExtPotlCurve, 3);
        QTest::keyClick(potl, Qt::Key_Space);
        QCOMPARE(curve->currentText(), QString("Log"));
        QCOMPARE(m_win->recolourStarts(), recolours + 4);
        QVERIFY(!m_win->restartPending());
        // Each of the four was its own undo step.
        for (int i = 0; i < 4; ++i)
            m_win->undo();
        QVERIFY(m_win->parametersSaved());
        QCOMPARE(curve->currentText(), QString("Log"));
    }

    // Fibers show their panel instead of the texture panel and restart at once (they are
    // computed while iterating); the texture recolours.
    void textureOrFibers() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        auto* texture = child<QWidget>("paTexture");
        auto* fibers = child<QWidget>("paFibers");
        QVERIFY(texture->isVisibleTo(m_win.get()) && !fibers->isVisibleTo(m_win.get()));
        int starts = m_win->previewStarts();
        QTest::keyClick(child<QRadioButton>("rbExtFibers"), Qt::Key_Space);
        QVERIFY(m_win->document().P.ExtFibers);
        QCOMPARE(m_win->previewStarts(), starts + 1);
        QVERIFY(!texture->isVisibleTo(m_win.get()) && fibers->isVisibleTo(m_win.get()));
        // A fiber control waits for the next tick (Mandelbrot mode, degree 2).
        starts = m_win->previewStarts();
        QTest::keyClick(field("dfeFiberDensity"), Qt::Key_Up);
        QVERIFY(m_win->restartPending());
        QCOMPARE(m_win->previewStarts(), starts);
        m_win->restartPreview();
        const int recolours = m_win->recolourStarts();
        starts = m_win->previewStarts();
        QTest::keyClick(child<QRadioButton>("rbExtTexture"), Qt::Key_Space);
        QVERIFY(!m_win->document().P.ExtFibers);
        QCOMPARE(m_win->recolourStarts(), recolours + 1);
        QCOMPARE(m_win->previewStarts(), starts);
        QVERIFY(texture->isVisibleTo(m_win.get()) && !fibers->isVisibleTo(m_win.get()));
    }

    // Fibers do not apply to a Mandelbrot picture of a formula of degree below 2: their
    // controls only store the value there; in Julia mode they restart (Julia-only).
    void fibersOfALowDegreeMandelbrot() {
        makeWindow();
        QSignalSpy coarse(m_win.get(), &TfmKel::coarsePassShown);
        QVERIFY(m_win->loadParamFile(exampleWith("mandelbrot.kep", "FormulaID", "42"))); // degree 1
        QVERIFY(m_win->document().P.Mandelmode);
        QTest::keyClick(child<QRadioButton>("rbExtFibers"), Qt::Key_Space);
        // The window learns the formula's degree from the first pass.
        QTRY_VERIFY_WITH_TIMEOUT(coarse.count() >= 1 && !m_win->restartPending(), 60000);
        const int starts = m_win->previewStarts(), recolours = m_win->recolourStarts();
        const double density = m_win->document().P.FiberDensity;
        QTest::keyClick(field("dfeFiberDensity"), Qt::Key_Up);
        QCOMPARE(m_win->document().P.FiberDensity, density + 0.001);
        QVERIFY(!m_win->restartPending());
        QCOMPARE(m_win->previewStarts(), starts);
        QCOMPARE(m_win->recolourStarts(), recolours);
        m_win->switchJuliaMandel();
        QVERIFY(!m_win->document().P.Mandelmode);
        m_win->restartPreview();
        QTest::keyClick(field("dfeFiberDensity"), Qt::Key_Up);
        QVERIFY(m_win->restartPending());
        QVERIFY(m_win->juliaOnlyRestart());
    }

    // With Sync the two turbulence amounts move together; checking Sync copies the
    // texture amount into the field-lines amount (an undo step); unchecking keeps both
    // values and records nothing.
    void turbulenceSync() {
        makeWindow();
        auto* tex = field("dfeTurbAmtTexture");
        auto* fld = field("dfeTurbAmtField");
        auto* sync = child<QCheckBox>("cbTurbFldSync");
        QVERIFY(tex && fld && sync && !sync->isChecked());
        type(tex, "0.7");
        QCOMPARE(m_win->document().P.TurbAmtTexture, 0.7);
        QCOMPARE(m_win->document().P.TurbAmtField, 0.0);
        const TKelDocument beforeSync = m_win->document();
        int recolours = m_win->recolourStarts();
        QTest::keyClick(sync, Qt::Key_Space);
        QVERIFY(sync->isChecked());
        QCOMPARE(m_win->document().P.TurbAmtField, 0.7);
        QCOMPARE(double(fld->value()), 0.7);
        QCOMPARE(m_win->recolourStarts(), recolours + 1);
        m_win->undo();
        QVERIFY(m_win->document() == beforeSync);
        m_win->redo();
        QCOMPARE(m_win->document().P.TurbAmtField, 0.7);

        type(tex, "1.5");
        QCOMPARE(m_win->document().P.TurbAmtTexture, 1.5);
        QCOMPARE(m_win->document().P.TurbAmtField, 1.5);
        QCOMPARE(double(fld->value()), 1.5);
        QTest::keyClick(fld, Qt::Key_Up);
        QCOMPARE(m_win->document().P.TurbAmtTexture, 1.501);
        QCOMPARE(double(tex->value()), 1.501);

        const TKelDocument synced = m_win->document();
        recolours = m_win->recolourStarts();
        QTest::keyClick(sync, Qt::Key_Space);
        QVERIFY(!sync->isChecked());
        QVERIFY(m_win->document() == synced);
        QCOMPARE(m_win->recolourStarts(), recolours);
        QTest::keyClick(tex, Qt::Key_Up);
        QCOMPARE(m_win->document().P.TurbAmtTexture, 1.502);
        QCOMPARE(m_win->document().P.TurbAmtField, 1.501);
        m_win->undo(); // the last edit; unchecking recorded nothing
        QVERIFY(m_win->document() == synced);
    }

    // "Solid color" leaves the In Set gradient controls without effect: they are disabled.
    void solidInSetColourDisablesItsControls() {
        makeWindow();
        auto* curve = child<QComboBox>("cboSetCurve");
        const char* dependents[] = {"dseMeanZStep", "cboSetGrad", "dfeSetDensity", "dfeSetOffset",
                                    "cbSetGradWrap"};
        QCOMPARE(curve->currentIndex(), 0);
        for (const char* n : dependents)
            QVERIFY2(!child<QWidget>(n)->isEnabled(), n);
        QTest::keyClick(curve, Qt::Key_Down);
        QCOMPARE(m_win->document().P.SetCurve, 1);
        for (const char* n : dependents)
            QVERIFY2(child<QWidget>(n)->isEnabled(), n);
        m_win->undo();
        for (const char* n : dependents)
            QVERIFY2(!child<QWidget>(n)->isEnabled(), n);
    }

    // Panels collapse and expand from their header; a user expansion is announced; the
    // lockable ones have a lock with its hint, and New and Open take the locks off; a
    // region with more than 50 pixels in the finished preview raises its panel's mark.
    void panelsAlertsAndLocks() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000);
        TColouringPage* page = m_win->parameterPages()->colouringPage();
        const struct {
            TColouringPanel Panel;
            const char* Name;
            const char* Region;
        } panels[] = {{kPanelBoundary, "spaBoundary", "Boundary"},
                      {kPanelExterior, "spaExtColor", "Exterior"},
                      {kPanelInterior, "spaIntColor", "Interior"},
                      {kPanelInSet, "spaSetColor", "In Set"},
                      {kPanelOrbitTraps, "spaOTColor", "Orbit Trap"}};
        for (const auto& p : panels) {
            TShrinkPanel* panel = page->panel(p.Panel);
            QCOMPARE(panel->objectName(), QString(p.Name));
            QVERIFY(panel->lockable());
            QCOMPARE(
                panel->lockButton()->toolTip(),
                QString("Preserve %1 settings when opening presets or memory spots").arg(p.Region));
        }
        // The Mandelbrot set: in set and exterior pixels, no interior, no traps.
        const QString inSet = m_win->findChild<QLabel*>("lblPxInset")->text();
        QVERIFY2(inSet.section(' ', -1).toInt() > 50, qPrintable(inSet));
        QVERIFY(page->panel(kPanelInSet)->alert());
        QVERIFY(page->panel(kPanelExterior)->alert());
        QVERIFY(!page->panel(kPanelInterior)->alert());
        QVERIFY(!page->panel(kPanelOrbitTraps)->alert());
        QVERIFY(!page->panel(kPanelBoundary)->alert());
        QVERIFY(page->panel(kPanelExterior)->alertMark()->isVisibleTo(m_win.get()));
        // A new document: the region panels open where their region is in the picture.
        QVERIFY(page->panel(kPanelInSet)->expanded());
        QVERIFY(page->panel(kPanelExterior)->expanded());
        QVERIFY(!page->panel(kPanelInterior)->expanded());
        // A colour edit leaves them as the user set them.
        page->panel(kPanelInterior)->setExpanded(true);
        QTest::keyClick(m_win->findChild<TDragField*>("dfeExtDensity"), Qt::Key_Up);
        m_win->restartPreview();
        QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000);
        QVERIFY(page->panel(kPanelInterior)->expanded());

        TShrinkPanel* ext = page->panel(kPanelExterior);
        QSignalSpy expands(ext, &TShrinkPanel::userExpand);
        QVERIFY(ext->content()->isVisibleTo(m_win.get()));
        QTest::mouseClick(ext->headerButton(), Qt::LeftButton);
        QVERIFY(!ext->expanded() && !ext->content()->isVisibleTo(m_win.get()));
        QCOMPARE(expands.count(), 0);
        QTest::mouseClick(ext->headerButton(), Qt::LeftButton);
        QVERIFY(ext->expanded() && ext->content()->isVisibleTo(m_win.get()));
        QCOMPARE(expands.count(), 1);
        ext->setExpanded(false);
        ext->setExpanded(true);
        QCOMPARE(expands.count(), 1); // from code: not announced

        QTest::mouseClick(ext->lockButton(), Qt::LeftButton);
        QTest::mouseClick(page->panel(kPanelInSet)->lockButton(), Qt::LeftButton);
        QCOMPARE(page->locks(),
                 (std::array<bool, kColouringPanels>{false, true, false, true, false}));
        m_win->newProject();
        QCOMPARE(page->locks(), (std::array<bool, kColouringPanels>{}));
    }

    // A strip shows its gradient from the region's offset; dragging one strip onto
    // another with the mouse copies the gradient there as one undo step and recolours.
    void gradientStripsDragOntoEachOther() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        auto* bnd = child<TGradientStrip>("grsBoundary");
        auto* ext = child<TGradientStrip>("grsExterior");
        QVERIFY(bnd && ext && child<TGradientStrip>("grsInterior") &&
                child<TGradientStrip>("grsFieldlines"));
        QVERIFY(ext->gradient() == m_win->document().ExtGradient);
        type(field("dfeExtOffset"), "0.25");
        QCOMPARE(ext->offset(), 0.25);
        QVERIFY(m_win->saveParamFile(m_dir.filePath("offset.kep")));

        const TKelDocument before = m_win->document();
        QVERIFY(!(before.BndGradient == before.ExtGradient));
        const int recolours = m_win->recolourStarts();
        // The mouse: a press and a move past the drag distance start a drag, so the
        // release is no click. (The offscreen platform ends drags at once; the drop
        // arrives below as the platform would deliver it.)
        const QPoint from = ext->rect().center(), to = bnd->rect().center();
        QSignalSpy clicks(ext, &TGradientStrip::clicked);
        QTest::mousePress(ext, Qt::LeftButton, {}, from);
        QTest::mouseMove(ext, from + QPoint(30, 0));
        QTest::mouseRelease(ext, Qt::LeftButton, {}, from + QPoint(30, 0));
        QCOMPARE(clicks.count(), 0);
        QVERIFY(m_win->document() == before);
        // Something else dragged over a strip is refused.
        QMimeData text;
        text.setText("5");
        QDragEnterEvent other(to, Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(bnd, &other);
        QVERIFY(!other.isAccepted());
        // The exterior strip dropped onto the boundary strip.
        const std::unique_ptr<QMimeData> mime(TGradientStrip::dragData(ext->number()));
        QDragEnterEvent enter(to, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(bnd, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(to), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(bnd, &drop);
        QVERIFY(m_win->document().BndGradient == before.ExtGradient);
        QVERIFY(m_win->document().ExtGradient == before.ExtGradient);
        QVERIFY(bnd->gradient() == before.ExtGradient);
        QCOMPARE(m_win->recolourStarts(), recolours + 1);
        QVERIFY(!m_win->restartPending());
        m_win->undo();
        QVERIFY(m_win->document() == before);
        QVERIFY(bnd->gradient() == before.BndGradient);

        // A press and release inside a strip is a click; on itself a drop does nothing.
        QTest::mouseClick(ext, Qt::LeftButton, {}, from);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(m_win->document() == before);
        QDropEvent self(QPointF(from), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(ext, &self);
        QVERIFY(m_win->document() == before);
    }

    // A click on a strip opens the gradient's editor; each change reaches the document
    // and the picture at once, all of them one undo step; Cancel takes them back and
    // leaves nothing to redo.
    void gradientStripClickOpensTheEditor() {
        makeWindow();
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        auto* ext = child<TGradientStrip>("grsExterior");
        TColouringPage* page = m_win->parameterPages()->colouringPage();
        const TKelDocument before = m_win->document();
        TColorRec colour = MakeColor(255, 0, 0);
        bool accept = false, done = false;
        // What the open editor showed; checked once it has closed.
        struct TSeen {
            QString Title;
            bool Live = false, StripLive = false, Added = false;
            int Recolours = 0;
            bool Restart = true;
        } seen;
        connect(page, &TColouringPage::editorOpened, this, [&](QDialog* d) {
            QTimer::singleShot(0, d, [&, d] {
                auto* dlg = qobject_cast<TGradientDialog*>(d);
                if (!dlg) return d->reject();
                seen.Title = dlg->windowTitle();
                const int nodes = m_win->document().ExtGradient.count();
                const int recolours = m_win->recolourStarts();
                dlg->setNodeColor(0, colour);
                seen.Live = m_win->document().ExtGradient.node(0).Color == colour;
                seen.StripLive = ext->gradient().node(0).Color == colour;
                dlg->addNode();
                seen.Added = m_win->document().ExtGradient.count() == nodes + 1;
                seen.Recolours = m_win->recolourStarts() - recolours;
                seen.Restart = m_win->restartPending();
                accept ? dlg->accept() : dlg->reject();
                done = true;
            });
        });
        const auto checkSeen = [&] {
            QCOMPARE(seen.Title, QString("Exterior Gradient"));
            QVERIFY(seen.Live && seen.StripLive && seen.Added);
            QCOMPARE(seen.Recolours, 2); // each change recolours, nothing iterates
            QVERIFY(!seen.Restart);
        };
        QTest::mouseClick(ext, Qt::LeftButton);
        QTRY_VERIFY(done);
        checkSeen();
        QVERIFY(m_win->document() == before); // cancelled
        QVERIFY(ext->gradient() == before.ExtGradient);
        m_win->redo();
        QVERIFY(m_win->document() == before); // nothing to redo
        QVERIFY(m_win->parametersSaved());

        accept = true;
        done = false;
        QTest::mouseClick(ext, Qt::LeftButton);
        QTRY_VERIFY(done);
        checkSeen();
        QVERIFY(m_win->document().ExtGradient.node(0).Color == colour);
        const TKelDocument edited = m_win->document();
        // A second editing session is a step of its own.
        done = false;
        colour = MakeColor(0, 0, 255);
        QTest::mouseClick(ext, Qt::LeftButton);
        QTRY_VERIFY(done);
        checkSeen();
        m_win->undo();
        QVERIFY(m_win->document() == edited);
        m_win->undo();
        QVERIFY(m_win->document() == before);
    }

    // The basin masks range over the basins that the engine reports for the preview.
    void basinMasksFollowTheBasinsFound() {
        makeWindow(false);
        QVERIFY(m_win->loadParamFile(example("julia-rabbit.kep")));
        QVERIFY(!m_win->document().P.Mandelmode);
        QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000);
        const QString text = m_win->findChild<QLabel*>("lblPreviewBasins")->text();
        const int basins = text.section(' ', 1, 1, QString::SectionSkipEmpty).toInt();
        QVERIFY2(basins > 0, qPrintable(text));
        for (const char* name : {"dseBasinFldMask", "dseBasinTextMask"}) {
            TDragField* f = field(name);
            QCOMPARE(double(f->dragSpec().MinValue), double(-basins));
            QCOMPARE(double(f->dragSpec().MaxValue), double(basins));
            QTest::keyClick(f, 'M');
            QCOMPARE(double(f->value()), double(basins));
        }
        QCOMPARE(m_win->document().P.BasinFldMask, basins);
        QCOMPARE(m_win->document().P.BasinTextMask, basins);
    }
};

QTEST_MAIN(ColoringPageTest)
#include "coloring_page_test.moc"
