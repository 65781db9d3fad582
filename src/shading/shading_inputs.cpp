#include "shading/shading_inputs.h"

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
    sample(Ext, doc.ExtGradient);
    sample(Int, doc.IntGradient);
    sample(Bnd, doc.BndGradient);
    sample(Fld, doc.FldGradient);
    sample(Fog, doc.FogGradient);
    for (size_t i = 0; i < MatDiff.size(); ++i) sample(MatDiff[i], doc.MatDiffGradient[i]);
    for (size_t i = 0; i < MatSpec.size(); ++i) sample(MatSpec[i], doc.MatSpecGradient[i]);
    for (size_t i = 0; i < OT.size(); ++i) sample(OT[i], doc.OTGradient[i]);
}

}  // namespace kel
