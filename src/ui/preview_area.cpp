/*
 * Turns widget events into calls on the owning window and leaves the painting to it, for the
 * preview as well as the thumbnail. setPictureSize() fixes the widget's size and the scale m_k;
 * mouse and wheel positions are then divided by that scale in toPicture() on their way to the
 * owner.
 */
#include "ui/preview_area.h"

#include "ui/main_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace kel {

TPreviewArea::TPreviewArea(TfmKel* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background first, so paintPreview() has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewArea::setPictureSize(int w, int h) {
    m_w = w;
    m_h = h;
    // The picture at its size in the window's units when the screen can hold it, else
    // one picture pixel per device pixel.
    const double dpr = devicePixelRatioF();
    m_k = 1.0;
    if (const QScreen* s = screen(); s && dpr > 1.0) {
        const QSize avail = s->availableGeometry().size();
        // With a ratio of 2 and 1800 units available, a picture 1600 wide needs 1900, so m_k
        // becomes 0.5 and the widget 800 wide.
        if (w + 300 > avail.width() || h + 200 > avail.height()) m_k = 1.0 / dpr;
    }
    setFixedSize(static_cast<int>(std::lround(w * m_k)), static_cast<int>(std::lround(h * m_k)));
}

QPoint TPreviewArea::toPicture(QPointF p) const {
    // floor() rather than a plain cast: a drag past the left edge to -0.5 must give a negative
    // pixel, where truncation would give 0.
    return {static_cast<int>(std::floor(p.x() / m_k)), static_cast<int>(std::floor(p.y() / m_k))};
}

QPointF TPreviewArea::toWidget(QPointF p) const { return p * m_k; }

void TPreviewArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_owner->paintPreview(p, rect());
}

void TPreviewArea::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    m_owner->previewPress(toPicture(e->position()), e->button(), e->modifiers());
}

void TPreviewArea::mouseMoveEvent(QMouseEvent* e) {
    m_owner->previewMove(toPicture(e->position()), e->modifiers(), e->globalPosition().toPoint());
}

void TPreviewArea::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_owner->previewRelease(toPicture(e->position()), e->modifiers());
}

void TPreviewArea::wheelEvent(QWheelEvent* e) {
    // Whole notches only; a touchpad's small steps add up.
    m_wheelRest += e->angleDelta().y() / 120.0;
    // trunc() treats both directions alike: a rest of 0.75 plus 0.5 makes 1.25, so one notch is
    // sent and 0.25 waits.
    const double notches = std::trunc(m_wheelRest);
    m_wheelRest -= notches;
    if (notches != 0) m_owner->previewWheel(toPicture(e->position()), notches);
    e->accept();
}

void TPreviewArea::enterEvent(QEnterEvent*) { m_owner->previewEnter(); }

void TPreviewArea::leaveEvent(QEvent*) { m_owner->previewLeave(); }

void TPreviewArea::keyPressEvent(QKeyEvent* e) {
    // Shift alone still reaches the owner; combinations with the other modifiers go to the base
    // class, which leaves them to the parent widgets.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) || !m_owner->previewKey(e->key()))
        QWidget::keyPressEvent(e);
}

TThumbArea::TThumbArea(TfmKel* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TThumbArea::setPictureSize(int w, int h, double k) {
    setFixedSize(static_cast<int>(std::lround(w * k)), static_cast<int>(std::lround(h * k)));
}

void TThumbArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_owner->paintThumb(p, rect());
}

}  // namespace kel
