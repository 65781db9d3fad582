#pragma once

// TfmKelPreferences, "Kel Preferences": the application-wide options of settings.Main.
//
//   TfmKelPreferences dlg(settings, {session.threadCount(), session.maxThreadCount(), h, v}, this);
//   if (dlg.exec() == QDialog::Accepted) {
//       const TPreferencesActions a = ApplyPreferences(session, document, settings.Main, dlg.change());
//       ... the window does what `a` asks (relayout, new pictures, reload environment maps)
//   }
//
// OK stores the options in settings.Main and writes the settings file; Cancel changes
// nothing.

#include "persistence/settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kel {

class TKelDraw;
struct TKelDocument;

// The current values the dialog starts from (besides the settings).
struct TPreferencesContext {
    int Threads = 1;     // the preview thread count in force
    int MaxThreads = 1;  // the engine's maximum
    int PreAspectH = 4, PreAspectV = 3;  // the current picture region aspect
    int PreviewSizeOption = 0;           // the preview size in force (small screens force 1)
};

// What OK changed, compared with the values in force.
struct TPreferencesChange {
    bool PreviewSize = false;
    bool Aspect = false;
    bool Threads = false;
    bool PaneAlign = false;
    bool EnvMapDir = false;
    bool ProgressiveJulia = false;
};

// What the main window does after the session has been updated.
struct TPreferencesActions {
    bool PreviewRestarted = false;
    bool ClearPreview = false;      // clear the shown preview to black
    bool RecreatePictures = false;  // preview, thumbnail and Mandelbrot cache at the new size
    bool Relayout = false;
    bool ReloadEnvMaps = false;
};

class TfmKelPreferences : public QDialog {
    Q_OBJECT
public:
    TfmKelPreferences(TKelSettings& settings, const TPreferencesContext& context, QWidget* parent = nullptr);

    const TPreferencesChange& change() const { return m_change; }
    // The message of a failed settings write on OK, empty when it was written.
    const QString& saveError() const { return m_saveError; }

    void accept() override;

private:
    void browseEnvMapDir();

    TKelSettings& m_settings;
    TPreferencesContext m_context;
    TPreferencesChange m_change;
    QString m_saveError;
    QString m_envMapDir;

    QCheckBox* m_cbStartMandelbrotMode;
    QSpinBox* m_dseStartColorScheme;
    QComboBox* m_cboPreviewSize;
    QSpinBox* m_dseNumPreThreads;
    QSpinBox* m_dsePreAspectH;
    QSpinBox* m_dsePreAspectV;
    QComboBox* m_cboPaneAlign;
    QCheckBox* m_cbJuliaProgMaxiters;
    QLineEdit* m_edEnvMapDir;
    QCheckBox* m_cbSaveCompressed;
    QCheckBox* m_cbAutosaveformula;
    QCheckBox* m_cbSuspendSS;
};

// Applies a change to the session: a new aspect or preview size stops the preview, takes
// the new values and starts it again; a new thread count alone is applied without a
// restart (a preview that was still running is restarted so that it completes).
TPreferencesActions ApplyPreferences(TKelDraw& session, const TKelDocument& doc, TMainSettings& main,
                                     const TPreferencesChange& change);

}  // namespace kel
