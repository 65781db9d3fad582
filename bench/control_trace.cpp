// A measured trace of the parameter controls, dragged like a user drags them:
//   - a colour field (exterior density) dragged without pause for a few seconds: how many
//     recoloured frames per second reach the preview;
//   - a formula parameter (else C, else the high bailout) dragged a step at a time: from each new value to the first
//     coarse pass of it on screen (the restart waits for the 200 ms preview tick), and
//     from that restart to the coarse pass;
//   - a burst of drag events on a formula parameter: how many restarts follow, and with
//     which value.
// The frame rate counts paints of the preview area, each after a recolour ended.
// Run it on a display (xvfb-run works) or offscreen:
//   control_trace [--threads N] [FILE.kep]     (default examples/julia-rabbit.kep style)

#include "engine/prepared_fractal.h"
#include "ui/drag_field.h"
#include "ui/main_window.h"
#include "ui/preview_area.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

using namespace kel;

namespace {

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitComplete(TfmKel& window) {
    for (int i = 0; i < 6000 && !window.previewComplete(); ++i) spin(10);
}

// Paints of the preview area.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-50s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    std::printf("%-50s n=%zu  median %.1f ms  mean %.1f ms  max %.1f ms\n", what, v.size(), v[v.size() / 2], mean,
                v.back());
}

// A left-button drag on a field: press, then moves of `dx` pixels each.
struct FieldDrag {
    QWidget* field;
    QPointF at;
    explicit FieldDrag(QWidget* f) : field(f), at(f->width() / 3.0, f->height() / 2.0) {
        QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    void move(double dx) {
        at += QPointF(dx, 0);
        QMouseEvent move(QEvent::MouseMove, at, field->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &move);
    }
    ~FieldDrag() {
        QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(field, &release);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* file = nullptr;
    int threads = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            file = argv[i];
    }

    TWindowSettings settings;
    settings.ExploreMode = false;
    settings.PreviewSizeOption = 0;  // 800 x 600
    TWindowOptions options;
    options.settings = std::make_shared<TMemorySettingsStore>(settings);
    options.commandLineFile = true;
    options.threads = threads;
    auto window = std::make_unique<TfmKel>(std::move(options));
    window->resize(1400, 900);
    window->show();
    if (file && !window->loadParamFile(file)) return 1;
    waitComplete(*window);
    std::printf("preview %d x %d, %d threads, %s\n", window->previewWidth(), window->previewHeight(),
                window->session().threadCount(), file ? file : "(start picture)");

    // 1. A colour field dragged without pause: one move every 8 ms for 3 s, each far
    //    enough (10 pixels at the horizontal speed 2) to change the value by one step.
    {
        auto* density = window->findChild<TDragField*>("dfeExtDensity");
        PaintCounter counter;
        window->previewArea()->installEventFilter(&counter);
        const int recolours = window->recolourStarts();
        QElapsedTimer t;
        t.start();
        int moves = 0;
        {
            FieldDrag drag(density);
            while (t.elapsed() < 3000) {
                drag.move((moves / 40) % 2 ? -10 : 10);
                ++moves;
                spin(8);
            }
        }
        const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
        std::printf("colour drag: %d moves in %.2f s, %d recolours asked, %d preview paints = %.1f frames/s\n", moves,
                    seconds, window->recolourStarts() - recolours, counter.paints, counter.paints / seconds);
        window->previewArea()->removeEventFilter(&counter);
        waitComplete(*window);
    }

    // 2. A formula parameter (or C when the formula has none) dragged a step at a time.
    QWidget* param = window->findChild<TDragField*>("dfeP1");
    if (!param || !param->isVisible()) param = window->findChild<TDragField*>("dfeCr");
    if (!param->isVisible()) param = window->findChild<TDragField*>("dfeHighBail");
    std::printf("formula field: %s\n", qPrintable(param->objectName()));
    {
        std::vector<double> toCoarse, restartToCoarse;
        for (int i = 0; i < 12; ++i) {
            QEventLoop loop;
            QElapsedTimer t;
            double restartAt = -1, coarseAt = -1;
            const int starts = window->previewStarts();
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (restartAt < 0 && window->previewStarts() != starts) restartAt = t.nsecsElapsed() / 1e6;
            });
            auto c = QObject::connect(window.get(), &TfmKel::coarsePassShown, &loop, [&] {
                if (restartAt < 0) restartAt = t.nsecsElapsed() / 1e6;
                coarseAt = t.nsecsElapsed() / 1e6;
                loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            poll.start();
            t.start();
            {
                FieldDrag drag(param);
                drag.move(i % 2 ? -12 : 12);
            }
            loop.exec();
            QObject::disconnect(c);
            if (coarseAt >= 0) {
                toCoarse.push_back(coarseAt);
                restartToCoarse.push_back(coarseAt - restartAt);
            }
            spin(50);
        }
        report("formula drag step: new value to coarse pass", toCoarse);
        report("formula drag step: restart to coarse pass", restartToCoarse);
    }

    // 3. A burst: 40 drag moves delivered at once (as a queue of mouse events is), then
    //    quiet for a second.
    {
        waitComplete(*window);
        auto* field = static_cast<TDragField*>(param);
        const int starts = window->previewStarts();
        long double last = 0;
        QElapsedTimer burst;
        burst.start();
        qint64 burstMs = 0;
        {
            FieldDrag drag(field);
            for (int i = 0; i < 40; ++i) {
                drag.move(3);
                last = field->value();
                QApplication::processEvents();
            }
            burstMs = burst.elapsed();
        }
        spin(1000);
        const int restarts = window->previewStarts() - starts;
        long double used = 0;
        if (auto f = window->session().previewFractal()) {
            const TKelParams& P = f->Doc.P;
            used = param->objectName() == "dfeCr"        ? P.Main.CReal
                   : param->objectName() == "dfeHighBail" ? P.Main.HighBail
                                                          : P.Param[0];
        }
        std::printf("burst of 40 drag moves in %lld ms: %d restart(s) (at most one per 200 ms tick); field %.10Lg, "
                    "last preview ran with %.10Lg\n",
                    static_cast<long long>(burstMs), restarts, last, used);
    }
    window.reset();
    return 0;
}
