// Lighting costs on two threads:
// - the relight of a lit 800 x 600 preview: a light moved, then the recolour pass over the
//   stored records (no iteration), from the request to the session being idle again; and
//   the recolour after a colour change, which shades every record whole;
// - a final render (640 x 480, no anti-aliasing) of the same lit file and of that file
//   with lighting off, once with the loop without derivative that such a file takes and
//   once with the derivative loop (exterior distance estimation on); the ratio of the lit
//   render to the latter is the cost of the two extra lighting orbits and the lighting;
// - the same final renders of the lit Julia example (glass over a mirror ball), lit and
//   unlit (the Julia loop always carries its derivative).

#include "engine/prepared_fractal.h"
#include "jobs/batch.h"
#include "shading/compositor.h"
#include "persistence/param_file.h"
#include "shading/env_map.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace kel;

constexpr const char* kLitFile = KEL_SOURCE_DIR "/examples/lit-metal-mandelbrot.kep";
constexpr const char* kSkyMap = KEL_SOURCE_DIR "/envmaps/sky-panorama.png";
constexpr const char* kLitJuliaFile = KEL_SOURCE_DIR "/examples/lit-glass-julia.kep";
constexpr const char* kBallMap = KEL_SOURCE_DIR "/envmaps/studio-ball.png";
constexpr const char* kLitFogFile = KEL_SOURCE_DIR "/examples/lit-fog-spirals.kep";
constexpr const char* kLitTrapFile = KEL_SOURCE_DIR "/examples/lit-trap-flower.kep";

bool load(benchmark::State& state, TKelDocument& doc, const char* file = kLitFile) {
    const TParamResult loaded = LoadParamFile(file, doc);
    if (!loaded) state.SkipWithError(loaded.Message.c_str());
    return static_cast<bool>(loaded);
}

std::shared_ptr<const TEnvMap> envMap(const char* file = kSkyMap) {
    auto map = std::make_shared<TEnvMap>();
    if (!LoadEnvMap(file, *map)) return nullptr;
    return map;
}
std::shared_ptr<const TEnvMap> skyMap() { return envMap(); }

// CPU time of the whole process (every thread) in milliseconds.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Recolours of an 800 x 600 preview of the lit file; `change` alters the document before
// each. Reports the CPU time of all threads per recolour, which a busy machine does not
// inflate as it does the wall time.
template <class Change>
void recolourPreview(benchmark::State& state, Change change) {
    TKelDocument doc;
    if (!load(state, doc)) return;
    TKelDraw session({}, 2);
    session.setEnvMap(skyMap());
    session.StartPreview(doc);
    session.waitIdle();
    int i = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        change(doc, ++i);
        session.StartRecolour(doc);
        session.waitIdle();
    }
    state.counters["cpu_ms"] = benchmark::Counter((processCpuMs() - cpu0) / static_cast<double>(state.iterations()));
}

// A light moved: after the first, each recolour relights from the record of the one before.
void BM_RelightPreview800x600(benchmark::State& state) {
    recolourPreview(state, [](TKelDocument& doc, int i) {
        doc.P.Lights[1].Direction = 7.0f * static_cast<float>(i);
        doc.P.Lights[1].computeVector();
    });
}

// A colour change (the exterior offset): every recolour shades each record whole and
// records it for relights.
void BM_RecolourPreview800x600(benchmark::State& state) {
    recolourPreview(state, [](TKelDocument& doc, int i) { doc.P.ExtOffset = 0.01 * (i % 2); });
}

// The lit shading alone, on one thread: every record of an 800 x 600 preview once. CPU
// time, so that it shows the shading's own cost when the machine is busy.
void BM_ShadeLitRecords800x600(benchmark::State& state) {
    TKelDocument doc;
    if (!load(state, doc)) return;
    TPrepareOptions options;
    const std::shared_ptr<const TPreparedFractal> f = PrepareFractal(doc, options);
    if (!f->Ok) {
        state.SkipWithError("the formula does not prepare");
        return;
    }
    const TViewRec& view = f->View;
    auto formula = f->cloneFormula();
    std::vector<TPixelRec> grid(static_cast<size_t>(view.Width) * view.Height);
    std::vector<TPixelRec*> row(static_cast<size_t>(view.Width));
    for (int y = 0; y < view.Height; ++y) {
        for (int x = 0; x < view.Width; ++x) {
            TPixelRec& p = grid[static_cast<size_t>(y) * view.Width + x];
            StartPixel(*f, f->Pass, p, view.pixelPoint(x, y), static_cast<float>(x - view.Width / 2),
                       static_cast<float>(y - view.Height / 2));
            row[static_cast<size_t>(x)] = &p;
        }
        RunLoops(*f, *formula, f->Pass, row.data(), view.Width);
    }
    const std::shared_ptr<const TEnvMap> map = skyMap();
    TShadingInputs inputs = f->shadingInputs();
    inputs.EnvMap = map.get();
    TShadingState shading;
    PrepareShading(inputs, view, shading);
    const TShadeRoutine shade = ShadeRoutine(f->Loops.Shade);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const TPixelRec& p : grid) {
            TColorRec c;
            shade(shading, p, view, c);
            sum += c.B + c.G + c.R;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The final render the benchmarks time: 640 x 480 without anti-aliasing, on two threads
// at normal priority.
TFinalRenderRequest finalRequest() {
    TFinalRenderRequest request;
    request.Width = 640;
    request.Height = 480;
    request.Options.AAMode = 0;
    request.Options.Threads = 2;
    request.Options.IdlePriority = false;
    return request;
}

void finalRender(benchmark::State& state, bool lit, bool derivative = false, const char* file = kLitFile,
                 const char* map = kSkyMap) {
    TKelDocument doc;
    if (!load(state, doc, file)) return;
    doc.P.LightingEnabled = lit;
    if (derivative) doc.P.ExtDE = true;
    TKelDraw session({}, 2);
    session.setEnvMap(envMap(map));
    const TFinalRenderRequest request = finalRequest();
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        session.startFinalRender(doc, request);
        session.waitIdle();
    }
    // The CPU time of all threads per render: on a busy machine it varies less than the
    // wall time, so the ratio of the lit to the unlit render is better read from it.
    state.counters["cpu_ms"] = benchmark::Counter((processCpuMs() - cpu0) / static_cast<double>(state.iterations()));
}

// The lit render of an example against its unlit render with the derivative loop, the
// two taken in turn within each iteration, so that a machine whose speed drifts over
// seconds (a shared one) slows both alike and the ratio holds.
struct TRatioCase {
    const char* File;
    const char* Map;
};
constexpr TRatioCase kRatioCases[] = {{kLitFile, kSkyMap},
                                      {kLitFogFile, KEL_SOURCE_DIR "/envmaps/sunset-panorama.png"},
                                      {kLitJuliaFile, kBallMap},
                                      {kLitTrapFile, kSkyMap}};

void BM_LitRatio(benchmark::State& state) {
    const TRatioCase& c = kRatioCases[state.range(0)];
    TKelDocument lit;
    if (!load(state, lit, c.File)) return;
    lit.P.LightingEnabled = true;
    TKelDocument unlit = lit;
    unlit.P.LightingEnabled = false;
    unlit.P.ExtDE = true;
    TKelDraw session({}, 2);
    session.setEnvMap(envMap(c.Map));
    const TFinalRenderRequest request = finalRequest();
    double litMs = 0, unlitMs = 0;
    for (auto _ : state) {
        double t0 = processCpuMs();
        session.startFinalRender(unlit, request);
        session.waitIdle();
        const double t1 = processCpuMs();
        session.startFinalRender(lit, request);
        session.waitIdle();
        unlitMs += t1 - t0;
        litMs += processCpuMs() - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unlit_cpu_ms"] = unlitMs / n;
    state.counters["lit_cpu_ms"] = litMs / n;
    state.counters["ratio"] = unlitMs > 0 ? litMs / unlitMs : 0;
    state.SetLabel(std::filesystem::path(c.File).stem().string());
}

void BM_FinalRenderUnlit(benchmark::State& state) { finalRender(state, false); }
void BM_FinalRenderUnlitDerivative(benchmark::State& state) { finalRender(state, false, true); }
void BM_FinalRenderLit(benchmark::State& state) { finalRender(state, true); }
void BM_FinalRenderJuliaUnlit(benchmark::State& state) { finalRender(state, false, false, kLitJuliaFile, kBallMap); }
void BM_FinalRenderJuliaLit(benchmark::State& state) { finalRender(state, true, false, kLitJuliaFile, kBallMap); }

BENCHMARK(BM_RelightPreview800x600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecolourPreview800x600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ShadeLitRecords800x600)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FinalRenderUnlit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderUnlitDerivative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderLit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderJuliaUnlit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderJuliaLit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LitRatio)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
