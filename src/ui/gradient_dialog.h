#pragma once

// TGradientDialog: a plain editor of one gradient's nodes, their positions and colours,
// opened by clicking a gradient strip. Every change is announced at once (changed()) so
// that the picture follows while the dialog is open; the caller undoes them on Cancel.

#include "gradients/gradient.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace kel {

class TGradientStrip;

class TGradientDialog : public QDialog {
    Q_OBJECT

  public:
    TGradientDialog(const QString& title, const TGradientSrc& gradient, QWidget* parent = nullptr);

    const TGradientSrc& gradient() const { return m_gradient; }
    QTableWidget* nodeTable() const { return m_table; }

    // The edits the dialog offers, also for tests.
    void setNodeColor(int index, TColorRec c);
    void setNodePos(int index, double pos);
    void addNode();    // after the selected node (or the first), half way to the next
    void deleteNode(); // the selected node, while more than two remain
    void reverse();

  Q_SIGNALS:
    void changed(const TGradientSrc& gradient);

  private:
    void showNodes();
    void edited();
    int selectedNode() const;

    TGradientSrc m_gradient;
    TGradientStrip* m_strip = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_showing = false;
};

} // namespace kel
