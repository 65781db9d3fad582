#pragma once

// TfmKel, the main window: the tool panel, the progressive preview with its gestures,
// the thumbnail (the picture's small copy, or the Julia explorer), the tab pane. It owns
// the document the user edits and the render session; the session's events arrive on
// the window's thread through queued calls, so nothing here waits for a render.

#include "model/document.h"
#include "render/render_events.h"
#include "render/render_session.h"
#include "ui/undo_history.h"
#include "ui/window_settings.h"

#include <QImage>
#include <QMainWindow>
#include <QPoint>

#include <chrono>
#include <filesystem>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace kel {

class TParameterPages;
struct TSpotStore;
class TPreviewArea;
class TThumbArea;
class TfmSampleRender;
struct TControlDesc;

// Commands the window offers but other libraries carry out (the render window, the batch
// dialog, the preferences dialog). Unset ones say that they are not available.
struct TWindowCommands {
    std::function<void(QWidget* parent)> render, batch, preferences;
    // Final render events, on the window's thread, for the render window.
    std::function<void(const TRenderEvent& e)> renderEvent;
    // True while a final render owns the session: the preview waits.
    std::function<bool()> rendering;
};

struct TWindowOptions {
    std::shared_ptr<TWindowSettingsStore> settings;  // null: defaults kept in memory
    TUserPrompts prompts = TUserPrompts::standard();
    TWindowCommands commands;
    int threads = 0;             // 0: the processor count
    bool commandLineFile = false;  // started with a file: stays in the file's mode
    std::filesystem::path userHome;  // empty: the user's data folder
    // Where the system preset files are (KelSystem.kec, ...); empty: the program's
    // system folders.
    std::filesystem::path systemDir;
};

class TfmKel : public QMainWindow {
    Q_OBJECT

public:
    explicit TfmKel(TWindowOptions options = {}, QWidget* parent = nullptr);
    ~TfmKel() override;

    // --- the document ---
    const TKelDocument& document() const { return m_doc; }
    bool parametersSaved() const { return m_doc == m_savedDoc && !viewPending(); }
    QString titleBase() const { return m_titleBase; }
    // The parameter file last opened or saved, empty for none.
    QString parameterFile() const { return m_paramFile; }
    // Replaces the document as an open would (no question asked): true when applied.
    bool loadParamFile(const QString& path);
    bool saveParamFile(const QString& path);

    // --- file commands ---
    void newProject();
    void openParams();
    void reopenRecent(int index);
    void saveParamsAs();
    void quickSave();
    void copyParams(bool formulaInfo = false);
    void pasteParams();
    void undo();
    void redo();
    // An editor dialog that made a run of edits closed; when cancelled, the run's undo
    // step is undone and forgotten (nothing to redo).
    void endEditRun(bool cancelled);
    QStringList recentFiles() const { return m_settings.Recentpars; }

    // --- preview ---
    void restartPreview();  // now
    // A final render ended: a restart that waited for it runs now.
    void renderEnded();
    // The preferences were changed in the settings store (and applied to the session):
    // the window takes the new values, sizes and layout.
    void preferencesChanged();
    void requestRestart();  // on the next preview timer tick
    void recolour();
    void switchJuliaMandel();  // the "Julia/Mandelbrot" button
    bool mandelCacheShown() const { return m_cacheShown; }
    bool previewComplete() const { return m_previewComplete; }
    // The preview picture as the window paints it (the cached one while it is shown).
    QImage previewImage() const;
    QImage thumbImage() const;
    int previewWidth() const { return m_w; }
    int previewHeight() const { return m_h; }
    TPreviewArea* previewArea() const { return m_preview; }
    TKelDraw& session() { return *m_session; }
    TfmSampleRender* sampler() const { return m_sampler; }
    QString statusText() const;
    // Number of preview starts, for tests that check a gesture started nothing.
    int previewStarts() const { return m_previewStarts; }
    int recolourStarts() const { return m_recolourStarts; }
    bool restartPending() const { return m_restartPending; }
    // The pending restart keeps the Mandelbrot cache.
    bool juliaOnlyRestart() const { return m_juliaOnly && !m_fullRestart; }

    // --- parameter controls ---
    // A user edit of a control: records the undo entry (one for a run of edits of one
    // control), writes the parameter with the row's conversion and propagates it.
    void controlEdited(const TControlDesc& d, long double value, const QObject* source);
    TParameterPages* parameterPages() const { return m_pages; }
    // A formula chosen from the formula menu; "Reset view".
    void chooseFormula(int formulaId);
    void resetView();
    // A view value edited but not yet applied (0 zoom, 1 centre x, 2 centre y, 3 angle):
    // the view changes when the preview restarts.
    std::optional<long double> pendingView(int index) const;
    bool viewPending() const;
    // Critical point searches the engine reported since the window opened.
    int criticalPointSearches() const { return m_critSearches; }
    const TUndoHistory& history() const { return m_history; }

    // Region visibility, the inspector, the overlays.
    const TGridSettings& grid() const { return m_settings.Grid; }
    void setGrid(const TGridSettings& g);

    // Called by the preview and thumbnail areas.
    void paintPreview(class QPainter& p, const QRect& target);
    void paintThumb(class QPainter& p, const QRect& target);
    void previewPress(QPoint pic, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void previewMove(QPoint pic, Qt::KeyboardModifiers mods, QPoint global);
    void previewRelease(QPoint pic, Qt::KeyboardModifiers mods);
    void previewWheel(QPoint pic, double notches);
    void previewEnter();
    void previewLeave();
    bool previewKey(int key);

Q_SIGNALS:
    void previewFinished();  // a complete preview has been painted
    void coarsePassShown();  // the first coarse pass after a start has been painted

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildUi();
    QWidget* buildToolPanel();
    void applySettingsToUi();
    void saveSettings();
    void onRenderEvent(const TRenderEvent& e);
    void onPreviewDone(const TPreviewDone& e);
    void progressTick();
    void coarseTick();
    void updateProgress(int64_t done);
    void updateRegionCounts(const TRegionStats& s);
    void rebuildThumbnail();
    void updateTitle();
    void setTitleBase(const QString& t);
    void addToRecent(const QString& path);
    // Records the state before a change of `groups`; `control` and `mergeable` let a run
    // of edits of one text field share one entry.
    void pushUndo(const QString& what, int groups = 14, const QObject* control = nullptr, bool mergeable = false);
    void dropLastUndo();
    void updateUndoButtons();
    // After undo, redo or a restored snapshot of `groups`: refill and restart or recolour
    // as the change requires (`before` is the document before it).
    void afterGroupsRestored(int groups, const TKelDocument& before);
    void applyPendingView();
    // The memory spot grids of the three pages and what they do (main_window_spots.cpp).
    void buildMemorySpots();
    void restoreLightingSpot(int cell);
    // Default colour scheme `cell` from the colour presets' "Default" section; records
    // an undo entry when the user chose it.
    void applyDefaultColour(int cell, bool record);
    std::filesystem::path colourPresetFile(bool personal) const;
    // The document with the pending view values applied as the restart will apply them.
    TKelDocument withPendingView() const;
    // The Mandelbrot panel from the fractal the preview runs with.
    void updateCritPanel();
    void afterDocumentReplaced();  // refresh controls and restart
    bool confirmDiscard(const QString& text);
    void showTempHint(const QString& text);
    void applyZoom(Extended zoom);
    void zoomToScale();
    void applyAutoLowBail();
    void switchModes(bool fromExplorer);
    void cacheMandelPreview();
    void startExplorer();
    void stopExplorer();
    void updateViewLabel();
    void updateModeUi();
    void setExploreMode(bool on);
    QString generatedName() const;
    QString formulaInfoText() const;
    QString formulaCaption() const;
    std::filesystem::path userHome() const;
    QImage pictureImage(const TFastBMP& bmp) const;
    bool interiorInUse() const;
    bool finalRendering() const;

    TWindowOptions m_options;
    std::shared_ptr<TWindowSettingsStore> m_store;
    TWindowSettings m_settings;
    std::unique_ptr<TKelDraw> m_session;

    TKelDocument m_doc, m_savedDoc;
    QString m_titleBase = "Untitled";
    QString m_paramFile;
    TUndoHistory m_history;
    std::array<std::optional<long double>, 4> m_pendingView;
    int m_critSearches = 0;
    int32_t m_lastMeanZIter = 1;  // SetMeanZIter of the last pass

    // Preview geometry.
    int m_w = 800, m_h = 600, m_tw = 200, m_th = 150;
    TViewRect m_region;
    int64_t m_regionPixels = 1;

    // Preview state.
    bool m_previewComplete = false;
    bool m_restartPending = false;
    bool m_restartWaiting = false;  // skipped while a final render ran
    bool m_juliaOnly = false;
    bool m_fullRestart = false;  // an edit since the last start changed the Mandelbrot picture
    int m_recolourStarts = 0;
    int32_t m_startLimit = 0, m_doneLimit = 0, m_doneMaxCount = 0;  // the iterations rule
    bool m_switching = false;
    bool m_waitCoarse = false;
    int m_previewStarts = 0;
    int64_t m_progressDone = 0;
    double m_degree = 2.0;
    bool m_formulaValid = true;
    std::chrono::steady_clock::time_point m_startTime, m_lastThumbPaint, m_lastWheel;
    TFastBMP m_thumbPicture;  // the picture thumbnail, rebuilt from the preview
    mutable TFastBMP m_previewCopy;  // what the window last copied of the preview picture
    mutable TFastBMP m_explorerCopy;  // ... and of the explorer's thumbnail
    bool m_thumbFromExplorer = false;

    // Mandelbrot cache.
    QImage m_cacheImage;
    TViewParams m_cacheView;
    int64_t m_cacheProgress = 0;
    bool m_cacheComplete = false;
    bool m_cacheExists = false, m_cacheShown = false;
    bool m_cacheRestarted = false;  // a pass started since the cache was put on screen
    QStringList m_cacheCounts;
    Extended m_otherZoom = 0;

    // Gestures.
    bool m_dragging = false;
    bool m_ctrlDrag = false, m_altDrag = false;
    QPoint m_dragStart, m_dragLast;
    int m_rx = 0, m_ry = 0;
    Extended m_zoomAtPress = 0;
    QPoint m_lastMouse;
    bool m_mouseOverExplore = false;
    Extended m_explorerRe = 0, m_explorerIm = 0;
    bool m_exploreAgain = false;
    double m_explorePrecisionFactor = 1.0;
    bool m_jumpFromExplorer = false;
    std::unique_ptr<TSpotStore> m_spots;

    // Widgets (object names are the documented control names).
    TPreviewArea* m_preview = nullptr;
    TParameterPages* m_pages = nullptr;
    TThumbArea* m_thumb = nullptr;
    TfmSampleRender* m_sampler = nullptr;  // created on the first right-click
    QTabWidget* m_pgMain = nullptr;
    QProgressBar* m_pbProgress = nullptr;
    QLabel *m_txtProgress = nullptr, *m_lblProgIters = nullptr;
    QLabel *m_lblPxInset = nullptr, *m_lblPxExt = nullptr, *m_lblPxInt = nullptr, *m_lblPxOT = nullptr;
    QLabel *m_lblExplorerC = nullptr, *m_lblExpBasins = nullptr, *m_lblPreviewBasins = nullptr;
    QLabel *m_lblInvalidPars = nullptr, *m_txtMandelmode = nullptr, *m_lblView = nullptr;
    QLabel* m_statusLabel = nullptr;
    QToolButton *m_sbCrosshairs = nullptr, *m_sbInspector = nullptr;
    QToolButton *m_sbInsetVis = nullptr, *m_sbExtVis = nullptr, *m_sbIntVis = nullptr;
    QToolButton* m_btnOpenRecentParams = nullptr;
    QCheckBox *m_cbExploreMode = nullptr, *m_cbExploreAutozoom = nullptr, *m_cbFastMandel = nullptr;
    QCheckBox* m_cbAutoLowBail = nullptr;
    QDoubleSpinBox *m_dfeExploreZoom = nullptr, *m_dfeExplorePrecision = nullptr;
    QAction *m_actUndo = nullptr, *m_actRedo = nullptr;
    QTimer *m_tmrPreview = nullptr, *m_tmrPreviewProgress = nullptr, *m_tmrThumbnail = nullptr;
    QTimer *m_tmrTempHint = nullptr, *m_tmrCoarse = nullptr;
    bool m_tempHint = false;
    int m_updateLock = 0;
};

}  // namespace kel
