#include "ui/ini_settings.h"

#include <QSettings>

#include <algorithm>

namespace kel {

namespace {

constexpr int kRecent = 20;

}  // namespace

TWindowSettings TIniSettingsStore::load() {
    TWindowSettings s;
    QSettings ini(QString::fromStdString(m_file.string()), QSettings::IniFormat);
    ini.beginGroup("Main");
    auto i = [&](const char* key, int def) {
        bool ok = false;
        const int v = ini.value(key, def).toInt(&ok);
        return ok ? v : def;
    };
    auto b = [&](const char* key, bool def) {
        const QString v = ini.value(key, def ? "1" : "0").toString().trimmed().toLower();
        return v == "1" || v == "true" || v == "-1";
    };
    s.Left = i("Left", s.Left);
    s.Top = i("Top", s.Top);
    s.Width = i("Width", s.Width);
    s.Height = i("Height", s.Height);
    s.WindowState = i("WindowState", s.WindowState);
    s.PreAspectH = i("PreAspectH", s.PreAspectH);
    s.PreAspectV = i("PreAspectV", s.PreAspectV);
    s.UserParamDir = ini.value("UserParamDir").toString();
    s.UserNumPreThreads = std::max(0, i("UserNumPreThreads", 0));
    s.ExploreMode = b("ExploreMode", s.ExploreMode);
    s.ExploreAutoZoom = b("ExploreAutoZoom", s.ExploreAutoZoom);
    s.StartinMandelbrotMode = b("StartinMandelbrotMode", s.StartinMandelbrotMode);
    s.StartColorScheme = i("StartColorScheme", 0);
    s.PreviewSizeOption = std::clamp(i("PreviewSizeOption", 0), 0, 2);
    s.SaveParamsCompressed = b("SaveParamsCompressed", s.SaveParamsCompressed);
    s.AutoSaveFormulaName = b("AutoSaveFormulaName", s.AutoSaveFormulaName);
    s.PaneAlignOption = std::clamp(i("PaneAlignOption", 0), 0, 2);
    s.AutoLowBail = b("AutoLowBail", s.AutoLowBail);
    s.JuliaNoProgMaxits = b("JuliaNoProgMaxits", s.JuliaNoProgMaxits);
    s.Grid.MajorDivs = std::clamp(i("GridMajorDivs", 4), 2, 50);
    s.Grid.MinorDivs = std::clamp(i("GridMinorDivs", 2), 1, 10);
    s.Grid.CellShape = std::clamp(i("GridCellShape", 0), 0, 2);
    s.Grid.ColorSet = std::clamp(i("GridColorSet", 0), 0, 2);
    s.Grid.Show = b("GridShow", false);
    for (int k = 0; k < kRecent; ++k) {
        const QString f = ini.value(QString("Recentpars%1").arg(k)).toString();
        if (!f.isEmpty()) s.Recentpars << f;
    }
    return s;
}

void TIniSettingsStore::save(const TWindowSettings& s) {
    QSettings ini(QString::fromStdString(m_file.string()), QSettings::IniFormat);
    ini.beginGroup("Main");
    ini.setValue("Left", s.Left);
    ini.setValue("Top", s.Top);
    ini.setValue("Width", s.Width);
    ini.setValue("Height", s.Height);
    ini.setValue("WindowState", s.WindowState);
    ini.setValue("PreAspectH", s.PreAspectH);
    ini.setValue("PreAspectV", s.PreAspectV);
    ini.setValue("UserParamDir", s.UserParamDir);
    ini.setValue("UserNumPreThreads", s.UserNumPreThreads);
    ini.setValue("ExploreMode", s.ExploreMode ? 1 : 0);
    ini.setValue("ExploreAutoZoom", s.ExploreAutoZoom ? 1 : 0);
    ini.setValue("StartinMandelbrotMode", s.StartinMandelbrotMode ? 1 : 0);
    ini.setValue("StartColorScheme", s.StartColorScheme);
    ini.setValue("PreviewSizeOption", s.PreviewSizeOption);
    ini.setValue("SaveParamsCompressed", s.SaveParamsCompressed ? 1 : 0);
    ini.setValue("AutoSaveFormulaName", s.AutoSaveFormulaName ? 1 : 0);
    ini.setValue("PaneAlignOption", s.PaneAlignOption);
    ini.setValue("AutoLowBail", s.AutoLowBail ? 1 : 0);
    ini.setValue("JuliaNoProgMaxits", s.JuliaNoProgMaxits ? 1 : 0);
    ini.setValue("GridMajorDivs", s.Grid.MajorDivs);
    ini.setValue("GridMinorDivs", s.Grid.MinorDivs);
    ini.setValue("GridCellShape", s.Grid.CellShape);
    ini.setValue("GridColorSet", s.Grid.ColorSet);
    ini.setValue("GridShow", s.Grid.Show ? 1 : 0);
    for (int k = 0; k < kRecent; ++k) {
        const QString key = QString("Recentpars%1").arg(k);
        if (k < s.Recentpars.size())
            ini.setValue(key, s.Recentpars[k]);
        else
            ini.remove(key);
    }
    ini.endGroup();
    ini.sync();
}

}  // namespace kel
