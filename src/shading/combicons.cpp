/*
 * Computes a ring pattern cell by cell without stored state. Combicons splits the position into a
 * cell and a place inside it, seeds a generator from the cell and optionA, and has chooseCentres
 * turn the set number into a list of centres. The first centre in that list whose rings reach the
 * point decides the value, so the order of the lists is also the order of overlap.
 */
#include "shading/combicons.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "shading/noise.h"
#include "shading/pattern_math.h"

namespace kel {

namespace {

// A centre code holds its two grid coordinates (0..10) in its two 4-bit halves:
// 0 and 170 are opposite corners, 10 and 160 the other two, 85 the cell centre,
// 5, 80, 90 and 165 the edge midpoints.
struct TCentreList {
    int Count;
    uint8_t Codes[5];
};

// The other tables and the set numbers refer to these lists by index, so entries must keep their
// places. Within a list the earlier code wins: in {85, 0, 170} the centre's rings cover those of
// the corners.
constexpr TCentreList kBaseLists[30] = {
    {2, {0, 170}},          {2, {10, 160}},          {1, {85}},
    {4, {0, 10, 160, 170}}, {4, {5, 80, 90, 165}},   {1, {0}},
    {1, {170}},             {1, {10}},               {1, {160}},
    {2, {5, 165}},          {2, {80, 90}},           {2, {0, 160}},
    {2, {10, 170}},         {2, {0, 10}},            {2, {160, 170}},
    {3, {85, 0, 170}},      {3, {85, 10, 160}},      {1, {5}},
    {1, {80}},              {1, {90}},               {1, {165}},
    {3, {0, 165, 90}},      {3, {170, 5, 80}},       {3, {10, 80, 165}},
    {3, {160, 5, 90}},      {2, {51, 119}},          {2, {55, 115}},
    {4, {34, 136, 40, 130}}, {5, {85, 5, 80, 90, 165}}, {5, {0, 10, 160, 170, 85}},
};

// Pairs of base lists: drawn together (sets 30..44) or one of them per cell (45..74, 78..87).
constexpr int kPairs[15][2] = {
    {0, 2}, {1, 2}, {0, 4}, {1, 4}, {3, 2}, {3, 4}, {9, 10}, {11, 12},
    {13, 14}, {5, 6}, {7, 8}, {15, 16}, {21, 22}, {23, 24}, {25, 26},
};

// Indexed by set - 75 and then by row parity times 2 plus column parity.
constexpr int kBlockLists[3][4] = {{0, 1, 1, 0}, {5, 7, 8, 6}, {21, 23, 24, 22}};

// Rings per centre code: five for the corners, edge midpoints and the centre, so that
// neighbouring cells meet; two to four elsewhere; none for codes off the grid.
constexpr std::array<uint8_t, 256> buildRingCounts() {
    std::array<uint8_t, 256> rings{};
    for (int code = 0; code < 256; ++code) {
        const int hi = code >> 4;
        const int lo = code & 15;
        if (hi > 10 || lo > 10) continue;
        const bool onHalfGrid = hi % 5 == 0 && lo % 5 == 0;
        // Code 34 has both halves 2, giving 2 + (6 + 10) % 3 = 3 rings; code 85 has both halves 5
        // and gets five.
        rings[code] = static_cast<uint8_t>(onHalfGrid ? 5 : 2 + (hi * 3 + lo * 5) % 3);
    }
    return rings;
}
constexpr std::array<uint8_t, 256> kRingCounts = buildRingCounts();

// Ten places hold two lists of five, the most that chooseCentres adds; add drops anything beyond
// that.
struct TCentres {
    int Count = 0;
    uint8_t Codes[10] = {};
    void add(const TCentreList& l) {
        for (int i = 0; i < l.Count && Count < 10; ++i) Codes[Count++] = l.Codes[i];
    }
};

// The built-in remainder keeps the sign of a; -1 with m = 4 must give 3, not -1.
int positiveMod(int64_t a, int m) { return static_cast<int>(((a % m) + m) % m); }

// Draws from the generator only for sets 78 to 99. The order of the draws is part of the pattern.
// Negative sets count as 0.
TCentres chooseCentres(int set, int64_t row, int64_t col, TGeneratorA& gen) {
    TCentres c;
    if (set < 0) set = 0;
    if (set < 30) {
        c.add(kBaseLists[set]);
    } else if (set < 45) {
        c.add(kBaseLists[kPairs[set - 30][0]]);
        c.add(kBaseLists[kPairs[set - 30][1]]);
    } else if (set < 75) {
        const int j = set - 45;
        // The tens choose the parity (rows, checkerboard, checkerboard of 2 x 2 blocks) and the
        // units the pair. Set 57 gives j = 12: checkerboard with pair 2.
        const int kind = j / 10;
        int64_t parity;
        if (kind == 0) parity = row & 1;
        else if (kind == 1) parity = (row + col) & 1;
        else parity = ((row >> 1) ^ (col >> 1)) & 1;
        c.add(kBaseLists[kPairs[j % 10][parity]]);
    } else if (set < 78) {
        const int q = static_cast<int>((row & 1) * 2 + (col & 1));
        c.add(kBaseLists[kBlockLists[set - 75][q]]);
    } else if (set < 88) {
        c.add(kBaseLists[kPairs[set - 78][gen.nextInt() & 1]]);
    } else if (set < 98) {
        // The pool grows from the first 5 lists at set 88 to the first 23 at set 97.
        const int pool = 5 + 2 * (set - 88);
        c.add(kBaseLists[gen.nextInt() % pool]);
    } else if (set == 98) {
        for (int i = 0; i < 3; ++i) {
            // Coordinates 2 to 8 keep these centres off the cell's border.
            const int x = 2 + gen.nextInt() % 7;
            const int y = 2 + gen.nextInt() % 7;
            c.Codes[c.Count++] = static_cast<uint8_t>((x << 4) | y);
        }
    } else if (set == 99) {
        const int n = 1 + gen.nextInt() % 6;
        for (int i = 0; i < n; ++i) {
            const int x = gen.nextInt() % 10;
            const int y = gen.nextInt() % 10;
            c.Codes[c.Count++] = static_cast<uint8_t>((x << 4) | y);
        }
    } else {
        c.add(kBaseLists[3]);
    }
    return c;
}

}  // namespace

double Combicons(int set, int optionA, int optionB, double x, double y, int flags) noexcept {
    const auto [col, fx] = SplitFloor(x);
    const auto [row, fy] = SplitFloor(y);
    const double px = fx * 10;
    const double py = fy * 10;
    // Unsigned arithmetic wraps, so negative cells and options give well-defined seeds.
    TGeneratorA gen{static_cast<uint32_t>(row) * 654321u + static_cast<uint32_t>(col) * 384791u +
                    static_cast<uint32_t>(optionA)};
    const TCentres centres = chooseCentres(set, row, col, gen);
    const int amplitudeMode = positiveMod(optionA, 4);
    const int widthMode = positiveMod(optionB, 4);
    for (int i = 0; i < centres.Count; ++i) {
        const int code = centres.Codes[i];
        const int rings = kRingCounts[code];
        const double dx = px - (code >> 4);
        const double dy = py - (code & 15);
        const double r = std::sqrt(dx * dx + dy * dy);
        // Also skips codes with no rings, since r is never below 0.
        if (!(r < rings)) continue;
        const int ring = static_cast<int>(r);
        const double p = r - ring;
        // A gap ring ends the search with 0: later centres do not show through, and inversion does
        // not apply.
        if (widthMode == 3 && (ring & 1) != 0) return 0;
        // Both profiles are 0 at the ring's edges and peak in its middle. At r = 2.3 the ring is
        // 2, p = 0.3 and the triangle gives 0.6.
        double v = (flags & kCombiconSine) != 0 ? std::sin(kPi * p) : 1 - std::fabs(2 * p - 1);
        if (widthMode == 1) v = v * v;
        else if (widthMode == 2) v = std::sqrt(v);
        switch (amplitudeMode) {
        // ring stays below 5, so steps of 7 per column keep the hash inputs of neighbouring cells
        // apart.
        case 1: v *= 0.4 + 0.6 * SeededHash(col * 7 + ring, row, optionA); break;
        case 2: v *= ((ring + row + col) & 1) != 0 ? 0.5 : 1.0; break;
        case 3: v *= 1 - 0.15 * ring; break;
        default: break;
        }
        return (flags & kCombiconInvert) != 0 ? 1 - v : v;
    }
    return 0;
}

}  // namespace kel
