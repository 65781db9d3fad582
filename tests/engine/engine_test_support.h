#pragma once

// A small engine for tests: its own parameter set, a message queue, and helpers that
// run one loop routine on one pixel record.

#include "engine/kel_draw.h"

#include <memory>

namespace kel::test {

struct EngineFixture {
    TKelParams params;
    TMessageQueue messages;
    std::unique_ptr<TKelDraw> engine;

    EngineFixture() : engine(std::make_unique<TKelDraw>(params, &messages)) {}

    // Julia preparation with seed c and the given limit.
    bool prepareJulia(Extended re, Extended im, int maxIterations = 1024) {
        params.Mandelmode = false;
        params.Main.CReal = re;
        params.Main.CImag = im;
        params.Main.MaxIterations = maxIterations;
        engine->InvalidateCycles();
        return engine->PrepareJulia();
    }
    bool prepareMandel(int maxIterations = 1024) {
        params.Mandelmode = true;
        params.Main.MaxIterationsM = maxIterations;
        return engine->PrepareMandel();
    }
};

// A fresh Julia record at z0 (with lighting neighbours displaced by delta).
inline TPixelRec juliaStart(const TComplex& pos, Extended delta = 0) {
    TPixelRec p;
    p.Pos = pos;
    p.Z = pos;
    p.DZMag = 1;
    p.Kind = 2;
    p.TrapPrev = 2;
    p.ZX = {pos.Re + delta, pos.Im};
    p.ZY = {pos.Re, pos.Im + delta};
    p.DZ = {1, 1};
    return p;
}

// A fresh Mandelbrot record for c = pos starting at z0.
inline TPixelRec mandelStart(const TComplex& pos, const TComplex& z0) {
    TPixelRec p;
    p.Pos = pos;
    p.Z = z0;
    p.ZX = p.ZY = z0;
    p.TrapPrev = 2;
    return p;
}

}  // namespace kel::test
