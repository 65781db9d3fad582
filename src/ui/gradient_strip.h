#pragma once

// TGradientStrip: a strip that shows one gradient of the document as the shading applies
// it (from its offset, reversing at the ends unless it wraps). A press and release inside
// it is a click (clicked()); dragging it onto another strip drops a copy of its gradient
// there (gradientDropped() on the strip that receives it). Any strip accepts a drop from
// any other strip.

#include "gradients/gradient.h"
#include "model/document.h"

#include <QPoint>
#include <QWidget>

class QMimeData;

namespace kel {

// The gradients of a document by number: the region gradients, then fog, the trap
// gradients and the material gradients, so that every strip can name its own.
enum TGradientNumber : int {
    kGradBoundary = 0,
    kGradExterior = 1,
    kGradInterior = 2,
    kGradFieldlines = 3,
    kGradFog = 4,
    kGradTrapFirst = 10,    // + trap index (0..11)
    kGradMatDiffFirst = 30, // + material index (0..3)
    kGradMatSpecFirst = 40, // + material index (0..3)
};
// The gradient numbered `n`, or null for a number that names none.
TGradientSrc* DocumentGradient(TKelDocument& doc, int n);
const TGradientSrc* DocumentGradient(const TKelDocument& doc, int n);
// A control's writer for a drop: copies gradient number `source` into number `target`.
void CopyDocumentGradient(TKelDocument& doc, int target, long double source);

class TGradientStrip : public QWidget {
    Q_OBJECT

  public:
    TGradientStrip(int number, QWidget* parent = nullptr);

    int number() const { return m_number; }
    // What the strip shows: the gradient, its offset and whether it wraps.
    void setGradient(const TGradientSrc& g, double offset = 0, bool wrap = false);
    const TGradientSrc& gradient() const { return m_gradient; }
    double offset() const { return m_offset; }

    QSize sizeHint() const override;

    // The drag format: the dragged strip's number.
    static const char* const kMimeType;
    // What a drag of strip `number` carries (the caller owns it).
    static QMimeData* dragData(int number);

  Q_SIGNALS:
    void clicked(int number);
    void gradientDropped(int target, int source);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    int m_number;
    TGradientSrc m_gradient;
    double m_offset = 0;
    bool m_wrap = false;
    bool m_pressed = false;
    QPoint m_pressPos;
};

} // namespace kel
