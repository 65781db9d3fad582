/*
 * Lets the user edit the application-wide options and carries the accepted ones into the running
 * preview. The constructor fills the controls from the settings and from the context, which holds
 * the values in force. On OK, accept() writes the controls into settings.Main, notes in m_change
 * what differs, and saves the settings file. The caller then hands that change to
 * ApplyPreferences, which updates the session and returns what is left for the window to do. The
 * settings must therefore be stored before ApplyPreferences runs, because it reads the new values
 * from there.
 */
#include "render/render_session.h"
#include "model/document.h"
#include "model/view.h"

#include "dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

namespace {

// Names the widget and returns it with its own type, so that it can be created, named and stored
// in one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setEnabled(false);  // drawn greyed, as a remark
    l->setWordWrap(true);
    return l;
}

}  // namespace

TfmKelPreferences::TfmKelPreferences(TKelSettings& settings, const TPreferencesContext& context, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_context(context) {
    setObjectName("fmKelPreferences");
    setWindowTitle("Kel Preferences");
    setModal(true);
    const TMainSettings& m = settings.Main;

    auto* startup = new QGroupBox("Startup", this);
    m_cbStartMandelbrotMode = named(new QCheckBox("Start in Mandelbrot Mode", startup), "cbStartMandelbrotMode");
    m_cbStartMandelbrotMode->setChecked(m.StartinMandelbrotMode);
    m_dseStartColorScheme = named(new QSpinBox(startup), "dseStartColorScheme");
    m_dseStartColorScheme->setRange(0, 14);
    m_dseStartColorScheme->setValue(m.StartColorScheme);
    m_dseStartColorScheme->setToolTip("Default Color Scheme : 0 .. 14");
    auto* startupForm = new QFormLayout(startup);
    startupForm->addRow(m_cbStartMandelbrotMode);
    startupForm->addRow("Default Color Scheme", m_dseStartColorScheme);

    auto* preview = new QGroupBox("Preview", this);
    m_cboPreviewSize = named(new QComboBox(preview), "cboPreviewSize");
    m_cboPreviewSize->addItems({"800x600", "640x480", "960x720"});
    // Taken from the context and not from the settings, because the size in force can differ from
    // the stored one.
    m_cboPreviewSize->setCurrentIndex(std::clamp(context.PreviewSizeOption, 0, 2));
    m_dseNumPreThreads = named(new QSpinBox(preview), "dseNumPreThreads");
    // The inner maximum keeps the range valid, 1 to 1, even if the context reports no threads.
    m_dseNumPreThreads->setRange(1, std::max(1, context.MaxThreads));
    m_dseNumPreThreads->setValue(context.Threads);
    m_dseNumPreThreads->setToolTip(QString("Number of Threads for Preview : 1 .. %1").arg(std::max(1, context.MaxThreads)));
    m_dsePreAspectH = named(new QSpinBox(preview), "dsePreAspectH");
    m_dsePreAspectV = named(new QSpinBox(preview), "dsePreAspectV");
    for (QSpinBox* s : {m_dsePreAspectH, m_dsePreAspectV}) s->setRange(1, 2000);
    m_dsePreAspectH->setValue(context.PreAspectH);
    m_dsePreAspectV->setValue(context.PreAspectV);
    m_cboPaneAlign = named(new QComboBox(preview), "cboPaneAlign");
    m_cboPaneAlign->addItems({"Left", "Center", "Right"});
    m_cboPaneAlign->setCurrentIndex(std::clamp(m.PaneAlignOption, 0, 2));
    m_cbJuliaProgMaxiters =
        named(new QCheckBox("Progressively increase iterations in Julia Mode", preview), "cbJuliaProgMaxiters");
    // The box says the opposite of the setting: ticked means JuliaNoProgMaxits is false. accept()
    // inverts it again.
    m_cbJuliaProgMaxiters->setChecked(!m.JuliaNoProgMaxits);
    auto* aspectRow = new QHBoxLayout;
    aspectRow->addWidget(new QLabel("H", preview));
    aspectRow->addWidget(m_dsePreAspectH);
    aspectRow->addWidget(new QLabel("V", preview));
    aspectRow->addWidget(m_dsePreAspectV);
    aspectRow->addStretch(1);
    auto* previewForm = new QFormLayout(preview);
    previewForm->addRow("Preview Size", m_cboPreviewSize);
    previewForm->addRow(note("(Resize the main window after changing this)", preview));
    previewForm->addRow("Number of Threads for Preview", m_dseNumPreThreads);
    previewForm->addRow("Preview Aspect Ratio:", aspectRow);
    previewForm->addRow(note("(Limits 8:1 and 1:8)", preview));
    previewForm->addRow("Pane Alignment", m_cboPaneAlign);
    previewForm->addRow(m_cbJuliaProgMaxiters);

    auto* files = new QGroupBox("Files", this);
    // m_envMapDir holds the folder being edited, and the read-only field merely shows it. The
    // settings get it in accept(), so Cancel drops a browsed folder.
    m_envMapDir = QString::fromStdString(m.UserEnvMapDir.string());
    m_edEnvMapDir = named(new QLineEdit(m_envMapDir, files), "edEnvMapDir");
    m_edEnvMapDir->setReadOnly(true);
    m_edEnvMapDir->setMinimumWidth(260);
    auto* btnEnvMapDir = named(new QPushButton("Browse...", files), "btnEnvMapDir");
    btnEnvMapDir->setToolTip("Browse folders...");
    // Push buttons in a dialog are auto-default; without this, Enter could open the folder dialog
    // instead of confirming.
    btnEnvMapDir->setAutoDefault(false);
    m_cbSaveCompressed = named(new QCheckBox("Save Parameters in Compressed Format", files), "cbSaveCompressed");
    m_cbSaveCompressed->setToolTip("Compressed format is compatible with clipboard copy/paste");
    m_cbSaveCompressed->setChecked(m.SaveParamsCompressed);
    m_cbAutosaveformula = named(new QCheckBox("Include Formula and Mode in Autosave Name", files), "cbAutosaveformula");
    m_cbAutosaveformula->setChecked(m.AutoSaveFormulaName);
    m_cbSuspendSS = named(new QCheckBox("Restart Suspended Screensaver", files), "cbSuspendSS");
    m_cbSuspendSS->setChecked(m.SuspendSS);
    auto* envRow = new QHBoxLayout;
    envRow->addWidget(m_edEnvMapDir, 1);
    envRow->addWidget(btnEnvMapDir);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(new QLabel("Location for Personal Environment Maps", files));
    filesLayout->addLayout(envRow);
    filesLayout->addWidget(m_cbSaveCompressed);
    filesLayout->addWidget(m_cbAutosaveformula);
    filesLayout->addWidget(m_cbSuspendSS);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(startup);
    layout->addWidget(preview);
    layout->addWidget(files);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnEnvMapDir, &QPushButton::clicked, this, &TfmKelPreferences::browseEnvMapDir);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfmKelPreferences::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfmKelPreferences::reject);
}

void TfmKelPreferences::browseEnvMapDir() {
    const QString dir = QFileDialog::getExistingDirectory(this, "Folder for My Environment Maps", m_envMapDir);
    if (dir.isEmpty()) return;
    m_envMapDir = dir;
    m_edEnvMapDir->setText(dir);
}

// Each flag of m_change has to be worked out before the value it is compared with is overwritten.
// Size, aspect and threads are compared with the context, the other flagged options with the
// settings. Options without a flag are just stored.
void TfmKelPreferences::accept() {
    TMainSettings& m = m_settings.Main;
    m_change = {};
    m.StartinMandelbrotMode = m_cbStartMandelbrotMode->isChecked();
    m.StartColorScheme = m_dseStartColorScheme->value();
    m.SaveParamsCompressed = m_cbSaveCompressed->isChecked();
    m.AutoSaveFormulaName = m_cbAutosaveformula->isChecked();
    m.SuspendSS = m_cbSuspendSS->isChecked();
    const bool noProg = !m_cbJuliaProgMaxiters->isChecked();
    // Example: the setting is false and the user unticks the box, so noProg is true, the flag is
    // set, and the next line stores true.
    m_change.ProgressiveJulia = noProg != m.JuliaNoProgMaxits;
    m.JuliaNoProgMaxits = noProg;
    const int align = m_cboPaneAlign->currentIndex();
    m_change.PaneAlign = align != m.PaneAlignOption;
    m.PaneAlignOption = align;

    const int size = m_cboPreviewSize->currentIndex();
    m_change.PreviewSize = size != m_context.PreviewSizeOption;
    // Stored only when the user picked another size. If 1 is in force while the settings hold 2,
    // an OK that leaves the list alone keeps the 2.
    if (m_change.PreviewSize) m.PreviewSizeOption = size;
    int h = m_dsePreAspectH->value(), v = m_dsePreAspectV->value();
    // Clamped first, so that the flag and the settings both see the pair that will be used, not
    // the one typed.
    ClampAspect(h, v);
    m_change.Aspect = h != m_context.PreAspectH || v != m_context.PreAspectV;
    m.PreAspectH = h;
    m.PreAspectV = v;
    const int threads = m_dseNumPreThreads->value();
    m_change.Threads = threads != m_context.Threads;
    m.UserNumPreThreads = threads;
    const std::filesystem::path envDir(m_envMapDir.toStdString());
    m_change.EnvMapDir = envDir != m.UserEnvMapDir;
    m.UserEnvMapDir = envDir;

    // Written now, so the options survive whatever happens before the program ends.
    m_saveError.clear();
    // Settings without a file path are kept in memory only, and that does not count as an error.
    if (!m_settings.File.empty()) {
        const TFileResult r = SaveSettings(m_settings);
        if (!r) {
            // A failed write does not hold the dialog open: the new values stay in settings.Main,
            // the message is kept for saveError(), and the dialog is still accepted.
            m_saveError = QString::fromStdString(r.text());
            QMessageBox::warning(this, "Kel Preferences",
                                 m_saveError + "\nThe preferences apply until Kel ends.");
        }
    }
    QDialog::accept();
}

// The branches run from the widest change to the narrowest and only one is taken. Each passes on
// both the preview settings and the thread count, so a size change that comes with a new aspect or
// thread count needs a single restart. If only the alignment or the map folder changed, the
// session is left alone.
TPreferencesActions ApplyPreferences(TKelDraw& session, const TKelDocument& doc, TMainSettings& main,
                                     const TPreferencesChange& change) {
    TPreferencesActions a;
    ClampAspect(main.PreAspectH, main.PreAspectV);
    TPreviewSettings preview;
    preview.PreAspectH = main.PreAspectH;
    preview.PreAspectV = main.PreAspectV;
    preview.ExploreMode = main.ExploreMode;
    preview.JuliaNoProgMaxits = main.JuliaNoProgMaxits;
    // Limits the count for this session without touching the setting: a stored 16 with a maximum
    // of 8 runs 8 threads and stays 16.
    const int threads = std::clamp(main.UserNumPreThreads, 1, session.maxThreadCount());
    if (change.PreviewSize) {
        // The preview is stopped before its size, settings and threads change, and started only
        // when all of them are in place.
        session.StopPreview();
        session.setPreviewSize(main.PreviewSizeOption);
        session.setPreviewSettings(preview);
        session.SetThreadCount(threads);
        a.RecreatePictures = true;
        a.ClearPreview = true;
        a.Relayout = true;
        session.StartPreview(doc);
        a.PreviewRestarted = true;
    } else if (change.Aspect) {
        session.StopPreview();
        session.setPreviewSettings(preview);
        session.SetThreadCount(threads);
        a.ClearPreview = true;
        session.StartPreview(doc);
        a.PreviewRestarted = true;
    } else if (change.Threads || change.ProgressiveJulia) {
        // Must be read before StopPreview, after which a running preview could no longer be told
        // from an idle one.
        const bool unfinished = session.previewRunning() || !session.previewComplete();
        session.StopPreview();
        session.setPreviewSettings(preview);
        session.SetThreadCount(threads);
        // A complete preview is left as it is; one that was still being computed would
        // otherwise stay unfinished.
        if (unfinished || change.ProgressiveJulia) {
            // A changed Julia progression restarts even a complete preview. A new thread count on
            // a complete one does not, and PreviewRestarted stays false.
            session.StartPreview(doc);
            a.PreviewRestarted = true;
        }
    }
    // A size change has already asked for the relayout; this covers a new alignment without one.
    if (change.PaneAlign && !change.PreviewSize) a.Relayout = true;
    // Independent of the branches above: a new map folder is only reported to the caller and
    // restarts nothing here.
    a.ReloadEnvMaps = change.EnvMapDir;
    return a;
}

}  // namespace kel
