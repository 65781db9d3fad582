#pragma once

// The document: everything that makes one picture, as one copyable, comparable value.
// The window edits one; an undo step is a copy, the "modified" mark a compare with the
// copy last saved, and a render takes a copy when it is prepared.
//
// The formula is P.FormulaID; there is no other copy of it. Gradient lookup tables are
// not part of the document: a render samples them from these gradients when it is
// prepared.

#include "gradients/gradient.h"
#include "model/parameter_set.h"

#include <array>

namespace kel {

struct TKelDocument {
    // The state of a new picture: default parameters (interior detection "Auto"), the
    // default gradients and no lights.
    TKelDocument();

    TKelParams P;

    TGradientSrc ExtGradient;
    TGradientSrc IntGradient;
    TGradientSrc BndGradient;
    TGradientSrc FldGradient;
    TGradientSrc FogGradient;
    std::array<TGradientSrc, kMaterialCount> MatDiffGradient;
    std::array<TGradientSrc, kMaterialCount> MatSpecGradient;
    std::array<TGradientSrc, kMaxOrbitTraps> OTGradient;

    // The colouring keys and the trap gradients to their defaults.
    void resetColouring();
    // The lighting keys and the fog gradient.
    void resetLighting();
    // The materials and their gradients.
    void resetMaterials();

    friend bool operator==(const TKelDocument&, const TKelDocument&) = default;
};

// A two-node gradient: `atZero` at position 0, `atOne` at 1.
TGradientSrc TwoColourGradient(TColorRec atZero, TColorRec atOne);

}  // namespace kel
