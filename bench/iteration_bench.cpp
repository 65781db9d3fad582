// Iterations per second of the Mandelbrot loops on the default Mandelbrot view
// (800 x 600, MaxIterationsM 1024), one thread, whole frames.

#include "engine/kel_draw.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kel;

void runFrame(benchmark::State& state, TLoopKind kind) {
    TKelParams params;
    params.Mandelmode = true;
    params.Main.MaxIterationsM = 1024;
    params.MandelOption = 0;
    TKelDraw engine(params);
    engine.PrepareMandel();
    engine.InitPixelGridMandel();
    const std::vector<TPixelRec> start = engine.PreviewGrid;
    const TLoopRoutine loop = TKelDraw::loopRoutine(engine.formulaID(), kind);
    auto formula = engine.cloneFormula();
    const TPassParams pass = engine.previewPass(1024);
    int64_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.PreviewGrid = start;
        state.ResumeTiming();
        for (TPixelRec& p : engine.PreviewGrid) loop(engine, *formula, pass, p);
        state.PauseTiming();
        for (const TPixelRec& p : engine.PreviewGrid) iterations += p.Count;
        state.ResumeTiming();
    }
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
    state.counters["iterations/frame"] = static_cast<double>(iterations) / static_cast<double>(state.iterations());
}

void BM_MandelbrotLoop(benchmark::State& state) { runFrame(state, TLoopKind::Mandel); }
void BM_FastMandelbrotLoop(benchmark::State& state) { runFrame(state, TLoopKind::MandelFast); }

BENCHMARK(BM_MandelbrotLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastMandelbrotLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
