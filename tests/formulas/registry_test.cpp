/*
 * Checks the formula registry from two sides: the static table and menu lists, and the objects
 * CreateFormula builds from them. The first test walks the menus, then the ids, so that both views
 * must agree. The second prepares each available id and compares the live object with its table
 * row, then iterates short orbits in the order ResetOrbit, IterIndex, Iterate. The last two pin
 * what a base Prepare resets and how the shared rounding and Abs helpers treat edge values.
 */
#include "formula_test_support.h"

#include "formulas/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kel {
namespace {

TEST(FormulaRegistry, TableAndMenuCoverEveryIdOnce) {
    // A multiset keeps duplicates, so an id listed in two menus counts 2 and one left out counts
    // 0; a plain set would hide the first case.
    std::multiset<int> inMenu;
    for (int g = 0; g < kFormulaGroupCount; ++g)
        for (int id : FormulaMenuOrder(static_cast<TFormulaGroup>(g))) {
            inMenu.insert(id);
            EXPECT_EQ(static_cast<int>(FormulaInfo(id).Group), g) << id;
        }
    for (int id = 0; id < kFormulaCount; ++id) {
        EXPECT_EQ(FormulaInfo(id).ID, id);
        EXPECT_EQ(inMenu.count(id), 1u) << id;
        EXPECT_LE(FormulaInfo(id).ParamCount, kMaxFormulaParams);
    }
    EXPECT_EQ(FormulaInfo(27).Caption, "Zinco (Az^N+B)/(Dz+Ez^2.cos(z)+F)+c ");
    EXPECT_EQ(FormulaInfo(54).Caption, "Alternator (z^N+c; +A, Abs(z) )");
    EXPECT_EQ(FormulaGroupCaption(TFormulaGroup::TrigAndLog), "Trig and Log");
    // Ids run from 0 to kFormulaCount - 1. The values just outside both ends must be refused, and
    // CreateFormula answers an id past the end with null.
    EXPECT_FALSE(FormulaAvailable(-1));
    EXPECT_FALSE(FormulaAvailable(kFormulaCount));
    TFormulaContext ctx;
    EXPECT_EQ(CreateFormula(kFormulaCount, ctx), nullptr);
}

// Every available formula agrees with its registry row, keeps its defaults inside
// its ranges, accepts its defaults and iterates a short orbit to finite values.
TEST(FormulaRegistry, EveryAvailableFormulaHonoursTheContract) {
    for (int id = 0; id < kFormulaCount; ++id) {
        if (!FormulaAvailable(id)) continue;
        SCOPED_TRACE(FormulaInfo(id).ClassName);
        auto p = test::prepareFormula(id);
        // A missing object stops the test here, because everything below dereferences it.
        ASSERT_TRUE(p->f);
        EXPECT_EQ(p->f->GetFormulaID(), id);
        EXPECT_EQ(p->f->GetFormulaName(), FormulaInfo(id).Name);
        const auto& defs = p->f->GetParamDefs();
        EXPECT_EQ(static_cast<int>(defs.Rows.size()), FormulaInfo(id).ParamCount);
        EXPECT_EQ(defs.DefaultMaxIter, FormulaInfo(id).DefaultMaxIter);
        for (size_t k = 0; k < defs.Rows.size(); ++k) {
            const auto& row = defs.Rows[k];
            SCOPED_TRACE(row.Name);
            EXPECT_LE(row.Name.size(), 23u);
            if (row.isList()) {
                ASSERT_FALSE(row.Options.empty());
                // For a list row MaxValue is checked as an item value. Subtracting the first
                // item's value gives an index into Options: with items numbered from 1, a MaxValue
                // of 3 is index 2 and needs at least three options.
                const int item = static_cast<int>(row.MaxValue) - row.firstItemValue();
                EXPECT_GE(item, 0);
                EXPECT_LT(item, static_cast<int>(row.Options.size()));
                std::vector<std::string> items;
                // GetParamOptions numbers parameters from 1, while k counts rows from 0.
                p->f->GetParamOptions(static_cast<int>(k) + 1, items);
                EXPECT_EQ(items, row.Options);
            } else {
                EXPECT_LE(row.MinValue, row.DefValue);
                EXPECT_LE(row.DefValue, row.MaxValue);
            }
        }
        EXPECT_TRUE(p->valid);
        // A short Julia orbit from a few starts stays finite or escapes cleanly.
        for (const auto& z0 : test::samplePoints(4, 0.2, 0.8)) {
            TComplex z = z0, r;
            p->f->ResetOrbit(z);
            // norm2 is the squared modulus, so the loop ends once |z| reaches 1e10, before growing
            // terms can overflow and cancel into NaN.
            for (int n = 1; n <= 20 && norm2(z) < 1e20L; ++n) {
                p->f->IterIndex = n;
                p->f->Iterate(z, r);
                z = {r.Re - 0.2L, r.Im + 0.1L};
                // Infinity passes as an escape and ends the loop; NaN is the failure.
                EXPECT_FALSE(std::isnan(z.Re) || std::isnan(z.Im)) << n;
            }
        }
    }
}

TEST(FormulaRegistry, BasePrepareResetsFlagsAndCurvePoints) {
    TFormulaContext ctx;
    // These fields start away from the values expected after Prepare, so a field it forgot to
    // reset would show.
    ctx.SmallCPGrid = ctx.NoDerivative = ctx.SyncJuliaIter = ctx.FullIterPreview = true;
    ctx.Degree = 7;
    ctx.MaxBailExp = 3;
    ctx.OrbitPoints.assign(5, TComplex{1, 1});
    auto f = CreateFormula(0, ctx);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->Prepare());
    const TFormulaContext& own = f->Ctx;
    EXPECT_EQ(own.Degree, 2.0);
    EXPECT_EQ(own.MaxBailExp, 75.0);
    EXPECT_FALSE(own.SmallCPGrid || own.NoDerivative || own.SyncJuliaIter || own.FullIterPreview);
    EXPECT_TRUE(own.OrbitPoints.empty());
    // The context handed in is the caller's: the instance prepared a copy.
    EXPECT_EQ(ctx.Degree, 7);
    EXPECT_TRUE(f->GetParamDefs().Rows.empty());
    EXPECT_EQ(f->GetParamDefs().DefaultMaxIter, 0);
}

TEST(FormulaHelpers, RoundingAndAbsModes) {
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values too large for an int stop
    // at its maximum, and NaN becomes 0.
    EXPECT_EQ(RoundParam(2.5), 2);
    EXPECT_EQ(RoundParam(3.5), 4);
    EXPECT_EQ(RoundParam(-2.5), -2);
    EXPECT_EQ(RoundParam(1e300), 2147483647);
    EXPECT_EQ(RoundParam(std::nan("")), 0);
    // The start is -0.5 - 2i. Mode 2 folds x and negates y, which gives 0.5 + 2i, the same as mode
    // 1 here because y is negative. Mode 9 lies past the listed modes and is expected to act like
    // mode 5.
    const struct { int mode; Extended re, im; } cases[] = {
        {0, -0.5L, -2}, {1, 0.5L, 2}, {2, 0.5L, 2}, {3, -0.5L, -2}, {4, -0.5L, 2}, {5, -0.5L, 0}, {9, -0.5L, 0}};
    for (const auto& c : cases) {
        TComplex z{-0.5L, -2};
        TFormula::ApplyAbsMode(z, c.mode);
        EXPECT_EQ(z.Re, c.re) << c.mode;
        EXPECT_EQ(z.Im, c.im) << c.mode;
    }
    const TParamDef list = AbsModeRowNoOff();
    // Without the off item the list starts at 1, and five options end it at 1 + 5 - 1 = 5.
    EXPECT_EQ(list.firstItemValue(), 1);
    EXPECT_EQ(list.firstItemValue() + static_cast<int>(list.Options.size()) - 1, 5);
}

}  // namespace
}  // namespace kel
