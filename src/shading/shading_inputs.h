#pragma once

// What the shading of one pass reads besides the pixel records: a copy of the document's
// parameters, the gradient lookup tables sampled from its gradients, the attracting
// cycles and two numbers of the prepared formula. A render prepares these once; every
// worker then only reads them.

#include "gradients/gradient.h"
#include "model/document.h"
#include "model/pixel_rec.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

struct TEnvMap;

// The lookup tables of a document's gradients: regions and traps 4000 entries, fog and
// materials 1000. Each table is self-contained (it keeps no pointer to its gradient).
// Fog and material tables are sampled only with lighting on, trap tables only for the
// traps in use; the others stay black.
struct TGradientTables {
    explicit TGradientTables(const TKelDocument& doc);
    // Whether the tables of `a` serve `b`: the same gradients, sampled for the same use.
    static bool sameFor(const TKelDocument& a, const TKelDocument& b);

    TFGradient Ext{kRegionGradientSize};
    TFGradient Int{kRegionGradientSize};
    TFGradient Bnd{kRegionGradientSize};
    TFGradient Fld{kRegionGradientSize};
    TFGradient Fog{kSmallGradientSize};
    std::array<TFGradient, kMaterialCount> MatDiff{TFGradient(kSmallGradientSize), TFGradient(kSmallGradientSize),
                                                   TFGradient(kSmallGradientSize), TFGradient(kSmallGradientSize)};
    std::array<TFGradient, kMaterialCount> MatSpec{TFGradient(kSmallGradientSize), TFGradient(kSmallGradientSize),
                                                   TFGradient(kSmallGradientSize), TFGradient(kSmallGradientSize)};
    std::array<TFGradient, kMaxOrbitTraps> OT{
        TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize),
        TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize),
        TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize),
        TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize), TFGradient(kRegionGradientSize)};
};

// The document with what a relight may change set aside: the lights, the fill light,
// the environment's gamma, the fog and its gradient, the material gradients and the
// materials' lighting amounts. Of a material's environment it keeps whether it refracts
// (with its index of refraction) and whether it reflects, and its noise relief whole.
// Two documents with equal keys shade every pixel to the same surface, unlit colour and
// environment samples.
TKelDocument RelightKey(const TKelDocument& doc);

// Borrowed pointers: the owner (a prepared render) keeps them alive and unchanged while
// any pass reads them. P and Tables are required; the cycle tables may be null with a
// count of 0.
struct TShadingInputs {
    const TKelParams* P = nullptr;
    const TGradientTables* Tables = nullptr;
    // Attracting cycles of the main picture and of the thumbnail (basin shift).
    const TAttractorRec* Cycles = nullptr;
    int32_t CycleCount = 0;
    const TAttractorRec* ThumbCycles = nullptr;
    int32_t ThumbCycleCount = 0;
    double Degree = 2.0;         // the prepared formula's degree (field lines)
    int32_t FormulaMaxIter = 1;  // the pass's iteration limit (depth-map range, fog)
    const TEnvMap* EnvMap = nullptr;  // reflected and refracted by lit materials; may be null
};

// How a depth map is scaled. Grid is the complete preview grid whose values set the
// range when Normalise is on; without one the range runs to the iteration limit.
struct TDepthOptions {
    bool Normalise = true;
    bool Invert = false;
    const TPixelRec* Grid = nullptr;
    size_t GridSize = 0;
};

}  // namespace kel
