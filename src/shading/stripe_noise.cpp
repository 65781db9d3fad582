/*
 * Draws woven strands by hashing each unit cell to one of sixteen tiles, valuing the four possible
 * strands at the point and returning the one on the highest layer. The choices depend only on cell
 * numbers and settings, so neighbouring points of a cell agree without shared state.
 */
#include "shading/stripe_noise.h"

#include <cmath>

#include "shading/noise.h"
#include "shading/pattern_math.h"

namespace kel {

namespace {

// Strands per tile: straight at 0.25, straight at 0.75, crossing 0.25 -> 0.75, crossing
// 0.75 -> 0.25. -1 marks an absent strand, otherwise its layer (higher is on top).
constexpr int kStripeTiles[16][4] = {
    {0, 0, -1, -1}, {-1, -1, 0, 0}, {0, 0, -1, 1}, {0, 0, -1, 1}, {0, 1, -1, 1}, {0, 1, 1, -1},
    {1, 0, -1, 1},  {1, 0, 1, -1},  {0, 0, 0, -1}, {0, 0, -1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, 0},
    {2, 0, -1, 1},  {2, 0, 1, -1},  {0, 2, 1, -1}, {0, 2, -1, 1},
};

}  // namespace

double StripeNoise(const TStripeSettings& settings, double s, double r) noexcept {
    const auto [ir, y] = SplitFloor(r);
    // The mask keeps low bits of the row number: with 3, row 5 becomes row 1 and the pattern
    // repeats every four rows.
    const int64_t c = ir & static_cast<int64_t>(settings.RepeatR);
    if ((c & 1) != 0 && SeededHash(c, 98765, settings.Seed) < settings.RowProb) s += 0.5;
    const auto [is, x] = SplitFloor(s);
    const int64_t e = is & static_cast<int64_t>(settings.RepeatS);

    int row = 0;
    if (SeededHash(c, e, static_cast<int64_t>(settings.Seed) + 12345) < settings.TileProb)
        row = 1 + SeededHashN(c, e, settings.Seed, 26) % 15;
    const int* layers = kStripeTiles[row];

    // Width 0.75 gives k = 5.33, so a strand ends 0.1875 from its centre. The limit of 400 avoids
    // division by zero.
    const double k = settings.Width <= 0.01 ? 400 : 4 / settings.Width;
    // Half a smoothstep, from 0 to 0.5 with no slope at either end, so crossings join straight
    // strands smoothly.
    const double m = y * y * (3 - 2 * y) / 2;
    const double slope = 3 * (y - y * y);
    // Lowers a crossing where it is steepest: at y = 0.5 the slope is 0.75 and the factor 0.8.
    const double correction = 1 / std::sqrt(slope * slope + 1);
    double value[4] = {
        1 - std::fabs(x - 0.25) * k,
        1 - std::fabs(x - 0.75) * k,
        (1 - std::fabs(x - (0.25 + m)) * k) * correction,
        (1 - std::fabs(x - (0.75 - m)) * k) * correction,
    };
    // A lower strand fades out where it passes close under an upper one.
    const double original[4] = {value[0], value[1], value[2], value[3]};
    for (int i = 0; i < 4; ++i) {
        if (layers[i] < 0) continue;
        for (int j = 0; j < 4; ++j) {
            // Reads the unchanged copy, so the result does not depend on loop order.
            if (layers[j] > layers[i]) value[i] = std::fmin(value[i], std::fabs(original[j]));
        }
    }
    int bestLayer = -1;
    double best = 0;
    for (int i = 0; i < 4; ++i) {
        if (layers[i] < 0 || value[i] < 0) continue;
        if (layers[i] > bestLayer || (layers[i] == bestLayer && value[i] > best)) {
            bestLayer = layers[i];
            best = value[i];
        }
    }
    return best;
}

}  // namespace kel
