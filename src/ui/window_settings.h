#pragma once

// The main window's settings ("Kel.ini", section "Main") with their defaults, and the
// questions the window asks the user, both behind small interfaces so that a test can
// drive the window without a settings file or a modal box.

#include "ui/view_math.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace kel {

struct TWindowSettings {
    int Left = 0, Top = 0, Width = 1078, Height = 797;
    int WindowState = 0;
    int PreAspectH = 4, PreAspectV = 3;
    QString UserParamDir;  // empty: UserHome
    int UserNumPreThreads = 0;  // 0: the engine's default
    bool ExploreMode = true;
    bool ExploreAutoZoom = true;
    bool StartinMandelbrotMode = true;
    int StartColorScheme = 0;
    int PreviewSizeOption = 0;
    bool SaveParamsCompressed = false;
    bool AutoSaveFormulaName = true;
    int PaneAlignOption = 0;
    bool AutoLowBail = true;
    bool JuliaNoProgMaxits = false;
    TGridSettings Grid;
    QStringList Recentpars;  // most recent first, at most 20
};

// Where the window keeps its settings between runs.
class TWindowSettingsStore {
public:
    virtual ~TWindowSettingsStore() = default;
    virtual TWindowSettings load() = 0;
    virtual void save(const TWindowSettings& s) = 0;
};

// Settings kept in memory only (the defaults, or what a test sets).
class TMemorySettingsStore final : public TWindowSettingsStore {
public:
    explicit TMemorySettingsStore(TWindowSettings s = {}) : m_settings(std::move(s)) {}
    TWindowSettings load() override { return m_settings; }
    void save(const TWindowSettings& s) override { m_settings = s; }
    const TWindowSettings& settings() const { return m_settings; }

private:
    TWindowSettings m_settings;
};

// The questions and messages of the window. The defaults show modal boxes and file
// dialogs; a test replaces them with answers.
struct TUserPrompts {
    // A warning with OK and Cancel: true for OK.
    std::function<bool(QWidget* parent, const QString& text)> confirm;
    // An error or information message with OK.
    std::function<void(QWidget* parent, const QString& text)> message;
    // A line of text: nullopt for Cancel.
    std::function<std::optional<QString>(QWidget* parent, const QString& caption, const QString& prompt,
                                         const QString& value)>
        inputText;
    // A file to save to, proposed in `folder`: empty for Cancel.
    std::function<QString(QWidget* parent, const QString& proposedPath)> saveFile;

    static TUserPrompts standard();
};

}  // namespace kel
