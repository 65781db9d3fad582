/*
 * Checks the double-precision loops against the extended ones and against themselves. A fixture is
 * filled with a formula, view and precision, prepared, and its pixels started as records; RunLoops
 * then advances those records to a limit, and the tests compare the finished records or the shaded
 * colours. The first tests settle when the double path is chosen, the scene tests that its results
 * do not depend on instruction set, grouping, resuming or cycle search, and the last ones that
 * rows mirrored about the real axis equal iterated rows. The forced kernel target and the cycle
 * search switch are set through free functions and outlast a fixture, so the tests that change
 * them put them back at their end.
 */
#include "engine/simd_loops.h"
#include "engine_test_support.h"
#include "shading/compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

namespace kel {
namespace {

using test::EngineFixture;
using test::expectSameRecord;
using test::startAt;

// Formula IDs of the maps with a double path.
constexpr int kClassic = 0, kCubic = 1, kBurningShip = 7, kPower = 53, kQuadrat = 9;

// The rule tested is step >= edge * max(1, magnitude), with equality passing. A zero, negative or
// NaN step and an infinite magnitude must all come out false, which leaves such a view on the
// extended loops.
TEST(DoubleLadder, CriterionEdge) {
    const Extended edge = static_cast<Extended>(kDoubleMinRelativeStep);
    EXPECT_TRUE(DoublePrecisionSuffices(edge, 0.5L));  // magnitudes below 1 count as 1
    EXPECT_FALSE(DoublePrecisionSuffices(edge * (1 - 1e-12L), 0.5L));
    // Magnitude 3 needs a step of 3 edges, which is exactly what is given; at 3.0001 the same step
    // falls just short.
    EXPECT_TRUE(DoublePrecisionSuffices(edge * 3, 3));
    EXPECT_FALSE(DoublePrecisionSuffices(edge * 3, 3.0001L));
    EXPECT_FALSE(DoublePrecisionSuffices(0, 1));
    EXPECT_FALSE(DoublePrecisionSuffices(-1, 1));
    EXPECT_FALSE(DoublePrecisionSuffices(std::numeric_limits<Extended>::quiet_NaN(), 1));
    EXPECT_FALSE(DoublePrecisionSuffices(1e-3L, std::numeric_limits<Extended>::infinity()));
}

// Views just inside and just outside the ladder's edge take the path they should; the
// largest coordinate of the view decides, and "Extended always" never takes it.
TEST(DoubleLadder, ViewsAtTheEdgeTakeTheirPath) {
    // One view: its centre on the real axis, its pixel step and whether it is a Mandelbrot or a
    // Julia view. The field expectDouble holds for TPrecision::Auto alone, as ExtendedAlways must
    // refuse the double path in each case.
    struct Case {
        Extended centreX;
        double stepFactor;  // pixel step in units of kDoubleMinRelativeStep
        bool mandel;
        bool expectDouble;
    };
    // The pairs straddle the edge. At centre -1.5 the step must reach about 1.5 edges, so 1.52
    // passes and 1.48 fails, while at -0.75 the magnitude is raised to 1 and the switch lies
    // between 0.999 and 1.001. The margins leave room for the half width of the view, which adds a
    // little to the largest coordinate.
    const Case cases[] = {
        {-0.75L, 1.001, true, true},   {-0.75L, 0.999, true, false},  // magnitude 0.75 counts as 1
        {-1.5L, 1.52, true, true},     {-1.5L, 1.48, true, false},    // magnitude 1.5
        {-0.75L, 1.001, false, true},  {-0.75L, 0.999, false, false}, // Julia: the seed (-0.12, 0.74) < 1
        {0.25L, 1e6, true, true},
    };
    for (const Case& c : cases) {
        for (const TPrecision precision : {TPrecision::Auto, TPrecision::ExtendedAlways}) {
            EngineFixture fx;
            fx.options.Width = 64;
            fx.options.Height = 48;
            fx.options.Precision = precision;
            fx.doc.P.CenterX = c.centreX;
            fx.doc.P.CenterY = 0;
            // Scale spans the 48 rows, so multiplying by 48 makes the pixel step exactly
            // stepFactor edges. The height set above and this factor have to change together.
            fx.doc.P.Scale = static_cast<Extended>(kDoubleMinRelativeStep) * c.stepFactor * 48;
            ASSERT_TRUE(c.mandel ? fx.prepareMandel(256) : fx.prepareJulia(-0.1226L, 0.7449L, 256));
            const bool want = c.expectDouble && precision == TPrecision::Auto;
            EXPECT_EQ(fx.f().Loops.Double, want) << "centre " << static_cast<double>(c.centreX) << " factor "
                                                   << c.stepFactor << " mandel " << c.mandel;
            // The batch routine exists exactly when the double path is taken, so a caller may test
            // either one.
            EXPECT_EQ(fx.f().Loops.Batch != nullptr, want);
        }
    }
}

// What keeps a view on the extended loops whatever its scale.
TEST(DoubleLadder, ExtendedWhereTheDoublePathCannotFollow) {
    // The setup functions are lambdas without captures, which is what lets them convert to plain
    // function pointers. Each one changes the document before it is prepared, since the path is
    // chosen during preparation.
    struct Case {
        const char* name;
        void (*setup)(TKelDocument&);
        bool expectDouble;
    };
    const Case cases[] = {
        {"classic", [](TKelDocument&) {}, true},
        {"cubic", [](TKelDocument& d) { test::setFormula(d, kCubic); }, true},
        {"burning ship", [](TKelDocument& d) { test::setFormula(d, kBurningShip); }, true},
        {"power 24", [](TKelDocument& d) { test::setFormula(d, kPower); d.P.Param[0] = 10; }, true},
        {"power with a fold", [](TKelDocument& d) { test::setFormula(d, kPower); d.P.Param[1] = 1; }, false},
        {"burning ship shifted fold", [](TKelDocument& d) { test::setFormula(d, kBurningShip); d.P.Param[0] = 4; }, false},
        {"rational map", [](TKelDocument& d) { test::setFormula(d, kQuadrat); }, false},
        {"orbit traps", [](TKelDocument& d) { d.P.OTEnabled = true; }, false},
        {"fibers", [](TKelDocument& d) { d.P.ExtFibers = true; }, false},
        {"lighting", [](TKelDocument& d) { d.P.LightingEnabled = true; }, true},
        {"lighting with traps", [](TKelDocument& d) { d.P.LightingEnabled = true; d.P.OTEnabled = true; }, false},
    };
    // The view is left as the fixture has it, so the first row of the table shows that this view
    // qualifies for doubles and a false further down comes from the setting alone.
    for (const Case& c : cases) {
        EngineFixture fx;
        fx.options.Width = 64;
        fx.options.Height = 48;
        c.setup(fx.doc);
        ASSERT_TRUE(fx.prepareMandel(256)) << c.name;
        EXPECT_EQ(fx.f().Loops.Double, c.expectDouble) << c.name;
    }
}

// A small scene: a formula, a mode and a view.
struct Scene {
    const char* name;
    int formula;
    bool mandel;
    bool fast;
    Extended cx, cy, scale;
    int limit;
    // The three parameters are written to the document only when setParams is true; otherwise
    // setUp leaves what setFormula put there, and zeros here mean nothing.
    double param1 = 0, param2 = 0, param3 = 0;
    bool setParams = false;
    // Switches off the demand for inside pixels in the 40 by 30 grid, which a view made up of
    // escaping pixels could not meet.
    bool allEscape = false;  // no pixel of the small grid stays inside
    bool lit = false;        // lighting: the two neighbour orbits run too
};

// The initialisers are positional: after the limit come the three parameters, setParams, allEscape
// and lit. The tail "0, 0, 0, false, true, true" of ClassicSeahorseLit therefore means no
// parameters set, all pixels escape, lighting on. A new field belongs at the end of Scene, or
// these rows shift their meaning silently.
const Scene kScenes[] = {
    {"ClassicMandel", kClassic, true, false, -0.75L, 0, 2.5L, 400},
    {"ClassicFast", kClassic, true, true, -0.75L, 0, 2.5L, 400},
    {"ClassicSeahorse", kClassic, true, false, -0.7435L, 0.1314L, 0.004L, 1500, 0, 0, 0, false, true},
    {"ClassicDeep", kClassic, true, false, -0.743643887037151L, 0.131825904205330L, 1e-9L, 4000, 0, 0, 0, false, true},
    {"ClassicJulia", kClassic, false, false, 0, 0, 3.0L, 600},
    {"CubicMandel", kCubic, true, false, 0, 0, 3.0L, 300},
    {"CubicJulia", kCubic, false, false, 0, 0, 3.0L, 300},
    {"Power5", kPower, true, false, 0, 0, 3.0L, 300, 2, 0, 0, true},
    {"Power24", kPower, true, false, 0, 0, 3.0L, 200, 10, 0, 0, true},
    {"BurningShip", kBurningShip, true, false, -0.5L, -0.5L, 3.0L, 300},
    {"BurningShipTurned", kBurningShip, true, false, -0.5L, -0.5L, 3.0L, 300, 2, 30, 0, true},
    {"BurningShipFold3Julia", kBurningShip, false, false, 0, 0, 3.0L, 300, 3, 0, 0, true},
    {"ClassicMandelLit", kClassic, true, false, -0.75L, 0, 2.5L, 400, 0, 0, 0, false, false, true},
    {"ClassicSeahorseLit", kClassic, true, false, -0.7435L, 0.1314L, 0.004L, 1500, 0, 0, 0, false, true, true},
    {"BurningShipLit", kBurningShip, true, false, -0.5L, -0.5L, 3.0L, 300, 0, 0, 0, false, false, true},
    // Julia lighting: the neighbours of attracted centres stop at their centre's count,
    // each lane at its own.
    {"ClassicJuliaLit", kClassic, false, false, 0, 0, 3.0L, 600, 0, 0, 0, false, false, true},
    {"ClassicJuliaLitZoomed", kClassic, false, false, 0.45L, 0.1L, 0.3L, 600, 0, 0, 0, false, false, true},
    {"CubicJuliaLit", kCubic, false, false, 0, 0, 3.0L, 300, 0, 0, 0, false, false, true},
    {"Power5JuliaLit", kPower, false, false, 0, 0, 3.0L, 300, 2, 0, 0, true, false, true},
    {"BurningShipFold3JuliaLit", kBurningShip, false, false, 0, 0, 3.0L, 300, 3, 0, 0, true, true, true},
};

// Fills in the document and options without preparing anything; prepare must follow before the
// fixture's fractal is used. The parameters are written after setFormula so that the scene's
// values are the ones that stand.
void setUp(EngineFixture& fx, const Scene& s, int width, int height, TPrecision precision) {
    test::setFormula(fx.doc, s.formula);
    if (s.setParams) {
        fx.doc.P.Param[0] = s.param1;
        fx.doc.P.Param[1] = s.param2;
        fx.doc.P.Param[2] = s.param3;
    }
    fx.options.Width = width;
    fx.options.Height = height;
    fx.options.Precision = precision;
    fx.doc.P.FastMandel = s.fast;
    fx.doc.P.LightingEnabled = s.lit;
    fx.doc.P.CenterX = s.cx;
    fx.doc.P.CenterY = s.cy;
    fx.doc.P.Scale = s.scale;
}

// Returns false when the fixture cannot prepare the scene, so callers wrap it in ASSERT_TRUE.
// Julia scenes take the seed -0.12 + 0.66i for the classic formula and 0.1 + 0.2i for the others.
bool prepare(EngineFixture& fx, const Scene& s) {
    // Julia seeds inside the main cardioid give attracting cycles to test against.
    if (s.mandel) return fx.prepareMandel(s.limit);
    return fx.prepareJulia(s.formula == kClassic ? -0.12L : 0.1L, s.formula == kClassic ? 0.66L : 0.2L, s.limit);
}

// Records are laid out row by row, index = row * Width + column, so the same index in two grids of
// one view is the same pixel. In a 40 wide grid, index 85 is column 5 of row 2.
std::vector<TPixelRec> startGrid(const TPreparedFractal& f) {
    std::vector<TPixelRec> grid;
    for (int row = 0; row < f.View.Height; ++row)
        for (int col = 0; col < f.View.Width; ++col) grid.push_back(startAt(f, f.View.pixelPoint(col, row)));
    return grid;
}

// Runs the batch routine over the grid in groups of `group` records.
void runGrid(const TPreparedFractal& f, std::vector<TPixelRec>& grid, int group, int32_t limit) {
    // One clone of the formula serves all groups of the run, leaving the prepared one alone. The
    // pointers gathered below point into the grid, which must not grow while they are in use.
    auto formula = f.cloneFormula();
    const TPassParams pass = f.pass(limit);
    std::vector<TPixelRec*> ptrs;
    for (auto& p : grid) ptrs.push_back(&p);
    for (size_t i = 0; i < ptrs.size(); i += static_cast<size_t>(group)) {
        // The last group takes what is left: 1200 records in groups of 7 make 171 full groups and
        // one of 3.
        const int n = static_cast<int>(std::min(ptrs.size() - i, static_cast<size_t>(group)));
        RunLoops(f, *formula, pass, ptrs.data() + i, n);
    }
}

// Carries one Scene as its parameter; the tests below each run once for every entry of kScenes.
class DoubleScenes : public ::testing::TestWithParam<Scene> {};

// Every instruction set gives the records of the scalar fallback bit for bit, however the
// records are grouped (a thread takes a row or a single pixel; the preview's rows are
// split by tiles), and two passes give the records of one.
TEST_P(DoubleScenes, SameOnEveryTargetGroupingAndPass) {
    // The reference is made one record at a time on the fallback target, then each target in turn
    // has to reproduce it from fresh start records.
    const Scene& s = GetParam();
    EngineFixture fx;
    setUp(fx, s, 40, 30, TPrecision::Auto);
    ASSERT_TRUE(prepare(fx, s));
    const TPreparedFractal& f = fx.f();
    ASSERT_TRUE(f.Loops.Double);

    const std::vector<int64_t> targets = DoubleKernelTargets();
    ASSERT_FALSE(targets.empty());
    // The last is the plainest: the scalar fallback.
    ForceDoubleKernelTarget(targets.back());
    const std::string fallback = DoubleKernelTargetName();
    EXPECT_TRUE(fallback == "EMU128" || fallback == "SCALAR") << fallback;
    std::vector<TPixelRec> reference = startGrid(f);
    runGrid(f, reference, 1, s.limit);
    // Zero lifts the forced choice, so later code picks its target in the normal way again.
    ForceDoubleKernelTarget(0);

    int escaped = 0, inside = 0;
    // The conditional yields one of the two counters and the ++ raises that one. A negative Dist
    // marks a pixel still undecided at the limit, which counts as inside together with the kinds
    // below 2.
    for (const TPixelRec& p : reference) (p.Dist < 0 || p.Kind < 2 ? inside : escaped)++;
    // Without pixels of both sorts the comparisons below would pass while exercising only one way
    // out of the loop.
    EXPECT_GT(escaped, 0);
    if (!s.allEscape) {
        EXPECT_GT(inside, 0);
    }

    for (const int64_t target : targets) {
        ForceDoubleKernelTarget(target);
        const std::string name = DoubleKernelTargetName();
        // A group of 40 is one row and 1200 the whole grid at once. 7 does not divide 40, so its
        // groups run across row ends and mix pixels from both sides of the picture.
        for (const int group : {1, 7, 40, 1200}) {
            std::vector<TPixelRec> grid = startGrid(f);
            runGrid(f, grid, group, s.limit);
            for (size_t i = 0; i < grid.size() && !HasFailure(); ++i)
                expectSameRecord(reference[i], grid[i], name + " group " + std::to_string(group) + " pixel " + std::to_string(i));
        }
        // Resumed: a tenth of the limit first, then the rest.
        std::vector<TPixelRec> twice = startGrid(f);
        // The limit is a total and not an increment: with 400 the first call stops at 40, and the
        // second carries the same records on from there up to 400.
        runGrid(f, twice, 40, s.limit / 10);
        runGrid(f, twice, 40, s.limit);
        for (size_t i = 0; i < twice.size() && !HasFailure(); ++i)
            expectSameRecord(reference[i], twice[i], name + " resumed, pixel " + std::to_string(i));
    }
    ForceDoubleKernelTarget(0);
}

// The search for repeating orbits only saves work: with it and without it every record is
// the same bit for bit, in one pass and resumed, on the widest target and the fallback.
TEST_P(DoubleScenes, CycleSearchChangesNoRecord) {
    const Scene& s = GetParam();
    EngineFixture fx;
    setUp(fx, s, 40, 30, TPrecision::Auto);
    ASSERT_TRUE(prepare(fx, s));
    const TPreparedFractal& f = fx.f();
    ASSERT_TRUE(f.Loops.Double);
    const std::vector<int64_t> targets = DoubleKernelTargets();
    ASSERT_FALSE(targets.empty());
    for (const int64_t target : {targets.front(), targets.back()}) {
        ForceDoubleKernelTarget(target);
        // The plain records come from a single pass with the search off, on the same target, so a
        // difference below can only stem from the search or from splitting the pass.
        SetDoubleCycleSearch(false);
        std::vector<TPixelRec> plain = startGrid(f);
        runGrid(f, plain, 64, s.limit);
        SetDoubleCycleSearch(true);
        // A limit one past a reference count, and one that splits a long cycle search.
        for (const int32_t first : {s.limit, 129, s.limit / 3 + 1}) {
            std::vector<TPixelRec> grid = startGrid(f);
            // The first of the three values makes the second call run at a limit already reached,
            // which must leave the records as they are. For a limit of 1500 the third value is
            // 501. The minimum keeps the first pass from going beyond the scene's own limit.
            runGrid(f, grid, 64, std::min(first, s.limit));
            runGrid(f, grid, 64, s.limit);
            for (size_t i = 0; i < grid.size() && !HasFailure(); ++i)
                expectSameRecord(plain[i], grid[i], DoubleKernelTargetName() + " first limit " + std::to_string(first) +
                                                        ", pixel " + std::to_string(i));
        }
    }
    // Both switches return to their normal state: the search on, the target unforced.
    SetDoubleCycleSearch(true);
    ForceDoubleKernelTarget(0);
}

// The double picture matches the extended one within one level per channel on at least
// 99.5 % of its pixels.
TEST_P(DoubleScenes, AgreesWithExtendedPicture) {
    const Scene& s = GetParam();
    constexpr int W = 120, H = 90;
    // Index 0 holds the picture made with doubles, index 1 the extended one; both are filled in
    // the same pixel order.
    std::vector<TColorRec> pictures[2];
    for (const TPrecision precision : {TPrecision::Auto, TPrecision::ExtendedAlways}) {
        EngineFixture fx;
        setUp(fx, s, W, H, precision);
        ASSERT_TRUE(prepare(fx, s));
        const TPreparedFractal& f = fx.f();
        // Makes sure the two runs really take different paths; otherwise the pictures would agree
        // trivially.
        ASSERT_EQ(f.Loops.Double, precision == TPrecision::Auto);
        std::vector<TPixelRec> grid = startGrid(f);
        runGrid(f, grid, 64, s.limit);
        TShadingState shading;
        // The shading is prepared from each run's own fractal, so the comparison covers the
        // colours a user would see and not the raw records, which may differ in their last bits
        // between the two precisions.
        PrepareShading(f.shadingInputs(), f.View, shading);
        const TShadeRoutine shade = ShadeRoutine(f.Loops.Shade);
        auto& picture = pictures[precision == TPrecision::Auto ? 0 : 1];
        for (const TPixelRec& p : grid) {
            TColorRec c;
            shade(shading, p, f.View, c);
            picture.push_back(c);
        }
    }
    int off = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        const TColorRec a = pictures[0][i], b = pictures[1][i];
        // A pixel counts once, however many of its channels are off.
        if (std::abs(a.R - b.R) > 1 || std::abs(a.G - b.G) > 1 || std::abs(a.B - b.B) > 1) ++off;
    }
    // For 120 by 90 pixels the integer product gives 10800 * 5 / 1000 = 54 pixels allowed to
    // differ.
    EXPECT_LE(off, W * H * 5 / 1000) << off << " of " << W * H << " pixels differ by more than one level";
}

INSTANTIATE_TEST_SUITE_P(Loops, DoubleScenes, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& p) { return std::string(p.param.name); });

// Bit patterns, so that +0 and -0 differ.
template <class T>
bool sameBits(T a, T b) {
    // The padding bytes of an extended value are not part of it and may hold anything, so only its
    // first 10 bytes are compared. Where Extended is no wider than a double, the minimum below
    // cuts the count back to its real size. Equal NaN patterns count as the same here, which ==
    // would deny.
    constexpr size_t n = std::is_same_v<T, Extended> ? 10 : sizeof(T);  // the x87 format's padding aside
    return std::memcmp(&a, &b, std::min(n, sizeof(T))) == 0;
}

// Every field of two records, bit for bit.
void expectIdenticalRecord(const TPixelRec& a, const TPixelRec& b, const std::string& where) {
    // The trace adds the pixel's place to each failure reported until the function returns.
    SCOPED_TRACE(where);
    // Each pair of lists must name the same fields in the same order, because a failure reports
    // only the index k: complex field 3 is ZY. A field left out of the lists goes uncompared.
    const TComplex* ca[] = {&a.Z, &a.DZ, &a.ZX, &a.ZY, &a.DZX, &a.DZY, &a.Pos};
    const TComplex* cb[] = {&b.Z, &b.DZ, &b.ZX, &b.ZY, &b.DZX, &b.DZY, &b.Pos};
    for (size_t k = 0; k < std::size(ca); ++k) {
        EXPECT_TRUE(sameBits(ca[k]->Re, cb[k]->Re)) << "complex field " << k << " (re)";
        EXPECT_TRUE(sameBits(ca[k]->Im, cb[k]->Im)) << "complex field " << k << " (im)";
    }
    EXPECT_TRUE(sameBits(a.DZMag, b.DZMag));
    const double da[] = {a.Dist, a.Smooth, a.Angle, a.AngleX, a.AngleY, a.SmoothX, a.SmoothY, a.DistX, a.DistY,
                         a.MeanZ, a.TrapPrev, a.MeanZX, a.MeanZY, a.MeanZOrbit};
    const double db[] = {b.Dist, b.Smooth, b.Angle, b.AngleX, b.AngleY, b.SmoothX, b.SmoothY, b.DistX, b.DistY,
                         b.MeanZ, b.TrapPrev, b.MeanZX, b.MeanZY, b.MeanZOrbit};
    for (size_t k = 0; k < std::size(da); ++k) EXPECT_TRUE(sameBits(da[k], db[k])) << "double field " << k;
    const float fa[] = {a.PixU, a.PixV, a.Fiber, a.FiberX, a.FiberY, a.DistF};
    const float fb[] = {b.PixU, b.PixV, b.Fiber, b.FiberX, b.FiberY, b.DistF};
    for (size_t k = 0; k < std::size(fa); ++k) EXPECT_TRUE(sameBits(fa[k], fb[k])) << "single field " << k;
    const int32_t ia[] = {a.Count, a.Kind, a.Basin, a.TrapIter, a.CountX, a.CountY, a.DecompX, a.DecompY, a.DecompOrbit};
    const int32_t ib[] = {b.Count, b.Kind, b.Basin, b.TrapIter, b.CountX, b.CountY, b.DecompX, b.DecompY, b.DecompOrbit};
    for (size_t k = 0; k < std::size(ia); ++k) EXPECT_EQ(ia[k], ib[k]) << "integer field " << k;
    EXPECT_EQ(a.Done, b.Done);
}

// A view symmetric about the real axis.
struct MirrorScene {
    const char* name;
    int formula;
    bool fast;
    Extended cx, scale;
    int limit;
    int width, height;
    double param1 = 0;
    bool setParam = false;
    int mandelOption = 1;
    // When true, more than nine tenths of the pixels must come from the mirror; when false, at
    // least one must be left over for iteration.
    bool mostlyMirrored = true;  // most mirrored pixels are read off their partners
    bool lit = false;
    bool final = false;          // a final render's pass: the neighbours' unread angles left out
};

const MirrorScene kMirrorScenes[] = {
    // The column at c = -0.5 has Im z = 0 at the second step: those pixels are iterated.
    {"Classic", kClassic, false, -0.75L, 2.5L, 400, 41, 30},
    {"ClassicFast", kClassic, true, -0.75L, 2.5L, 400, 41, 30},
    {"ClassicOddHeight", kClassic, false, -1.25L, 0.5L, 300, 32, 31},
    {"ClassicEscapeAtOnce", kClassic, false, 0, 4e6L, 50, 24, 18, 0, false, 1, false},  // dz/dc = 1 + 0i at the first step
    {"ClassicInteriorDetection", kClassic, false, -0.75L, 2.5L, 300, 41, 30, 0, false, 2, false},
    {"CubicFast", kCubic, true, 0, 3.0L, 300, 40, 30},
    {"Cubic", kCubic, false, 0, 3.0L, 300, 40, 30},
    {"Power5", kPower, false, 0, 3.0L, 300, 40, 30, 2, true},
    {"Power24", kPower, false, 0, 3.0L, 200, 40, 30, 10, true},
    // Lighting: the pixel and its neighbour along the real axis are mirrored, the other
    // neighbour iterated.
    {"ClassicLit", kClassic, false, -0.75L, 2.5L, 400, 41, 30, 0, false, 1, true, true},
    {"ClassicLitFinal", kClassic, false, -1.25L, 0.5L, 300, 32, 31, 0, false, 1, true, true, true},
    {"ClassicLitInteriorDetection", kClassic, false, -0.75L, 2.5L, 300, 41, 30, 0, false, 2, false, true},
    {"Power5Lit", kPower, false, 0, 3.0L, 300, 40, 30, 2, true, 1, true, true, true},
};

// Carries one MirrorScene; the centre's imaginary part is no field because the test fixes it at 0.
class MirrorScenes : public ::testing::TestWithParam<MirrorScene> {};

// The records the mirror gives are those the mirrored pixels' own iteration gives, every
// field bit for bit, on the widest target and the scalar fallback; the others are left
// to the caller, which iterates them.
TEST_P(MirrorScenes, MirroredRecordsAreTheIteratedOnes) {
    const MirrorScene& s = GetParam();
    EngineFixture fx;
    test::setFormula(fx.doc, s.formula);
    if (s.setParam) fx.doc.P.Param[0] = s.param1;
    fx.doc.P.FastMandel = s.fast;
    fx.doc.P.MandelOption = s.mandelOption;
    fx.doc.P.CenterX = s.cx;
    fx.doc.P.CenterY = 0;
    fx.doc.P.Scale = s.scale;
    fx.doc.P.LightingEnabled = s.lit;
    fx.options.Width = s.width;
    fx.options.Height = s.height;
    if (s.final) fx.options.Purpose = TPreparePurpose::Final;
    ASSERT_TRUE(fx.prepareMandel(s.limit));
    const TPreparedFractal& f = fx.f();
    ASSERT_TRUE(f.Loops.Double);
    // These checks tie the scene's flags to what was prepared: lighting selects the lit loop and
    // asks for neighbours, and only a final render drops the neighbours' angles.
    ASSERT_EQ(f.Loops.Kind == TLoopKind::MandelLit, s.lit);
    ASSERT_EQ(f.Pass.WantNeighbours != 0, s.lit);
    ASSERT_EQ(f.Pass.NeighbourAngle == 0, s.final);
    const TMirrorBatchRoutine mirror = DoubleMirrorRoutine(*f.Formula, f.Loops.Kind, f.L);
    ASSERT_NE(mirror, nullptr);
    const int W = s.width, H = s.height;
    // The last two arguments are the offsets from the centre pixel. In a 41 by 30 view, column 0
    // of row 16 gets -20 and 1.
    auto start = [&](int col, int row) {
        TPixelRec p;
        StartPixel(f, f.Pass, p, f.View.pixelPoint(col, row), static_cast<float>(col - W / 2),
                   static_cast<float>(row - H / 2));
        return p;
    };
    const std::vector<int64_t> targets = DoubleKernelTargets();
    for (const int64_t target : {targets.front(), targets.back()}) {
        ForceDoubleKernelTarget(target);
        auto formula = f.cloneFormula();
        const TPassParams pass = f.pass(s.limit);
        int mirrored = 0, partnered = 0;
        // The centre row H / 2 lies on the real axis and is its own mirror image, so the loop
        // starts one below it. With H = 30, row 16 pairs with 14 and row 29 with 1, and row 0 has
        // no partner; with H = 31, row 30 pairs with row 0.
        for (int row = H / 2 + 1; row < H; ++row) {
            const int partner = 2 * (H / 2) - row;
            if (partner < 0) continue;
            // recs is the row that gets iterated, mirrors the partner row the mirror fills in, and
            // reference the same partner row iterated on its own.
            std::vector<TPixelRec> recs, mirrors, reference;
            for (int col = 0; col < W; ++col) {
                recs.push_back(start(col, row));
                mirrors.push_back(start(col, partner));
                reference.push_back(start(col, partner));
            }
            // The pointers are taken only after the vectors are complete, since a push_back could
            // move the records.
            std::vector<TPixelRec*> rp, mp, refp;
            for (int col = 0; col < W; ++col) {
                rp.push_back(&recs[col]);
                mp.push_back(&mirrors[col]);
                refp.push_back(&reference[col]);
            }
            RunLoops(f, *formula, pass, refp.data(), W);
            std::vector<uint8_t> done(static_cast<size_t>(W));
            // One call both iterates recs and writes the mirrored records, setting done to nonzero
            // for each column it could fill. The other columns keep the zero they began with.
            mirror(f.L, *formula, pass, rp.data(), mp.data(), done.data(), W);
            std::vector<TPixelRec*> left;
            for (int col = 0; col < W; ++col) {
                ++partnered;
                if (done[col]) {
                    ++mirrored;
                    expectIdenticalRecord(reference[col], mirrors[col],
                                          DoubleKernelTargetName() + " row " + std::to_string(partner) + " column " +
                                              std::to_string(col));
                } else {
                    left.push_back(&mirrors[col]);
                }
            }
            // The rest, and the partner row itself, as the batch leaves them.
            RunLoops(f, *formula, pass, left.data(), static_cast<int>(left.size()));
            // By now the whole partner row must match, whichever way a column was filled.
            for (int col = 0; col < W && !HasFailure(); ++col) {
                expectIdenticalRecord(reference[col], mirrors[col], "iterated, column " + std::to_string(col));
                // The row handed to the mirror must itself end as if each of its pixels had been
                // run alone, so mirroring may not disturb its source.
                TPixelRec plain = start(col, row);
                TPixelRec* pp = &plain;
                RunLoops(f, *formula, pass, &pp, 1);
                expectIdenticalRecord(plain, recs[col], "partner, column " + std::to_string(col));
            }
            // Leaves the row loop and not the test, so the forced target is still lifted at the
            // end.
            if (HasFailure()) break;
        }
        if (s.mostlyMirrored) {
            // In Classic, 14 rows of 41 columns give 574 pairs, so more than 516 must be mirrored.
            // Losing the column at c = -0.5 costs 14 of them and leaves 560.
            EXPECT_GT(mirrored, partnered * 9 / 10) << DoubleKernelTargetName();
        } else {
            EXPECT_LT(mirrored, partnered) << DoubleKernelTargetName();
        }
    }
    ForceDoubleKernelTarget(0);
}

INSTANTIATE_TEST_SUITE_P(Views, MirrorScenes, ::testing::ValuesIn(kMirrorScenes),
                         [](const ::testing::TestParamInfo<MirrorScene>& p) { return std::string(p.param.name); });

// Where the map or the start does not commute with conjugation, there is no mirror.
TEST(Mirror, OnlyForMapsThatCommuteWithConjugation) {
    // The routine is asked for only after preparation, because it is chosen from the prepared
    // formula, loop kind and loop data.
    struct Case {
        const char* name;
        void (*setup)(TKelDocument&);
        bool expectMirror;
    };
    const Case cases[] = {
        {"classic", [](TKelDocument&) {}, true},
        {"classic fast", [](TKelDocument& d) { d.P.FastMandel = true; }, true},
        {"burning ship", [](TKelDocument& d) { test::setFormula(d, kBurningShip); }, false},
        {"lighting", [](TKelDocument& d) { d.P.LightingEnabled = true; }, true},
        {"lighting, burning ship",
         [](TKelDocument& d) {
             d.P.LightingEnabled = true;
             test::setFormula(d, kBurningShip);
         },
         false},
    };
    for (const Case& c : cases) {
        EngineFixture fx;
        fx.options.Width = 64;
        fx.options.Height = 48;
        c.setup(fx.doc);
        ASSERT_TRUE(fx.prepareMandel(256)) << c.name;
        // A null routine is the answer for "no mirror", and callers must test for it. Folding both
        // coordinates with absolute values makes a point and its conjugate give the same square
        // instead of conjugate ones, so the burning ship has none, with or without lighting.
        EXPECT_EQ(DoubleMirrorRoutine(*fx.f().Formula, fx.f().Loops.Kind, fx.f().L) != nullptr, c.expectMirror)
            << c.name;
    }
    // In a Julia view the constant is the same for all pixels. Conjugate starts give conjugate
    // orbits only if that constant is real, and here its imaginary part is 0.66.
    EngineFixture julia;
    ASSERT_TRUE(julia.prepareJulia(-0.12L, 0.66L, 256));
    EXPECT_EQ(DoubleMirrorRoutine(*julia.f().Formula, julia.f().Loops.Kind, julia.f().L), nullptr);
}

}  // namespace
}  // namespace kel
