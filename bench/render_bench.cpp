// The progressive preview of the default Mandelbrot (800 x 600, MaxIterationsM 256) on
// two preview workers: the whole preview, its first 16-pixel pass, and one recolour pass
// over the finished preview. Wall-clock times.

#include "render/preview_workers.h"
#include "persistence/param_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace kel;

struct Preview {
    TKelParams params;
    TMessageQueue messages;
    TKelDraw engine{params, &messages};
    std::unique_ptr<TPreviewWorkers> workers;

    Preview() {
        params.Mandelmode = true;
        engine.setThreadLimit(2);
        workers = std::make_unique<TPreviewWorkers>(engine);
        workers->SetThreadCount(2);
    }
    // Answers the workers' messages until `done` holds.
    template <class Done>
    void pump(Done done) {
        while (!done()) {
            while (auto m = messages.take())
                if (m->Msg == kMsgPreviewDone) workers->OnPreviewDone();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        while (messages.take()) {
        }
    }
};

void BM_ProgressivePreview(benchmark::State& state) {
    Preview p;
    for (auto _ : state) {
        p.workers->StartPreview();
        p.pump([&] { return p.workers->previewComplete(); });
    }
}

void BM_First16PixelPass(benchmark::State& state) {
    Preview p;
    for (auto _ : state) {
        p.workers->StartPreview();
        p.pump([&] { return p.workers->coarsePassDone(); });
        state.PauseTiming();
        p.workers->StopPreview();
        while (p.messages.take()) {
        }
        state.ResumeTiming();
    }
}

// Completes the preview, then times recolour passes over it.
void recolourLoop(benchmark::State& state, Preview& p) {
    p.workers->StartPreview();
    p.pump([&] { return p.workers->previewComplete(); });
    for (auto _ : state) {
        p.workers->StartRecolour();
        p.workers->WaitIdle();
    }
    while (p.messages.take()) {
    }
}

void BM_RecolourPass(benchmark::State& state) {
    Preview p;
    recolourLoop(state, p);
}

// The bundled noise-texture example: an interior texture of gradient noise in four
// octaves and a cell-noise exterior texture, recoloured over its finished preview.
void BM_RecolourNoiseTexture(benchmark::State& state) {
    Preview p;
    const TParamResult loaded = LoadParamFile(KEL_SOURCE_DIR "/examples/noise-texture.kep", p.engine);
    if (!loaded) {
        state.SkipWithError(loaded.Message.c_str());
        return;
    }
    recolourLoop(state, p);
}

BENCHMARK(BM_ProgressivePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_First16PixelPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecolourPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecolourNoiseTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
