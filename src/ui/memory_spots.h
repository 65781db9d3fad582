#pragma once

// TMemorySpot: a small grid of buttons that keep states of one parameter group for the
// session. A lit cell holds a state: a click on it brings the state back, a click on a
// dark cell stores the present state there. Ctrl-click clears a cell; Shift-click asks
// and clears them all. Read-only grids (the default colour schemes) only restore.
// The grid draws and reports; what a state is, and where it is kept, is the window's.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace kel {

class TMemorySpot : public QWidget {
    Q_OBJECT

public:
    TMemorySpot(int columns, int rows, const QString& spotName, QWidget* parent = nullptr);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int count() const { return m_columns * m_rows; }
    QString spotName() const { return m_spotName; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isLit(int cell) const;
    void setLit(int cell, bool on);
    // The first dark cell, or -1.
    int firstDark() const;
    // Asked before Shift-click clears every cell; without one, nothing is cleared.
    void setConfirm(std::function<bool(const QString& text)> confirm) { m_confirm = std::move(confirm); }
    // The cell under a point of the widget, or -1.
    int cellAt(QPoint p) const;
    QRect cellRect(int cell) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void saveSpot(int cell);
    void restoreSpot(int cell);
    void clearSpot(int cell);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int m_columns, m_rows;
    QString m_spotName;
    bool m_readOnly = false;
    std::vector<bool> m_lit;
    std::function<bool(const QString&)> m_confirm;
};

}  // namespace kel

#include "model/document.h"

#include <array>
#include <optional>

namespace kel {

// What the main window's spot grids hold. Formula, colouring and lighting spots keep a
// copy of the document of which only their group is put back.
struct TSpotStore {
    struct TMaterialSpot {
        TMaterialRec Material;
        TGradientSrc Diffuse, Specular;
    };
    std::array<std::optional<TKelDocument>, 20> Formula;
    std::array<std::optional<TComplex>, 10> C;
    std::array<std::optional<TKelDocument>, 21> Colouring;
    std::array<std::optional<TKelDocument>, 16> Lighting;
    std::array<std::optional<TMaterialSpot>, 8> Material;
    TMemorySpot *FormulaGrid = nullptr, *CGrid = nullptr, *ColouringGrid = nullptr, *DefColourGrid = nullptr,
                *LightingGrid = nullptr, *MaterialGrid = nullptr;
    int PendingLighting = -1;  // a lighting spot clicked while a recolour ran
};

}  // namespace kel
