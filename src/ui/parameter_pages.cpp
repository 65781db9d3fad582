/*
 * Builds the controls of the parameter pages from descriptor tables and keeps them in step with
 * the window's document. A user's change goes through userEdit to the window, and the other
 * controls are then read back from the document. Values flow the other way through fill and
 * setControls, which raise m_filling so that lists, check boxes and radio buttons do not report
 * them as edits. The controls share one list, m_controls, whose tail holds the rows of the current
 * formula; both pages must therefore be built before the first fill.
 */
#include "ui/parameter_pages.h"

#include "formulas/registry.h"
#include "ui/coloring_page.h"
#include "ui/drag_field.h"
#include "ui/formula_page.h"
#include "ui/main_window.h"
#include "ui/pick_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace kel {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A hint may hold a short and a long text parted by a bar: "Zoom|Size of the view" gives "Zoom" as
// the tooltip and the rest as the status text. Without a bar the whole hint serves as both. Drag
// fields take the two texts through their own setHint.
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
    // The field column takes the spare width; the label column keeps its own.
    grid->setColumnStretch(1, 1);
    return box;
}

}  // namespace

TParameterPages::TParameterPages(TfmKel& window) : QObject(&window), m_window(window) {}

TParameterPages::~TParameterPages() = default;

// Creates the widget for one descriptor, connects it to userEdit and appends it to m_controls. The
// caller places the widget and its label in a layout.
TParameterPages::TBoundControl TParameterPages::makeControl(const TControlDesc& d, QWidget* parent) {
    TBoundControl c;
    c.Desc = d;
    // This is the position that push_back fills at the end. The handlers keep the index and not a
    // reference, because the list moves its entries when it grows. The index stays right for the
    // life of the control, since only the tail is ever cut off, along with its widgets.
    const size_t index = m_controls.size();
    const auto desc = [this, index]() -> const TControlDesc& { return m_controls[index].Desc; };
    switch (d.Kind) {
        case TControlKind::List: {
            auto* combo = new QComboBox(parent);
            combo->setFixedWidth(123);
            for (const std::string& item : d.Items) combo->addItem(qs(item));
            connect(combo, &QComboBox::currentIndexChanged, this, [this, desc, combo](int i) {
                if (m_filling || i < 0) return;  // a list also fires on programmatic changes
                // The value is the list position counted from FirstItemValue: with a first value
                // of 1, position 2 sends 3. A position of -1 means no selection and was turned
                // away above.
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
            // The clicked signal comes from the user's action and not from setChecked, so filling
            // the page does not set it off.
            connect(box, &QCheckBox::clicked, this, [this, desc, box](bool on) {
                if (!m_filling) userEdit(desc(), on ? 1 : 0, box);
            });
            c.Control = box;
            break;
        }
        case TControlKind::Radio: {
            auto* radio = new QRadioButton(qs(d.Caption), parent);
            connect(radio, &QRadioButton::clicked, this, [this, desc, radio](bool on) {
                // Only the button that was turned on reports, with the value it stands for.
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
    // Check boxes and radio buttons carry their caption themselves, so their Label stays null and
    // callers must test it.
    if (d.Kind != TControlKind::Check && d.Kind != TControlKind::Radio) {
        c.Label = new QLabel(qs(d.Caption), parent);
        // The three-letter prefix is replaced, so "dfeZoom" gets the label "lblZoom". Names need
        // at least three characters, or substr throws.
        c.Label->setObjectName(QString::fromStdString("lbl" + d.Name.substr(3)));
        // One label width on every panel, so that the fields line up down the page.
        c.Label->setMinimumWidth(c.Label->fontMetrics().horizontalAdvance("Max iterations") + 6);
        c.Label->setBuddy(c.Control);
    }
    m_controls.push_back(c);
    return c;
}

// The returned reference points into m_controls and holds only until the next control is added.
TParameterPages::TBoundControl& TParameterPages::addRow(QGridLayout* grid, int row, const TControlDesc& d,
                                                        QWidget* parent) {
    const TBoundControl c = makeControl(d, parent);
    if (c.Label) grid->addWidget(c.Label, row, 0);
    grid->addWidget(c.Control, row, 1);
    return m_controls.back();
}

// Gives null when no control has that name, which includes the rows of a formula that is not the
// current one.
QWidget* TParameterPages::control(const std::string& name) const {
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == name) return c.Control;
    return nullptr;
}

void TParameterPages::userEdit(const TControlDesc& desc, long double value, const QObject* source) {
    TControlDesc d = desc;  // the window may refill (and rebuild) the controls
    if (m_colouring) m_colouring->prepareEdit(d);
    m_window.controlEdited(d, value, source);
    // The source is left out so that the field being edited is not overwritten under the user's
    // hands. It is only compared as a pointer, so it does no harm if the window has rebuilt that
    // control meanwhile.
    setControls(source);
}

// Lays out the formula page from two tables, one for the parameters and one for the view. The
// Julia and Mandelbrot panels are both made here, and fill shows the one for the current mode. The
// rows that depend on the formula are left to configureFormulaRows.
QWidget* TParameterPages::buildFormulaPanels(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    const auto& rows = FormulaPageControls();
    const auto& viewRows = FormulaViewControls();
    const auto row = [](const std::vector<TControlDesc>& table, const char* name) -> const TControlDesc& {
        for (const TControlDesc& d : table)
            if (d.Name == name) return d;
        // An unknown name gives the first entry, so the table must not be empty.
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
    // The five view controls fill rows 0 to 4, so r - 1 is the row of cbFlipVert. A check box
    // leaves the label column free, and the button goes there.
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
    // Row 0 has the two labels and rows 1 to 3 the controls, so this text takes row 4 across both
    // columns.
    grid->addWidget(m_lblCPM, r, 0, 1, 2);
    v->addWidget(m_paMandel);

    m_paFormula = Panel(" Formula", w, grid);
    m_paFormula->setObjectName("spaFormula");
    QPushButton* formula = MakeFormulaButton(m_paFormula, [this](int id) { m_window.chooseFormula(id); });
    grid->addWidget(formula, 0, 0, 1, 2);
    // Ctrl+F drops the menu down while the "Formula" page shows.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &m_window);
    // The button is the context of the connection, so the shortcut stops calling it once it is
    // deleted.
    connect(key, &QShortcut::activated, formula, [formula] {
        if (formula->isVisible()) formula->showMenu();
    });
    m_lblFormula = new QLabel(m_paFormula);
    m_lblFormula->setObjectName("lblFormulaName");
    m_lblFormula->hide();  // the button shows the name
    // The formula's rows have a grid of their own, so they can be deleted and rebuilt without
    // moving the rows around them.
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
    // Never below 1, so an empty list still leaves the field a range to choose from.
    const int n = std::max<int>(1, static_cast<int>(crit.MandelList.size()));
    m_lblNumCP->setText(QString("Critical points: %1").arg(n));
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == "dseCriticalPt") {
            auto* field = static_cast<TDragField*>(c.Control);
            TDragSpec s = field->dragSpec();
            s.MaxValue = n;
            ++m_filling;
            // The new maximum goes in before the value, so that the value is set against the new
            // range.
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
    // The label does not exist until the formula page has been built.
    if (!m_lblCPM) return;
    const TRenderParams& m = m_window.document().P.Main;
    m_lblCPM->setText(CriticalPointText(m_crit, m.MandelCritPoint1, m.MandelCritPoint2, m_interior, m_longCP));
    for (const TBoundControl& c : m_controls)
        if (c.Desc.Name == "cbUseSameCP") {
            c.Control->setVisible(m_interior);
            if (c.Label) c.Label->setVisible(m_interior);  // no empty row while it is hidden
        }
}

QWidget* TParameterPages::buildColouringPanels(QWidget* parent) {
    // The formula rows, rebuilt per formula, stay at the tail of the list: fill() makes
    // them after both pages have been built.
    m_colouring = std::make_unique<TColouringPage>(*this);
    QWidget* w = m_colouring->build(parent);
    // Moves the start of the formula rows past the colouring controls just added. With the earlier
    // mark, configureFormulaRows would delete the colouring page's controls as if they were
    // formula rows.
    m_firstFormulaRow = m_controls.size();
    return w;
}

void TParameterPages::configureFormulaRows() {
    const int id = m_window.document().P.FormulaID;
    // With the same formula the rows are kept, so a plain refill does not destroy the control in
    // use.
    if (id == m_formulaId) return;
    m_formulaId = id;
    // Removes the old tail and then appends the new rows. If the tail starts at 40 and the old
    // formula had 6 rows, entries 40 to 45 go and the next formula starts at 40 again. A deleted
    // widget leaves its layout by itself, and deleting a null Label does nothing.
    for (size_t i = m_firstFormulaRow; i < m_controls.size(); ++i) {
        delete m_controls[i].Label;
        delete m_controls[i].Control;
    }
    m_controls.resize(m_firstFormulaRow);
    // A formula that is not available shows an empty name.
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
    if (!c.Desc.Get) return;  // a setting, not a parameter: the control keeps its state
    const TKelDocument& doc = m_window.document();
    long double v = c.Desc.Get(doc, c.Desc.Index);
    // A view change that has not reached the document yet takes the place of its value, so the
    // field shows what the user is steering to.
    if (c.Desc.Propagation & kPropPendingView)
        if (const std::optional<long double> pending = m_window.pendingView(c.Desc.Index)) v = *pending;
    if (auto* pick = qobject_cast<TPickList*>(c.Control)) {
        pick->setStoredValue(static_cast<int>(v));
    } else if (auto* combo = qobject_cast<QComboBox*>(c.Control)) {
        // The reverse of the list handler: a value of 3 with a first value of 1 selects position
        // 2.
        combo->setCurrentIndex(static_cast<int>(v) - c.Desc.FirstItemValue);
    } else if (auto* radio = qobject_cast<QRadioButton*>(c.Control)) {
        // Only the matching button is set; buttons under one parent switch each other off.
        if (std::llround(v) == c.Desc.RadioValue) radio->setChecked(true);
    } else if (auto* box = qobject_cast<QCheckBox*>(c.Control)) {
        box->setChecked(v != 0);
    } else if (auto* field = qobject_cast<TDragField*>(c.Control)) {
        if (c.Desc.Name == "dfeMaxiter") {
            TDragSpec s = field->dragSpec();
            // The reset value depends on the formula and the mode, so it is renewed at each
            // refill.
            s.DefValue = IterationsResetValue(doc.P.FormulaID, doc.P.Mandelmode);
            field->setSpec(s);
        }
        // The steps of the centre and C fields follow the scale.
        const bool centre = c.Desc.Name == "dfeCenterX" || c.Desc.Name == "dfeCenterY";
        if (centre || c.Desc.Name == "dfeCr" || c.Desc.Name == "dfeCi") {
            TDragSpec s = field->dragSpec();
            // The step is set before the value and comes from the current scale, with one rule for
            // the centre and another for C.
            s.Increment = centre ? CentreIncrement(doc.P.Scale) : SeedIncrement(doc.P.Scale);
            field->setSpec(s);
        }
        field->setValue(v);
    }
}

void TParameterPages::setControls(const QObject* except) {
    // A counter and not a flag, because fill raises it around this call: dropping back from 2 to 1
    // keeps the edits blocked until fill is done.
    ++m_filling;
    for (const TBoundControl& c : m_controls)
        if (c.Control != except) setControl(c);
    if (m_colouring) m_colouring->showState(m_window.document());
    --m_filling;
}

// Brings the pages in line with the document after any change from outside. The formula rows are
// rebuilt first, so that setControls also gives the new ones their values. The critical point text
// comes last, as it is worked out from the document and not bound to a control.
void TParameterPages::fill() {
    ++m_filling;
    if (m_lblFormula) {
        configureFormulaRows();
        m_paJulia->setVisible(!m_window.document().P.Mandelmode);
        m_paMandel->setVisible(m_window.document().P.Mandelmode);
    }
    setControls(nullptr);
    refreshCritLabel();
    --m_filling;
}

}  // namespace kel
