#include "ui/gradient_strip.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace kel {

const char* const TGradientStrip::kMimeType = "application/x-kel-gradient-strip";

const TGradientSrc* DocumentGradient(const TKelDocument& doc, int n) {
    return DocumentGradient(const_cast<TKelDocument&>(doc), n);
}

TGradientSrc* DocumentGradient(TKelDocument& doc, int n) {
    switch (n) {
    case kGradBoundary:
        return &doc.BndGradient;
    case kGradExterior:
        return &doc.ExtGradient;
    case kGradInterior:
        return &doc.IntGradient;
    case kGradFieldlines:
        return &doc.FldGradient;
    case kGradFog:
        return &doc.FogGradient;
    default:
        break;
    }
    if (n >= kGradTrapFirst && n < kGradTrapFirst + kMaxOrbitTraps)
        return &doc.OTGradient[static_cast<size_t>(n - kGradTrapFirst)];
    if (n >= kGradMatDiffFirst && n < kGradMatDiffFirst + kMaterialCount)
        return &doc.MatDiffGradient[static_cast<size_t>(n - kGradMatDiffFirst)];
    if (n >= kGradMatSpecFirst && n < kGradMatSpecFirst + kMaterialCount)
        return &doc.MatSpecGradient[static_cast<size_t>(n - kGradMatSpecFirst)];
    return nullptr;
}

void CopyDocumentGradient(TKelDocument& doc, int target, long double source) {
    const TGradientSrc* from = DocumentGradient(doc, static_cast<int>(source));
    TGradientSrc* to = DocumentGradient(doc, target);
    if (from && to && from != to) *to = *from;
}

TGradientStrip::TGradientStrip(int number, QWidget* parent) : QWidget(parent), m_number(number) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TGradientStrip::setGradient(const TGradientSrc& g, double offset, bool wrap) {
    if (g == m_gradient && offset == m_offset && wrap == m_wrap) return;
    m_gradient = g;
    m_offset = offset;
    m_wrap = wrap;
    update();
}

QSize TGradientStrip::sizeHint() const { return {200, fontMetrics().height() + 6}; }

void TGradientStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const int w = std::max(2, r.width());
    // Sampled at the strip's own resolution; positions as the shading maps them: from
    // the offset on, wrapping or reversing at each end.
    std::vector<TColorRec> table(static_cast<size_t>(w));
    TGradientSrc g = m_gradient;
    g.updateDerived();
    g.sampleInto(table.data(), w);
    QImage line(w, 1, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x) {
        double t = static_cast<double>(x) / (w - 1) + m_offset;
        if (m_wrap) {
            t -= std::floor(t);
        } else {
            const double k = std::floor(t);
            t = (static_cast<long long>(k) & 1) ? 1 - (t - k) : t - k;
        }
        const TColorRec c = table[static_cast<size_t>(std::lround(t * (w - 1)))];
        line.setPixel(x, 0, qRgb(c.R, c.G, c.B));
    }
    p.drawImage(r, line);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TGradientStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_pressPos = e->position().toPoint();
}

void TGradientStrip::mouseMoveEvent(QMouseEvent* e) {
    if (!m_pressed || !(e->buttons() & Qt::LeftButton)) return;
    if ((e->position().toPoint() - m_pressPos).manhattanLength() <
        QApplication::startDragDistance())
        return;
    m_pressed = false; // a drag, not a click
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(m_number));
    drag->setPixmap(grab().scaled(std::max(1, width() / 2), std::max(1, height())));
    drag->exec(Qt::CopyAction);
}

QMimeData* TGradientStrip::dragData(int number) {
    auto* mime = new QMimeData;
    mime->setData(kMimeType, QByteArray::number(number));
    return mime;
}

void TGradientStrip::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (click) Q_EMIT clicked(m_number);
}

void TGradientStrip::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(kMimeType)) e->acceptProposedAction();
}

void TGradientStrip::dropEvent(QDropEvent* e) {
    bool ok = false;
    const int source = e->mimeData()->data(kMimeType).toInt(&ok);
    if (!ok) return;
    e->acceptProposedAction();
    if (source != m_number) Q_EMIT gradientDropped(m_number, source);
}

} // namespace kel
