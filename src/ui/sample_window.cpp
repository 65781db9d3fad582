/*
 * Shows a magnified piece of the picture that the session renders in the background. The window's
 * own position is the input: render() maps the mark back to a preview pixel, starts the sample
 * there and starts a timer, whose ticks copy the finished rows into m_picture and repaint. Moving
 * the window therefore has to be followed by render(), as showAt() and the end of a drag do.
 * Hiding it stops both the timer and the session's work.
 */
#include "ui/sample_window.h"

#include "render/render_session.h"
#include "ui/preview_area.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// The mark follows from this size: the picture starts at 3 and half of 56 is 28, which gives the
// 31 of kMark. Change them together.
constexpr int kSide = 56;  // the sample picture
const QRect kFrame(3, 3, 60, 60);  // the picture area; the picture at its top-left, the mark at its centre

}  // namespace

TfmSampleRender::TfmSampleRender(TKelDraw& session, TPreviewArea* preview, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_session(session), m_preview(preview) {
    setObjectName("fmSampleRender");
    setWindowTitle("Sampler");
    setFixedSize(120, 66);
    // The keyboard focus stays where it was when the sampler pops up.
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* zoomLabel = new QLabel("Zoom", this);
    zoomLabel->setGeometry(67, 3, 50, 14);
    m_dfeZoom = new QDoubleSpinBox(this);
    m_dfeZoom->setObjectName("dfeZoom");
    m_dfeZoom->setRange(1, 12);
    m_dfeZoom->setSingleStep(0.1);
    m_dfeZoom->setDecimals(1);
    m_dfeZoom->setValue(1);
    m_dfeZoom->setToolTip("Magnification of the sampler, 1 to 12");
    m_dfeZoom->setGeometry(66, 18, 52, 22);
    connect(m_dfeZoom, &QDoubleSpinBox::valueChanged, this, [this] {
        // While hidden, a new zoom is only stored in the spin box; the next showAt() renders with
        // it.
        if (isVisible()) render();
    });
    m_sbDrag = new QToolButton(this);
    m_sbDrag->setObjectName("sbDrag");
    m_sbDrag->setText("Drag");
    m_sbDrag->setToolTip("Drag to move sampler");
    m_sbDrag->setGeometry(66, 43, 26, 20);
    m_sbDrag->setCursor(Qt::SizeAllCursor);
    // The button would otherwise handle the mouse events itself; eventFilter() sees them first and
    // turns them into window moves.
    m_sbDrag->installEventFilter(this);
    m_sbClose = new QToolButton(this);
    m_sbClose->setObjectName("sbClose");
    m_sbClose->setText("Hide");
    m_sbClose->setToolTip("Hide Sampler");
    m_sbClose->setGeometry(93, 43, 25, 20);
    // Small text, so that the words fit the window's 120 x 66.
    QFont small = font();
    small.setPixelSize(9);
    m_sbDrag->setFont(small);
    m_sbClose->setFont(small);
    connect(m_sbClose, &QToolButton::clicked, this, &QWidget::hide);

    // Rows appear as the workers finish them.
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] {
        refresh();
        if (!m_session.sampleRunning()) m_timer->stop();
    });
}

void TfmSampleRender::showAt(QPoint pic) {
    // The widget pixel that holds the middle of picture pixel `pic` (several picture
    // pixels share one on a dense screen).
    const QPointF w = m_preview->toWidget(QPointF(pic) + QPointF(0.5, 0.5));
    // At scale 0.5, picture pixel 101 has its middle at 50.75 and lands on widget pixel 50.
    // samplePixel() turns that into 100, so the way back can differ by a pixel on a dense screen.
    const QPoint at = m_preview->mapToGlobal(QPoint(static_cast<int>(std::floor(w.x())), static_cast<int>(std::floor(w.y()))));
    // The window has no frame, so its position is also the origin kMark is measured from. The move
    // must precede render(), which reads the position back.
    move(at - kMark);
    show();
    raise();
    render();
}

QPoint TfmSampleRender::samplePixel() const {
    return m_preview->toPicture(QPointF(m_preview->mapFromGlobal(mapToGlobal(kMark))));
}

void TfmSampleRender::setZoom(double zoom) { m_dfeZoom->setValue(zoom); }

double TfmSampleRender::zoom() const { return m_dfeZoom->value(); }

void TfmSampleRender::render() {
    const QPoint p = samplePixel();
    const int w = m_session.previewWidth(), h = m_session.previewHeight();
    // The session's grid is stored bottom-up; a mark off the preview samples its edge.
    const int column = std::clamp(p.x(), 0, w - 1), row = std::clamp(h - 1 - p.y(), 0, h - 1);
    m_session.StartSampleRender(column, row, m_dfeZoom->value());
    m_timer->start();
}

void TfmSampleRender::refresh() {
    m_session.copySamplePicture(m_picture);
    update();
}

QImage TfmSampleRender::sampleImage() const {
    if (m_picture.Empty()) return {};
    // This view only borrows m_picture's memory, and the stride is passed because rows may be
    // padded. The mirrored image returned below has its own pixels, so it outlives the next
    // refresh().
    const QImage view(m_picture.Bits(), m_picture.Width(), m_picture.Height(), m_picture.Stride(),
                      QImage::Format_BGR888);
    return view.mirrored(false, true);  // rows are stored bottom-up
}

void TfmSampleRender::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Dark));
    // drawRect() covers one pixel more than the rectangle's width and height, hence the -1 to keep
    // the border inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect picture(kFrame.topLeft(), QSize(kSide, kSide));
    p.fillRect(picture, Qt::black);
    const QImage img = sampleImage();
    if (!img.isNull()) p.drawImage(picture.topLeft(), img);
    // The outline runs at 2 and 59, just outside the picture's pixels 3 to 58, so it hides none of
    // them.
    p.drawRect(picture.adjusted(-1, -1, 0, 0));
    // The centre mark: a small cross whose gap is the sampled pixel.
    p.setPen(QColor(255, 255, 0));
    p.drawLine(kMark.x() - 6, kMark.y(), kMark.x() - 3, kMark.y());
    p.drawLine(kMark.x() + 3, kMark.y(), kMark.x() + 6, kMark.y());
    p.drawLine(kMark.x(), kMark.y() - 6, kMark.x(), kMark.y() - 3);
    p.drawLine(kMark.x(), kMark.y() + 3, kMark.x(), kMark.y() + 6);
}

// The Hide button arrives here too, through hide(), so no sample goes on being computed for a
// window that is not shown.
void TfmSampleRender::hideEvent(QHideEvent*) {
    m_timer->stop();
    m_session.StopSampleRender();
}

bool TfmSampleRender::eventFilter(QObject* o, QEvent* e) {
    // Returning false passes an event on to its widget, true swallows it; a left drag is swallowed
    // from press to release, so the button never sees it as a click.
    if (o != m_sbDrag) return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        m_dragging = true;
        // The grabbed point relative to the window: with the window at (100, 100) and a press at
        // (170, 150) it is (70, 50), and a mouse at (180, 160) then puts the window at (110, 110).
        m_dragOffset = me->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging) return false;
        move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging) return false;
        m_dragging = false;
        move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_dragOffset);
        // Only the release renders; during the drag the window keeps showing the sample it had.
        render();
        return true;
    default: return false;
    }
}

}  // namespace kel
