#pragma once

// The preview and thumbnail areas: plain widgets that paint what the window gives them
// and hand mouse and key events to it in picture pixels. The widget may be smaller than
// the picture on a high-density screen (one picture pixel per device pixel), so every
// position is converted here and nowhere else.

#include <QWidget>

namespace kel {

class TfmKel;

class TPreviewArea : public QWidget {
    Q_OBJECT
public:
    TPreviewArea(TfmKel* owner, QWidget* parent);
    void setPictureSize(int w, int h);
    // Widget position to picture pixel, and back (the pixel's top-left corner).
    QPoint toPicture(QPointF widgetPos) const;
    QPointF toWidget(QPointF picturePos) const;
    double pictureScale() const { return m_k; }  // widget units per picture pixel

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    TfmKel* m_owner;
    int m_w = 800, m_h = 600;
    double m_k = 1.0;
    double m_wheelRest = 0;  // fractions of a notch from high-resolution wheels
};

class TThumbArea : public QWidget {
    Q_OBJECT
public:
    TThumbArea(TfmKel* owner, QWidget* parent);
    void setPictureSize(int w, int h, double k);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TfmKel* m_owner;
};

}  // namespace kel
