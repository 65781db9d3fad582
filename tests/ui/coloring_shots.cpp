// Shows the main window with its "Coloring" page for screenshots, then quits:
//
//   xvfb-run -s "-screen 0 1600x1200x24" sh -c
//     'kel_coloring_shots FILE.kep 10 top 0 & sleep 8; import -window root shot.png; wait'
//
// Arguments: a parameter file, seconds to stay, "top" or "bottom" of the page, the
// interior tab to show (0 basins, 1 texture, 2 field lines, 3 turbulence) and optionally
// "fibers" to show the exterior fiber panel, "editor" to open the exterior gradient's
// editor or "formula" to show the "Formula" page instead. With QT_SCALE_FACTOR=2 the same at 200 %.

#include "ui/coloring_page.h"
#include "ui/gradient_strip.h"
#include "ui/main_window.h"
#include "ui/parameter_pages.h"

#include <QApplication>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
    using namespace kel;
    QApplication app(argc, argv);
    const QString file = argc > 1 ? QString(argv[1]) : QString();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const bool bottom = argc > 3 && QString(argv[3]) == "bottom";
    const int sheet = argc > 4 ? std::atoi(argv[4]) : 0;
    const bool fibers = argc > 5 && QString(argv[5]) == "fibers";
    const bool editor = argc > 5 && QString(argv[5]) == "editor";

    TWindowSettings s;
    s.ExploreMode = false;
    TWindowOptions o;
    o.settings = std::make_shared<TMemorySettingsStore>(s);
    o.threads = 2;
    o.commandLineFile = true;
    auto win = std::make_unique<TfmKel>(std::move(o));
    win->move(0, 0);
    win->show();
    if (!file.isEmpty()) win->loadParamFile(file);
    QTimer::singleShot(500, [&] {
        auto* tabs = win->findChild<QTabWidget*>("pgMain");
        tabs->setCurrentIndex(argc > 5 && QString(argv[5]) == "formula" ? 0 : 1);
        if (auto* interior = win->findChild<QTabWidget*>("pgInterior"))
            interior->setCurrentIndex(sheet);
        if (fibers)
            if (auto* rb = win->findChild<QRadioButton*>("rbExtFibers")) rb->click();
        if (editor)
            QTimer::singleShot(
                600, [&] { win->parameterPages()->colouringPage()->editGradient(kGradExterior); });
        QTimer::singleShot(300, [&] {
            if (auto* area = win->findChild<QScrollArea*>("tsColoringScroll"))
                area->verticalScrollBar()->setValue(bottom ? area->verticalScrollBar()->maximum()
                                                           : 0);
        });
    });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
