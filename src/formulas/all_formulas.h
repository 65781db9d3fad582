/*
 * Joins the four family lists into one TFormulaList at compile time, keeping the order in which
 * they are named.
 */
#pragma once

// Every available formula class, joined from the family lists.

#include "formulas/chaotic.h"
#include "formulas/integer_power.h"
#include "formulas/rational_power.h"
#include "formulas/transcendental.h"

namespace kel {

template <class... Lists>
struct TJoinFormulaLists;
template <class... As>
struct TJoinFormulaLists<TFormulaList<As...>> {
    using type = TFormulaList<As...>;
};
// Merges the first two lists and recurses: {A}, {B}, {C} becomes {A, B}, {C} and then {A, B, C}.
template <class... As, class... Bs, class... Rest>
struct TJoinFormulaLists<TFormulaList<As...>, TFormulaList<Bs...>, Rest...> {
    using type = typename TJoinFormulaLists<TFormulaList<As..., Bs...>, Rest...>::type;
};

using TAllFormulas = TJoinFormulaLists<TIntegerPowerFormulas, TRationalPowerFormulas,
                                       TTranscendentalFormulas, TChaoticFormulas>::type;

}  // namespace kel
