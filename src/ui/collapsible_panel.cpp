/*
 * Builds a panel with a clickable header above a content widget that is shown or hidden as a
 * whole. Clicks and setExpanded both end in showState, which derives the arrow and the content's
 * visibility from m_expanded; only a click that expands also emits userExpand. The lock button
 * does not exist until setLockHint is first called, and its checked state is the only record of
 * the lock.
 */
#include "ui/collapsible_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel {

namespace {

// Drawn rather than taken from a font, so that every platform shows the same marks. The
// pixmaps are made at the screen's pixel ratio so they stay sharp when scaled.
QPixmap MarkPixmap(int size, qreal dpr) {
    // The pixmap has size × dpr device pixels, but painting uses logical units: size 14 at ratio 2
    // gives 28 pixels, with a bar 2 units wide.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 120, 0));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setBrush(Qt::white);
    const qreal w = size / 7.0;
    p.drawRect(QRectF(size / 2.0 - w / 2, size * 0.2, w, size * 0.42));
    p.drawEllipse(QRectF(size / 2.0 - w / 2, size * 0.7, w, w));
    return pm;
}

QIcon LockIcon(int size, qreal dpr) {
    QIcon icon;
    for (bool closed : {false, true}) {
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = closed ? QColor(40, 40, 40) : QColor(120, 120, 120);
        QPen pen(ink, size / 8.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const qreal s = size;
        // Shackle: closed sits on the body, open is lifted and swung to the right.
        QPainterPath arc;
        // For s = 20 the closed shackle spans x = 6 to 14 and the open one 10.4 to 18.4. The open
        // right leg stops at y = 8, above the body's top at 9.6, which leaves the visible gap.
        const qreal left = closed ? s * 0.3 : s * 0.52, right = left + s * 0.4,
                    top = closed ? s * 0.1 : s * 0.02;
        arc.moveTo(left, s * 0.5);
        arc.lineTo(left, top + s * 0.2);
        arc.arcTo(QRectF(left, top, right - left, s * 0.4), 180, -180);
        arc.lineTo(right, closed ? s * 0.5 : s * 0.4);
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Drawn after the shackle so that the body covers the ends of its legs.
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.48, s * 0.64, s * 0.46), s * 0.08, s * 0.08);
        // Painting must end before the pixmap is handed to the icon, since p would otherwise still
        // be active on it.
        p.end();
        // The On and Off pixmaps follow the button's checked state, so toggling the lock swaps the
        // picture without further code.
        icon.addPixmap(pm, QIcon::Normal, closed ? QIcon::On : QIcon::Off);
    }
    return icon;
}

} // namespace

TShrinkPanel::TShrinkPanel(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* head = new QFrame(this);
    head->setFrameShape(QFrame::StyledPanel);
    head->setAutoFillBackground(true);
    head->setBackgroundRole(QPalette::Button);
    auto* h = new QHBoxLayout(head);
    h->setContentsMargins(2, 1, 2, 1);
    h->setSpacing(4);
    m_header = new QToolButton(head);
    m_header->setObjectName("header");
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setText(caption);
    QFont f = m_header->font();
    f.setBold(true);
    m_header->setFont(f);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_header, &QToolButton::clicked, this, [this] {
        // The header button is not checkable; m_expanded holds the state, and it is already
        // updated when the signal decision below is made.
        setExpanded(!m_expanded);
        if (m_expanded) Q_EMIT userExpand();
    });
    h->addWidget(m_header, 1);
    // Measured after the bold font is set, so the mark matches the caption's height.
    const int mark = m_header->fontMetrics().height();
    m_alertMark = new QLabel(head);
    m_alertMark->setObjectName("alert");
    m_alertMark->setPixmap(MarkPixmap(mark, devicePixelRatioF()));
    m_alertMark->setToolTip("This region is in the picture");
    m_alertMark->setVisible(false);
    h->addWidget(m_alertMark);
    v->addWidget(head);

    m_content = new QWidget(this);
    m_content->setObjectName("content");
    v->addWidget(m_content);
    // Needs both m_header and m_content, so it comes last.
    showState();
}

void TShrinkPanel::setExpanded(bool on) {
    m_expanded = on;
    showState();
}

// The flag is stored separately because a child's isVisible() is also false whenever the panel
// itself is hidden.
void TShrinkPanel::setAlert(bool on) {
    m_alert = on;
    m_alertMark->setVisible(on);
}

void TShrinkPanel::setLockHint(const QString& hint) {
    // Later calls only replace the hint, so the lock state and the connection survive.
    if (!m_lock) {
        m_lock = new QToolButton(m_header->parentWidget());
        m_lock->setObjectName("lock");
        m_lock->setCheckable(true);
        m_lock->setAutoRaise(true);
        const int size = m_header->fontMetrics().height();
        m_lock->setIcon(LockIcon(size, devicePixelRatioF()));
        m_lock->setIconSize(QSize(size, size));
        m_header->parentWidget()->layout()->addWidget(m_lock);
        // toggled also fires when setLocked changes the state from code, so lockChanged is not
        // limited to user clicks.
        connect(m_lock, &QToolButton::toggled, this, &TShrinkPanel::lockChanged);
    }
    m_lock->setToolTip(hint);
    m_lock->setStatusTip(hint);
}

bool TShrinkPanel::locked() const { return m_lock && m_lock->isChecked(); }

// Ignored on a panel without a lock button; the request is not remembered for a button added
// later.
void TShrinkPanel::setLocked(bool on) {
    if (m_lock) m_lock->setChecked(on);
}

void TShrinkPanel::showState() {
    m_header->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
    // A hidden widget takes no space in the layout, so the collapsed panel needs only its header's
    // height.
    m_content->setVisible(m_expanded);
}

} // namespace kel
