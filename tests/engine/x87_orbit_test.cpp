// The plain Mandelbrot orbit of z^2 + c (the hand-written x87 loop where there is one)
// against the loop spelt out with the formula's own operations: every number of the
// orbit state must come out the same to the bit.

#include "engine/iteration_loops.h"
#include "formulas/integer_power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace kel {
namespace {

using loops::TOrbit;
using loops::TOutcome;

// The generic loop without extras, as runOrbitT iterates any formula.
TOutcome reference(TFClassic& f, TOrbit& o, const TComplex& c, Extended R2, int32_t limit, bool deriv) {
    const bool meanGuard = R2 >= 1e100L;
    while (o.Count < limit) {
        ++o.Count;
        TComplex w, d;
        f.iterate(o.Z, w);
        if (deriv) f.derivative(o.Z, d);
        const Extended nRe = w.Re + c.Re, nIm = w.Im + c.Im;
        const Extended nr = nRe * nRe + nIm * nIm;
        if (!(nr <= R2) && !std::isfinite(nr)) {
            --o.Count;
            return TOutcome::Fault;
        }
        o.Z = {nRe, nIm};
        o.R = nr;
        if (deriv) {
            const Extended re = o.DZ.Re * d.Re - o.DZ.Im * d.Im + 1;
            o.DZ.Im = o.DZ.Re * d.Im + o.DZ.Im * d.Re;
            o.DZ.Re = re;
        }
        if (o.R > R2) return TOutcome::Escaped;
        if (!meanGuard || o.R < 1e100) o.MeanZ += (static_cast<double>(o.R) - o.MeanZ) * (1.0 / o.Count);
        if (deriv && !(o.DZ.Re * o.DZ.Re + o.DZ.Im * o.DZ.Im <= loops::kUntilOverflow)) return TOutcome::Overflow;
        o.Decomp = ((o.Decomp << 1) | (o.Z.Im < 0 ? 1u : 0u)) & 0xFFFFu;
    }
    return TOutcome::Undetermined;
}

bool same(Extended a, Extended b) { return a == b && std::signbit(a) == std::signbit(b); }

void expectSameOrbit(const TOrbit& a, const TOrbit& b, const char* what) {
    EXPECT_TRUE(same(a.Z.Re, b.Z.Re) && same(a.Z.Im, b.Z.Im)) << what;
    EXPECT_TRUE(same(a.DZ.Re, b.DZ.Re) && same(a.DZ.Im, b.DZ.Im)) << what;
    EXPECT_TRUE(same(a.R, b.R)) << what;
    EXPECT_EQ(a.Count, b.Count) << what;
    EXPECT_EQ(a.MeanZ, b.MeanZ) << what;
    EXPECT_EQ(a.Decomp, b.Decomp) << what;
}

struct OrbitCase {
    const char* name;
    Extended R2;
    std::vector<int32_t> limits;  // one call per limit, resuming the orbit
};

void PrintTo(const OrbitCase& c, std::ostream* os) { *os << c.name; }

class ClassicOrbit : public ::testing::TestWithParam<OrbitCase> {};

// Every pixel of a view over the whole set, with and without the derivative, in one call
// and resumed over several: escapes at every count, interior orbits at the limit, and
// (with a radius near 1e100) derivatives that overflow before the escape.
TEST_P(ClassicOrbit, SameBitsAsTheFormulaLoop) {
    const OrbitCase& oc = GetParam();
    TLoopData L;
    L.R2 = oc.R2;
    TFClassic fast, slow;
    int outcomes[6] = {};
    for (bool deriv : {false, true}) {
        for (int row = 0; row < 31; ++row) {
            for (int col = 0; col < 41; ++col) {
                const TComplex c{-2.3L + col * 0.0773L, -1.25L + row * 0.0831L};
                loops::TOrbitSetup s;
                s.C = c;
                s.R2 = oc.R2;
                s.Deriv = deriv;
                TOrbit got, want;
                TOutcome last = TOutcome::Undetermined;
                for (int32_t limit : oc.limits) {
                    s.Limit = limit;
                    bool trapped = false;
                    int32_t attractor = -1;
                    const TOutcome a = loops::runOrbit<TFClassic, true>(L, fast, got, s, trapped, attractor);
                    const TOutcome b = reference(slow, want, c, oc.R2, limit, deriv);
                    ASSERT_EQ(a, b) << oc.name << " c=" << static_cast<double>(c.Re) << "," << static_cast<double>(c.Im);
                    expectSameOrbit(got, want, oc.name);
                    last = a;
                    if (a != TOutcome::Undetermined) break;
                }
                ++outcomes[static_cast<int>(last)];
            }
        }
    }
    EXPECT_GT(outcomes[static_cast<int>(TOutcome::Escaped)], 0);
    EXPECT_GT(outcomes[static_cast<int>(TOutcome::Undetermined)], 0);
    if (oc.R2 > 1e90L) {
        EXPECT_GT(outcomes[static_cast<int>(TOutcome::Overflow)], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ClassicOrbit,
                         ::testing::Values(OrbitCase{"default radius, one pass", 1e10L, {1000}},
                                           OrbitCase{"default radius, resumed", 1e10L, {1, 2, 37, 300, 1000}},
                                           OrbitCase{"radius 2", 4.0L, {500}},
                                           OrbitCase{"radius near 1e100", 1e99L, {3, 400}}),
                         [](const auto& param) { return std::to_string(param.index); });

// Start points and seeds far out of range take the portable loop, which meets the values
// that are no longer finite; the results still agree.
TEST(ClassicOrbit, HugeValuesEndAsTheFormulaLoopEnds) {
    TLoopData L;
    TFClassic fast, slow;
    const TComplex seeds[] = {{1e1500L, 0}, {0, -1e3000L}, {1e-4000L, -1e-4000L}, {-2, 0}, {0.25L, 0}};
    int faults = 0;
    for (const TComplex& c : seeds) {
        for (bool deriv : {false, true}) {
            loops::TOrbitSetup s;
            s.C = c;
            s.R2 = 1e90L;
            s.Deriv = deriv;
            s.Limit = 200;
            TOrbit got, want;
            bool trapped = false;
            int32_t attractor = -1;
            const TOutcome a = loops::runOrbit<TFClassic, true>(L, fast, got, s, trapped, attractor);
            const TOutcome b = reference(slow, want, c, s.R2, s.Limit, deriv);
            EXPECT_EQ(a, b);
            expectSameOrbit(got, want, "huge");
            faults += a == TOutcome::Fault;
        }
    }
    EXPECT_EQ(faults, 2);
}

}  // namespace
}  // namespace kel
