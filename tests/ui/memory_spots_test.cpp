// The memory spots on the real window: store, recall, Ctrl-click clear, Shift-click
// clear all (asked first), the read-only default colour schemes, and the C spots.

#include "persistence/compact_strings.h"
#include "persistence/preset_file.h"
#include "ui/drag_field.h"
#include "ui/main_window.h"
#include "ui/memory_spots.h"
#include "test_window.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kel;

// A plain click stores into a dark cell and recalls from a lit one, so the order of clicks in a
// slot matters. m_dir lasts as long as the test object, so a file saved in it by one slot is still
// there for the next.
class MemorySpotsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TfmKel> m_win;
    int m_asked = 0;
    bool m_answer = true;

    void makeWindow(bool mandel) {
        m_asked = 0;
        m_answer = true;
        TWindowOptions o = test::windowOptions(m_dir, mandel);
        o.commandLineFile = false;
        // Counts the questions and gives the test's answer to those that start with "Clear all ";
        // any other question gets yes, so the window can go.
        o.prompts.confirm = [this](QWidget*, const QString& text) {
            ++m_asked;
            return text.startsWith("Clear all ") ? m_answer : true;
        };
        o.systemDir = KEL_PRESETS;
        m_win = test::showWindow(std::move(o));
        QVERIFY(m_win);
    }
    TMemorySpot* grid(const char* name) { return m_win->findChild<TMemorySpot*>(name); }
    static void click(TMemorySpot* g, int cell, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(g, Qt::LeftButton, mods, g->cellRect(cell).center());
    }
    // The tooltip of the undo action names the step that would be undone, which lets a test check
    // what the last step was called.
    QString undoHint() { return m_win->findChild<QAction*>("actUndo")->toolTip(); }

private Q_SLOTS:
    void cleanup() { m_win.reset(); }

    void gridsAndHints() {
        makeWindow(false);
        const struct {
            const char* Name;
            int Columns, Rows;
            const char* Hint;
        } grids[] = {{"mspFormula", 10, 2, "Formula memory spots (Ctrl-click to clear spot; Shift-click to clear all)"},
                     {"mspC", 10, 1, "C memory spots (Ctrl-click to clear spot; Shift-click to clear all)"},
                     {"mspColoring", 7, 3, "Color memory spots (Ctrl-click to clear spot; Shift-click to clear all)"},
                     {"mspDefColor", 5, 3, "Default color schemes"},
                     {"mspLighting", 8, 2, "Lighting memory spots (Ctrl-click to clear spot; Shift-click to clear all)"},
                     {"mspMaterial", 8, 1, "Material memory spots (Ctrl-click to clear spot; Shift-click to clear all)"}};
        for (const auto& g : grids) {
            TMemorySpot* w = grid(g.Name);
            QVERIFY2(w, g.Name);
            QCOMPARE(w->columns(), g.Columns);
            QCOMPARE(w->rows(), g.Rows);
            QCOMPARE(w->toolTip(), QString(g.Hint));
            // Compared as QByteArray, because == on two char pointers would compare addresses.
            // mspDefColor is the one grid that must be read-only.
            QCOMPARE(w->isReadOnly(), QByteArray(g.Name) == "mspDefColor");
        }
    }

    // Store, recall (one undo step), Ctrl-click clear, Shift-click clear all.
    void formulaAndColourSpots() {
        makeWindow(false);
        TMemorySpot* formula = grid("mspFormula");
        TMemorySpot* colour = grid("mspColoring");
        const TKelDocument start = m_win->document();
        click(formula, 0);
        click(colour, 3);
        QVERIFY(formula->isLit(0) && colour->isLit(3));
        QVERIFY(m_win->document() == start);  // storing changes nothing
        // One field of each group is changed, so that recalling one spot can be told from
        // recalling both.
        QTest::keyClick(m_win->findChild<TDragField*>("dfeHighBail"), Qt::Key_Up);
        QTest::keyClick(m_win->findChild<TDragField*>("dfeExtDensity"), Qt::Key_Up);
        const TKelDocument edited = m_win->document();

        // Each spot puts back its own group only.
        const int starts = m_win->previewStarts(), recolours = m_win->recolourStarts();
        click(colour, 3);
        QCOMPARE(m_win->document().P.ExtDensity, start.P.ExtDensity);
        QCOMPARE(m_win->document().P.Main.HighBail, edited.P.Main.HighBail);
        QCOMPARE(undoHint(), QString("Undo Restore color spot"));
        QCOMPARE(m_win->recolourStarts(), recolours + 1);  // colours only: no new pass
        QCOMPARE(m_win->previewStarts(), starts);
        // The colours are back already, so recalling the formula group completes the starting
        // document. Formula values need a new preview, hence one more start.
        click(formula, 0);
        QVERIFY(m_win->document() == start);
        QCOMPARE(m_win->previewStarts(), starts + 1);
        QCOMPARE(undoHint(), QString("Undo Restore formula spot"));
        // Each recall was one undo step, so two undos lead back to the edited document.
        m_win->undo();
        m_win->undo();
        QVERIFY(m_win->document() == edited);

        // Ctrl-click clears one; a click on a dark cell stores again.
        click(formula, 0, Qt::ControlModifier);
        QVERIFY(!formula->isLit(0));
        click(formula, 0);
        click(formula, 5);
        QVERIFY(formula->isLit(0) && formula->isLit(5));
        // Shift-click asks; No keeps everything, Yes clears all.
        m_answer = false;
        // Cell 7 is dark, and it does not matter: with Shift the click is about the whole grid.
        click(formula, 7, Qt::ShiftModifier);
        QCOMPARE(m_asked, 1);
        QVERIFY(formula->isLit(0) && formula->isLit(5));
        m_answer = true;
        click(formula, 7, Qt::ShiftModifier);
        QCOMPARE(m_asked, 2);
        QCOMPARE(formula->firstDark(), 0);
        for (int i = 0; i < formula->count(); ++i) QVERIFY(!formula->isLit(i));
        // A cleared spot holds nothing: clicking stores the present state.
        click(formula, 5);
        QTest::keyClick(m_win->findChild<TDragField*>("dfeHighBail"), Qt::Key_Up);
        click(formula, 5);
        // The second click recalls what the first one stored, which takes back the step up in
        // between.
        QCOMPARE(m_win->document().P.Main.HighBail, edited.P.Main.HighBail);
    }

    // The fifteen default schemes of the shipped colour presets: lit, read-only, applied
    // as colour strings with one undo step.
    void defaultColourSchemes() {
        makeWindow(false);
        TMemorySpot* def = grid("mspDefColor");
        for (int i = 0; i < 15; ++i) QVERIFY(def->isLit(i));
        // With a modifier the read-only grid neither clears nor asks, and the cell stays lit.
        click(def, 4, Qt::ShiftModifier);
        click(def, 4, Qt::ControlModifier);
        QCOMPARE(m_asked, 0);
        QVERIFY(def->isLit(4));
        const TKelDocument start = m_win->document();
        QCOMPARE(start.P.ExtDensity, 1.0);
        click(def, 5);
        // The scheme string is read over a copy of the starting document, so what the string does
        // not set keeps its starting value. Cell 5 corresponds to key 5 in the Default group.
        TKelDocument expected = start;
        const std::string value = LookupPreset(std::filesystem::path(KEL_PRESETS) / "KelSystem.kec", "Default", "5");
        QVERIFY(!value.empty());
        QVERIFY(ReadColorString(value, expected));
        QVERIFY(m_win->document() == expected);
        // Without this difference the comparison above would pass even if the click did nothing.
        QVERIFY(!(expected == start));
        QCOMPARE(undoHint(), QString("Undo Color scheme spot"));
        m_win->undo();
        QVERIFY(m_win->document() == start);

        // The personal file comes first.
        const std::string mine = WriteColorString(expected);
        // The same group and numbering as in the shipped presets, written while the window is
        // open. The click on cell 0 must bring the scheme saved here, so the file is consulted
        // after the window was built.
        QVERIFY(SavePreset(m_dir.filePath("Personal.kec").toStdString(), PresetKind(TPresetKindId::Color), "Default",
                           "0", mine)
                    .Result);
        click(def, 0);
        QVERIFY(m_win->document() == expected);
    }

    // C spots: stored in Julia mode only; restored in Julia mode they set C.
    void cSpots() {
        makeWindow(false);
        TMemorySpot* c = grid("mspC");
        click(c, 0);
        QVERIFY(c->isLit(0));
        const Extended stored = m_win->document().P.Main.CReal;
        QTest::keyClick(m_win->findChild<TDragField*>("dfeCr"), Qt::Key_Up);
        QVERIFY(m_win->document().P.Main.CReal != stored);
        // The comparison can be exact, as the stored number is put back and not computed again.
        click(c, 0);
        QVERIFY(m_win->document().P.Main.CReal == stored);
        // Builds "Undo C Spot Jump to Julia". The step has this name although the window was in
        // Julia mode already.
        QCOMPARE(undoHint(), QString("C Spot Jump to Julia").prepend("Undo "));

        m_win->switchJuliaMandel();
        QVERIFY(m_win->document().P.Mandelmode);
        click(c, 1);  // nothing to store in Mandelbrot mode
        QVERIFY(!c->isLit(1));
        click(c, 0);  // jumps to the Julia set of the stored C
        QVERIFY(!m_win->document().P.Mandelmode);
        // The jump needs the C kept in cell 0, which outlived the switch to Mandelbrot mode.
        QVERIFY(m_win->document().P.Main.CReal == stored);
    }
};

QTEST_MAIN(MemorySpotsTest)
#include "memory_spots_test.moc"
