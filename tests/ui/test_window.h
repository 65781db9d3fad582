#pragma once

// The real main window as the window tests start it: settings kept in memory, two
// preview threads, a home folder of the test's own, and every question answered by the
// test instead of a message box.

#include "ui/main_window.h"
#include "ui/window_settings.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kel::test {

inline QString example(const char* name) { return QString(KEL_EXAMPLES) + "/" + name; }

// Starts in Mandelbrot or Julia mode; a Julia start counts as started with a file, so the
// window stays in the mode it is given. Questions are answered "yes", messages dropped.
inline TWindowOptions windowOptions(const QTemporaryDir& home, bool startMandel, bool explore = false) {
    TWindowSettings s;
    s.ExploreMode = explore;
    s.StartinMandelbrotMode = startMandel;
    TWindowOptions o;
    o.settings = std::make_shared<TMemorySettingsStore>(s);
    TUserPrompts p;
    p.confirm = [](QWidget*, const QString&) { return true; };
    p.message = [](QWidget*, const QString&) {};
    o.prompts = p;
    o.threads = 2;
    o.commandLineFile = !startMandel;
    o.userHome = home.path().toStdString();
    return o;
}

// The window made from `options`, shown; null when it was never exposed.
inline std::unique_ptr<TfmKel> showWindow(TWindowOptions options) {
    auto win = std::make_unique<TfmKel>(std::move(options));
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get())) return nullptr;
    return win;
}

} // namespace kel::test
