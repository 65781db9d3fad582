// The memory spots of the main window: formula and C on the "Formula" page, colour and
// the default colour schemes on the "Coloring" page, lighting and material on the
// "Lighting" page. They live in memory only; each restore is an undo step of its group.

#include "persistence/compact_strings.h"
#include "persistence/folders.h"
#include "persistence/preset_file.h"
#include "ui/control_table.h"
#include "ui/main_window.h"
#include "ui/memory_spots.h"
#include "ui/parameter_pages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kel {

namespace {

// A grid with its caption, as one row of a panel.
QWidget* SpotRow(const QString& caption, std::initializer_list<TMemorySpot*> grids, QWidget* parent) {
    // The row is a child of parent, so Qt deletes it with the panel. The grids were created with
    // the window as parent and move into the row when the layout takes them.
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    auto* label = new QLabel(caption, row);
    // One width for the captions of a page's grids, so that the grids line up.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("Material") + 6);
    h->addWidget(label);
    for (TMemorySpot* g : grids) h->addWidget(g, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the caption and grids at the left.
    h->addStretch(1);
    return row;
}

// Puts the row above what the panel already holds. A null panel or a layout that is not a box
// layout leaves the row unplaced.
void AddToPanel(QWidget* panel, QWidget* row) {
    if (!panel) return;
    if (auto* box = qobject_cast<QBoxLayout*>(panel->layout())) box->insertWidget(0, row);
}

// A grid with its caption as a row of a panel's label and field columns, so that it
// lines up with the fields above it.
void AddToGridPanel(QWidget* panel, const QString& caption, TMemorySpot* spots) {
    auto* grid = panel ? qobject_cast<QGridLayout*>(panel->layout()) : nullptr;
    if (!grid) return;
    // The new row goes below the existing ones. In spaFormula the formula button has row 0 and the
    // nested parameter grid row 1, so the memory row is 2; a change of formula rebuilds only the
    // nested grid and leaves this row in place.
    const int row = grid->rowCount();
    auto* label = new QLabel(caption, panel);
    // The label width of the parameter rows.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("Max iterations") + 6);
    grid->addWidget(label, row, 0);
    grid->addWidget(spots, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// For the system file, a directory given in the options wins over the search of the environment.
// An empty path means that the search found no such file.
std::filesystem::path TfmKel::colourPresetFile(bool personal) const {
    const char* name = PresetKind(TPresetKindId::Color).SystemFile;
    if (personal) return userHome() / PresetKind(TPresetKindId::Color).PersonalFile;
    if (!m_options.systemDir.empty()) return m_options.systemDir / name;
    return FindSystemFile(CurrentEnvironment(), name).value_or(std::filesystem::path());
}

// Creates the grids, places them on the pages and connects their signals to m_spots. The pages
// must exist by then, because the panels are looked up by object name; a page that is not found
// gets no grids. m_spots must exist too, since it receives the grid pointers.
void TfmKel::buildMemorySpots() {
    TSpotStore& s = *m_spots;
    // The prompt is looked up in m_options at the time of the click, not copied here.
    const auto confirm = [this](const QString& text) { return m_options.prompts.confirm(this, text); };
    const auto grid = [&](const char* name, int columns, int rows, const QString& spotName) {
        auto* g = new TMemorySpot(columns, rows, spotName, this);
        g->setObjectName(name);
        g->setConfirm(confirm);
        return g;
    };
    // Columns times rows must match the array sizes in TSpotStore: 10 x 2 = 20 formula spots, 10
    // for C, 7 x 3 = 21 for colour, 8 x 2 = 16 for lighting and 8 for material. A larger grid
    // would index past the end of its array. The 15 default colour cells have no array, as their
    // schemes are read from the preset files.
    s.FormulaGrid = grid("mspFormula", 10, 2, "Formula");
    s.CGrid = grid("mspC", 10, 1, "C");
    s.ColouringGrid = grid("mspColoring", 7, 3, "Color");
    s.DefColourGrid = grid("mspDefColor", 5, 3, "Default Color");
    s.DefColourGrid->setReadOnly(true);
    s.DefColourGrid->setToolTip("Default color schemes");
    s.DefColourGrid->setStatusTip("Default color schemes");
    s.LightingGrid = grid("mspLighting", 8, 2, "Lighting");
    s.MaterialGrid = grid("mspMaterial", 8, 1, "Material");

    AddToGridPanel(findChild<QWidget*>("spaFormula"), "Memory", s.FormulaGrid);
    AddToGridPanel(findChild<QWidget*>("paJulia"), "C memory", s.CGrid);
    if (QWidget* page = findChild<QWidget*>("tsColoring")) {
        auto* box = new QGroupBox(" Memory", page);
        box->setObjectName("paColorSpots");
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(6, 4, 6, 4);
        v->addWidget(SpotRow("Color", {s.ColouringGrid}, box));
        v->addWidget(SpotRow("Default", {s.DefColourGrid}, box));
        AddToPanel(page, box);
    }
    if (QWidget* page = findChild<QWidget*>("tsLighting")) {
        auto* box = new QGroupBox(" Memory", page);
        box->setObjectName("paLightingSpots");
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(6, 4, 6, 4);
        v->addWidget(SpotRow("Lighting", {s.LightingGrid}, box));
        v->addWidget(SpotRow("Material", {s.MaterialGrid}, box));
        AddToPanel(page, box);
    }
    // The default schemes that exist show lit.
    for (int i = 0; i < s.DefColourGrid->count(); ++i) {
        // The cell number is the key in the "Default" section, so the 15 cells look for "0" to
        // "14". Either file is enough to light a cell.
        const std::string key = std::to_string(i);
        const bool found = !LookupPreset(colourPresetFile(true), "Default", key).empty() ||
                           !LookupPreset(colourPresetFile(false), "Default", key).empty();
        s.DefColourGrid->setLit(i, found);
    }

    // There is no range check here: the cells come from the grid's own signals and lie between 0
    // and count() - 1.
    const auto slot = [](auto& array, int cell) -> auto& { return array[static_cast<size_t>(cell)]; };

    // Formula.
    connect(s.FormulaGrid, &TMemorySpot::saveSpot, this, [this, slot](int cell) {
        // While a view change is pending, m_doc does not have it yet, so the spot takes the
        // document that includes it.
        slot(m_spots->Formula, cell) = viewPending() ? withPendingView() : m_doc;
    });
    connect(s.FormulaGrid, &TMemorySpot::clearSpot, this, [this, slot](int cell) { slot(m_spots->Formula, cell).reset(); });
    connect(s.FormulaGrid, &TMemorySpot::restoreSpot, this, [this, slot](int cell) {
        const auto& spot = slot(m_spots->Formula, cell);
        // A grid's light and its stored state are kept apart, so the state is tested even though
        // only lit cells send restoreSpot.
        if (!spot) return;
        m_session->StopPreview();
        pushUndo("Restore formula spot", kGroupFormula);
        // The old document is kept before CopyGroups overwrites the group, because
        // afterGroupsRestored needs it beside the new m_doc. The undo step is likewise pushed
        // while m_doc is still unchanged.
        const TKelDocument before = m_doc;
        CopyGroups(m_doc, *spot, kGroupFormula);
        // The old readings belong to the picture before the restore, so the labels return to their
        // placeholders.
        m_lblPxInset->setText("In Set: ...");
        m_lblPxExt->setText("Exterior: ...");
        m_lblPxInt->setText("Interior: ...");
        m_lblPxOT->setText("Orbit Trap: ...");
        afterGroupsRestored(kGroupFormula, before);
    });

    // C: stored only in Julia mode; restoring in Mandelbrot mode jumps to that Julia set.
    connect(s.CGrid, &TMemorySpot::saveSpot, this, [this, slot](int cell) {
        if (m_doc.P.Mandelmode) {
            // The grid lights the cell before it sends saveSpot. Nothing is stored in this mode,
            // so the light is put out again; otherwise the cell would offer a state that does not
            // exist.
            m_spots->CGrid->setLit(cell, false);
            return;
        }
        slot(m_spots->C, cell) = TComplex{m_doc.P.Main.CReal, m_doc.P.Main.CImag};
    });
    connect(s.CGrid, &TMemorySpot::clearSpot, this, [this, slot](int cell) { slot(m_spots->C, cell).reset(); });
    connect(s.CGrid, &TMemorySpot::restoreSpot, this, [this, slot](int cell) {
        const auto& c = slot(m_spots->C, cell);
        if (!c) return;
        pushUndo("C Spot Jump to Julia", kGroupFormula);
        if (m_doc.P.Mandelmode) {
            // The Mandelbrot preview is cached before the centre moves. The stored C then becomes
            // the centre, and switchModes(false) turns to Julia mode from that point: a spot of
            // -0.75 + 0.1i sets CenterX to -0.75 and CenterY to 0.1 first.
            cacheMandelPreview();
            m_doc.P.CenterX = c->Re;
            m_doc.P.CenterY = c->Im;
            switchModes(false);
        } else {
            // In Julia mode only C changes and the view stays where it is. The pages are refilled
            // so that the C fields show the new values.
            m_doc.P.Main.CReal = c->Re;
            m_doc.P.Main.CImag = c->Im;
            m_juliaOnly = true;
            m_pages->fill();
            updateViewLabel();
            updateTitle();
        }
        restartPreview();
    });

    // Colour.
    connect(s.ColouringGrid, &TMemorySpot::saveSpot, this, [this, slot](int cell) { slot(m_spots->Colouring, cell) = m_doc; });
    connect(s.ColouringGrid, &TMemorySpot::clearSpot, this,
            [this, slot](int cell) { slot(m_spots->Colouring, cell).reset(); });
    connect(s.ColouringGrid, &TMemorySpot::restoreSpot, this, [this, slot](int cell) {
        const auto& spot = slot(m_spots->Colouring, cell);
        if (!spot) return;
        pushUndo("Restore color spot", kGroupColouring);
        const TKelDocument before = m_doc;
        CopyGroups(m_doc, *spot, kGroupColouring);
        afterGroupsRestored(kGroupColouring, before);
    });
    connect(s.DefColourGrid, &TMemorySpot::restoreSpot, this, [this](int cell) { applyDefaultColour(cell, true); });

    // Lighting and material.
    connect(s.LightingGrid, &TMemorySpot::saveSpot, this, [this, slot](int cell) { slot(m_spots->Lighting, cell) = m_doc; });
    connect(s.LightingGrid, &TMemorySpot::clearSpot, this, [this, slot](int cell) {
        slot(m_spots->Lighting, cell).reset();
        // A restore still waiting for this cell is dropped with it. Otherwise a cell cleared and
        // then filled again during the pass could be restored without a new click.
        if (m_spots->PendingLighting == cell) m_spots->PendingLighting = -1;
    });
    connect(s.LightingGrid, &TMemorySpot::restoreSpot, this, [this](int cell) {
        // A recolour pass reads the lighting: the spot waits for its end.
        if (m_session->recolourRunning())
            m_spots->PendingLighting = cell;
        else
            restoreLightingSpot(cell);
    });
    // The material spots keep the first material, the one the lighting page edits while
    // the materials are in sync.
    connect(s.MaterialGrid, &TMemorySpot::saveSpot, this, [this, slot](int cell) {
        slot(m_spots->Material, cell) =
            TSpotStore::TMaterialSpot{m_doc.P.Mats[0], m_doc.MatDiffGradient[0], m_doc.MatSpecGradient[0]};
    });
    connect(s.MaterialGrid, &TMemorySpot::clearSpot, this, [this, slot](int cell) { slot(m_spots->Material, cell).reset(); });
    connect(s.MaterialGrid, &TMemorySpot::restoreSpot, this, [this, slot](int cell) {
        const auto& spot = slot(m_spots->Material, cell);
        if (!spot) return;
        pushUndo("Restore material spot", kGroupLighting);
        // The material record and its two gradients lie in separate arrays of the document, so the
        // three must go back together. CopyGroups is not used, as it would replace the whole
        // lighting group and not just this material.
        m_doc.P.Mats[0] = spot->Material;
        m_doc.MatDiffGradient[0] = spot->Diffuse;
        m_doc.MatSpecGradient[0] = spot->Specular;
        updateTitle();
        recolour();
    });
}

// Checks the range itself, unlike the other restores, because PendingLighting is -1 when no spot
// waits. An empty cell also changes nothing.
void TfmKel::restoreLightingSpot(int cell) {
    if (cell < 0 || static_cast<size_t>(cell) >= m_spots->Lighting.size()) return;
    const auto& spot = m_spots->Lighting[static_cast<size_t>(cell)];
    if (!spot) return;
    pushUndo("Restore Lighting spot", kGroupLighting);
    const TKelDocument before = m_doc;
    CopyGroups(m_doc, *spot, kGroupLighting);
    afterGroupsRestored(kGroupLighting, before);
}

// Looks for the scheme in the personal file first and then in the system file, so a personal
// scheme with the same number hides the system one. When neither has the key, nothing happens.
// With record false the scheme is applied without an undo step.
void TfmKel::applyDefaultColour(int cell, bool record) {
    const std::string key = std::to_string(cell);
    std::string value = LookupPreset(colourPresetFile(true), "Default", key);
    if (value.empty()) value = LookupPreset(colourPresetFile(false), "Default", key);
    if (value.empty()) return;
    // The string is read into a copy. If it cannot be read, the user gets the message and m_doc
    // stays as it was, without half of a scheme in it.
    TKelDocument doc = m_doc;
    const TCompactResult r = ReadColorString(value, doc, {}, "Default color scheme " + key);
    if (!r) {
        m_options.prompts.message(this, QString::fromStdString(r.Message));
        return;
    }
    // Pushed only after a successful read, so a bad scheme leaves no empty undo step.
    if (record) pushUndo("Color scheme spot", kGroupColouring);
    const TKelDocument before = m_doc;
    m_doc = std::move(doc);
    afterGroupsRestored(kGroupColouring, before);
}

}  // namespace kel
