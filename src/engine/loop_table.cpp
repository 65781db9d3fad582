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

bool trapTest(const TLoopData&, int, const TComplex&, int, TTrapHit& hit) noexcept {
    hit.Dist = 1e30;  // the shapes are not built yet: a far miss
    return false;
}

TLoopRoutine loopRoutine(int formulaID, TLoopKind kind) {
    static const TLoopTable table = buildTable();
    if (formulaID < 0 || formulaID >= kFormulaCount) return nullptr;
    return table[static_cast<size_t>(formulaID)][static_cast<size_t>(kind)];
}

}  // namespace kel
