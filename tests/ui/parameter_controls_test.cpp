// The parameter pages on the real window: every control row, set from code and edited
// like a user, observed through the saved parameter file and the window's preview state.

#include "persistence/param_file.h"
#include "ui/coloring_page.h"
#include "ui/collapsible_panel.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/gradient_strip.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"
#include "ui/pick_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kel;

namespace {

QString example(const char* name) { return QString(KEL_EXAMPLES) + "/" + name; }

}  // namespace

class ParameterControlsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TfmKel> m_win;

    void makeWindow(bool startMandel) {
        TWindowSettings s;
        s.ExploreMode = false;
        s.StartinMandelbrotMode = startMandel;
        TWindowOptions o;
        o.settings = std::make_shared<TMemorySettingsStore>(s);
        TUserPrompts p;
        p.confirm = [](QWidget*, const QString&) { return true; };
        p.message = [](QWidget*, const QString&) {};
        o.prompts = p;
        o.threads = 2;
        o.commandLineFile = !startMandel;
        o.userHome = m_dir.path().toStdString();
        m_win = std::make_unique<TfmKel>(std::move(o));
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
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
        if (qobject_cast<QAbstractButton*>(control)) {
            QTest::keyClick(control, Qt::Key_Space);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        } else {
            QTest::keyClick(control, Qt::Key_Up);
            if (m_win->document() == before) QTest::keyClick(control, Qt::Key_Down);
        }
        return !(m_win->document() == before);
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
            if (!c.Desc.Get) continue;
            ++rowsChecked;
            // A radio button already chosen is first moved to its sibling, a step of its own.
            const bool radioBack = qobject_cast<QRadioButton*>(c.Control) &&
                                   qobject_cast<QRadioButton*>(c.Control)->isChecked();
            if (radioBack) QTest::keyClick(sibling(c.Control), Qt::Key_Space);
            m_win->restartPreview();  // clears what the previous row asked for

            // From code: a control's value and a fill change nothing.
            const TKelDocument doc = m_win->document();
            const int starts = m_win->previewStarts(), recolours = m_win->recolourStarts();
            if (auto* f = qobject_cast<TDragField*>(c.Control)) f->setValue(f->dragSpec().MaxValue);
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
            QVERIFY2(userEdit(c.Control), qPrintable(name));
            QVERIFY2(m_win->parametersSaved() == radioBack, qPrintable(name));  // back to the saved choice
            QString key = QString::fromStdString(c.Desc.Key);
            if (key == "MaxIterations" && mandel) key = "MaxIterationsM";
            if (key == "ExtPotlCurve" && m_win->document().P.ExtDE) key = "ExtDECurve";
            QStringList changed = changedKeys(keysBefore, fileKeys());
            changed.removeAll("FldCentered");  // the file's companion of FldPattern
            QVERIFY2(changed == QStringList{key}, qPrintable(name + ": " + changed.join(",")));
            // The conversion: the document holds what the control shows, converted.
            const long double shown = shownValue(c);
            const long double stored = c.Desc.Get(m_win->document(), c.Desc.Index);
            if (c.Desc.Kind != TControlKind::Real || c.Desc.Name == "dfeMaxiter")
                QCOMPARE(double(stored), double(std::llround(shown)));
            else if (key == "CReal" || key == "CImag")
                QVERIFY(stored == shown);  // extended
            else
                QCOMPARE(double(stored), double(shown));  // double

            // Propagation.
            const unsigned p = c.Desc.Propagation;
            // Auto with degree 2: no Mandelbrot interior; the fibers apply (degree 2).
            const bool active = !(p & kPropOnlyJuliaOrInterior) || !mandel;
            QVERIFY2(m_win->restartPending() == (active && (p & kPropDeferred) != 0), qPrintable(name));
            QVERIFY2(m_win->previewStarts() == starts + ((p & kPropNow) ? 1 : 0), qPrintable(name));
            QVERIFY2(m_win->recolourStarts() == recolours + ((p & kPropRecolour) ? 1 : 0), qPrintable(name));
            if (p & (kPropDeferred | kPropNow) && !(p & kPropNow))
                QVERIFY2(m_win->juliaOnlyRestart() == (active && !mandel && (p & kPropJuliaOnly)), qPrintable(name));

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
};

QTEST_MAIN(ParameterControlsTest)
#include "parameter_controls_test.moc"
