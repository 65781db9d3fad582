#pragma once

// TDragField: the numeric drag field, a text box with a small up/down pair on its right.
// The value changes by dragging inside the box (right and up increase; Shift coarse,
// Ctrl fine), by the wheel, by Up/Down and the letter keys, by the buttons and by typing.
// userChange() is emitted only for such user edits, never for setValue().

#include "ui/drag_math.h"

#include <QLineEdit>
#include <QPoint>

class QToolButton;

namespace kel {

class TDragField : public QLineEdit {
    Q_OBJECT

public:
    explicit TDragField(QWidget* parent = nullptr);

    const TDragSpec& dragSpec() const { return m_spec; }
    void setSpec(const TDragSpec& s);  // keeps the value, limited to the new range
    long double value() const { return m_value; }
    void setValue(long double v);  // from code: no userChange()
    // The hint: the short part goes to the tool tip (with the range appended), the long
    // part to the status bar.
    void setHint(const QString& shortHint, const QString& longHint = {});

    QSize sizeHint() const override;

Q_SIGNALS:
    void userChange();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QString format(long double v) const;
    void showValue();
    void userSet(long double v);  // limited; emits when it changed
    void typed(const QString& text);
    void commitText();

    TDragSpec m_spec;
    long double m_value = 0;
    QString m_shortHint;
    QToolButton *m_up = nullptr, *m_down = nullptr;
    bool m_pressed = false, m_dragging = false;
    QPoint m_pressPos;
    long double m_pressValue = 0;
};

}  // namespace kel
