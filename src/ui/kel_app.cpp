#include "ui/kel_app.h"

#include "persistence/folders.h"
#include "persistence/param_file.h"
#include "ui/ini_settings.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdlib>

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
    if (!home.empty()) {
        options.userHome = home;
        options.settings = std::make_shared<TIniSettingsStore>(home / "Kel.ini");
    }
    TfmKel window(std::move(options));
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
    return app.exec();
}

}  // namespace kel
