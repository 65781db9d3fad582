/*
 * Turns drags, wheel turns, keys, arrow buttons and typed text into changes of one number,
 * m_value, and prints that number back as the text of the box. Stepping edits take their new value
 * from the drag_math functions and end in userSet(), which limits, stores, shows and then signals.
 * Typing goes through typed() instead, which leaves the text alone until commitText() tidies it on
 * Enter or on loss of focus. The press position and press value are kept from press to release,
 * because a drag is computed from them on every move.
 */
#include "ui/drag_field.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace kel {

namespace {

constexpr int kButtonWidth = 14;

// The whole text must be one finite number: "1.5" passes, while "1.5x", "1e" and "inf" fail. On
// failure `out` is left untouched.
bool ParseNumber(const QString& text, long double& out) {
    // The decimal mark is a point whatever the locale, as in the parameter files.
    const QByteArray b = text.trimmed().toLatin1();
    if (b.isEmpty()) return false;
    char* end = nullptr;
    errno = 0;
    const long double v = std::strtold(b.constData(), &end);
    if (end != b.constData() + b.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

TDragField::TDragField(QWidget* parent) : QLineEdit(parent) {
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        // The Tab key would otherwise stop on the arrows as well as on the box.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        // Child widgets inherit the cursor of the box, so the arrows need their own to avoid
        // showing the drag cursor.
        b->setCursor(Qt::ArrowCursor);
        b->setIconSize(QSize(6, 6));
        b->setStyleSheet("QToolButton { border: none; padding: 0px; }");
    }
    connect(m_up, &QToolButton::clicked, this, [this] { userSet(StepValue(m_spec, m_value, 1)); });
    connect(m_down, &QToolButton::clicked, this, [this] { userSet(StepValue(m_spec, m_value, -1)); });
    setTextMargins(0, 0, kButtonWidth, 0);
    setCursor(Qt::SizeAllCursor);
    // textEdited fires for the user's edits only, so the setText() in showValue() does not run
    // typed() again.
    connect(this, &QLineEdit::textEdited, this, &TDragField::typed);
    showValue();
}

// The limit can change the value without a userChange(), so a caller that keeps a copy has to read
// value() again.
void TDragField::setSpec(const TDragSpec& s) {
    m_spec = s;
    m_value = LimitValue(m_spec, m_value);
    showValue();
}

// The value is not limited here: one outside the range is stored and shown as it is until a user
// edit brings it back.
void TDragField::setValue(long double v) {
    if (m_spec.Integer) v = std::round(v);
    m_value = v;
    showValue();
}

void TDragField::setHint(const QString& shortHint, const QString& longHint) {
    m_shortHint = shortHint;
    setStatusTip(longHint.isEmpty() ? shortHint : longHint);
}

// Room for DecPlaces + 7 digits, with the decimals capped at 12: 3 decimals give 10 digits, 18
// give 19.
QSize TDragField::sizeHint() const {
    QSize s = QLineEdit::sizeHint();
    s.setWidth(fontMetrics().horizontalAdvance(QString(std::min(m_spec.DecPlaces, 12) + 7, '0')) + kButtonWidth + 8);
    return s;
}

QString TDragField::format(long double v) const {
    if (m_spec.Integer || m_spec.DecPlaces <= 0) return QString::asprintf("%.0Lf", v);
    return QString::asprintf("%.*Lf", m_spec.DecPlaces, v);
}

void TDragField::showValue() {
    // setText() moves the cursor to the end, so the position is read first and put back, cut to
    // the new length.
    const int cursor = cursorPosition();
    setText(format(m_value));
    // Long numbers (C at 18 decimals) show their leading digits while the field is idle.
    setCursorPosition(hasFocus() ? std::min(cursor, static_cast<int>(text().size())) : 0);
}

void TDragField::userSet(long double v) {
    if (m_spec.Integer) v = std::round(v);
    v = LimitValue(m_spec, v);
    // Compared after the limit, so a further step up at the maximum stays silent. The signal goes
    // out last, when a slot already finds the new value and text.
    const bool changed = v != m_value;
    m_value = v;
    showValue();
    if (changed) Q_EMIT userChange();
}

void TDragField::typed(const QString& text) {
    long double v;
    if (!ParseNumber(text, v)) return;  // unfinished: the last valid value stays in force
    if (m_spec.Integer) v = std::round(v);
    // With a range of 0 to 10 and no wrap, typing 50 sets the value to 10 while the box still
    // reads 50; commitText() later puts 10 in the box without a second signal.
    v = LimitValue(m_spec, v);
    if (v == m_value) return;
    m_value = v;  // the text stays as typed until the field is left
    Q_EMIT userChange();
}

void TDragField::commitText() {
    long double v;
    if (ParseNumber(text(), v))
        userSet(v);
    else
        showValue();  // not a number: back to the last valid value
}

bool TDragField::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        if (m_shortHint.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        const QString range = m_spec.MaxValue < m_spec.MinValue
                                  ? QString()
                                  : QString(" : %1 .. %2").arg(format(m_spec.MinValue), format(m_spec.MaxValue));
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), m_shortHint + range, this);
        return true;
    }
    return QLineEdit::event(e);
}

void TDragField::keyPressEvent(QKeyEvent* e) {
    // Shift is left out of the mask because capitals are keys of their own in KeyValue(). Letters
    // with Ctrl, Alt or Meta go on to QLineEdit, which keeps copy and paste working.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (e->key()) {
    case Qt::Key_Up: userSet(StepValue(m_spec, m_value, 1)); return;
    case Qt::Key_Down: userSet(StepValue(m_spec, m_value, -1)); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: commitText(); return;  // swallowed: no default button fires
    default: break;
    }
    const QString t = e->text();
    if (!mods && t.size() == 1) {
        const QChar c = t[0];
        if (c == '/') {
            selectAll();
            return;
        }
        // Letters and the space act as commands and never enter the text, so an exponent can be
        // pasted but not typed. Unknown letters beep; 'Z' stays silent when the range excludes 0.
        if (c.isLetter() || c == ' ') {
            const char k = c.toLatin1();
            if (auto v = KeyValue(m_spec, m_value, k)) {
                userSet(*v);
                selectAll();
            } else if (k != 'Z') {
                QApplication::beep();
            }
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TDragField::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragging = false;
        m_pressPos = e->position().toPoint();
        m_pressValue = m_value;
    }
    QLineEdit::mousePressEvent(e);
}

void TDragField::mouseMoveEvent(QMouseEvent* e) {
    if (!m_pressed) return QLineEdit::mouseMoveEvent(e);
    const QPoint d = e->position().toPoint() - m_pressPos;
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    const long double steps = DragSteps(m_spec, d.x(), d.y(), shift, ctrl);
    if (!m_dragging && steps == 0) return;  // a click stays a click (places the cursor)
    m_dragging = true;
    // Steps count from the value at the press, not from the last move. Starting at 5 with a
    // maximum of 10 and an increment of 1, 20 steps right show 10, and coming back to 3 steps
    // shows 8.
    userSet(StepValue(m_spec, m_pressValue, steps));
}

void TDragField::mouseReleaseEvent(QMouseEvent* e) {
    const bool dragged = m_dragging;
    m_pressed = m_dragging = false;
    if (dragged) {
        // The whole number is selected after a drag, so that typing replaces it. QLineEdit does
        // not get this release, as it did not get the moves.
        selectAll();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void TDragField::wheelEvent(QWheelEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    const long double steps = WheelSteps(m_spec, e->angleDelta().y(), shift, ctrl);
    if (steps != 0) userSet(StepValue(m_spec, m_value, steps));
    // Accepted even when the turn gives no step, so that a scrolling parent does not move under
    // the pointer.
    e->accept();
}

void TDragField::focusOutEvent(QFocusEvent* e) {
    commitText();
    QLineEdit::focusOutEvent(e);
}

void TDragField::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    // The lower arrow takes the odd pixel: a height of 23 leaves 21, split into 10 and 11.
    const int h = height() - 2;
    m_up->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, h / 2);
    m_down->setGeometry(width() - kButtonWidth - 1, 1 + h / 2, kButtonWidth, h - h / 2);
}

}  // namespace kel
