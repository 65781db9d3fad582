/*
 * Exercises a family of fourteen fractal formulas, chosen by numeric id, through the calls an
 * orbit makes on them. A test prepares an instance from (row, value) pairs, calls ResetOrbit with
 * the start point, then sets IterIndex before each Iterate and may read OrbitValue afterwards.
 * That order matters because several formulas keep per-orbit state and some steps depend on the
 * iteration number. The first tests run one table of expectations over the whole family, and later
 * ones check single formulas by hand-computed steps, derivatives and curve tables. The last part
 * compares steps with plainly written reference maps, with tolerances down to a few ulp of long
 * double.
 */
#include "formula_test_support.h"

#include "formulas/chaotic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kel {
namespace {

using test::dist;
using test::Params;
using test::relDist;

// Expected results of Prepare for one formula. The flags must hold for both the default and the
// other parameter set, while the degree may differ: degree belongs to the defaults and otherDegree
// to the values in other.
struct FamilyCase {
    int id;
    double degree;
    bool noDerivative, syncJuliaIter, fullIterPreview;
    int defaultMaxIter;
    Params other;  // a non-default parameter set
    double otherDegree;
};

// Each pair in a Params list is a one-based parameter row and its value. In the first entry row 1
// = 6 selects the seventh power of the Alternator list, which is -3, hence its otherDegree.
const FamilyCase kFamily[] = {
    {54, 2, false, false, false, 0, {{1, 6}, {2, 0.3}, {3, -0.2}, {4, 2}, {5, 4}, {6, 123}}, -3},
    {55, 2, false, false, true, 1024, {{1, 1}, {2, 10}, {3, 0.5}, {4, 45}, {5, 0}, {6, 1}, {7, 1}, {8, 2}, {9, 3}}, 6},
    {24, 1, true, false, false, 32, {{1, 0.3}, {4, 1.5}, {5, 2}, {6, 2}, {7, 4}, {8, 3}, {9, 1}, {10, 3}}, 1},
    {30, 1, true, false, false, 32, {{1, 1.5}, {2, 30}, {6, 2}, {7, 1}, {8, 3}, {9, 1}, {10, 5}}, 1},
    {28, 1, true, false, false, 64, {{5, 0.2}, {7, 4}, {8, 0.5}, {9, 2}, {10, 2}}, 1},
    {42, 1, false, false, false, 16, {{1, 3}, {3, 1.5}, {9, 1}, {10, 1}}, 1},
    {56, 1, false, false, false, 16, {{1, 4.5}, {9, 10}, {10, -50}}, 1},
    {48, 0, true, false, false, 20, {{3, 7}, {5, 8}, {6, 0.5}}, 2},
    {33, 1, false, false, false, 0, {{1, -0.4}, {3, 1}}, 1},
    {46, 1, false, false, false, 0, {{1, 3}, {5, 0.3}, {7, 0.2}}, 1},
    {47, 2, true, false, false, 256, {{1, 5}, {4, 3}, {6, -2}}, 2},
    {49, 2, true, true, true, 180, {{3, 0.5}, {4, 6}, {5, -3}, {6, 0.3}, {9, 0.4}, {10, 0.5}}, 2},
    {50, 2, true, true, true, 360, {{1, 2}, {2, 2.5}, {4, 0.3}, {10, -3}}, 2},
    {51, 2, true, true, true, 360, {{2, 6}, {3, 4}, {4, 0.5}, {6, 0.2}, {8, 2}}, 2},
};

// Formulas whose steps depend on what ResetOrbit stored, such as the start point or a kick
// counter. Each id must also appear in kFamily, because the lookup in
// ResetOrbitLeavesNoStateBetweenPixels dereferences its result without testing for the end.
const int kStatefulIds[] = {47, 48, 49, 50, 51, 55};

// SmallCPGrid and MaxBailExp have no column in the table because the whole family shares one
// expected value for each.
void expectFlags(const TFormulaContext& ctx, const FamilyCase& c, double degree) {
    EXPECT_EQ(ctx.Degree, degree);
    EXPECT_EQ(ctx.NoDerivative, c.noDerivative);
    EXPECT_EQ(ctx.SyncJuliaIter, c.syncJuliaIter);
    EXPECT_EQ(ctx.FullIterPreview, c.fullIterPreview);
    EXPECT_FALSE(ctx.SmallCPGrid);
    EXPECT_EQ(ctx.MaxBailExp, 75.0);
}

// Exact comparison on purpose, since the state tests want identical results and not close ones. A
// NaN is unequal even to itself, so an orbit containing one never counts as the same.
bool same(const TComplex& a, const TComplex& b) { return a.Re == b.Re && a.Im == b.Im; }

TEST(ChaoticFormulas, PrepareSetsDegreeAndFlags) {
    for (const auto& c : kFamily) {
        SCOPED_TRACE(FormulaInfo(c.id).ClassName);
        ASSERT_TRUE(FormulaAvailable(c.id));
        auto p = test::prepareFormula(c.id);
        ASSERT_TRUE(p->valid);
        EXPECT_EQ(p->f->GetParamDefs().DefaultMaxIter, c.defaultMaxIter);
        expectFlags(p->ctx(), c, c.degree);
        // Flags left over from another formula do not survive.
        p->ctx().NoDerivative = p->ctx().SyncJuliaIter = p->ctx().FullIterPreview = p->ctx().SmallCPGrid = true;
        // Prepare runs again on the same instance, so it has to write every flag, including the
        // ones that are false for this formula.
        ASSERT_TRUE(p->f->Prepare());
        expectFlags(p->ctx(), c, c.degree);

        auto q = test::prepareFormula(c.id, c.other);
        ASSERT_TRUE(q->valid);
        expectFlags(q->ctx(), c, c.otherDegree);
    }
}

// No member has an invalid combination: every row at either end of its range is
// accepted, and orbits from there never crash.
TEST(ChaoticFormulas, EveryParameterExtremeIsAccepted) {
    for (const auto& c : kFamily) {
        SCOPED_TRACE(FormulaInfo(c.id).ClassName);
        const auto rows = test::prepareFormula(c.id)->f->GetParamDefs().Rows;
        for (size_t k = 0; k < rows.size(); ++k) {
            const auto& row = rows[k];
            // List values are consecutive numbers, so the last one is the first plus the option
            // count minus one: three options starting at 0 end at 2.
            const double lo = row.isList() ? row.firstItemValue() : row.MinValue;
            const double hi = row.isList() ? row.firstItemValue() + static_cast<double>(row.Options.size()) - 1
                                           : row.MaxValue;
            for (double v : {lo, hi}) {
                SCOPED_TRACE(row.Name + " = " + std::to_string(v));
                // One row at a time goes to its limit while the others keep their defaults. The
                // index is raised by one because parameter rows count from 1.
                auto p = test::prepareFormula(c.id, Params{{static_cast<int>(k) + 1, v}});
                ASSERT_TRUE(p->valid);
                for (const auto& z0 : test::samplePoints(3, 0.1, 1.5)) {
                    TComplex z = z0, r;
                    p->f->ResetOrbit(z);
                    for (int n = 1; n <= 50; ++n) {
                        p->f->IterIndex = n;
                        p->f->Iterate(z, r);
                        // A fixed constant is added as in a Julia orbit, so the point keeps moving
                        // even where the map alone would hold it still.
                        z = {r.Re + 0.1L, r.Im - 0.2L};
                        // norm2 is the squared modulus, so the orbit ends once |z| exceeds 1e20.
                        if (!IsFinite(z) || norm2(z) > 1e40L) break;
                    }
                }
            }
        }
    }
}

// Derivative agrees with a central difference of Iterate taken on clones, so that
// orbit state (Coupling Loops' kick counter) is the same for every evaluation.
Extended cloneDerivativeError(TFormula& f, const TComplex& z) {
    const Extended h = 1e-7L;
    // Each Iterate may advance the orbit state, so both samples are taken on throwaway clones that
    // start from the same state. The instance itself is then still at that state when Derivative
    // is called.
    auto a = f.Clone(), b = f.Clone();
    TComplex fp, fm, d;
    a->Iterate({z.Re + h, z.Im}, fp);
    b->Iterate({z.Re - h, z.Im}, fm);
    f.Derivative(z, d);
    // Both samples move only the real part, so this is the derivative along the real axis. The
    // truncation error of a central difference shrinks with h squared, about 1e-14 here, far below
    // the limits used by the callers.
    const TComplex num{(fp.Re - fm.Re) / (2 * h), (fp.Im - fm.Im) / (2 * h)};
    return relDist(d, num);
}

// Rows 2 and 3 only add a constant, so the derivative must come out the same whether or not an
// iteration adds it. Iterations 1, 2 and 7 cover both parities for the even rule and several draws
// for the random one.
TEST(Alternator, AnalyticDerivativeForEveryPower) {
    for (int k = 0; k < 8; ++k)
        for (int alternate : {0, 2}) {
            auto p = test::prepareFormula(54, {{1, k}, {2, 0.4}, {3, -0.3}, {4, alternate}, {6, 17}});
            for (const auto& z : test::samplePoints(6, 0.5, 1.5))
                for (int n : {1, 2, 7}) {
                    p->f->IterIndex = n;
                    EXPECT_LT(test::derivativeError(*p->f, z), 1e-8) << k << " " << n;
                }
        }
}

TEST(Alternator, FoldedDerivativeIsTheForwardDifference) {
    auto p = test::prepareFormula(54, {{1, 1}, {5, 3}});
    // The step has to be the one from the context. The test rebuilds the very quotient that
    // Derivative forms, and another h would give a different truncation error and miss the 1e-12
    // limit.
    const Extended h = p->ctx().DerivStep;
    for (const auto& z : test::samplePoints(6)) {
        TComplex f0, f1, d;
        p->f->Iterate(z, f0);
        p->f->Iterate({z.Re + h, z.Im}, f1);
        p->f->Derivative(z, d);
        const TComplex fd{(f1.Re - f0.Re) / h, (f1.Im - f0.Im) / h};
        EXPECT_LT(relDist(d, fd), 1e-12);
    }
}

TEST(CouplingLoops, AnalyticDerivativesWithAndWithoutKicks) {
    // Kicks every iteration, kicks on a growing schedule, and no coupling at all.
    const Params schedules[] = {{{5, 0}, {6, 0}, {7, 0}}, {{5, 2}, {6, 1}, {7, 1}, {9, 3}}, {{3, 0}}};
    for (int n = 0; n < 8; ++n)
        for (int m : {0, 2, 4, 5, 7, 10})
            for (const auto& schedule : schedules) {
                Params params{{1, n}, {2, m}, {3, 0.3}, {4, 40}};
                // The schedule goes after the common values. The third one sets row 3 a second
                // time, so the later entry has to win for the coupling to be off.
                params.insert(params.end(), schedule.begin(), schedule.end());
                auto p = test::prepareFormula(55, params);
                ASSERT_TRUE(p->valid);
                const TComplex z0{0.6L, 0.5L};
                p->f->ResetOrbit(z0);
                TComplex r;
                for (int it = 1; it <= 12; ++it) {
                    p->f->IterIndex = it;
                    // Both derivative checks come before the real Iterate of this iteration,
                    // because they must describe the step about to be taken, with or without a
                    // kick. The point stays z0 throughout, so only the kick counter changes from
                    // one iteration to the next.
                    EXPECT_LT(cloneDerivativeError(*p->f, z0), 1e-8) << n << " " << m << " " << it;
                    EXPECT_LT(test::secondDerivativeError(*p->f, z0), 1e-6) << n << " " << m << " " << it;
                    p->f->Iterate(z0, r);
                }
            }
}

// Runs one orbit with a Julia constant and records each result and OrbitValue.
std::vector<TComplex> runOrbit(TFormula& f, const TComplex& z0, int steps, const TComplex& c = {-0.4L, 0.2L}) {
    // Every step adds two entries, the raw result and then OrbitValue stored as a real number. A
    // full run of 50 steps therefore gives 100 entries, a count that other tests rely on.
    std::vector<TComplex> out;
    TComplex z = z0, r;
    f.ResetOrbit(z0);
    for (int n = 1; n <= steps; ++n) {
        f.IterIndex = n;
        f.Iterate(z, r);
        out.push_back(r);
        out.push_back({f.OrbitValue, 0});
        // The constant is added here and not by the formula, so the recorded entry is the result
        // before the addition.
        z = r + c;
        // Escape is tested after recording, so the step that leaves |z| <= 1e10 is still part of
        // the output.
        if (!IsFinite(z) || norm2(z) > 1e20L) break;
    }
    return out;
}

bool sameOrbit(const std::vector<TComplex>& a, const std::vector<TComplex>& b) {
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter second vector.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

TEST(ChaoticFormulas, ResetOrbitLeavesNoStateBetweenPixels) {
    for (int id : kStatefulIds) {
        SCOPED_TRACE(FormulaInfo(id).ClassName);
        for (bool other : {false, true}) {
            const auto& c = *std::find_if(std::begin(kFamily), std::end(kFamily),
                                          [id](const FamilyCase& fc) { return fc.id == id; });
            auto p = test::prepareFormula(id, other ? c.other : Params{});
            const TComplex a{0.3L, 0.25L}, b{-0.45L, 0.6L};
            const auto orbitA = runOrbit(*p->f, a, 1005);
            const auto orbitB = runOrbit(*p->f, b, 1005);
            // The two starts must give different orbits. Otherwise the check below would pass even
            // if the second orbit left its state behind.
            EXPECT_FALSE(sameOrbit(orbitA, orbitB));
            // Runs the first start again after the second one on the same instance, so anything
            // ResetOrbit fails to clear shows up as a difference from the first recording.
            EXPECT_TRUE(sameOrbit(runOrbit(*p->f, a, 1005), orbitA));
        }
    }
}

TEST(ChaoticFormulas, ClonesIteratingInterleavedShareNoState) {
    for (int id : kStatefulIds) {
        SCOPED_TRACE(FormulaInfo(id).ClassName);
        // Coupling Loops gets a schedule whose kick spacing keeps growing, so its counter carries
        // real history. With a kick on every iteration, a shared counter could go unnoticed.
        auto p = test::prepareFormula(id, id == 55 ? Params{{5, 0}, {6, 1}, {7, 1}} : Params{});
        auto g = p->f->Clone();
        // c repeats the default constant of runOrbit. It must stay equal to it, since the
        // interleaved orbits are compared with solo runs made through that function.
        const TComplex a{0.3L, 0.25L}, b{-0.45L, 0.6L}, c{-0.4L, 0.2L};
        const auto soloA = runOrbit(*p->f, a, 1005);
        const auto soloB = runOrbit(*g, b, 1005);
        std::vector<TComplex> outA, outB;
        TComplex za = a, zb = b, r;
        p->f->ResetOrbit(a);
        g->ResetOrbit(b);
        for (int n = 1; n <= 1005; ++n) {
            // Both instances take step n before either takes step n + 1, so state shared between a
            // formula and its clone would be overwritten in the middle of an orbit.
            for (auto [f, z, out] : {std::tuple{p->f.get(), &za, &outA}, std::tuple{g.get(), &zb, &outB}}) {
                // A running orbit holds exactly 2(n - 1) entries when step n begins. The stop
                // marker pushed below makes the count odd, so it can never match again and the
                // orbit stays stopped.
                if (out->size() == (n - 1) * 2u) {
                    f->IterIndex = n;
                    f->Iterate(*z, r);
                    out->push_back(r);
                    out->push_back({f->OrbitValue, 0});
                    *z = r + c;
                    if (!IsFinite(*z) || norm2(*z) > 1e20L) out->push_back({});  // stop this orbit
                }
            }
        }
        // Removes the stop marker, if there is one, so that the lengths agree with the solo
        // recordings, which have none.
        if (outA.size() % 2) outA.pop_back();
        if (outB.size() % 2) outB.pop_back();
        EXPECT_TRUE(sameOrbit(outA, soloA));
        EXPECT_TRUE(sameOrbit(outB, soloB));
    }
}

// Huge and non-finite starts neither crash nor poison the next orbit.
TEST(ChaoticFormulas, OverflowingOrbitsDoNotCrashOrLeak) {
    // 1e300 fits a double but its square does not, and 1e2000 needs the wider exponent range of an
    // extended long double. The last two entries bring in NaN and both infinities.
    const TComplex bad[] = {{1e300L, -1e300L}, {1e2000L, 1e2000L}, {NAN, 0}, {INFINITY, -INFINITY}};
    for (const auto& c : kFamily) {
        SCOPED_TRACE(FormulaInfo(c.id).ClassName);
        for (const auto& params : {Params{}, c.other}) {
            auto p = test::prepareFormula(c.id, params);
            // Recorded before any bad start, as the reference for the run that follows them on the
            // same instance.
            const auto clean = runOrbit(*p->f, {0.3L, 0.2L}, 40);
            for (const auto& z : bad) {
                TComplex r;
                p->f->ResetOrbit(z);
                for (int n = 1; n <= 5; ++n) {
                    p->f->IterIndex = n;
                    // The results are not looked at. It is enough that all four calls return for
                    // such points and leave nothing behind that changes the next orbit.
                    p->f->Derivative(z, r);
                    p->f->SecondDerivative(z, r);
                    p->f->CriticalStep(z, r);
                    p->f->Iterate(z, r);
                }
            }
            EXPECT_TRUE(sameOrbit(runOrbit(*p->f, {0.3L, 0.2L}, 40), clean));
        }
    }
    // The folding maps keep huge finite points finite.
    for (int id : {24, 30, 28, 42, 56}) {
        auto p = test::prepareFormula(id);
        TComplex r;
        p->f->ResetOrbit({1e300L, -1e300L});
        p->f->IterIndex = 1;
        p->f->Iterate({1e300L, -1e300L}, r);
        EXPECT_TRUE(IsFinite(r)) << id;
    }
}

TEST(ChaoticFormulas, NonCurveFormulasLeaveNoOrbitValue) {
    for (const auto& c : kFamily) {
        // These three are the curve formulas, which do own an OrbitPoints table and start an orbit
        // with OrbitValue 0, as runCurve expects.
        if (c.id >= 49 && c.id <= 51) continue;
        auto p = test::prepareFormula(c.id);
        // Starts from a stale value, so that ResetOrbit has to write -1 itself and cannot pass by
        // leaving the field alone.
        p->f->OrbitValue = 3;
        p->f->ResetOrbit({0.2L, 0.1L});
        EXPECT_EQ(p->f->OrbitValue, -1.0) << c.id;
        EXPECT_TRUE(p->ctx().OrbitPoints.empty()) << c.id;
    }
}

TEST(ChaoticFormulas, CriticalStepsLandOnZeroOrAreConstant) {
    for (const auto& c : kFamily) {
        auto p = test::prepareFormula(c.id);
        const TComplex z{0.7L, -0.3L};
        TComplex r;
        p->f->CriticalStep(z, r);
        // For these formulas the step does not depend on z and is 1. For the others it equals z
        // with default parameters, so z minus the step is 0.
        const bool constant = c.id == 47 || (c.id >= 49 && c.id <= 51);
        EXPECT_TRUE(same(r, constant ? TComplex{1, 0} : z)) << c.id;
    }
    auto neg = test::prepareFormula(54, {{1, 6}});
    TComplex r;
    neg->f->CriticalStep({0.7L, -0.3L}, r);
    // With power -3 the step is -z, so subtracting it doubles z and moves the point away from the
    // origin, where a negative power has its pole.
    EXPECT_TRUE(same(r, {-0.7L, 0.3L}));
}

// Curve formulas

struct CurveRun {
    std::vector<TComplex> v;       // results, index n - 1
    std::vector<double> orbitValue;  // OrbitValue after each iteration
};

CurveRun runCurve(TFormula& f, const TComplex& z0, int steps) {
    CurveRun run;
    f.ResetOrbit(z0);
    // A curve formula begins with 0, not with the -1 of the other formulas, and keeps it until the
    // distance is reported.
    EXPECT_EQ(f.OrbitValue, 0.0);
    TComplex r;
    for (int n = 1; n <= steps; ++n) {
        f.IterIndex = n;
        // The incoming z is ignored.
        f.Iterate({Extended(n), -3}, r);
        run.v.push_back(r);
        run.orbitValue.push_back(f.OrbitValue);
    }
    return run;
}

// Squared distance from p to the segment a-b. The projection t is clamped to the ends, and a
// segment of zero length uses t = 0 to avoid a division by zero. With a = (0,0), b = (2,0) and p =
// (3,1), t is 6/4 clamped to 1, the nearest point is b and the result is 2.
Extended segmentDistance2(const TComplex& a, const TComplex& b, const TComplex& p) {
    const TComplex e = b - a;
    const Extended len = norm2(e);
    const Extended t = len == 0 ? 0 : std::clamp<Extended>(((p.Re - a.Re) * e.Re + (p.Im - a.Im) * e.Im) / len, 0, 1);
    return norm2(a + t * e - p);
}

// OrbitValue must stay 0 until iteration last and then hold the square root of the smallest
// distance. minDist is already squared, hence the fourth root: 0.0016 is a distance of 0.04 and is
// reported as 0.2.
void expectReportedOnlyAtLastIteration(const CurveRun& run, int last, Extended minDist) {
    for (int n = 1; n < last; ++n) ASSERT_EQ(run.orbitValue[static_cast<size_t>(n - 1)], 0.0) << n;
    EXPECT_NEAR(run.orbitValue[static_cast<size_t>(last - 1)], std::pow(static_cast<double>(minDist), 0.25), 1e-12);
}

TEST(Spirotator, CurveTableAndOrbitValue) {
    auto p = test::prepareFormula(49, {{3, 0.5}, {4, 1}, {6, 0.25}, {5, -3}, {7, 6}, {9, 0.3}, {10, 0.4}});
    const int last = p->ctx().FormulaMaxIter;
    // The table has one entry more than the iteration limit because index 0 is the start of the
    // curve and iteration n reads entry n.
    ASSERT_EQ(p->ctx().OrbitPoints.size(), static_cast<size_t>(last) + 1);
    // Row 1 is not set above, so the expected base angle is its default of 2 degrees. At i = 17
    // the first wave stands at 17·2·4 = 136 degrees and the second at -102.
    const Extended a0 = 2 * chaotic::kDegToRad;
    for (int i : {0, 1, 17, last}) {
        // Wave 1: 0.5·(cos, 0); wave 2 turned (P5 < 0): 0.25·(-sin, cos) of (-3·a0·i).
        const Extended p1 = i * a0 * 4, p2 = i * a0 * -3;
        const TComplex want{0.5L * std::cos(p1) - 0.25L * std::sin(p2), 0.25L * std::cos(p2)};
        EXPECT_LT(relDist(p->ctx().OrbitPoints[static_cast<size_t>(i)], want), 1e-15) << i;
    }
    // Three steps past the limit, which must neither fail nor change what was reported at
    // iteration last.
    const auto run = runCurve(*p->f, {0.8L, -0.4L}, last + 3);
    Extended minDist = 1e10L;
    for (int n = 1; n <= last; ++n) {
        const TComplex& v = run.v[static_cast<size_t>(n - 1)];
        // The distance is measured to the point (1, 0), not to the origin.
        minDist = std::min(minDist, norm2(v - TComplex{1, 0}));
    }
    expectReportedOnlyAtLastIteration(run, last, minDist);
    // Only an upper bound is checked, since the steps beyond the limit may have lowered the member
    // further than the minimum taken here.
    EXPECT_EQ(dynamic_cast<TFSpirotator&>(*p->f).MinDist <= minDist, true);
}

TEST(Lissajous, CurveTableClosesAndPointModeMeasuresPoints) {
    auto p = test::prepareFormula(50);  // ratio -3: point mode
    const int last = p->ctx().FormulaMaxIter;
    const auto& pts = p->ctx().OrbitPoints;
    ASSERT_EQ(pts.size(), static_cast<size_t>(last) + 1);
    // One full turn is divided over the whole iteration limit, so the entry at index last falls on
    // the entry at index 0.
    const Extended o = chaotic::kTwoPi / last;
    for (int i : {0, 5, 333}) {
        // The ratio is -3 but the frequency in the expected point is +3. The sign only selects how
        // the distance is measured.
        const TComplex want{std::cos(i * o), std::sin(3 * i * o)};
        EXPECT_LT(relDist(pts[static_cast<size_t>(i)], want), 1e-15) << i;
    }
    const TComplex z0{0.3L, 0.1L};
    const auto run = runCurve(*p->f, z0, last);
    Extended minDist = 1e10L;
    for (int n = 1; n <= last; ++n) {
        // The result is the offset from curve point n to the start, so its modulus is the distance
        // between them, and the minimum over all n is the distance to the nearest table point.
        EXPECT_TRUE(same(run.v[static_cast<size_t>(n - 1)], z0 - pts[static_cast<size_t>(n)]));
        minDist = std::min(minDist, norm2(run.v[static_cast<size_t>(n - 1)]));
    }
    expectReportedOnlyAtLastIteration(run, last, minDist);

    // A start on a curve point reaches the origin exactly.
    const auto hit = runCurve(*p->f, pts[7], last);
    // Iteration 7 gives z0 - pts[7] = 0, so the minimum distance is 0 and stays 0 up to the last
    // iteration.
    EXPECT_EQ(hit.orbitValue.back(), 0.0);

    // A ratio of 2.5 closes after two turns.
    auto q = test::prepareFormula(50, {{2, 2.5}});
    // Two turns of the first angle are five whole turns of the second, so both coordinates are
    // back at their starting values.
    EXPECT_LT(relDist(q->ctx().OrbitPoints.back(), q->ctx().OrbitPoints.front()), 1e-15);
}

TEST(Lissajous, PositiveRatioMeasuresSegments) {
    auto p = test::prepareFormula(50, {{2, 2}, {4, 0.3}, {10, 2}});
    const int last = p->ctx().FormulaMaxIter;
    const auto& pts = p->ctx().OrbitPoints;
    const TComplex z0{0.05L, 0.02L};
    const auto run = runCurve(*p->f, z0, last);
    // Iteration 1 needs a previous point to form a segment. The curve is closed, so the last table
    // entry serves as the one before entry 1.
    TComplex prev = z0 - pts.back();
    Extended segments = 1e10L, points = 1e10L;
    for (const auto& v : run.v) {
        segments = std::min(segments, segmentDistance2(prev, v, {0, 0}));
        points = std::min(points, norm2(v));
        prev = v;
    }
    expectReportedOnlyAtLastIteration(run, last, segments);
    // The start is chosen so that the closest place lies between two table points. Without this
    // gap the test could not tell segment mode from point mode.
    EXPECT_LT(segments, points);
}

TEST(Spirograph, CurveTableAndBothModes) {
    auto p = test::prepareFormula(51);  // frequency -6: point mode
    const int last = p->ctx().FormulaMaxIter;
    const auto& pts = p->ctx().OrbitPoints;
    ASSERT_EQ(pts.size(), static_cast<size_t>(last) + 1);
    const Extended o = chaotic::kTwoPi / last;
    for (int i : {0, 9, 250})
        EXPECT_LT(relDist(pts[static_cast<size_t>(i)], {-0.5L * std::cos(6 * i * o), 0}), 1e-15) << i;

    const TComplex z0{0.9L, 0.35L};
    const auto run = runCurve(*p->f, z0, last);
    Extended minDist = 1e10L;
    for (int n = 1; n <= last; ++n) {
        // The start point turns back by one step per iteration.
        const Extended a = -(n - 1) * o;
        const TComplex turned{z0.Re * std::cos(a) - z0.Im * std::sin(a), z0.Re * std::sin(a) + z0.Im * std::cos(a)};
        const TComplex& v = run.v[static_cast<size_t>(n - 1)];
        EXPECT_LT(relDist(v, turned + pts[static_cast<size_t>(n)]), 1e-12) << n;
        minDist = std::min(minDist, norm2(v - TComplex{1, 0}));
    }
    expectReportedOnlyAtLastIteration(run, last, minDist);

    auto q = test::prepareFormula(51, {{2, 6}, {4, 0.5}, {6, 0.2}});
    // The cast reaches the member Turned. Casting a reference throws std::bad_cast if the id
    // created another class, so a wrong mapping fails here at once.
    auto& s = dynamic_cast<TFSpirograph&>(*q->f);
    s.ResetOrbit(z0);
    // Turned has to be read right after ResetOrbit, before Iterate changes it. runCurve then
    // resets again with the same start, so the first segment begins at this same point.
    TComplex prev = s.Turned + q->ctx().OrbitPoints[0];
    const auto segRun = runCurve(s, z0, last);
    Extended segments = 1e10L;
    for (const auto& v : segRun.v) {
        segments = std::min(segments, segmentDistance2(prev, v, {1, 0}));
        prev = v;
    }
    expectReportedOnlyAtLastIteration(segRun, last, segments);
}

TEST(CurveFormulas, TableFollowsTheIterationLimitAndBelongsToItsInstance) {
    TFormulaContext ctx;
    ctx.FormulaMaxIter = 50;
    auto spiro = CreateFormula(51, ctx);
    ASSERT_TRUE(spiro->Prepare());
    EXPECT_EQ(spiro->Ctx.OrbitPoints.size(), 51u);
    // Changing the limit alone does nothing to the table. Prepare has to run again and must
    // rebuild it to 70 + 1 entries.
    spiro->Ctx.FormulaMaxIter = 70;
    ASSERT_TRUE(spiro->Prepare());
    EXPECT_EQ(spiro->Ctx.OrbitPoints.size(), 71u);

    // Iterations outside the table neither crash nor leave it.
    TComplex r;
    spiro->ResetOrbit({0.5L, 0.5L});
    // 70 is the last valid index of the table, 71 the first one behind it, and -5 lies before its
    // start.
    for (int n : {-5, 0, 70, 71, 500}) {
        spiro->IterIndex = n;
        spiro->Iterate({0, 0}, r);
        EXPECT_TRUE(IsFinite(r)) << n;
    }

    // Another curve formula builds its own table and leaves this one alone; a clone
    // carries the table with it; any other formula has none.
    const auto before = spiro->Ctx.OrbitPoints;
    // The new formula is handed a context that already holds the table of another curve, so its
    // Prepare must replace those points in its own context only.
    auto lissajous = CreateFormula(50, spiro->Ctx);
    ASSERT_TRUE(lissajous->Prepare());
    EXPECT_FALSE(same(lissajous->Ctx.OrbitPoints[3], before[3]));
    EXPECT_TRUE(same(spiro->Ctx.OrbitPoints[3], before[3]));
    auto clone = spiro->Clone();
    ASSERT_EQ(clone->Ctx.OrbitPoints.size(), before.size());
    EXPECT_TRUE(same(clone->Ctx.OrbitPoints[3], before[3]));
    // Here too the context arrives with a filled table, and a formula without a curve has to empty
    // it in Prepare.
    auto classic = CreateFormula(0, spiro->Ctx);
    ASSERT_TRUE(classic->Prepare());
    EXPECT_TRUE(classic->Ctx.OrbitPoints.empty());
}

TEST(ChaoticHelpers, WavesHashesAndFractions) {
    using namespace chaotic;
    // The second argument bounds the search for a denominator. 0.3 is found as 3/10, while 0.5
    // with a bound of 1 cannot use 1/2 and falls back to 1.
    EXPECT_EQ(RationalDenominator(0, 250), 1);
    EXPECT_EQ(RationalDenominator(0, 1000), 1);
    EXPECT_EQ(RationalDenominator(0.5, 250), 2);
    EXPECT_EQ(RationalDenominator(1.0 / 3, 250), 3);
    EXPECT_EQ(RationalDenominator(0.25, 1000), 4);
    EXPECT_EQ(RationalDenominator(0.3, 1000), 10);
    EXPECT_EQ(RationalDenominator(0.5, 1), 1);
    // No close fraction: bounded in steps and size, still a positive denominator.
    const int d = RationalDenominator(0.41421356237309503, 1000000000);
    EXPECT_GT(d, 1);
    EXPECT_LE(d, 65536);
    // NaN compares false with everything, so it must not keep the search running or yield 0. The
    // fallback is 1, as for whole numbers.
    EXPECT_EQ(RationalDenominator(std::nan(""), 250), 1);

    // 0.5 and 3.5 lie whole periods apart and agree. 0.95 gives the same value again, so the wave
    // is not symmetric about the middle of its period.
    EXPECT_NEAR(static_cast<double>(SawWave(0.5L)), 0.55, 1e-15);
    EXPECT_NEAR(static_cast<double>(SawWave(0.95L)), 0.55, 1e-12);
    EXPECT_NEAR(static_cast<double>(SawWave(3.5L)), 0.55, 1e-15);
    EXPECT_EQ(SawWave(0), 0);
    EXPECT_EQ(ClipTriWave(0.25L), 0.5L);
    // 0.25 gives 0.5. At that slope 0.75 would reach 1.5, but the wave is held at 1.
    EXPECT_EQ(ClipTriWave(0.75L), 1);
    EXPECT_EQ(ClipTriWave(3), -1);
    EXPECT_EQ(ClipTriWave(2e15L), 0);

    int above = 0;
    for (int n = 0; n < 1000; ++n) {
        const double h = SeedHash(n, 42);
        ASSERT_GE(h, 0.0);
        ASSERT_LT(h, 1.0);
        EXPECT_EQ(h, SeedHash(n, 42));
        above += h > 0.5;
    }
    // A rough balance check: a threshold of 0.5 should switch about half the iterations on, and
    // 400 to 600 of 1000 is accepted.
    EXPECT_GT(above, 400);
    EXPECT_LT(above, 600);
    EXPECT_NE(SeedHash(5, 1), SeedHash(5, 2));
    EXPECT_NE(SeedHash(-3, -99999), SeedHash(3, -99999));
}

// Hybrid maps

TComplex power(const TComplex& z, int n) {
    TComplex r;
    CPowInt(z, std::abs(n), r);
    // A negative power is the reciprocal of the positive one, so z^-3 is computed as 1/(z^3).
    if (n < 0) CRecip(r, r);
    return r;
}

TEST(Alternator, PlainPowerAndItsSwitches) {
    // The order matters: the position of a power in this list is the value of parameter row 1.
    const int powers[] = {2, 3, 4, 5, 6, -2, -3, -4};
    const TComplex z{0.7L, -0.45L};
    for (int k = 0; k < 8; ++k) {
        auto p = test::prepareFormula(54, {{1, k}});
        EXPECT_EQ(p->ctx().Degree, powers[k]);
        TComplex r;
        for (int n : {1, 2, 3}) {
            p->f->IterIndex = n;
            p->f->Iterate(z, r);
            EXPECT_LT(relDist(r, power(z, powers[k])), 1e-16) << k;
        }
    }
    // A added on even iterations ("Even") or odd ones ("Odd"); the fold on odd ones.
    const TComplex a{0.3L, -0.2L};
    // z has a negative imaginary part, so this is z with the imaginary part replaced by its
    // absolute value.
    const TComplex folded{0.7L, 0.45L};
    auto even = test::prepareFormula(54, {{1, 1}, {2, 0.3}, {3, -0.2}, {4, 0}});
    auto odd = test::prepareFormula(54, {{1, 1}, {2, 0.3}, {3, -0.2}, {4, 1}, {5, 2}});
    for (int n = 1; n <= 6; ++n) {
        TComplex r;
        even->f->IterIndex = n;
        even->f->Iterate(z, r);
        EXPECT_LT(relDist(r, n % 2 == 0 ? power(z, 3) + a : power(z, 3)), 1e-16) << n;
        odd->f->IterIndex = n;
        odd->f->Iterate(z, r);
        EXPECT_LT(relDist(r, n % 2 == 1 ? power(folded, 3) + a : power(z, 3)), 1e-16) << n;
    }
    // "Random" switching follows the seeded hash and repeats exactly.
    auto random = test::prepareFormula(54, {{4, 2}, {5, 4}, {6, 777}, {2, 1}});
    int folds = 0, adds = 0;
    for (int n = 1; n <= 200; ++n) {
        TComplex r, r2;
        random->f->IterIndex = n;
        random->f->Iterate(z, r);
        random->f->Iterate(z, r2);
        EXPECT_TRUE(same(r, r2));
        // The fold and the addition draw from the hash with different seeds, so the two switches
        // do not run in step with each other.
        const bool fold = chaotic::SeedHash(n, 777) > 0.5;
        // Only the low seven bits of the iteration enter, so the pattern of additions repeats
        // every 128 iterations: iteration 130 uses the same draw as iteration 2. The fold uses the
        // full number and does not repeat this way.
        const bool add = chaotic::SeedHash(n & 127, 777 + 54687) > 0.5;
        folds += fold;
        adds += add;
        const TComplex want = power(fold ? folded : z, 2) + (add ? TComplex{1, 0} : TComplex{});
        EXPECT_LT(relDist(r, want), 1e-16) << n;
    }
    // Makes sure both switches were really on for a fair share of the iterations, so the
    // comparison above covered each branch.
    EXPECT_GT(folds, 50);
    EXPECT_GT(adds, 50);
}

// The iterations at which Coupling Loops adds its coupling term.
std::vector<int> kickIterations(const Params& params, int steps) {
    auto p = test::prepareFormula(55, params);
    // The same point goes into every iteration, so a result that differs from the plain square can
    // only come from the coupling term.
    const TComplex z{0.5L, 0.3L};
    const TComplex plain = power(z, 2);
    std::vector<int> kicks;
    p->f->ResetOrbit(z);
    for (int n = 1; n <= steps; ++n) {
        TComplex r;
        p->f->IterIndex = n;
        p->f->Iterate(z, r);
        // Relies on a kick-free step giving exactly the same bits as power(z, 2). A change of
        // rounding in that step would report every iteration as a kick.
        if (!same(r, plain)) kicks.push_back(n);
    }
    return kicks;
}

// Each gap is the current interval value plus one. Starting at 2 with increment 1 and growth 1 the
// values run 2, 3, 5, 8, so the gaps are 3, 4, 6, 9 and the kicks fall on 3, 7, 13, 22. Starting
// at 3 with increment -5 the value alternates between 3 and |3 - 5| = 2, so the gaps alternate
// between 4 and 3.
TEST(CouplingLoops, KickSchedule) {
    EXPECT_EQ(kickIterations({{3, 0}}, 100), std::vector<int>{});
    EXPECT_EQ(kickIterations({{5, 0}, {6, 0}, {7, 0}}, 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Spacing starts at Initial Interval + 1 and grows by a step that grows itself.
    EXPECT_EQ(kickIterations({{5, 2}, {6, 1}, {7, 1}}, 30), (std::vector<int>{3, 7, 13, 22}));
    // Row 9 only delays the start: the value 5 moves the whole sequence four iterations later and
    // leaves the gaps unchanged.
    EXPECT_EQ(kickIterations({{5, 2}, {6, 1}, {7, 1}, {9, 5}}, 30), (std::vector<int>{7, 11, 17, 26}));
    // A negative increment folds back through the absolute value.
    EXPECT_EQ(kickIterations({{5, 3}, {6, -5}, {7, 0}}, 20), (std::vector<int>{4, 7, 11, 14, 18}));
}

TEST(CouplingLoops, DegreeAndKickTerm) {
    // Row 1 holds N - 2, so 3 means power 5. With the coupling at zero the degree is N itself.
    auto plain = test::prepareFormula(55, {{1, 3}, {3, 0}});
    EXPECT_EQ(plain->ctx().Degree, 5);
    // With coupling on, the degree is no longer N: power 2 reports 6 here, and power 9 reports 16
    // below.
    auto high = test::prepareFormula(55, {{1, 0}, {2, 10}, {3, 0.2}});
    EXPECT_EQ(high->ctx().Degree, 6);
    auto low = test::prepareFormula(55, {{1, 7}, {2, 10}, {3, 0.2}});
    EXPECT_EQ(low->ctx().Degree, 16);

    // Every iteration kicks: z^N + A·z^M with A = 0.3∠40°, here N = 4 and M = -2.
    auto p = test::prepareFormula(55, {{1, 2}, {2, 2}, {3, 0.3}, {4, 40}, {5, 0}, {6, 0}, {7, 0}});
    // The coupling constant is given in polar form, with the modulus in row 3 and the angle in
    // degrees in row 4.
    const TComplex a{0.3L * std::cos(40 * chaotic::kDegToRad), 0.3L * std::sin(40 * chaotic::kDegToRad)};
    const TComplex z{-0.6L, 0.8L};
    p->f->ResetOrbit(z);
    p->f->IterIndex = 1;
    TComplex r;
    p->f->Iterate(z, r);
    EXPECT_LT(relDist(r, power(z, 4) + a * power(z, -2)), 1e-17);
    // With a fold the power and the coupling term read the folded point.
    auto f = test::prepareFormula(55, {{1, 0}, {2, 6}, {3, 0.3}, {4, 40}, {5, 0}, {6, 0}, {7, 0}, {8, 1}});
    f->f->ResetOrbit(z);
    f->f->IterIndex = 1;
    f->f->Iterate(z, r);
    // z = -0.6 + 0.8i with its real part folded. Row 2 = 6 stands for M = 2 here, just as 2 stood
    // for -2 above, so both terms are squares of this point.
    const TComplex w{0.6L, 0.8L};
    EXPECT_LT(relDist(r, power(w, 2) + a * power(w, 2)), 1e-17);
    EXPECT_EQ(f->ctx().AbsMode, 1);
    EXPECT_TRUE(f->ctx().AbsOn);
}

// Folding, warping and attractor maps

TComplex iterateOnce(TFormula& f, const TComplex& z, int n = 1) {
    TComplex r;
    f.ResetOrbit(z);
    f.IterIndex = n;
    f.Iterate(z, r);
    return r;
}

TEST(Gnarls, AmountZeroAndSymmetry) {
    const TComplex z{-0.7L, 0.4L};
    // With a zero amount only the fold from row 10 is left, which turns the negative real part
    // positive.
    auto zero = test::prepareFormula(24, {{1, 0}, {10, 1}});
    EXPECT_TRUE(same(iterateOnce(*zero->f, z), {0.7L, 0.4L}));
    for (int f1 = 1; f1 <= 3; ++f1) {
        auto plain = test::prepareFormula(24, {{1, 0.2}, {4, 1}, {5, 2}, {6, f1}, {7, 4}});
        auto sym = test::prepareFormula(24, {{1, 0.2}, {4, 1}, {5, 2}, {6, f1}, {7, 4}, {9, 1}});
        const TComplex a = iterateOnce(*plain->f, z), b = iterateOnce(*sym->f, z);
        EXPECT_EQ(a.Re, b.Re);
        // z has a negative real part, where the symmetry of row 9 reverses the imaginary
        // displacement and leaves the real one as it was.
        EXPECT_NEAR(static_cast<double>(b.Im - z.Im), static_cast<double>(-(a.Im - z.Im)), 1e-18);
        // The displacement must not be zero, or the sign test above would hold for no reason.
        EXPECT_NE(a.Im, z.Im);
    }
    // One step by hand: sin everywhere, no gyre or box.
    auto p = test::prepareFormula(24, {{1, 0.1}});
    const auto G = [](Extended t) { return std::sin(3 * (t + std::sin(2 * t))); };
    const Extended a = 0.1;
    const TComplex want{z.Re - a * std::sin(G(z.Im) + z.Im), z.Im + a * std::sin(G(z.Re) + z.Re)};
    EXPECT_LT(relDist(iterateOnce(*p->f, z), want), 1e-17);
}

TEST(RotoGnarl, ScalesAndRotatesBeforeTheStep) {
    const TComplex z{0.3L, 0.5L};
    // Row 3 = 0 switches the displacement off and leaves a scale of 1.5 and a turn of 90 degrees:
    // 0.3 + 0.5i becomes 0.45 + 0.75i and then -0.75 + 0.45i.
    auto p = test::prepareFormula(30, {{1, 1.5}, {2, 90}, {3, 0}});
    const TComplex r = iterateOnce(*p->f, z);
    EXPECT_NEAR(static_cast<double>(r.Re), -0.75, 1e-15);
    EXPECT_NEAR(static_cast<double>(r.Im), 0.45, 1e-15);
}

TEST(Wavers, ShiftsTheRealPartOnly) {
    const TComplex z{0.3L, 0.5L};
    auto flat = test::prepareFormula(28, {{2, 0}, {3, 0}});
    EXPECT_TRUE(same(iterateOnce(*flat->f, z), z));
    for (int shape = 1; shape <= 4; ++shape) {
        auto p = test::prepareFormula(28, {{2, 0}, {3, 0.1}, {4, 2}, {7, shape}, {8, 1}});
        const TComplex r = iterateOnce(*p->f, z);
        // t is 0.6 here, so the first shape is sin(216°), about -0.588, and with amplitude 0.1 it
        // moves x from 0.3 to about 0.241.
        const Extended t = 2 * z.Re;  // wave mode 1 reads x
        const Extended s = std::sin(chaotic::kTwoPi * t);
        const Extended h[] = {s, s * s * s, std::fabs(std::sin(chaotic::kPi * t)), chaotic::SawWave(t)};
        EXPECT_NEAR(static_cast<double>(r.Re), static_cast<double>(z.Re + 0.1L * h[shape - 1]), 1e-15) << shape;
        EXPECT_EQ(r.Im, z.Im);
    }
}

TEST(Kaleidor, PlainScalingAndMirrorSectors) {
    const TComplex z{-0.3L, 0.8L};
    // Every other step is switched off: no mirrors with row 1 = 0, no box fold at the limit 20,
    // and both angles and the overall rotation at zero.
    auto scale = test::prepareFormula(42, {{1, 0}, {2, 1.1}, {3, 20}, {4, 0}, {5, 0}, {7, 0}});
    const TComplex r = iterateOnce(*scale->f, z);
    // The factor is the double 1.1 widened, not 1.1L, because the parameter is held as a double.
    // The two differ by far more than the 1e-18 allowed.
    EXPECT_LT(relDist(r, Extended(1.1) * z), 1e-18);

    // Mirrors only: modulus kept, argument folded into the first of 2m sectors.
    auto mirror = test::prepareFormula(42, {{2, 1}, {3, 20}, {4, 0}, {5, 0}, {7, 0}});
    for (const auto& s : test::samplePoints(20)) {
        const TComplex m = iterateOnce(*mirror->f, s);
        EXPECT_NEAR(static_cast<double>(norm2(m)), static_cast<double>(norm2(s)), 1e-15);
        // A small margin is allowed at both ends, since a point folded exactly onto a mirror line
        // may land on either side by rounding.
        const Extended arg = std::atan2(m.Im, m.Re);
        EXPECT_GE(arg, -1e-15L);
        EXPECT_LE(arg, chaotic::kTwoPi / 10 + 1e-15L);
    }

    // Inversion is its own inverse around the identity map.
    auto inv = test::prepareFormula(42, {{1, 0}, {2, 1}, {3, 20}, {4, 0}, {5, 0}, {7, 0}, {9, 1}});
    // The inversion is applied before and after the other steps. With those set to the identity,
    // the two applications must cancel.
    EXPECT_LT(relDist(iterateOnce(*inv->f, z), z), 1e-17);

    // Alternate angles: angle 1 on even iterations only.
    auto alt = test::prepareFormula(42, {{1, 0}, {2, 1}, {3, 20}, {4, 0}, {5, 90}, {6, 0}, {7, 0}, {10, 1}});
    // On odd iterations only angle 2 applies, and it is zero, so the point stays. On even ones the
    // 90 degrees of angle 1 turn -0.3 + 0.8i into -0.8 - 0.3i.
    EXPECT_LT(relDist(iterateOnce(*alt->f, z, 1), z), 1e-18);
    EXPECT_LT(relDist(iterateOnce(*alt->f, z, 2), {-0.8L, -0.3L}), 1e-18);
}

TEST(Alkaleid, NegativeSeedsRepeatTheSwitching) {
    const TComplex z{0.35L, -0.6L};
    // The size of a negative seed decides how many low bits of the iteration number enter the
    // hash: two bits give a period of 4, one bit a period of 2.
    for (auto [seed, period] : {std::pair{-50, 4}, std::pair{-500, 2}}) {
        auto p = test::prepareFormula(56, {{9, 10}, {10, seed}});
        bool varies = false;
        for (int n = 1; n <= 12; ++n) {
            EXPECT_TRUE(same(iterateOnce(*p->f, z, n), iterateOnce(*p->f, z, n + period))) << seed << " " << n;
            varies |= !same(iterateOnce(*p->f, z, n), iterateOnce(*p->f, z, n + 1));
        }
        // A switch that never changed would also satisfy the periodicity check, so at least one
        // neighbouring pair of iterations has to differ.
        EXPECT_TRUE(varies) << seed;
    }
    // Without switching it is Kaleidor's step set with both angles every iteration.
    auto a = test::prepareFormula(56, {{1, 5}, {2, 1.2}});
    // Row 5 = 30 sets Kaleidor's first angle to the value Alkaleid has by default. Any other
    // difference between the two defaults would break the exact comparison.
    auto k = test::prepareFormula(42, {{1, 5}, {2, 1.2}, {5, 30}});
    for (int n = 1; n <= 3; ++n)
        for (const auto& s : test::samplePoints(5))
            EXPECT_TRUE(same(iterateOnce(*a->f, s, n), iterateOnce(*k->f, s, n)));
}

TEST(Hypertile, CurvatureAndModelInvariants) {
    // r is the value of row 3, and k is the sign of the curvature, which selects the invariant
    // checked below: 0 is flat, -1 hyperbolic and 1 spherical.
    struct Case { int r; double degree; int k; };
    for (const Case& c : {Case{6, 0, 0}, Case{7, 2, -1}, Case{3, 2, 1}}) {
        SCOPED_TRACE(c.r);
        auto p = test::prepareFormula(48, {{3, c.r}});
        EXPECT_EQ(p->ctx().Degree, c.degree);
        auto& h = dynamic_cast<TFHypertile&>(*p->f);
        // All starts lie inside the unit circle, so the orbit is active even in the curved models.
        for (const auto& z0 : test::samplePoints(10, 0.05, 0.95)) {
            h.ResetOrbit(z0);
            ASSERT_TRUE(h.Active);
            TComplex r;
            for (int n = 1; n <= 60; ++n) {
                h.IterIndex = n;
                // The argument is ignored. The formula moves its own coordinates X, Y and W from
                // one iteration to the next and returns the first two.
                h.Iterate({5, 5}, r);
                EXPECT_TRUE(same(r, {h.X, h.Y}));
                // Reflections keep the point on the model surface.
                const double q = h.X * h.X + h.Y * h.Y;
                if (c.k < 0) {
                    // Both squares can become large and nearly cancel, so the permitted error
                    // grows with W squared.
                    EXPECT_NEAR(q - h.W * h.W, -1, 1e-9 * h.W * h.W);
                } else if (c.k > 0) {
                    EXPECT_NEAR(q + h.W * h.W, 1, 1e-12);
                } else {
                    EXPECT_EQ(h.W, 1);
                }
            }
        }
    }
    // Flat tilings fold every start, curved ones leave the outside alone without a mirror.
    auto flat = test::prepareFormula(48);
    auto& hf = dynamic_cast<TFHypertile&>(*flat->f);
    // This start lies outside the unit circle, which only matters for the curved tilings.
    hf.ResetOrbit({2, 1});
    EXPECT_TRUE(hf.Active);
    EXPECT_EQ(hf.W, 1);
    auto curved = test::prepareFormula(48, {{3, 7}, {4, 0}});
    // The squared modulus is 1.44 + 0.09 = 1.53, so the point is outside the unit circle. Row 4 =
    // 0 turns off the mirror that would bring it inside.
    const TComplex outside{1.2L, -0.3L};
    EXPECT_TRUE(same(iterateOnce(*curved->f, outside), outside));
    EXPECT_FALSE(dynamic_cast<TFHypertile&>(*curved->f).Active);
    auto mirrored = test::prepareFormula(48, {{3, 7}});
    iterateOnce(*mirrored->f, outside);
    EXPECT_TRUE(dynamic_cast<TFHypertile&>(*mirrored->f).Active);
    TComplex d;
    mirrored->f->Derivative(outside, d);
    EXPECT_TRUE(same(d, {1, 0}));
}

TEST(Hypertile, EveryWarpStaysFinite) {
    for (int type = 1; type <= 12; ++type) {
        auto p = test::prepareFormula(48, {{5, type}, {6, 0.7}, {7, 2}});
        const auto orbit = runOrbit(*p->f, {0.2L, -0.1L}, 50);
        // 50 steps with two entries each, so the size also shows that the orbit did not stop
        // early.
        EXPECT_EQ(orbit.size(), 100u) << type;
        for (const auto& v : orbit) EXPECT_TRUE(IsFinite(v)) << type;
        // The warp moves the point.
        auto still = test::prepareFormula(48, {{5, type}, {6, 0}, {7, 2}});
        // Strength 0 in row 6 gives the unwarped orbit. Equality with it would mean that this warp
        // type has no effect.
        EXPECT_FALSE(sameOrbit(orbit, runOrbit(*still->f, {0.2L, -0.1L}, 50))) << type;
    }
}

TEST(GumowskiMira, IdentityFunctionWhenAIsOne) {
    for (int variation : {0, 1}) {
        auto p = test::prepareFormula(33, {{1, 1}, {2, 0.7}, {3, variation}});
        const TComplex z{0.4L, -1.3L};
        const TComplex r = iterateOnce(*p->f, z);
        // With the first parameter at 1 the map's function returns its argument, so both
        // variations become linear. Here nx is 0.4 - 0.91 = -0.51, and the new imaginary part is
        // -0.51 - 0.4 = -0.91.
        const Extended nx = z.Re + 0.7L * z.Im;
        EXPECT_NEAR(static_cast<double>(r.Re), static_cast<double>(nx), 1e-15);
        EXPECT_NEAR(static_cast<double>(r.Im), static_cast<double>(nx - z.Re), 1e-15);
    }
    auto p = test::prepareFormula(33, {{3, 1}});
    const TComplex z{0.4L, -1.3L};
    const auto F = [](Extended t) { return 0.5L * t + 1.0L * t * t / (1 + t * t); };
    // The new real part is computed first and goes through F again for the imaginary part. F(0.4)
    // is about 0.338, so nx is about -0.962.
    const Extended nx = F(z.Re) + z.Im;
    EXPECT_LT(relDist(iterateOnce(*p->f, z), {nx, F(nx) - z.Re}), 1e-18);
}

TEST(Icon, LinearMapAndFullFormula) {
    // Only row 8 is left on, so the map is a plain multiplication by 0.6.
    auto p = test::prepareFormula(46, {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0.6}});
    const TComplex z{0.4L, -0.7L};
    EXPECT_LT(relDist(iterateOnce(*p->f, z), Extended(0.6) * z), 1e-18);
    for (int n : {2, 3, 5}) {
        auto q = test::prepareFormula(46, {{1, n}, {5, 0.3}, {7, 0.2}});
        // The conjugate is raised to n - 1, so for n = 2 this term is just the conjugate of z.
        TComplex conjPow = power({z.Re, -z.Im}, n - 1);
        const Extended theta = std::atan2(z.Im, z.Re);
        // The terms that depend on z are real and add up in the real part, while row 7 supplies
        // the constant imaginary part. The 3 in the cosine is the default of row 6.
        const TComplex factor{-1 + 0.5L * norm2(z) + 0.5L * power(z, n).Re + Extended(0.3) * std::cos(n * 3 * theta),
                              Extended(0.2)};
        EXPECT_LT(relDist(iterateOnce(*q->f, z), factor * z + 0.5L * conjPow), 1e-16) << n;
    }
}

TEST(Orbits, BlendOfTwoEllipses) {
    auto p = test::prepareFormula(47, {{2, 1.2}});
    auto& f = dynamic_cast<TFOrbits&>(*p->f);
    // A start on curve 1 (radius 0.5) follows it; one on curve 2 (radius 2) follows that.
    for (auto [radius, blend] : {std::pair{0.5L, 0.0L}, std::pair{2.0L, 1.0L}}) {
        const Extended theta = 0.3L;
        const TComplex z0{radius * std::cos(theta), radius * std::sin(theta)};
        f.ResetOrbit(z0);
        // Blend is the place of the start radius between the two curves, (|z| - r1) / (r2 - r1),
        // so 0.5 gives 0, 2 gives 1 and 1.25 would give one half.
        EXPECT_NEAR(static_cast<double>(f.Blend), static_cast<double>(blend), 1e-15);
        for (int n : {1, 2, 9}) {
            f.IterIndex = n;
            TComplex r;
            f.Iterate({9, 9}, r);
            // The first curve advances an eighth of a turn per iteration and the second 1.2 turns.
            // Both angles start from that of z0.
            const Extended a = radius == 0.5L ? n * chaotic::kTwoPi / 8 + theta : n * chaotic::kTwoPi * Extended(1.2) + theta;
            EXPECT_LT(relDist(r, {radius * std::cos(a), radius * std::sin(a)}), 1e-15) << n;
        }
    }
    // Equal curves keep the blend denominator away from zero.
    auto eq = test::prepareFormula(47, {{3, 1}, {5, 1}});
    eq->f->ResetOrbit({0.3L, 0.4L});
    // The start has modulus 0.5 and both curves radius 1. The zero difference is replaced by
    // -0.001, so the blend is 500 and not a division by zero.
    EXPECT_NEAR(static_cast<double>(dynamic_cast<TFOrbits&>(*eq->f).Blend), (0.5 - 1) / -0.001, 1e-9);
}

// Analytic derivatives

// Derivative is the derivative along the real axis, which the engine's forward
// difference approximates: it agrees with a central difference of Iterate away from
// the folds' seams, for every function, fold and switch that enters it.
TEST(ChaoticFormulas, AnalyticDerivativesMatchTheDifferences) {
    struct Case {
        int id;
        Params params;
    };
    const Case cases[] = {
        {24, {}},
        {24, {{6, 2}, {7, 4}, {8, 3}}},
        {24, {{6, 3}, {7, 2}, {8, 4}, {2, -5}, {3, 7}}},
        {24, {{1, 0.3}, {4, 1.5}, {5, 2}, {9, 1}, {10, 1}}},
        {24, {{4, 0.7}, {10, 2}}},
        {24, {{5, 3}, {10, 4}}},
        {24, {{10, 5}, {1, -0.8}}},
        {42, {}},
        {42, {{9, 1}}},
        {42, {{1, 3}, {3, 0.4}, {7, 40}, {8, -0.2}, {10, 1}}},
        {42, {{1, 0}, {3, 20}, {9, 1}}},
        {56, {}},
        {56, {{9, 10}, {10, -50}}},
        {56, {{1, 7}, {9, 8}, {10, 321}, {7, 25}}},
        {33, {}},
        {33, {{3, 1}}},
        {33, {{1, -0.4}, {2, 0.5}}},
        {47, {}},
        {47, {{1, 5}, {4, 3}, {6, -2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::describe(c.id, c.params));
        auto p = test::prepareFormula(c.id, c.params);
        ASSERT_TRUE(p->valid);
        for (const auto& z : test::samplePoints(12, 0.2, 2.5))
            for (int n : {1, 2}) {
                p->f->IterIndex = n;
                EXPECT_LT(test::derivativeError(*p->f, z), 1e-6) << z.Re << " " << z.Im << " n=" << n;
            }
    }
}

// iterateDerivative gives exactly Iterate's value and the derivative of Derivative.
template <class F>
void expectFusedStep(int id, const Params& params) {
    SCOPED_TRACE(test::describe(id, params));
    auto p = test::prepareFormula(id, params);
    // iterateDerivative is called on the concrete class, so the instance has to be cast from the
    // base type first.
    auto& f = dynamic_cast<F&>(*p->f);
    for (const auto& z : test::samplePoints(10, 0.2, 2.5))
        for (int n : {1, 2, 3}) {
            f.IterIndex = n;
            TComplex r, w, d, dd;
            f.Iterate(z, r);
            f.iterateDerivative(z, w, d);
            f.Derivative(z, dd);
            // The value must match to the last bit, since a caller may mix the fused and the plain
            // step within one orbit. The derivative below may differ by rounding.
            EXPECT_TRUE(same(w, r)) << z.Re << " " << z.Im;
            EXPECT_LT(relDist(d, dd), 1e-15L) << z.Re << " " << z.Im;
        }
}

TEST(ChaoticFormulas, FusedStepGivesTheIterateAndTheDerivative) {
    expectFusedStep<TFGnarl>(24, {});
    expectFusedStep<TFGnarl>(24, {{4, 1.5}, {5, 2}, {6, 2}, {7, 4}, {8, 3}, {9, 1}, {10, 5}});
    expectFusedStep<TFKaleidor>(42, {});
    expectFusedStep<TFKaleidor>(42, {{9, 1}, {10, 1}, {7, 30}});
    expectFusedStep<TFAlkaleid>(56, {{9, 10}, {10, 77}});
    expectFusedStep<TFGumomira>(33, {});
    expectFusedStep<TFGumomira>(33, {{3, 1}});
}

// Reference maps written plainly from their definitions, against which the formulas'
// rewritten steps (sin and cos from one call, whole-number tests without fmod) must
// compute the same values.

void rotateBy(Extended& x, Extended& y, Extended angle) {
    const Extended c = std::cos(angle), s = std::sin(angle);
    // The new x is held back until y has been computed, because y still needs the old x.
    const Extended nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
}

// Kaleidor (switches empty) or Alkaleid (switch k on: step k runs only when `runs[k]`).
TComplex kaleidoReference(const std::vector<double>& P, int n, TComplex z, bool alkaleid, const bool runs[5]) {
    // P counts from 0, so P[0] is parameter row 1. The order of the steps is part of the
    // definition: mirrors, box fold, overall rotation, then the two offset rotations.
    const Extended deg = chaotic::kPi / 180;
    const int m = static_cast<int>(std::nearbyint(2 * P[0]));
    // For Alkaleid the entries P[8] and P[9] hold the switching mode and the seed, so they must
    // not be read here as inversion and alternation.
    const bool inversion = !alkaleid && P[8] != 0;
    const bool both = alkaleid || P[9] == 0;
    if (inversion) CInvertGuarded(z);
    Extended x = z.Re * Extended(P[1]), y = z.Im * Extended(P[1]);
    if (m >= 1 && runs[0]) {
        const Extended theta = std::atan2(y, x);
        Extended a = theta / chaotic::kTwoPi;
        // A negative angle becomes 1 plus its absolute value, in turns: -0.1 gives 1.1.
        if (a < 0) a = 1 - a;
        // Rounding after subtracting just under one half gives the sector number, and odd sectors
        // are mirrored. With m = 10 and a = 0.13, m·a is 1.3, so b = 1, f = 0.3 and then 0.7: the
        // point at 46.8 degrees goes to 0.7 · 36 = 25.2.
        const Extended b = std::nearbyint(m * a - 0.499999999999999L);
        Extended f = m * a - b;
        if (std::fmod(b, 2.0L) != 0) f = 1 - f;
        rotateBy(x, y, f * chaotic::kTwoPi / m - theta);
    }
    // A limit of 20 means no box fold. The comparison stays a little below 20 so that rounding in
    // the parameter cannot turn the fold on.
    if (P[2] < 19.9999999 && runs[1]) {
        for (Extended* v : {&x, &y}) {
            // Each coordinate is reflected at most once: with a limit of 0.4, 0.5 becomes 0.3 but
            // 2 becomes -1.2, which is outside again and stays there.
            if (*v > P[2]) *v = 2 * Extended(P[2]) - *v;
            else if (*v < -P[2]) *v = -2 * Extended(P[2]) - *v;
        }
    }
    if (P[3] != 0 && runs[2]) rotateBy(x, y, P[3] * deg);
    for (int k : {0, 1}) {
        const double angle = P[4 + 2 * k], offset = P[5 + 2 * k];
        // When the angles alternate, the first runs on even iterations and the second on odd ones.
        if (angle == 0 || !runs[3 + k] || !(both || (n % 2 == 0) == (k == 0))) continue;
        // The rotation is centred on (offset, 0), so the offset is taken from x before the turn
        // and added back after it.
        Extended u = x - offset;
        rotateBy(u, y, angle * deg);
        x = offset + u;
    }
    TComplex r{x, y};
    if (inversion) CInvertGuarded(r);
    return r;
}

std::vector<double> allParams(int id, const Params& params) {
    auto p = test::prepareFormula(id, params);
    // Copies the values, since the prepared formula is destroyed on return. The list holds the
    // defaults for rows the caller did not set.
    return {p->ctx().FormulaParams.begin(), p->ctx().FormulaParams.end()};
}

// A few ulp of the long double format, relative to max(1, |value|).
constexpr Extended kFewUlp = 1e-18L;

TEST(Kaleidor, StepIsTheReferenceMap) {
    const bool all[5] = {true, true, true, true, true};
    const Params cases[] = {{}, {{9, 1}}, {{1, 3}, {3, 0.4}, {7, 40}, {8, -0.2}, {10, 1}}, {{1, 64}, {2, 1.7}}};
    for (const auto& params : cases) {
        SCOPED_TRACE(test::describe(42, params));
        auto p = test::prepareFormula(42, params);
        const auto P = allParams(42, params);
        for (const auto& z : test::samplePoints(40, 0.05, 4))
            for (int n : {1, 2})
                EXPECT_LT(relDist(iterateOnce(*p->f, z, n), kaleidoReference(P, n, z, false, all)), kFewUlp);
    }
}

TEST(Alkaleid, StepIsTheReferenceMap) {
    for (const Params& params : {Params{}, Params{{9, 10}, {10, 4242}, {7, 25}}, Params{{9, 7}, {10, -50}}}) {
        SCOPED_TRACE(test::describe(56, params));
        auto p = test::prepareFormula(56, params);
        const auto P = allParams(56, params);
        const int mod = static_cast<int>(P[8]), seed = static_cast<int>(P[9]);
        // Matches the periods tested above: one bit for seeds below -100, two bits for other
        // negative seeds, and 24 bits for the rest.
        const std::uint32_t mask = seed < -100 ? 1u : (seed < 0 ? 3u : 0xFFFFFFu);
        const auto switched = [mod](std::initializer_list<int> items) {
            return std::find(items.begin(), items.end(), mod) != items.end();
        };
        for (int n = 1; n <= 6; ++n) {
            const int g = static_cast<int>(static_cast<std::uint32_t>(n) & mask);
            // The mirrors and the box fold share this one draw, so in mode 10 they are on or off
            // together. The draw counts as on when neither step is switched.
            const bool mf = !(switched({1, 8, 10}) || switched({2, 9, 10})) || chaotic::SeedHash(g, seed) > 0.5;
            // Each entry is true when the mode does not switch that step or when its draw is above
            // one half. In mode 7, for example, the first two steps always run and the other three
            // each follow a draw with its own seed offset.
            const bool runs[5] = {!switched({1, 8, 10}) || mf, !switched({2, 9, 10}) || mf,
                                  !switched({3, 7, 8, 9, 10}) || chaotic::SeedHash(g, seed + 12345) > 0.5,
                                  !switched({4, 6, 7, 8, 9, 10}) || chaotic::SeedHash(g, seed + 23456) > 0.5,
                                  !switched({5, 6, 7, 8, 9, 10}) || chaotic::SeedHash(g, seed + 34567) > 0.5};
            for (const auto& z : test::samplePoints(15, 0.05, 4))
                EXPECT_LT(relDist(iterateOnce(*p->f, z, n), kaleidoReference(P, n, z, true, runs)), kFewUlp) << n;
        }
    }
}

TEST(ChaoticFormulas, CurveAndIconStepsAreTheReferenceMaps) {
    // Orbits: two ellipse points at n·step + θ0, blended.
    auto orbits = test::prepareFormula(47, {{1, 5}, {2, 2.7}, {4, 3}, {6, -2}});
    auto& o = dynamic_cast<TFOrbits&>(*orbits->f);
    const auto P = allParams(47, {{1, 5}, {2, 2.7}, {4, 3}, {6, -2}});
    // The stretch preserves the area of the ellipse, as one radius is multiplied by e and the
    // other divided by it. Row 4 = 3 gives e1 = 2 and widens the real axis, while the negative row
    // 6 lengthens the imaginary one.
    const Extended e1 = std::sqrt(Extended(3) + 1), e2 = std::sqrt(Extended(2) + 1);
    const Extended rx1 = P[2] * e1, ry1 = P[2] / e1, rx2 = P[4] / e2, ry2 = P[4] * e2;
    for (const auto& z0 : test::samplePoints(8)) {
        o.ResetOrbit(z0);
        const Extended theta = std::atan2(z0.Im, z0.Re);
        for (int n : {1, 2, 100, 255, 1000, 1500}) {  // 1500: beyond the table
            o.IterIndex = n;
            TComplex r;
            o.Iterate(z0, r);
            const Extended a1 = n * (chaotic::kTwoPi / 5) + theta, a2 = n * (chaotic::kTwoPi * Extended(P[1])) + theta;
            const TComplex p1{rx1 * std::cos(a1), ry1 * std::sin(a1)}, p2{rx2 * std::cos(a2), ry2 * std::sin(a2)};
            // The angles are rounded before their sin and cos are taken, so the
            // reference itself is good to a few ulp of the larger angle only.
            const Extended ulpAngle = std::ldexp(std::fabs(a2) + std::fabs(a1), -63);
            const Extended radii = std::max({rx1, ry1, rx2, ry2});
            // A blend outside 0 to 1 extrapolates beyond both ellipses and magnifies the angle
            // error, so the limit grows with the radii and with |Blend|.
            EXPECT_LT(dist(r, p1 + (p2 - p1) * o.Blend), kFewUlp + 4 * ulpAngle * radii * (1 + 2 * std::fabs(o.Blend)))
                << n;
        }
    }
    // Spirotator: the start point turned by n·a0 (plus the petal shift), scaled, plus the curve.
    const Params spiro{{8, 5}, {9, 0.4}, {10, 0.5}};
    auto sp = test::prepareFormula(49, spiro);
    const auto Q = allParams(49, spiro);
    for (const auto& z0 : test::samplePoints(8)) {
        sp->f->ResetOrbit(z0);
        // Everything derived from the start angle is fixed for the whole orbit. With rows 9 and 10
        // at 0.4 and 0.5 the scale lies between 0.6 and 1.4 and the shift between -0.5 and 0.5
        // radians.
        const Extended psi = Q[7] * std::atan2(z0.Im, z0.Re);
        const Extended scale = 1 + Q[8] * std::cos(psi), shift = Q[9] * std::sin(psi);
        for (int n = 1; n <= 20; ++n) {
            sp->f->IterIndex = n;
            TComplex r;
            sp->f->Iterate(z0, r);
            Extended x = z0.Re, y = z0.Im;
            rotateBy(x, y, n * (Q[0] * (chaotic::kPi / 180)) + shift);
            // The curve point comes from the instance's own table, which the Spirotator test
            // checks separately, so only the turning and scaling are under test here.
            const TComplex& c = sp->ctx().OrbitPoints[static_cast<size_t>(n)];
            EXPECT_LT(relDist(r, {scale * x + c.Re, scale * y + c.Im}), kFewUlp) << n;
        }
    }
    // Icon with every term, by its closed form.
    for (int n : {2, 5}) {
        auto q = test::prepareFormula(46, {{1, n}, {5, 0.3}, {6, 2}, {7, 0.2}});
        for (const auto& z : test::samplePoints(8)) {
            const TComplex conjPow = power({z.Re, -z.Im}, n - 1);
            const Extended theta = std::atan2(z.Im, z.Re);
            // Row 6 is set to 2 this time, so the cosine uses n · 2, which shows that its multiple
            // follows the parameter and not a fixed 3.
            const TComplex factor{-1 + 0.5L * norm2(z) + 0.5L * power(z, n).Re +
                                      Extended(0.3) * std::cos(Extended(n * 2) * theta),
                                  Extended(0.2)};
            EXPECT_LT(relDist(iterateOnce(*q->f, z), factor * z + 0.5L * conjPow), 1e-16) << n;
        }
    }
}

}  // namespace
}  // namespace kel
