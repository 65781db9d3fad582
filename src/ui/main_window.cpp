#include "ui/main_window.h"

#include "engine/prepared_fractal.h"
#include "formulas/registry.h"
#include "model/view.h"
#include "persistence/folders.h"
#include "persistence/param_file.h"
#include "ui/coloring_page.h"
#include "ui/control_table.h"
#include "ui/drag_field.h"
#include "ui/formula_page.h"
#include "ui/memory_spots.h"
#include "ui/help_window.h"
#include "ui/sample_window.h"
#include "ui/parameter_pages.h"
#include "ui/preview_area.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QGridLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPreviewHint =
    "Click: center; Drag: pan; Alt-drag: zoom; Ctrl-drag: zoom rectangle; Wheel: zoom; "
    "Shift-click/J: jump Julia; K: keep Julia";
constexpr int kMaxRecent = 20;

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::filesystem::path toPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

QString sanitizeTitle(QString t) { return t.replace(':', '-').replace('/', '+'); }

// A tab page that scrolls vertically when its panels are taller than the pane.
QScrollArea* ScrollPage(QWidget* page, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(page->objectName() + "Scroll");
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

}  // namespace

// --- construction ---

TfmKel::TfmKel(TWindowOptions options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options)) {
    setObjectName("fmKel");
    m_store = m_options.settings ? m_options.settings : std::make_shared<TMemorySettingsStore>();
    m_settings = m_store->load();
    ClampAspect(m_settings.PreAspectH, m_settings.PreAspectV);

    // A small screen gets the small preview until exit; the stored option stays.
    int sizeOption = std::clamp(m_settings.PreviewSizeOption, 0, 2);
    if (const QScreen* s = QGuiApplication::primaryScreen(); s && s->availableGeometry().height() < 790)
        sizeOption = 1;

    m_session = std::make_unique<TKelDraw>(
        [this](const TRenderEvent& e) {
            // Any thread: hand the event to the window's thread and return.
            QMetaObject::invokeMethod(this, [this, e] { onRenderEvent(e); }, Qt::QueuedConnection);
        },
        m_options.threads);
    m_session->setPreviewSize(sizeOption);
    if (m_settings.UserNumPreThreads > 0) m_session->SetThreadCount(m_settings.UserNumPreThreads);
    m_session->setPreviewSettings(
        {m_settings.PreAspectH, m_settings.PreAspectV, m_settings.ExploreMode, m_settings.JuliaNoProgMaxits});
    m_w = m_session->previewWidth();
    m_h = m_session->previewHeight();
    m_tw = m_session->thumbWidth();
    m_th = m_session->thumbHeight();
    m_region = PreviewRect(m_w, m_h, m_settings.PreAspectH, m_settings.PreAspectV);
    m_regionPixels = std::max<int64_t>(1, static_cast<int64_t>(m_region.width()) * m_region.height());
    m_thumbPicture.SetSize(m_tw, m_th);
    m_thumbPicture.Fill(0);

    // The document a new picture starts with.
    m_doc.P.applyStartupLights();
    m_doc.P.Main.CReal = 0.1L;
    if (m_settings.StartinMandelbrotMode && !m_options.commandLineFile) {
        m_doc.P.Mandelmode = true;
        m_doc.P.Main.CReal = 0;
    }
    m_savedDoc = m_doc;

    buildUi();
    applySettingsToUi();
    updateModeUi();
    updateViewLabel();
    updateTitle();
    restartPreview();
}

TfmKel::~TfmKel() {
    // Tool windows (the render window) use the session: they go first. Then every worker
    // is stopped and joined before the window's members go; events still queued for this
    // object are dropped with it.
    qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
    delete m_sampler;
    m_session.reset();
}

QWidget* TfmKel::buildToolPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("paMain");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    auto action = [this](const QString& name, const QString& text, const QString& hint, auto slot,
                         QKeySequence key = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };

    QAction* actNew = action("actNew", "New", "Start a new picture with the default settings", [this] { newProject(); },
                             QKeySequence::New);
    QAction* actOpen = action("actOpen", "Open...", "Open a parameter file", [this] { openParams(); },
                              QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* actSave = action("actSave", "Save as...", "Save the parameters to a file", [this] { saveParamsAs(); },
                              QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* actQuick = action("actQuickSave", "Quick save", "Save the parameters under a generated name",
                               [this] { quickSave(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* actCopy =
        action("actCopy", "Copy", "Copy the parameters to the clipboard (with Ctrl: the formula information)",
               [this] { copyParams(QGuiApplication::keyboardModifiers() & Qt::ControlModifier); });
    QAction* actPaste = action("actPaste", "Paste", "Paste parameters from the clipboard", [this] { pasteParams(); });
    m_actUndo = action("actUndo", "Undo", "Undo the last change", [this] { undo(); }, QKeySequence::Undo);
    m_actRedo = action("actRedo", "Redo", "Redo the change undone last", [this] { redo(); }, QKeySequence::Redo);
    QAction* actPrefs = action("actPreferences", "Preferences...", "Settings of the program", [this] {
        if (m_options.commands.preferences)
            m_options.commands.preferences(this);
        else
            m_options.prompts.message(this, "The preferences dialog is not part of this build.");
    });
    QAction* actHelp = action("actHelp", "Help", "How to use Kel", [this] { ShowHelpWindow(this); },
                              QKeySequence::HelpContents);
    QAction* actInfo = action("actInfo", "About", "About Kel", [this] {
        QMessageBox::about(this, "About Kel",
                           QString("<b>Kel</b> %1<br>Escape-time fractals: explore, colour, light and render.")
                               .arg(qs(ProgramVersionText())));
    });
    QAction* actExit = action("actExit", "Exit", "Close Kel", [this] { close(); });
    QAction* actRender = action("actRender", "&Render...", "Render the picture at any size", [this] {
        if (m_options.commands.render)
            m_options.commands.render(this);
        else
            m_options.prompts.message(this, "The render window is not part of this build.");
    });
    QAction* actBatch = action("actBatch", "Batch...", "Render a list of parameter files", [this] {
        if (m_options.commands.batch)
            m_options.commands.batch(this);
        else
            m_options.prompts.message(this, "The batch dialog is not part of this build.");
    });

    // The commands: a tool bar, which folds what does not fit behind its extension
    // button on a narrow or magnified screen.
    QToolBar* bar = addToolBar("Commands");
    bar->setObjectName("tbCommands");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [bar](const QString& name, QAction* a) {
        bar->addAction(a);
        bar->widgetForAction(a)->setObjectName(name);
    };
    add("btnNew", actNew);
    add("btnOpenParams", actOpen);
    m_btnOpenRecentParams = new QToolButton(bar);
    m_btnOpenRecentParams->setObjectName("btnOpenRecentParams");
    m_btnOpenRecentParams->setText("Reopen");
    m_btnOpenRecentParams->setToolTip("Open one of the recent parameter files");
    m_btnOpenRecentParams->setStatusTip("Open one of the recent parameter files");
    connect(m_btnOpenRecentParams, &QToolButton::clicked, this, [this] {
        if (!confirmDiscard("Parameters have changed - proceed without saving?")) return;
        QMenu menu(this);
        for (int i = 0; i < m_settings.Recentpars.size(); ++i) {
            QAction* a = menu.addAction(QString("%1  %2").arg(i + 1, 2).arg(QFileInfo(m_settings.Recentpars[i]).fileName()));
            connect(a, &QAction::triggered, this, [this, i] { reopenRecent(i); });
        }
        menu.exec(m_btnOpenRecentParams->mapToGlobal(QPoint(m_btnOpenRecentParams->width(), 0)));
    });
    bar->addWidget(m_btnOpenRecentParams);
    add("btnSaveParams", actSave);
    add("btnCopyParams", actCopy);
    add("btnPasteParams", actPaste);
    add("btnUndo", m_actUndo);
    add("btnRedo", m_actRedo);
    bar->addSeparator();
    add("btnRender", actRender);
    add("btnBatch", actBatch);
    bar->addSeparator();
    add("btnPreferences", actPrefs);
    add("btnHelp", actHelp);
    add("btnInfo", actInfo);
    add("btnExit", actExit);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(2);
    auto toggle = [panel, row2](const QString& name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setText(text);
        b->setCheckable(true);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        row2->addWidget(b);
        return b;
    };
    m_sbCrosshairs = toggle("sbCrosshairs", "Lines", "Centre lines or grid over the preview (right-click: grid settings)");
    m_sbCrosshairs->setContextMenuPolicy(Qt::CustomContextMenu);
    m_sbInspector = toggle("sbInspector", "Inspect", "Pixel inspector: the pixel's values under the mouse");
    m_sbInsetVis = toggle("sbInsetVis", "Hide set", "Hide the In Set region");
    m_sbExtVis = toggle("sbExtVis", "Hide ext", "Hide the exterior region");
    m_sbIntVis = toggle("sbIntVis", "Hide int", "Hide the interior region");
    row2->addStretch(1);
    v->addLayout(row2);
    m_cbFastMandel = new QCheckBox("Quick Mandelbrot", panel);
    m_cbFastMandel->setObjectName("cbFastMandel");
    m_cbFastMandel->setStatusTip("No distance estimate (so no boundary) in Mandelbrot previews");

    auto* row3 = new QGridLayout;
    row3->setHorizontalSpacing(12);
    row3->setVerticalSpacing(0);
    auto label = [panel](const QString& name, const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setObjectName(name);
        return l;
    };
    m_lblPxInset = label("lblPxInset", "In Set: ...");
    m_lblPxExt = label("lblPxExt", "Exterior: ...");
    m_lblPxInt = label("lblPxInt", "Interior: ...");
    m_lblPxOT = label("lblPxOT", "Orbit Trap: ...");
    m_lblProgIters = label("lblProgIters", "");
    m_lblProgIters->setStatusTip("The highest iteration count reached in the preview");
    row3->addWidget(m_lblPxInset, 0, 0);
    row3->addWidget(m_lblPxExt, 0, 1);
    row3->addWidget(m_lblProgIters, 0, 2);
    row3->addWidget(m_lblPxInt, 1, 0);
    row3->addWidget(m_lblPxOT, 1, 1);
    row3->addWidget(m_cbFastMandel, 1, 2);
    row3->setColumnStretch(3, 1);
    v->addLayout(row3);

    auto* explore = new QGroupBox("Julia Exploring", panel);
    auto* ex = new QGridLayout(explore);
    ex->setContentsMargins(6, 2, 6, 2);
    m_cbExploreMode = new QCheckBox("Enabled", explore);
    m_cbExploreMode->setObjectName("cbExploreMode");
    m_cbExploreMode->setStatusTip("The thumbnail shows the Julia set of the point under the mouse");
    m_cbExploreAutozoom = new QCheckBox("Auto", explore);
    m_cbExploreAutozoom->setObjectName("cbExploreAutozoom");
    m_cbExploreAutozoom->setStatusTip("The explorer's zoom follows the view's zoom");
    m_dfeExploreZoom = new QDoubleSpinBox(explore);
    m_dfeExploreZoom->setObjectName("dfeExploreZoom");
    m_dfeExploreZoom->setRange(-8, 16);
    m_dfeExploreZoom->setDecimals(3);
    m_dfeExploreZoom->setSingleStep(0.1);
    m_dfeExploreZoom->setPrefix("Zoom ");
    m_dfeExploreZoom->setStatusTip("Zoom of the explorer picture : -8 .. 16");
    m_dfeExplorePrecision = new QDoubleSpinBox(explore);
    m_dfeExplorePrecision->setObjectName("dfeExplorePrecision");
    m_dfeExplorePrecision->setRange(0, 10);
    m_dfeExplorePrecision->setDecimals(2);
    m_dfeExplorePrecision->setValue(1);
    m_dfeExplorePrecision->setPrefix("Precision ");
    m_dfeExplorePrecision->setStatusTip("In Julia mode, how finely the mouse moves C : 0 .. 10");
    m_lblExplorerC = label("lblExplorerC", "...");
    m_lblExplorerC->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblExpBasins = label("lblExpBasins", "-");
    ex->addWidget(m_cbExploreMode, 0, 0);
    ex->addWidget(m_cbExploreAutozoom, 0, 1);
    ex->addWidget(m_dfeExploreZoom, 0, 2);
    ex->addWidget(m_dfeExplorePrecision, 0, 3);
    ex->addWidget(m_lblExplorerC, 1, 0, 1, 3);
    ex->addWidget(m_lblExpBasins, 1, 3);
    ex->setColumnStretch(4, 1);
    v->addWidget(explore);

    auto* row5 = new QHBoxLayout;
    m_pbProgress = new QProgressBar(panel);
    m_pbProgress->setObjectName("pbProgress");
    m_pbProgress->setRange(0, 100);
    m_pbProgress->setTextVisible(false);
    m_txtProgress = label("txtProgress", "0.0000%");
    m_txtProgress->setMinimumWidth(m_txtProgress->fontMetrics().horizontalAdvance("100.0000%") + 8);
    m_lblInvalidPars = label("lblInvalidPars", "Invalid Combination");
    m_lblInvalidPars->setStyleSheet("color: #c00000; font-weight: bold;");
    m_lblInvalidPars->setVisible(false);
    row5->addWidget(m_pbProgress, 1);
    row5->addWidget(m_txtProgress);
    row5->addWidget(m_lblInvalidPars);
    v->addLayout(row5);

    // Menus carry the same actions.
    QMenu* file = menuBar()->addMenu("&File");
    file->addActions({actNew, actOpen});
    QMenu* recent = file->addMenu("Reopen");
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        for (int i = 0; i < m_settings.Recentpars.size(); ++i) {
            QAction* a = recent->addAction(QString("%1  %2").arg(i + 1, 2).arg(QFileInfo(m_settings.Recentpars[i]).fileName()));
            connect(a, &QAction::triggered, this, [this, i] {
                if (confirmDiscard("Parameters have changed - proceed without saving?")) reopenRecent(i);
            });
        }
    });
    file->addActions({actSave, actQuick});
    file->addSeparator();
    file->addActions({actCopy, actPaste});
    file->addSeparator();
    file->addAction(actExit);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addActions({m_actUndo, m_actRedo});
    QMenu* picture = menuBar()->addMenu("&Picture");
    picture->addActions({actRender, actBatch});
    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->addAction(actPrefs);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addActions({actHelp, actInfo});
    return panel;
}

void TfmKel::buildUi() {
    setWindowTitle("Kel");
    auto* central = new QWidget(this);
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto* left = new QWidget(central);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    QWidget* panel = buildToolPanel();
    top->addWidget(panel, 0, Qt::AlignTop);
    top->addStretch(1);
    m_preview = new TPreviewArea(this, left);
    m_preview->setObjectName("esPreview");
    m_preview->setPictureSize(m_w, m_h);
    m_preview->setToolTip("");
    m_preview->setStatusTip(kPreviewHint);
    m_thumb = new TThumbArea(this, left);
    m_thumb->setObjectName("esThumb");
    m_thumb->setPictureSize(m_tw, m_th, m_preview->pictureScale());
    m_thumb->setStatusTip("The picture, or with Julia exploring the Julia set of the point under the mouse");
    top->addWidget(m_thumb, 0, Qt::AlignTop);
    lv->addLayout(top);
    Qt::Alignment align = Qt::AlignLeft;
    if (m_settings.PaneAlignOption == 1) align = Qt::AlignHCenter;
    if (m_settings.PaneAlignOption == 2) align = Qt::AlignRight;
    lv->addWidget(m_preview, 0, align | Qt::AlignTop);
    lv->addStretch(1);
    h->addWidget(left, 1);

    m_pgMain = new QTabWidget(central);
    m_pgMain->setObjectName("pgMain");
    m_pgMain->setFixedWidth(276);
    auto* formula = new QWidget(m_pgMain);
    formula->setObjectName("tsFormula");
    auto* fl = new QVBoxLayout(formula);
    auto* mode = new QGroupBox("Mode", formula);
    auto* ml = new QVBoxLayout(mode);
    auto* modeRow = new QHBoxLayout;
    auto* btnMandelmode = new QPushButton("Julia/Mandelbrot", mode);
    btnMandelmode->setObjectName("btnMandelmode");
    btnMandelmode->setStatusTip("Switch between the Mandelbrot picture and the Julia picture of C");
    connect(btnMandelmode, &QPushButton::clicked, this, [this] { switchJuliaMandel(); });
    m_txtMandelmode = new QLabel(mode);
    m_txtMandelmode->setObjectName("txtMandelmode");
    m_txtMandelmode->setStyleSheet("font-weight: bold;");
    modeRow->addWidget(btnMandelmode);
    modeRow->addWidget(m_txtMandelmode, 1);
    ml->addLayout(modeRow);
    m_cbAutoLowBail = new QCheckBox("Automatic low bailout", mode);
    m_cbAutoLowBail->setObjectName("cbAutoLowBail");
    m_cbAutoLowBail->setStatusTip("The low bailout follows the zoom");
    ml->addWidget(m_cbAutoLowBail);
    m_lblView = new QLabel(mode);
    m_lblView->setObjectName("lblView");
    m_lblView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblView->setWordWrap(true);
    ml->addWidget(m_lblView);
    m_lblPreviewBasins = new QLabel("-", mode);
    m_lblPreviewBasins->setObjectName("lblPreviewBasins");
    ml->addWidget(m_lblPreviewBasins);
    fl->addWidget(mode);
    m_pages = new TParameterPages(*this);
    fl->addWidget(m_pages->buildFormulaPanels(formula));
    fl->addStretch(1);
    m_pgMain->addTab(ScrollPage(formula, m_pgMain), "Formula");
    auto* colouring = new QWidget(m_pgMain);
    colouring->setObjectName("tsColoring");
    auto* cl = new QVBoxLayout(colouring);
    cl->addWidget(m_pages->buildColouringPanels(colouring));
    cl->addStretch(1);
    m_pgMain->addTab(ScrollPage(colouring, m_pgMain), "Coloring");
    m_spots = std::make_unique<TSpotStore>();
    {
        auto* page = new QWidget(m_pgMain);
        page->setObjectName("tsLighting");
        auto* pl = new QVBoxLayout(page);
        auto* l = new QLabel("The lighting controls come here.", page);
        l->setEnabled(false);
        pl->addWidget(l);
        pl->addStretch(1);
        m_pgMain->addTab(page, "Lighting");
    }
    h->addWidget(m_pgMain);
    setCentralWidget(central);
    buildMemorySpots();

    statusBar()->setObjectName("statMain");
    m_statusLabel = new QLabel(statusBar());
    statusBar()->addWidget(m_statusLabel, 1);
    // Control hints go to the status bar unless a temporary message holds it.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString&) {});

    // Timers.
    m_tmrPreview = new QTimer(this);
    m_tmrPreview->setInterval(200);
    connect(m_tmrPreview, &QTimer::timeout, this, [this] {
        if (m_restartPending) restartPreview();
    });
    m_tmrPreview->start();
    m_tmrPreviewProgress = new QTimer(this);
    m_tmrPreviewProgress->setInterval(250);
    connect(m_tmrPreviewProgress, &QTimer::timeout, this, [this] { progressTick(); });
    m_tmrPreviewProgress->start();
    m_tmrThumbnail = new QTimer(this);
    m_tmrThumbnail->setInterval(300);
    m_tmrThumbnail->setSingleShot(true);
    connect(m_tmrThumbnail, &QTimer::timeout, this, [this] {
        m_thumbFromExplorer = false;
        rebuildThumbnail();
        m_thumb->update();
    });
    m_tmrTempHint = new QTimer(this);
    m_tmrTempHint->setInterval(3000);
    m_tmrTempHint->setSingleShot(true);
    connect(m_tmrTempHint, &QTimer::timeout, this, [this] {
        m_tempHint = false;
        statusBar()->clearMessage();
    });
    // After a start, the first coarse pass is painted as soon as it is there.
    m_tmrCoarse = new QTimer(this);
    m_tmrCoarse->setInterval(4);
    connect(m_tmrCoarse, &QTimer::timeout, this, [this] { coarseTick(); });

    // Controls.
    connect(m_sbCrosshairs, &QToolButton::toggled, this, [this] { m_preview->update(); });
    connect(m_sbCrosshairs, &QToolButton::customContextMenuRequested, this, [this] {
        QDialog dlg(this);
        dlg.setWindowTitle("Preview Grid");
        auto* form = new QFormLayout(&dlg);
        auto* show = new QCheckBox("Show Grid", &dlg);
        auto* major = new QSpinBox(&dlg);
        major->setRange(2, 50);
        auto* minor = new QSpinBox(&dlg);
        minor->setRange(1, 10);
        auto* shape = new QComboBox(&dlg);
        shape->addItems({"Aspect Ratio", "Square", "Golden Ratio"});
        auto* colours = new QComboBox(&dlg);
        colours->addItems({"Greys", "Blue,tan,green", "Yellow,red,green"});
        const TGridSettings g = m_settings.Grid;
        show->setChecked(g.Show);
        major->setValue(g.MajorDivs);
        minor->setValue(g.MinorDivs);
        shape->setCurrentIndex(g.CellShape);
        colours->setCurrentIndex(g.ColorSet);
        form->addRow(show);
        form->addRow("Major divisions", major);
        form->addRow("Minor divisions", minor);
        form->addRow("Cell shape", shape);
        form->addRow("Color set", colours);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
        connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        form->addRow(box);
        auto apply = [=, this] {
            setGrid({major->value(), minor->value(), shape->currentIndex(), colours->currentIndex(), show->isChecked()});
        };
        connect(show, &QCheckBox::toggled, &dlg, apply);
        connect(major, &QSpinBox::valueChanged, &dlg, apply);
        connect(minor, &QSpinBox::valueChanged, &dlg, apply);
        connect(shape, &QComboBox::currentIndexChanged, &dlg, apply);
        connect(colours, &QComboBox::currentIndexChanged, &dlg, apply);
        dlg.move(m_sbCrosshairs->mapToGlobal(QPoint(m_sbCrosshairs->width(), m_sbCrosshairs->height())));
        dlg.exec();
    });
    connect(m_sbInspector, &QToolButton::toggled, this, [this](bool on) {
        if (!on) QToolTip::hideText();
    });
    const std::array<QToolButton*, 3> vis{m_sbInsetVis, m_sbExtVis, m_sbIntVis};
    for (size_t i = 0; i < vis.size(); ++i)
        connect(vis[i], &QToolButton::toggled, this, [this, i](bool down) {
            if (m_updateLock) return;
            pushUndo("Region visibility", kGroupColouring);
            m_doc.P.ShowRegions[i] = !down;
            updateTitle();
            recolour();
        });
    connect(m_cbFastMandel, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updateLock) return;
        m_doc.P.FastMandel = on;
        if (m_doc.P.Mandelmode) restartPreview();
    });
    connect(m_cbAutoLowBail, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.AutoLowBail = on;
        if (m_updateLock || !on) return;
        if (!m_doc.P.Mandelmode || interiorInUse()) {
            pushUndo("Automatic low bailout", kGroupFormula);
            applyAutoLowBail();
            restartPreview();
        }
    });
    connect(m_cbExploreMode, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updateLock) setExploreMode(on);
    });
    connect(m_cbExploreAutozoom, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.ExploreAutoZoom = on;
        if (on && !m_updateLock) m_dfeExploreZoom->setValue(static_cast<double>(m_doc.P.Zoom));
    });
    connect(m_dfeExplorePrecision, &QDoubleSpinBox::valueChanged, this,
            [this](double p) { m_explorePrecisionFactor = std::pow(10.0, 1.0 - p); });
    m_preview->installEventFilter(this);
}

void TfmKel::applySettingsToUi() {
    ++m_updateLock;
    m_cbExploreMode->setChecked(m_settings.ExploreMode);
    m_cbExploreAutozoom->setChecked(m_settings.ExploreAutoZoom);
    m_cbAutoLowBail->setChecked(m_settings.AutoLowBail);
    m_btnOpenRecentParams->setEnabled(!m_settings.Recentpars.isEmpty());
    --m_updateLock;
    if (m_settings.Width > 0 && m_settings.Height > 0) {
        QSize size(m_settings.Width, m_settings.Height);
        if (const QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect desk = s->availableGeometry();
            size = size.boundedTo(desk.size());
            const int left = std::clamp(m_settings.Left, desk.left(), desk.left() + desk.width() - 80);
            const int top = std::clamp(m_settings.Top, desk.top(), desk.top() + desk.height() - 100);
            move(left, top);
        }
        resize(size);
    }
    if (m_settings.WindowState == 1) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmKel::saveSettings() {
    const QRect r = normalGeometry();
    m_settings.Left = r.left();
    m_settings.Top = r.top();
    m_settings.Width = r.width();
    m_settings.Height = r.height();
    m_settings.WindowState = isMaximized() ? 1 : isMinimized() ? 2 : 0;
    m_store->save(m_settings);
}

// --- render events, on the window's thread ---

void TfmKel::onRenderEvent(const TRenderEvent& e) {
    std::visit(
        [this](const auto& ev) {
            using T = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<T, TFormulaChecked>) {
                m_formulaValid = ev.Valid;
                m_lblInvalidPars->setVisible(!ev.Valid);
                if (ev.SyncJuliaIter && m_doc.P.Main.MaxIterations != m_doc.P.Main.MaxIterationsM) {
                    // The formula's own rule, not a user change: a saved document stays saved.
                    const bool saved = parametersSaved();
                    m_doc.P.Main.MaxIterations = m_doc.P.Main.MaxIterationsM;
                    if (saved) m_savedDoc = m_doc;
                }
            } else if constexpr (std::is_same_v<T, TCriticalPointsFound>) {
                ++m_critSearches;  // shown once the preview holds the new fractal
            } else if constexpr (std::is_same_v<T, TCyclesFound>) {
                const QString text = QString("Basins %1   Cyclical %2   Max period %3")
                                         .arg(ev.Stats.Count)
                                         .arg(ev.Stats.Cyclical)
                                         .arg(ev.Stats.MaxPeriod);
                (ev.Thumbnail ? m_lblExpBasins : m_lblPreviewBasins)->setText(text);
                // The basin masks range over the basins found (in Mandelbrot mode, after an
                // explorer pass, over 16).
                if (m_pages && m_pages->colouringPage() && ev.Thumbnail == m_doc.P.Mandelmode)
                    m_pages->colouringPage()->setBasinCount(ev.Thumbnail ? 16 : static_cast<int>(ev.Stats.Count));
            } else if constexpr (std::is_same_v<T, TPreviewDone>) {
                onPreviewDone(ev);
            } else if constexpr (std::is_same_v<T, TRecolourDone>) {
                if (const int cell = m_spots->PendingLighting; cell >= 0 && !m_session->recolourRunning()) {
                    m_spots->PendingLighting = -1;
                    restoreLightingSpot(cell);
                }
                m_preview->update();
                if (!m_thumbFromExplorer) {
                    rebuildThumbnail();
                    m_thumb->update();
                }
            } else if constexpr (std::is_same_v<T, TThumbProgress>) {
                const auto now = Clock::now();
                if (m_thumbFromExplorer && now - m_lastThumbPaint >= std::chrono::milliseconds(90)) {
                    m_lastThumbPaint = now;
                    m_thumb->update();
                }
            } else if constexpr (std::is_same_v<T, TSampleDone>) {
                if (m_sampler) m_sampler->refresh();
            } else if constexpr (std::is_same_v<T, TThumbDone>) {
                if (m_thumbFromExplorer) m_thumb->update();
            } else if constexpr (std::is_same_v<T, TRenderProgress> || std::is_same_v<T, TRenderRow> ||
                                 std::is_same_v<T, TRenderDone>) {
                if (m_options.commands.renderEvent) m_options.commands.renderEvent(ev);
            }
        },
        e);
}

void TfmKel::onPreviewDone(const TPreviewDone& e) {
    if (!e.Complete || m_session->previewRunning() || m_restartPending) return;
    // A newer preview asked for or being prepared: this report is the previous one's.
    // (The explorer's preparations do not count, so this is not previewComplete().)
    if (!m_session->coarsePassDone()) return;
    m_previewComplete = true;
    m_tmrCoarse->stop();
    if (auto f = m_session->previewFractal()) m_degree = f->context().Degree;
    updateCritPanel();
    if (m_region.ClearStrip) m_session->clearRightStrip(palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    updateProgress(m_regionPixels);
    updateRegionCounts(e.Stats);
    m_lblProgIters->setText(QString("Iterations: %1").arg(e.Stats.MaxCount));
    m_doneMaxCount = e.Stats.MaxCount;
    m_doneLimit = m_startLimit;
    if (m_cacheShown) m_cacheShown = false;  // the new picture has caught up
    if (!(m_settings.ExploreMode && m_mouseOverExplore)) {
        m_thumbFromExplorer = false;
        rebuildThumbnail();
        m_thumb->update();
    }
    m_preview->update();
    Q_EMIT previewFinished();
}

void TfmKel::progressTick() {
    if (m_previewComplete || (m_cacheShown && !m_session->previewRunning())) return;
    if (!m_settings.ExploreMode) {
        rebuildThumbnail();
        m_thumb->update();
    } else if (!m_mouseOverExplore && m_thumbFromExplorer && !m_tmrThumbnail->isActive()) {
        m_tmrThumbnail->start();
    }
    updateProgress(m_session->previewPixelsDone());
    m_preview->update();
}

void TfmKel::coarseTick() {
    if (!m_waitCoarse) {
        m_tmrCoarse->stop();
        return;
    }
    if (!m_session->coarsePassDone()) return;
    m_waitCoarse = false;
    m_tmrCoarse->stop();
    if (auto f = m_session->previewFractal()) m_degree = f->context().Degree;
    updateCritPanel();
    updateProgress(m_session->previewPixelsDone());
    m_preview->repaint();
    Q_EMIT coarsePassShown();
}

void TfmKel::updateProgress(int64_t done) {
    m_progressDone = std::min(done, m_regionPixels);
    const double pct = 100.0 * static_cast<double>(m_progressDone) / static_cast<double>(m_regionPixels);
    m_pbProgress->setValue(static_cast<int>(std::lround(pct)));
    m_txtProgress->setText(QString::asprintf("%.4f%%", pct));
}

void TfmKel::updateRegionCounts(const TRegionStats& s) {
    m_lblPxInset->setText(QString("In Set: %1").arg(s.InSet));
    m_lblPxExt->setText(QString("Exterior: %1").arg(s.Exterior));
    m_lblPxInt->setText(QString("Interior: %1").arg(s.Interior));
    m_lblPxOT->setText(QString("Orbit Trap: %1").arg(s.Trapped));
    if (m_pages && m_pages->colouringPage())
        m_pages->colouringPage()->setRegionAlerts(s.InSet, s.Exterior, s.Interior, s.Trapped);
}

void TfmKel::rebuildThumbnail() {
    m_session->copyPreviewPicture(m_previewCopy);
    const TFastBMP& pic = m_previewCopy;
    if (pic.Empty()) return;
    if (m_cacheShown && !m_cacheImage.isNull()) {
        // The cached Mandelbrot picture, scaled the same way.
        const QImage small = m_cacheImage.convertToFormat(QImage::Format_RGB888);
        TFastBMP tmp(small.width(), small.height());
        for (int y = 0; y < small.height(); ++y) {
            const uchar* s = small.constScanLine(y);
            uint8_t* d = tmp.ScanLine(small.height() - 1 - y);
            for (int x = 0; x < small.width(); ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
        BuildThumbnail(tmp, m_thumbPicture, palette().color(QPalette::Window).rgb() & 0xFFFFFF);
        return;
    }
    BuildThumbnail(pic, m_thumbPicture, palette().color(QPalette::Window).rgb() & 0xFFFFFF);
}

// --- painting ---

QImage TfmKel::pictureImage(const TFastBMP& bmp) const {
    if (bmp.Empty()) return {};
    // Rows are stored bottom-up; the copy puts them top-down.
    const QImage view(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Stride(), QImage::Format_BGR888);
    return view.mirrored(false, true);
}

QImage TfmKel::previewImage() const {
    // The cached Mandelbrot picture until a new pass has caught up with it.
    if (m_cacheShown && !m_cacheImage.isNull() &&
        (!m_cacheRestarted || (!m_previewComplete && m_progressDone < m_cacheProgress)))
        return m_cacheImage;
    // The workers may be drawing: take the parts they have finished.
    m_session->copyPreviewPicture(m_previewCopy);
    return pictureImage(m_previewCopy);
}

QImage TfmKel::thumbImage() const {
    if (!m_thumbFromExplorer) return pictureImage(m_thumbPicture);
    m_session->copyThumbPicture(m_explorerCopy);  // its workers may be drawing
    return pictureImage(m_explorerCopy);
}

void TfmKel::paintPreview(QPainter& p, const QRect& target) {
    const double k = m_preview->pictureScale();
    const QColor bg = palette().color(QPalette::Window);
    const QImage img = previewImage();
    if (m_dragging && !m_ctrlDrag && !m_altDrag && m_dragLast != m_dragStart) {
        // Pan feedback: the picture follows the mouse; nothing is computed until release.
        p.fillRect(target, bg);
        const QPointF off = m_preview->toWidget(m_dragLast - m_dragStart);
        p.drawImage(QRectF(target).translated(off), img);
    } else if (img.isNull()) {
        p.fillRect(target, bg);
    } else {
        p.drawImage(QRectF(target), img);
    }
    const auto px = [k](double v) { return (v + 0.5) * k; };  // centre of a picture pixel
    QPen xorPen(QColor(255, 255, 0));
    xorPen.setStyle(Qt::DashDotDotLine);
    xorPen.setCosmetic(true);
    if (m_dragging && m_ctrlDrag && (m_rx > 0 || m_ry > 0)) {
        p.save();
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(xorPen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(QPointF(px(m_dragStart.x() - m_rx), px(m_dragStart.y() - m_ry)),
                          QPointF(px(m_dragStart.x() + m_rx), px(m_dragStart.y() + m_ry))));
        p.restore();
    }
    if (m_sbCrosshairs->isChecked()) {
        p.save();
        if (m_settings.Grid.Show) {
            const TRegionBox box = WindowRegion(m_region, m_h);
            for (const TGridLine& l : GridLines(m_settings.Grid, box, m_w, m_h, m_settings.PreAspectH,
                                                m_settings.PreAspectV)) {
                QPen pen(QColor::fromRgb(GridColour(m_settings.Grid.ColorSet, l.ColourRole)));
                pen.setCosmetic(true);
                p.setPen(pen);
                if (l.Vertical)
                    p.drawLine(QPointF(px(l.Pos), px(l.From)), QPointF(px(l.Pos), px(l.To)));
                else
                    p.drawLine(QPointF(px(l.From), px(l.Pos)), QPointF(px(l.To), px(l.Pos)));
            }
        } else {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(xorPen);
            p.drawLine(QPointF(0, px(m_h / 2)), QPointF(target.width(), px(m_h / 2)));
            p.drawLine(QPointF(px(m_w / 2), 0), QPointF(px(m_w / 2), target.height()));
        }
        p.restore();
    }
}

void TfmKel::paintThumb(QPainter& p, const QRect& target) {
    const QImage img = thumbImage();
    if (img.isNull())
        p.fillRect(target, palette().color(QPalette::Window));
    else
        p.drawImage(QRectF(target), img);
}

void TfmKel::setGrid(const TGridSettings& g) {
    m_settings.Grid = g;
    m_preview->update();
}

// --- the preview ---

bool TfmKel::finalRendering() const {
    return m_session->finalRender().running() || (m_options.commands.rendering && m_options.commands.rendering());
}

void TfmKel::renderEnded() {
    if (m_restartWaiting) restartPreview();
}

void TfmKel::preferencesChanged() {
    const TWindowSettings stored = m_store->load();
    m_settings.PreviewSizeOption = stored.PreviewSizeOption;
    m_settings.PreAspectH = stored.PreAspectH;
    m_settings.PreAspectV = stored.PreAspectV;
    m_settings.UserNumPreThreads = stored.UserNumPreThreads;
    m_settings.StartinMandelbrotMode = stored.StartinMandelbrotMode;
    m_settings.StartColorScheme = stored.StartColorScheme;
    m_settings.SaveParamsCompressed = stored.SaveParamsCompressed;
    m_settings.AutoSaveFormulaName = stored.AutoSaveFormulaName;
    m_settings.PaneAlignOption = stored.PaneAlignOption;
    m_settings.JuliaNoProgMaxits = stored.JuliaNoProgMaxits;
    m_session->setPreviewSettings(
        {m_settings.PreAspectH, m_settings.PreAspectV, m_settings.ExploreMode, m_settings.JuliaNoProgMaxits});
    // The session holds the preview size in force (a small screen keeps the small one).
    const bool resized = m_w != m_session->previewWidth() || m_h != m_session->previewHeight();
    m_w = m_session->previewWidth();
    m_h = m_session->previewHeight();
    m_tw = m_session->thumbWidth();
    m_th = m_session->thumbHeight();
    m_region = PreviewRect(m_w, m_h, m_settings.PreAspectH, m_settings.PreAspectV);
    m_regionPixels = std::max<int64_t>(1, static_cast<int64_t>(m_region.width()) * m_region.height());
    if (resized) {
        m_thumbPicture.SetSize(m_tw, m_th);
        m_preview->setPictureSize(m_w, m_h);
        m_thumb->setPictureSize(m_tw, m_th, m_preview->pictureScale());
        m_cacheExists = m_cacheShown = false;
    }
    restartPreview();
}

void TfmKel::restartPreview() {
    applyPendingView();
    m_restartWaiting = finalRendering();
    if (m_restartWaiting) return;
    if ((!m_juliaOnly || m_fullRestart) && !m_switching) {
        m_cacheExists = false;
        m_cacheShown = false;
    }
    m_cacheRestarted = m_cacheShown;
    m_juliaOnly = false;
    m_fullRestart = false;
    m_startLimit = m_doc.P.Mandelmode ? m_doc.P.Main.MaxIterationsM : m_doc.P.Main.MaxIterations;
    m_lastMeanZIter = m_doc.P.SetMeanZIter;
    m_restartPending = false;
    m_previewComplete = false;
    if (m_sampler) m_sampler->hide();  // it showed the previous picture
    m_tmrPreviewProgress->stop();
    ++m_previewStarts;
    m_startTime = Clock::now();
    m_session->StartPreview(m_doc);
    updateProgress(0);
    m_waitCoarse = true;
    m_tmrCoarse->start();
    m_tmrPreviewProgress->start();
}

void TfmKel::requestRestart() { m_restartPending = true; }

void TfmKel::recolour() {
    if (finalRendering()) {
        m_restartWaiting = true;
        return;
    }
    if (m_cacheShown && m_doc.P.Mandelmode)
        restartPreview();
    else {
        ++m_recolourStarts;
        m_session->StartRecolour(m_doc);
    }
}

void TfmKel::controlEdited(const TControlDesc& d, long double value, const QObject* source) {
    const unsigned p = d.Propagation;
    const bool julia = !m_doc.P.Mandelmode;
    // A run of edits of one drag field (a drag, typing) or of one editor dialog is one undo
    // step; any other control records every edit.
    const bool mergeable = qobject_cast<const TDragField*>(source) != nullptr ||
                           (source != nullptr && source->property("editRun").toBool());
    if (p & kPropPendingView) {
        // Held until the restart: the picture on screen keeps the view it was made with.
        std::optional<long double>& pending = m_pendingView[static_cast<size_t>(d.Index)];
        if (value == (pending ? *pending : d.Get(m_doc, d.Index))) return;
        pushUndo(qs(d.UndoText), d.Group, source, mergeable);
        pending = value;
        if ((p & kPropJuliaOnly) && julia)
            m_juliaOnly = true;
        else
            m_fullRestart = true;
        updateTitle();
        requestRestart();
        return;
    }
    TKelDocument edited = m_doc;
    if (d.Apply)
        d.Apply(edited);
    else
        d.Set(edited, d.Index, value);
    if (edited == m_doc) return;
    if (!d.UndoText.empty()) pushUndo(qs(d.UndoText), d.Group, source, mergeable);
    m_doc = std::move(edited);
    if ((d.Group & kGroupFormula) && m_pages && m_pages->colouringPage())
        m_pages->colouringPage()->matchPanelsToRegions();
    updateTitle();
    updateViewLabel();
    m_pages->refreshCritLabel();
    if ((p & kPropOnlyJuliaOrInterior) && !julia && !interiorInUse()) return;
    if ((p & kPropOnlyMandel) && julia) return;
    if ((p & kPropOnlyJuliaOrDegree2) && !julia && m_degree < 2) return;
    if ((p & kPropIterationsRule) && julia && m_previewComplete && !m_restartPending &&
        m_doc.P.Main.MaxIterations >= m_doneMaxCount && m_doneMaxCount < m_doneLimit)
        return;  // no pixel was cut off: a higher limit cannot change the picture
    if (p & (kPropDeferred | kPropNow)) {
        if ((p & kPropJuliaOnly) && julia)
            m_juliaOnly = true;
        else
            m_fullRestart = true;
    }
    if (p & kPropRecolour) recolour();
    if (p & kPropDeferred) requestRestart();
    if (p & kPropNow) restartPreview();
}

std::optional<long double> TfmKel::pendingView(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_pendingView.size()) return std::nullopt;
    return m_pendingView[static_cast<size_t>(index)];
}

bool TfmKel::viewPending() const {
    return std::any_of(m_pendingView.begin(), m_pendingView.end(), [](const auto& v) { return v.has_value(); });
}

TKelDocument TfmKel::withPendingView() const {
    TKelDocument doc = m_doc;
    for (const TControlDesc& d : FormulaViewControls())
        if ((d.Propagation & kPropPendingView) && m_pendingView[static_cast<size_t>(d.Index)])
            d.Set(doc, d.Index, *m_pendingView[static_cast<size_t>(d.Index)]);
    if (m_pendingView[0] && m_settings.AutoLowBail && (!doc.P.Mandelmode || interiorInUse()))
        doc.P.Main.LowBail = AutoLowBail(doc.P.Mandelmode, doc.P.Zoom, doc.P.Scale);
    return doc;
}

void TfmKel::applyPendingView() {
    if (!viewPending()) return;
    const auto pending = m_pendingView;
    m_pendingView = {};
    for (const TControlDesc& d : FormulaViewControls()) {
        if (!(d.Propagation & kPropPendingView) || !pending[static_cast<size_t>(d.Index)]) continue;
        const long double v = *pending[static_cast<size_t>(d.Index)];
        if (d.Index == 0)
            applyZoom(v);  // scale, automatic low bailout, field steps
        else
            d.Set(m_doc, d.Index, v);
    }
    m_pages->fill();
    updateViewLabel();
    updateTitle();
}

void TfmKel::chooseFormula(int formulaId) {
    if (!FormulaAvailable(formulaId)) return;
    pushUndo("Formula choice", kGroupFormula);
    m_session->StopPreview();
    m_pendingView = {};
    ApplyFormulaChoice(m_doc.P, formulaId);
    m_otherZoom = 0;
    updateModeUi();
    updateViewLabel();
    updateTitle();
    m_lblPxInset->setText("In Set: ...");
    m_lblPxExt->setText("Exterior: ...");
    m_lblPxInt->setText("Interior: ...");
    m_lblPxOT->setText("Orbit Trap: ...");
    m_lblInvalidPars->setVisible(false);
    m_fullRestart = true;
    restartPreview();
}

void TfmKel::resetView() {
    pushUndo("Reset view", kGroupFormula);
    m_pendingView = {};
    ResetViewParams(m_doc.P);
    applyZoom(0);  // the automatic low bailout and, in Julia mode, a Julia-only restart
    if (m_doc.P.Mandelmode) m_fullRestart = true;
    m_pages->fill();
    updateViewLabel();
    updateTitle();
    restartPreview();
}

void TfmKel::updateCritPanel() {
    const auto f = m_session->previewFractal();
    if (!f || !f->Ok || f->mandel() != m_doc.P.Mandelmode) return;
    m_pages->showInterior(f->InteriorDetection);
    if (!f->mandel()) return;
    // A choice beyond the points there are moves to the last one: the formula's rule,
    // not a user change, so a saved document stays saved.
    const int n = std::max<int>(1, static_cast<int>(f->Crit.MandelList.size()));
    TRenderParams& m = m_doc.P.Main;
    if (m.MandelCritPoint1 + 1 > n) {
        const bool saved = parametersSaved();
        m.MandelCritPoint1 = n - 1;
        m.MandelCritPoint2 = SecondCritPoint(n - 1, m_doc.P.UseSameCP);
        if (saved) m_savedDoc = m_doc;
    }
    m_pages->showCriticalPoints(f->Crit);
}

bool TfmKel::interiorInUse() const { return InteriorDetection(m_doc.P.MandelOption, m_degree); }

void TfmKel::zoomToScale() { m_doc.P.Scale = ScaleOfZoom(m_doc.P.Zoom); }

void TfmKel::applyAutoLowBail() {
    m_doc.P.Main.LowBail = AutoLowBail(m_doc.P.Mandelmode, m_doc.P.Zoom, m_doc.P.Scale);
    if (m_pages) m_pages->fill();
}

void TfmKel::applyZoom(Extended zoom) {
    m_doc.P.Zoom = zoom;
    zoomToScale();
    if (m_settings.AutoLowBail && (!m_doc.P.Mandelmode || interiorInUse())) applyAutoLowBail();
    if (!m_doc.P.Mandelmode) m_juliaOnly = true;
    if (m_settings.ExploreAutoZoom) {
        ++m_updateLock;
        m_dfeExploreZoom->setValue(static_cast<double>(zoom));
        --m_updateLock;
    }
    updateViewLabel();
}

void TfmKel::updateViewLabel() {
    const TKelParams& P = m_doc.P;
    QString t = QString::asprintf("Zoom %.4Lf\nCenter %.12Lf, %.12Lf", P.Zoom, P.CenterX, P.CenterY);
    if (!P.Mandelmode) t += QString::asprintf("\nC %.12Lf, %.12Lf", P.Main.CReal, P.Main.CImag);
    t += QString::asprintf("\nLow bailout %.3f", P.Main.LowBail);
    m_lblView->setText(t);
}

void TfmKel::updateModeUi() {
    m_txtMandelmode->setText(m_doc.P.Mandelmode ? "Mandelbrot" : "Julia");
    ++m_updateLock;
    m_sbInsetVis->setChecked(!m_doc.P.ShowRegions[0]);
    m_sbExtVis->setChecked(!m_doc.P.ShowRegions[1]);
    m_sbIntVis->setChecked(!m_doc.P.ShowRegions[2]);
    m_cbFastMandel->setChecked(m_doc.P.FastMandel);
    m_pages->fill();
    --m_updateLock;
    if (m_doc.P.Mandelmode) m_lblPreviewBasins->setText("-");
}

void TfmKel::cacheMandelPreview() {
    if (!m_doc.P.Mandelmode) return;
    const bool complete = m_previewComplete || (m_cacheShown && m_cacheComplete && !m_cacheRestarted);
    m_cacheImage = previewImage();
    m_cacheView = m_doc.P.view();
    m_cacheProgress = complete ? m_regionPixels : m_progressDone;
    m_cacheComplete = complete;
    m_cacheCounts = {m_lblPxInset->text(), m_lblPxExt->text(), m_lblPxInt->text(), m_lblPxOT->text()};
    m_cacheExists = true;
}

void TfmKel::switchModes(bool fromExplorer) {
    m_session->StopPreview();
    m_pendingView = {};
    TKelParams& P = m_doc.P;
    P.Mandelmode = !P.Mandelmode;
    if (P.Mandelmode) {
        P.CenterX = P.Main.CReal;
        P.CenterY = P.Main.CImag;
        std::swap(P.Zoom, m_otherZoom);
        if (m_cacheExists) {
            m_cacheShown = true;
            P.CenterX = m_cacheView.CenterX;
            P.CenterY = m_cacheView.CenterY;
            P.Zoom = m_cacheView.Zoom;
            if (m_cacheComplete) {
                m_lblPxInset->setText(m_cacheCounts.value(0));
                m_lblPxExt->setText(m_cacheCounts.value(1));
                m_lblPxInt->setText(m_cacheCounts.value(2));
                m_lblPxOT->setText(m_cacheCounts.value(3));
            }
        }
        P.Main.CReal = 0;
        P.Main.CImag = 0;
    } else {
        P.Main.CReal = P.CenterX;
        P.Main.CImag = P.CenterY;
        P.CenterX = 0;
        P.CenterY = 0;
        m_otherZoom = P.Zoom;
        m_cacheShown = false;
        P.Zoom = fromExplorer ? JuliaZoomFromExplorer(m_dfeExploreZoom->value(), m_degree) : 0;
        m_juliaOnly = true;
    }
    zoomToScale();
    if (m_settings.AutoLowBail && (!P.Mandelmode || interiorInUse())) applyAutoLowBail();
    updateModeUi();
    updateViewLabel();
    updateTitle();
}

void TfmKel::switchJuliaMandel() {
    pushUndo("Switch Julia/Mandelbrot", kGroupFormula);
    if (m_doc.P.Mandelmode) cacheMandelPreview();
    switchModes(false);
    if (m_doc.P.Mandelmode && m_cacheShown && m_cacheComplete) {
        // The cached picture is the finished Mandelbrot preview: nothing to compute.
        m_previewComplete = true;
        m_waitCoarse = false;
        m_cacheRestarted = false;
        updateProgress(m_regionPixels);
        rebuildThumbnail();
        m_thumb->update();
        m_preview->update();
        return;
    }
    m_switching = m_doc.P.Mandelmode && m_cacheShown;  // keep the cache on screen while the pass catches up
    restartPreview();
    m_switching = false;
}

void TfmKel::setExploreMode(bool on) {
    m_settings.ExploreMode = on;
    m_session->setPreviewSettings(
        {m_settings.PreAspectH, m_settings.PreAspectV, m_settings.ExploreMode, m_settings.JuliaNoProgMaxits});
    if (!on) {
        stopExplorer();
        m_mouseOverExplore = false;
        m_thumbFromExplorer = false;
        rebuildThumbnail();
        m_thumb->update();
        if (!m_doc.P.Mandelmode) m_preview->update();
    }
}

void TfmKel::startExplorer() {
    const TExplorerScale s = ExplorerScale(m_doc.P.Mandelmode, m_dfeExploreZoom->value(), m_degree);
    TKelDocument thumb = m_doc;
    TRenderParams& t = thumb.P.Thumb;
    t = m_doc.P.Main;
    t.CReal = m_explorerRe;
    t.CImag = m_explorerIm;
    t.MaxIterations = std::max(1, static_cast<int>(std::lround(m_doc.P.Main.MaxIterations * s.IterFactor)));
    t.MaxIterationsM = t.MaxIterations;
    m_session->setThumbScale(s.Scale);
    m_session->StartThumbRender(thumb);
    m_thumbFromExplorer = true;
    m_tmrThumbnail->stop();
}

void TfmKel::stopExplorer() {
    m_session->StopThumbRender();
    m_lblExplorerC->setText("...");
    m_lblExpBasins->setText("-");
}

// --- gestures ---

void TfmKel::previewPress(QPoint pic, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    if (button == Qt::RightButton) {
        if (!m_sampler) m_sampler = new TfmSampleRender(*m_session, m_preview, this);
        m_sampler->showAt(pic);
        return;
    }
    if (button != Qt::LeftButton) return;
    TKelParams& P = m_doc.P;
    if (mods & Qt::ShiftModifier) {
        if (P.Mandelmode) {
            pushUndo("Switch to Julia", kGroupFormula);
            cacheMandelPreview();
            const TComplex c = PreviewPlanePoint(P, m_w, m_h, pic.x(), pic.y());
            P.CenterX = c.Re;
            P.CenterY = c.Im;
            switchModes(m_settings.ExploreMode);
            restartPreview();
            return;
        }
        if (m_settings.ExploreMode) {
            pushUndo("Switch to Julia", kGroupFormula);
            P.Main.CReal = m_explorerRe;
            P.Main.CImag = m_explorerIm;
            m_juliaOnly = true;
            updateViewLabel();
            updateTitle();
            restartPreview();
            return;
        }
    }
    pushUndo("Preview click or drag", kGroupFormula);
    m_dragging = true;
    m_ctrlDrag = mods & Qt::ControlModifier;
    m_altDrag = mods & Qt::AltModifier;
    m_dragStart = m_dragLast = pic;
    m_rx = m_ry = 0;
    m_zoomAtPress = P.Zoom;
}

void TfmKel::previewMove(QPoint pic, Qt::KeyboardModifiers mods, QPoint global) {
    TKelParams& P = m_doc.P;
    if (m_dragging) {
        m_ctrlDrag = mods & Qt::ControlModifier;
        if (!m_ctrlDrag) {
            if (mods & Qt::AltModifier) {
                m_altDrag = true;
                applyZoom(m_zoomAtPress + static_cast<Extended>(m_dragStart.y() - pic.y()) / 300);
                requestRestart();
            }
            m_dragLast = pic;
            m_preview->update();
        } else if (pic != m_dragLast) {
            m_dragLast = pic;
            m_rx = std::abs(pic.x() - m_dragStart.x());
            m_ry = std::abs(pic.y() - m_dragStart.y());
            ProportionedHalfSizes(m_w, m_h, m_rx, m_ry);
            m_preview->update();
        }
        return;
    }
    if (m_sbInspector->isChecked()) {
        const QString info = m_cacheShown ? QString("No info")
                                          : qs(m_session->PixelInfo(pic.x(), m_h - 1 - pic.y()));
        QToolTip::showText(global, info, m_preview);
    }
    if (m_settings.ExploreMode) {
        m_mouseOverExplore = true;
        if (P.Mandelmode) {
            const TComplex c = PreviewPlanePoint(P, m_w, m_h, pic.x(), pic.y());
            m_explorerRe = c.Re;
            m_explorerIm = c.Im;
        } else {
            const TComplex d = PreviewPlaneOffset(P, m_w, m_h, pic.x() - m_w / 2, pic.y() - m_h / 2);
            const Extended f = m_explorePrecisionFactor;
            m_explorerRe = P.Main.CReal + f * d.Re;
            m_explorerIm = P.Main.CImag + f * d.Im;
        }
        m_lblExplorerC->setText(QString::asprintf("C:  %.18Lf, %.18Lf", m_explorerRe, m_explorerIm));
        startExplorer();
    }
    m_lastMouse = pic;
}

void TfmKel::previewRelease(QPoint pic, Qt::KeyboardModifiers mods) {
    if (!m_dragging) return;
    m_dragging = false;
    const QPoint start = m_dragStart;
    m_rx = m_ry = 0;
    TKelParams& P = m_doc.P;
    const int dx = pic.x() - start.x(), dy = pic.y() - start.y();
    if (mods & Qt::ControlModifier) {
        if (std::abs(dx) < 2 && std::abs(dy) < 2) {
            dropLastUndo();
            m_preview->update();
            return;
        }
        const TViewChange v = ZoomRectView(P, m_w, m_h, start.x(), start.y(), pic.x(), pic.y());
        P.CenterX = v.CenterX;
        P.CenterY = v.CenterY;
        applyZoom(v.Zoom);
    } else if (mods & Qt::AltModifier || m_altDrag) {
        m_altDrag = false;
        m_preview->update();
        updateTitle();
        return;  // the deferred restart of the moves does the work
    } else {
        if (std::abs(dx) + std::abs(dy) > 1) {
            const TViewChange v = PanView(P, m_w, m_h, start.x(), start.y(), pic.x(), pic.y());
            P.CenterX = v.CenterX;
            P.CenterY = v.CenterY;
        } else {
            const TComplex c = PreviewPlanePoint(P, m_w, m_h, pic.x(), pic.y());
            P.CenterX = c.Re;
            P.CenterY = c.Im;
        }
        if (!P.Mandelmode) m_juliaOnly = true;
    }
    updateViewLabel();
    updateTitle();
    restartPreview();
}

void TfmKel::previewWheel(QPoint pic, double notches) {
    // One undo step for a burst of wheel notches.
    const auto now = Clock::now();
    static constexpr auto kBurst = std::chrono::milliseconds(800);
    if (m_history.lastControl() != m_preview || now - m_lastWheel > kBurst)
        pushUndo("Wheel zoom", kGroupFormula, m_preview);
    m_lastWheel = now;
    const TViewChange v = WheelZoomView(m_doc.P, m_w, m_h, pic.x(), pic.y(), notches);
    m_doc.P.CenterX = v.CenterX;
    m_doc.P.CenterY = v.CenterY;
    applyZoom(v.Zoom);
    updateTitle();
    restartPreview();
}

void TfmKel::previewEnter() { m_mouseOverExplore = m_settings.ExploreMode; }

void TfmKel::previewLeave() {
    m_mouseOverExplore = false;
    QToolTip::hideText();
    if (m_settings.ExploreMode) {
        stopExplorer();
        m_tmrThumbnail->start();
    }
}

bool TfmKel::previewKey(int key) {
    if (!m_settings.ExploreMode) return false;
    TKelParams& P = m_doc.P;
    switch (key) {
    case Qt::Key_J:
        pushUndo("Jump to Julia", kGroupFormula);
        if (P.Mandelmode) {
            cacheMandelPreview();
            P.CenterX = m_explorerRe;
            P.CenterY = m_explorerIm;
            switchModes(true);
        } else {
            P.Main.CReal = m_explorerRe;
            P.Main.CImag = m_explorerIm;
            m_juliaOnly = true;
            updateViewLabel();
        }
        updateTitle();
        restartPreview();
        return true;
    case Qt::Key_K:
        if (const int cell = m_spots->CGrid->firstDark(); cell >= 0) {
            m_spots->C[static_cast<size_t>(cell)] = TComplex{m_explorerRe, m_explorerIm};
            m_spots->CGrid->setLit(cell, true);
            showTempHint(QString("C stored in spot %1").arg(cell + 1));
        } else {
            showTempHint("All ten C spots are full");
        }
        return true;
    case Qt::Key_O: {
        if (!P.OTEnabled) return false;
        pushUndo("Move orbit trap", kGroupColouring);
        const TComplex c = PreviewPlanePoint(P, m_w, m_h, m_lastMouse.x(), m_lastMouse.y());
        P.OT[0].OTPosX = static_cast<double>(c.Re);
        P.OT[0].OTPosY = static_cast<double>(c.Im);
        updateTitle();
        restartPreview();
        return true;
    }
    default: return false;
    }
}

bool TfmKel::eventFilter(QObject* o, QEvent* e) { return QMainWindow::eventFilter(o, e); }

void TfmKel::keyPressEvent(QKeyEvent* e) {
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && m_mouseOverExplore && previewKey(e->key()))
        return;
    QMainWindow::keyPressEvent(e);
}

// --- document, undo, title ---

void TfmKel::pushUndo(const QString& what, int groups, const QObject* control, bool mergeable) {
    // View values still pending belong to the state before this change: an undo of it
    // keeps them.
    m_history.record(control, mergeable, groups, what.toStdString(), viewPending() ? withPendingView() : m_doc);
    updateUndoButtons();
}

void TfmKel::dropLastUndo() {
    m_history.dropLatest();
    updateUndoButtons();
}

void TfmKel::updateUndoButtons() {
    m_actUndo->setEnabled(m_history.undoCount() > 0);
    m_actUndo->setToolTip(qs(m_history.undoHint()));
    m_actRedo->setEnabled(m_history.redoCount() > 0);
    m_actRedo->setToolTip(qs(m_history.redoHint()));
}

void TfmKel::undo() {
    m_pendingView = {};
    const TKelDocument before = m_doc;
    if (const int groups = m_history.undo(m_doc)) afterGroupsRestored(groups, before);
}

void TfmKel::endEditRun(bool cancelled) {
    m_history.endRun();  // the next dialog may come at the same address
    if (!cancelled || m_history.undoCount() == 0) return;
    undo();
    m_history.clearRedo();
    updateUndoButtons();
}

void TfmKel::redo() {
    m_pendingView = {};
    const TKelDocument before = m_doc;
    if (const int groups = m_history.redo(m_doc)) afterGroupsRestored(groups, before);
}

void TfmKel::afterGroupsRestored(int groups, const TKelDocument& before) {
    updateUndoButtons();
    if (groups & kGroupFormula) m_pendingView = {};
    updateModeUi();
    updateViewLabel();
    updateTitle();
    // Colours alone recolour; the iteration, trap geometry, fibers and the Mean Z step
    // need a pass.
    bool full = (groups & kGroupFormula) != 0;
    if (groups & kGroupColouring) {
        const TKelParams &a = before.P, &b = m_doc.P;
        bool traps = a.OTEnabled != b.OTEnabled || a.OTMode != b.OTMode || a.OTNumTraps != b.OTNumTraps;
        for (size_t i = 0; i < a.OT.size(); ++i)
            traps = traps || !(static_cast<const TTrapPlacement&>(a.OT[i]) == static_cast<const TTrapPlacement&>(b.OT[i]));
        full = full || traps || b.ExtFibers || a.ExtFibers != b.ExtFibers || b.SetMeanZIter != m_lastMeanZIter;
    }
    if (full) {
        m_lblInvalidPars->setVisible(false);
        if (groups & kGroupFormula) m_session->StopPreview();
        m_fullRestart = true;
        restartPreview();
    } else {
        recolour();
    }
}

void TfmKel::afterDocumentReplaced() {
    m_pendingView = {};
    if (m_pages && m_pages->colouringPage()) m_pages->colouringPage()->matchPanelsToRegions();
    updateModeUi();
    updateViewLabel();
    updateTitle();
    m_lblInvalidPars->setVisible(false);
    restartPreview();
}

void TfmKel::setTitleBase(const QString& t) {
    m_titleBase = t.isEmpty() ? QString("Untitled") : t;
    updateTitle();
}

void TfmKel::updateTitle() {
    QString t = "Kel - " + m_titleBase;
    if (!parametersSaved()) t += " *";
    setWindowTitle(t);
}

void TfmKel::addToRecent(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_settings.Recentpars.removeAll(full);
    m_settings.Recentpars.prepend(full);
    while (m_settings.Recentpars.size() > kMaxRecent) m_settings.Recentpars.removeLast();
    m_btnOpenRecentParams->setEnabled(true);
}

bool TfmKel::confirmDiscard(const QString& text) {
    return parametersSaved() || m_options.prompts.confirm(this, text);
}

void TfmKel::showTempHint(const QString& text) {
    m_tempHint = true;
    statusBar()->showMessage(text);
    m_tmrTempHint->start();
}

QString TfmKel::statusText() const { return statusBar()->currentMessage(); }

std::filesystem::path TfmKel::userHome() const {
    if (!m_options.userHome.empty()) return m_options.userHome;
    std::string error;
    std::filesystem::path home = EnsureUserHome(CurrentEnvironment(), &error);
    return home.empty() ? std::filesystem::current_path() : home;
}

// --- files ---

bool TfmKel::loadParamFile(const QString& path) {
    TKelDocument doc = m_doc;
    const TParamResult r = LoadParamFile(toPath(path), doc);
    if (!r) {
        m_options.prompts.message(this, r.Message.empty() ? QString("%1 could not be read.").arg(path) : qs(r.Message));
        return false;
    }
    m_doc = doc;
    m_savedDoc = m_doc;
    m_paramFile = QFileInfo(path).absoluteFilePath();
    setTitleBase(r.Title.empty() ? QFileInfo(path).completeBaseName() : qs(r.Title));
    addToRecent(path);
    afterDocumentReplaced();
    return true;
}

bool TfmKel::saveParamFile(const QString& path) {
    TParamSaveOptions o;
    o.Compressed = m_settings.SaveParamsCompressed;
    o.Title = QFileInfo(path).completeBaseName().toStdString();
    const TFileResult r = SaveParamFile(toPath(path), m_doc, o);
    if (!r) {
        m_options.prompts.message(this, QString("The parameters could not be saved to %1: %2. Any earlier file there is unchanged.")
                                            .arg(path, qs(r.Message)));
        return false;
    }
    m_savedDoc = m_doc;
    m_paramFile = QFileInfo(path).absoluteFilePath();
    setTitleBase(QFileInfo(path).completeBaseName());
    addToRecent(path);
    return true;
}

void TfmKel::newProject() {
    if (!confirmDiscard("Parameters have changed - proceed without saving?")) return;
    pushUndo("New Project");
    if (m_pages && m_pages->colouringPage()) m_pages->colouringPage()->unlockAll();
    m_session->StopPreview();
    TKelDocument doc;
    doc.P.applyStartupLights();
    doc.P.LightingEnabled = false;
    doc.P.Mandelmode = m_settings.StartinMandelbrotMode;
    doc.P.Main.CReal = doc.P.Mandelmode ? 0 : 0.1L;
    m_doc = doc;
    afterDocumentReplaced();
}

void TfmKel::openParams() {
    if (!confirmDiscard("Parameters have changed - proceed without saving?")) return;
    if (m_pages && m_pages->colouringPage()) m_pages->colouringPage()->unlockAll();
    pushUndo("Open parameter file");
    const TKelDocument before = m_doc;
    const QString beforeTitle = m_titleBase;
    QString dir = m_settings.UserParamDir.isEmpty() ? QString::fromStdString(userHome().string()) : m_settings.UserParamDir;
    QFileDialog dlg(this, "Open parameter file", dir, "Kel parameter files (*.kep)");
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);  // so that a selection can preview at once
    QString live;
    connect(&dlg, &QFileDialog::currentChanged, this, [&](const QString& f) {
        if (!QFileInfo(f).isFile() || f == live) return;
        TKelDocument doc = m_doc;
        if (LoadParamFile(toPath(f), doc)) {
            live = f;
            m_doc = doc;
            afterDocumentReplaced();
        }
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
        // Back to the parameters from before the dialog.
        m_doc = before;
        dropLastUndo();
        setTitleBase(beforeTitle);
        if (!live.isEmpty()) afterDocumentReplaced();
        return;
    }
    QString path = dlg.selectedFiles().first();
    if (QFileInfo(path).suffix().toLower() != "kep") path = QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".kep";
    m_settings.UserParamDir = QFileInfo(path).absolutePath();
    if (path == live) {
        m_savedDoc = m_doc;
        setTitleBase(QFileInfo(path).completeBaseName());
        addToRecent(path);
    } else if (!loadParamFile(path)) {
        m_doc = before;
        dropLastUndo();
        afterDocumentReplaced();
    }
}

void TfmKel::reopenRecent(int index) {
    if (index < 0 || index >= m_settings.Recentpars.size()) return;
    const QString path = m_settings.Recentpars[index];
    if (!QFileInfo(path).isFile()) {
        m_options.prompts.message(this, "File has been moved or deleted.");
        return;
    }
    pushUndo("Open recent parameter file");
    if (!loadParamFile(path)) dropLastUndo();
}

void TfmKel::saveParamsAs() {
    const QString dir = m_settings.UserParamDir.isEmpty() ? QString::fromStdString(userHome().string()) : m_settings.UserParamDir;
    QString path = m_options.prompts.saveFile(this, dir + "/" + m_titleBase + ".kep");
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().toLower() != "kep") path = QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".kep";
    m_settings.UserParamDir = QFileInfo(path).absolutePath();
    saveParamFile(path);
}

QString TfmKel::formulaCaption() const { return qs(std::string(FormulaInfo(m_doc.P.FormulaID).Caption)); }

QString TfmKel::generatedName() const {
    const QString time = QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss");
    if (!m_settings.AutoSaveFormulaName) return "Kel_" + time;
    QString name = formulaCaption();
    const int paren = name.indexOf(" (");
    if (paren >= 1) name = name.left(paren);
    name.replace(' ', '-');
    return QString("Kel_%1_%2_%3").arg(time, name, m_doc.P.Mandelmode ? "Mandel" : "Julia");
}

void TfmKel::quickSave() {
    QString dir = m_settings.UserParamDir;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        m_settings.UserParamDir = QString::fromStdString(userHome().string());
        setTitleBase(generatedName());
        saveParamsAs();
        return;
    }
    saveParamFile(dir + "/" + generatedName() + ".kep");
}

QString TfmKel::formulaInfoText() const {
    const TKelParams& P = m_doc.P;
    QStringList l;
    l << "KelV" + qs(ProgramVersionText()) << "Title: " + m_titleBase;
    if (P.Mandelmode) {
        l << "Mandelbrot" << QString("MaxIterations=%1").arg(P.Main.MaxIterationsM)
          << QString("Mandel Interior=%1").arg(QStringList{"No", "Auto", "Yes"}.value(P.MandelOption))
          << QString("UseSameCP=%1").arg(P.UseSameCP ? 1 : 0);
    } else {
        l << "Julia" << QString("MaxIterations=%1").arg(P.Main.MaxIterations)
          << QString::asprintf("CReal=%.18Lf", P.Main.CReal) << QString::asprintf("CImag=%.18Lf", P.Main.CImag);
    }
    l << QString::asprintf("HighBail (10^n)=%.3f", P.Main.HighBail)
      << QString::asprintf("LowBail (10^-n)=%.3f", P.Main.LowBail) << QString::asprintf("Zoom (10^n)=%.4Lf", P.Zoom)
      << QString::asprintf("CenterX=%.18Lf", P.CenterX) << QString::asprintf("CenterY=%.18Lf", P.CenterY)
      << QString("FlipVertical=%1").arg(P.FlipVertical ? 1 : 0) << QString::asprintf("ViewAngle=%.4Lf", P.ViewAngle)
      << QString("FormulaID=%1").arg(P.FormulaID) << "Formula name= " + formulaCaption();
    for (int i = 0; i < kMaxFormulaParams; ++i)
        if (P.Param[static_cast<size_t>(i)] != 0) l << QString("Param%1 =%2").arg(i + 1).arg(P.Param[static_cast<size_t>(i)]);
    return l.join("\r\n") + "\r\n";
}

void TfmKel::copyParams(bool formulaInfo) {
    QClipboard* clip = QGuiApplication::clipboard();
    if (formulaInfo) {
        clip->setText(formulaInfoText());
        return;
    }
    if (!parametersSaved()) {
        const std::optional<QString> t =
            m_options.prompts.inputText(this, "Choose a title for Parameters", "Title", m_titleBase);
        if (!t) return;
        setTitleBase(sanitizeTitle(*t));
    }
    clip->setText(qs(EncodeParamText(m_doc, m_titleBase.toStdString(), "")));
    showTempHint("Parameters copied to Clipboard");
}

void TfmKel::pasteParams() {
    const QString text = QGuiApplication::clipboard()->text();
    TKelDocument doc = m_doc;
    const TParamResult r = DecodeParamText(text.toStdString(), doc, "clipboard");
    if (!r) {
        showTempHint("Clipboard is empty or has invalid data");
        // A block that was found but is damaged deserves its reason.
        if (text.contains("KelV") && text.contains('{') && !r.Message.empty())
            m_options.prompts.message(this, qs(r.Message));
        return;
    }
    pushUndo("Paste parameters from clipboard");
    m_doc = doc;
    setTitleBase(sanitizeTitle(qs(r.Title)));
    afterDocumentReplaced();
}

void TfmKel::closeEvent(QCloseEvent* e) {
    if (finalRendering()) {
        if (!m_options.prompts.confirm(this, "Rendering in progress - picture will be lost if you exit Kel!")) {
            e->ignore();
            return;
        }
        m_session->stopFinalRender();
    } else if (!parametersSaved() &&
               !m_options.prompts.confirm(this, "Parameters have changed - do you want to quit without saving?")) {
        e->ignore();
        return;
    }
    saveSettings();
    e->accept();
}

// --- prompts ---

TUserPrompts TUserPrompts::standard() {
    TUserPrompts p;
    p.confirm = [](QWidget* parent, const QString& text) {
        return QMessageBox::warning(parent, "Kel", text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    p.message = [](QWidget* parent, const QString& text) { QMessageBox::information(parent, "Kel", text); };
    p.inputText = [](QWidget* parent, const QString& caption, const QString& prompt,
                     const QString& value) -> std::optional<QString> {
        QDialog dlg(parent);
        dlg.setWindowTitle(caption);
        auto* form = new QFormLayout(&dlg);
        auto* edit = new QLineEdit(value, &dlg);
        form->addRow(prompt, edit);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        form->addRow(box);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return edit->text();
    };
    p.saveFile = [](QWidget* parent, const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, "Save parameters", proposed, "Kel parameter files (*.kep)");
    };
    return p;
}

}  // namespace kel
