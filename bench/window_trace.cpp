// A measured trace of the main window's responsiveness, driven like a user would drive it:
//   - start: from the top of main() to the window's first paint;
//   - after each pan and each wheel notch: until the first coarse pass of the new view is
//     on screen;
//   - while dragging and wheeling at 60 events a second: the longest gap between ticks of a
//     1 ms timer, i.e. the longest time the event loop was busy.
// Run it on a display (xvfb-run works): window_trace [FILE.kep] [--quick]

#include "ui/main_window.h"
#include "ui/preview_area.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

using namespace kel;

namespace {

// Started in the first statement of main() and read by both the paint filter and the gap ticker,
// so their times share one zero point.
QElapsedTimer g_clock;

// Paint events of the window's preview, counted by an event filter.
struct FirstPaint : QObject {
    // -1 means no paint has been seen; main() waits on this sign, for at most 10 seconds.
    qint64 at = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0) at = g_clock.elapsed();
        // False passes the event on to the preview; returning true would swallow the paint and
        // leave the area undrawn.
        return false;
    }
};

// Waits in a nested event loop, so timers, paints and queued signals are still handled; a plain
// sleep would hold them back.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds until `window` shows the first coarse pass after `act`.
double timeToCoarse(TfmKel& window, const std::function<void()>& act) {
    // The connection is made before act() runs, so a pass shown early is not missed. The loop is
    // also the context object of the connection and of the timeout, so neither can call into it
    // once it is gone. The result stays -1 when no pass arrives within 5 seconds.
    QEventLoop loop;
    QElapsedTimer t;
    double ms = -1;
    auto c = QObject::connect(&window, &TfmKel::coarsePassShown, &loop, [&] {
        ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // Started right before act(), so the time its event handlers take is part of the result.
    t.start();
    act();
    loop.exec();
    QObject::disconnect(c);
    return ms;
}

// Gives up after 3000 rounds of 10 ms, about 30 seconds, and returns whether or not the preview is
// complete.
void waitComplete(TfmKel& window) {
    for (int i = 0; i < 3000 && !window.previewComplete(); ++i) spin(10);
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty. With
// an even count the median is the upper of the two middle values: index 10 of 20 samples.
void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    std::printf("%-44s n=%zu  median %.1f ms  mean %.1f ms  max %.1f ms\n", what, v.size(), v[v.size() / 2], mean,
                v.back());
}

}  // namespace

int main(int argc, char** argv) {
    g_clock.start();
    QApplication app(argc, argv);
    const char* file = nullptr;
    bool quick = false;
    // Any argument other than --quick is taken as the file, and the last one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            file = argv[i];
    }

    TWindowSettings settings;
    settings.ExploreMode = false;
    TWindowOptions options;
    options.settings = std::make_shared<TMemorySettingsStore>(settings);
    options.commandLineFile = file != nullptr;
    auto window = std::make_unique<TfmKel>(std::move(options));
    FirstPaint paint;
    // Installed before show(), so that the first paint cannot slip past the filter.
    window->previewArea()->installEventFilter(&paint);
    window->show();
    while (paint.at < 0 && g_clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("window shown (first paint of the preview)     %lld ms after the start of main()\n",
                static_cast<long long>(paint.at));
    if (file && !window->loadParamFile(file)) return 1;
    waitComplete(*window);

    TPreviewArea* area = window->previewArea();
    const int w = window->previewWidth(), h = window->previewHeight();
    auto at = [&](int x, int y) { return area->toWidget(QPointF(x, y) + QPointF(0.25, 0.25)); };
    const int rounds = quick ? 4 : 20;

    std::vector<double> pan, wheel;
    for (int i = 0; i < rounds; ++i) {
        // The sign alternates, so the 40-pixel steps cancel in pairs, while the 10 pixels down add
        // up to 200 over 20 rounds.
        const int dx = (i % 2 ? -1 : 1) * 40;
        pan.push_back(timeToCoarse(*window, [&] {
            const QPointF a = at(w / 2, h / 2), b = at(w / 2 + dx, h / 2 + 10);
            QMouseEvent press(QEvent::MouseButtonPress, a, area->mapToGlobal(a), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(area, &press);
            QMouseEvent move(QEvent::MouseMove, b, area->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, b, area->mapToGlobal(b), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(area, &release);
        }));
        spin(30);
        wheel.push_back(timeToCoarse(*window, [&] {
            const QPointF p = at(w / 3, h / 3);
            // An angle delta of 120 is one notch of an ordinary wheel; its sign alternates, so
            // each notch is followed by its opposite.
            QWheelEvent e(p, area->mapToGlobal(p), QPoint(), QPoint(0, i % 2 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area, &e);
        }));
        spin(30);
    }
    report("pan: release to first coarse pass on screen", pan);
    report("wheel notch: to first coarse pass on screen", wheel);

    // The event loop while the user drags (pan feedback) and wheels without pause.
    qint64 last = g_clock.elapsed(), worst = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // The ticker can fire only when the event loop is free. A handler that blocks for 40 ms delays
    // the next tick, and the difference between ticks grows to about 40.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = g_clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    ticker.start();
    const int events = quick ? 60 : 240;
    QPointF p = at(w / 2, h / 2);
    QMouseEvent press(QEvent::MouseButtonPress, p, area->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &press);
    for (int i = 0; i < events; ++i) {
        p = at(w / 2 + static_cast<int>(100 * std::sin(i / 10.0)), h / 2 + static_cast<int>(60 * std::cos(i / 13.0)));
        QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        // About 60 events a second, and the only place in this loop where the ticker gets to run.
        spin(16);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, p, area->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(area, &release);
    // The release was handled without a tick since, and `last` is reset below, so its cost counts
    // in neither phase.
    const qint64 dragWorst = worst;
    worst = 0;
    last = g_clock.elapsed();
    for (int i = 0; i < events; ++i) {
        const QPointF q = at(w / 2 + (i % 7) * 10, h / 2 - (i % 5) * 10);
        // Twenty notches one way, then twenty the other.
        QWheelEvent e(q, area->mapToGlobal(q), QPoint(), QPoint(0, (i / 20) % 2 ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &e);
        spin(16);
    }
    std::printf("longest event-loop gap while dragging          %lld ms (%d moves at 60 Hz)\n",
                static_cast<long long>(dragWorst), events);
    std::printf("longest event-loop gap while wheeling          %lld ms (%d notches at 60 Hz)\n",
                static_cast<long long>(worst), events);
    ticker.stop();
    window.reset();
    return 0;
}
