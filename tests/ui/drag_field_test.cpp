// The numeric drag field: its arithmetic as a table, and the widget driven like a user.

#include "ui/drag_field.h"
#include "ui/drag_math.h"

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace kel;

namespace {

// Fills a spec from positional values. Integer is not set here and keeps the struct's default, so
// whole-number specs go through IntSpec.
TDragSpec Limits(long double lo, long double hi, long double inc, int dp = 3, bool wrap = false, bool ratio = false,
               long double def = 0) {
    TDragSpec s;
    s.MinValue = lo;
    s.MaxValue = hi;
    s.Increment = inc;
    s.DecPlaces = dp;
    s.Wrap = wrap;
    s.Ratio = ratio;
    s.DefValue = def;
    return s;
}

// A ratio spec: a step multiplies or divides by the increment instead of adding it. With increment
// 2, three steps down take 1024 to 128 and ten steps up take it to 1048576.
const TDragSpec kIters = Limits(4, 4194304, 2, 0, false, true, 1024);
// The wrap period is the range plus one increment, 359.9 + 0.1 = 360, so 1090 lands on 10 and one
// step above 359.9 lands on 0.
const TDragSpec kAngle = Limits(0, 359.9L, 0.1L, 1, true);
const TDragSpec kZoom = Limits(-8, 17, 0.001L);
TDragSpec IntSpec(int lo, int hi, bool wrap = false) {
    TDragSpec s = Limits(lo, hi, 1, 0, wrap);
    s.Integer = true;
    return s;
}

// Got is a callable, so an entry's result is computed in the checking loop and can be reported
// under its What text.
struct TCase {
    const char* What;
    std::function<long double()> Got;
    long double Want;
};

}  // namespace

class DragFieldTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The drag and wheel functions turn movement into steps, StepValue applies steps, LimitValue
    // brings a value into range and KeyValue answers a key press. They are plain functions of a
    // spec, so no widget is needed here.
    void arithmetic() {
        const TDragSpec plain = Limits(0, 10, 0.1L, 1);
        // Movement divides by 10 px sideways and 2 px upwards, dropping the fraction towards zero:
        // 20 px right and 4 px up give 2 + 2 = 4 steps, 3 px down gives -1. Ctrl divides a drag's
        // steps by 100 but multiplies the wheel's by 100. The ends have slack: kZoom's half
        // increment is 0.0005, so 17.0004 stays and 17.001 becomes 17, while for a ratio spec the
        // slack is relative. A minimum above the maximum means no range. Entries dereference
        // KeyValue directly, so keys that yield nothing are checked after the loop.
        const TCase cases[] = {
            // Steps from movement: integer arithmetic, right and up increase.
            {"10 px right", [] { return DragSteps(kZoom, 10, 0, false, false); }, 1},
            {"9 px right", [] { return DragSteps(kZoom, 9, 0, false, false); }, 0},
            {"9 px left", [] { return DragSteps(kZoom, -9, 0, false, false); }, 0},
            {"10 px left", [] { return DragSteps(kZoom, -10, 0, false, false); }, -1},
            {"2 px up", [] { return DragSteps(kZoom, 0, -2, false, false); }, 1},
            {"3 px down", [] { return DragSteps(kZoom, 0, 3, false, false); }, -1},
            {"both", [] { return DragSteps(kZoom, 20, -4, false, false); }, 4},
            {"Shift", [] { return DragSteps(kZoom, 0, -2, true, false); }, 10},
            {"Ctrl", [] { return DragSteps(kZoom, 0, -2, false, true); }, 0.01L},
            {"wheel notch", [] { return WheelSteps(kZoom, 120, false, false); }, 2},
            {"wheel back", [] { return WheelSteps(kZoom, -120, false, false); }, -2},
            {"wheel Shift", [] { return WheelSteps(kZoom, 120, true, false); }, 20},
            {"wheel Ctrl", [] { return WheelSteps(kZoom, 120, false, true); }, 200},
            // Adding steps, and the ratio steps of the iterations field.
            {"add", [=] { return StepValue(plain, 5, 3); }, 5.3L},
            {"fine", [=] { return StepValue(plain, 5, 0.01L); }, 5.001L},
            {"ratio up", [] { return StepValue(kIters, 1024, 1); }, 2048},
            {"ratio Shift", [] { return StepValue(kIters, 1024, 10); }, 1048576},
            {"ratio capped", [] { return StepValue(kIters, 1024, 20); }, 4194304},
            {"ratio down", [] { return StepValue(kIters, 1024, -3); }, 128},
            {"ratio floor", [] { return StepValue(kIters, 16, -10); }, 4},
            {"integer kind rounds", [] { return StepValue(IntSpec(-6, 6), 2, 0.6L); }, 3},
            // Wrap: whole periods of the range plus one increment.
            {"angle wraps up", [] { return StepValue(kAngle, 359.9L, 1); }, 0},
            {"angle wraps down", [] { return StepValue(kAngle, 0, -1); }, 359.9L},
            {"angle many turns", [] { return LimitValue(kAngle, 360 * 3 + 10); }, 10},
            {"rotate wraps", [] { return StepValue(IntSpec(0, 359, true), 359, 1); }, 0},
            {"rotate wraps down", [] { return StepValue(IntSpec(0, 359, true), 0, -1); }, 359},
            // Limits: within half an increment is kept, beyond goes to the nearer limit.
            {"within half a step", [] { return LimitValue(kZoom, 17.0004L); }, 17.0004L},
            {"beyond half a step", [] { return LimitValue(kZoom, 17.001L); }, 17},
            {"below", [] { return LimitValue(kZoom, -9); }, -8},
            {"ratio within", [] { return LimitValue(kIters, 4194304 * 1.00005L); }, 4194304 * 1.00005L},
            {"ratio above", [] { return LimitValue(kIters, 4194304 * 1.0002L); }, 4194304},
            {"ratio below", [] { return LimitValue(kIters, 3.9L); }, 4},
            {"no range", [] { return LimitValue(Limits(1, 0, 1), 1e9L); }, 1e9L},
            {"not finite", [] { return LimitValue(kZoom, INFINITY); }, 17},
            // Letter keys.
            {"B rounds", [] { return *KeyValue(kZoom, 2.6L, 'B'); }, 3},
            {"v adds 1", [] { return *KeyValue(kZoom, 2, 'v'); }, 3},
            {"V adds 10", [] { return *KeyValue(kZoom, 2, 'V'); }, 12},
            {"V stops at max", [] { return *KeyValue(kZoom, 12, 'V'); }, 17},
            {"c subtracts 1", [] { return *KeyValue(kZoom, 2, 'c'); }, 1},
            {"C subtracts 10", [] { return *KeyValue(kZoom, 2, 'C'); }, -8},
            {"M", [] { return *KeyValue(kZoom, 2, 'M'); }, 17},
            {"N", [] { return *KeyValue(kZoom, 2, 'N'); }, -8},
            {"Z", [] { return *KeyValue(kZoom, 2, 'Z'); }, 0},
            {"space", [] { return *KeyValue(Limits(-100, 100, 0.00001L, 18, false, false, 0.1L), 3, ' '); }, 0.1L},
            {"space iterations", [] { return *KeyValue(kIters, 64, ' '); }, 1024},
        };
        for (const TCase& c : cases) {
            const long double got = c.Got();
            // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-12 for a
            // wanted 0, about 4.2e-6 for 4194304. An infinite or NaN result fails the comparison.
            // The first failing entry ends the slot.
            QVERIFY2(std::fabs(got - c.Want) <= 1e-12L * std::max<long double>(1, std::fabs(c.Want)),
                     qPrintable(QString("%1: got %2, want %3").arg(c.What).arg(double(got), 0, 'g', 17).arg(double(c.Want), 0, 'g', 17)));
        }
        // Keys that do nothing: Z outside a range holding 0, any other letter.
        QVERIFY(!KeyValue(IntSpec(1, 16), 5, 'Z'));
        QVERIFY(!KeyValue(kZoom, 5, 'x'));
    }

    void userEditsEmitAndCodeDoesNot() {
        TDragField f;
        f.setSpec(kIters);
        QSignalSpy spy(&f, &TDragField::userChange);
        f.setValue(1024);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.text(), QString("1024"));
        f.resize(120, 24);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        // A drag one step up; with Shift ten steps from the press point.
        QTest::mousePress(&f, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
        // Two pixels up are one step, which the ratio spec turns into a doubling of 1024.
        QTest::mouseMove(&f, QPoint(30, 10));
        QCOMPARE(double(f.value()), 2048.0);
        QTest::mouseRelease(&f, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        QCOMPARE(spy.count(), 1);
        f.setValue(1024);
        QTest::mousePress(&f, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 12));
        // QTest::mouseMove takes no modifiers, so the move is built by hand to carry Shift and the
        // held left button. Two pixels up with Shift are ten doublings: 1024 * 2^10 = 1048576.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 10), f.mapToGlobal(QPointF(30, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(&f, &move);
        QCOMPARE(double(f.value()), 1048576.0);
        QTest::mouseRelease(&f, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 10));
        // A click without movement only places the cursor.
        const int before = spy.count();
        QTest::mouseClick(&f, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
        QCOMPARE(spy.count(), before);

        // Wheel and keys.
        f.setValue(1024);
        // One notch back is two steps down, and the ratio spec halves the value at each: 1024,
        // 512, 256.
        QWheelEvent wheel(QPointF(30, 12), f.mapToGlobal(QPointF(30, 12)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f, &wheel);
        QCOMPARE(double(f.value()), 256.0);
        QTest::keyClick(&f, Qt::Key_Up);
        QCOMPARE(double(f.value()), 512.0);
        QTest::keyClick(&f, 'M', Qt::ShiftModifier);
        QCOMPARE(double(f.value()), 4194304.0);
        QTest::keyClick(&f, ' ');
        QCOMPARE(double(f.value()), 1024.0);
        const int beforeLetter = spy.count();
        QTest::keyClick(&f, 'q');  // beeps, changes nothing
        QCOMPARE(spy.count(), beforeLetter);
        QCOMPARE(f.text(), QString("1024"));
    }

    void typingKeepsTheLastValidValue() {
        TDragField f;
        f.setSpec(kZoom);
        f.setValue(2);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.setFocus();
        QSignalSpy spy(&f, &TDragField::userChange);
        // Out of range: brought to the limit when the field is left.
        f.selectAll();
        // Typing replaces the selection and the value follows the text without waiting for Return.
        // 17.001 is over the maximum by more than half an increment, so the value is already 17
        // before Return, which then rewrites the text with three decimals.
        QTest::keyClicks(&f, "17.001");
        QCOMPARE(double(f.value()), 17.0);
        QTest::keyClick(&f, Qt::Key_Return);
        QCOMPARE(f.text(), QString("17.000"));
        // Within half a step: kept.
        f.selectAll();
        QTest::keyClicks(&f, "16.5");
        QCOMPARE(double(f.value()), 16.5);
        // Unfinished text: the value stays, the text comes back when the field is left.
        const int emitted = spy.count();
        f.selectAll();
        QTest::keyClicks(&f, "-");
        QCOMPARE(double(f.value()), 16.5);
        // FocusOut is sent straight to the field, as there is no second widget to move the focus
        // to. Restoring the text must not emit, hence the unchanged count.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&f, &out);
        QCOMPARE(f.text(), QString("16.500"));
        QCOMPARE(spy.count(), emitted);
    }

    void hintShowsTheRange() {
        TDragField f;
        f.setSpec(Limits(-8, 40, 0.01L, 2));
        f.setHint("Low", "The threshold");
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Sending the help event directly avoids waiting for the hover delay. The first hint text
        // goes into the tooltip with the range, the second into the status tip.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), f.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&f, &help);
        QCOMPARE(QToolTip::text(), QString("Low : -8.00 .. 40.00"));
        QCOMPARE(f.statusTip(), QString("The threshold"));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it for
// the test to link.
QTEST_MAIN(DragFieldTest)
#include "drag_field_test.moc"
