/*
 * Samples a document's gradients into the lookup tables of a pass and decides what may be reused
 * when the document changes. The constructor and sameFor apply the same conditions, lighting on
 * and trap in use, so a gradient that was not sampled cannot make tables look outdated. RelightKey
 * works on a copy and overwrites what a relight may change, so two documents are compared through
 * their keys.
 */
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

// Every pass samples its tables afresh, so only those the document uses: fog and
// materials with lighting, a trap's gradient while the trap is on.
bool trapSampled(const TKelParams& P, int trap) {
    // `trap` counts from 0. The clamp makes the first trap count as used whenever traps are on,
    // even with OTNumTraps at 0; a setting of 3 gives traps 0, 1 and 2.
    return P.OTEnabled && trap < std::clamp(P.OTNumTraps, 1, kMaxOrbitTraps);
}

}  // namespace

TGradientTables::TGradientTables(const TKelDocument& doc) {
    const TKelParams& P = doc.P;
    sample(Ext, doc.ExtGradient);
    sample(Int, doc.IntGradient);
    sample(Bnd, doc.BndGradient);
    sample(Fld, doc.FldGradient);
    if (P.LightingEnabled) {
        sample(Fog, doc.FogGradient);
        for (size_t i = 0; i < MatDiff.size(); ++i) sample(MatDiff[i], doc.MatDiffGradient[i]);
        for (size_t i = 0; i < MatSpec.size(); ++i) sample(MatSpec[i], doc.MatSpecGradient[i]);
    }
    for (int t = 0; t < kMaxOrbitTraps; ++t)
        if (trapSampled(P, t)) sample(OT[static_cast<size_t>(t)], doc.OTGradient[static_cast<size_t>(t)]);
}

bool TGradientTables::sameFor(const TKelDocument& a, const TKelDocument& b) {
    if (a.ExtGradient != b.ExtGradient || a.IntGradient != b.IntGradient || a.BndGradient != b.BndGradient ||
        a.FldGradient != b.FldGradient || a.P.LightingEnabled != b.P.LightingEnabled)
        return false;
    // The flags are known to be equal here, so testing one document is enough.
    if (a.P.LightingEnabled && (a.FogGradient != b.FogGradient || a.MatDiffGradient != b.MatDiffGradient ||
                                a.MatSpecGradient != b.MatSpecGradient))
        return false;
    for (int t = 0; t < kMaxOrbitTraps; ++t) {
        const bool used = trapSampled(a.P, t);
        if (used != trapSampled(b.P, t)) return false;
        if (used && a.OTGradient[static_cast<size_t>(t)] != b.OTGradient[static_cast<size_t>(t)]) return false;
    }
    return true;
}

TKelDocument RelightKey(const TKelDocument& doc) {
    TKelDocument key = doc;
    key.P.lights() = {};
    key.P.fog() = {};
    key.P.FillLight = 0;
    key.P.EnvMapGamma = 1;
    key.FogGradient = {};
    key.MatDiffGradient = {};
    key.MatSpecGradient = {};
    for (TMaterialRec& m : key.P.Mats) {
        // Starts from the defaults, so a field not copied below is equal in all keys and cannot
        // tell two documents apart.
        TMaterialRec relief;
        relief.NoiseAmt = m.NoiseAmt;
        relief.NoiseFreq = m.NoiseFreq;
        relief.NoisePower = m.NoisePower;
        relief.NoiseRot = m.NoiseRot;
        relief.NoiseRatio = m.NoiseRatio;
        relief.NoiseOcts = m.NoiseOcts;
        relief.NoiseType = m.NoiseType;
        relief.NoisePowerMid = m.NoisePowerMid;
        relief.NoiseOctRotate = m.NoiseOctRotate;
        // Amounts 0.2 and 0.9 both become 1 and share a key; going from 0 to 0.2 changes it.
        relief.Reflection = m.Reflection != 0 ? 1.0f : 0.0f;
        relief.Refraction = m.Refraction != 0 ? 1.0f : 0.0f;
        // Without refraction the index stays at its default, so editing an unused index keeps the
        // key.
        if (m.Refraction != 0) relief.IOR = m.IOR;
        m = relief;
    }
    return key;
}

}  // namespace kel
