/*
 * Turns clicks on a grid of small squares into save, restore and clear signals, and paints which
 * squares are lit. The mouse handler finds the cell, then the modifier keys and the light decide
 * which signal goes out. The light is changed before the signal, so a receiver that cannot store a
 * state may put it out again. The states themselves are not held here.
 */
#include "ui/memory_spots.h"

#include <QMouseEvent>
#include <QPainter>

namespace kel {

namespace {
constexpr int kCell = 13;  // cell size with its 2-pixel gap
constexpr int kGap = 2;
}  // namespace

TMemorySpot::TMemorySpot(int columns, int rows, const QString& spotName, QWidget* parent)
    : QWidget(parent), m_columns(columns), m_rows(rows), m_spotName(spotName),
      m_lit(static_cast<size_t>(columns * rows), false) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString hint = spotName + " memory spots (Ctrl-click to clear spot; Shift-click to clear all)";
    setToolTip(hint);
    setStatusTip(hint);
}

bool TMemorySpot::isLit(int cell) const { return cell >= 0 && cell < count() && m_lit[static_cast<size_t>(cell)]; }

void TMemorySpot::setLit(int cell, bool on) {
    // An unchanged cell is not repainted.
    if (cell < 0 || cell >= count() || m_lit[static_cast<size_t>(cell)] == on) return;
    m_lit[static_cast<size_t>(cell)] = on;
    update(cellRect(cell));
}

int TMemorySpot::firstDark() const {
    for (int i = 0; i < count(); ++i)
        if (!m_lit[static_cast<size_t>(i)]) return i;
    return -1;
}

QRect TMemorySpot::cellRect(int cell) const {
    return QRect((cell % m_columns) * kCell, (cell / m_columns) * kCell, kCell - kGap, kCell - kGap);
}

int TMemorySpot::cellAt(QPoint p) const {
    // Tested before the division, which rounds toward zero: x = -5 would give column 0.
    if (p.x() < 0 || p.y() < 0) return -1;
    const int col = p.x() / kCell, row = p.y() / kCell;
    // Clicks in the gaps hit nothing: x = 24 is column 1 with remainder 11, just past its 11
    // pixels.
    if (col >= m_columns || row >= m_rows || p.x() % kCell >= kCell - kGap || p.y() % kCell >= kCell - kGap) return -1;
    return row * m_columns + col;
}

// The last cell needs no gap after it, so 10 columns take 128 pixels.
QSize TMemorySpot::sizeHint() const { return QSize(m_columns * kCell - kGap, m_rows * kCell - kGap); }

void TMemorySpot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    for (int i = 0; i < count(); ++i) {
        const QRect r = cellRect(i);
        const bool lit = m_lit[static_cast<size_t>(i)];
        // A lit cell glows amber; a dark one is a sunken button.
        p.fillRect(r, lit ? QColor(255, 196, 40) : pal.color(QPalette::Button).darker(isEnabled() ? 108 : 100));
        p.setPen(lit ? QColor(150, 100, 0) : pal.color(QPalette::Mid));
        // An outline is drawn one pixel larger than its rectangle, so it is shrunk to stay inside
        // the cell.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TMemorySpot::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) return;
    const int cell = cellAt(e->position().toPoint());
    if (cell < 0) return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods & Qt::ShiftModifier) {
        // Shift is tested before Ctrl, so both together mean clear all.
        if (m_readOnly || !m_confirm || !m_confirm("Clear all " + m_spotName + " memory spots?")) return;
        for (int i = 0; i < count(); ++i)
            if (isLit(i)) {
                setLit(i, false);
                Q_EMIT clearSpot(i);
            }
        return;
    }
    if (mods & Qt::ControlModifier) {
        if (m_readOnly || !isLit(cell)) return;
        setLit(cell, false);
        Q_EMIT clearSpot(cell);
        return;
    }
    if (isLit(cell)) {
        Q_EMIT restoreSpot(cell);
    } else if (!m_readOnly) {
        // Only a grid that is not read-only gets here, so its dark cells can be filled.
        setLit(cell, true);
        Q_EMIT saveSpot(cell);
    }
}

}  // namespace kel
