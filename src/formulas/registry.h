#pragma once

// The registry of the 57 formulas, indexed by FormulaID (the number stored in
// parameter files; it never changes meaning).
//
// The table below is the menu: every ID with its names, group, parameter count and
// suggested MaxIterations, whether or not its class is built yet. The classes come
// from the family headers' TFormulaList; TAllFormulas joins them, and both the factory
// here and the engine's per-formula loop table are instantiated from it, so adding a
// formula to its family list is all it takes to make it available everywhere.

#include "formulas/formula.h"

#include <memory>
#include <span>
#include <string_view>

namespace kel {

enum class TFormulaGroup { IntegerPowers, RealPowers, TrigAndLog, Hybrid, Chaotic };
inline constexpr int kFormulaGroupCount = 5;

struct TFormulaInfo {
    int ID;
    std::string_view ClassName;
    std::string_view Name;     // shown on the formula button
    std::string_view Caption;  // menu item text, exact
    TFormulaGroup Group;
    int ParamCount;
    int DefaultMaxIter;  // 0 = no suggestion
};

const TFormulaInfo& FormulaInfo(int id);
std::string_view FormulaGroupCaption(TFormulaGroup g);
// Menu order: the groups in enum order, each listing its IDs in this order.
std::span<const int> FormulaMenuOrder(TFormulaGroup g);

bool FormulaAvailable(int id);
// A new instance of formula `id` with its own copy of `ctx`, or nullptr when id is out of range or the
// formula is not available.
std::unique_ptr<TFormula> CreateFormula(int id, const TFormulaContext& ctx = {});

}  // namespace kel
