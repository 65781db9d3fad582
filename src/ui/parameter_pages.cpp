#include "ui/parameter_pages.h"

#include "formulas/registry.h"
#include "ui/drag_field.h"
#include "ui/main_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

namespace kel {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

void ApplyHint(QWidget* w, TDragField* field, const std::string& hint) {
    const QString h = qs(hint);
    const int bar = h.indexOf('|');
    const QString shortHint = bar < 0 ? h : h.left(bar), longHint = bar < 0 ? h : h.mid(bar + 1);
    if (field)
        field->setHint(shortHint, longHint);
    else {
        w->setToolTip(shortHint);
        w->setStatusTip(longHint);
    }
}

QGroupBox* Panel(const QString& caption, QWidget* parent, QGridLayout*& grid) {
    auto* box = new QGroupBox(caption, parent);
    grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);
    return box;
}

}  // namespace

TParameterPages::TParameterPages(TfmKel& window) : QObject(&window), m_window(window) {}

TParameterPages::TBoundControl& TParameterPages::addRow(QGridLayout* grid, int row, const TControlDesc& d,
                                                        QWidget* parent) {
    TBoundControl c;
    c.Desc = d;
    c.Label = new QLabel(qs(d.Caption), parent);
    c.Label->setObjectName(QString::fromStdString("lbl" + d.Name.substr(3)));
    // One label width on every panel, so that the fields line up down the page.
    c.Label->setMinimumWidth(c.Label->fontMetrics().horizontalAdvance("Max iterations") + 6);
    const size_t index = m_controls.size();
    if (d.Kind == TControlKind::List) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(qs(d.Name));
        combo->setFixedWidth(123);
        for (const std::string& item : d.Items) combo->addItem(qs(item));
        ApplyHint(combo, nullptr, d.Hint);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, index, combo](int i) {
            if (m_filling || i < 0) return;  // a list also fires on programmatic changes
            const TControlDesc& desc = m_controls[index].Desc;
            m_window.controlEdited(desc, desc.FirstItemValue + i, combo);
        });
        c.Control = combo;
    } else {
        auto* field = new TDragField(parent);
        field->setObjectName(qs(d.Name));
        field->setSpec(d.Drag);
        ApplyHint(field, field, d.Hint);
        connect(field, &TDragField::userChange, this, [this, index, field] {
            m_window.controlEdited(m_controls[index].Desc, field->value(), field);
        });
        c.Control = field;
    }
    c.Label->setBuddy(c.Control);
    grid->addWidget(c.Label, row, 0);
    grid->addWidget(c.Control, row, 1);
    m_controls.push_back(c);
    return m_controls.back();
}

QWidget* TParameterPages::buildFormulaPanels(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    const auto& rows = FormulaPageControls();
    QGridLayout* grid = nullptr;
    QGroupBox* general = Panel(" General", w, grid);
    general->setObjectName("spaGeneral");
    int r = 0;
    for (const TControlDesc& d : rows)
        if (d.Name != "dfeCr" && d.Name != "dfeCi") addRow(grid, r++, d, general);
    v->addWidget(general);
    m_paJulia = Panel(" Julia", w, grid);
    m_paJulia->setObjectName("paJulia");
    r = 0;
    for (const TControlDesc& d : rows)
        if (d.Name == "dfeCr" || d.Name == "dfeCi") addRow(grid, r++, d, m_paJulia);
    v->addWidget(m_paJulia);
    m_paFormula = Panel(" Formula", w, grid);
    m_paFormula->setObjectName("spaFormula");
    m_lblFormula = new QLabel(m_paFormula);
    m_lblFormula->setObjectName("lblFormulaName");
    m_lblFormula->setStyleSheet("font-weight: bold;");
    grid->addWidget(m_lblFormula, 0, 0, 1, 2);
    m_formulaRows = new QWidget(m_paFormula);
    grid->addWidget(m_formulaRows, 1, 0, 1, 2);
    new QGridLayout(m_formulaRows);
    m_formulaRows->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_paFormula);
    m_firstFormulaRow = m_controls.size();
    return w;
}

QWidget* TParameterPages::buildColouringPanels(QWidget* parent) {
    // The colouring rows, grouped by their region as the panels show them. The formula
    // rows, rebuilt per formula, stay at the tail of the list: fill() makes them after
    // both pages have been built.
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    struct TPanelDef {
        const char* Name;
        const char* Caption;
        std::vector<std::string> Prefixes;
    };
    const TPanelDef panels[] = {{"spaBoundary", " Boundary", {"Bnd"}},
                                {"spaExtColor", " Exterior", {"Ext"}},
                                {"spaIntColor", " Interior", {"Int", "Basin", "Cycle"}},
                                {"tsFieldlines", " Field lines", {"Fld"}},
                                {"spaSetColor", " In Set", {"Set"}}};
    for (const TPanelDef& p : panels) {
        QGridLayout* grid = nullptr;
        QGroupBox* box = Panel(p.Caption, w, grid);
        box->setObjectName(p.Name);
        int r = 0;
        for (const TControlDesc& d : ColouringPageControls())
            for (const std::string& prefix : p.Prefixes)
                if (d.Key.rfind(prefix, 0) == 0) addRow(grid, r++, d, box);
        v->addWidget(box);
    }
    m_firstFormulaRow = m_controls.size();
    return w;
}

void TParameterPages::configureFormulaRows() {
    const int id = m_window.document().P.FormulaID;
    if (id == m_formulaId) return;
    m_formulaId = id;
    for (size_t i = m_firstFormulaRow; i < m_controls.size(); ++i) {
        delete m_controls[i].Label;
        delete m_controls[i].Control;
    }
    m_controls.resize(m_firstFormulaRow);
    m_lblFormula->setText(FormulaAvailable(id) ? qs(std::string(FormulaInfo(id).Name)) : QString());
    auto* grid = static_cast<QGridLayout*>(m_formulaRows->layout());
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int r = 0;
    for (const TControlDesc& d : FormulaParameterControls(id)) addRow(grid, r++, d, m_formulaRows);
}

void TParameterPages::setControl(const TBoundControl& c) {
    const TKelDocument& doc = m_window.document();
    const long double v = c.Desc.Get(doc, c.Desc.Index);
    if (auto* combo = qobject_cast<QComboBox*>(c.Control)) {
        combo->setCurrentIndex(static_cast<int>(v) - c.Desc.FirstItemValue);
    } else if (auto* field = qobject_cast<TDragField*>(c.Control)) {
        if (c.Desc.Name == "dfeMaxiter") {
            TDragSpec s = field->dragSpec();
            s.DefValue = IterationsResetValue(doc.P.FormulaID, doc.P.Mandelmode);
            field->setSpec(s);
        }
        field->setValue(v);
    }
}

void TParameterPages::fill() {
    ++m_filling;
    if (m_lblFormula) {
        configureFormulaRows();
        m_paJulia->setVisible(!m_window.document().P.Mandelmode);
    }
    for (const TBoundControl& c : m_controls) setControl(c);
    --m_filling;
}

}  // namespace kel
