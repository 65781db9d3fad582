#pragma once

// TfmBatch, " Batch Render": picture type, destination folder and log option for the
// render window's batch, the list of parameter files to render, and "Autosave next
// render". It owns no render: it tells the render window what the user chose.

#include "persistence/settings.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kel {

class TfmBatch : public QDialog {
    Q_OBJECT
public:
    // Reads and writes the batch keys of settings.Picture.
    explicit TfmBatch(TKelSettings& settings, QWidget* parent = nullptr);

    std::filesystem::path destination() const;
    int typeIndex() const;  // into kBatchExtensions
    bool saveLog() const;
    bool alphaMask() const;
    bool autosaveArmed() const;
    bool batchRunning() const;

    // The render window ended the batch: the toggle comes back up without telling it again.
    void resetBatch();
    // Disarms autosave and releases its toggle (without a signal).
    void releaseAutosave();
    // Sets the destination folder (as the folder dialog does).
    void setDestination(const std::filesystem::path& folder);

    // How files are picked; the default shows the open dialog "Files for batch render".
    // Tests replace it.
    using TFilePicker = std::function<QStringList(QWidget* parent, const QString& folder, bool& returnHere)>;
    void setFilePicker(TFilePicker picker) { m_pickFiles = std::move(picker); }

Q_SIGNALS:
    // The user chose files for a batch; the render window starts it.
    void batchRequested(const QStringList& files);
    // The user cancelled the running batch.
    void batchCancelled();
    // The user pressed or released "Autosave next render". The render window checks
    // that the parameters are saved and calls releaseAutosave() when it cannot arm.
    void autosaveToggled(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void batchToggled(bool on);
    void browse();
    void showDestination();
    static QStringList pickWithDialog(QWidget* parent, const QString& folder, bool& returnHere, const QString& home);

    TKelSettings& m_settings;
    QLineEdit* m_edDestination;
    QComboBox* m_cboFiletype;
    QCheckBox* m_cbSaveLog;
    QCheckBox* m_cbEnableAlphaMask;
    QPushButton* m_sbBatchOpen;
    QPushButton* m_sbAutosave;
    TFilePicker m_pickFiles;
    bool m_running = false;
};

}  // namespace kel
