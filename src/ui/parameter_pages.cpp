#include "ui/parameter_pages.h"

#include "formulas/registry.h"
#include "ui/drag_field.h"
#include "ui/formula_page.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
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
    if (d.Kind == TControlKind::Check) {
        // The box carries its own caption; the label column stays empty.
        c.Label->clear();
        auto* box = new QCheckBox(qs(d.Caption), parent);
        box->setObjectName(qs(d.Name));
        ApplyHint(box, nullptr, d.Hint);
        connect(box, &QCheckBox::toggled, this, [this, index, box](bool on) {
            if (m_filling) return;  // a check box also fires on programmatic changes
            m_window.controlEdited(m_controls[index].Desc, on ? 1 : 0, box);
        });
        c.Control = box;
    } else if (d.Kind == TControlKind::List) {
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
    const auto& viewRows = FormulaViewControls();
    const auto row = [](const std::vector<TControlDesc>& table, const char* name) -> const TControlDesc& {
        for (const TControlDesc& d : table)
            if (d.Name == name) return d;
        return table.front();
    };
    QGridLayout* grid = nullptr;
    QGroupBox* general = Panel(" General", w, grid);
    general->setObjectName("spaGeneral");
    int r = 0;
    for (const TControlDesc& d : rows)
        if (d.Name != "dfeCr" && d.Name != "dfeCi") addRow(grid, r++, d, general);
    v->addWidget(general);

    QGroupBox* view = Panel(" View", w, grid);
    view->setObjectName("spaView");
    r = 0;
    for (const char* name : {"dfeZoom", "dfeCenterX", "dfeCenterY", "dfeVPAngle", "cbFlipVert"})
        addRow(grid, r++, row(viewRows, name), view);
    auto* reset = new QPushButton("Reset view", view);
    reset->setObjectName("btnResetView");
    reset->setToolTip("Reset the zoom, centre, flip and angle");
    reset->setStatusTip("Reset the zoom, centre, flip and angle");
    connect(reset, &QPushButton::clicked, this, [this] { m_window.resetView(); });
    grid->addWidget(reset, r - 1, 0, Qt::AlignLeft);
    v->addWidget(view);

    m_paJulia = Panel(" Julia", w, grid);
    m_paJulia->setObjectName("paJulia");
    r = 0;
    for (const TControlDesc& d : rows)
        if (d.Name == "dfeCr" || d.Name == "dfeCi") addRow(grid, r++, d, m_paJulia);
    v->addWidget(m_paJulia);

    m_paMandel = Panel(" Mandelbrot", w, grid);
    m_paMandel->setObjectName("paMandel");
    m_lblNumCP = new QLabel(m_paMandel);
    m_lblNumCP->setObjectName("lblNumCP");
    m_lblNumCP->setStatusTip("The number of critical points of the formula");
    m_lblMandelAuto = new QLabel(m_paMandel);
    m_lblMandelAuto->setObjectName("lblMandelAuto");
    m_lblMandelAuto->setStatusTip("Whether interior regions are detected in the Mandelbrot picture");
    grid->addWidget(m_lblNumCP, 0, 0);
    grid->addWidget(m_lblMandelAuto, 0, 1);
    r = 1;
    for (const char* name : {"cboMandelInterior", "dseCriticalPt", "cbUseSameCP"})
        addRow(grid, r++, row(viewRows, name), m_paMandel);
    auto* cpm = new TClickLabel(m_paMandel);
    cpm->setObjectName("lblCPM");
    cpm->setStatusTip("The starting critical point(s); click for more digits");
    cpm->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(cpm, &TClickLabel::clicked, this, [this] {
        m_longCP = !m_longCP;
        refreshCritLabel();
    });
    m_lblCPM = cpm;
    grid->addWidget(m_lblCPM, r, 0, 1, 2);
    v->addWidget(m_paMandel);

    m_paFormula = Panel(" Formula", w, grid);
    m_paFormula->setObjectName("spaFormula");
    QPushButton* formula = MakeFormulaButton(m_paFormula, [this](int id) { m_window.chooseFormula(id); });
    grid->addWidget(formula, 0, 0, 1, 2);
    // Ctrl+F drops the menu down while the "Formula" page shows.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &m_window);
    connect(key, &QShortcut::activated, formula, [formula] {
        if (formula->isVisible()) formula->showMenu();
    });
    m_lblFormula = new QLabel(m_paFormula);
    m_lblFormula->setObjectName("lblFormulaName");
    m_lblFormula->hide();  // the button shows the name
    m_formulaRows = new QWidget(m_paFormula);
    grid->addWidget(m_formulaRows, 1, 0, 1, 2);
    new QGridLayout(m_formulaRows);
    m_formulaRows->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_paFormula);
    m_firstFormulaRow = m_controls.size();
    return w;
}

void TParameterPages::showCriticalPoints(const TCriticalPoints& crit) {
    m_crit = crit;
    const int n = std::max<int>(1, static_cast<int>(crit.MandelList.size()));
    m_lblNumCP->setText(QString("Critical points: %1").arg(n));
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == "dseCriticalPt") {
            auto* field = static_cast<TDragField*>(c.Control);
            TDragSpec s = field->dragSpec();
            s.MaxValue = n;
            ++m_filling;
            field->setSpec(s);
            field->setValue(c.Desc.Get(m_window.document(), 0));
            --m_filling;
            field->setEnabled(crit.choiceEnabled());
        }
    refreshCritLabel();
}

void TParameterPages::showInterior(bool interior) {
    m_interior = interior;
    m_lblMandelAuto->setText(interior ? "Interior: Yes" : "Interior: No");
    refreshCritLabel();
}

void TParameterPages::refreshCritLabel() {
    if (!m_lblCPM) return;
    const TRenderParams& m = m_window.document().P.Main;
    m_lblCPM->setText(CriticalPointText(m_crit, m.MandelCritPoint1, m.MandelCritPoint2, m_interior, m_longCP));
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == "cbUseSameCP") {
            c.Control->setVisible(m_interior);
            c.Label->setVisible(m_interior);  // no empty row while it is hidden
        }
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
    if (auto* button = m_paFormula->findChild<QPushButton*>("btnFormula")) button->setText(m_lblFormula->text());
    auto* grid = static_cast<QGridLayout*>(m_formulaRows->layout());
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int r = 0;
    for (const TControlDesc& d : FormulaParameterControls(id)) addRow(grid, r++, d, m_formulaRows);
}

void TParameterPages::setControl(const TBoundControl& c) {
    const TKelDocument& doc = m_window.document();
    long double v = c.Desc.Get(doc, c.Desc.Index);
    if (c.Desc.Propagation & kPropPendingView)
        if (const std::optional<long double> pending = m_window.pendingView(c.Desc.Index)) v = *pending;
    if (auto* box = qobject_cast<QCheckBox*>(c.Control)) {
        box->setChecked(v != 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(c.Control)) {
        combo->setCurrentIndex(static_cast<int>(v) - c.Desc.FirstItemValue);
    } else if (auto* field = qobject_cast<TDragField*>(c.Control)) {
        if (c.Desc.Name == "dfeMaxiter") {
            TDragSpec s = field->dragSpec();
            s.DefValue = IterationsResetValue(doc.P.FormulaID, doc.P.Mandelmode);
            field->setSpec(s);
        }
        // The steps of the centre and C fields follow the scale.
        const bool centre = c.Desc.Name == "dfeCenterX" || c.Desc.Name == "dfeCenterY";
        if (centre || c.Desc.Name == "dfeCr" || c.Desc.Name == "dfeCi") {
            TDragSpec s = field->dragSpec();
            s.Increment = centre ? CentreIncrement(doc.P.Scale) : SeedIncrement(doc.P.Scale);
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
        m_paMandel->setVisible(m_window.document().P.Mandelmode);
    }
    for (const TBoundControl& c : m_controls) setControl(c);
    refreshCritLabel();
    --m_filling;
}

}  // namespace kel
