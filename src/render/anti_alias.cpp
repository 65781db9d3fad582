/*
 * Holds the sample offsets and reduces the samples of one pixel to a colour, an alpha value and a
 * decision to stop early. Samples enter through add, which updates a running mean and the spread
 * around it; settled reads that spread and may be asked after each add. Visible samples are also
 * summed separately, so visibleMean gives their colour while alpha gives their share.
 * SampleVisible derives such a visibility flag from a pixel's region and distance.
 */
#include "render/anti_alias.h"

#include <algorithm>
#include <cmath>

namespace kel {

// The first N entries serve a mode of N samples. Entries 78 and 79 repeat 74 and 75.
const std::array<TSampleOffset, kSampleOffsetCount> kSampleOffsets{{
    {0, 0}, {-0.4, -0.4}, {-0.4, 0.4}, {0.4, -0.4}, {0.4, 0.4}, {0, -0.4}, {0, 0.4}, {-0.4, 0},
    {0.4, 0}, {0.2, 0.2}, {-0.2, -0.2}, {-0.2, 0.2}, {0.2, -0.2}, {0.2, 0.55}, {-0.2, -0.55}, {-0.2, 0.55},
    {0.2, -0.55}, {0.55, 0.2}, {-0.55, -0.2}, {-0.55, 0.2}, {0.55, -0.2}, {0, 0.2}, {0, -0.2}, {0.2, 0},
    {-0.2, 0}, {0.4, 0.25}, {-0.4, -0.25}, {-0.25, 0.4}, {0.25, -0.4}, {0.25, 0.4}, {-0.25, -0.4}, {-0.4, 0.25},
    {0.4, -0.25}, {0.1, 0.1}, {-0.1, -0.1}, {-0.1, 0.1}, {0.1, -0.1}, {0.3, 0.1}, {-0.3, -0.1}, {-0.1, 0.3},
    {0.1, -0.3}, {0.1, 0.3}, {-0.1, -0.3}, {-0.3, 0.1}, {0.3, -0.1}, {0.55, 0}, {-0.55, 0}, {0, 0.55},
    {0, -0.55}, {-0.18, 0.12}, {0.18, -0.12}, {0.12, 0.18}, {-0.12, -0.18}, {-0.15, 0.37}, {0.15, -0.37}, {0.37, 0.15},
    {-0.37, -0.15}, {-0.23, 0.27}, {0.23, -0.27}, {0.27, 0.23}, {-0.27, -0.23}, {-0.04, 0.14}, {0.04, -0.14}, {0.14, 0.04},
    {-0.14, -0.04}, {-0.04, 0.47}, {0.04, -0.47}, {0.47, 0.04}, {-0.47, -0.04}, {-0.42, 0.12}, {0.42, -0.12}, {0.12, 0.42},
    {-0.12, -0.42}, {-0.08, 0.22}, {0.08, -0.22}, {0.22, 0.08}, {-0.22, -0.08}, {-0.08, 0.22}, {0.08, -0.22}, {0.22, -0.08},
    {-0.22, 0.08}, {-0.08, 0.02}, {0.08, -0.02}, {0.02, 0.08}, {-0.02, -0.08}, {-0.32, 0.33}, {0.32, -0.33}, {0.33, 0.32},
    {-0.33, -0.32}, {-0.14, 0.48}, {0.14, -0.48}, {0.48, 0.14}, {-0.48, -0.14}, {-0.32, 0.18}, {0.32, -0.18}, {0.18, 0.32},
    {-0.18, -0.32},
}};

namespace {

// Clamping before the cast keeps a value just outside 0 to 255 from wrapping around.
uint8_t roundChannel(double v) {
    const long r = std::lround(v);
    return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
}

}  // namespace

void TSampleAccumulator::add(TColorRec c, bool visible) {
    const double v[3] = {static_cast<double>(c.R), static_cast<double>(c.G), static_cast<double>(c.B)};
    const double n = Taken + 1;
    for (int i = 0; i < 3; ++i) {
        const double old = Mean[i];
        Mean[i] = old + (v[i] - old) / n;
        // One factor uses the old mean and the other the new, which yields the exact sum of
        // squared deviations without storing samples. For 100 then 110 the mean goes from 100 to
        // 105 and Dev becomes 10 * 5 = 50. The first sample adds nothing, as its new mean equals
        // the value.
        Dev[i] += (v[i] - old) * (v[i] - Mean[i]);
        if (visible) Visible[i] += v[i];
    }
    ++Taken;
    if (visible) ++VisibleCount;
}

bool TSampleAccumulator::settled(int minBeforeTest, double threshold) const {
    const int k = Taken - 1;
    // Dev / k² approximates the squared error of the mean, so noisy pixels need more samples. With
    // minBeforeTest 3 and threshold 2.5, the first possible stop is after five samples: k = 4, and
    // the three sums must total less than 40. A uniform pixel stops there at once.
    return k > minBeforeTest && static_cast<double>(k) * k * threshold > Dev[0] + Dev[1] + Dev[2];
}

TColorRec TSampleAccumulator::mean() const {
    return MakeColor(roundChannel(Mean[0]), roundChannel(Mean[1]), roundChannel(Mean[2]));
}

TColorRec TSampleAccumulator::visibleMean() const {
    // Also avoids dividing by zero.
    if (VisibleCount == 0) return TColorRec{};
    // Divides by the visible count, not Taken, so hidden samples do not tint the colour; their
    // share shows only in alpha.
    return MakeColor(roundChannel(Visible[0] / VisibleCount), roundChannel(Visible[1] / VisibleCount),
                     roundChannel(Visible[2] / VisibleCount));
}

uint8_t TSampleAccumulator::alpha() const {
    // With 2 of 5 samples visible this gives 102. The floating-point 255.0 keeps the division from
    // truncating.
    return Taken == 0 ? 0 : roundChannel(255.0 * VisibleCount / Taken);
}

bool SampleVisible(const TPixelRec& p, const std::array<bool, 3>& showRegions, double step, double bndThickness) {
    switch (pixelKind(p)) {
    case TPixelKind::Trapped: return true;
    // The boundary band belongs to the escaped and attracted regions only: an In Set
    // pixel's DistF is a negative marker, not a distance.
    case TPixelKind::InSet: return showRegions[0];
    // A hidden region still shows where the distance is below the band width: step 0.01 and
    // thickness 2 show samples with DistF under 0.02.
    case TPixelKind::Escaped: return showRegions[1] || step * bndThickness > p.DistF;
    case TPixelKind::Interior: return showRegions[2] || step * bndThickness > p.DistF;
    }
    return true;
}

}  // namespace kel
