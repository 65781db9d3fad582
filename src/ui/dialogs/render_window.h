#pragma once

// TfmKelPic, "Kel Render": renders the current parameters at any size with
// anti-aliasing, optionally with an alpha mask for hidden regions or as a depth map,
// shows progress and the time left, shows the finished picture scaled, saves it, and runs
// batches of parameter files (with the batch dialog TfmBatch).
//
//   auto* render = new TfmKelPic(session, document, settings, mainWindow);
//   render->setHooks({...});          // what it needs to know about the parameter file
//   ... the owner of the session's listener hands it the final render's events:
//   render->handleRenderEvent(e);     // on the window's thread, or
//   render->listener()(e);            // from any thread (queued to the window's thread)
//
// While it renders, the preview is stopped and the owner must not start it
// (rendering() is true); renderEnded() says when it may again.

#include "persistence/settings.h"
#include "render/render_events.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace kel {

class TKelDraw;
struct TKelDocument;
class TBatchrender;
class TfmBatch;
class TPictureView;

// What the render window asks of the main window.
struct TRenderWindowHooks {
    std::function<bool()> ParametersSaved;                   // no change since the last save
    std::function<std::filesystem::path()> ParameterFile;    // the file last saved or opened
    std::function<bool()> SaveParametersAs;                  // "Save Parameter File As"; true when saved
};

class TfmKelPic : public QDialog {
    Q_OBJECT
public:
    // The session and the document must outlive the window; the document is read at the
    // start of each render. Reads its keys of settings.Picture now, writes them back when
    // destroyed.
    TfmKelPic(TKelDraw& session, const TKelDocument& document, TKelSettings& settings, QWidget* parent = nullptr);
    ~TfmKelPic() override;

    void setHooks(TRenderWindowHooks hooks) { m_hooks = std::move(hooks); }

    // Final render events (others are ignored), on this window's thread.
    void handleRenderEvent(const TRenderEvent& e);
    // The same from any thread; safe to call even after the window is gone.
    TRenderListener listener() const;

    bool rendering() const { return m_state != TState::Idle; }
    bool batchRunning() const { return m_batch != nullptr; }
    // The sbMask button follows the document's hidden regions; call after they change.
    void updateMaskButton();

    // Saves the render picture as `file` with type 1 BMP, 2 JPEG, 3 PSD, 4 PNG (the
    // extension is forced to the type). All or nothing; a failure is shown and keeps any
    // older file intact. Remembers folder, type and name.
    bool savePictureTo(const QString& file, int type);
    // The batch dialog, created on first use.
    TfmBatch* batchDialog();
    // The displayed picture (for tests and the clipboard).
    QImage displayedImage() const;
    double zoom() const;

    // The texts of the status bar panels.
    QString progressText() const;
    QString timeText() const;
    QString remainingText() const;

public Q_SLOTS:
    void startRender();
    // "Stop" while rendering, "Resume" after a stop.
    void stopOrResume();
    void savePicture();
    void startBatch(const QStringList& files);
    void stopBatch();

Q_SIGNALS:
    void renderStarted();
    void renderEnded(bool complete);
    // Render progress in percent, at most about once a second (for the main window's title).
    void progressChanged(double percent);
    void showMainRequested();
    // A picture was saved by autosave or by the batch.
    void pictureSaved(const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TState { Idle, Rendering, Stopping };

    void buildUi();
    void readSettings();
    void writeSettings();
    void setRenderingUi(bool on);
    void begin(const TKelDocument& doc, bool batch);
    void onProgress(double percent, bool force);
    void onDone(const TRenderDone& done);
    void showPicture();
    void fitZoom();
    void setZoom(double z);
    void zoomIn();
    void zoomOut();
    void clearPicture();
    void copyPicture();
    void widthChanged(int w);
    void heightChanged(int h);
    void recentSizeChosen(int index);
    void rememberSize(int w, int h);
    void fillRecentSizes();
    void autosaveToggled(bool on);
    void autosave();
    void batchStep();
    void endBatch();
    void showWarning(const QString& text);

    TKelDraw& m_session;
    const TKelDocument& m_doc;
    TKelSettings& m_settings;
    TRenderWindowHooks m_hooks;

    struct TGate {
        std::mutex Mutex;
        TfmKelPic* Target = nullptr;
    };
    std::shared_ptr<TGate> m_gate;

    TState m_state = TState::Idle;
    bool m_canResume = false;
    bool m_renderAlpha = false;     // the last render carries an alpha plane
    bool m_batchRender = false;     // the running render belongs to the batch
    QElapsedTimer m_sinceProgress;  // throttles progress to one update per 950 ms
    int m_progressUpdates = 0;
    std::unique_ptr<TBatchrender> m_batch;
    QString m_lastSaveName;
    QString m_lastMessage;

    QSpinBox* m_seWidth;
    QSpinBox* m_seHeight;
    QToolButton* m_sbKeepProportions;
    QComboBox* m_cboRecentSize;
    QToolButton* m_sbCropRender;
    QToolButton* m_sbMask;
    QComboBox* m_cboAASamples;
    QToolButton* m_sbRenderOptions;
    QFrame* m_options;
    QSpinBox* m_dseRendThreads;
    QCheckBox* m_cbDepthMap;
    QCheckBox* m_cbNormalize;
    QCheckBox* m_cbInvert;
    QPushButton* m_btnRender;
    QPushButton* m_btnResume;
    QToolButton* m_sbClearPic;
    QPushButton* m_btnSavePic;
    QPushButton* m_btnCopyClipboard;
    QToolButton* m_sbBatch;
    QPushButton* m_btnMain;
    QScrollArea* m_scroll;
    TPictureView* m_view;
    QLabel* m_lblProgress;
    QLabel* m_lblTime;
    QLabel* m_lblRemaining;
    QLabel* m_lblZoom;
    TfmBatch* m_fmBatch = nullptr;
};

}  // namespace kel
