#pragma once

// Anti-aliasing: the sample offsets, the modes of the render window and the running
// mean of a pixel's samples with the adaptive stopping test.

#include "gradients/gradient.h"
#include "model/parameter_set.h"
#include "model/pixel_rec.h"

#include <array>
#include <cstdint>

namespace kel {

struct TAAMode {
    const char* Text;
    int Samples;
    bool Adaptive;
    int MinBeforeTest;  // the test runs once the sample index exceeds this
    double Threshold;
};

inline constexpr int kAAModeCount = 8;
inline constexpr std::array<TAAMode, kAAModeCount> kAAModes{{
    {"No Antialias", 1, false, 0, 0},
    {"5 samples", 5, false, 0, 0},
    {"Adaptive 25", 25, true, 3, 2.5},
    {"Adaptive 49", 49, true, 7, 6.0},
    {"25 samples", 25, false, 0, 0},
    {"49 samples", 49, false, 0, 0},
    {"Adaptive 97", 97, true, 7, 4.0},
    {"97 samples", 97, false, 0, 0},
}};

struct TSampleOffset {
    double X, Y;  // in pixels, along the real and the imaginary axis
};
inline constexpr int kSampleOffsetCount = 97;
extern const std::array<TSampleOffset, kSampleOffsetCount> kSampleOffsets;

// Running mean of the sampled colours and, for adaptive modes, the per-channel sums of
// (value - old mean)(value - new mean).
struct TSampleAccumulator {
    double Mean[3] = {0, 0, 0};
    double Dev[3] = {0, 0, 0};
    double Visible[3] = {0, 0, 0};  // sums of the visible samples' channels
    int Taken = 0;
    int VisibleCount = 0;

    void add(TColorRec c, bool visible);
    // True when an adaptive run may stop after the sample just added (index Taken - 1).
    bool settled(int minBeforeTest, double threshold) const;
    // The rounded running mean.
    TColorRec mean() const;
    // The rounded average of the visible samples (black when none) and its alpha.
    TColorRec visibleMean() const;
    uint8_t alpha() const;
};

// Whether a sample shows in an alpha-mask render: caught by a trap, or in a region that
// is shown, or, outside the In Set region, on the boundary band (step x BndThickness > DistF).
bool SampleVisible(const TPixelRec& p, const std::array<bool, 3>& showRegions, double step, double bndThickness);

// Whether the parameters hide any region (an alpha mask is then worth having).
inline bool AnyRegionHidden(const TKelParams& p) {
    return !p.ShowRegions[0] || !p.ShowRegions[1] || !p.ShowRegions[2];
}

}  // namespace kel
