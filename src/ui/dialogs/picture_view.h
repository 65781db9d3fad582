#pragma once

// The render window's picture: drawn 1:1 or scaled by a zoom factor, inside a scroll area.

#include <QImage>
#include <QWidget>

namespace kel {

class TPictureView : public QWidget {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_zoom = 1;
};

// The display zoom steps: 1/60 .. 4.
double ZoomIn(double zoom);
// The largest step below zoom / 1.01 that is not below 30 / min(w, h); zoom itself if none.
double ZoomOut(double zoom, int width, int height);
// The largest step at most `fit` (at least the smallest step), never above 1.
double ZoomToFit(double fit);

}  // namespace kel
