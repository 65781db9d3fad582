#pragma once

// The parameter pages of the tab pane, built from the control tables: a label and a
// control per row, grouped in the pages' panels. A user edit goes to the window, which
// records it, writes the parameter and propagates it; fill() sets every control from the
// document and records nothing.

#include "engine/critical_points.h"
#include "ui/control_table.h"

#include <QObject>

#include <memory>
#include <vector>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QWidget;

namespace kel {

class TColouringPage;
class TDragField;
class TfmKel;

class TParameterPages : public QObject {
    Q_OBJECT

public:
    explicit TParameterPages(TfmKel& window);
    ~TParameterPages() override;

    // The panels of the "Formula" page (" General", " Julia", " Formula") and of the
    // "Coloring" page, as one widget each.
    QWidget* buildFormulaPanels(QWidget* parent);
    QWidget* buildColouringPanels(QWidget* parent);

    // Every control from the document (the formula rows reconfigured when the formula
    // changed); records nothing, restarts nothing.
    void fill();

    // Every descriptor in use, with the control made from it.
    struct TBoundControl {
        TControlDesc Desc;
        // A TDragField, a QComboBox for list rows, a TPickList, a QCheckBox or a
        // QRadioButton.
        QWidget* Control = nullptr;
        QLabel* Label = nullptr;  // none for check boxes and radio buttons
    };
    const std::vector<TBoundControl>& controls() const { return m_controls; }
    // The control made from the row named `name`, or null.
    QWidget* control(const std::string& name) const;

    // Makes the control of a row (and its label, for the kinds that have one) in
    // `parent` and binds it: its user edits go to userEdit().
    TBoundControl makeControl(const TControlDesc& d, QWidget* parent);
    // A user edit: the window records, writes and propagates it; then the controls that
    // depend on it follow (all but `source`, which shows the value already).
    void userEdit(const TControlDesc& d, long double value, const QObject* source);
    TfmKel& window() const { return m_window; }
    TColouringPage* colouringPage() const { return m_colouring.get(); }

    // The critical points of the Mandelbrot picture are known: the selector's range, the
    // count, the label. `interior`: the Mandelbrot interior is in use.
    void showCriticalPoints(const TCriticalPoints& crit);
    void showInterior(bool interior);
    // The critical point label, after any change of the choice.
    void refreshCritLabel();

private:
    TBoundControl& addRow(QGridLayout* grid, int row, const TControlDesc& d, QWidget* parent);
    void setControls(const QObject* except);
    void configureFormulaRows();
    void setControl(const TBoundControl& c);

    TfmKel& m_window;
    std::vector<TBoundControl> m_controls;
    QGroupBox *m_paJulia = nullptr, *m_paFormula = nullptr;
    QLabel* m_lblFormula = nullptr;
    QWidget* m_formulaRows = nullptr;
    int m_formulaId = -1;
    size_t m_firstFormulaRow = 0;  // the formula rows are the tail of m_controls
    int m_filling = 0;
    // The Mandelbrot panel.
    QGroupBox* m_paMandel = nullptr;
    QLabel *m_lblNumCP = nullptr, *m_lblMandelAuto = nullptr, *m_lblCPM = nullptr;
    TCriticalPoints m_crit;
    bool m_interior = false, m_longCP = false;
    std::unique_ptr<TColouringPage> m_colouring;
};

}  // namespace kel
