#include "ui/kel_app.h"

#include "persistence/folders.h"
#include "persistence/param_file.h"
#include "render/final_render.h"
#include "dialogs/batch_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/render_window.h"
#include "ui/settings_store.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

// The icon lives in the library's resources, which a static library must register;
// the macro names a function in the global namespace.
static void initResources() { Q_INIT_RESOURCE(ui); }

namespace kel {

int RunKelWindow(int argc, char** argv, const std::string& file) {
    initResources();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kel");
    QApplication::setApplicationVersion(QString::fromStdString(ProgramVersionText()));
    QApplication::setDesktopFileName("kel");
    QApplication::setWindowIcon(QIcon(":/kel/kel.svg"));

    TWindowOptions options;
    options.commandLineFile = !file.empty();
    std::string error;
    const std::filesystem::path home = EnsureUserHome(CurrentEnvironment(), &error);
    auto settings = std::make_shared<TKelSettings>();
    {
        const int cpus = std::max(1, DetectProcessorCount());
        TSettingsContext ctx{home, cpus, std::min(cpus, kMaxThreads)};
        LoadSettings(SettingsFilePath(home.empty() ? std::filesystem::current_path() : home), ctx, *settings);
    }
    auto store = std::make_shared<TKelSettingsStore>(settings);
    options.settings = store;
    options.userHome = home;

    // The render window, its batch dialog and the preferences dialog, made on first use.
    TfmKel* win = nullptr;
    TfmKelPic* render = nullptr;
    auto renderWindow = [&]() -> TfmKelPic* {
        if (!render) {
            render = new TfmKelPic(win->session(), win->document(), *settings, win);
            render->setHooks({[&] { return win->parametersSaved(); },
                              [&] { return std::filesystem::path(win->parameterFile().toStdString()); },
                              [&] {
                                  win->saveParamsAs();
                                  return win->parametersSaved();
                              }});
            QObject::connect(render, &TfmKelPic::renderEnded, win, [&] { win->renderEnded(); });
        }
        return render;
    };
    options.commands.render = [&](QWidget*) {
        TfmKelPic* r = renderWindow();
        r->show();
        r->raise();
        r->activateWindow();
    };
    options.commands.batch = [&](QWidget*) {
        TfmBatch* b = renderWindow()->batchDialog();
        b->show();
        b->raise();
        b->activateWindow();
    };
    options.commands.renderEvent = [&](const TRenderEvent& e) {
        if (render) render->handleRenderEvent(e);
    };
    options.commands.rendering = [&] { return render && render->rendering(); };
    options.commands.preferences = [&](QWidget* parent) {
        TKelDraw& session = win->session();
        const TMainSettings& m = settings->Main;
        TfmKelPreferences dlg(*settings,
                              {session.threadCount(), session.maxThreadCount(), m.PreAspectH, m.PreAspectV,
                               session.previewWidth() == 640 ? 1 : session.previewWidth() == 960 ? 2 : 0},
                              parent);
        if (dlg.exec() != QDialog::Accepted) return;
        ApplyPreferences(session, win->document(), settings->Main, dlg.change());
        win->preferencesChanged();
    };

    auto owned = std::make_unique<TfmKel>(std::move(options));
    TfmKel& window = *owned;
    win = owned.get();
    window.show();
    if (!file.empty()) {
        // After the first paint, so that the window is there when a message box explains a bad file.
        const QString path = QString::fromStdString(file);
        QTimer::singleShot(0, &window, [&window, path] { window.loadParamFile(path); });
    }
    // KEL_SMOKE_DIR=<folder>, for scripted runs: once the first complete preview is on
    // screen the file "ready" appears there; the window closes as a user would close it
    // when the file "quit" appears, and the program gives up after a minute.
    if (const char* d = std::getenv("KEL_SMOKE_DIR"); d && *d) {
        const QString dir = QString::fromLocal8Bit(d);
        QObject::connect(&window, &TfmKel::previewFinished, &window, [dir] {
            QFile ready(dir + "/ready");
            if (ready.open(QIODevice::WriteOnly)) ready.close();
        });
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, dir] {
            if (QFileInfo::exists(dir + "/quit")) window.close();
        });
        poll->start(100);
        QTimer::singleShot(60000, &window, [] { QApplication::exit(3); });
    }
    const int rc = app.exec();
    // The render window writes its keys when it goes; then the file is written whole.
    owned.reset();
    if (!home.empty()) SaveSettings(*settings);
    return rc;
}

}  // namespace kel
