#pragma once

// The parts of the "Formula" page that are not one control per parameter: the formula
// menu, what choosing a formula or resetting the view does to the document, the field
// increments that follow the scale, and the critical point label.

#include "engine/critical_points.h"
#include "model/document.h"

#include <QLabel>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace kel {

// A formula chosen from the menu: its default parameters, the iteration limits it
// suggests (else at least 1024 for Julia and 256 for Mandelbrot), the first critical
// point, C reset (0.1 in Julia mode) and the view reset (centre, angle and zoom).
void ApplyFormulaChoice(TKelParams& p, int formulaId);
// "Reset view": zoom 0 (scale 2.5), centre 0, no flip, angle 0.
void ResetViewParams(TKelParams& p);

// Steps of the centre fields and of the C fields at a scale.
long double CentreIncrement(Extended scale);
long double SeedIncrement(Extended scale);

// The critical point label: "(C)" or the first point, with the second after " : " when
// the Mandelbrot interior is in use. Short numbers have 3 significant digits, long ones
// 7 (two points) or 10 (one).
QString CriticalPointText(const TCriticalPoints& crit, int first, int second, bool interior, bool longFormat);

// The formula button `btnFormula` with its menu `pmFormulas`: five submenus of the
// formulas by group, each item's data its FormulaID. `choose` gets the ID.
QPushButton* MakeFormulaButton(QWidget* parent, std::function<void(int)> choose);

// A label that reports clicks.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

}  // namespace kel
