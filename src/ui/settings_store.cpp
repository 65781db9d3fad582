/*
 * Copies fields between the shared settings object and the plain struct the window works with,
 * turning paths into QString and back. The two directions are not symmetric: load() reads more
 * than save() writes, and what save() leaves out stays in the file as the shared object holds it.
 */
#include "ui/settings_store.h"

#include <QString>

namespace kel {

namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

TWindowSettings TKelSettingsStore::load() {
    const TMainSettings& m = m_settings->Main;
    TWindowSettings s;
    s.Left = m.Left;
    s.Top = m.Top;
    s.Width = m.Width;
    s.Height = m.Height;
    s.WindowState = m.WindowState;
    s.PreAspectH = m.PreAspectH;
    s.PreAspectV = m.PreAspectV;
    s.UserParamDir = qpath(m.UserParamDir);
    s.UserNumPreThreads = m.UserNumPreThreads;
    s.ExploreMode = m.ExploreMode;
    s.ExploreAutoZoom = m.ExploreAutoZoom;
    s.StartinMandelbrotMode = m.StartinMandelbrotMode;
    s.StartColorScheme = m.StartColorScheme;
    s.PreviewSizeOption = m.PreviewSizeOption;
    s.SaveParamsCompressed = m.SaveParamsCompressed;
    s.AutoSaveFormulaName = m.AutoSaveFormulaName;
    s.PaneAlignOption = m.PaneAlignOption;
    s.AutoLowBail = m.AutoLowBail;
    s.JuliaNoProgMaxits = m.JuliaNoProgMaxits;
    // Filled by position, so this order has to match the declaration order of the grid's members.
    s.Grid = {m.GridMajorDivs, m.GridMinorDivs, m.GridCellShape, m.GridColorSet, m.GridShow};
    for (const auto& f : m.RecentPars) s.Recentpars << qpath(f);
    return s;
}

void TKelSettingsStore::save(const TWindowSettings& s) {
    TMainSettings& m = m_settings->Main;
    m.Left = s.Left;
    m.Top = s.Top;
    m.Width = s.Width;
    m.Height = s.Height;
    m.WindowState = s.WindowState;
    m.PreAspectH = s.PreAspectH;
    m.PreAspectV = s.PreAspectV;
    // An empty directory counts as "not set" and leaves the stored one in place.
    if (!s.UserParamDir.isEmpty()) m.UserParamDir = s.UserParamDir.toStdString();
    m.ExploreMode = s.ExploreMode;
    m.ExploreAutoZoom = s.ExploreAutoZoom;
    m.AutoLowBail = s.AutoLowBail;
    m.GridMajorDivs = s.Grid.MajorDivs;
    m.GridMinorDivs = s.Grid.MinorDivs;
    m.GridCellShape = s.Grid.CellShape;
    m.GridColorSet = s.Grid.ColorSet;
    m.GridShow = s.Grid.Show;
    // The window's list replaces the stored one; without the clear, each save would append to it.
    m.RecentPars.clear();
    for (const QString& f : s.Recentpars) m.RecentPars.emplace_back(f.toStdString());
    // Writes the whole shared object, including whatever else its other holders have changed in
    // it.
    SaveSettings(*m_settings);
}

}  // namespace kel
