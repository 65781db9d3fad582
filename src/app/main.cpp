// Kel: the window, or the command-line batch when started with a pattern and a folder.

#include "formulas/registry.h"

#include <cstdio>

int main() {
    using namespace kel;
    std::printf("Kel formulas:\n");
    for (int g = 0; g < kFormulaGroupCount; ++g) {
        const auto group = static_cast<TFormulaGroup>(g);
        std::printf("%.*s\n", static_cast<int>(FormulaGroupCaption(group).size()), FormulaGroupCaption(group).data());
        for (int id : FormulaMenuOrder(group)) {
            const auto& info = FormulaInfo(id);
            std::printf("  %2d  %.*s%s\n", id, static_cast<int>(info.Caption.size()), info.Caption.data(),
                        FormulaAvailable(id) ? "" : "  (not yet available)");
        }
    }
    return 0;
}
