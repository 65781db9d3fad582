/*
 * Pins the noise functions to fixed numbers and checks the properties that pictures rely on:
 * ranges, periods, continuity and equal results from several threads. The table of known values
 * serves two tests, once for its numbers and once as part of the threaded comparison. Where a
 * function has a simple definition, its result is compared with a direct search or a hand
 * calculation. The functions share lookup tables across the process, so the threaded test has to
 * run before the others if it is to meet them unbuilt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "shading/cell_noise.h"
#include "shading/combicons.h"
#include "shading/noise.h"
#include "shading/stripe_noise.h"

namespace kel {
namespace {

// Runs one query and picks one result: 0 is the nearest distance, 1 the second nearest, 2 the
// value of the cell. The callers here read distance 1 only with a count of 2, since count says how
// many distances are searched for.
double cellular(double x, double y, int metric, int count, int which) {
    TCellQuery q;
    q.X = x;
    q.Y = y;
    q.Metric = metric;
    q.Count = count;
    CellularNoise(q);
    return which == 2 ? q.Value : q.Dist[which];
}

struct TKnownValue {
    const char* Name;
    // A plain function pointer, which a lambda without captures converts to. The call waits until
    // a test runs, so filling this table at program start does not touch the noise tables.
    double (*Eval)();
    double Expected;
};

// Values of the fixed tables at fixed coordinates. The permutation, jitter and gradient
// tables, P, V, H, X, the ripple sum and the cellular distances were checked against an
// independent transcription of the formulas; a change here changes every picture.
const TKnownValue kKnownValues[] = {
    {"PermHash(0, 0)", [] { return PermHash(0, 0); }, 0.45277260658593599},
    {"PermHash(17, -3)", [] { return PermHash(17, -3); }, 0.55021820734280391},
    {"PermHash(100000, 8765)", [] { return PermHash(100000, 8765); }, 0.25025177770320001},
    {"SeededHash(0, 0, 0)", [] { return SeededHash(0, 0, 0); }, 0.70149344205856323},
    {"SeededHash(5, 1, 0)", [] { return SeededHash(5, 1, 0); }, 0.98360741138458252},
    {"SeededHash(-7, 98765, 25)", [] { return SeededHash(-7, 98765, 25); }, 0.25665825605392456},
    {"SeededHashN(3, 4, 25, 26)", [] { return double(SeededHashN(3, 4, 25, 26)); }, 24},
    {"SeededHash16(11, 0, 6543)", [] { return double(SeededHash16(11, 0, 6543)); }, 9},
    {"GradientNoise(0, 0)", [] { return GradientNoise(0, 0); }, -0.22415845210077168},
    {"GradientNoise(0.3, 0.7)", [] { return GradientNoise(0.3, 0.7); }, 0.20872502285514347},
    {"GradientNoise(-12.25, 3.5)", [] { return GradientNoise(-12.25, 3.5); }, 0.19498931375269413},
    {"ValueNoise(0.3, 0.7)", [] { return ValueNoise(0.3, 0.7); }, -0.42231260768712797},
    {"ValueNoise(-12.25, 3.5)", [] { return ValueNoise(-12.25, 3.5); }, -0.16884058394308327},
    {"GradNoiseVec2(1.1, 2.2).Y", [] { return GradNoiseVec2(1.1, 2.2).Y; }, -0.15571541265985758},
    {"ValueNoiseVec3(0, 1001.3, 1002.6).Y", [] { return ValueNoiseVec3(0, 1001.3, 1002.6).Y; }, 0.29005734470164324},
    {"ValueNoiseVec3(0.5, -3.25, 7.75).Z", [] { return ValueNoiseVec3(0.5, -3.25, 7.75).Z; }, 0.22163640220570316},
    {"DumbbellNoise(0, 0.3, 0.6)", [] { return DumbbellNoise(0, 0.3, 0.6); }, 6.123233995736766e-17},
    {"DumbbellNoise(1, 2.7, -1.2)", [] { return DumbbellNoise(1, 2.7, -1.2); }, -0.65661179418270788},
    {"DumbbellNoise(2, 5.4, 9.9)", [] { return DumbbellNoise(2, 5.4, 9.9); }, 0.27201319281255687},
    {"CellTiles1(3.3, 17.8)", [] { return CellTiles1(3.3, 17.8); }, 0.056531781074216733},
    {"CellTiles2(3.3, 17.8).Z", [] { TNoiseVec3 c; CellTiles2(3.3, 17.8, c); return c.Z; }, 0.27533615807315737},
    {"CellTiles3(1, -40.6, 12.1).Z", [] { TNoiseVec3 c; CellTiles3(1, -40.6, 12.1, c); return c.Z; }, 0.035619684078597239},
    {"RippleNoise(0.3, 0.7)", [] { return RippleNoise(0.3, 0.7); }, -0.97282164284516215},
    {"RippleNoise(-8.1, 44.4)", [] { return RippleNoise(-8.1, 44.4); }, -0.48461051462142207},
    {"Cellular F1 metric 0 (0.3, 0.7)", [] { return cellular(0.3, 0.7, 0, 2, 0); }, 0.022590655833482742},
    {"Cellular F2 metric 0 (0.3, 0.7)", [] { return cellular(0.3, 0.7, 0, 2, 1); }, 0.16619040071964264},
    {"Cellular value (0.3, 0.7)", [] { return cellular(0.3, 0.7, 0, 1, 2); }, 0.2055204170756042},
    {"Cellular F1 metric 1 (2.5, 2.5)", [] { return cellular(2.5, 2.5, 1, 2, 0); }, 0.43148592114448547},
    {"Cellular F1 metric 2 (-1.7, 4.2)", [] { return cellular(-1.7, 4.2, 2, 1, 0); }, 0.0071251955814659595},
    {"Cellular F1 metric 3 (-5.2, 13.9)", [] { return cellular(-5.2, 13.9, 3, 1, 0); }, 0.50864905118942261},
    {"BlueNoiseDistances(0.3, 0.7).F1Sq", [] { return BlueNoiseDistances(0.3, 0.7).F1Sq; }, 0.36303801110598416},
    {"BlueNoiseDistances(0.3, 0.7).F2Sq", [] { return BlueNoiseDistances(0.3, 0.7).F2Sq; }, 1.1872595857571568},
    {"BlueNoiseDistances(0.3, 0.7).Dy", [] { return BlueNoiseDistances(0.3, 0.7).Dy; }, 0.55399796045385297},
    {"BlueNoiseStars(10.1, 2.2, 1, 4, 3, false)", [] { return BlueNoiseStars(10.1, 2.2, 1, 4, 3, false); }, 0.15511057460598809},
    {"BlueNoiseStars(0.5, 0.8, 0.9, 5, 0, true)", [] { return BlueNoiseStars(0.5, 0.8, 0.9, 5, 0, true); }, 0.98673162641291556},
    {"StripeNoise(default, 3.3, 7.6)", [] { return StripeNoise(TStripeSettings{}, 3.3, 7.6); }, 0.26618326399608849},
    {"Combicons(30, 0, 0, 0.45, 0.47, 4)", [] { return Combicons(30, 0, 0, 0.45, 0.47, 4); }, 0.96611919166083537},
};

// First in the file, so that in a fresh process the tables are built while two threads
// race for them.
TEST(Noise, ConcurrentEvaluationGivesTheSameValues) {
    // Gives 11 values for each of 1600 grid points, 17600 in all, and then the known values; the
    // reserve of 20000 covers both. The grid starts at negative coordinates, so cells on both
    // sides of zero are visited.
    auto evaluate = [] {
        std::vector<double> out;
        out.reserve(20000);
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j) {
                const double u = -9 + i * 0.4137, v = -5 + j * 0.3719;
                out.push_back(GradientNoise(u, v));
                out.push_back(ValueNoise(u, v));
                out.push_back(RippleNoise(u, v));
                // The two low bits run through all four metrics as the grid advances.
                out.push_back(cellular(u, v, (i + j) & 3, 2, 1));
                out.push_back(cellular(u, v, 0, 1, 2));
                out.push_back(BlueNoiseDistances(u, v).F2Sq);
                out.push_back(BlueNoiseStars(u, v, 0.9, 5, j % 10, true));
                out.push_back(StripeNoise(TStripeSettings{}, u, v));
                out.push_back(Combicons(30 + i, j % 4, i % 4, u, v, 4));
                out.push_back(DumbbellNoise(2, u, v));
                out.push_back(SeededHash(i, j, 7) + PermHash(i, j));
            }
        for (const auto& k : kKnownValues) out.push_back(k.Eval());
        return out;
    };
    std::vector<double> first, second;
    std::thread a([&] { first = evaluate(); });
    std::thread b([&] { second = evaluate(); });
    a.join();
    b.join();
    // Computed on one thread after both joins, when nothing else is running, so it shows what the
    // settled tables give.
    const std::vector<double> reference = evaluate();
    ASSERT_EQ(first.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        // Compared exactly, as equal inputs and equal tables must give identical bits. A failing
        // index below 17600 can be traced back: 25 is 2 * 11 + 3, so i = 0, j = 2 and the fourth
        // value pushed, the second cellular distance.
        ASSERT_EQ(first[i], reference[i]) << i;
        ASSERT_EQ(second[i], reference[i]) << i;
    }
}

TEST(NoiseTables, StartUpOrderGivesTheKnownTables) {
    const TNoiseTables& t = NoiseTables();
    // Entries from the start, the middle and the end reveal a shifted sequence as well as a wrong
    // one. The checks on whole tables further down would accept any other shuffle.
    EXPECT_EQ(t.Perm[0], 2291u);
    EXPECT_EQ(t.Perm[1], 2574u);
    EXPECT_EQ(t.Perm[1234], 964u);
    EXPECT_EQ(t.Perm[4095], 3088u);
    EXPECT_FLOAT_EQ(t.Jitter[0], 0.11337626f);
    EXPECT_FLOAT_EQ(t.Jitter[266], 0.69679861f);
    EXPECT_DOUBLE_EQ(t.Grad[0], 0.06582842493973201);
    EXPECT_DOUBLE_EQ(t.Grad[266], -0.09619434186835202);
    EXPECT_FLOAT_EQ(t.Ripple[0], 1.0f);
    EXPECT_NEAR(t.Ripple[65536], 0.0f, 1e-12);

    // Sorted in a copy, because the shared table is const and its order is what the hashes depend
    // on. After sorting, each index must hold itself, which rules out duplicates and gaps
    // together.
    std::vector<uint32_t> sorted(t.Perm.begin(), t.Perm.end());
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "PERM is a permutation";
    for (double g : t.Grad) ASSERT_TRUE(g >= -1 && g <= 1);
    // The bound lies slightly above 1 to leave room for float rounding.
    for (float r : t.Jitter) ASSERT_TRUE(r >= 0 && r <= 1.000001f);
}

TEST(NoiseTables, CountTableHasTheStatedDistribution) {
    const auto& counts = CellNoise().counts();
    const int head[16] = {4, 3, 1, 1, 1, 2, 4, 2, 2, 2, 5, 1, 1, 2, 1, 2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(counts[i], head[i]);
    int histogram[6] = {};
    for (uint8_t c : counts) {
        // This must stay ahead of the increment: a count above 5 would write past the end of the
        // histogram, and the failed assertion leaves the test first.
        ASSERT_TRUE(c >= 1 && c <= 5);
        ++histogram[c];
    }
    // The five classes add up to 256, one entry for each value of the top eight bits of a cell
    // hash. The mean is 671 / 256, about 2.6 feature points in a cell.
    EXPECT_EQ(histogram[1], 47);
    EXPECT_EQ(histogram[2], 92);
    EXPECT_EQ(histogram[3], 55);
    EXPECT_EQ(histogram[4], 35);
    EXPECT_EQ(histogram[5], 27);
}

TEST(Noise, KnownValuesAtFixedCoordinates) {
    for (const auto& k : kKnownValues)
        EXPECT_NEAR(k.Eval(), k.Expected, 1e-12 * std::max(1.0, std::fabs(k.Expected))) << k.Name;
}

// Checks first outputs of fresh generators, so a changed start state shows up as well as a changed
// constant.
TEST(Noise, GeneratorsFollowTheirRecurrences) {
    TGeneratorA a;
    // 12345 is below 65536, so the shift leaves 0 and this output says little. The state check
    // after it carries the weight.
    EXPECT_EQ(a.nextInt(), static_cast<int>((12345u >> 16) & 0x7FFF));
    EXPECT_EQ(a.State, 12345u);
    TGeneratorB b;
    // The unsigned sum is 1988975234, which does not wrap, and dividing by 2 to the 32 gives about
    // 0.4630944.
    EXPECT_DOUBLE_EQ(b.nextReal(), (1u * 1402024253u + 586950981u) / 4294967296.0);
    for (int n : {1, 2, 5, 7, 1000}) {
        // For n = 1 only 0 is allowed; the many draws are there to catch a result that reaches n
        // itself.
        for (int i = 0; i < 2000; ++i) {
            const int r = b.nextInt(n);
            ASSERT_TRUE(r >= 0 && r < n) << n;
        }
    }
}

TEST(Noise, GradientAndValueNoiseVanishFarAway) {
    // The first value lies just beyond the limit of 1e15, and 1e300 would not fit a 64-bit cell
    // index at all. One far coordinate is enough to give 0, whichever argument it is.
    for (double far : {1.0000001e15, -2e15, 1e300}) {
        EXPECT_EQ(GradientNoise(far, 0.5), 0);
        EXPECT_EQ(GradientNoise(0.5, far), 0);
        EXPECT_EQ(ValueNoise(far, 0.5), 0);
        EXPECT_EQ(ValueNoise(0.5, far), 0);
        EXPECT_EQ(GradNoiseVec2(far, 0).Y, 0);
        EXPECT_EQ(ValueNoiseVec3(0, 0, far).X, 0);
    }
    // Comparisons with NaN are false, so a guard that only asks whether a coordinate is too large
    // would let it through. The guard has to be one that NaN fails.
    EXPECT_EQ(GradientNoise(std::nan(""), 0), 0);
    EXPECT_NE(GradientNoise(1e14, 0.5), 0);
}

// Ordinary gradient noise is zero at integer points, which would show as a regular grid of equal
// spots. Here all 7 * 7 = 49 points must differ from zero.
TEST(Noise, GradientNoiseIsNotZeroOnTheLattice) {
    int nonZero = 0;
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) nonZero += GradientNoise(i, j) != 0;
    EXPECT_EQ(nonZero, 49);
}

TEST(Noise, RangesOverAGrid) {
    // The limits start crossed over, so that samples replace them.
    double pMin = 1, pMax = -1;
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j) {
            const double u = -20 + i * 0.1337, v = -20 + j * 0.1291;
            const double p = GradientNoise(u, v);
            pMin = std::min(pMin, p);
            pMax = std::max(pMax, p);
            const double w = ValueNoise(u, v);
            ASSERT_TRUE(w > -1 && w < 1);
            const double d = DumbbellNoise((i + j) % 3, u, v);
            ASSERT_TRUE(d >= -1 && d <= 1);
            const double c = CellTiles1(u, v);
            ASSERT_TRUE(c >= 0 && c <= 1);
            ASSERT_TRUE(std::isfinite(RippleNoise(u, v)));
            const double h = PermHash(i - 150, j * 7);
            // PermHash may reach 1 and a rounding error beyond, while SeededHash below must stay
            // under 1. Code that turns a hash into an index has to respect this difference.
            ASSERT_TRUE(h >= 0 && h <= 1 + 1e-9);
            const double x = SeededHash(i - 150, j, 3);
            ASSERT_TRUE(x >= 0 && x < 1);
            const int n = SeededHashN(i, j - 150, 3, 26);
            ASSERT_TRUE(n >= 0 && n < 26);
        }
    EXPECT_GT(pMin, -1.5);
    EXPECT_LT(pMax, 1.5);
    // The outer bounds alone would accept noise that is flat at zero; these two demand a real
    // spread in both directions.
    EXPECT_LT(pMin, -0.3);
    EXPECT_GT(pMax, 0.3);
}

TEST(Noise, PermHashDependsOnlyOnTheLow12Bits) {
    for (int64_t a : {0, 5, 4095, 77777})
        for (int64_t b : {0, 1, 3000, -9}) {
            EXPECT_EQ(PermHash(a, b), PermHash(a + 4096, b));
            EXPECT_EQ(PermHash(a, b), PermHash(a, b - 3 * 4096));
            // Masking keeps the low bits of a negative number in two's complement, so -9 becomes
            // 4087 and not 9.
            EXPECT_EQ(PermHash(a, b), PermHash(a & 4095, b & 4095));
        }
}

TEST(Noise, DumbbellArcsAreContinuousAcrossCells) {
    for (int mode = 0; mode < 3; ++mode)
        for (int k = -3; k <= 3; ++k)
            for (double t = 0.05; t < 1; t += 0.1) {
                // The two samples are 2e-9 apart, so even a slope of several hundred stays within
                // the tolerance, while a step between the arcs of adjoining cells does not. The
                // values of t keep 0.05 away from the corners.
                EXPECT_NEAR(DumbbellNoise(mode, k - 1e-9, t), DumbbellNoise(mode, k + 1e-9, t), 1e-6);
                EXPECT_NEAR(DumbbellNoise(mode, t, k - 1e-9), DumbbellNoise(mode, t, k + 1e-9), 1e-6);
            }
}

TEST(CellNoise, PruningMatchesVisitingEveryNeighbour) {
    // Any query whose kept distances stay below the bound of the skipped cells must
    // agree with a brute-force search: check F1 against the nine cells directly.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const double x = -7 + i * 0.377, y = 3 + j * 0.291;
            // The Euclidean metric returns the squared distance times 2.5. Dividing brings it to
            // the scale of the squared distances in the search below.
            const double f1 = cellular(x, y, kCellEuclidean, 1, 0) / 2.5;
            double best = 100;
            // Floor is needed for negative coordinates: -6.6 belongs to cell -7, and a bare cast
            // would give -6.
            const int64_t ix = static_cast<int64_t>(std::floor(x)), iy = static_cast<int64_t>(std::floor(y));
            for (int64_t cy = iy - 1; cy <= iy + 1; ++cy)
                for (int64_t cx = ix - 1; cx <= ix + 1; ++cx) {
                    // The cell hash relies on unsigned 32-bit wrap-around, also for negative
                    // cells. Wider arithmetic would give other points.
                    uint32_t q = static_cast<uint32_t>(cx) * 702395077u + static_cast<uint32_t>(cy) * 915488749u;
                    const int count = CellNoise().counts()[q >> 24];
                    for (int n = 0; n < count; ++n) {
                        const uint32_t next = q * 796795301u - 2061676125u;
                        // The half keeps each coordinate strictly between 0 and 1, so a point does
                        // not fall on the edge of its cell. The inner sum must wrap in 32 bits
                        // before it is turned into a double.
                        const double px = cx + ((q * 1586653321u + 2081239990u) + 0.5) / 4294967296.0;
                        const double py = cy + (next + 0.5) / 4294967296.0;
                        best = std::min(best, (px - x) * (px - x) + (py - y) * (py - y));
                        // The value that placed y also seeds the next point, so the points of a
                        // cell form one chain and must be visited in order.
                        q = next;
                    }
                }
            ASSERT_NEAR(f1, best, 1e-5) << x << ", " << y;
        }
}

TEST(CellNoise, OneDistanceGivesFlatCells) {
    // Near a query point the nearest feature point stays the same, so the value is flat.
    for (double x : {0.31, 5.5, -3.25})
        for (double y : {0.77, -8.4}) {
            const double v = cellular(x, y, kCellEuclidean, 1, 2);
            EXPECT_TRUE(v >= 0 && v < 1);
            // Exact equality holds because the value belongs to the nearest feature point and not
            // to the distance, which does change over this small step.
            EXPECT_EQ(cellular(x + 1e-9, y, kCellEuclidean, 1, 2), v);
        }
    for (int metric = 0; metric < 4; ++metric) {
        TCellQuery q;
        q.X = 1.4;
        q.Y = 2.6;
        q.Metric = metric;
        q.Count = 2;
        CellularNoise(q);
        EXPECT_LE(q.Dist[0], q.Dist[1]) << metric;
        EXPECT_GE(q.Dist[0], 0) << metric;
        EXPECT_LT(q.Dist[1], 100) << metric;
    }
}

TEST(BlueNoise, GridIsAPoissonDiskSetOnATorus) {
    const TBlueNoise2D& grid = BlueNoise();
    int points = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const auto& p = grid.point(c, r);
            // A negative X marks a cell without a point. Such cells are skipped, both as centre
            // and as neighbour.
            if (p.X < 0) continue;
            ++points;
            ASSERT_TRUE(p.X < 1 && p.Y >= 0 && p.Y < 1);
            // Two cells in each direction are enough: points three cells apart are more than 2
            // units away, and 2 squared is already above 1.7.
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) {
                    if (i == 0 && j == 0) continue;
                    // Indices run from -2 to 33 here and point() wraps them, so column -2 reads
                    // column 30. This extends the distance rule across the borders.
                    const auto& o = grid.point(c + i, r + j);
                    if (o.X < 0) continue;
                    const double dx = i + o.X - p.X, dy = j + o.Y - p.Y;
                    ASSERT_GE(dx * dx + dy * dy, 1.7);
                }
        }
    EXPECT_EQ(points, 397);
    // The same number as the first real drawn in the generator test above, so a change there moves
    // this point too.
    EXPECT_DOUBLE_EQ(grid.point(0, 0).X, 0.46309438394382596);
    EXPECT_DOUBLE_EQ(grid.point(31, 31).Y, 0.83269984158687294);
}

TEST(BlueNoise, RepeatsEvery32Units) {
    for (double u : {0.3, 7.9, -4.2})
        for (double v : {1.1, 20.6}) {
            const TBlueDistances a = BlueNoiseDistances(u, v);
            // The shifts are multiples of 32 with different signs and sizes, which tests the wrap
            // in both directions.
            const TBlueDistances b = BlueNoiseDistances(u + 32, v - 64);
            EXPECT_NEAR(a.F1Sq, b.F1Sq, 1e-9);
            EXPECT_NEAR(a.F2Sq, b.F2Sq, 1e-9);
            EXPECT_NEAR(BlueNoiseStars(v, u, 0.8, 5, 1, true), BlueNoiseStars(v + 32, u + 32, 0.8, 5, 1, true), 1e-9);
        }
}

TEST(BlueNoise, StarsOfEveryTypeStayInRange) {
    for (int type = 0; type <= 10; ++type)
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j < 60; ++j) {
                const double s = BlueNoiseStars(i * 0.173, j * 0.161, 0.9, 2 + type, type, type % 2 == 0);
                ASSERT_TRUE(s >= 0 && s <= 1) << type;
            }
    // The known values hold 0.9867 for these arguments with 0.9 in third place; with 0 the star
    // must vanish completely.
    EXPECT_EQ(BlueNoiseStars(0.5, 0.8, 0, 5, 0, true), 0);
}

TEST(StripeNoise, NoTileProbabilityDrawsTwoStraightStrands) {
    TStripeSettings s;
    s.TileProb = 0;
    s.Width = 0.5;
    for (double r : {0.1, 0.5, 3.9, -2.3}) {
        // Without tiles the strands run straight along r, centred at 0.25 and 0.75 of each unit of
        // the first coordinate, so r may take any value here.
        EXPECT_NEAR(StripeNoise(s, 0.25, r), 1, 1e-12);
        EXPECT_NEAR(StripeNoise(s, 5.75, r), 1, 1e-12);
        EXPECT_EQ(StripeNoise(s, 0.5, r), 0);
        // Brightness falls by 8 per unit from the centre: 0.05 away leaves 0.6, and from 0.125 on
        // it is 0. The point at 0.5 lies 0.25 from both strands.
        EXPECT_NEAR(StripeNoise(s, 0.3, r), 1 - 0.05 * 8, 1e-12);
    }
}

TEST(StripeNoise, ValuesStayInRangeAndRepeatMasksRepeat) {
    TStripeSettings s;
    s.RowProb = 0.5;
    // The repeats are bit masks, so the period is one more than the number: 3 repeats after 4 and
    // 7 after 8, which are the shifts used below.
    s.RepeatR = 3;
    s.RepeatS = 7;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const double a = -10 + i * 0.173, b = -10 + j * 0.191;
            const double v = StripeNoise(s, a, b);
            ASSERT_TRUE(v >= 0 && v <= 1);
            ASSERT_NEAR(v, StripeNoise(s, a + 8, b + 4), 1e-9);
        }
}

TEST(Combicons, EverySetStaysInRange) {
    // Neighbouring numbers such as 29 and 30 or 99 and 100 are tried together, and -3 and 150 make
    // sure that unusual set numbers also give a value in range.
    for (int set : {0, 7, 29, 30, 44, 45, 60, 74, 75, 77, 80, 95, 98, 99, 100, 150, -3})
        for (int flags : {4, 5, 0})
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 40; ++j) {
                    // The two remainders run through all 16 pairs of the second and third argument
                    // while the coordinates cross several cells, negative ones included.
                    const double v = Combicons(set, i % 4, j % 4, -3 + i * 0.1731, -2 + j * 0.1517, flags);
                    ASSERT_TRUE(v >= 0 && v <= 1) << set;
                }
}

}  // namespace
}  // namespace kel
