// The parameter pages on the real window: every control row, set from code and edited
// like a user, observed through the saved parameter file and the window's preview state.

#include "persistence/param_file.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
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

    // Edits one control like a user (one step up, or down at the top); true when the
    // document changed.
    bool userEdit(QWidget* control) {
        const TKelDocument before = m_win->document();
        const bool pendingBefore = m_win->viewPending();
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        } else {
            QTest::keyClick(control, Qt::Key_Up);
            if (m_win->document() == before && m_win->viewPending() == pendingBefore)
                QTest::keyClick(control, Qt::Key_Down);
        }
        return !(m_win->document() == before) || m_win->viewPending() != pendingBefore;
    }

    // Every row: from code nothing; a user edit writes the documented key (only it) with
    // the row's conversion and propagates as the row says.
    void checkEveryRow(bool mandel) {
        TParameterPages* pages = m_win->parameterPages();
        QVERIFY(pages);
        QVERIFY(pages->controls().size() >= 8);
        for (size_t i = 0; i < pages->controls().size(); ++i) {
            const auto c = pages->controls()[i];
            const QString name = QString::fromStdString(c.Desc.Name);
            QCOMPARE(c.Control->objectName(), name);
            // The other mode's panel, and controls that offer no choice now.
            if (!c.Control->isVisibleTo(m_win.get()) || !c.Control->isEnabled()) continue;
            m_win->restartPreview();  // clears what the previous row asked for
            // Rows that restart: every event of the earlier starts has arrived, so the
            // critical point searches counted below are this row's.
            const bool restarts = (c.Desc.Propagation & (kPropDeferred | kPropNow)) != 0;
            if (restarts) {
                waitComplete();
                m_win->restartPreview();
            }

            // From code: a field's value and a fill change nothing.
            const TKelDocument doc = m_win->document();
            const int starts = m_win->previewStarts(), recolours = m_win->recolourStarts();
            if (auto* f = qobject_cast<TDragField*>(c.Control)) f->setValue(f->dragSpec().MaxValue);
            QVERIFY(!m_win->viewPending());
            pages->fill();
            QVERIFY2(m_win->document() == doc, qPrintable(name));
            QCOMPARE(m_win->previewStarts(), starts);
            QCOMPARE(m_win->recolourStarts(), recolours);
            QVERIFY(!m_win->restartPending());
            QVERIFY2(m_win->parametersSaved(), qPrintable(name));

            const auto keysBefore = fileKeys();
            const int searches = m_win->criticalPointSearches();
            QVERIFY2(userEdit(c.Control), qPrintable(name));
            QVERIFY2(!m_win->parametersSaved(), qPrintable(name));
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
            // The zoom application recomputes the automatic low bailout.
            if (keys.contains("Zoom") && m_win->findChild<QCheckBox*>("cbAutoLowBail")->isChecked()) keys << "LowBail";
            const QStringList changed = changedKeys(keysBefore, fileKeys());
            QVERIFY2(!changed.isEmpty(), qPrintable(name));
            for (const QString& k : changed) QVERIFY2(keys.contains(k), qPrintable(name + ": " + k));
            const QString key = keys.front();
            // The conversion: the document holds what the control shows, converted.
            long double shown = 0;
            if (auto* box = qobject_cast<QCheckBox*>(c.Control))
                shown = box->isChecked() ? 1 : 0;
            else if (auto* combo = qobject_cast<QComboBox*>(c.Control))
                shown = c.Desc.FirstItemValue + combo->currentIndex();
            else
                shown = qobject_cast<TDragField*>(c.Control)->value();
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
            QVERIFY2(m_win->parametersSaved(), qPrintable(name));
        }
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
