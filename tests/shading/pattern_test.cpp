/*
 * Samples the functions of PatternCatalogue() and holds them against the rows of
 * kPatternExpectations, joined by name. One test checks that catalogue and table match one to one;
 * the range and seam tests look up their row by name before they sample. Other tests pin values
 * worked out by hand, the lists that turn an identifier into a caption and a function, and the
 * decoding of one variation number into the settings of several patterns. The last test evaluates
 * the catalogue on two threads at once and expects exactly equal results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pattern_expectations.h"
#include "shading/noise.h"
#include "shading/patterns.h"

namespace kel {
namespace {

using test::kPatternExpectations;
using test::TPatternExpectation;

// Compares the text of the names, not their pointers. An unlisted name gives nullptr, so the tests
// that use the row assert on it first.
const TPatternExpectation* expectationByName(const char* name) {
    for (const auto& e : kPatternExpectations)
        if (std::strcmp(e.Name, name) == 0) return &e;
    return nullptr;
}

TEST(PatternCatalogue, EveryFunctionHasOneExpectationAndOneEntry) {
    std::set<std::string> names;
    // A function listed twice under different names would make test::FindExpectation, which
    // searches by function, depend on the catalogue's order.
    std::set<TPatternFn> fns;
    for (const auto& info : PatternCatalogue()) {
        EXPECT_TRUE(names.insert(info.Name).second) << info.Name;
        EXPECT_TRUE(fns.insert(info.Fn).second) << info.Name;
        EXPECT_NE(expectationByName(info.Name), nullptr) << info.Name;
    }
    // The names are distinct and each has a row, so equal counts also rule out a row that no
    // catalogue entry uses, and a row given twice.
    EXPECT_EQ(names.size(), std::size(kPatternExpectations));
}

class PatternRange : public ::testing::TestWithParam<TPatternInfo> {};

TEST_P(PatternRange, StaysWithinItsRangeOverAGrid) {
    const TPatternInfo info = GetParam();
    const TPatternExpectation* e = expectationByName(info.Name);
    ASSERT_NE(e, nullptr);
    const TPatternParams p = test::TestPatternParams();
    // Starting at opposite extremes lets the first sample set both bounds.
    double lo = 1e300, hi = -1e300;
    // A failed ASSERT leaves just this call of the lambda, so the loops go on and report further
    // bad points.
    auto check = [&](double u, double v) {
        const double x = info.Fn(u, v, p);
        ASSERT_TRUE(std::isfinite(x)) << u << ", " << v;
        // The slack of 1e-12 absorbs rounding at the ends of the range, where many patterns have
        // their peaks.
        ASSERT_GE(x, e->Min - 1e-12) << u << ", " << v;
        ASSERT_LE(x, e->Max + 1e-12) << u << ", " << v;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    };
    // An irregular grid, the lattice lines themselves, and far-away and odd inputs.
    for (int i = 0; i <= 300; ++i)
        for (int j = 0; j <= 300; ++j) check(-5 + i * 0.0339 + j * 0.00011, -5 + j * 0.0331);
    // Multiples of 0.5 from -4 to 4 hit cell borders and cell centres exactly, which the irregular
    // steps above are unlikely to do.
    for (int i = -8; i <= 8; ++i)
        for (int j = -8; j <= 8; ++j) check(i * 0.5, j * 0.5);
    // At 1e16 neighbouring doubles are 2 apart, so no fraction is left, and 1e300 is too large for
    // any built-in integer type: a pattern that casts its cell number directly would have
    // undefined behaviour there. One coordinate goes far at a time.
    for (double far : {1e9, -1e12, 1e16, 1e300}) {
        check(far, 0.3);
        check(0.3, far);
    }
    // The pattern is not flat.
    EXPECT_GT(hi - lo, 0.1);
}

// The result becomes part of the test's name, so catalogue names must be unique and made of
// letters, digits or underscores.
std::string patternName(const ::testing::TestParamInfo<TPatternInfo>& info) { return info.param.Name; }

// Begin and end come from two separate calls, so PatternCatalogue() has to refer to the same
// storage each time.
INSTANTIATE_TEST_SUITE_P(AllPatterns, PatternRange, ::testing::ValuesIn(PatternCatalogue().begin(), PatternCatalogue().end()),
                         patternName);

TEST(PatternSeams, PeriodicPatternsRepeatAndJoinAtIntegerLongitudes) {
    const TPatternParams p = test::TestPatternParams();
    // The samples on both sides of an integer lie 2e-8 apart. With the limit of 1e-5 below, slopes
    // up to about 500 pass while a larger jump fails.
    const double eps = 1e-8;
    for (const auto& info : PatternCatalogue()) {
        const TPatternExpectation* e = expectationByName(info.Name);
        ASSERT_NE(e, nullptr);
        // PeriodicU == false promises nothing, so such a pattern may still happen to be periodic
        // without failing here.
        if (!e->PeriodicU) continue;
        double worstJoin = 0, worstPeriod = 0;
        // v runs from -2 to about 2.07 in steps that don't divide the cell, so the seam is crossed
        // at many different heights.
        for (int j = 0; j <= 200; ++j) {
            const double v = -2 + j * 0.02037;
            for (int k = -2; k <= 2; ++k)
                worstJoin = std::max(worstJoin, std::fabs(info.Fn(k - eps, v, p) - info.Fn(k + eps, v, p)));
            for (int i = 0; i <= 60; ++i) {
                const double u = -2.5 + i * 0.0813;
                // One whole period apart only rounding may differ, hence a much tighter limit than
                // for the join.
                worstPeriod = std::max(worstPeriod, std::fabs(info.Fn(u + 1, v, p) - info.Fn(u, v, p)));
            }
        }
        // Testing the worst difference gives one message per pattern instead of one per sample.
        EXPECT_LT(worstJoin, 1e-5) << info.Name;
        EXPECT_LT(worstPeriod, 1e-9) << info.Name;
    }
}

// One sample point with its result. The entries are evaluated with TestPatternParams(), so for a
// pattern that reads its parameters the value holds for degree 3 and variation 30.507.
struct TExactValue {
    TPatternFn Fn;
    double U, V;
    double Expected;
};

// Values that follow from the formulas by hand.
const TExactValue kExactValues[] = {
    {PatRound, 0.5, 0.5, 1},      {PatRound, 0, 0.37, 0},        {PatRound, 0.25, 0.5, std::sqrt(0.5)},
    {PatPyramid, 0.5, 0.5, 1},    {PatPyramid, 0.25, 0.5, 0.5},  {PatPyramid, 0.5, 0, 0},
    {PatDiamond, 0.5, 0.5, 1},    {PatDiamond, 0.25, 0.25, 0},   {PatSpot, 0.5, 0.5, 1},
    {PatSpot, 0.25, 0.5, 0.75},   {PatRing, 0.85, 0.5, 1},       {PatSineLat, 0.5, 0.9, 1},
    {PatSineLong, 0.9, 0.5, 1},   {PatSineHalf, 0.2, -0.5, -0.5}, {PatWaffle, 0.25, 0.5, 1},
    {PatWaveFull, 0.25, 0, 1},    {PatStar4, 0.5, 0.5, 1},       {PatStar8, 0.5, 0.5, 1},
    {PatTriangles2, 0.5, 0.25, 1}, {PatParquet1, 0.3, 0.25, -0.5}, {PatParquet2, 1.25, 1.25, 0.5},
    {PatBipyramid, 0.75, 0.5, 1}, {PatBipyramid, 0.25, 0.5, 0},  {PatOctagon, 0.5, 0.5, 1},
    {PatExes, 0.5, 0.5, 1},       {PatHexballs, 0, 0, 1},        {PatHexcrystal, 0, 0, 1},
    {PatBrickzag, 0, 0.5, 1},     {PatScales, 0.5, 0.5, 1},        {PatSmiley, 0.5, 0.5, 1},
    {PatTeardrop, 0.5, 0.25, 0.730224609375},
};

TEST(PatternValues, MatchTheFormulasAtChosenPoints) {
    const TPatternParams p = test::TestPatternParams();
    for (const auto& x : kExactValues) EXPECT_NEAR(x.Fn(x.U, x.V, p), x.Expected, 1e-9) << x.U << ", " << x.V;
    // A cell has one flat value, the hash of its row and then its column: v = 7.9 lies in row 7, u
    // = 3.2 in column 3.
    EXPECT_EQ(PatRandFlat(3.2, 7.9, p), PermHash(7, 3));
    // Exterior faces are upside down.
    EXPECT_EQ(PatSmileyFlipped(0.3, 0.2, p), PatSmiley(0.3, -0.2, p));
    // The branch patterns widen their stripes from 1 to d across a band.
    EXPECT_NEAR(PatBranch1(0.5, 0, p), 1, 1e-12);
    // Near the top of the band d = 3 stripes share the unit width, which puts the middle of the
    // first at 1/6. At v = 0 the single stripe has its middle at 0.5.
    EXPECT_NEAR(PatBranch1(1.0 / 6, 0.999999999, p), 1, 1e-6);
}

TEST(PatternLists, SizesAndOutOfRangeIdentifiers) {
    // Default is what identifier 0 gives and also what identifiers outside the list fall back to.
    // For the field list that is nullptr.
    struct TCase {
        TPatternList List;
        size_t Size;
        TPatternFn Default;
    };
    const TCase cases[] = {
        {TPatternList::Exterior, 40, PatRound}, {TPatternList::Interior1, 48, PatRound},
        {TPatternList::Interior2, 46, PatRound}, {TPatternList::Field, 29, nullptr},
        {TPatternList::Trap1, 50, PatRound},    {TPatternList::Trap2, 48, PatRound},
    };
    for (const auto& c : cases) {
        const auto list = PatternList(c.List);
        EXPECT_EQ(list.size(), c.Size);
        EXPECT_EQ(PatternFunction(c.List, 0), c.Default);
        // Size is the first identifier past the end. 55 lies beyond the longest list, which has 50
        // entries, and -1 covers the negative side.
        EXPECT_EQ(PatternFunction(c.List, static_cast<int>(c.Size)), c.Default);
        EXPECT_EQ(PatternFunction(c.List, 55), c.Default);
        EXPECT_EQ(PatternFunction(c.List, -1), c.Default);
        for (const auto& entry : list) {
            // Entries without a function, such as "Linear" in the field list, have no range to
            // expect.
            if (!entry.Fn) continue;
            EXPECT_NE(test::FindExpectation(entry.Fn), nullptr) << entry.Caption;
        }
        // The result must be a reordering of the identifiers by caption, which takes two checks:
        // neighbours in order, with equal captions allowed, and then each identifier present once.
        std::vector<int> ids = PatternIdsByCaption(c.List);
        ASSERT_EQ(ids.size(), c.Size);
        for (size_t i = 1; i < ids.size(); ++i)
            EXPECT_LE(std::strcmp(PatternCaption(c.List, ids[i - 1]), PatternCaption(c.List, ids[i])), 0);
        // Sorting by number destroys the caption order, so it has to follow the check above.
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int>(i));
    }
}

TEST(PatternLists, IdentifiersNameTheDocumentedFunctions) {
    struct TCase {
        TPatternList List;
        int Id;
        const char* Caption;
        TPatternFn Fn;
    };
    // The same identifier or caption can mean different things in different lists: "Stripes" is
    // PatStripeNoiseFixed outside and PatStripeNoise inside. The last identifier of each list is
    // among the rows, so an entry inserted in the middle shows up as a shift.
    const TCase cases[] = {
        {TPatternList::Exterior, 3, "Triangle in", PatTriangleA},
        {TPatternList::Exterior, 12, "Scales", PatScalesBranch},
        {TPatternList::Exterior, 28, "Twist 2", PatTwistShaded},
        {TPatternList::Exterior, 35, "Smiley", PatSmileyFlipped},
        {TPatternList::Exterior, 37, "Stripes", PatStripeNoiseFixed},
        {TPatternList::Exterior, 39, "Bipyramid", PatBipyramid},
        {TPatternList::Interior1, 3, "Triang out", PatTriangleA},
        {TPatternList::Interior1, 29, "Combicons", PatCombicons},
        {TPatternList::Interior1, 44, "Stripes", PatStripeNoise},
        {TPatternList::Interior1, 45, "Stars", PatStars},
        {TPatternList::Interior1, 47, "Bipyramid", PatBipyramid},
        {TPatternList::Interior2, 19, "Weave", PatWeave},
        {TPatternList::Interior2, 23, "Bubbles", PatBlueBubbles},
        {TPatternList::Interior2, 45, "Exes", PatExes},
        {TPatternList::Field, 1, "Linear", nullptr},
        {TPatternList::Field, 24, "Crackpot", PatCrackpot},
        {TPatternList::Field, 28, "Smileys", PatSmileys},
        {TPatternList::Trap1, 33, "Sine lat", PatSineHalf},
        {TPatternList::Trap1, 47, "Row Mix 1", PatRowMix1},
        {TPatternList::Trap1, 49, "Bipyramid", PatBipyramid},
        {TPatternList::Trap2, 22, "Agate", PatAgate},
        {TPatternList::Trap2, 47, "Row Mix 2", PatRowMix2},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PatternCaption(c.List, c.Id), c.Caption);
        EXPECT_EQ(PatternFunction(c.List, c.Id), c.Fn) << c.Caption;
    }
}

TEST(PatternVariation, DecodesTheEncodedSettings) {
    TPatternParams p;
    // The patterns read the same digits in their own way. 30.507 splits into 30, the first decimal
    // 5 and the next two decimals 07.
    DecodePatternVariation(30.507, p);
    EXPECT_EQ(p.Combicons.Set, 30);
    EXPECT_EQ(p.Combicons.OptionA, 5);
    EXPECT_EQ(p.Combicons.OptionB, 7);
    EXPECT_EQ(p.Combicons.Flags, 4);
    // The whole part 30 narrows the stripes to 1 - 0.285 = 0.715, the same number as the star size
    // below.
    EXPECT_NEAR(p.Stripes.Width, 1 - 0.0095 * 30, 1e-12);
    EXPECT_NEAR(p.Stripes.RowProb, 0.5, 1e-12);
    EXPECT_EQ(p.Stripes.Seed, 7);
    // TileProb has no digits of its own but follows from the seed 7.
    EXPECT_NEAR(p.Stripes.TileProb, 0.7 + 0.3 * SeededHash(7, 1, 0), 1e-12);
    EXPECT_FALSE(p.StripesSharp);
    EXPECT_NEAR(p.Stars.Size, 0.715, 1e-12);
    EXPECT_EQ(p.Stars.Type, 5);
    // 0.16 * 7 = 1.12 rounds to 1, plus 2 gives 3 points.
    EXPECT_EQ(p.Stars.Points, 3);
    EXPECT_TRUE(p.Stars.Rotate);

    // The digits come from the magnitude, giving 12, 3 and 45, while the sign shows in
    // StripesSharp and Stars.Rotate. The same p is decoded again, so settings left from 30.507
    // must be overwritten.
    DecodePatternVariation(-12.345, p);
    EXPECT_EQ(p.Combicons.Set, 12);
    EXPECT_EQ(p.Combicons.OptionA, 3);
    EXPECT_EQ(p.Combicons.OptionB, 45);
    EXPECT_EQ(p.Combicons.Flags, 5);
    EXPECT_TRUE(p.StripesSharp);
    EXPECT_FALSE(p.Stars.Rotate);
    EXPECT_EQ(p.Stars.Points, 9);  // 0.16 * 45 = 7.2 -> 7, plus 2

    // None of these can be converted to an int with a defined result, so the decoder has to catch
    // them first. Set still holds 12 when the loop starts and must come back as 0.
    for (double absurd : {1e300, -1e300, std::nan("")}) {
        DecodePatternVariation(absurd, p);
        EXPECT_EQ(p.Combicons.Set, 0);
        // A comparison with NaN is false, so this also rules out a NaN size.
        EXPECT_GE(p.Stars.Size, 0);
    }
}

// A pattern that kept scratch data in shared variables, or filled a table on first use without a
// lock, could give different numbers here.
TEST(PatternThreads, ConcurrentEvaluationGivesTheSameValues) {
    const TPatternParams p = test::TestPatternParams();
    // Both threads read the one const p through this reference and write to their own vector.
    auto evaluate = [&p] {
        std::vector<double> out;
        for (const auto& info : PatternCatalogue())
            for (int i = 0; i < 30; ++i)
                for (int j = 0; j < 30; ++j) out.push_back(info.Fn(-3 + i * 0.213, -2 + j * 0.197, p));
        return out;
    };
    std::vector<double> first, second;
    std::thread a([&] { first = evaluate(); });
    std::thread b([&] { second = evaluate(); });
    // The vectors may be read only after both joins, since until then the threads may still be
    // writing them.
    a.join();
    b.join();
    // Equality is exact, as the same inputs run through the same code. A NaN anywhere would also
    // fail it.
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == evaluate());
}

}  // namespace
}  // namespace kel
