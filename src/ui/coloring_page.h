#pragma once

// The "Coloring" page: the colouring panels " Boundary", " Exterior" (with its texture
// and fiber panels), " Interior" (basins, texture, field lines, turbulence), " In Set"
// and the place of " Orbit Traps", built from the colouring rows of the control table,
// with the region gradient strips. It also keeps what depends on other values: the
// exterior curve of the measure in use, the texture or fiber panel, the In Set controls
// that a solid colour leaves unused, the strips' offsets, the turbulence Sync mirror and
// the basin mask ranges.

#include "model/document.h"

#include <QObject>

#include <array>
#include <vector>

class QCheckBox;
class QDialog;
class QWidget;

namespace kel {

class TGradientStrip;
class TParameterPages;
class TShrinkPanel;
struct TControlDesc;

// The lockable colouring panels, in the order the colour reader takes their locks.
enum TColouringPanel : int {
    kPanelBoundary,
    kPanelExterior,
    kPanelInterior,
    kPanelInSet,
    kPanelOrbitTraps
};
inline constexpr int kColouringPanels = 5;

class TColouringPage : public QObject {
    Q_OBJECT

  public:
    explicit TColouringPage(TParameterPages& pages);

    QWidget* build(QWidget* parent);

    // Everything that follows from the document (not the controls' own values).
    void showState(const TKelDocument& doc);
    // Adjusts an edit before it is applied: the turbulence amounts with Sync checked
    // write both amounts.
    void prepareEdit(TControlDesc& d) const;

    // A region with more than 50 pixels raises its panel's alert mark (In Set, exterior,
    // interior, orbit traps).
    void setRegionAlerts(int64_t inSet, int64_t exterior, int64_t interior, int64_t trapped);
    // After a change of the formula, a whole new document or a step back: the next
    // region counts also expand the In Set, exterior and interior panels whose region
    // is in the picture and collapse the others.
    void matchPanelsToRegions() { m_matchPanels = true; }
    // The basin masks range over -n .. n; a shown value outside is moved to the nearer end.
    void setBasinCount(int n);

    TShrinkPanel* panel(TColouringPanel p) const { return m_panels[static_cast<size_t>(p)]; }
    std::array<bool, kColouringPanels> locks() const;
    void unlockAll();
    const std::vector<TGradientStrip*>& strips() const { return m_strips; }

    // Opens the editor of a region gradient (what a click on its strip does).
    void editGradient(int number);

  Q_SIGNALS:
    // The gradient editor is about to run modally (for tests and tools).
    void editorOpened(QDialog* editor);

  private:
    TGradientStrip* addStrip(int number, const char* name, QWidget* parent);
    void stripClicked(int number);
    void stripDropped(int target, int source);

    TParameterPages& m_pages;
    std::array<TShrinkPanel*, kColouringPanels> m_panels{};
    QWidget *m_texture = nullptr, *m_fibers = nullptr;
    QCheckBox* m_sync = nullptr;
    std::vector<TGradientStrip*> m_strips;
    bool m_matchPanels = false;
};

} // namespace kel
