#include "ui/parameter_pages.h"

#include "formulas/registry.h"
#include "ui/coloring_page.h"
#include "ui/drag_field.h"
#include "ui/main_window.h"
#include "ui/pick_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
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

TParameterPages::~TParameterPages() = default;

TParameterPages::TBoundControl TParameterPages::makeControl(const TControlDesc& d, QWidget* parent) {
    TBoundControl c;
    c.Desc = d;
    const size_t index = m_controls.size();
    const auto desc = [this, index]() -> const TControlDesc& { return m_controls[index].Desc; };
    switch (d.Kind) {
        case TControlKind::List: {
            auto* combo = new QComboBox(parent);
            combo->setFixedWidth(123);
            for (const std::string& item : d.Items) combo->addItem(qs(item));
            connect(combo, &QComboBox::currentIndexChanged, this, [this, desc, combo](int i) {
                if (m_filling || i < 0) return;  // a list also fires on programmatic changes
                userEdit(desc(), desc().FirstItemValue + i, combo);
            });
            c.Control = combo;
            break;
        }
        case TControlKind::PickList: {
            auto* pick = new TPickList(parent);
            pick->setFixedWidth(123);
            pick->setEntries(d.Items, d.ItemValues);
            connect(pick, &TPickList::userChange, this,
                    [this, desc, pick] { userEdit(desc(), pick->storedValue(), pick); });
            c.Control = pick;
            break;
        }
        case TControlKind::Check: {
            auto* box = new QCheckBox(qs(d.Caption), parent);
            connect(box, &QCheckBox::clicked, this, [this, desc, box](bool on) {
                if (!m_filling) userEdit(desc(), on ? 1 : 0, box);
            });
            c.Control = box;
            break;
        }
        case TControlKind::Radio: {
            auto* radio = new QRadioButton(qs(d.Caption), parent);
            connect(radio, &QRadioButton::clicked, this, [this, desc, radio](bool on) {
                if (!m_filling && on) userEdit(desc(), desc().RadioValue, radio);
            });
            c.Control = radio;
            break;
        }
        case TControlKind::Real:
        case TControlKind::Integer: {
            auto* field = new TDragField(parent);
            field->setSpec(d.Drag);
            connect(field, &TDragField::userChange, this,
                    [this, desc, field] { userEdit(desc(), field->value(), field); });
            c.Control = field;
            break;
        }
    }
    c.Control->setObjectName(qs(d.Name));
    ApplyHint(c.Control, qobject_cast<TDragField*>(c.Control), d.Hint);
    if (d.Kind != TControlKind::Check && d.Kind != TControlKind::Radio) {
        c.Label = new QLabel(qs(d.Caption), parent);
        c.Label->setObjectName(QString::fromStdString("lbl" + d.Name.substr(3)));
        // One label width on every panel, so that the fields line up down the page.
        c.Label->setMinimumWidth(c.Label->fontMetrics().horizontalAdvance("Max iterations") + 6);
        c.Label->setBuddy(c.Control);
    }
    m_controls.push_back(c);
    return c;
}

TParameterPages::TBoundControl& TParameterPages::addRow(QGridLayout* grid, int row, const TControlDesc& d,
                                                        QWidget* parent) {
    const TBoundControl c = makeControl(d, parent);
    if (c.Label) grid->addWidget(c.Label, row, 0);
    grid->addWidget(c.Control, row, 1);
    return m_controls.back();
}

QWidget* TParameterPages::control(const std::string& name) const {
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == name) return c.Control;
    return nullptr;
}

void TParameterPages::userEdit(const TControlDesc& desc, long double value, const QObject* source) {
    TControlDesc d = desc;  // the window may refill (and rebuild) the controls
    if (m_colouring) m_colouring->prepareEdit(d);
    m_window.controlEdited(d, value, source);
    setControls(source);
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
    // The formula rows, rebuilt per formula, stay at the tail of the list: fill() makes
    // them after both pages have been built.
    m_colouring = std::make_unique<TColouringPage>(*this);
    QWidget* w = m_colouring->build(parent);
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
    if (!c.Desc.Get) return;  // a setting, not a parameter: the control keeps its state
    const TKelDocument& doc = m_window.document();
    const long double v = c.Desc.Get(doc, c.Desc.Index);
    if (auto* pick = qobject_cast<TPickList*>(c.Control)) {
        pick->setStoredValue(static_cast<int>(v));
    } else if (auto* combo = qobject_cast<QComboBox*>(c.Control)) {
        combo->setCurrentIndex(static_cast<int>(v) - c.Desc.FirstItemValue);
    } else if (auto* radio = qobject_cast<QRadioButton*>(c.Control)) {
        if (std::llround(v) == c.Desc.RadioValue) radio->setChecked(true);
    } else if (auto* box = qobject_cast<QCheckBox*>(c.Control)) {
        box->setChecked(v != 0);
    } else if (auto* field = qobject_cast<TDragField*>(c.Control)) {
        if (c.Desc.Name == "dfeMaxiter") {
            TDragSpec s = field->dragSpec();
            s.DefValue = IterationsResetValue(doc.P.FormulaID, doc.P.Mandelmode);
            field->setSpec(s);
        }
        field->setValue(v);
    }
}

void TParameterPages::setControls(const QObject* except) {
    ++m_filling;
    for (const TBoundControl& c : m_controls)
        if (c.Control != except) setControl(c);
    if (m_colouring) m_colouring->showState(m_window.document());
    --m_filling;
}

void TParameterPages::fill() {
    ++m_filling;
    if (m_lblFormula) {
        configureFormulaRows();
        m_paJulia->setVisible(!m_window.document().P.Mandelmode);
    }
    setControls(nullptr);
    --m_filling;
}

}  // namespace kel
