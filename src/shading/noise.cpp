/*
 * Computes repeatable pseudo-random values, noise fields and stone patterns from coordinates. The
 * noise functions split a coordinate into a lattice cell and a fraction, hash the cell through a
 * shared permutation table and blend or shape what the hash selects. Those tables are built once,
 * on the first call of NoiseTables, and only read afterwards, so equal coordinates give equal
 * results in whatever order pixels are shaded. SeededHash and SeededHashN bypass the tables and
 * mix in a caller's seed instead. TGeneratorB is the exception to all this: each draw advances its
 * own State, so there the order of calls matters.
 */
#include "shading/noise.h"

#include <cmath>
#include <utility>

#include "shading/cell_noise.h"
#include "shading/pattern_math.h"

namespace kel {

namespace {

// Coordinates up to this size still fit an int64_t once floored, with ample room for the 10000
// offset added below.
constexpr double kNoiseLimit = 1e15;
// Constant third coordinate of the corner offsets in gradientNoiseAt. It keeps a share of each
// gradient's third entry in the sum, so the noise need not vanish at the lattice points.
constexpr double kSliceZ = 0.499999999999;

inline uint32_t rotl(uint32_t x, int r) noexcept { return (x << r) | (x >> (32 - r)); }

constexpr uint32_t kPrime2 = 0x85EBCA77u;
constexpr uint32_t kPrime3 = 0xC2B2AE3Du;
constexpr uint32_t kPrime4 = 0x27D4EB2Fu;
constexpr uint32_t kPrime5 = 0x165667B1u;

// The two-lane xxHash32 body shared by X and Xn.
inline uint32_t seededHashBits(int64_t a, int64_t b, int64_t seed) noexcept {
    // The casts keep the low 32 bits, so negative cells hash fine and inputs that differ by a
    // multiple of 2^32 collide. The 8 is the byte length of the two lanes a and b.
    uint32_t h = static_cast<uint32_t>(seed) + kPrime5 + 8u + static_cast<uint32_t>(a) * kPrime3;
    h = rotl(h, 17) * kPrime4 + static_cast<uint32_t>(b) * kPrime3;
    h = rotl(h, 17) * kPrime4;
    h = (h ^ (h >> 15)) * kPrime2;
    h = (h ^ (h >> 13)) * kPrime3;
    return h;
}

// Wraps a cell index into the permutation table. The AND works for negative cells too, where %
// would give a negative index, but it needs kPermSize to be a power of two.
inline int mask(int64_t x) noexcept { return static_cast<int>(x & (kPermSize - 1)); }

TNoiseTables buildTables() {
    TNoiseTables t;
    // The start-up order fixes every table: permutation, jitter, then gradients, all
    // from one generator A that nothing else draws from.
    TGeneratorA gen;
    for (int i = 0; i < kPermSize; ++i) t.Perm[i] = static_cast<uint32_t>(i);
    for (int i = kPermSize - 1; i >= 0; --i) {
        // The partner is drawn from the whole table, not just from 0..i, and i = 0 draws as well.
        // Changing either would alter the permutation, and a different number of draws would also
        // shift the jitter and gradients that follow.
        const int r = gen.nextInt() & (kPermSize - 1);
        std::swap(t.Perm[i], t.Perm[r]);
    }
    for (int k = 0; k < kJitterSize; ++k) t.Jitter[k] = static_cast<float>(gen.nextReal());
    for (int k = 0; k < kGradSize; ++k) {
        // Two statements fix which draw is subtracted from which; in a single expression C++
        // leaves the order of the two calls open.
        const double first = gen.nextReal();
        const double second = gen.nextReal();
        t.Grad[k] = first - second;
    }
    // Kernel sampled at r = c / 65536: it is 1 at r = 0, and the squared window w brings it
    // smoothly to 0 at r = 1. RippleNoise scales its distance by the same 65536 to find the entry.
    for (int c = 0; c < kRippleKernelSize; ++c) {
        const double r = c / 65536.0;
        const double w = 1 - r * r;
        t.Ripple[c] = static_cast<float>(w * w * std::cos(28.274333882308139 * r) * (4 * r * r + 1));
    }
    return t;
}

}  // namespace

// Advances State by one linear congruential step and scales 15 bits of it to 0..n-1. With n = 10,
// r = 16384 gives 5.00015 and so 5, while the top value 32767 lands just under 10 and gives 9. n
// must be positive: 0 would return -1.
int TGeneratorB::nextInt(int n) noexcept {
    const uint32_t b = State * 1402024253u;
    State = b + 586950981u;
    const uint32_t r = (((b + 10565u) >> 16) + 8956u) & 0x7FFFu;
    const int v = static_cast<int>(std::floor(r * 3.0518509475997e-5 * n));
    return v < n ? v : n - 1;
}

const TNoiseTables& NoiseTables() noexcept {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for the build.
    static const TNoiseTables tables = buildTables();
    return tables;
}

// Calling this before shading keeps the one-time table build out of the first pixel that needs
// noise.
void InitNoise() noexcept {
    NoiseTables();
    CellNoise();
    BlueNoise();
}

// Hashes a cell to one of 32768 steps from 0 up to about 1. The top end is included, so a result
// scaled to an index needs a clamp. The pattern repeats every kPermSize cells along both axes.
double PermHash(int64_t a, int64_t b) noexcept {
    const auto& perm = NoiseTables().Perm;
    const uint32_t c = perm[mask(a)];
    const uint32_t k = perm[(c ^ static_cast<uint32_t>(mask(b))) & (kPermSize - 1)];
    const uint32_t q = k * 1812433253u + 12345u;
    return ((q >> 16) & 0x7FFF) * 3.0518509476e-5;
}

double SeededHash(int64_t a, int64_t b, int64_t seed) noexcept {
    const uint32_t h = seededHashBits(a, b, seed);
    // Folding in h >> 16 touches only the low 16 bits, so the value stays below 2^24 and the
    // result below 1.
    return ((h & 0xFFFFFFu) ^ (h >> 16)) * (1.0 / 16777216.0);
}

int SeededHashN(int64_t a, int64_t b, int64_t seed, int n) noexcept {
    if (n <= 0) return 0;
    const uint32_t h = seededHashBits(a, b, seed);
    // Scales a 28-bit value by n and drops 28 bits, which gives 0..n-1 without a division: 2^27
    // with n = 6 gives 3. The product stays under 2^59, so it can't overflow.
    const uint64_t m = static_cast<uint64_t>((h & 0x0FFFFFFFu) ^ (h >> 16)) * static_cast<uint64_t>(n);
    return static_cast<int>(m >> 28);
}

namespace {

// Gradient index of the lattice corner (ix, iy) of P and GradNoiseVec2.
inline int gradIndex(const TNoiseTables& t, int64_t ix, int64_t iy) noexcept {
    // The inner XOR needs no second mask: both operands are below the power-of-two table size. The
    // & 255 leaves callers room to read a few entries past the index.
    return static_cast<int>(t.Perm[t.Perm[mask(ix)] ^ static_cast<uint32_t>(mask(iy))] & 255);
}

inline double lerp(double a, double b, double s) noexcept { return a + (b - a) * s; }

// P and the second component of GradNoiseVec2 differ only in the gradient offset.
inline double gradientNoiseAt(const TNoiseTables& t, double u, double v, int offset) noexcept {
    // The axes are swapped, x coming from v, so v is hashed first. ValueNoise hashes v first too,
    // hence both pick the same table index for a given corner.
    const double x = v + 10000;
    const double y = u + 10000;
    const int64_t ix = Flr(x);
    const int64_t iy = Flr(y);
    const double fx = x - static_cast<double>(ix);
    const double fy = y - static_cast<double>(iy);
    double row[2];
    for (int j = 0; j < 2; ++j) {
        double c[2];
        for (int i = 0; i < 2; ++i) {
            // Each corner's gradient is three consecutive entries. Offset 4 reads k + 4 to k + 6,
            // clear of the first component's k to k + 2, so kGradSize must be at least 262.
            const int k = gradIndex(t, ix + i, iy + j) + offset;
            c[i] = t.Grad[k] * (fx - i) + t.Grad[k + 1] * (fy - j) + t.Grad[k + 2] * kSliceZ;
        }
        row[j] = lerp(c[0], c[1], Fade(fx));
    }
    return lerp(row[0], row[1], Fade(fy));
}

inline bool outOfNoiseRange(double u, double v) noexcept {
    // Written as a negated "within range" so that NaN, which fails every comparison, also counts
    // as out of range and never reaches the integer conversion.
    return !(std::fabs(u) <= kNoiseLimit && std::fabs(v) <= kNoiseLimit);
}

}  // namespace

double GradientNoise(double u, double v) noexcept {
    if (outOfNoiseRange(u, v)) return 0;
    return gradientNoiseAt(NoiseTables(), u, v, 0);
}

TNoiseVec2 GradNoiseVec2(double u, double v) noexcept {
    if (outOfNoiseRange(u, v)) return {};
    const auto& t = NoiseTables();
    return {gradientNoiseAt(t, u, v, 0), gradientNoiseAt(t, u, v, 4)};
}

double ValueNoise(double u, double v) noexcept {
    if (outOfNoiseRange(u, v)) return 0;
    const auto& t = NoiseTables();
    const double x = u + 10000;
    const double y = v + 10000;
    const int64_t ix = Flr(x);
    const int64_t iy = Flr(y);
    const double sx = Fade(x - static_cast<double>(ix));
    const double sy = Fade(y - static_cast<double>(iy));
    double col[2];
    for (int i = 0; i < 2; ++i) {
        double c[2];
        for (int j = 0; j < 2; ++j)
            c[j] = t.Grad[t.Perm[t.Perm[mask(iy + j)] ^ static_cast<uint32_t>(mask(ix + i))] & 255];
        col[i] = lerp(c[0], c[1], sy);
    }
    return lerp(col[0], col[1], sx);
}

// Hashes z, then y, then x for each of the eight corners and takes three consecutive table entries
// as the components. Blending runs along x first, then y, then z.
TNoiseVec3 ValueNoiseVec3(double x, double y, double z) noexcept {
    if (outOfNoiseRange(x, y) || !(std::fabs(z) <= kNoiseLimit)) return {};
    const auto& t = NoiseTables();
    const int64_t ix = Flr(x), iy = Flr(y), iz = Flr(z);
    const double sx = Fade(x - static_cast<double>(ix));
    const double sy = Fade(y - static_cast<double>(iy));
    const double sz = Fade(z - static_cast<double>(iz));
    double acc[3][2][2];  // component, j, k after interpolating along x
    for (int k = 0; k < 2; ++k) {
        const uint32_t pz = t.Perm[mask(iz + k)];
        for (int j = 0; j < 2; ++j) {
            const uint32_t pyz = t.Perm[(pz ^ static_cast<uint32_t>(mask(iy + j))) & (kPermSize - 1)];
            const int k0 = static_cast<int>(t.Perm[(pyz ^ static_cast<uint32_t>(mask(ix))) & (kPermSize - 1)] & 255);
            const int k1 = static_cast<int>(t.Perm[(pyz ^ static_cast<uint32_t>(mask(ix + 1))) & (kPermSize - 1)] & 255);
            for (int c = 0; c < 3; ++c) acc[c][j][k] = lerp(t.Grad[k0 + c], t.Grad[k1 + c], sx);
        }
    }
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = lerp(lerp(acc[c][0][0], acc[c][1][0], sy), lerp(acc[c][0][1], acc[c][1][1], sy), sz);
    return {out[0], out[1], out[2]};
}

// Each lattice corner is worth 1 when its coordinates add up to an odd number and -1 when even. f
// picks which diagonal pair of a cell's corners the distance is measured from, and so which pair
// is joined across the cell. The sign in the return compensates for f, so the values along cell
// edges match whatever the neighbour chose.
double DumbbellNoise(int mode, double u, double v) noexcept {
    const auto [d, a] = SplitFloor(u);
    const auto [e, b] = SplitFloor(v);
    const bool dOdd = (d & 1) != 0;
    const bool eOdd = (e & 1) != 0;
    bool f;
    switch (mode) {
    case 0: f = !dOdd && !eOdd; break;
    case 1: f = (d & 3) != 0 && (eOdd || (d & 3) == 2); break;
    default: {
        const auto& perm = NoiseTables().Perm;
        f = perm[(perm[mask(e)] ^ static_cast<uint32_t>(mask(d))) & (kPermSize - 1)] > 2047;
        break;
    }
    }
    double s1, s2;
    if (f) {
        s1 = a * a + (1 - b) * (1 - b);
        s2 = (1 - a) * (1 - a) + b * b;
    } else {
        s1 = a * a + b * b;
        s2 = (1 - a) * (1 - a) + (1 - b) * (1 - b);
    }
    const double h = std::cos(kPi * std::sqrt(s1 < s2 ? s1 : s2));
    return (eOdd != dOdd) != f ? h : -h;
}

double CellTiles1(double a, double b) noexcept {
    // Positions within a stone of size n: the fraction plus the cell's offset from the
    // stone's corner (x AND (n - 1)).
    const auto [e, fb] = SplitFloor(b);
    const auto [g, fa] = SplitFloor(a);
    double p1, p2, factor;
    // e & -8 rounds down to a multiple of 8, for negatives too: -3 gives -8, and -3 & 7 gives the
    // offset 5. All cells of a block therefore hash the same corner and agree on its size. Sizes
    // are tried from 8 down to 1.
    if (PermHash(e & -8, g & -8) > 0.9) {
        p1 = (fb + static_cast<double>(e & 7)) * (kPi / 4);
        p2 = (fa + static_cast<double>(g & 7)) * (kPi / 4);
        factor = 0.25;
    } else if (PermHash(e & -4, g & -4) > 0.4) {
        p1 = (fb + static_cast<double>(e & 3)) * (kPi / 2);
        p2 = (fa + static_cast<double>(g & 3)) * (kPi / 2);
        factor = 0.25;
    } else if (PermHash(e & -2, g & -2) <= 0.3) {
        p1 = fb * kTwoPi;
        p2 = fa * kTwoPi;
        factor = 0.0625;
    } else {
        p1 = (fb + static_cast<double>(e & 1)) * kPi;
        p2 = (fa + static_cast<double>(g & 1)) * kPi;
        factor = 0.125;
    }
    // Each 1 - cos factor is 0 at the stone's edges and 2 in its middle. The peak is thus 1 for
    // sizes 8 and 4, 0.5 for size 2 and 0.25 for size 1.
    return Cl(factor * (1 - std::cos(p1)) * (1 - std::cos(p2)));
}

double CellTiles2(double a, double b, TNoiseVec3& components) noexcept {
    const auto [ib, fb] = SplitFloor(b);
    const auto [ia, fa] = SplitFloor(a);
    int64_t d = 8;
    double threshold = 0.7;
    double factor = kPi / 8;
    int64_t h, g;
    double r;
    for (;;) {
        h = ib & -d;
        g = ia & -d;
        // Multiplying by d gives the sizes different hash inputs even where their blocks share a
        // corner, except at the origin. Size 1 is accepted whatever its hash, which ends the loop.
        r = PermHash(d * h, d * g);
        if (d == 1 || r > threshold) break;
        d /= 2;
        threshold -= 0.15;
        factor *= 2;
    }
    // factor is pi / d here, so the sine runs from 0 through 1 back to 0 across the stone.
    const double x = std::sin(factor * (fb + static_cast<double>(ib - h)));
    components.X = x;
    components.Y = static_cast<double>(d) / 8;
    components.Z = std::fabs(x) * std::fabs(std::sin(factor * (fa + static_cast<double>(ia - g))));
    return r;
}

double CellTiles3(int mode, double a, double b, TNoiseVec3& components) noexcept {
    const auto [ib, fb] = SplitFloor(b);
    const auto [ia, fa] = SplitFloor(a);
    int64_t e = 8, f = 8;
    double threshold = 0.8;
    double factorE = kPi / 8, factorF = kPi / 8;
    bool last = false;
    int64_t o, m;
    double r;
    for (;;) {
        o = ib & -e;
        m = ia & -f;
        r = PermHash(e * o, f * m);
        if (last || r > threshold) break;
        const double half = 0.5 * threshold;
        threshold -= 0.05;
        // Halves one side per pass: e (along b) when the hash is in the upper half of the
        // threshold, otherwise f (along a). A side shrinks only while it exceeds mode. In the
        // first pass r = 0.5 is over 0.4, so an 8 by 8 stone becomes e = 4, f = 8.
        if (mode < e && e > 1 && r > half) {
            e /= 2;
            factorE *= 2;
        } else if (mode < f && f > 1 && r <= half) {
            f /= 2;
            factorF *= 2;
        } else {
            // The chosen side can't shrink further. One more pass recomputes the same block and
            // hash, then leaves the loop.
            last = true;
        }
    }
    const double x = std::sin(factorE * (fb + static_cast<double>(ib - o)));
    const double area = 1 - static_cast<double>(e * f) / 64;
    components.X = x;
    // Grows with the stone's area: 1 for 8 by 8, 0.75 for 4 by 8.
    components.Y = 1 - area * area;
    components.Z = std::fabs(x) * std::fabs(std::sin(factorF * (fa + static_cast<double>(ia - m))));
    return r;
}

double RippleNoise(double a, double b) noexcept {
    const auto& t = NoiseTables();
    const auto [ia, fa] = SplitFloor(a);
    const auto [ib, fb] = SplitFloor(b);
    double sum = 0;
    // The kernel ends where q = 1, about 1.195 cells from its centre, so centres beyond the
    // adjacent cells can still contribute.
    for (int j = -2; j <= 2; ++j) {
        const uint32_t g = t.Perm[mask(j + ib)];
        for (int i = -2; i <= 2; ++i) {
            const int k = static_cast<int>(t.Perm[(g ^ static_cast<uint32_t>(mask(i + ia))) & (kPermSize - 1)] & 255);
            const double y = j - fb + t.Jitter[k];
            const double x = i - fa + t.Jitter[k + 1];
            const double q = 0.7 * (x * x + y * y);
            if (q < 1) {
                const double rho = std::sqrt(q) * 65536;
                int64_t n = Flr(rho);
                // The interpolation reads entry n + 1, so n must stop one short of the last entry.
                if (n > kRippleKernelSize - 2) n = kRippleKernelSize - 2;
                if (n < 0) n = 0;
                const double k0 = t.Ripple[n];
                const double value = k0 + (t.Ripple[n + 1] - k0) * (rho - static_cast<double>(n));
                // A third jitter entry gives each centre its sign, so ripples can cancel as well
                // as add up.
                sum += t.Jitter[k + 2] > 0.5f ? -value : value;
            }
        }
    }
    return 0.5 * sum;
}

}  // namespace kel
