#pragma once

#include <cstdint>

// Strands that run along r in two lanes per unit cell and switch lanes at random.
namespace kel {

struct TStripeSettings {
    double TileProb = 0.9;   // probability of a crossing tile
    double RowProb = 0;      // probability of shifting an odd row by half a cell
    double Width = 0.75;     // strand width
    int Seed = 25;
    int32_t RepeatR = -1;    // repeat masks (all bits set: no repeat)
    int32_t RepeatS = -1;
};

// 0..1: the value of the top strand under (s, r), 0 where no strand is.
double StripeNoise(const TStripeSettings& settings, double s, double r) noexcept;

}  // namespace kel
