// Iterations per second of the Mandelbrot loops on the default Mandelbrot view
// (800 x 600, MaxIterationsM 1024), one thread, whole frames.
//
// The trap cases put one circle trap (radius 0.2) on the same view: "Miss" far from every
// orbit, so that every pixel runs its whole orbit and pays one test per iteration (the
// cost of the test itself, compared by iterations/s with BM_MandelbrotLoop); "First" at
// 0, where most orbits end at their first hit; "Last" at 0, where every orbit runs on
// through the circle and is tested in full at each visit.
//
// Measured on the 2-core development machine (Release, CPU time per frame, mean of 3,
// machine under load): BM_MandelbrotLoop 2469 ms (37.9 M iterations/s); circle trap
// "Miss" 2260 ms (0.92x, 41.2 M/s); "Last" 2805 ms (1.14x, 33.6 M/s); "First" 1439 ms
// (60 M instead of 93 M iterations, 41.7 M/s). The limit for one circle trap is 1.3x.

#include "engine/prepared_fractal.h"
#include "engine/simd_loops.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kel;

// Every record of the view started for a pass, as the preview starts them.
std::vector<TPixelRec> startRecords(const TPreparedFractal& fractal, const TPassParams& pass,
                                    const TPrepareOptions& options) {
    std::vector<TPixelRec> start(static_cast<size_t>(options.Width) * options.Height);
    for (int row = 0; row < options.Height; ++row)
        for (int col = 0; col < options.Width; ++col)
            StartPixel(fractal, pass, start[static_cast<size_t>(row) * options.Width + col],
                       fractal.View.pixelPoint(col, row), static_cast<float>(col - options.Width / 2),
                       static_cast<float>(row - options.Height / 2));
    return start;
}

enum class TTrapCase { None, Miss, First, Last };

void runFrame(benchmark::State& state, TLoopKind kind, TTrapCase traps = TTrapCase::None) {
    TKelDocument doc;
    if (traps != TTrapCase::None) {
        doc.P.OTEnabled = true;
        doc.P.OTMode = traps == TTrapCase::Last ? 1 : 0;
        doc.P.OTNumTraps = 1;
        doc.P.OT[0].OTShape = 0;
        doc.P.OT[0].OTScale = 0.2;
        doc.P.OT[0].OTPosX = traps == TTrapCase::Miss ? 40 : 0;
    }
    doc.P.Mandelmode = true;
    doc.P.Main.MaxIterationsM = 1024;
    doc.P.MandelOption = 0;
    TPrepareOptions options;
    options.Width = 800;
    options.Height = 600;
    const auto fractal = PrepareFractal(doc, options);
    if (!fractal->Ok) {
        state.SkipWithError("the formula refused its parameters");
        return;
    }
    const TPassParams pass = fractal->pass(1024);
    const std::vector<TPixelRec> start = startRecords(*fractal, pass, options);
    const TLoopRoutine loop = loopRoutine(fractal->FormulaID, kind);
    auto formula = fractal->cloneFormula();
    const TLoopData& L = fractal->L;
    std::vector<TPixelRec> grid;
    int64_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid = start;
        state.ResumeTiming();
        for (TPixelRec& p : grid) loop(L, *formula, pass, p);
        state.PauseTiming();
        for (const TPixelRec& p : grid) iterations += p.Count;
        state.ResumeTiming();
    }
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
    state.counters["iterations/frame"] = static_cast<double>(iterations) / static_cast<double>(state.iterations());
}

// The double path as the final render drives it: rows in groups of 64 records. Argument 0:
// the derivative loop (1) or the fast loop (0); argument 1: the cycle search on (1) or off;
// argument 2: the whole view (0) or a view all inside the set (1).
void BM_DoubleMandelbrotRows(benchmark::State& state) {
    TKelDocument doc;
    doc.P.Mandelmode = true;
    doc.P.Main.MaxIterationsM = 1024;
    doc.P.MandelOption = 0;
    doc.P.FastMandel = state.range(0) == 0;
    if (doc.P.FastMandel) doc.P.BndThickness = 0;
    if (state.range(2) != 0) {
        // All inside the main cardioid.
        doc.P.CenterX = -0.2L;
        doc.P.Scale = 0.2L;
    }
    TPrepareOptions options;
    options.Width = 800;
    options.Height = 600;
    const auto fractal = PrepareFractal(doc, options);
    if (!fractal->Ok || !fractal->Loops.Batch) {
        state.SkipWithError("no double path for this view");
        return;
    }
    const TPassParams pass = fractal->pass(1024);
    const std::vector<TPixelRec> start = startRecords(*fractal, pass, options);
    SetDoubleCycleSearch(state.range(1) != 0);
    auto formula = fractal->cloneFormula();
    std::vector<TPixelRec> grid;
    std::vector<TPixelRec*> ptrs(start.size());
    for (auto _ : state) {
        state.PauseTiming();
        grid = start;
        for (size_t i = 0; i < grid.size(); ++i) ptrs[i] = &grid[i];
        state.ResumeTiming();
        for (size_t i = 0; i < grid.size(); i += 64) RunLoops(*fractal, *formula, pass, ptrs.data() + i, 64);
    }
    SetDoubleCycleSearch(true);
}
BENCHMARK(BM_DoubleMandelbrotRows)
    ->ArgsProduct({{1, 0}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_MandelbrotLoop(benchmark::State& state) { runFrame(state, TLoopKind::Mandel); }
void BM_FastMandelbrotLoop(benchmark::State& state) { runFrame(state, TLoopKind::MandelFast); }

void BM_MandelbrotLoopCircleTrapMiss(benchmark::State& state) { runFrame(state, TLoopKind::Mandel, TTrapCase::Miss); }
void BM_MandelbrotLoopCircleTrapFirst(benchmark::State& state) { runFrame(state, TLoopKind::Mandel, TTrapCase::First); }
void BM_MandelbrotLoopCircleTrapLast(benchmark::State& state) { runFrame(state, TLoopKind::Mandel, TTrapCase::Last); }

BENCHMARK(BM_MandelbrotLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastMandelbrotLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MandelbrotLoopCircleTrapMiss)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MandelbrotLoopCircleTrapFirst)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MandelbrotLoopCircleTrapLast)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
