// The parameter pages on the real window: every control row, set from code and edited
// like a user, observed through the saved parameter file and the window's preview state.

#include "model/view.h"
#include "persistence/param_file.h"
#include "ui/coloring_page.h"
#include "ui/collapsible_panel.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/gradient_strip.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"
#include "ui/pick_list.h"
#include "ui/undo_history.h"
#include "test_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace kel;

using test::example;

class ParameterControlsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TfmKel> m_win;

    void makeWindow(bool startMandel) {
        m_win = test::showWindow(test::windowOptions(m_dir, startMandel));
        QVERIFY(m_win);
    }
    void waitComplete() { QTRY_VERIFY_WITH_TIMEOUT(m_win->previewComplete(), 120000); }

    // The parameter file's keys and values as the window would save its document now.
    QMap<QString, QString> fileKeys() {
        TParamLines lines;
        WriteParams(m_win->document(), lines);
        QMap<QString, QString> keys;
        for (const QString& line : QString::fromStdString(ParamLinesText(lines)).split("\r\n")) {
            const int eq = line.indexOf('=');
            if (eq > 0) keys.insert(line.left(eq), line.mid(eq + 1));
        }
        return keys;
    }
    static QStringList changedKeys(const QMap<QString, QString>& a, const QMap<QString, QString>& b) {
        QStringList changed;
        for (auto it = b.begin(); it != b.end(); ++it)
            if (a.value(it.key()) != it.value()) changed << it.key();
        return changed;
    }

    // Edits one control like a user (one step up, or down at the top; a check box or a
    // radio button is clicked with the space key); true when the document changed.
    bool userEdit(QWidget* control) {
        const TKelDocument before = m_win->document();
        const bool pendingBefore = m_win->viewPending();
        if (qobject_cast<QAbstractButton*>(control)) {
            QTest::keyClick(control, Qt::Key_Space);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        } else {
            QTest::keyClick(control, Qt::Key_Up);
            if (m_win->document() == before && m_win->viewPending() == pendingBefore)
                QTest::keyClick(control, Qt::Key_Down);
        }
        return !(m_win->document() == before) || m_win->viewPending() != pendingBefore;
    }

    // The value a control shows, as the number its row stores.
    static long double shownValue(const TParameterPages::TBoundControl& c) {
        if (auto* pick = qobject_cast<TPickList*>(c.Control)) return pick->storedValue();
        if (auto* combo = qobject_cast<QComboBox*>(c.Control)) return c.Desc.FirstItemValue + combo->currentIndex();
        if (auto* radio = qobject_cast<QRadioButton*>(c.Control)) return radio->isChecked() ? c.Desc.RadioValue : -1;
        if (auto* box = qobject_cast<QCheckBox*>(c.Control)) return box->isChecked() ? 1 : 0;
        return qobject_cast<TDragField*>(c.Control)->value();
    }
    // The other radio button of a pair.
    static QRadioButton* sibling(QWidget* radio) {
        for (auto* r : radio->parentWidget()->findChildren<QRadioButton*>())
            if (r != radio) return r;
        return nullptr;
    }

    // Every row: from code nothing; a user edit writes the documented key (only it) with
    // the row's conversion and propagates as the row says.
    void checkEveryRow(bool mandel) {
        TParameterPages* pages = m_win->parameterPages();
        QVERIFY(pages);
        QVERIFY(pages->controls().size() >= 8);
        // Masks range over the basins found; give them some. A solid In Set colour would
        // leave its dependents disabled: use a curve.
        pages->colouringPage()->setBasinCount(3);
        if (m_win->document().P.SetCurve == 0) {
            QTest::keyClick(pages->control("cboSetCurve"), Qt::Key_Down);
            QVERIFY(m_win->saveParamFile(m_dir.filePath("curve.kep")));
        }
        int rowsChecked = 0;
        for (size_t i = 0; i < pages->controls().size(); ++i) {
            const auto c = pages->controls()[i];
            const QString name = QString::fromStdString(c.Desc.Name);
            QCOMPARE(c.Control->objectName(), name);
            // The other mode's panel; rows that show a setting have their own test.
            const QString panel = c.Control->parentWidget()->objectName();
            if (c.Control->parentWidget()->isHidden() && (panel == "paJulia" || panel == "paMandel")) continue;
            // Controls that offer no choice now (Use Same while hidden, a single critical point).
            if (c.Control->isHidden() || !c.Control->isEnabled()) continue;
            if (!c.Desc.Get) continue;
            ++rowsChecked;
            // A radio button already chosen is first moved to its sibling, a step of its own.
            const bool radioBack = qobject_cast<QRadioButton*>(c.Control) &&
                                   qobject_cast<QRadioButton*>(c.Control)->isChecked();
            if (radioBack) QTest::keyClick(sibling(c.Control), Qt::Key_Space);
            m_win->restartPreview();  // clears what the previous row asked for
            // Rows that restart: every event of the earlier starts has arrived, so the
            // critical point searches counted below are this row's.
            const bool restarts = (c.Desc.Propagation & (kPropDeferred | kPropNow)) != 0;
            if (restarts) {
                waitComplete();
                m_win->restartPreview();
            }

            // A finished preview reports the basins it found: give the masks their range
            // again.
            pages->colouringPage()->setBasinCount(3);

            // From code: a control's value and a fill change nothing.
            const TKelDocument doc = m_win->document();
            const int starts = m_win->previewStarts(), recolours = m_win->recolourStarts();
            if (auto* f = qobject_cast<TDragField*>(c.Control)) f->setValue(f->dragSpec().MaxValue);
            QVERIFY(!m_win->viewPending());
            if (auto* pick = qobject_cast<TPickList*>(c.Control)) pick->setStoredValue(c.Desc.ItemValues.back());
            if (auto* radio = qobject_cast<QRadioButton*>(c.Control)) radio->setChecked(true);
            else if (auto* box = qobject_cast<QCheckBox*>(c.Control)) box->setChecked(!box->isChecked());
            pages->fill();
            QVERIFY2(m_win->document() == doc, qPrintable(name));
            QCOMPARE(m_win->previewStarts(), starts);
            QCOMPARE(m_win->recolourStarts(), recolours);
            QVERIFY(!m_win->restartPending());
            QVERIFY2(m_win->parametersSaved() != radioBack, qPrintable(name));

            const auto keysBefore = fileKeys();
            const int searches = m_win->criticalPointSearches();
            QVERIFY2(userEdit(c.Control), qPrintable(name));
            QVERIFY2(m_win->parametersSaved() == radioBack, qPrintable(name));  // back to the saved choice
            const unsigned p = c.Desc.Propagation;
            const bool active = (!(p & kPropOnlyJuliaOrInterior) || !mandel) &&  // Auto + degree 2: no interior
                                (!(p & kPropOnlyMandel) || mandel);
            if (p & kPropPendingView) {
                // Held until the restart, which then applies it.
                QVERIFY2(m_win->document() == doc, qPrintable(name));
                QVERIFY(m_win->restartPending());
                QCOMPARE(m_win->juliaOnlyRestart(), !mandel && (p & kPropJuliaOnly) != 0);
                QCOMPARE(m_win->previewStarts(), starts);
                m_win->restartPreview();
                QVERIFY(!m_win->viewPending());
            }
            QStringList keys = QString::fromStdString(c.Desc.Key).split(',');
            if (keys.contains("MaxIterations") && mandel) keys = QStringList{"MaxIterationsM"};
            if (keys.contains("ExtPotlCurve") && m_win->document().P.ExtDE) keys = QStringList{"ExtDECurve"};
            // The zoom application recomputes the automatic low bailout.
            if (keys.contains("Zoom") && m_win->findChild<QCheckBox*>("cbAutoLowBail")->isChecked()) keys << "LowBail";
            QStringList changed = changedKeys(keysBefore, fileKeys());
            changed.removeAll("FldCentered");  // the file's companion of FldPattern
            QVERIFY2(!changed.isEmpty(), qPrintable(name));
            for (const QString& k : changed) QVERIFY2(keys.contains(k), qPrintable(name + ": " + k));
            const QString key = keys.front();
            // The conversion: the document holds what the control shows, converted.
            const long double shown = shownValue(c);
            const long double stored = c.Desc.Get(m_win->document(), c.Desc.Index);
            if (c.Desc.Kind != TControlKind::Real || c.Desc.Name == "dfeMaxiter")
                QCOMPARE(double(stored), double(std::llround(shown)));
            else if (key == "CReal" || key == "CImag" || key == "CenterX" || key == "CenterY" ||
                     key == "ViewAngle" || key == "Zoom")
                QVERIFY(stored == shown);  // extended
            else
                QCOMPARE(double(stored), double(shown));  // double

            // Propagation (a pending view value has restarted above).
            if (!(p & kPropPendingView)) {
                QVERIFY2(m_win->restartPending() == (active && (p & kPropDeferred) != 0), qPrintable(name));
                QVERIFY2(m_win->previewStarts() == starts + ((p & kPropNow) ? 1 : 0), qPrintable(name));
            }
            QVERIFY2(m_win->recolourStarts() == recolours + ((p & kPropRecolour) ? 1 : 0), qPrintable(name));
            if (p & (kPropDeferred | kPropNow) && !(p & (kPropNow | kPropPendingView)))
                QVERIFY2(m_win->juliaOnlyRestart() == (active && !mandel && (p & kPropJuliaOnly)), qPrintable(name));
            // Stale critical points: the engine searches them afresh at the next start,
            // and only for the rows that say so.
            if (active && restarts) {
                if (m_win->restartPending()) m_win->restartPreview();
                waitComplete();
                // (The search runs with the iteration limit, so the engine repeats it for a
                // new limit too.)
                const bool searched = m_win->criticalPointSearches() > searches;
                if (p & kPropCritPoints)
                    QVERIFY2(searched, qPrintable(name));
                else if (c.Desc.Name != "dfeMaxiter")
                    QVERIFY2(!searched, qPrintable(name));
            }

            // Back to the saved state for the next row.
            m_win->undo();
            if (radioBack) m_win->undo();
            QVERIFY2(m_win->parametersSaved(), qPrintable(name));
        }
        // Every colouring row with a parameter was edited.
        int colouringRows = 0;
        for (const TControlDesc& d : ColouringPageControls()) colouringRows += d.Get ? 1 : 0;
        QVERIFY(rowsChecked >= colouringRows);
    }

private Q_SLOTS:
    void cleanup() { m_win.reset(); }

    void everyRowInJuliaMode() {
        makeWindow(false);
        QVERIFY(m_win->loadParamFile(example("burning-ship.kep")));  // list and number rows
        if (m_win->document().P.Mandelmode) m_win->switchJuliaMandel();
        QVERIFY(!m_win->document().P.Mandelmode);
        QVERIFY(m_win->saveParamFile(m_dir.filePath("julia.kep")));
        QVERIFY(m_win->findChild<QComboBox*>("dfeP1") || m_win->findChild<QComboBox*>("dfeP2"));
        checkEveryRow(false);
    }

    void everyRowInMandelbrotMode() {
        makeWindow(true);
        QVERIFY(m_win->loadParamFile(example("mandelbrot.kep")));
        QVERIFY(m_win->document().P.Mandelmode);
        checkEveryRow(true);
    }

    // A run of edits of one field is one undo step; another field makes a new one.
    void runOfEditsIsOneUndoStep() {
        makeWindow(false);
        const TKelDocument start = m_win->document();
        auto* high = m_win->findChild<TDragField*>("dfeHighBail");
        auto* low = m_win->findChild<TDragField*>("dfeLowBail");
        QVERIFY(high && low);
        for (int i = 0; i < 5; ++i) QTest::keyClick(high, Qt::Key_Up);
        QCOMPARE(m_win->document().P.Main.HighBail, 5.005);
        const TKelDocument afterHigh = m_win->document();
        QTest::keyClick(low, Qt::Key_Up);
        m_win->undo();
        QVERIFY(m_win->document() == afterHigh);
        QCOMPARE(double(high->value()), 5.005);  // the fields follow the document
        m_win->undo();
        QVERIFY(m_win->document() == start);
        QCOMPARE(double(high->value()), 5.0);
    }

    // A Julia-only change keeps the Mandelbrot picture cached; a bailout change drops it.
    void juliaOnlyKeepsTheMandelbrotCache() {
        makeWindow(true);
        waitComplete();
        m_win->switchJuliaMandel();
        QVERIFY(!m_win->document().P.Mandelmode);
        auto* cr = m_win->findChild<TDragField*>("dfeCr");
        QVERIFY(cr && cr->isVisibleTo(m_win.get()));
        QTest::keyClick(cr, Qt::Key_Up);
        QVERIFY(m_win->restartPending());
        QVERIFY(m_win->juliaOnlyRestart());
        m_win->restartPreview();
        m_win->switchJuliaMandel();
        QVERIFY(m_win->mandelCacheShown());
        QVERIFY(!cr->isVisibleTo(m_win.get()));

        m_win->switchJuliaMandel();
        QTest::keyClick(cr, Qt::Key_Up);
        QTest::keyClick(m_win->findChild<TDragField*>("dfeHighBail"), Qt::Key_Up);
        QVERIFY(!m_win->juliaOnlyRestart());
        m_win->restartPreview();
        m_win->switchJuliaMandel();
        QVERIFY(!m_win->mandelCacheShown());
    }

    // Julia mode, complete preview: a higher iteration limit that cannot change the
    // picture restarts nothing; a lower one restarts.
    void iterationsRule() {
        makeWindow(false);
        waitComplete();
        auto* its = m_win->findChild<TDragField*>("dfeMaxiter");
        QVERIFY(its);
        QCOMPARE(double(its->value()), 1024.0);
        QTest::keyClick(its, Qt::Key_Up);
        QCOMPARE(m_win->document().P.Main.MaxIterations, 2048);
        QVERIFY(!m_win->restartPending());
        // Lower than the highest count used: pixels are cut off, so it restarts.
        const QString used = m_win->findChild<QLabel*>("lblProgIters")->text().section(' ', -1);
        QVERIFY(used.toInt() > 4);
        while (m_win->document().P.Main.MaxIterations >= used.toInt()) {
            QVERIFY(!m_win->restartPending());
            QTest::keyClick(its, Qt::Key_Down);
        }
        QVERIFY(m_win->restartPending());
        QVERIFY(m_win->juliaOnlyRestart());
        QTest::keyClick(its, ' ');
        QCOMPARE(m_win->document().P.Main.MaxIterations, 1024);
    }

    // The formula menu: five submenus, items tagged with their IDs; a choice resets C,
    // the view, the critical point and takes the formula's defaults and suggested limit.
    void formulaChoice() {
        makeWindow(false);
        auto* button = m_win->findChild<QPushButton*>("btnFormula");
        QVERIFY(button && button->menu());
        QCOMPARE(button->menu()->objectName(), QString("pmFormulas"));
        QStringList groups;
        for (QAction* a : button->menu()->actions()) groups << a->text();
        QCOMPARE(groups, (QStringList{"Integer Powers", "Real Powers", "Trig and Log", "Hybrid", "Chaotic"}));
        const auto item = [&](int id) -> QAction* {
            for (QAction* g : button->menu()->actions())
                for (QAction* a : g->menu()->actions())
                    if (a->data().toInt() == id) return a;
            return nullptr;
        };
        QVERIFY(item(24) && item(7));
        QCOMPARE(item(7)->text(), QString("Burning Ship"));

        // Move the view and C away first.
        QTest::keyClick(m_win->findChild<TDragField*>("dfeCr"), Qt::Key_Up);
        QTest::keyClick(m_win->findChild<TDragField*>("dfeZoom"), Qt::Key_Up);
        m_win->restartPreview();
        QVERIFY(m_win->document().P.Zoom != 0);
        const TKelDocument before = m_win->document();

        const int starts = m_win->previewStarts();
        item(24)->trigger();  // Gnarls suggests 32 iterations
        const TKelParams& P = m_win->document().P;
        QCOMPARE(P.FormulaID, 24);
        QCOMPARE(button->text(), QString("Gnarls (use Julia, In Set/Orbit trap color)"));
        QCOMPARE(P.Main.MaxIterations, 32);
        QCOMPARE(P.Main.MaxIterationsM, 32);
        QVERIFY(P.Main.CReal == 0.1L && P.Main.CImag == 0);
        QVERIFY(P.Zoom == 0 && P.CenterX == 0 && P.CenterY == 0 && P.ViewAngle == 0);
        QCOMPARE(P.Main.MandelCritPoint1, 0);
        QCOMPARE(P.Main.MandelCritPoint2, 1);
        QCOMPARE(m_win->previewStarts(), starts + 1);  // at once
        QCOMPARE(m_win->findChild<QLabel*>("lblPxInset")->text(), QString("In Set: ..."));
        QCOMPARE(double(m_win->findChild<TDragField*>("dfeMaxiter")->dragSpec().DefValue), 32.0);
        const auto rows = FormulaParameterControls(24);
        QCOMPARE(int(rows.size()), 10);
        for (const auto& r : rows) {
            auto* w = m_win->findChild<QWidget*>(QString::fromStdString(r.Name));
            QVERIFY(w);
            QCOMPARE(double(r.Get(m_win->document(), r.Index)), double(r.Drag.DefValue));
        }
        QCOMPARE(m_win->findChild<QAction*>("actUndo")->toolTip(), QString("Undo Formula choice"));

        // A formula without a suggestion keeps limits at or above 1024 / 256.
        item(0)->trigger();
        QCOMPARE(P.Main.MaxIterations, 1024);
        QCOMPARE(P.Main.MaxIterationsM, 256);
        QVERIFY(m_win->findChild<TDragField*>("dfeP1") == nullptr);
        m_win->undo();
        m_win->undo();
        QVERIFY(m_win->document() == before);
        QCOMPARE(button->text(), QString("Classic (z^2+c)"));
    }

    // Zoom, centre and angle are held until the restart: a burst of edits makes one
    // restart with the final value; the other view values are untouched meanwhile.
    void pendingViewBurst() {
        makeWindow(false);
        waitComplete();
        auto* zoom = m_win->findChild<TDragField*>("dfeZoom");
        auto* angle = m_win->findChild<TDragField*>("dfeVPAngle");
        QVERIFY(zoom && angle);
        const TKelDocument start = m_win->document();
        const int starts = m_win->previewStarts();
        for (int i = 0; i < 25; ++i) QTest::keyClick(zoom, Qt::Key_Up);
        QTest::keyClick(angle, Qt::Key_Down);  // wraps from 0 to 359.9
        QVERIFY(m_win->document() == start);
        QCOMPARE(m_win->previewStarts(), starts);
        QCOMPARE(double(m_win->pendingView(0).value_or(-1)), 0.025);
        QCOMPARE(double(angle->value()), 359.9);
        QTRY_COMPARE_WITH_TIMEOUT(m_win->previewStarts(), starts + 1, 2000);  // the next tick
        QTest::qWait(450);
        QCOMPARE(m_win->previewStarts(), starts + 1);
        QCOMPARE(double(m_win->document().P.Zoom), 0.025);
        QCOMPARE(double(m_win->document().P.Scale), double(ScaleOfZoom(0.025L)));
        QCOMPARE(double(m_win->document().P.ViewAngle), 359.9);
        // The centre fields step by Scale * 0.0025 after the new scale.
        QCOMPARE(double(m_win->findChild<TDragField*>("dfeCenterX")->dragSpec().Increment),
                 double(m_win->document().P.Scale * 0.0025L));
        // Two entries (zoom, angle); undo takes the angle back, then the zoom.
        m_win->undo();
        QCOMPARE(double(m_win->document().P.Zoom), 0.025);
        QCOMPARE(double(m_win->document().P.ViewAngle), 0.0);
        m_win->undo();
        QVERIFY(m_win->document() == start);

        // Reset view: one entry, restart at once.
        QTest::keyClick(m_win->findChild<TDragField*>("dfeCenterX"), Qt::Key_Up);
        QTest::mouseClick(m_win->findChild<QCheckBox*>("cbFlipVert"), Qt::LeftButton, {}, QPoint(6, 8));
        QVERIFY(m_win->document().P.FlipVertical);
        QVERIFY(m_win->document().P.CenterX != 0);
        const int before = m_win->previewStarts();
        QTest::mouseClick(m_win->findChild<QPushButton*>("btnResetView"), Qt::LeftButton);
        QCOMPARE(m_win->previewStarts(), before + 1);
        QVERIFY(!m_win->document().P.FlipVertical && m_win->document().P.CenterX == 0);
        QCOMPARE(m_win->findChild<QAction*>("actUndo")->toolTip(), QString("Undo Reset view"));
    }

    // The Mandelbrot panel with a formula of several critical points: the selector, the
    // pair rule, "Use Same", the label and its long form.
    void criticalPointControls() {
        makeWindow(true);
        auto* button = m_win->findChild<QPushButton*>("btnFormula");
        QAction* quadratic = nullptr;
        for (QAction* g : button->menu()->actions())
            for (QAction* a : g->menu()->actions())
                if (a->data().toInt() == 4) quadratic = a;  // Newtonic #2: four points
        quadratic->trigger();
        auto* interior = m_win->findChild<QComboBox*>("cboMandelInterior");
        QVERIFY(interior && interior->isVisibleTo(m_win.get()));
        QTest::keyClick(interior, Qt::Key_Down);  // "Yes"
        QCOMPARE(m_win->document().P.MandelOption, 2);
        QVERIFY(m_win->restartPending());
        m_win->restartPreview();
        // The panel follows the fractal of the preview once its first pass is shown.
        QTRY_COMPARE_WITH_TIMEOUT(m_win->findChild<QLabel*>("lblMandelAuto")->text(), QString("Interior: Yes"), 60000);
        auto* cp = m_win->findChild<TDragField*>("dseCriticalPt");
        auto* same = m_win->findChild<QCheckBox*>("cbUseSameCP");
        auto* label = m_win->findChild<QLabel*>("lblCPM");
        QVERIFY(cp && same && label);
        QVERIFY(same->isVisibleTo(m_win.get()));
        const int n = int(cp->dragSpec().MaxValue);
        QVERIFY2(n >= 2 && cp->isEnabled(), qPrintable(m_win->findChild<QLabel*>("lblNumCP")->text()));
        QVERIFY(m_win->findChild<QLabel*>("lblNumCP")->text().endsWith(QString::number(n)));
        QVERIFY(label->text().contains(" : "));

        QTest::keyClick(cp, Qt::Key_Up);  // point 2: its pair partner is point 1
        QCOMPARE(m_win->document().P.Main.MandelCritPoint1, 1);
        QCOMPARE(m_win->document().P.Main.MandelCritPoint2, 0);
        QVERIFY(m_win->restartPending());
        QTest::mouseClick(same, Qt::LeftButton, {}, QPoint(6, same->height() / 2));
        QVERIFY(m_win->document().P.UseSameCP);
        QCOMPARE(m_win->document().P.Main.MandelCritPoint2, 1);
        const QString shortText = label->text();
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(label->text().size() > shortText.size());
        QTest::mouseClick(same, Qt::LeftButton, {}, QPoint(6, same->height() / 2));
        QCOMPARE(m_win->document().P.Main.MandelCritPoint2, 0);

        // The pair rule of the descriptors: 4 -> 5 (and back), 5 -> 4, "Use Same" keeps it.
        TKelDocument d;
        const auto& rows = FormulaViewControls();
        const auto row = [&](const char* name) {
            return *std::find_if(rows.begin(), rows.end(), [&](const TControlDesc& r) { return r.Name == name; });
        };
        row("dseCriticalPt").Set(d, 0, 5);
        QCOMPARE(d.P.Main.MandelCritPoint2, 5);
        row("cbUseSameCP").Set(d, 0, 1);
        QCOMPARE(d.P.Main.MandelCritPoint2, 4);
        row("cbUseSameCP").Set(d, 0, 0);
        QCOMPARE(d.P.Main.MandelCritPoint2, 5);
        row("dseCriticalPt").Set(d, 0, 6);
        QCOMPARE(d.P.Main.MandelCritPoint2, 4);
    }

    // Thirteen edits across the formula and colouring groups: twelve undos bring back
    // each earlier document exactly, the thirteenth does nothing; redo returns.
    void twelveUndoSteps() {
        makeWindow(false);
        const char* fields[] = {"dfeHighBail", "dfeExtDensity", "dfeZoom",      "dfeIntDensity", "cbFlipVert",
                                "dfeBoundary", "dfeCr",         "dfeIntOffset", "dfeLowBail",    "dfeFldShift",
                                "dfeCi",       "dfeTexture",    "dfeVPAngle"};
        std::vector<TKelDocument> docs{m_win->document()};
        for (const char* f : fields) {
            auto* w = m_win->findChild<QWidget*>(f);
            QVERIFY2(w, f);
            QVERIFY2(userEdit(w), f);
            m_win->restartPreview();  // pending view values into the document
            QVERIFY2(!(m_win->document() == docs.back()), f);
            docs.push_back(m_win->document());
        }
        auto* undo = m_win->findChild<QAction*>("actUndo");
        auto* redo = m_win->findChild<QAction*>("actRedo");
        QCOMPARE(undo->toolTip(), QString("Undo View angle"));
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(undo->isEnabled());
            m_win->undo();
            QVERIFY2(m_win->document() == docs[13 - k], qPrintable(QString::number(k)));
        }
        QVERIFY(!undo->isEnabled());
        QCOMPARE(undo->toolTip(), QString("Undo"));
        m_win->undo();
        QVERIFY(m_win->document() == docs[1]);  // the first edit is gone from the history
        QCOMPARE(redo->toolTip(), QString("Redo Ext density"));
        for (int k = 2; k <= 13; ++k) {
            m_win->redo();
            QVERIFY2(m_win->document() == docs[k], qPrintable(QString::number(k)));
        }
        QVERIFY(!redo->isEnabled());
        m_win->redo();
        QVERIFY(m_win->document() == docs[13]);
        // A new change after undo drops the redo side; editing the field last edited
        // after an undo records a new entry.
        m_win->undo();
        QTest::keyClick(m_win->findChild<TDragField*>("dfeTexture"), Qt::Key_Up);
        QVERIFY(!redo->isEnabled());
        const TKelDocument afterTexture = m_win->document();
        QTest::keyClick(m_win->findChild<TDragField*>("dfeTexture"), Qt::Key_Up);
        QVERIFY(!(m_win->document() == afterTexture));
        m_win->undo();  // both texture edits are one entry
        QVERIFY(m_win->document() == docs[12]);
    }

    // The history without a window: each group puts back only its own values; the ring
    // keeps twelve steps; the shared exterior texture follows the group that uses it.
    void groupSnapshots() {
        TKelDocument a;
        TKelDocument b = a;
        b.P.Main.HighBail = 7;                   // formula
        b.P.ExtDensity = 3;                      // colouring
        b.P.OT[2].OTPosX = 0.5;                  // colouring (trap placement)
        b.P.OT[2].OTDepth = 50;                  // lighting (trap lighting)
        b.P.FogAmt = 0.5f;                       // lighting
        b.ExtGradient = TwoColourGradient({1, 2, 3}, {4, 5, 6});
        b.FogGradient = TwoColourGradient({7, 8, 9}, {1, 1, 1});
        for (int g : {kGroupFormula, kGroupColouring, kGroupLighting}) {
            TKelDocument d = b;
            CopyGroups(d, a, g);
            QCOMPARE(d.P.Main.HighBail == 5, g == kGroupFormula);
            QCOMPARE(d.P.ExtDensity == 1, g == kGroupColouring);
            QCOMPARE(d.P.OT[2].OTPosX == 0, g == kGroupColouring);
            QCOMPARE(d.ExtGradient == a.ExtGradient, g == kGroupColouring);
            QCOMPARE(d.P.OT[2].OTDepth == a.P.OT[2].OTDepth, g == kGroupLighting);
            QCOMPARE(d.P.FogAmt == 0, g == kGroupLighting);
            QCOMPARE(d.FogGradient == a.FogGradient, g == kGroupLighting);
        }
        TKelDocument all = b;
        CopyGroups(all, a, kGroupAll);
        QVERIFY(all == a);

        // The exterior texture with lighting relief and no texture colouring belongs to
        // lighting: a colouring restore leaves it, a lighting restore brings it back.
        TKelDocument lit = a;
        lit.P.LightingEnabled = true;
        lit.P.ExtBump = 1;
        TKelDocument changed = lit;
        changed.P.ExtPat1 = 5;
        TKelDocument d = changed;
        CopyGroups(d, lit, kGroupColouring);
        QCOMPARE(d.P.ExtPat1, 5);
        CopyGroups(d, lit, kGroupLighting);
        QCOMPARE(d.P.ExtPat1, 0);

        // Thirteen records, thirteen undos: twelve apply.
        TUndoHistory h;
        TKelDocument doc;
        std::vector<TKelDocument> docs{doc};
        for (int i = 1; i <= 13; ++i) {
            const int g = (i % 3 == 0) ? kGroupLighting : (i % 2 ? kGroupFormula : kGroupColouring);
            QVERIFY(h.record(&docs, false, g, "step " + std::to_string(i), doc));
            if (g == kGroupFormula) doc.P.Main.HighBail += 1;
            if (g == kGroupColouring) doc.P.ExtDensity += 1;
            if (g == kGroupLighting) doc.P.FogAmt += 1;
            docs.push_back(doc);
        }
        QCOMPARE(h.undoCount(), 12);
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(h.undo(doc) != 0);
            QVERIFY(doc == docs[13 - k]);
        }
        QCOMPARE(h.undo(doc), 0);
        QVERIFY(doc == docs[1]);
        for (int k = 2; k <= 13; ++k) {
            QVERIFY(h.redo(doc) != 0);
            QVERIFY(doc == docs[k]);
        }
        QCOMPARE(h.redo(doc), 0);
        // Merging: the same text field records once; after an undo it records again.
        QVERIFY(h.record(&doc, true, kGroupFormula, "a", doc));
        QVERIFY(!h.record(&doc, true, kGroupFormula, "a", doc));
        h.undo(doc);
        QVERIFY(h.record(&doc, true, kGroupFormula, "a", doc));
        QCOMPARE(h.redoCount(), 0);
    }
};

QTEST_MAIN(ParameterControlsTest)
#include "parameter_controls_test.moc"
