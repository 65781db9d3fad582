/*
 * Tests the trigonometric and logarithmic formulas, mostly by comparing them with independent
 * arithmetic. test::prepareFormula builds an instance from an id and parameter overrides, at()
 * samples its Iterate, and finite differences of those samples check Derivative, SecondDerivative
 * and the points CriticalStep converges to. The shared kCases list feeds the derivative and
 * runaway tests, so a new case there is covered by them at once. Table-driven tests pin parameter
 * rows, degrees and validity, and the last two drive the maps into poles and overflow.
 */
#include "formula_test_support.h"

#include "formulas/transcendental.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kel {
namespace {

using test::describe;
using test::dist;
using test::Params;

// ParameterRowsAsDocumented compares the size of its table with this list, so an id added here
// fails that test until its rows are written down too.
constexpr int kIds[] = {14, 22, 37, 32, 31, 16, 18, 20, 44, 19, 27, 26, 45};

// Params pairs a parameter number, counted from 1, with its value. Numbers left out keep their
// defaults, so {20, {{8, 2}}} changes just the Function F list.
struct Case {
    int id;
    Params params;
};

// Defaults and one non-default set per formula, all with the Abs mode off where
// the formula has one.
const std::vector<Case> kCases = {
    {14, {}},
    {14, {{1, 1.5}, {2, 0.7}}},
    {22, {}},
    {22, {{1, 0.5}, {2, 2}, {3, 1.3}, {4, 40}, {5, -1.5}}},
    {37, {}},
    {37, {{1, 2.5}, {2, 0.5}}},
    {32, {}},
    {32, {{1, 0.5}, {2, 1}}},
    {31, {}},
    {31, {{1, 1.7}, {2, 1}}},
    {16, {}},
    {16, {{1, 7}, {2, 0.3}, {3, 30}, {4, 1.5}, {5, 0.4}, {6, -0.2}}},
    {18, {}},
    {18, {{1, 3}, {2, 0.5}, {3, -2}, {4, 0.3}}},
    {20, {}},
    {20, {{1, 3}, {2, 0.8}, {3, 0.5}, {4, 1}, {5, 1.2}, {6, -0.4}, {8, 1}}},
    {44, {}},
    {44, {{1, 0.6}, {2, 35}}},
    {19, {}},
    {19, {{1, 25}, {3, 1}}},
    {27, {}},
    {27, {{1, 0.7}, {2, 3}, {3, 0.5}, {4, -0.4}, {5, 0.3}, {6, 1.1}}},
    {26, {}},
    {26, {{2, 3}, {3, 0.4}, {4, -2}, {5, 0.3}, {6, 2}}},
    {45, {}},
    {45, {{1, 0.4}, {3, 4}, {4, 2}, {5, 30}, {6, 0.3}, {7, 0.8}}},
};

// Gives the map without the added constant, which callers of Iterate add themselves. A constant
// would cancel in the differences below anyway, but the direct comparisons of values rely on its
// absence.
TComplex at(TFormula& f, const TComplex& z) {
    TComplex r;
    f.Iterate(z, r);
    return r;
}

// Central first and second differences of Iterate along the direction dir (1 or i),
// divided by dir and dir² so that an analytic map gives f' and f''.
TComplex firstDiff(TFormula& f, const TComplex& z, const TComplex& dir, Extended h = 1e-7L) {
    // For an analytic f the difference is 2·h·dir·f'. Scaling by 1/(2h) leaves dir·f', and CDiv
    // removes dir. With dir = i this probes the imaginary axis, where a map that conjugates z
    // gives a quotient of the opposite sign.
    const TComplex step = h * dir;
    const TComplex d = at(f, z + step) - at(f, z - step);
    TComplex r;
    CDiv((1 / (2 * h)) * d, dir, r);
    return r;
}
// The sum f(z+s) + f(z-s) - 2f(z) is close to s²·f'' with s = h·dir, hence the division by dir²,
// which is -1 for i. The step is larger than in firstDiff because rounding errors are divided by
// h²: 1e-4 magnifies them by 1e8, while 1e-7 would magnify them by 1e14.
TComplex secondDiff(TFormula& f, const TComplex& z, const TComplex& dir, Extended h = 1e-4L) {
    const TComplex step = h * dir;
    const TComplex d = at(f, z + step) + at(f, z - step) - 2 * at(f, z);
    TComplex r;
    CDiv((1 / (h * h)) * d, sqr(dir), r);
    return r;
}

// Sample points where the built-in fold of Duckses and Duckrats leaves z alone.
std::vector<TComplex> unfoldedPoints(int id) {
    // Making both parts non-negative moves the points into one quadrant, where |x| and |y| do not
    // change sign and a fold acts as a single smooth map.
    auto pts = test::samplePoints(12);
    if (id == 14 || id == 22)
        for (auto& z : pts) z = {std::fabs(z.Re), std::fabs(z.Im)};
    return pts;
}

// Parameter rows: a list row gives its first and last item values.
struct Row {
    const char* name;
    bool list;
    double lo, hi, def;
    // Step and decimals are compared for number rows alone, so list() leaves both at 0.
    double increment = 0;
    int decimals = 0;
};

// The range is symmetric, so coef("A", 10, 1) means -10 to 10 with default 1. The decimals can be
// overridden, as for B of formula 37, which shows 5.
Row coef(const char* name, double range, double def, int dec = 8) { return {name, false, -range, range, def, 0.00001, dec}; }
Row integer(const char* name, double lo, double hi, double def) { return {name, false, lo, hi, def, 1, 0}; }
// 359.999 is the last multiple of the 0.001 step below a full turn; fineAngle has a finer step and
// includes 360 itself.
Row angle(const char* name) { return {name, false, 0, 359.999, 0, 0.001, 3}; }
Row fineAngle(const char* name) { return {name, false, 0, 360, 0, 0.00001, 5}; }
Row list(const char* name, double first, double last, double def) { return {name, true, first, last, def}; }
Row absMode() { return list("Abs mode", 0, 5, 0); }

TEST(TranscendentalFormulas, EveryMemberIsRegistered) {
    for (int id : kIds) {
        // Stops on an unavailable id, because the result of CreateFormula is dereferenced below
        // without a null test.
        ASSERT_TRUE(FormulaAvailable(id)) << id;
        EXPECT_EQ(FormulaInfo(id).Group, TFormulaGroup::TrigAndLog);
        TFormulaContext ctx;
        EXPECT_EQ(CreateFormula(id, ctx)->GetFormulaID(), id);
    }
}

TEST(TranscendentalFormulas, ParameterRowsAsDocumented) {
    const std::vector<std::pair<int, std::vector<Row>>> table = {
        {14, {coef("A", 10, 1), coef("B", 10, 0), list("Abs mode", 1, 3, 3)}},
        {22, {coef("A", 10, 1), coef("B", 100, 0), coef("D", 10, 1), angle("D angle"), coef("E", 100, 1),
              list("Abs mode", 1, 3, 1)}},
        {37, {{"A", false, -10, 10, 1, 0.0001, 4}, coef("B", 10, 0, 5), absMode()}},
        {32, {coef("A", 5, 0), coef("B", 5, 1)}},
        {31, {coef("A", 4, -1), list("Orbit", 0, 1, 0)}},
        {16, {list("Type", 1, 7, 3), coef("Offset", 2, 0), angle("Rotate"), {"Scale", false, 0.5, 4, 2, 0.00001, 8},
              coef("Salt", 1, 0), coef("Pepper", 1, 0)}},
        {18, {integer("N integer", -6, 6, 1), coef("A (z^N)", 10, 1), integer("M integer", -6, 6, 2),
              coef("B (z^M)", 10, 0), absMode()}},
        {20, {integer("N integer", 1, 6, 2), coef("A (z^N)", 10, 1), coef("B", 10, -1), integer("M integer", 1, 6, 2),
              coef("D (z^M)", 10, 1), coef("E", 10, 1), absMode(), list("Function F", 0, 2, 0)}},
        {44, {{"A", false, 0.1, 10, 1, 0.00001, 8}, fineAngle("Angle")}},
        {19, {angle("Z Angle"), absMode(), list("Version", 0, 1, 0)}},
        {27, {coef("A (z^N)", 100, -1), integer("N integer", 1, 3, 2), coef("B", 100, 1), coef("D (z)", 100, 1),
              coef("E (z^2.cosz)", 100, -1), coef("F", 100, 0), absMode()}},
        {26, {coef("A", 100, 1), list("Function F", 1, 3, 1), coef("B (z^N)", 100, 0), integer("N integer", -8, 8, 2),
              coef("D (z^M)", 100, 0), integer("M integer", -8, 3, 1), absMode()}},
        {45, {coef("A (z)", 10, 0), coef("B", 10, 1), list("Function F", 1, 4, 1), list("F Power", 1, 3, 1),
              fineAngle("F Angle"), coef("D (z)", 10, 0), coef("E", 10, 1), absMode()}},
    };
    ASSERT_EQ(table.size(), std::size(kIds));
    for (const auto& [id, rows] : table) {
        auto p = test::prepareFormula(id);
        const auto& defs = p->f->GetParamDefs().Rows;
        // Both lists are indexed by the same k below, so a length mismatch has to end the test
        // here.
        ASSERT_EQ(defs.size(), rows.size()) << id;
        for (size_t k = 0; k < rows.size(); ++k) {
            const Row& want = rows[k];
            const TParamDef& got = defs[k];
            SCOPED_TRACE(std::to_string(id) + " " + want.name);
            EXPECT_EQ(got.Name, want.name);
            ASSERT_EQ(got.isList(), want.list);
            if (want.list) {
                // A list stores its first value and its options, and the last value follows from
                // them: Type starts at 1 with seven options, so it ends at 1 + 7 - 1 = 7.
                EXPECT_EQ(got.firstItemValue(), want.lo);
                EXPECT_EQ(got.firstItemValue() + static_cast<int>(got.Options.size()) - 1, want.hi);
                EXPECT_EQ(got.defaultValue(), want.def);
            } else {
                // Values such as 359.999 and 0.00001 have no exact binary form, so both sides are
                // compared in single precision with a tolerance of a few units in the last place.
                EXPECT_FLOAT_EQ(got.MinValue, static_cast<float>(want.lo));
                EXPECT_FLOAT_EQ(got.MaxValue, static_cast<float>(want.hi));
                EXPECT_FLOAT_EQ(got.DefValue, static_cast<float>(want.def));
                EXPECT_FLOAT_EQ(got.Increment, static_cast<float>(want.increment));
                EXPECT_EQ(got.DecPlaces, want.decimals);
                // Wrap is expected for angles alone, recognised by caption. Searching for "ngle"
                // matches both "D angle" and "Z Angle"; "Rotate" is an angle without that word and
                // needs its own test. A new angle row with another caption must be added here.
                EXPECT_EQ(got.Wrap, std::string(want.name).find("ngle") != std::string::npos ||
                                        std::string(want.name) == "Rotate");
            }
        }
    }
}

TEST(TranscendentalFormulas, ListItems) {
    const struct {
        int id, param;
        std::vector<std::string> items;
    } table[] = {
        {14, 3, {"|x|+i|y|", "|x|-iy", "x-i|y|"}},
        {22, 6, {"|x|+i|y|", "|x|-iy", "x-i|y|"}},
        {31, 2, {"CP at 0", "Standard CP"}},
        {16, 1, {"Plain", "Invert", "Invert Square", "Invert Cubic", "Ducky Lite", "Ducky Invert", "Ducks"}},
        {20, 8, {"Sin", "Tan", "SinH"}},
        {19, 3, {"Standard", "Flip SinH"}},
        {26, 2, {"Sin", "Cos", "Tan"}},
        {45, 3, {"Sin", "Cos", "Tan", "SinH"}},
        {45, 4, {"F(z)", "F(z^2)", "F(z)^2"}},
        {37, 3, kAbsModeItems},
    };
    for (const auto& c : table) {
        auto p = test::prepareFormula(c.id);
        std::vector<std::string> items;
        // The parameter number counts from 1, as in Params, so {19, 3} asks for the third row,
        // Version.
        p->f->GetParamOptions(c.param, items);
        EXPECT_EQ(items, c.items) << c.id << " P" << c.param;
    }
}

TEST(TranscendentalFormulas, PrepareSetsDegreeAndFlags) {
    // The expected degree is the growth power for large z, counting terms with a nonzero
    // coefficient. Formula 18 with N = -3, M = -2 and both terms present takes the larger, -2. For
    // the quotient of formula 20, N = 5 over M = 2 gives 5 - 2 = 3, and with A at 0 the numerator
    // is constant, so 0 - 2 = -2. Formula 26 with N = 4 and M = -3 grows as the larger of -4 and
    // -3.
    const struct {
        int id;
        Params params;
        double degree;
        bool smallGrid;
    } table[] = {
        {14, {}, 1, false},
        {22, {}, 0, false},
        {22, {{3, 0}}, 2, false},
        {22, {{1, 0}, {2, 1}}, -2, false},
        {37, {}, 0, false},
        {32, {}, 1, false},
        {32, {{1, 0.5}}, -1, false},
        {31, {}, 2, false},
        {16, {}, -2, false},
        {16, {{1, 1}}, 1, false},
        {16, {{1, 2}}, -1, false},
        {16, {{1, 4}}, -3, false},
        {16, {{1, 6}}, -1, false},
        {16, {{1, 7}}, 1, false},
        {18, {}, 1, true},
        {18, {{4, 1}}, 2, true},
        {18, {{1, -3}, {3, -2}, {4, 1}}, -2, true},
        {18, {{2, 0}, {4, 0}}, -6, true},
        {18, {{1, 2.5}, {4, 0}}, 2, true},  // half to even
        {20, {}, 0, true},
        {20, {{1, 5}, {4, 2}}, 3, true},
        {20, {{1, 5}, {2, 0}, {4, 2}}, -2, true},
        {44, {}, 1, true},
        {19, {}, 1, false},
        {27, {}, 0, false},
        {27, {{5, 0}}, 1, false},
        {27, {{5, 0}, {4, 0}, {6, 1}}, 2, false},
        {27, {{1, 0}}, -2, false},
        {26, {}, -1, true},
        {26, {{5, 1}, {6, 3}}, 3, true},
        {26, {{3, 1}, {4, 4}}, -4, true},
        {26, {{3, 1}, {4, 4}, {5, 1}, {6, -3}}, -3, true},
        {26, {{3, 1}, {4, 4}, {5, 1}, {6, -5}}, -4, true},
        {45, {}, -1, true},
        {45, {{1, 1}}, 0, true},
        {45, {{4, 2}}, -2, true},
        {45, {{1, 1}, {4, 3}}, -1, true},
    };
    for (const auto& c : table) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        EXPECT_TRUE(p->valid);
        // Exact comparison is fine here, since the expected degrees are small whole numbers that a
        // double holds exactly.
        EXPECT_EQ(p->ctx().Degree, c.degree);
        EXPECT_EQ(p->ctx().SmallCPGrid, c.smallGrid);
        EXPECT_EQ(p->ctx().MaxBailExp, 75.0);
        EXPECT_FALSE(p->ctx().NoDerivative);
    }
}

TEST(TranscendentalFormulas, ValidityOfCombinations) {
    // Defaults have to be usable as they stand; the table then covers combinations that lose a
    // numerator, a denominator or the dependence on z.
    for (int id : kIds) EXPECT_TRUE(test::prepareFormula(id)->valid) << id;
    // A quotient with proportional parts is constant and so invalid. For formula 22, A = 2, B = 2,
    // D = 1, E = 1 gives A/D = B/E = 2. Turning D by 90 degrees makes A/D equal -2i, and the map
    // depends on z again. Formula 37 rejects an A of 0.00005 in size but accepts 0.0001, its
    // smallest parameter step. Formula 26 with A = 0 and M = 0 keeps just the constant D·z^0.
    const struct {
        int id;
        Params params;
        bool valid;
    } table[] = {
        {14, {{1, 0}, {2, 0}}, false},
        {14, {{1, 0}, {2, 1}}, true},
        {22, {{1, 0}, {3, 0}, {2, 1}}, false},
        {22, {{1, 0}, {2, 0}}, false},
        {22, {{3, 0}, {5, 0}}, false},
        {22, {{2, 0}, {5, 0}}, false},
        {22, {{1, 2}, {2, 2}, {3, 1}, {5, 1}}, false},  // B/E = A/D with a real D
        {22, {{1, 2}, {2, 2}, {3, 1}, {4, 90}, {5, 1}}, true},
        {22, {{1, 2}, {2, 3}, {3, 1}, {5, 1}}, true},
        {37, {{1, 0.00005}}, false},
        {37, {{1, -0.00005}}, false},
        {37, {{1, 0.0001}}, true},
        {37, {{1, -0.0001}}, true},
        {32, {{1, 0}, {2, 0}}, false},
        {32, {{1, 1}, {2, 0}}, true},
        {31, {{1, 0}}, true},
        {16, {{1, 4}, {4, 0.5}, {5, 1}, {6, -1}}, true},
        {18, {{2, 0}, {4, 0}}, true},
        {20, {{2, 0}, {3, 0}}, false},                    // no numerator
        {20, {{5, 0}, {6, 0}}, false},                    // no denominator
        {20, {{2, 0}, {5, 0}}, false},                    // constant map
        {20, {{3, 0}, {6, 0}}, false},                    // equal powers, no constants
        {20, {{2, 2}, {3, 2}, {5, 1}, {6, 1}}, false},    // A/D = B/E
        {20, {{3, 0}, {6, 1}}, true},                     // one constant only
        {20, {{3, 1}, {6, 0}}, true},
        {20, {{1, 3}, {3, 0}, {6, 0}}, true},             // unequal powers
        {20, {{1, 3}, {2, 2}, {3, 2}, {5, 1}, {6, 1}}, true},
        {27, {{1, 0}, {3, 0}}, false},
        {27, {{4, 0}, {5, 0}, {6, 0}}, false},
        {27, {{1, 0}, {4, 0}, {5, 0}, {6, 1}}, false},
        {27, {{1, 0}, {5, 0}}, true},
        {26, {{1, 0}}, false},
        {26, {{1, 0}, {5, 1}}, true},
        {26, {{1, 0}, {5, 1}, {6, 0}}, false},
        {45, {{1, 0}, {2, 0}}, false},
        {45, {{1, 1}, {2, 0}}, true},
    };
    for (const auto& c : table) EXPECT_EQ(test::prepareFormula(c.id, c.params)->valid, c.valid) << describe(c.id, c.params);
}

// Kalisets folds z by construction; every other member is analytic with its Abs
// mode off, and its Derivative, analytic or numeric, must match Iterate.
TEST(TranscendentalFormulas, DerivativeMatchesFiniteDifference) {
    for (const auto& c : kCases) {
        if (c.id == 16) continue;
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        // An invalid parameter set has no meaningful map to differentiate, so the case ends before
        // any point is sampled.
        ASSERT_TRUE(p->valid);
        for (const auto& z : unfoldedPoints(c.id)) EXPECT_LT(test::derivativeError(*p->f, z), 1e-6) << z.Re << "," << z.Im;
    }
}

// The members with an analytic Derivative: it must also hold across the real axis.
TEST(TranscendentalFormulas, AnalyticDerivativeIsComplexDerivative) {
    // Formula 32 changes B alone in its second entry and leaves A at 0, so what is checked there
    // is a scaled exponential.
    const std::vector<Case> analytic = {{31, {}}, {31, {{1, 1.7}}}, {44, {}}, {44, {{1, 0.6}, {2, 35}}},
                                        {18, {}}, {18, {{1, 3}, {2, 0.5}, {3, -2}, {4, 0.3}}},
                                        {32, {}}, {32, {{2, -2.5}}}};
    for (const auto& c : analytic) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        for (const auto& z : test::samplePoints(12)) {
            TComplex d;
            p->f->Derivative(z, d);
            // A difference along the real axis cannot expose a conjugation: conj(z) gives 1 along
            // the real axis but -1 along i. Comparing along i shows that the derivative is truly
            // complex.
            const TComplex fd = firstDiff(*p->f, z, {0, 1});
            // The error is relative where |f'| exceeds 1 and absolute below that. At |f'| = 1000 a
            // distance up to 1e-3 passes, while near a zero of f' the limit stays at 1e-6 instead
            // of shrinking to nothing.
            EXPECT_LT(dist(d, fd) / std::max<Extended>(1, std::sqrt(norm2(fd))), 1e-6L) << z.Re << "," << z.Im;
        }
    }
}

TEST(TranscendentalFormulas, SinopolyDerivativeIsNumericWithAbsMode) {
    // Parameter 5 is the Abs mode, and mode 1 replaces z by |x| + i|y|.
    auto p = test::prepareFormula(18, {{5, 1}});
    ASSERT_TRUE(p->ctx().AbsOn);
    for (const auto& z : test::samplePoints(8)) {
        EXPECT_LT(test::derivativeError(*p->f, z), 1e-6);
        // The fold breaks the complex derivative: where it conjugates z the
        // imaginary-direction difference disagrees.
        if (z.Im < 0 && z.Re > 0) {
            // With x > 0 and y < 0 the fold turns z into its conjugate. If g is the map behind the
            // fold, the real-axis derivative is g' at the folded point and the quotient along i is
            // its negative, so the two lie 2|g'| apart.
            TComplex d;
            p->f->Derivative(z, d);
            EXPECT_GT(dist(d, firstDiff(*p->f, z, {0, 1})), 1e-3L);
        }
    }
}

// Kalisets and SineShine keep the numeric second derivative; the others are analytic
// and agree with second differences along both axes.
TEST(TranscendentalFormulas, SecondDerivativeMatchesSecondDifference) {
    for (const auto& c : kCases) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        const bool numeric = c.id == 16 || c.id == 19;
        for (const auto& z : unfoldedPoints(c.id)) {
            TComplex d2;
            p->f->SecondDerivative(z, d2);
            // The real-axis difference also sets the scale for both comparisons, so the two axes
            // are held to the same limit.
            const TComplex fdRe = secondDiff(*p->f, z, {1, 0});
            const Extended scale = std::max<Extended>(1, std::sqrt(norm2(fdRe)));
            if (numeric) {
                EXPECT_TRUE(IsFinite(d2));
                continue;
            }
            // The limit is ten times looser than for first derivatives, because dividing by h² =
            // 1e-8 leaves more rounding noise in the reference value.
            EXPECT_LT(dist(d2, fdRe) / scale, 1e-5L) << z.Re << "," << z.Im;
            EXPECT_LT(dist(d2, secondDiff(*p->f, z, {0, 1})) / scale, 1e-5L) << z.Re << "," << z.Im;
        }
    }
}

// Starts for the Newton search: a grid over [-2, 2]² off the axes.
std::vector<TComplex> startGrid() {
    std::vector<TComplex> pts;
    // This gives 14 × 14 = 196 starts from -1.95 to -1.95 + 0.3·13 = 1.95. The coordinates nearest
    // zero are -0.15 and 0.15, so no start sits on an axis, where a fold line or a pole at 0 could
    // spoil the first step.
    for (int i = 0; i < 14; ++i)
        for (int k = 0; k < 14; ++k) pts.push_back({-1.95L + 0.3L * i, -1.95L + 0.3L * k});
    return pts;
}

// Newton with CriticalStep from many starts: each converged point is a zero of f'.
TEST(TranscendentalFormulas, CriticalStepConvergesToZerosOfDerivative) {
    const struct {
        int id;
        Params params;
        // False means that f' has no zero, and then no start may converge. With A = 0 formula 32
        // is a multiple of e^z, whose quotient f'/f'' is 1, so Newton shifts z by 1 per step and
        // never settles.
        bool hasCriticalPoints;
    } table[] = {
        {14, {}, false},
        {14, {{1, 1}, {2, 0.5}}, true},
        {22, {}, true},
        {22, {{1, 0.5}, {2, 2}, {3, 1.3}, {4, 40}, {5, -1.5}}, true},
        {37, {}, true},
        {37, {{1, 2.5}, {2, 0.5}}, true},
        {32, {}, false},
        {32, {{1, 0.5}, {2, 1}}, true},
        {31, {{2, 1}}, true},
        {31, {{1, 1.7}, {2, 1}}, true},
        {16, {{1, 1}, {3, 30}, {5, 0.5}}, true},
        {16, {{1, 7}, {2, 0.3}, {3, 30}, {4, 1.5}, {5, 0.4}, {6, -0.2}}, true},
        {16, {{1, 4}, {2, 0.3}, {3, 30}}, true},
        {16, {{1, 3}, {2, 0.3}, {3, 30}, {6, 0.5}}, true},
        {18, {}, true},
        {18, {{1, 3}, {2, 0.5}, {3, -2}, {4, 0.3}}, true},
        {20, {}, true},
        {20, {{1, 3}, {2, 0.8}, {3, 0.5}, {4, 1}, {5, 1.2}, {6, -0.4}, {8, 1}}, true},
        {20, {{8, 2}}, true},
        {44, {}, true},
        {44, {{1, 0.6}, {2, 35}}, true},
        {19, {}, true},
        {19, {{1, 25}, {3, 1}}, true},
        {45, {}, true},
        {45, {{1, 0.4}, {3, 4}, {4, 2}, {5, 30}, {6, 0.3}, {7, 0.8}}, true},
        {45, {{1, 0.4}, {3, 2}, {4, 3}, {5, 30}, {6, 0.3}, {7, 0.8}}, true},
    };
    for (const auto& c : table) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        ASSERT_TRUE(p->valid);
        int converged = 0;
        for (const auto& start : startGrid()) {
            TComplex z = start, step;
            // The orbit state is reset for every start, and IterIndex counts the steps from 1 as
            // in a normal orbit, so one search leaves nothing behind for the next.
            p->f->ResetOrbit(z);
            bool done = false;
            for (int n = 1; n <= 300 && !done; ++n) {
                p->f->IterIndex = n;
                p->f->CriticalStep(z, step);
                // A non-finite step would poison z for good, so this start is given up and counts
                // as not converged.
                if (!IsFinite(step)) break;
                z = z - step;
                // The step is measured against |z| above 1 and absolutely below it, so a zero at
                // the origin can be reached as well as one far out.
                done = std::sqrt(norm2(step)) < 1e-15L * std::max<Extended>(1, std::sqrt(norm2(z)));
            }
            // Starts that ran out of steps or ended beyond |z| = 1000 are dropped without failing,
            // since Newton may wander from a poor start. The count below ensures that enough of
            // them still arrive.
            if (!done || norm2(z) > 1e6L) continue;
            ++converged;
            // At a zero of f' the difference retains an error of about f'''·h²/6. The smaller step
            // of 1e-8 keeps this far below the limit.
            const TComplex fd = firstDiff(*p->f, z, {1, 0}, 1e-8L);
            // Rounding in the difference grows with the size of f itself, so the residual is
            // divided by |f(z)| when that exceeds 1.
            const Extended scale = std::max<Extended>(1, std::sqrt(norm2(at(*p->f, z))));
            EXPECT_LT(std::sqrt(norm2(fd)) / scale, 1e-6L) << "from " << start.Re << "," << start.Im << " to " << z.Re
                                                           << "," << z.Im;
        }
        if (c.hasCriticalPoints)
            EXPECT_GT(converged, 0);
        else
            EXPECT_EQ(converged, 0);
    }
}

TEST(TranscendentalFormulas, ExpozerCriticalPointChoice) {
    auto atZero = test::prepareFormula(31);
    TComplex z{0.7L, -0.4L}, step;
    atZero->f->CriticalStep(z, step);
    // A step equal to z makes z - step exactly 0, so the default choice reaches its critical point
    // in one step from anywhere.
    EXPECT_EQ(step.Re, z.Re);
    EXPECT_EQ(step.Im, z.Im);
    // "Standard CP" finds A/2, the zero of e^(A/z)(2z - A), from near enough; further
    // out Newton drifts towards the essential singularity at 0.
    auto standard = test::prepareFormula(31, {{1, -1.2}, {2, 1}});
    // With A = -1.2 the target is -0.6. This start is about 0.27 away: 0.24 along the real axis
    // and 0.12 along the imaginary one.
    z = {-0.36L, 0.12L};
    // A fixed count needs no convergence test, because steps taken at the zero are practically 0
    // and leave z in place.
    for (int n = 0; n < 60; ++n) {
        standard->f->CriticalStep(z, step);
        z = z - step;
    }
    EXPECT_NEAR(static_cast<double>(z.Re), -0.6, 1e-12);
    EXPECT_NEAR(static_cast<double>(z.Im), 0, 1e-12);
}

TEST(TranscendentalFormulas, DucksesModeThreeIgnoresConjugation) {
    auto p = test::prepareFormula(14, {{2, 0.4}});
    // The rest of the test depends on the default mode being 3, x - i|y|, which sees y through its
    // absolute value.
    ASSERT_EQ(p->ctx().AbsMode, 3);
    for (const auto& z : test::samplePoints(8)) {
        // Both inputs fold to the same number before any other arithmetic, so the results must
        // match exactly, not just closely.
        const TComplex a = at(*p->f, z), b = at(*p->f, {z.Re, -z.Im});
        EXPECT_EQ(a.Re, b.Re);
        EXPECT_EQ(a.Im, b.Im);
    }
    // Modes 1 and 2 fold x too.
    auto m1 = test::prepareFormula(14, {{3, 1}});
    auto m2 = test::prepareFormula(14, {{3, 2}});
    const TComplex z{-0.8L, 0.5L};
    TComplex l1, l2;
    // With the defaults A = 1 and B = 0 the map is the plain logarithm of the folded point. For z
    // = -0.8 + 0.5i mode 1 gives 0.8 + 0.5i, and mode 2, |x| - iy, gives 0.8 - 0.5i.
    CLn({0.8L, 0.5L}, l1);
    CLn({0.8L, -0.5L}, l2);
    const TComplex r1 = at(*m1->f, z), r2 = at(*m2->f, z);
    EXPECT_EQ(r1.Re, l1.Re);
    EXPECT_EQ(r1.Im, l1.Im);
    EXPECT_EQ(r2.Re, l2.Re);
    EXPECT_EQ(r2.Im, l2.Im);
}

TEST(TranscendentalFormulas, ExpoWithoutATerm) {
    auto p = test::prepareFormula(32, {{2, 2}});
    EXPECT_EQ(p->ctx().Degree, 1);
    for (const auto& z : test::samplePoints(6)) {
        TComplex e, f, d;
        CExp(z, e);
        p->f->Iterate(z, f);
        p->f->Derivative(z, d);
        // A is 0 by default and B divides, so B = 2 halves the exponential. Such a map is its own
        // derivative, which is why the two results below must be identical.
        EXPECT_LT(dist(f, 0.5L * e), 1e-18L);
        EXPECT_EQ(d.Re, f.Re);
        EXPECT_EQ(d.Im, f.Im);
    }
}

TEST(TranscendentalFormulas, KalisetsPlainFoldsIntoFirstQuadrant) {
    auto p = test::prepareFormula(16, {{1, 1}});
    for (const auto& z : test::samplePoints(8)) {
        const TComplex r = at(*p->f, z);
        // Offset, Rotate, Salt and Pepper default to 0 and Scale to 2, which leaves just the fold
        // and a doubling. Doubling is exact in binary, so equality can be demanded.
        EXPECT_EQ(r.Re, 2 * std::fabs(z.Re));
        EXPECT_EQ(r.Im, 2 * std::fabs(z.Im));
    }
}

TEST(TranscendentalFormulas, KalisetsTypes) {
    // In the expected value below, Offset is added to the real part, and Salt·z² and Pepper/z are
    // subtracted. Both of those terms use the original z, not the shifted one.
    const TComplex z{0.6L, -0.3L};
    const TComplex rot{std::cos(0.5L), std::sin(0.5L)};
    // The rotation comes before the absolute values. In the other order the result could leave the
    // first quadrant.
    auto fold = [&](TComplex w) {
        w = w * rot;
        return TComplex{std::fabs(w.Re), std::fabs(w.Im)};
    };
    // Offset 0.25, Rotate 0.5 rad, Scale 1.5, Salt 0.2, Pepper 0.1.
    const TComplex w = TComplex{z.Re + 0.25L, z.Im} - 0.2L * sqr(z) - 0.1L * [&] {
        TComplex r;
        CRecip(z, r);
        return r;
    }();
    auto recip = [](const TComplex& a) { TComplex r; CRecip(a, r); return r; };
    auto asinh = [](const TComplex& a) { TComplex r; CArcSinh(a, r); return r; };
    auto ln = [](const TComplex& a) { TComplex r; CLn(a, r); return r; };
    auto cube = [](const TComplex& a) { TComplex r; CCube(a, r); return r; };
    // The entries follow the Type list, so type t is at index t - 1. The place of the reciprocal
    // matters: types 2, 3 and 6 invert before the fold, whereas type 4 cubes, folds and then
    // inverts.
    const TComplex expected[] = {
        fold(w), fold(recip(w)), fold(recip(sqr(w))), recip(fold(cube(w))),
        asinh(fold(w)), asinh(fold(recip(w))), ln(fold(w)),
    };
    for (int type = 1; type <= 7; ++type) {
        // Rotate is entered in degrees, so 0.5 radians becomes about 28.648.
        auto p = test::prepareFormula(16, {{1, type}, {2, 0.25}, {3, 0.5L * 180 / M_PIl}, {4, 1.5}, {5, 0.2}, {6, 0.1}});
        const TComplex r = at(*p->f, z);
        // The parameters are given as double literals, and 0.2 differs from 0.2L by about 1e-17.
        // The limit of 1e-15 absorbs this, while a wrong order of operations would exceed it by
        // far.
        EXPECT_LT(dist(r, 1.5L * expected[type - 1]), 1e-15L) << type;
    }
}

TEST(TranscendentalFormulas, SineShineFlipSwapsPartsOfReciprocal) {
    for (double angle : {0.0, 40.0}) {
        auto standard = test::prepareFormula(19, {{1, angle}});
        auto flip = test::prepareFormula(19, {{1, angle}, {3, 1}});
        const TComplex rot{std::cos(angle * M_PIl / 180), std::sin(angle * M_PIl / 180)};
        for (const auto& z : test::samplePoints(8)) {
            // The standard map at z2, where 1/(z2·rot) is 1/(z·rot) with its parts swapped.
            TComplex v, z2;
            CRecip(z * rot, v);
            // The reciprocal of the swapped value is z2·rot, so dividing by rot in the next step
            // recovers z2 itself.
            CRecip({v.Im, v.Re}, z2);
            CDiv(z2, rot, z2);
            const TComplex a = at(*flip->f, z), b = at(*standard->f, z2);
            // The detour through two reciprocals and a division adds rounding that the map can
            // magnify, so the limit grows with the size of the result.
            EXPECT_LT(dist(a, b), 1e-12L * std::max<Extended>(1, std::sqrt(norm2(a))));
        }
    }
}

TEST(TranscendentalFormulas, FunctionListsRoundHalfToEven) {
    const TComplex z{0.3L, 0.2L};
    auto apply = [&](void (*fn)(const TComplex&, TComplex&), const TComplex& a) {
        TComplex r;
        fn(a, r);
        return r;
    };
    // Sinoration: F of ((z^2 - 1)/(z^2 + 1)).
    TComplex q;
    CDiv(sqr(z) - TComplex{1, 0}, sqr(z) + TComplex{1, 0}, q);
    // The list counts from 0, so 0.5 rounds to 0 for Sin. Both 1.5 and 2.5 are ties that go to the
    // even 2, SinH.
    const struct {
        double value;
        void (*fn)(const TComplex&, TComplex&);
    } sinoration[] = {{0.5, CSin}, {1, CTan}, {1.5, CSinh}, {2.5, CSinh}};
    for (const auto& c : sinoration) {
        // The prepared formula is a temporary that lives until the end of this statement. The
        // result is returned by value and outlives it.
        const TComplex r = at(*test::prepareFormula(20, {{8, c.value}})->f, z);
        EXPECT_LT(dist(r, apply(c.fn, q)), 1e-18L) << c.value;
    }
    // Zinfundel with only its first term: 1/F(z).
    const struct {
        // This list counts from 1, so the tie at 2.5 goes to 2 and selects Cos.
        double value;
        void (*fn)(const TComplex&, TComplex&);
    } zinfundel[] = {{1, CSin}, {2.5, CCos}, {3, CTan}};
    for (const auto& c : zinfundel) {
        const TComplex r = at(*test::prepareFormula(26, {{2, c.value}})->f, z);
        TComplex want;
        CRecip(apply(c.fn, z), want);
        EXPECT_LT(dist(r, want), 1e-17L) << c.value;
    }
}

TEST(TranscendentalFormulas, ZinniferForms) {
    const TComplex z{0.4L, -0.7L};
    const TComplex rot{std::cos(M_PIl / 6), std::sin(M_PIl / 6)};
    TComplex sh, sh2;
    CSinh(z, sh);
    CSinh(sqr(z), sh2);
    // The order follows the F Power list: F(z), F(z²), F(z)². The second squares the argument and
    // the third the result, which differ for sinh.
    const TComplex g[] = {sh, sh2, sqr(sh)};
    for (int power = 1; power <= 3; ++power) {
        auto p = test::prepareFormula(45, {{1, 0.4}, {2, 0.9}, {3, 4}, {4, power}, {5, 30}, {6, 0.3}, {7, 0.8}});
        TComplex want;
        // The 30 degree rotation multiplies the function term alone; D·z and E join the
        // denominator unrotated.
        CDiv(0.4L * z + TComplex{0.9L, 0}, rot * g[power - 1] + 0.3L * z + TComplex{0.8L, 0}, want);
        EXPECT_LT(dist(at(*p->f, z), want), 1e-16L * std::sqrt(norm2(want))) << power;
    }
}

// Poles, zero logarithms, tangent poles and huge exponents hit the guards and
// give finite values.
TEST(TranscendentalFormulas, GuardsKeepSingularPointsFinite) {
    // Used to aim at exact trouble spots. In formula 45 the defaults give sin(z) + 1 as
    // denominator, which vanishes at -π/2. In formula 20, A = 1 and B = -1 - π/2 over a
    // denominator of 1 turn z = 1 into -π/2, a pole of tan. The real exponent 1e5 of formula 32
    // would give about 10^43429, beyond even an 80-bit extended.
    const Extended halfPi = M_PIl / 2;
    const struct {
        int id;
        Params params;
        TComplex z;
    } table[] = {
        {14, {}, {0, 0}},
        {14, {{2, 1}}, {1, 0}},  // ln z = 0 under B/ln z
        {22, {}, {0, 0}},
        {37, {}, {0, 0}},
        {32, {}, {1e5L, 0}},
        {32, {{1, 1}, {2, -1}}, {1, 0}},  // zero denominator
        {31, {}, {0, 0}},
        {31, {{1, 2}}, {1e-30L, 0}},
        {16, {{6, 0.5}}, {0, 0}},
        {16, {{1, 2}}, {0, 0}},
        {18, {{1, -3}}, {0, 0}},
        {18, {}, {0, 400}},
        {20, {{8, 1}}, {0, 0}},
        {20, {{5, 0}, {6, 1}, {2, 1}, {3, -1 - halfPi}, {8, 1}}, {1, 0}},  // tan at its pole
        {20, {}, {0, 1}},                                                // zero denominator
        {44, {}, {0, 0}},
        {44, {}, {0, 400}},
        {19, {}, {0, 0}},
        {19, {}, {1e-3L, 0}},
        {27, {}, {0, 0}},
        {27, {}, {0, 300}},
        {26, {}, {0, 0}},
        {26, {{3, 1}, {4, -2}, {5, 1}, {6, -8}}, {0, 0}},
        {45, {}, {-halfPi, 0}},
        {45, {{3, 3}}, {halfPi, 0}},
    };
    for (const auto& c : table) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        ASSERT_TRUE(p->valid);
        TComplex r;
        p->f->Iterate(c.z, r);
        // The guarded value itself is left open; what matters is that one singular point cannot
        // put infinity or NaN into an orbit.
        EXPECT_TRUE(IsFinite(r)) << r.Re << "," << r.Im;
    }
}

// Orbits iterated far past any bailout: maps that grow at most linearly stay
// finite through the guards; polynomial growth may overflow, and then the orbit
// stops on a non-finite value without trapping.
TEST(TranscendentalFormulas, RunawayOrbitsEndCleanly) {
    // The extremes need a wider exponent range than double. In an 80-bit extended, with a maximum
    // near 1e4932, the square of 1e2000 still fits but its cube does not, while 1e-2000 drives
    // reciprocals to the other end.
    const TComplex starts[] = {{0.1L, 0.2L}, {1e10L, -1e10L}, {1e300L, 1e300L}, {-1e2000L, 1}, {0, -1e-2000L}};
    for (const auto& c : kCases) {
        auto p = test::prepareFormula(c.id, c.params);
        SCOPED_TRACE(describe(c.id, c.params));
        for (const auto& z0 : starts) {
            TComplex z = z0, r;
            p->f->ResetOrbit(z);
            int n = 1;
            // The loop stops at the first non-finite z, so Iterate is not fed its own overflow.
            // Since n starts at 1, n - 1 in the message below is the number of steps taken.
            for (; n <= 200 && IsFinite(z); ++n) {
                p->f->IterIndex = n;
                p->f->Iterate(z, r);
                z = r + TComplex{0.3L, -0.5L};
            }
            // Degree 2 and above may overflow legitimately: repeated squaring takes 1e300 through
            // 1e600, 1e1200, 1e2400 and 1e4800, and the fifth squaring passes the 80-bit range.
            // For these cases the test just requires the loop to end.
            if (p->ctx().Degree < 2) {
                EXPECT_TRUE(IsFinite(z)) << static_cast<double>(z0.Re) << " after " << n - 1;
            }
        }
    }
}

}  // namespace
}  // namespace kel
