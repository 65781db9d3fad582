/*
 * Writes the starting values for a newly chosen formula or a reset view into the parameters, and
 * supplies the menu, field steps and label text of the page. The formula button changes no
 * parameters itself: it hands the chosen ID to its callback. ApplyFormulaChoice() and
 * ResetViewParams() work on the parameters they are given and redraw nothing.
 */
#include "ui/formula_page.h"

#include "formulas/registry.h"
#include "model/view.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace kel {

void ApplyFormulaChoice(TKelParams& p, int formulaId) {
    p.FormulaID = formulaId;
    // Cleared first, so that slots the new formula does not define keep nothing from the old one.
    // An unavailable formula leaves them all at 0.
    p.Param.fill(0);
    int suggested = 0;
    if (FormulaAvailable(formulaId)) {
        const ParamDefs defs = CreateFormula(formulaId)->GetParamDefs();
        for (size_t k = 0; k < defs.Rows.size() && k < p.Param.size(); ++k) p.Param[k] = defs.Rows[k].defaultValue();
        suggested = defs.DefaultMaxIter;
    }
    // A suggested limit replaces both values, even larger ones. Without one they are only raised:
    // a MaxIterations of 500 becomes 1024, while 5000 stays.
    if (suggested > 0) {
        p.Main.MaxIterations = p.Main.MaxIterationsM = suggested;
    } else {
        p.Main.MaxIterations = std::max(p.Main.MaxIterations, 1024);
        p.Main.MaxIterationsM = std::max(p.Main.MaxIterationsM, 256);
    }
    p.UseSameCP = false;
    p.Main.MandelCritPoint1 = 0;
    p.Main.MandelCritPoint2 = 1;
    p.Main.CReal = p.Mandelmode ? 0 : 0.1L;
    p.Main.CImag = 0;
    p.CenterX = p.CenterY = 0;
    p.ViewAngle = 0;
    p.Zoom = 0;
    // Zoom and Scale describe the same magnification and have to be set together.
    p.Scale = ScaleOfZoom(0);
}

void ResetViewParams(TKelParams& p) {
    p.Zoom = 0;
    p.Scale = ScaleOfZoom(0);
    p.CenterX = p.CenterY = 0;
    p.FlipVertical = false;
    p.ViewAngle = 0;
}

// The step shrinks with the scale, so deep views can still be moved finely: scale 2.5 gives
// 0.00625.
long double CentreIncrement(Extended scale) { return scale * 0.0025L; }

// The scale counts as at least 2.5, so the step never falls below 0.00001 however deep the view
// is.
long double SeedIncrement(Extended scale) { return std::max<Extended>(2.5L, scale) * 4e-6L; }

QString CriticalPointText(const TCriticalPoints& crit, int first, int second, bool interior, bool longFormat) {
    const auto point = [&crit](int i, int digits) {
        // An index outside the list reads as "(C)" instead of reaching past its end.
        if (i < 0 || static_cast<size_t>(i) >= crit.MandelList.size()) return QString("(C)");
        const TComplex& z = crit.MandelList[static_cast<size_t>(i)];
        return QString::asprintf("(%.*g, %.*g)", digits, static_cast<double>(z.Re), digits, static_cast<double>(z.Im));
    };
    if (interior) {
        if (crit.DependsOnC) return "(C), (C)";
        const int digits = longFormat ? 7 : 3;
        return point(first, digits) + " : " + point(second, digits);
    }
    if (crit.DependsOnC) return "(C)";
    return point(first, longFormat ? 10 : 3);
}

QPushButton* MakeFormulaButton(QWidget* parent, std::function<void(int)> choose) {
    auto* button = new QPushButton(parent);
    button->setObjectName("btnFormula");
    button->setToolTip("Choose the formula (Ctrl+F)");
    button->setStatusTip("Choose the formula (Ctrl+F)");
    auto* menu = new QMenu(button);
    menu->setObjectName("pmFormulas");
    for (int g = 0; g < kFormulaGroupCount; ++g) {
        const auto group = static_cast<TFormulaGroup>(g);
        QMenu* sub = menu->addMenu(QString::fromUtf8(FormulaGroupCaption(group).data(),
                                                     static_cast<int>(FormulaGroupCaption(group).size())));
        for (const int id : FormulaMenuOrder(group)) {
            const std::string_view caption = FormulaInfo(id).Caption;
            QAction* a = sub->addAction(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
            a->setData(id);
            a->setEnabled(FormulaAvailable(id));
            // Each action holds its own copy of `choose`, which therefore outlives this call.
            QObject::connect(a, &QAction::triggered, button, [choose, id] { choose(id); });
        }
    }
    button->setMenu(menu);
    return button;
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Releasing outside the label cancels the click, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT clicked();
}

}  // namespace kel
