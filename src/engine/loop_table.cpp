/*
 * Builds the table of loop routines on the first lookup, through the Julia and Mandelbrot fillers,
 * and answers later lookups from it; a slot that neither filler writes stays nullptr.
 */
#include "engine/loop_table.h"

namespace kel {

namespace {

TLoopTable buildTable() {
    TLoopTable table{};
    fillJuliaLoops(table);
    fillMandelLoops(table);
    return table;
}

}  // namespace

bool trapTest(const TLoopData& L, int t, const TComplex& z, int iter, TTrapHit& hit) noexcept {
    return TrapTest(L.OTraps[static_cast<size_t>(t)], z, iter, hit);
}

TLoopRoutine loopRoutine(int formulaID, TLoopKind kind) {
    static const TLoopTable table = buildTable();
    if (formulaID < 0 || formulaID >= kFormulaCount) return nullptr;
    return table[static_cast<size_t>(formulaID)][static_cast<size_t>(kind)];
}

}  // namespace kel
