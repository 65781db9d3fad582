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

TLoopRoutine loopRoutine(int formulaID, TLoopKind kind) {
    static const TLoopTable table = buildTable();
    if (formulaID < 0 || formulaID >= kFormulaCount) return nullptr;
    return table[static_cast<size_t>(formulaID)][static_cast<size_t>(kind)];
}

}  // namespace kel
