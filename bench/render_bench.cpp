// The progressive preview of the default Mandelbrot (800 x 600, MaxIterationsM 256) on
// two preview workers of a render session: the whole preview, its first 16-pixel pass,
// and one recolour pass over the finished preview. Wall-clock times, from the request to
// the session being idle again.

#include "jobs/batch.h"
#include "persistence/param_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace kel;

struct Preview {
    TKelDocument doc;
    TKelDraw session{{}, 2};

    Preview() { doc.P.Mandelmode = true; }
    // The preview of the document, run to its end.
    void complete() {
        session.StartPreview(doc);
        session.waitIdle();
    }
};

void BM_ProgressivePreview(benchmark::State& state) {
    Preview p;
    for (auto _ : state) p.complete();
}

void BM_First16PixelPass(benchmark::State& state) {
    Preview p;
    for (auto _ : state) {
        p.session.StartPreview(p.doc);
        while (!p.session.coarsePassDone()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.PauseTiming();
        p.session.StopPreview();
        p.session.waitIdle();
        state.ResumeTiming();
    }
}

// Completes the preview, then times recolour passes over it.
void recolourLoop(benchmark::State& state, Preview& p) {
    p.complete();
    for (auto _ : state) {
        p.session.StartRecolour(p.doc);
        p.session.waitIdle();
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
    const TParamResult loaded = LoadParamFile(KEL_SOURCE_DIR "/examples/noise-texture.kep", p.doc);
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
