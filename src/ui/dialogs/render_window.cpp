/*
 * Runs final renders from a dialog and shows, saves or copies the resulting picture. Render
 * reports enter through the function listener() returns, are queued to the window, and
 * handleRenderEvent turns them into progress text or the end of a render. m_state guards nearly
 * every action: it leaves Idle before a render is started or resumed, may pass through Stopping,
 * and onDone returns it to Idle. Single renders and batches share begin() and onDone(), and a
 * batch moves on by posting batchStep after each finished item. Settings are read on construction
 * and written back on destruction.
 */
#include "render/render_session.h"
#include "jobs/batch.h"
#include "jobs/batch_render.h"
#include "model/document.h"
#include "render/anti_alias.h"

#include "dialogs/render_window.h"

#include "dialogs/batch_dialog.h"
#include "dialogs/picture_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace kel {

namespace fs = std::filesystem;

namespace {

// Range of both size boxes. A side computed by the keep-ratio handlers is also held to it, because
// QSpinBox::setValue clamps: 64000 becomes 32000.
constexpr int kMinSide = 80, kMaxSide = 32000;
constexpr const char* kCaption = "Kel Render";
// The save dialog's types, in the order of its filter (1-based as stored).
constexpr const char* kSaveFilters[4] = {"Bitmap files (*.bmp)", "Jpeg files (*.jpg)", "Photoshop Files (*.psd)",
                                         "PNG files (*.png)"};
// Parallel to kSaveFilters and kSaveTypes, indexed by the stored type minus one: type 2 gives
// index 1, so the Jpeg filter, ".jpg" and TPictureType::Jpeg. A new type must be added to all
// three arrays and to the clamps to 1..4 in the save methods.
constexpr const char* kSaveExtensions[4] = {".bmp", ".jpg", ".psd", ".png"};
constexpr TPictureType kSaveTypes[4] = {TPictureType::Bmp, TPictureType::Jpeg, TPictureType::Psd, TPictureType::Png};
// Inclusive limit on width times height: 2400x1800 is exactly 4,320,000 pixels and is still
// copied.
constexpr qint64 kMaxClipboardPixels = 4'320'000;

// Makes a deep copy, so the displayed image doesn't change when the session's picture is written
// again.
QImage toImage(const TFastBMP& bmp) {
    const int w = bmp.Width(), h = bmp.Height();
    QImage img(w, h, QImage::Format_BGR888);
    // QImage is null for a zero-sized picture or when its memory can't be allocated; there are
    // then no scan lines to copy into.
    if (img.isNull()) return img;
    // Rows are stored bottom-up.
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), bmp.ScanLine(h - 1 - y), static_cast<size_t>(w) * 3);
    return img;
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from the Render button.
    b->setAutoDefault(false);
    return b;
}

QLabel* panel(QStatusBar* bar, const char* name, const QString& text, int stretch) {
    auto* l = new QLabel(text, bar);
    l->setObjectName(name);
    // Reserves room for the caption plus a long sample value, so the panels don't shift as the
    // numbers grow during a render.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(text + "0:00:00:00 100.000% "));
    bar->addWidget(l, stretch);
    return l;
}

}  // namespace

// The destructor still uses the session and the settings, so both must outlive the window.
TfmKelPic::TfmKelPic(TKelDraw& session, const TKelDocument& document, TKelSettings& settings, QWidget* parent)
    : QDialog(parent), m_session(session), m_doc(document), m_settings(settings), m_gate(std::make_shared<TGate>()) {
    setObjectName("fmKelPic");
    setWindowTitle(kCaption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // Must come before readSettings, which fills the widgets created here.
    buildUi();
    readSettings();
    // Set last, so that no report can be posted to a window whose widgets don't exist yet.
    m_gate->Target = this;
}

TfmKelPic::~TfmKelPic() {
    {
        // Waits for a listener call that is just posting to this window; calls after this block
        // find no target and drop their report.
        std::lock_guard lock(m_gate->Mutex);
        m_gate->Target = nullptr;
    }
    // The gate is already closed, so no done report will come back to end the batch. That is why
    // the batch is finished directly here instead of through onDone and endBatch.
    if (m_state != TState::Idle) m_session.stopFinalRender();
    if (m_batch) m_batch->finish(std::time(nullptr));
    writeSettings();
}

TRenderListener TfmKelPic::listener() const {
    // The returned function holds its own share of the gate, not of the window, so it may be
    // called after the window has gone.
    std::shared_ptr<TGate> gate = m_gate;
    return [gate](const TRenderEvent& e) {
        // Other kinds of events are dropped before the lock is taken, and so never reach the
        // window's event queue.
        if (!std::holds_alternative<TRenderProgress>(e) && !std::holds_alternative<TRenderRow>(e) &&
            !std::holds_alternative<TRenderDone>(e))
            return;
        // Held across the post, so the window can't be destroyed between the test of Target and
        // invokeMethod. The connection is queued, which means the handler runs later from the
        // event loop and not under this lock.
        std::lock_guard lock(gate->Mutex);
        // A window deleted before the call is delivered drops it with its other posted events.
        if (TfmKelPic* target = gate->Target)
            QMetaObject::invokeMethod(target, [target, e] { target->handleRenderEvent(e); }, Qt::QueuedConnection);
    };
}

// ---- building ----

void TfmKelPic::buildUi() {
    m_seWidth = new QSpinBox(this);
    m_seWidth->setObjectName("seWidth");
    m_seWidth->setRange(kMinSide, kMaxSide);
    m_seWidth->setValue(640);
    m_seWidth->setToolTip("Width of the picture in pixels");
    m_seHeight = new QSpinBox(this);
    m_seHeight->setObjectName("seHeight");
    m_seHeight->setRange(kMinSide, kMaxSide);
    m_seHeight->setValue(480);
    m_seHeight->setToolTip("Height of the picture in pixels");
    for (QSpinBox* s : {m_seWidth, m_seHeight}) {
        // valueChanged then fires when an entry is finished, not per digit. Typing 1024 with the
        // ratio kept would otherwise also compute a height for 102.
        s->setKeyboardTracking(false);
        s->setAccelerated(true);
    }
    m_sbKeepProportions = toolButton(this, "sbKeepProportions", "Keep ratio", "Keep proportions from current picture", true);
    m_cboRecentSize = new QComboBox(this);
    m_cboRecentSize->setObjectName("cboRecentSize");
    m_cboRecentSize->setToolTip("Recently used sizes (Delete removes the selected one)");
    // Lets eventFilter see the Delete key before the combo box does.
    m_cboRecentSize->installEventFilter(this);
    m_sbCropRender = toolButton(this, "sbCropRender", "Crop", "Crop Render when aspect ratio differs from preview", true);
    m_sbMask = toolButton(this, "sbMask", "Alpha mask", "Render with Alpha Mask for hidden regions", true);
    m_cboAASamples = new QComboBox(this);
    m_cboAASamples->setObjectName("cboAASamples");
    m_cboAASamples->setToolTip("Anti-aliasing");
    // The order of kAAModes matters: the item index is passed on unchanged as AAMode and stored as
    // AASetting.
    for (const TAAMode& m : kAAModes) m_cboAASamples->addItem(m.Text);
    m_sbRenderOptions = toolButton(this, "sbRenderOptions", "More options...", "Threads and depth map", true);

    m_options = new QFrame(this);
    m_options->setObjectName("paRenderOptions");
    m_options->setFrameShape(QFrame::StyledPanel);
    m_dseRendThreads = new QSpinBox(m_options);
    m_dseRendThreads->setObjectName("dseRendThreads");
    // The detected processor count is both the upper limit and the initial value.
    m_dseRendThreads->setRange(1, DetectProcessorCount());
    m_dseRendThreads->setValue(DetectProcessorCount());
    m_cbDepthMap = new QCheckBox("Render Depth Map", m_options);
    m_cbDepthMap->setObjectName("cbDepthMap");
    m_cbNormalize = new QCheckBox("Normalize", m_options);
    m_cbNormalize->setObjectName("cbNormalize");
    m_cbNormalize->setChecked(true);
    m_cbInvert = new QCheckBox("Invert", m_options);
    m_cbInvert->setObjectName("cbInvert");
    auto* optionsRow = new QHBoxLayout(m_options);
    optionsRow->addWidget(new QLabel("Threads:", m_options));
    optionsRow->addWidget(m_dseRendThreads);
    optionsRow->addSpacing(12);
    optionsRow->addWidget(m_cbDepthMap);
    optionsRow->addWidget(m_cbNormalize);
    optionsRow->addWidget(m_cbInvert);
    optionsRow->addStretch(1);
    // Hidden until "More options..." is toggled, but its values go into a render request whether
    // it is visible or not.
    m_options->setVisible(false);

    m_btnRender = pushButton(this, "btnRender", "Render");
    m_btnRender->setDefault(true);
    // One button for two actions: setRenderingUi changes the caption between Stop and Resume, and
    // stopOrResume picks the action from m_state.
    m_btnResume = pushButton(this, "btnResume", "Stop");
    m_btnResume->setEnabled(false);
    m_sbClearPic = toolButton(this, "sbClearPic", "Clear", "Clear the picture", false);
    m_btnSavePic = pushButton(this, "btnSavePic", "Save Picture...");
    m_btnSavePic->setToolTip("Save the picture (Ctrl+S)");
    m_btnCopyClipboard = pushButton(this, "btnCopyClipboard", "Copy");
    m_btnCopyClipboard->setToolTip("Copy the picture to the clipboard");
    m_sbBatch = toolButton(this, "sbBatch", "Batch rendering...", "Render lists of parameter files, or autosave the next render", false);
    m_btnMain = pushButton(this, "btnMain", "Main");
    m_btnMain->setToolTip("Show the main window");

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel("Width:", this));
    sizeRow->addWidget(m_seWidth);
    sizeRow->addWidget(new QLabel("Height:", this));
    sizeRow->addWidget(m_seHeight);
    sizeRow->addWidget(m_sbKeepProportions);
    sizeRow->addWidget(m_cboRecentSize);
    sizeRow->addSpacing(8);
    sizeRow->addWidget(m_cboAASamples);
    sizeRow->addWidget(m_sbCropRender);
    sizeRow->addWidget(m_sbMask);
    sizeRow->addWidget(m_sbRenderOptions);
    sizeRow->addStretch(1);
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(m_btnRender);
    actionRow->addWidget(m_btnResume);
    actionRow->addWidget(m_sbClearPic);
    actionRow->addSpacing(8);
    actionRow->addWidget(m_btnSavePic);
    actionRow->addWidget(m_btnCopyClipboard);
    actionRow->addSpacing(8);
    actionRow->addWidget(m_sbBatch);
    actionRow->addStretch(1);
    actionRow->addWidget(m_btnMain);

    // Created without a parent because QScrollArea::setWidget takes ownership of it.
    m_view = new TPictureView;
    m_view->setObjectName("imgRender");
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("sbxRender");
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setMinimumSize(320, 200);

    auto* status = new QStatusBar(this);
    status->setObjectName("statRender");
    // The dialog has its own size grip, so the status bar's would be a second one.
    status->setSizeGripEnabled(false);
    m_lblProgress = panel(status, "lblProgress", "Progress: ", 1);
    m_lblTime = panel(status, "lblTime", "Time: ", 1);
    m_lblRemaining = panel(status, "lblRemaining", "Remaining:", 1);
    m_lblZoom = panel(status, "lblZoom", "Zoom (Ctrl +, -, 0):", 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(sizeRow);
    layout->addWidget(m_options);
    layout->addLayout(actionRow);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(status);

    TFastBMP& pic = m_session.finalRender().Picture;
    // A picture left in the session by an earlier render is shown at once. While a render is
    // running the view stays empty until onDone fetches the picture.
    if (!m_session.finalRender().running() && !pic.Empty()) m_view->setImage(toImage(pic));

    // Connected after the initial values are set, so building the window doesn't trigger the size
    // handlers.
    connect(m_seWidth, &QSpinBox::valueChanged, this, &TfmKelPic::widthChanged);
    connect(m_seHeight, &QSpinBox::valueChanged, this, &TfmKelPic::heightChanged);
    connect(m_cboRecentSize, &QComboBox::activated, this, &TfmKelPic::recentSizeChosen);
    connect(m_sbRenderOptions, &QToolButton::toggled, m_options, &QWidget::setVisible);
    connect(m_btnRender, &QPushButton::clicked, this, &TfmKelPic::startRender);
    connect(m_btnResume, &QPushButton::clicked, this, &TfmKelPic::stopOrResume);
    connect(m_sbClearPic, &QToolButton::clicked, this, &TfmKelPic::clearPicture);
    connect(m_btnSavePic, &QPushButton::clicked, this, &TfmKelPic::savePicture);
    connect(m_btnCopyClipboard, &QPushButton::clicked, this, &TfmKelPic::copyPicture);
    connect(m_sbBatch, &QToolButton::clicked, this, [this] {
        TfmBatch* b = batchDialog();
        b->show();
        b->raise();
        b->activateWindow();
    });
    connect(m_btnMain, &QPushButton::clicked, this, [this] {
        if (QWidget* p = parentWidget()) {
            p->show();
            p->raise();
            p->activateWindow();
        }
        Q_EMIT showMainRequested();
    });
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        // The button is disabled during a render, and this test makes Ctrl+S follow it.
        if (m_btnSavePic->isEnabled()) savePicture();
    });
    // Ctrl+= is accepted as well, since plus shares that key on many keyboards and would need
    // Shift.
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, &TfmKelPic::zoomIn);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this), &QShortcut::activated, this, &TfmKelPic::zoomOut);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this), &QShortcut::activated, this, [this] { setZoom(1); });
}

void TfmKelPic::readSettings() {
    const TPictureSettings& p = m_settings.Picture;
    // The stored number may not fit the list, for example 9 with fewer modes; clamping selects the
    // nearest valid entry.
    m_cboAASamples->setCurrentIndex(std::clamp(p.AASetting, 0, kAAModeCount - 1));
    m_sbCropRender->setChecked(p.CropRender);
    fillRecentSizes();
    // A width or height of zero or less counts as no stored size.
    if (p.Width > 0 && p.Height > 0) {
        resize(p.Width, p.Height);
    } else {
        resize(900, 700);
    }
    int left = p.Left, top = p.Top;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect d = screen->availableGeometry();
        KeepOnDesktop(left, top, {d.left(), d.top(), d.width(), d.height()});
        resize(std::min(width(), d.width()), std::min(height(), d.height()));
    }
    // A stored position of 0,0 counts as never stored, and placement is left to the window system.
    if (p.Left != 0 || p.Top != 0) move(left, top);
    // Maximized only after sizing and moving, so that restoring the window returns to the stored
    // size and place.
    if (p.WindowState == 1) setWindowState(Qt::WindowMaximized);
    updateMaskButton();
}

void TfmKelPic::writeSettings() {
    TPictureSettings& p = m_settings.Picture;
    // A maximized window's geometry fills the screen. Storing its normal geometry instead keeps
    // the size to restore to in the next session.
    const QRect g = (windowState() & Qt::WindowMaximized) ? normalGeometry() : geometry();
    if (g.isValid()) {
        p.Left = g.left();
        p.Top = g.top();
        p.Width = g.width();
        p.Height = g.height();
    }
    p.WindowState = (windowState() & Qt::WindowMaximized) ? 1 : 0;
    p.AASetting = m_cboAASamples->currentIndex();
    p.CropRender = m_sbCropRender->isChecked();
}

// Items are added in the order of RecentSizes, so a combo index can be used directly as an index
// into that vector.
void TfmKelPic::fillRecentSizes() {
    const QSignalBlocker block(m_cboRecentSize);
    m_cboRecentSize->clear();
    for (const TRecentSize& s : m_settings.Picture.RecentSizes)
        m_cboRecentSize->addItem(QString("%1x%2").arg(s.Width).arg(s.Height));
    // Qt selects the first item added to an empty combo box. Clearing the selection lets the
    // placeholder text show.
    m_cboRecentSize->setCurrentIndex(-1);
    m_cboRecentSize->setPlaceholderText("Recent sizes");
}

// Keeps the list unique with the newest size first. With 640x480, 800x600 stored, using 800x600
// again gives 800x600, 640x480.
void TfmKelPic::rememberSize(int w, int h) {
    auto& sizes = m_settings.Picture.RecentSizes;
    const TRecentSize s{w, h};
    std::erase(sizes, s);
    sizes.insert(sizes.begin(), s);
    // The surplus entry is at the end, so trimming drops the size unused for longest.
    if (sizes.size() > static_cast<size_t>(kMaxRecentSizes)) sizes.resize(kMaxRecentSizes);
    fillRecentSizes();
}

void TfmKelPic::recentSizeChosen(int index) {
    const auto& sizes = m_settings.Picture.RecentSizes;
    if (index < 0 || index >= static_cast<int>(sizes.size())) return;
    const TRecentSize s = sizes[static_cast<size_t>(index)];
    // Both boxes are silenced so that the pair is set exactly as stored. Otherwise, with the ratio
    // kept and a 2:1 picture, choosing 800x600 would set the height to 400 and then, on setting
    // 600, the width to 1200.
    const QSignalBlocker bw(m_seWidth), bh(m_seHeight);
    m_seWidth->setValue(s.Width);
    m_seHeight->setValue(s.Height);
}

bool TfmKelPic::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cboRecentSize && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Read before the list is refilled, which clears the selection. A second Delete therefore
        // removes nothing until another size is chosen.
        const int i = m_cboRecentSize->currentIndex();
        auto& sizes = m_settings.Picture.RecentSizes;
        if (i >= 0 && i < static_cast<int>(sizes.size())) {
            sizes.erase(sizes.begin() + i);
            fillRecentSizes();
        }
        // Delete is consumed even when nothing is selected.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmKelPic::widthChanged(int w) {
    if (!m_sbKeepProportions->isChecked()) return;
    const TFastBMP& pic = m_session.finalRender().Picture;
    // Without a picture there is no ratio to keep, and the division below would be by zero.
    if (pic.Width() <= 0 || m_state != TState::Idle) return;
    // Stops heightChanged from answering with a rounded width. For a 900x300 picture, width 1000
    // gives height 333, which would turn the width into 999.
    const QSignalBlocker block(m_seHeight);
    // With a 640x480 picture, a width of 1000 gives 1000 * 480 / 640 = 750. The product is
    // computed as double, so it can't overflow an int.
    m_seHeight->setValue(static_cast<int>(std::lround(static_cast<double>(w) * pic.Height() / pic.Width())));
}

// Mirror of widthChanged: the height leads and the width box is the silenced one.
void TfmKelPic::heightChanged(int h) {
    if (!m_sbKeepProportions->isChecked()) return;
    const TFastBMP& pic = m_session.finalRender().Picture;
    if (pic.Height() <= 0 || m_state != TState::Idle) return;
    const QSignalBlocker block(m_seWidth);
    m_seWidth->setValue(static_cast<int>(std::lround(static_cast<double>(h) * pic.Width() / pic.Height())));
}

void TfmKelPic::updateMaskButton() {
    // During a batch the loaded item's document decides, not the one the window was given.
    const TKelDocument& doc = (m_batch && m_batch->current()) ? m_batch->current()->Doc : m_doc;
    const bool hidden = AnyRegionHidden(doc.P);
    m_sbMask->setEnabled(hidden && m_state == TState::Idle);
    // Without hidden regions the check mark is removed, so it doesn't come back by itself when a
    // region is hidden later.
    if (!hidden) m_sbMask->setChecked(false);
}

void TfmKelPic::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Visibility of regions may have changed while the window was hidden, so it is looked up again
    // at each show.
    updateMaskButton();
}

// ---- rendering ----

void TfmKelPic::setRenderingUi(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_btnRender, m_btnSavePic, m_sbClearPic, m_btnCopyClipboard,
                                                      m_seWidth, m_seHeight, m_cboRecentSize, m_sbCropRender})
        w->setEnabled(!on);
    // Stays enabled while a batch renders, so that its dialog can be opened and the batch
    // cancelled; a single render disables it.
    m_sbBatch->setEnabled(!on || m_batch);
    m_btnResume->setText(on ? "Stop" : "Resume");
    // Expects m_canResume, m_batch and m_state to be up to date already, so callers change those
    // first. Resume is not offered while a batch exists.
    m_btnResume->setEnabled(on || (m_canResume && !m_batch));
    if (on) m_sbMask->setEnabled(false);
    else updateMaskButton();
}

void TfmKelPic::startRender() {
    // m_batch is tested too because the state is Idle for a moment between two batch items.
    if (m_state != TState::Idle || m_batch) return;
    // A failed save doesn't prevent the render. The message is kept until begin() has run and then
    // goes into a tooltip instead of a blocking dialog.
    const QString saveError = [&] {
        std::string error;
        return SaveLastRender(m_doc, m_settings.Main.UserParamDir, &error) ? QString() : QString::fromStdString(error);
    }();
    begin(m_doc, false);
    if (!saveError.isEmpty()) m_lblProgress->setToolTip("LastRender.kep was not saved: " + saveError);
}

void TfmKelPic::begin(const TKelDocument& doc, bool batch) {
    // Has to run while m_state is still Idle: afterwards the mask button is disabled and the next
    // line would read no alpha.
    updateMaskButton();
    const bool alpha = m_sbMask->isEnabled() && m_sbMask->isChecked();
    TFinalRenderRequest request;
    // A batch item takes its whole request from the batch object; the window's controls are used
    // only for a single render.
    if (batch && m_batch && m_batch->current()) {
        request = m_batch->request(*m_batch->current());
    } else {
        request.Width = m_seWidth->value();
        request.Height = m_seHeight->value();
        request.CropRender = m_sbCropRender->isChecked();
        request.DepthMap = m_cbDepthMap->isChecked();
        request.Options.AAMode = m_cboAASamples->currentIndex();
        request.Options.Threads = m_dseRendThreads->value();
        request.Options.Alpha = alpha;
        request.Options.Normalize = m_cbNormalize->isChecked();
        request.Options.Invert = m_cbInvert->isChecked();
    }
    rememberSize(request.Width, request.Height);
    // Kept for stopOrResume, so that a resumed render has the same alpha setting as its first rows
    // even if the mask button was changed meanwhile.
    m_renderAlpha = request.Options.Alpha;
    m_batchRender = batch;
    // Set before the render starts, because handleRenderEvent discards every report that arrives
    // while the state is Idle.
    m_state = TState::Rendering;
    m_canResume = false;
    m_progressUpdates = 0;
    // An invalid timer lets the first progress report through without waiting for the interval.
    m_sinceProgress.invalidate();
    m_lblProgress->setText("Progress: " + QString::fromStdString(FormatProgress(0)));
    m_lblTime->setText("Time: " + QString::fromStdString(FormatDuration(0)));
    m_lblRemaining->setText("Remaining:");
    setRenderingUi(true);
    // The preview stays stopped for the whole render; the owner restarts it on renderEnded.
    m_session.StopPreview();
    Q_EMIT renderStarted();
    m_session.startFinalRender(doc, request);
}

void TfmKelPic::stopOrResume() {
    if (m_state == TState::Rendering) {
        // Tells onDone that the user ended the render, which ends a batch and suppresses autosave.
        m_state = TState::Stopping;
        m_btnResume->setEnabled(false);
        if (m_batch) {
            stopBatch();
            return;
        }
        m_session.stopFinalRender();  // the done event restores the window
        return;
    }
    if (m_state != TState::Idle || !m_canResume) return;
    // Options are read afresh from the controls, apart from alpha. Size, cropping and depth map
    // aren't among them, so changing those has no effect on a resumed render.
    TRenderOptions options;
    options.AAMode = m_cboAASamples->currentIndex();
    options.Threads = m_dseRendThreads->value();
    options.Alpha = m_renderAlpha;
    options.Normalize = m_cbNormalize->isChecked();
    options.Invert = m_cbInvert->isChecked();
    m_state = TState::Rendering;
    m_sinceProgress.invalidate();
    setRenderingUi(true);
    m_session.StopPreview();
    Q_EMIT renderStarted();
    // A refused resume is undone on the spot. renderEnded(false) answers the renderStarted sent
    // above, so the owner can restart its preview.
    if (!m_session.resumeFinalRender(options)) {
        m_state = TState::Idle;
        m_canResume = false;
        setRenderingUi(false);
        Q_EMIT renderEnded(false);
    }
}

void TfmKelPic::handleRenderEvent(const TRenderEvent& e) {
    if (m_state == TState::Idle) return;  // a late report of a render already ended
    if (const auto* p = std::get_if<TRenderProgress>(&e)) {
        onProgress(p->Percent, false);
    } else if (const auto* row = std::get_if<TRenderRow>(&e)) {
        // Rows come often; the progress text follows at most once in 950 ms.
        (void)row;
        onProgress(m_session.finalRender().progressPercent(), false);
    } else if (const auto* done = std::get_if<TRenderDone>(&e)) {
        onDone(*done);
    }
}

// Shows percentage and times, at most once per interval unless forced. Reports at 0, 500 and 960
// ms update the text at 0 and 960.
void TfmKelPic::onProgress(double percent, bool force) {
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < 950) return;
    m_sinceProgress.start();
    const TFinalRender& r = m_session.finalRender();
    m_lblProgress->setText("Progress: " + QString::fromStdString(FormatProgress(percent)));
    m_lblTime->setText("Time: " + QString::fromStdString(FormatDuration(r.elapsedSeconds())));
    m_lblRemaining->setText("Remaining: " + QString::fromStdString(FormatDuration(r.remainingSeconds())));
    ++m_progressUpdates;
    Q_EMIT progressChanged(percent);
}

// Handles three outcomes: complete, stopped early without an error, and failed. Only the second
// can leave a render to resume.
void TfmKelPic::onDone(const TRenderDone& done) {
    const bool batch = m_batchRender && m_batch;
    // Must be read before the state is reset on the next line.
    const bool stoppedByUser = m_state == TState::Stopping;
    m_state = TState::Idle;
    const TFinalRender& r = m_session.finalRender();
    if (done.Error.empty()) {
        showPicture();
        // Resuming makes sense only while rows are left to compute.
        m_canResume = !done.Complete && r.rowsFinished() < r.Picture.Height();
    } else {
        m_canResume = false;
    }
    if (done.Complete) {
        m_lblProgress->setText("Progress: " + QString::fromStdString(FormatProgress(100)));
        m_lblTime->setText("Time: " + QString::fromStdString(FormatDuration(r.elapsedSeconds())));
        m_lblRemaining->setText("Remaining: " + QString::fromStdString(FormatDuration(0)));
        Q_EMIT progressChanged(100);
    } else if (done.Error.empty()) {
        // Forced, because the last report may be less than 950 ms old and the text would otherwise
        // lag behind the point where the render stopped.
        onProgress(r.progressPercent(), true);
    }
    setRenderingUi(false);
    Q_EMIT renderEnded(done.Complete);

    if (batch) {
        // A failed item is passed over with its error and the batch carries on, without a message
        // box that would hold it up.
        if (!done.Error.empty()) {
            m_batch->skipCurrent(done.Error);
        } else if (done.Complete) {
            // A failed save is logged; the batch goes on unattended.
            const fs::path out = m_batch->outputFile(*m_batch->current());
            if (m_batch->save(r, r.elapsedSeconds())) Q_EMIT pictureSaved(QString::fromStdString(out.string()));
        }
        // A stop by the user ends the batch even if the item completed just before; that picture
        // has been saved above. An error alone doesn't end it.
        if (stoppedByUser || (!done.Complete && done.Error.empty())) {
            endBatch();
            return;
        }
        // Posted, not called, so this handler returns to the event loop before the next render
        // begins.
        QTimer::singleShot(0, this, &TfmKelPic::batchStep);
        return;
    }
    if (!done.Error.empty()) {
        showWarning(QString::fromStdString(done.Error));
        return;
    }
    // Reached only outside a batch. A render that completed while the user was stopping it isn't
    // autosaved.
    if (done.Complete && m_fmBatch && m_fmBatch->autosaveArmed() && !stoppedByUser) autosave();
}

void TfmKelPic::showPicture() {
    const QSize before = m_view->image().size();
    m_view->setImage(toImage(m_session.finalRender().Picture));
    // The zoom is refitted only when the picture size changes, so a zoom chosen by the user
    // survives renders of the same size.
    if (m_view->image().size() != before) fitZoom();
    else setZoom(m_view->zoom());
}

void TfmKelPic::fitZoom() {
    const QSize img = m_view->image().size();
    // Also guards the divisions below against a zero width or height.
    if (img.isEmpty()) return;
    const QSize room = m_scroll->viewport()->size();
    // The smaller ratio makes both sides fit: a 1600x900 image in an 800x600 viewport gives 0.5
    // and 0.67, so 0.5 is handed to ZoomToFit.
    setZoom(ZoomToFit(std::min(static_cast<double>(room.width()) / img.width(),
                               static_cast<double>(room.height()) / img.height())));
}

// Every zoom change in this class goes through here, which keeps view and label in step; 0.5 is
// shown as 50.0%.
void TfmKelPic::setZoom(double z) {
    m_view->setZoom(z);
    m_lblZoom->setText("Zoom (Ctrl +, -, 0): " + QString::asprintf("%.1f%% ", z * 100));
}

void TfmKelPic::zoomIn() { setZoom(ZoomIn(m_view->zoom())); }

void TfmKelPic::zoomOut() {
    const QSize s = m_view->image().size();
    setZoom(ZoomOut(m_view->zoom(), s.width(), s.height()));
}

double TfmKelPic::zoom() const { return m_view->zoom(); }
QImage TfmKelPic::displayedImage() const { return m_view->image(); }
QString TfmKelPic::progressText() const { return m_lblProgress->text(); }
QString TfmKelPic::timeText() const { return m_lblTime->text(); }
QString TfmKelPic::remainingText() const { return m_lblRemaining->text(); }

void TfmKelPic::clearPicture() {
    if (m_state != TState::Idle) return;
    TFinalRender& r = m_session.finalRender();
    // Zero bytes are black in this format. The picture keeps its size, so showPicture leaves the
    // zoom as it was.
    std::memset(r.Picture.Bits(), 0, r.Picture.ImageSize());
    // The finished rows have just been wiped, so continuing would leave them black. Set before
    // setRenderingUi, which reads it.
    m_canResume = false;
    setRenderingUi(false);
    showPicture();
}

void TfmKelPic::copyPicture() {
    const QImage img = m_view->image();
    if (static_cast<qint64>(img.width()) * img.height() > kMaxClipboardPixels) {
        QMessageBox::critical(this, kCaption, "Picture is too large to copy.");
        return;
    }
    QApplication::clipboard()->setImage(img);
}

void TfmKelPic::closeEvent(QCloseEvent* event) {
    // Closing hides the window; a running render goes on and can be watched again.
    QDialog::closeEvent(event);
}

void TfmKelPic::showWarning(const QString& text) {
    // Stored first, because the message box blocks until it is dismissed.
    m_lastMessage = text;
    QMessageBox::warning(this, kCaption, text);
}

// ---- saving ----

void TfmKelPic::savePicture() {
    if (m_state != TState::Idle) return;
    TPictureSettings& p = m_settings.Picture;
    // Taken from the settings and used as an array index below, hence the clamp.
    const int type = std::clamp(p.PictureFileType, 1, 4);
    QStringList filters;
    for (const char* f : kSaveFilters) filters << f;
    QString name = m_lastSaveName.isEmpty() ? QString("Kel") : m_lastSaveName;
    // Only the last extension is replaced: "a.b.png" with type 2 becomes "a.b.jpg".
    name = QFileInfo(name).completeBaseName() + kSaveExtensions[type - 1];
    QString selected = filters[type - 1];
    QFileDialog dialog(this, "Save Picture", QString::fromStdString((p.PictureDir / name.toStdString()).string()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(selected);
    dialog.setDefaultSuffix(QString(kSaveExtensions[type - 1]).mid(1));
    dialog.selectFile(name);
    // Keeps the suffix that Qt appends to a bare name in line with the filter selected in the open
    // dialog. Qt wants it without the dot, so mid(1) turns ".jpg" into "jpg".
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& f) {
        dialog.setDefaultSuffix(QString(kSaveExtensions[std::max<qsizetype>(0, filters.indexOf(f))]).mid(1));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Back to the 1-based stored form; a filter that isn't found counts as type 1, bitmap.
    const int chosen = static_cast<int>(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter()))) + 1;
    savePictureTo(dialog.selectedFiles().front(), chosen);
}

bool TfmKelPic::savePictureTo(const QString& file, int type) {
    if (m_state != TState::Idle) return false;
    type = std::clamp(type, 1, 4);
    fs::path target(file.toStdString());
    // The type decides the extension, whatever the name says: "shot.png" with type 2 is written as
    // "shot.jpg".
    target.replace_extension(kSaveExtensions[type - 1]);
    const TFinalRender& r = m_session.finalRender();
    // Alpha comes from the finished render, since the mask button may have been changed
    // afterwards.
    const TFileResult result = SaveRenderPicture(r, target, kSaveTypes[type - 1], r.alphaUsed());
    if (!result) {
        showWarning(QString::fromStdString(result.text()) + "\n" + QString::fromStdString(target.string()));
        return false;
    }
    // Folder, type and name are remembered only after a successful save, so a failed one leaves
    // the next dialog's defaults alone.
    TPictureSettings& p = m_settings.Picture;
    p.PictureDir = target.parent_path();
    p.PictureFileType = type;
    m_lastSaveName = QString::fromStdString(target.filename().string());
    return true;
}

// ---- batch and autosave ----

TfmBatch* TfmKelPic::batchDialog() {
    // Created on first use and then kept. This window is its parent, so Qt deletes it along with
    // the window.
    if (!m_fmBatch) {
        m_fmBatch = new TfmBatch(m_settings, this);
        connect(m_fmBatch, &TfmBatch::batchRequested, this, &TfmKelPic::startBatch);
        connect(m_fmBatch, &TfmBatch::batchCancelled, this, &TfmKelPic::stopBatch);
        connect(m_fmBatch, &TfmBatch::autosaveToggled, this, &TfmKelPic::autosaveToggled);
    }
    return m_fmBatch;
}

// Autosave stays armed only if the parameters are saved and have a file, because the picture's
// path is built from that file. An unset hook counts as "not saved" or "no file".
void TfmKelPic::autosaveToggled(bool on) {
    if (!on) return;
    const auto saved = [this] { return m_hooks.ParametersSaved && m_hooks.ParametersSaved(); };
    if (!saved() && m_hooks.SaveParametersAs) m_hooks.SaveParametersAs();
    const bool haveFile = m_hooks.ParameterFile && !m_hooks.ParameterFile().empty();
    // Asked again after the save attempt, which the user may have cancelled.
    if (!saved() || !haveFile) batchDialog()->releaseAutosave();
}

void TfmKelPic::autosave() {
    TfmBatch* b = batchDialog();
    // Released before anything can fail, so arming covers one render, even if there is no
    // parameter file or the save fails.
    b->releaseAutosave();
    const fs::path param = m_hooks.ParameterFile ? m_hooks.ParameterFile() : fs::path();
    if (param.empty()) return;
    const fs::path out = AutosaveFile(param, b->destination(), b->typeIndex());
    const TFinalRender& r = m_session.finalRender();
    const TFileResult result = SaveRenderPicture(r, out, PictureTypeOf(kBatchExtensions[b->typeIndex()]), r.alphaUsed());
    if (!result) {
        showWarning(QString::fromStdString(result.text()) + "\n" + QString::fromStdString(out.string()));
        return;
    }
    Q_EMIT pictureSaved(QString::fromStdString(out.string()));
}

void TfmKelPic::startBatch(const QStringList& files) {
    if (m_batch || m_state != TState::Idle) {
        // The request is turned down because a single render is running, so the dialog is reset.
        // If a batch is already active, its dialog is left as it is.
        if (m_fmBatch && !m_batch) m_fmBatch->resetBatch();
        return;
    }
    TfmBatch* b = batchDialog();
    // Options are gathered once for the whole batch; later changes to the window's controls don't
    // alter them.
    TBatchOptions o;
    for (const QString& f : files) o.Files.emplace_back(f.toStdString());
    o.PictureDir = b->destination();
    o.TypeIndex = b->typeIndex();
    o.SaveLog = b->saveLog();
    o.AlphaMask = b->alphaMask();
    o.Width = m_seWidth->value();
    o.Height = m_seHeight->value();
    o.AAMode = m_cboAASamples->currentIndex();
    o.CropRender = m_sbCropRender->isChecked();
    o.Threads = m_dseRendThreads->value();
    m_batch = std::make_unique<TBatchrender>(std::move(o));
    QTimer::singleShot(0, this, &TfmKelPic::batchStep);
}

void TfmKelPic::batchStep() {
    // This call was posted, so the batch may have been stopped or a render begun since then.
    if (!m_batch || m_state != TState::Idle) return;
    const auto item = m_batch->loadNext();
    if (!item) {
        endBatch();
        return;
    }
    setWindowTitle(QString("Kel Batch Rendering %1/%2 : %3")
                       .arg(item->Index)
                       .arg(m_batch->count())
                       .arg(QString::fromStdString(item->Source.filename().string())));
    // Run after loadNext, so that the button reflects the new item's document.
    updateMaskButton();
    // Display only: begin() takes a batch item's alpha from the batch request, not from this
    // button.
    if (m_sbMask->isEnabled()) m_sbMask->setChecked(item->Alpha);
    begin(item->Doc, true);
}

void TfmKelPic::stopBatch() {
    if (!m_batch) return;
    if (m_state != TState::Idle) {
        // The done event of the stopped render ends the batch.
        m_state = TState::Stopping;
        m_session.stopFinalRender();
        return;
    }
    // Nothing is rendering, so no done event will follow and the batch ends here. A batchStep
    // still queued then finds no batch and returns.
    endBatch();
}

void TfmKelPic::endBatch() {
    if (!m_batch) return;
    // The result is kept in a local because the batch object is destroyed on the next line.
    const TFileResult log = m_batch->finish(std::time(nullptr));
    // Comes before setRenderingUi, which looks at m_batch when it decides on the Resume and mask
    // buttons.
    m_batch.reset();
    m_batchRender = false;
    setWindowTitle(kCaption);
    if (m_fmBatch) m_fmBatch->resetBatch();
    setRenderingUi(false);
    // Shown last: the message box runs its own event loop, and by then the window is back in its
    // idle state.
    if (!log) showWarning(QString::fromStdString(log.text()));
}

}  // namespace kel
