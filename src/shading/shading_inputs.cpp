#include "shading/shading_inputs.h"

#include <algorithm>

namespace kel {

namespace {

// Samples `src` into `table` at the table's size, then drops the pointer so that the
// table depends on nothing outside itself.
void sample(TFGradient& table, const TGradientSrc& src) {
    table.setSource(&src);
    table.Refresh();
    table.setSource(nullptr);
}

}  // namespace

TGradientTables::TGradientTables(const TKelDocument& doc) {
    const TKelParams& P = doc.P;
    sample(Ext, doc.ExtGradient);
    sample(Int, doc.IntGradient);
    sample(Bnd, doc.BndGradient);
    sample(Fld, doc.FldGradient);
    // Every pass samples its tables afresh, so only those the document uses: fog and
    // materials with lighting, a trap's gradient while the trap is on.
    if (P.LightingEnabled) {
        sample(Fog, doc.FogGradient);
        for (size_t i = 0; i < MatDiff.size(); ++i) sample(MatDiff[i], doc.MatDiffGradient[i]);
        for (size_t i = 0; i < MatSpec.size(); ++i) sample(MatSpec[i], doc.MatSpecGradient[i]);
    }
    if (P.OTEnabled) {
        const size_t traps = static_cast<size_t>(std::clamp(P.OTNumTraps, 1, kMaxOrbitTraps));
        for (size_t i = 0; i < traps; ++i) sample(OT[i], doc.OTGradient[i]);
    }
}

}  // namespace kel
