#pragma once

// TfmSampleRender, the sampler: a small borderless window over the preview that shows a
// magnified, anti-aliased 56 x 56 piece of the picture around its centre mark. A right
// click on the preview puts the mark there; the window can be dragged by its Drag
// button, zoomed 1 to 12 times, and hidden.

#include "picture/fast_bmp.h"

#include <QPoint>
#include <QWidget>

class QDoubleSpinBox;
class QTimer;
class QToolButton;

namespace kel {

class TKelDraw;
class TPreviewArea;

class TfmSampleRender : public QWidget {
    Q_OBJECT
public:
    TfmSampleRender(TKelDraw& session, TPreviewArea* preview, QWidget* owner);

    // Places the window with its mark over picture pixel `pic` of the preview (top-down),
    // shows it and renders the sample there.
    void showAt(QPoint pic);
    // The preview pixel (top-down) under the mark.
    QPoint samplePixel() const;
    // Repaints with the rows the session has finished.
    void refresh();
    void setZoom(double zoom);
    double zoom() const;
    QImage sampleImage() const;

    // The mark: the centre of the 56 x 56 picture, from the window's top-left corner.
    static constexpr QPoint kMark{31, 31};

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void render();

    TKelDraw& m_session;
    TPreviewArea* m_preview;
    QDoubleSpinBox* m_dfeZoom = nullptr;
    QToolButton *m_sbDrag = nullptr, *m_sbClose = nullptr;
    QTimer* m_timer = nullptr;
    TFastBMP m_picture;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

}  // namespace kel
