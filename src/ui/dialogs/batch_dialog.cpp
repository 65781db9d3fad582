/*
 * Builds the batch render window and turns its two toggle buttons into signals; no rendering
 * happens here. Picture type, destination folder and log choice go into settings.Picture as soon
 * as the user changes them, while the alpha mask choice lives in its check box alone. Pressing the
 * file button runs the picker and ends in batchRequested; releasing it during a batch ends in
 * batchCancelled. Once a batch is over, resetBatch brings the button back up. Where code moves a
 * toggle itself, it blocks the signals, so the move is not taken for a click.
 */
#include "dialogs/batch_dialog.h"

#include "jobs/batch_render.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace kel {

namespace fs = std::filesystem;

TfmBatch::TfmBatch(TKelSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
    setObjectName("fmBatch");
    setWindowTitle(" Batch Render");

    m_edDestination = new QLineEdit(this);
    m_edDestination->setObjectName("edDestination");
    m_edDestination->setReadOnly(true);
    m_edDestination->setMinimumWidth(220);
    auto* btnBrowse = new QPushButton("Browse...", this);
    btnBrowse->setObjectName("btnBrowse");
    btnBrowse->setToolTip("Destination folder for Batch renders");

    m_cboFiletype = new QComboBox(this);
    m_cboFiletype->setObjectName("cboFiletype");
    for (const char* ext : kBatchExtensions) m_cboFiletype->addItem(ext);
    // A stored index outside the list is pulled to its nearest end, so -3 selects entry 0. The
    // connections are made further down, so this correction is not written back to the settings.
    m_cboFiletype->setCurrentIndex(std::clamp(settings.Picture.BatchPicFileType, 0, kBatchTypeCount - 1));

    m_cbSaveLog = new QCheckBox("Save Log file", this);
    m_cbSaveLog->setObjectName("cbSaveLog");
    m_cbSaveLog->setChecked(settings.Picture.SaveBatchLog);
    m_cbEnableAlphaMask = new QCheckBox("Use Alpha Masking (.png and .psd)", this);
    m_cbEnableAlphaMask->setObjectName("cbEnableAlphaMask");

    m_sbBatchOpen = new QPushButton("Select Files...", this);
    m_sbBatchOpen->setObjectName("sbBatchOpen");
    m_sbBatchOpen->setCheckable(true);
    m_sbBatchOpen->setToolTip("Choose parameter files and render them one after the other");
    m_sbAutosave = new QPushButton("Autosave next render", this);
    m_sbAutosave->setObjectName("sbAutosave");
    m_sbAutosave->setCheckable(true);
    m_sbAutosave->setToolTip("Save the picture of the next render under the parameter file's name");

    auto* destRow = new QHBoxLayout;
    destRow->addWidget(m_edDestination, 1);
    destRow->addWidget(btnBrowse);
    auto* form = new QFormLayout;
    form->addRow("Destination:", destRow);
    form->addRow("Picture type:", m_cboFiletype);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_sbBatchOpen);
    buttons->addWidget(m_sbAutosave);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_cbSaveLog);
    layout->addWidget(m_cbEnableAlphaMask);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The field has no final width yet; resizeEvent shortens the path again once the layout has
    // sized it.
    showDestination();
    connect(btnBrowse, &QPushButton::clicked, this, &TfmBatch::browse);
    connect(m_cboFiletype, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_settings.Picture.BatchPicFileType = i; });
    connect(m_cbSaveLog, &QCheckBox::toggled, this, [this](bool on) { m_settings.Picture.SaveBatchLog = on; });
    connect(m_sbBatchOpen, &QPushButton::toggled, this, &TfmBatch::batchToggled);
    connect(m_sbAutosave, &QPushButton::toggled, this, [this](bool on) { Q_EMIT autosaveToggled(on); });
}

// Read from the settings and not from the field, whose text may have its middle cut out.
fs::path TfmBatch::destination() const { return m_settings.Picture.BatchPictureDir; }
int TfmBatch::typeIndex() const { return m_cboFiletype->currentIndex(); }
bool TfmBatch::saveLog() const { return m_cbSaveLog->isChecked(); }
bool TfmBatch::alphaMask() const { return m_cbEnableAlphaMask->isChecked(); }
bool TfmBatch::autosaveArmed() const { return m_sbAutosave->isChecked(); }
bool TfmBatch::batchRunning() const { return m_running; }

void TfmBatch::setDestination(const fs::path& folder) {
    m_settings.Picture.BatchPictureDir = folder;
    showDestination();
}

void TfmBatch::showDestination() {
    // The full path, shortened in the middle to fit the field; the tooltip shows all of it.
    const QString full = QString::fromStdString(m_settings.Picture.BatchPictureDir.string());
    // A field 220 pixels wide leaves 208 for the text; below 52 the room stays at 40, so it never
    // reaches zero or less.
    const int room = std::max(40, m_edDestination->width() - 12);
    m_edDestination->setText(m_edDestination->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
    m_edDestination->setToolTip(full);
}

void TfmBatch::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    showDestination();
}

void TfmBatch::browse() {
    const QString dir = QFileDialog::getExistingDirectory(
        this, "Destination folder for Batch renders",
        QString::fromStdString(m_settings.Picture.BatchPictureDir.string()));
    if (!dir.isEmpty()) setDestination(dir.toStdString());
}

// Returns the chosen files, or an empty list on cancel, in which case returnHere keeps the
// caller's value.
QStringList TfmBatch::pickWithDialog(QWidget* parent, const QString& folder, bool& returnHere, const QString& home) {
    QFileDialog dialog(parent, "Files for batch render", folder, "Kel parameter files (*.kep)");
    // Qt's own dialog is needed because the check box below is put into its layout, which a native
    // dialog does not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // "Home" in the side bar goes to UserHome.
    QList<QUrl> side = dialog.sidebarUrls();
    side.prepend(QUrl::fromLocalFile(home));
    dialog.setSidebarUrls(side);
    auto* returnBox = new QCheckBox("Return here next time", &dialog);
    returnBox->setObjectName("cbReturnHere");
    returnBox->setChecked(returnHere);
    // The box goes into a new row under the existing ones, and the span of -1 stretches it to the
    // right edge. The cast gives null if the layout is not a grid, and the box is then left out of
    // the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(returnBox, grid->rowCount(), 0, 1, -1);
    if (dialog.exec() != QDialog::Accepted) return {};
    returnHere = returnBox->isChecked();
    return dialog.selectedFiles();
}

// Runs for the user's clicks only, as the code that moves this toggle itself blocks its signals.
void TfmBatch::batchToggled(bool on) {
    if (!on) {
        // Released by the user: the render window stops the batch.
        m_sbBatchOpen->setText("Select Files...");
        // m_running is cleared before the signal goes out, so a receiver that asks batchRunning()
        // already gets false.
        const bool wasRunning = m_running;
        m_running = false;
        m_sbAutosave->setEnabled(true);
        if (wasRunning) Q_EMIT batchCancelled();
        return;
    }
    const QString folder = QString::fromStdString(m_settings.Picture.BatchParamDir.string());
    // Kel.ini lives in UserHome.
    const fs::path userHome =
        m_settings.File.empty() ? m_settings.Main.UserParamDir : m_settings.File.parent_path();
    // With no settings file path, the user's parameter folder serves as home.
    const QString home = QString::fromStdString(userHome.string());
    bool returnHere = true;
    const QStringList files = m_pickFiles ? m_pickFiles(this, folder, returnHere)
                                          : pickWithDialog(this, folder, returnHere, home);
    if (files.isEmpty()) {
        // Nothing was picked, but the click has already pressed the button. It is raised with
        // signals blocked, since otherwise this method would be entered again with false.
        const QSignalBlocker block(m_sbBatchOpen);
        m_sbBatchOpen->setChecked(false);
        m_running = false;
        m_sbAutosave->setEnabled(true);
        return;
    }
    m_running = true;
    // A batch and an armed autosave exclude each other: the autosave toggle is raised without a
    // signal, then disabled until the batch ends or is cancelled.
    releaseAutosave();
    m_sbAutosave->setEnabled(false);
    m_sbBatchOpen->setText("Cancel batch");
    // The folder of the first file becomes the next starting folder: /a/b/x.kep stores /a/b. With
    // the box unticked the old folder stays.
    if (returnHere) m_settings.Picture.BatchParamDir = fs::path(files.front().toStdString()).parent_path();
    // Emitted last, when the state is complete: a receiver that cannot start may call resetBatch()
    // from its slot, and nothing here overwrites that.
    Q_EMIT batchRequested(files);
}

void TfmBatch::resetBatch() {
    m_running = false;
    // The blocked signal keeps batchToggled(false) from running, so the caption and the autosave
    // button have to be restored here.
    const QSignalBlocker block(m_sbBatchOpen);
    m_sbBatchOpen->setChecked(false);
    m_sbBatchOpen->setText("Select Files...");
    m_sbAutosave->setEnabled(true);
}

void TfmBatch::releaseAutosave() {
    const QSignalBlocker block(m_sbAutosave);
    m_sbAutosave->setChecked(false);
}

}  // namespace kel
