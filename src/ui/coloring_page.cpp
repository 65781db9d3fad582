/*
 * Builds the page of colouring panels and keeps it in step with the document. build() walks tables
 * of control names, looks them up in the control table, has TParameterPages make the widgets and
 * lays them out in grids; names that begin with "grs" become gradient strips instead. It has to
 * run first, because it fills m_panels, m_strips, m_texture, m_fibers and m_sync, which the other
 * methods read. From then on showState() carries document values to the widgets, while gradient
 * edits travel back as control descriptors handed to TParameterPages::userEdit().
 */
#include "ui/coloring_page.h"

#include "ui/collapsible_panel.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/gradient_dialog.h"
#include "ui/gradient_strip.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace kel {

namespace {

using TRows = std::vector<std::vector<std::string>>;

// The page as rows of control names, top to bottom. A row holds one labelled control
// with an optional check box beside it, a check box alone, a pair of radio buttons or a
// gradient strip (by its object name). Lists take the width of a field and its check box,
// so no check box stands beside a list: the page has to fit the narrow pane.
const TRows kBoundaryRows = {{"grsBoundary"}, {"dfeBoundary"}, {"cboBndAlpha"}};
// The names are looked up by build(), so a renamed control must be renamed here and in the control
// table together. A name found in neither table gives no widget but still uses up a grid row.
const TRows kExteriorRows = {{"grsExterior"},
                             {"rbExtTexture", "rbExtFibers"},
                             {"dfeExtDensity"},
                             {"dfeExtOffset", "cbExtGradWrap"},
                             {"rbExtPotl", "rbExtDE"},
                             {"cboExtCurve"},
                             {"dfeTexture"},
                             {"dfePatPower", "cbPatPowerMid"},
                             {"dfeExtClip"}};
const TRows kTextureRows = {{"clbExtPattern1"}, {"dfePatSkew1", "cbShift1"},
                            {"clbExtPattern2"}, {"dfePatSkew2", "cbShift2"},
                            {"dsePatFreqR"},    {"dsePatFreqPhi"},
                            {"dfePatBlend"},    {"dfePatMix"},
                            {"dfePatWave"},     {"cboExtWave"},
                            {"cbFlipTexture"}};
const TRows kFiberRows = {{"dfeFiberMerge"},   {"dfeFiberDensity"}, {"dfeFiberShear"},
                          {"dfeFiberAltFreq"}, {"cbFiberSin"},      {"cbFiberAltFlip"},
                          {"cbFiberSmooth"}};
const TRows kInteriorRows = {{"grsInterior"}, {"dfeIntDensity"}, {"dfeIntOffset", "cbIntGradWrap"}};
const TRows kBasinRows = {{"dfeBasinShift"},    {"dfeCycleShift"}, {"dseBasinFldMask"},
                          {"dseBasinTextMask"}, {"cboIntCurve"},   {"cboIntBaseType"}};
const TRows kIntTextureRows = {{"dfeIntTextureMix"},
                               {"clbIntPattern1"},
                               {"clbIntPattern2"},
                               {"dfeIntPatFreqLat", "cbIntAgate"},
                               {"dfeIntPatFreqLong", "cbIntShift1"},
                               {"dfeIntPatPower", "cbIntPatPowerMid"},
                               {"dseIntOctaves"},
                               {"dfeIntOctRatio"},
                               {"dfeIntOctRough"},
                               {"dfeIntBlend"},
                               {"dfeIntVariation1"},
                               {"dfeIntSkew"},
                               {"dseIntRotate"},
                               {"dfeIntPat2Amt"},
                               {"dfeIntPat2Freq"}};
// The field line strip sits on a tab sheet, not at the head of a panel; it is still registered in
// m_strips like the other three.
const TRows kFieldlineRows = {{"grsFieldlines"},     {"cbIntFldlines"},
                              {"dseNumFldlines"},    {"dseFldPhase"},
                              {"dfeFldRotate"},      {"dfeFldThMod"},
                              {"dfeFldWave"},        {"dfeFldThickness"},
                              {"dfeFldTransition"},  {"dfeFldDensityLat"},
                              {"dfeFldDensityLong"}, {"cboFldPattern"},
                              {"dseFldPatFreq"},     {"dfeFldOffset", "cbFldGradWrap"},
                              {"dfeFldShift"}};
// prepareEdit() compares against dfeTurbAmtTexture and dfeTurbAmtField, and build() picks out
// cbTurbFldSync, so these three names are tied to code as well as to the control table.
const TRows kTurbulenceRows = {
    {"dfeTurbAmtBase"},  {"cboTurbPattern1"},   {"dfeTurbFreqLat"},
    {"dfeTurbFreqLong"}, {"dseTurbOctaves"},    {"dfeTurbOctRough"},
    {"dfeTurbOctRatio"}, {"dfeTurbAmtTexture"}, {"dfeTurbAmtField", "cbTurbFldSync"}};
// The curve list stays usable at all times, since it is the way back from "Solid color"; the other
// five names here are the ones repeated in kInSetDependents.
const TRows kInSetRows = {{"cboSetCurve"},
                          {"cboSetGrad"},
                          {"dfeSetDensity"},
                          {"dfeSetOffset", "cbSetGradWrap"},
                          {"dseMeanZStep"}};

// The controls that an In Set "Solid color" leaves without effect.
const char* const kInSetDependents[] = {"dseMeanZStep", "cboSetGrad", "dfeSetDensity",
                                        "dfeSetOffset", "cbSetGradWrap"};

// Ties a gradient number to its strip and to the texts of its two kinds of edit. Number is what
// DocumentGradient() takes; Name is both the object name and the entry used in the row tables; Key
// and the undo texts go into the descriptors built in editGradient() and stripDropped().
struct TStripDef {
    int Number;
    const char* Name;
    const char* Key;
    const char* CopyUndo;
    const char* EditUndo;
    const char* EditTitle;
};
// The names must keep the "grs" prefix, because build() tests for it before it searches this
// table.
const TStripDef kStrips[] = {
    {kGradBoundary, "grsBoundary", "BndGradient", "Copy gradient to boundary",
     "Edit Boundary gradient", "Boundary Gradient"},
    {kGradExterior, "grsExterior", "ExtGradient", "Copy gradient to exterior",
     "Edit Exterior gradient", "Exterior Gradient"},
    {kGradInterior, "grsInterior", "IntGradient", "Copy gradient to interior",
     "Edit Interior gradient", "Interior Gradient"},
    {kGradFieldlines, "grsFieldlines", "FldGradient", "Copy gradient to field lines",
     "Edit Fieldline gradient", "Fieldline Gradient"}};

// Gives a panel its three columns: label, field, check box. The field column alone stretches, so
// extra width goes to the fields and the check boxes stay aligned.
QGridLayout* RowGrid(QWidget* w) {
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);
    // The check box column is there on every panel, so fields have one width throughout.
    grid->setColumnMinimumWidth(2, QCheckBox("Agate", w).sizeHint().width());
    return grid;
}

} // namespace

TColouringPage::TColouringPage(TParameterPages& pages) : m_pages(pages) {}

// The parent widget owns the strip; m_strips holds a plain pointer so that showState() can repaint
// it and stripDropped() can find it by number.
TGradientStrip* TColouringPage::addStrip(int number, const char* name, QWidget* parent) {
    auto* strip = new TGradientStrip(number, parent);
    strip->setObjectName(name);
    strip->setToolTip("Click to edit the gradient; drag it onto another strip to copy it there");
    connect(strip, &TGradientStrip::clicked, this, &TColouringPage::stripClicked);
    connect(strip, &TGradientStrip::gradientDropped, this, &TColouringPage::stripDropped);
    m_strips.push_back(strip);
    return strip;
}

// Call this once per page object: a second call would append another set of strips to m_strips and
// repoint the panel members at the new widgets.
QWidget* TColouringPage::build(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    // Fills one panel from a table. For {"dfeExtOffset", "cbExtGradWrap"} the label goes to column
    // 0 and the field to column 1, then column becomes 2 and the check box lands there. For
    // {"cbFlipTexture"} column is still 0, so the lone check box is put in column 1, under the
    // fields.
    const auto rows = [this](QWidget* w, const TRows& table) {
        QGridLayout* grid = RowGrid(w);
        int r = 0;
        for (const std::vector<std::string>& row : table) {
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a prefix test.
            if (row.front().rfind("grs", 0) == 0) {
                for (const TStripDef& s : kStrips)
                    if (row.front() == s.Name)
                        grid->addWidget(addStrip(s.Number, s.Name, w), r, 0, 1, 3);
                ++r;
                continue;
            }
            // The kind of the first name decides the layout of the whole row, so a radio button
            // must not share a row with another kind of control.
            const TControlDesc* first = ColouringControl(row.front());
            if (first && first->Kind == TControlKind::Radio) {
                // Each pair in a box of its own: radio buttons exclude their siblings.
                auto* pair = new QWidget(w);
                auto* h = new QHBoxLayout(pair);
                h->setContentsMargins(0, 0, 0, 0);
                for (const std::string& name : row)
                    if (const TControlDesc* d = ColouringControl(name))
                        h->addWidget(m_pages.makeControl(*d, pair).Control);
                h->addStretch(1);
                grid->addWidget(pair, r++, 0, 1, 3);
                continue;
            }
            int column = 0;
            for (const std::string& name : row) {
                const TControlDesc* d = ColouringControl(name);
                // An unknown name is passed over without an error; the rest of its row is still
                // placed.
                if (!d) continue;
                const TParameterPages::TBoundControl c = m_pages.makeControl(*d, w);
                if (c.Label) {
                    grid->addWidget(c.Label, r, 0);
                    if (qobject_cast<QComboBox*>(c.Control))
                        grid->addWidget(c.Control, r, 1, 1, 2);
                    else
                        grid->addWidget(c.Control, r, 1);
                    column = 2;
                } else {
                    grid->addWidget(c.Control, r, column == 0 ? 1 : column);
                    column = 3;
                }
                // The cast yields null if the control is not a check box, and prepareEdit() then
                // leaves edits unchanged.
                if (name == "cbTurbFldSync") m_sync = qobject_cast<QCheckBox*>(c.Control);
            }
            ++r;
        }
        grid->setRowStretch(r, 1); // short tab sheets keep their rows together at the top
    };
    const auto lockable = [](TShrinkPanel* p, const char* region) {
        p->setLockHint(
            QString("Preserve %1 settings when opening presets or memory spots").arg(region));
    };

    auto* boundary = new TShrinkPanel(" Boundary", page);
    boundary->setObjectName("spaBoundary");
    lockable(boundary, "Boundary");
    rows(boundary->content(), kBoundaryRows);
    v->addWidget(boundary);

    auto* exterior = new TShrinkPanel(" Exterior", page);
    exterior->setObjectName("spaExtColor");
    lockable(exterior, "Exterior");
    auto* ev = new QVBoxLayout(exterior->content());
    ev->setContentsMargins(0, 0, 0, 0);
    ev->setSpacing(0);
    // The common rows get a widget of their own because the panel's layout is a vertical box that
    // also has to take the texture and fiber panels below them.
    auto* extCommon = new QWidget(exterior->content());
    rows(extCommon, kExteriorRows);
    ev->addWidget(extCommon);
    // The texture and fiber panels: a heading, then rows that line up with the panel's.
    const auto subPanel = [&](const char* name, const char* caption, const TRows& table) {
        auto* box = new QWidget(exterior->content());
        box->setObjectName(name);
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(0, 2, 0, 0);
        bv->setSpacing(0);
        auto* heading = new QLabel(caption, box);
        heading->setContentsMargins(6, 0, 6, 0);
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        bv->addWidget(heading);
        auto* body = new QWidget(box);
        rows(body, table);
        bv->addWidget(body);
        ev->addWidget(box);
        return box;
    };
    QWidget* texture = subPanel("paTexture", "Texture", kTextureRows);
    QWidget* fibers = subPanel("paFibers", "Fibers", kFiberRows);
    // Both panels exist from the start and share one place; showState() shows exactly one of them,
    // according to ExtFibers.
    m_texture = texture;
    m_fibers = fibers;
    v->addWidget(exterior);

    auto* interior = new TShrinkPanel(" Interior", page);
    interior->setObjectName("spaIntColor");
    lockable(interior, "Interior");
    auto* iv = new QVBoxLayout(interior->content());
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(0);
    auto* intCommon = new QWidget(interior->content());
    rows(intCommon, kInteriorRows);
    iv->addWidget(intCommon);
    auto* tabs = new QTabWidget(interior->content());
    tabs->setObjectName("pgInterior");
    tabs->setUsesScrollButtons(true); // only where the pane is too narrow for all four
    tabs->setDocumentMode(true);
    // Narrow tabs, so that the four sheets fit across the pane.
    tabs->setStyleSheet("QTabBar::tab { padding: 3px 5px; }");
    const struct {
        const char* Name;
        const char* Caption;
        const TRows* Rows;
    } sheets[] = {{"tsBasins", "Basins", &kBasinRows},
                  {"tsTexture", "Texture", &kIntTextureRows},
                  {"tsFieldlines", "Field lines", &kFieldlineRows},
                  {"tsTurbulence", "Turbulence", &kTurbulenceRows}};
    for (const auto& s : sheets) {
        auto* sheet = new QWidget(tabs);
        sheet->setObjectName(s.Name);
        rows(sheet, *s.Rows);
        tabs->addTab(sheet, s.Caption);
    }
    // The sheets differ in length: the tab pane takes the height of the sheet shown, not
    // of the longest one.
    const auto fitSheet = [tabs](int current) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == current
                                                                       ? QSizePolicy::Preferred
                                                                       : QSizePolicy::Ignored);
        tabs->updateGeometry();
    };
    // With tabs as the context object the connection ends with the tab widget, so the captured
    // pointer cannot outlive it.
    connect(tabs, &QTabWidget::currentChanged, tabs, fitSheet);
    // The first addTab() made sheet 0 current before the connection existed, so the initial sizing
    // has to be done by hand.
    fitSheet(0);
    iv->addWidget(tabs);
    v->addWidget(interior);

    auto* inSet = new TShrinkPanel(" In Set", page);
    inSet->setObjectName("spaSetColor");
    lockable(inSet, "In Set");
    rows(inSet->content(), kInSetRows);
    v->addWidget(inSet);

    // The orbit-trap colouring controls belong here; the panel already carries its
    // alert mark and lock.
    auto* traps = new TShrinkPanel(" Orbit Traps", page);
    traps->setObjectName("spaOTColor");
    lockable(traps, "Orbit Trap");
    auto* tl = new QVBoxLayout(traps->content());
    auto* later = new QLabel("The orbit-trap controls come here.", traps->content());
    later->setEnabled(false);
    tl->addWidget(later);
    traps->setExpanded(false);
    v->addWidget(traps);

    // The order must match TColouringPanel: panel() and setRegionAlerts() index the array with its
    // values, and locks() returns its flags in the same order.
    m_panels = {boundary, exterior, interior, inSet, traps};
    return page;
}

// Writes to widgets but not to the document. It may be called before build(): the null test and
// the empty m_strips then leave nothing to do for the panels and strips.
void TColouringPage::showState(const TKelDocument& doc) {
    const TKelParams& P = doc.P;
    if (m_texture) {
        m_texture->setVisible(!P.ExtFibers);
        m_fibers->setVisible(P.ExtFibers);
    }
    // Value 0 is the first entry of cboSetCurve, "Solid color".
    const bool varies = P.SetCurve != 0;
    for (const char* name : kInSetDependents)
        for (const TParameterPages::TBoundControl& c : m_pages.controls())
            if (c.Desc.Name == name) {
                // The label is greyed together with its control; a check box without a label has
                // none to grey.
                c.Control->setEnabled(varies);
                if (c.Label) c.Label->setEnabled(varies);
            }
    for (TGradientStrip* s : m_strips) {
        const TGradientSrc* g = DocumentGradient(doc, s->number());
        if (!g) continue;
        // A strip is drawn with the offset and wrap of its region, so it has to be refreshed when
        // those change, not just when the gradient does. The boundary strip takes the default
        // branch and gets its gradient alone.
        switch (s->number()) {
        case kGradExterior:
            s->setGradient(*g, P.ExtOffset, P.ExtWrap);
            break;
        case kGradInterior:
            s->setGradient(*g, P.IntOffset, P.IntWrap);
            break;
        case kGradFieldlines:
            s->setGradient(*g, P.FldOffset, P.FldWrap);
            break;
        default:
            s->setGradient(*g);
            break;
        }
    }
}

// Index 1 tells SetTurbAmtTexture() and SetTurbAmtField() to write the other amount too. The
// change is made to the descriptor passed in, so that must be a copy and not the shared table row.
void TColouringPage::prepareEdit(TControlDesc& d) const {
    if (m_sync && m_sync->isChecked() &&
        (d.Name == "dfeTurbAmtTexture" || d.Name == "dfeTurbAmtField"))
        d.Index = 1;
}

// Needs build() to have run, as the panels are used without a null test. The limit is exclusive:
// 50 pixels leave the mark off, 51 set it.
void TColouringPage::setRegionAlerts(int64_t inSet, int64_t exterior, int64_t interior,
                                     int64_t trapped) {
    m_panels[kPanelInSet]->setAlert(inSet > 50);
    m_panels[kPanelExterior]->setAlert(exterior > 50);
    m_panels[kPanelInterior]->setAlert(interior > 50);
    m_panels[kPanelOrbitTraps]->setAlert(trapped > 50);
    if (!m_matchPanels) return;
    // The request from matchPanelsToRegions() is used up by one set of counts, so later counts
    // leave panels as the user has arranged them. The Boundary and Orbit Traps panels are not
    // opened or closed here.
    m_matchPanels = false;
    for (TColouringPanel p : {kPanelInSet, kPanelExterior, kPanelInterior})
        m_panels[p]->setExpanded(m_panels[p]->alert());
}

// A negative count is treated as 0, which gives the range 0 to 0; a count of 3 gives -3 to 3.
void TColouringPage::setBasinCount(int n) {
    n = std::max(0, n);
    for (const char* name : {"dseBasinFldMask", "dseBasinTextMask"})
        if (auto* f = qobject_cast<TDragField*>(m_pages.control(name))) {
            // The current spec is read and changed so that step, decimals and the other settings
            // survive.
            TDragSpec s = f->dragSpec();
            s.MinValue = -n;
            s.MaxValue = n;
            f->setSpec(s);
        }
}

// A panel that has not been built counts as unlocked.
std::array<bool, kColouringPanels> TColouringPage::locks() const {
    std::array<bool, kColouringPanels> l{};
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = m_panels[i] && m_panels[i]->locked();
    return l;
}

void TColouringPage::unlockAll() {
    for (TShrinkPanel* p : m_panels)
        if (p) p->setLocked(false);
}

// The timer is bound to this object, so the pending call is dropped if the page is destroyed
// before the event loop gets to it.
void TColouringPage::stripClicked(int number) {
    // After the click has been handled: the editor is modal.
    QTimer::singleShot(0, this, [this, number] { editGradient(number); });
}

// Runs the modal editor and applies its changes live. It returns at once if the number has no
// entry in kStrips or the document has no such gradient.
void TColouringPage::editGradient(int number) {
    const TStripDef* def = nullptr;
    for (const TStripDef& s : kStrips)
        if (s.Number == number) def = &s;
    const TGradientSrc* g = def ? DocumentGradient(m_pages.window().document(), number) : nullptr;
    if (!g) return;
    TGradientDialog dlg(def->EditTitle, *g, &m_pages.window());
    // Each change reaches the picture at once, all of them as one undo step.
    bool changed = false;
    // The captures by reference are valid because exec() below keeps this function, and with it
    // dlg, changed and def, alive while the signal can fire.
    connect(&dlg, &TGradientDialog::changed, this, [&](const TGradientSrc& edited) {
        TControlDesc d;
        d.Name = def->Name;
        d.Key = def->Key;
        d.Group = kGroupColouring;
        d.UndoText = def->EditUndo;
        d.Propagation = kPropRecolour;
        // The gradient is captured by value, since the signal's argument need not last beyond the
        // slot. The target is looked up again in the document passed in, not taken from g.
        d.Apply = [number, edited](TKelDocument& doc) {
            if (TGradientSrc* target = DocumentGradient(doc, number)) *target = edited;
        };
        // Comparing the document before and after shows whether the edit had any effect; once
        // changed is true it stays so, even if a later edit restores the old colours.
        const TKelDocument before = m_pages.window().document();
        m_pages.userEdit(d, 0, &dlg);
        changed = changed || !(m_pages.window().document() == before);
    });
    // Has to come before exec(), which blocks until the dialog closes.
    Q_EMIT editorOpened(&dlg);
    const bool cancelled = dlg.exec() != QDialog::Accepted;
    // Without an effective change there is no run of edits to end, so opening and closing the
    // editor ends nothing.
    if (changed) m_pages.window().endEditRun(cancelled);
}

// Copies a gradient through the ordinary edit path: Index carries the target and the edit's value
// carries the source, so CopyDocumentGradient can serve as a plain setter. The strip dropped on is
// handed over as the edited widget.
void TColouringPage::stripDropped(int target, int source) {
    for (const TStripDef& s : kStrips) {
        if (s.Number != target) continue;
        TControlDesc d;
        d.Name = s.Name;
        d.Key = s.Key;
        d.Group = kGroupColouring;
        d.UndoText = s.CopyUndo;
        d.Propagation = kPropRecolour;
        d.Set = CopyDocumentGradient;
        d.Index = target;
        for (TGradientStrip* strip : m_strips)
            if (strip->number() == target) m_pages.userEdit(d, source, strip);
    }
}

} // namespace kel
