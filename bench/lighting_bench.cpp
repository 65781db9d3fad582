// Lighting costs on two threads:
// - the relight of a lit 800 x 600 preview: a light moved, then the recolour pass over the
//   stored records (no iteration), from the request to the session being idle again;
// - a final render (640 x 480, no anti-aliasing) of the same lit file and of that file
//   with lighting off, once with the loop without derivative that such a file takes and
//   once with the derivative loop (exterior distance estimation on); the ratio of the lit
//   render to the latter is the cost of the two extra lighting orbits and the lighting.

#include "jobs/batch.h"
#include "persistence/param_file.h"
#include "shading/env_map.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kel;

constexpr const char* kLitFile = KEL_SOURCE_DIR "/examples/lit-metal-mandelbrot.kep";

bool load(benchmark::State& state, TKelDocument& doc) {
    const TParamResult loaded = LoadParamFile(kLitFile, doc);
    if (!loaded) state.SkipWithError(loaded.Message.c_str());
    return static_cast<bool>(loaded);
}

std::shared_ptr<const TEnvMap> skyMap() {
    auto map = std::make_shared<TEnvMap>();
    if (!LoadEnvMap(KEL_SOURCE_DIR "/envmaps/sky-panorama.png", *map)) return nullptr;
    return map;
}

void BM_RelightPreview800x600(benchmark::State& state) {
    TKelDocument doc;
    if (!load(state, doc)) return;
    TKelDraw session({}, 2);
    session.setEnvMap(skyMap());
    session.StartPreview(doc);
    session.waitIdle();
    float direction = 0;
    for (auto _ : state) {
        direction += 7;
        doc.P.Lights[1].Direction = direction;
        doc.P.Lights[1].computeVector();
        session.StartRecolour(doc);
        session.waitIdle();
    }
}

void finalRender(benchmark::State& state, bool lit, bool derivative = false) {
    TKelDocument doc;
    if (!load(state, doc)) return;
    doc.P.LightingEnabled = lit;
    if (derivative) doc.P.ExtDE = true;
    TKelDraw session({}, 2);
    session.setEnvMap(skyMap());
    TFinalRenderRequest request;
    request.Width = 640;
    request.Height = 480;
    request.Options.AAMode = 0;
    request.Options.Threads = 2;
    request.Options.IdlePriority = false;
    for (auto _ : state) {
        session.startFinalRender(doc, request);
        session.waitIdle();
    }
}

void BM_FinalRenderUnlit(benchmark::State& state) { finalRender(state, false); }
void BM_FinalRenderUnlitDerivative(benchmark::State& state) { finalRender(state, false, true); }
void BM_FinalRenderLit(benchmark::State& state) { finalRender(state, true); }

BENCHMARK(BM_RelightPreview800x600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FinalRenderUnlit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderUnlitDerivative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FinalRenderLit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
