/*
 * Shows an image at a zoom factor and picks zoom factors from a fixed table of steps. The widget
 * always resizes itself to the scaled image, so a new image or zoom changes both its size and what
 * paintEvent draws.
 */
#include "dialogs/picture_view.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace kel {

namespace {

constexpr std::array<double, 21> kZoomSteps{1.0 / 60, 1.0 / 50, 1.0 / 40, 1.0 / 30, 1.0 / 25, 1.0 / 20, 1.0 / 16,
                                            1.0 / 12, 1.0 / 10, 1.0 / 8,  1.0 / 6,  1.0 / 5,  1.0 / 4,  1.0 / 3,
                                            1.0 / 2,  2.0 / 3,  1.0,      1.5,      2.0,      3.0,      4.0};

}  // namespace

// Steps within about one percent of the zoom are passed over: from 0.995 the result is 1.5, not
// 1.0.
double ZoomIn(double zoom) {
    for (double s : kZoomSteps)
        if (s * 0.99 >= zoom && s > zoom * 1.0001) return s;
    return kZoomSteps.back();
}

double ZoomOut(double zoom, int width, int height) {
    // For 800x600 the floor is 30 / 600 = 0.05, so 1/20 is the last step reached.
    const double floor = 30.0 / std::max(1, std::min(width, height));
    double best = zoom;
    for (double s : kZoomSteps)
        if (s < zoom / 1.01 && s >= floor) best = s;
    return best;
}

// A fit of 0.7 gives 2/3, and 0.01 gives 1/60.
double ZoomToFit(double fit) {
    double best = kZoomSteps.front();
    for (double s : kZoomSteps)
        if (s <= fit && s <= 1.0) best = s;
    return best;
}

TPictureView::TPictureView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent must fill the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPictureView::setImage(QImage image) {
    m_image = std::move(image);
    resize(sizeHint());
    update();
}

void TPictureView::setZoom(double zoom) {
    m_zoom = zoom;
    resize(sizeHint());
    update();
}

QSize TPictureView::sizeHint() const {
    return QSize(std::max(1, static_cast<int>(std::lround(m_image.width() * m_zoom))),
                 std::max(1, static_cast<int>(std::lround(m_image.height() * m_zoom))));
}

void TPictureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (m_image.isNull()) return;
    // Smooth scaling below and above 1:1; exact pixels at 1:1.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom != 1.0);
    p.drawImage(QRect(QPoint(0, 0), sizeHint()), m_image);
}

}  // namespace kel
