// Shows the render window (after a render of an example), the batch dialog and the
// preferences dialog for screenshots, then quits after a few seconds:
//
//   xvfb-run -s "-screen 0 1600x1000x24" sh -c
//     'kel_dialog_shots 8 & sleep 6; import -window root shots.png; wait'
//
// A second argument render, batch or prefs shows that one alone at the top left. With
// QT_SCALE_FACTOR=2 the same at 200 %.

#include "render/render_session.h"
#include "model/document.h"
#include "persistence/param_file.h"
#include "persistence/settings.h"

#include "dialogs/batch_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/render_window.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <filesystem>
#include <mutex>

int main(int argc, char** argv) {
    using namespace kel;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    const QString only = argc > 2 ? QString(argv[2]) : QString();
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "kel-dialog-shots";
    std::filesystem::create_directories(home);

    TKelDocument doc;
    LoadParamFile(std::filesystem::path(KEL_SOURCE_DIR) / "examples" / "julia-rabbit.kep", doc);
    doc.P.ShowRegions[1] = false;  // so the alpha mask button is enabled
    TKelSettings settings;
    LoadSettings(SettingsFilePath(home), {home, 2, 4}, settings);
    settings.Picture.Left = 0;
    settings.Picture.Top = 0;

    std::mutex mutex;
    TRenderListener forward;
    TKelDraw session([&](const TRenderEvent& e) {
        std::lock_guard lock(mutex);
        if (forward) forward(e);
    });
    TfmKelPic render(session, doc, settings);
    {
        std::lock_guard lock(mutex);
        forward = render.listener();
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    render.resize(std::min(860, screen.width() - 20), std::min(640, screen.height() - 20));
    render.move(10, 10);
    if (only.isEmpty() || only == "render") render.show();
    TfmBatch* batch = render.batchDialog();
    batch->setDestination(home / "a rather long folder name" / "for the batch pictures");
    batch->move(only.isEmpty() ? render.frameGeometry().right() + 20 : 10, 10);
    if (only.isEmpty() || only == "batch") batch->show();
    TfmKelPreferences prefs(settings, {2, 4, 4, 3, 0});
    prefs.setModal(false);
    prefs.move(10, only.isEmpty() ? render.frameGeometry().bottom() + 20 : 10);
    if (only.isEmpty() || only == "prefs") prefs.show();
    QTimer::singleShot(200, &render, [&] { render.startRender(); });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
