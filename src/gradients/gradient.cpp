/*
 * Edits a gradient held as a list of nodes and renders it into a colour table. Nodes stay ordered
 * by Pos, normally from 0 to 1, and the inserting methods rely on that order for their binary
 * searches. A node's settings shape the segment from it to the next node, while Ghost also mixes
 * in the neighbouring segments. sampleInto works on a copy, brings its derived fields up to date,
 * then finds the segment, shapes the fraction and blends for each table entry. TFGradient holds
 * such a table and fills it only on Refresh.
 */
#include "gradients/gradient.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace kel {

// Indexed by Interp, so the order must match the case numbers in InterpShape: entry 5, "Step", is
// case 5, and entry 0 falls to its default.
const char* const kInterpNames[kInterpCount] = {
    "Linear", "Sine",   "Absin+", "Absin-", "Plateau", "Step",    "Step3",   "Step4",  "Step8",
    "Altstep", "Altsin", "Altsaw", "Zigzag", "Zigzag2", "Zigzag3", "2Sines", "Ripple", "Folds"};

// Indexed by ColorMode, in the order of the cases in hueBlend.
const char* const kColorModeNames[kColorModeCount] = {"RGB", "Hue<", "Hue>", "Hue+", "Hue-"};

namespace {

constexpr double kPi = std::numbers::pi;

// Rounds half to even, like every rounding in the gradient formulas.
long roundi(double x) noexcept { return std::lrint(x); }

int clampByte(long v) noexcept { return static_cast<int>(std::clamp(v, 0L, 255L)); }

bool isOdd(long v) noexcept { return (v & 1) != 0; }

// a at x = 1, b at x = 0. Blue rounds the other way, as the stored tables always did.
TColorRec plainBlend(TColorRec a, TColorRec b, double x) noexcept {
    if (!std::isfinite(x)) x = 0;
    // The weight becomes fixed point with 256 as one. The clamp keeps the rounding and the
    // products below well inside the range of long.
    const long c = roundi(std::clamp(x, -16.0, 16.0) * 256.0);
    const long r = b.R + ((c * (a.R - b.R)) >> 8);
    const long g = b.G + ((c * (a.G - b.G)) >> 8);
    // Adding 255 turns the shift into a ceiling, and subtracting a ceiling lands on the same value
    // as adding the floor. With b 255, a 0 and c 128, this gives 255 - 128 = 127, as red and green
    // do.
    const long bl = b.B - ((c * (b.B - a.B) + 255) >> 8);
    return MakeColor(clampByte(r), clampByte(g), clampByte(bl));
}

// Fold with period 512: 256..511 run back down, negatives reflect.
int foldChannel(int v) noexcept { return (v & 256) ? 255 - (v & 255) : (v & 255); }

// Adds a hump of up to 255 times the modifier to each channel. The sine is zero at fractions 0 and
// 1, so the node colours themselves stay put. Overshoot folds back instead of saturating: 200 +
// 100 = 300 becomes 211.
TColorRec modify(TColorRec c, const TGradNode& x, double frac) noexcept {
    const double s = std::sin(kPi * frac);
    const double w = 255.0 * s * s;
    auto add = [w](int v, float mod) {
        const double m = std::clamp(static_cast<double>(mod), -double(kMaxMod), double(kMaxMod));
        return foldChannel(v + static_cast<int>(roundi(w * m)));
    };
    return MakeColor(add(c.R, x.ModR), add(c.G, x.ModG), add(c.B, x.ModB));
}

// Moves y's hue by a full turn where needed so that a straight blend from x's hue runs the wanted
// way round. HSVToRGB wraps what leaves 0..360. Hue, Sat and Val must have been filled by
// updateDerived.
TColorRec hueBlend(const TGradNode& x, const TGradNode& y, double frac) noexcept {
    const double h1 = x.Hue;
    double h2 = y.Hue;
    switch (x.ColorMode) {
        case 1:  // shortest way round
            // From 350 to 10, the second hue becomes 370, so the blend covers 20 degrees through
            // red instead of 340.
            if (h1 + 180 < h2)
                h2 -= 360;
            else if (h2 < h1 - 180)
                h2 += 360;
            break;
        case 2:  // longest way round
            // Equal hues also land here and make one full turn. From 10 to 50, the second test
            // turns 50 into -310.
            if (h1 - 180 < h2 && h2 <= h1)
                h2 += 360;
            else if (h1 <= h2 && h2 < h1 + 180)
                h2 -= 360;
            break;
        case 3:
            if (h1 > h2) h2 += 360;
            break;
        case 4:
            if (h1 < h2) h2 -= 360;
            break;
        default:
            break;
    }
    return HSVToRGB(h1 + (h2 - h1) * frac, x.Sat + (y.Sat - x.Sat) * frac,
                    x.Val + (y.Val - x.Val) * frac);
}

// A mode outside the known range counts as RGB.
bool isHueMode(const TGradNode& n) noexcept { return n.ColorMode >= 1 && n.ColorMode < kColorModeCount; }

// Repetition by Freq, the Interp shape, then the Amount blend.
double shapeFrac(const TGradNode& x, double y) noexcept {
    const long n = std::clamp<long>(x.Freq, -kMaxFreq, kMaxFreq);
    double z;
    // Negative Freq repeats the ramp 1 - n times, jumping back to 0 after each. Rounding yp -
    // 0.499999 acts as a floor that still puts whole numbers on their own step.
    if (n < 0) {
        const double yp = y * static_cast<double>(1 - n);
        z = yp - static_cast<double>(roundi(yp - 0.499999));
    } else {
        // Otherwise the ramp runs to and fro over 2n + 1 legs, with odd legs reversed. The odd
        // number of legs makes it end at 1. With n = 1 and y = 0.4, yp is 1.2 on leg 1, so z is
        // 0.8.
        const double yp = y * static_cast<double>(2 * n + 1);
        const long e = roundi(yp - 0.499999);
        z = isOdd(e) ? static_cast<double>(e + 1) - yp : yp - static_cast<double>(e);
    }
    z = InterpShape(x.Interp, z);
    // Amount 0 leaves the plain fraction, 1 gives the full shape.
    return y + (z - y) * static_cast<double>(x.Amount);
}

// The colour of the segment from x to y at a shaped fraction, with x's modifiers.
TColorRec segmentColor(const TGradNode& x, const TGradNode& y, double frac) noexcept {
    // plainBlend takes the colour for fraction 1 first, hence y before x.
    TColorRec c = isHueMode(x) ? hueBlend(x, y, frac) : plainBlend(y.Color, x.Color, frac);
    if (x.HasMods) c = modify(c, x, frac);
    return c;
}

// Finds the power that sends mid to one half: 0.5 gives 1, and 0.25 gives 0.5, since the root of
// 0.25 is 0.5. The clamp keeps the logarithm away from 0 and from a zero divisor at 1.
double midExponent(float mid) noexcept {
    const double m = std::clamp(static_cast<double>(mid), 0.001, 0.999);
    return std::log(0.5) / std::log(m);
}

double applyMid(double f, double exponent) noexcept { return f > 0 ? std::pow(f, exponent) : f; }

double spanFrac(double t, double from, double to) noexcept {
    const double span = to - from;
    // Two nodes at the same place have no span; the fraction 1 picks the later one and avoids
    // dividing by zero.
    if (!(span > 0)) return 1.0;
    return std::clamp((t - from) / span, 0.0, 1.0);
}

// Infinities of either sign become 0, not the nearest end.
double clampPos(float p) noexcept { return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f; }

}  // namespace

void RGBToHSV(TColorRec c, float& hue, float& sat, float& val) noexcept {
    const int r = c.R, g = c.G, b = c.B;
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    val = static_cast<float>(mx / 255.0);
    // Greys, black included, have no hue; leaving here also avoids dividing by zero below.
    if (mx == mn) {
        hue = 0;
        sat = 0;
        return;
    }
    const double d = mx - mn;
    sat = static_cast<float>(d / mx);
    double h;
    if (mx == r)
        h = 60.0 * (g - b) / d;
    else if (mx == g)
        h = 120.0 + 60.0 * (b - r) / d;
    else
        h = 240.0 + 60.0 * (r - g) / d;
    // Reds leaning to blue come out negative: (255, 0, 128) gives about -30, stored as about 330.
    if (h < 0) h += 360.0;
    hue = static_cast<float>(h);
}

TColorRec HSVToRGB(double hue, double sat, double val) noexcept {
    if (!std::isfinite(hue)) hue = 0;
    if (!std::isfinite(sat)) sat = 0;
    if (!std::isfinite(val)) val = 0;
    // Exactly 360 is left alone and handled as sector 6 below.
    if (hue < 0 || hue > 360) {
        hue = std::fmod(hue, 360.0);
        if (hue < 0) hue += 360.0;
    }
    auto chan = [](double v) { return clampByte(roundi(std::clamp(v, -1.0, 2.0) * 255.0)); };
    const int v = chan(val);
    if (sat < 1e-4) return MakeColor(v, v, v);
    // The sector is taken from the hue rounded to tenths of a degree, so 59.96 already counts as
    // sector 1. Its t would then be slightly negative, which the next test lifts to 0.
    const long sector = roundi(10.0 * hue) / 600;
    double t = hue / 60.0 - static_cast<double>(sector);
    if (t < 0) t = 0;
    // p is the lowest channel, q falls across the sector and u rises; the switch deals them out to
    // red, green and blue.
    const int p = chan(val * (1 - sat));
    const int q = chan(val * (1 - sat * t));
    const int u = chan(val * (1 - sat * (1 - t)));
    switch (sector) {
        case 0:
        case 6:
            return MakeColor(v, u, p);
        case 1:
            return MakeColor(q, v, p);
        case 2:
            return MakeColor(p, v, u);
        case 3:
            return MakeColor(p, q, v);
        case 4:
            return MakeColor(u, p, v);
        case 5:
            return MakeColor(v, p, q);
        default:
            return MakeColor(0, 0, 0);
    }
}

// Bends a fraction in 0..1. Each shape sends 0 to 0 and 1 to 1, apart from tiny rounding, so a
// segment still starts and ends on its node colours. Unknown numbers act as linear.
double InterpShape(int interp, double x) noexcept {
    switch (interp) {
        case 1: {
            const double s = std::sin(x * kPi / 2);
            return s * s;
        }
        case 2:
            return std::sin(x * kPi / 2);
        case 3:
            return 1 - std::cos(x * kPi / 2);
        case 4:
            return 0.5 * std::pow(2 * x - 1, 5) + 0.5;
        case 5:
            return x >= 0.5 ? 1.0 : 0.0;
        case 6:
            // Three levels, changing near 0.25 and 0.75. The factor just under 2 keeps ties away
            // from the rounding.
            return static_cast<double>(roundi(1.9999 * x)) * 0.5;
        case 7:
            return static_cast<double>(roundi(2.9999 * x)) * 0.333333;
        case 8:
            // Eight steps of equal width with values 0/7 to 7/7. At x = 1 the rounded value is
            // 7.4999, so it stays on step 7.
            return static_cast<double>(roundi(7.9999 * x - 0.499999)) / 7;
        case 9:
            // Four levels taken out of order: 0, 2/3, 1/3, 1.
            switch (roundi(2.9999 * x)) {
                case 0:
                    return 0;
                case 1:
                    return 0.666667;
                case 2:
                    return 0.333333;
                default:
                    return 1;
            }
        case 10:
            return x >= 0.5 ? std::sin(2 * kPi * x) + 1 : std::sin(2 * kPi * x);
        case 11:
            return 2 * x > 1 ? 2 * x - 1 : 2 * x;
        case 12:
            // The middle half runs backwards, with jumps at its borders: 0.2 stays 0.2 but 0.3
            // becomes 0.7. The next two cases do the same with more and narrower bands.
            return isOdd(roundi(1.9999 * x)) ? 1 - x : x;
        case 13:
            return isOdd(roundi(3.9999 * x)) ? 1 - x : x;
        case 14:
            return isOdd(roundi(5.9999 * x)) ? 1 - x : x;
        case 15:
            return std::sin(x * kPi / 2) + 0.5 * std::sin(2 * kPi * x);
        case 16:
            return 0.5 * (1 - std::cos(5 * kPi * x) * std::abs(std::cos(kPi * x)));
        case 17: {
            const float b = static_cast<float>(std::sin(kPi * x) * std::sin(3 * kPi * x));
            return x + 0.45 * static_cast<double>(b) * static_cast<double>(b);
        }
        default:
            return x;
    }
}

// Leaves position, colour and the HSV values alone. HasMods travels with the three modifiers, so
// the flag keeps matching them.
void TGradNode::copySettingsFrom(const TGradNode& other) noexcept {
    Mid = other.Mid;
    Ghost = other.Ghost;
    Amount = other.Amount;
    ModR = other.ModR;
    ModG = other.ModG;
    ModB = other.ModB;
    Freq = other.Freq;
    Interp = other.Interp;
    ColorMode = other.ColorMode;
    HasMods = other.HasMods;
}

namespace {

TGradNode plainNode(TColorRec color, float pos) {
    TGradNode n;
    n.Pos = pos;
    n.Color = color;
    return n;
}

}  // namespace

TGradientSrc::TGradientSrc() {
    m_nodes.reserve(4);
    m_nodes.push_back(plainNode(MakeColor(255, 255, 255), 0));
    m_nodes.push_back(plainNode(MakeColor(63, 63, 63), 1));
}

// Switching on drops the hue modes for good; switching off doesn't bring them back.
void TGradientSrc::setCompact(bool on) noexcept {
    m_compact = on;
    if (on)
        for (auto& n : m_nodes) n.ColorMode = 0;
}

// The first colour goes to the right end, at 1, and the second to the left, at 0.
void TGradientSrc::setTwoColors(TColorRec first, TColorRec second) {
    m_nodes.clear();
    m_nodes.push_back(plainNode(second, 0));
    m_nodes.push_back(plainNode(first, 1));
}

void TGradientSrc::setTwoColorsShaped(int freq, float amount, float mid, TColorRec first,
                                      TColorRec second) {
    setTwoColors(first, second);
    // Only the left node gets the settings, since it governs the single segment.
    m_nodes[0].Freq = std::clamp(freq, -kMaxFreq, kMaxFreq);
    m_nodes[0].Amount = amount;
    m_nodes[0].Mid = mid;
}

void TGradientSrc::resetWhite(int n) {
    // At least two nodes, which also keeps the divisor n - 1 above zero.
    n = std::clamp(n, 2, kMaxGradientNodes);
    m_nodes.assign(static_cast<std::size_t>(n), plainNode(MakeColor(255, 255, 255), 0));
    for (int i = 0; i < n; ++i) m_nodes[static_cast<std::size_t>(i)].Pos = static_cast<float>(i) / (n - 1);
}

// Returns the new node's index, or -1 when the list is full or the position is NaN. A node sharing
// its position with others goes after them, so one added at 1 becomes the last.
int TGradientSrc::addNode(TColorRec color, float pos) {
    if (count() >= kMaxGradientNodes || std::isnan(pos)) return -1;
    const float p = static_cast<float>(clampPos(pos));
    auto it = std::upper_bound(m_nodes.begin(), m_nodes.end(), p,
                               [](float v, const TGradNode& n) { return v < n.Pos; });
    it = m_nodes.insert(it, plainNode(color, p));
    return static_cast<int>(it - m_nodes.begin());
}

int TGradientSrc::insertNodeRecord(const TGradNode& n) {
    // A record at either end replaces the end node instead of adding one, and so works on a full
    // list too. NaN fails both comparisons and is refused further down.
    if (n.Pos < 1e-4f) {
        m_nodes.front() = n;
        return 0;
    }
    if (n.Pos > 0.9999f) {
        m_nodes.back() = n;
        return count() - 1;
    }
    if (count() >= kMaxGradientNodes || std::isnan(n.Pos)) return -1;
    auto it = std::upper_bound(m_nodes.begin(), m_nodes.end(), n.Pos,
                               [](float v, const TGradNode& x) { return v < x.Pos; });
    it = m_nodes.insert(it, n);
    return static_cast<int>(it - m_nodes.begin());
}

// Returns the index after the move, because the node may pass others. Callers must go on with that
// index.
int TGradientSrc::setNodePos(int index, float pos) {
    if (index < 0 || index >= count() || std::isnan(pos)) return index;
    TGradNode n = m_nodes[static_cast<std::size_t>(index)];
    const bool right = pos > n.Pos;
    n.Pos = static_cast<float>(clampPos(pos));
    m_nodes.erase(m_nodes.begin() + index);
    auto cmp = [](const TGradNode& a, const TGradNode& b) { return a.Pos < b.Pos; };
    // On a tie the node lands beyond its equals in the direction of travel: after them when moving
    // right, before them when moving left.
    auto it = right ? std::upper_bound(m_nodes.begin(), m_nodes.end(), n, cmp)
                    : std::lower_bound(m_nodes.begin(), m_nodes.end(), n, cmp);
    it = m_nodes.insert(it, n);
    return static_cast<int>(it - m_nodes.begin());
}

// Moves node `to` while `from` stays fixed, and scales the nodes between them in proportion. With
// the anchor at 0 and `to` going from 0.4 to 0.8, a node at 0.1 moves to 0.2.
void TGradientSrc::moveNodeRescale(int from, int to, float pos) {
    if (from == to || from < 0 || to < 0 || from >= count() || to >= count() || std::isnan(pos)) return;
    auto P = [this](int i) -> float& { return m_nodes[static_cast<std::size_t>(i)].Pos; };
    const double anchor = P(from);
    const double old = P(to);
    double p = clampPos(pos);
    if (from < to) {
        if (to + 1 < count()) p = std::min(p, static_cast<double>(P(to + 1)) - 0.001);
        // The anchor limit comes last, so it wins when the next node is closer than 0.001 and the
        // order of the two nodes survives.
        p = std::max(p, anchor);
    } else {
        if (to > 0) p = std::max(p, static_cast<double>(P(to - 1)) + 0.001);
        p = std::min(p, anchor);
    }
    const double denom = old - anchor;
    const int lo = std::min(from, to) + 1, hi = std::max(from, to);
    for (int k = lo; k < hi; ++k) {
        // With no distance to scale, the nodes between go straight to the new position.
        const double scaled = denom != 0 ? anchor + (P(k) - anchor) * (p - anchor) / denom : p;
        P(k) = static_cast<float>(scaled);
    }
    P(to) = static_cast<float>(p);
}

// Refuses to go below two nodes. When an end node goes, its neighbour is pulled out to 0 or 1, so
// the full range stays covered.
bool TGradientSrc::deleteNode(int index) {
    if (count() <= 2 || index < 0 || index >= count()) return false;
    const bool last = index == count() - 1;
    m_nodes.erase(m_nodes.begin() + index);
    if (index == 0) m_nodes.front().Pos = 0;
    if (last) m_nodes.back().Pos = 1;
    return true;
}

// Removes the node together with the segment it starts (the last node: the segment
// ending at it) and stretches the rest back over 0..1.
bool TGradientSrc::deleteNodeCloseGap(int index) {
    if (count() <= 2 || index < 0 || index >= count()) return false;
    const int n = count();
    const bool last = index == n - 1;
    const double gapStart = last ? m_nodes[static_cast<std::size_t>(n - 2)].Pos
                                 : m_nodes[static_cast<std::size_t>(index)].Pos;
    const double gapEnd = last ? m_nodes[static_cast<std::size_t>(n - 1)].Pos
                               : m_nodes[static_cast<std::size_t>(index + 1)].Pos;
    const double w = gapEnd - gapStart;
    // The width left without the gap. Removing index 1 from 0, 0.2, 0.6, 1 takes away 0.4 and
    // keeps 0.6, so the node at 0.6 ends at 0.2 / 0.6, about 0.333.
    const double keep = m_nodes.back().Pos - m_nodes.front().Pos - w;
    // When almost nothing would remain to stretch, a plain delete avoids the division by a width
    // near zero.
    if (!(keep > 1e-6)) return deleteNode(index);
    m_nodes.erase(m_nodes.begin() + index);
    const double base = m_nodes.front().Pos;
    for (auto& nd : m_nodes) {
        double p = nd.Pos;
        if (p >= gapEnd && !last) p -= w;
        nd.Pos = static_cast<float>(std::clamp((p - base) / keep, 0.0, 1.0));
    }
    m_nodes.front().Pos = 0;
    m_nodes.back().Pos = 1;
    return true;
}

void TGradientSrc::sortNodes() {
    // Must be stable: nodes at one position form a hard colour edge, and swapping them would
    // change its sides.
    std::stable_sort(m_nodes.begin(), m_nodes.end(),
                     [](const TGradNode& a, const TGradNode& b) { return a.Pos < b.Pos; });
}

namespace {

// Positions of the remaining nodes stretched to 0..1.
void rescaleToUnit(std::vector<TGradNode>& nodes) {
    const double lo = nodes.front().Pos;
    const double span = nodes.back().Pos - lo;
    const double n1 = static_cast<double>(nodes.size() - 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Nodes all at one place can't be stretched, so they are spread evenly. The divisor needs
        // at least two nodes, which both trim methods make sure of.
        nodes[i].Pos = span > 1e-9 ? static_cast<float>(std::clamp((nodes[i].Pos - lo) / span, 0.0, 1.0))
                                   : static_cast<float>(static_cast<double>(i) / n1);
    }
    nodes.front().Pos = 0;
    nodes.back().Pos = 1;
}

}  // namespace

bool TGradientSrc::trimLeft(int index) {
    // Node `index` becomes the first; the upper limit leaves at least two.
    if (index <= 0 || index > count() - 2) return false;
    m_nodes.erase(m_nodes.begin(), m_nodes.begin() + index);
    rescaleToUnit(m_nodes);
    return true;
}

bool TGradientSrc::trimRight(int index) {
    if (index < 1 || index >= count() - 1) return false;
    m_nodes.erase(m_nodes.begin() + index + 1, m_nodes.end());
    rescaleToUnit(m_nodes);
    return true;
}

// Takes the nodes only; the compact setting of this gradient stays.
void TGradientSrc::copyFrom(const TGradientSrc& other) { m_nodes = other.m_nodes; }

void TGradientSrc::equaliseSpacing() {
    const int n = count();
    for (int i = 1; i < n - 1; ++i) m_nodes[static_cast<std::size_t>(i)].Pos = static_cast<float>(i) / (n - 1);
}

// Unlike copySettingsFrom, this leaves each node's colour modifiers and HasMods as they were.
void TGradientSrc::copyNodeTypeToAll(int index) {
    if (index < 0 || index >= count()) return;
    const TGradNode src = m_nodes[static_cast<std::size_t>(index)];
    for (auto& n : m_nodes) {
        n.Mid = src.Mid;
        n.Ghost = src.Ghost;
        n.Amount = src.Amount;
        n.Freq = src.Freq;
        n.Interp = src.Interp;
        n.ColorMode = src.ColorMode;
    }
}

void TGradientSrc::inheritSettings(int index) {
    if (index < 1 || index >= count()) return;
    m_nodes[static_cast<std::size_t>(index)].copySettingsFrom(m_nodes[static_cast<std::size_t>(index - 1)]);
}

void TGradientSrc::reverseColors() {
    for (int i = 0, j = count() - 1; i < j; ++i, --j) {
        auto& a = m_nodes[static_cast<std::size_t>(i)];
        auto& b = m_nodes[static_cast<std::size_t>(j)];
        std::swap(a.Color, b.Color);
        // The HSV values move with their colour, so they still describe it.
        std::swap(a.Hue, b.Hue);
        std::swap(a.Sat, b.Sat);
        std::swap(a.Val, b.Val);
    }
}

void TGradientSrc::mirrorPositions() {
    const int n = count();
    // The old positions are needed because the loop overwrites values it reads later. 0, 0.2, 0.7,
    // 1 becomes 0, 0.3, 0.8, 1; the end nodes aren't touched.
    std::vector<float> old(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) old[static_cast<std::size_t>(i)] = m_nodes[static_cast<std::size_t>(i)].Pos;
    for (int i = 0; i <= n - 3; ++i)
        m_nodes[static_cast<std::size_t>(i + 1)].Pos = 1.0f - old[static_cast<std::size_t>(n - 2 - i)];
}

void TGradientSrc::reverseSettings() {
    const int n = count();
    // Settings belong to segments, and n nodes start only n - 1 of them, so the last node takes no
    // part in the swap.
    for (int i = 0, j = n - 2; i < j; ++i, --j) {
        auto& a = m_nodes[static_cast<std::size_t>(i)];
        auto& b = m_nodes[static_cast<std::size_t>(j)];
        const TGradNode tmp = a;
        a.copySettingsFrom(b);
        b.copySettingsFrom(tmp);
    }
    for (int i = 0; i < n - 1; ++i) {
        auto& a = m_nodes[static_cast<std::size_t>(i)];
        // Seen from the other side, a midpoint at 0.3 lies at 0.7.
        a.Mid = 1.0f - a.Mid;
    }
}

// The three steps change separate fields: colours, positions and settings.
void TGradientSrc::reverseGradient() {
    reverseColors();
    mirrorPositions();
    reverseSettings();
}

void TGradientSrc::shuffleColors(TGradientRandom& rng) {
    const int n = count();
    std::uniform_int_distribution<int> pick(0, n - 1);
    // Random swaps only rearrange the colours, so none is lost or doubled. Picking the same node
    // twice does nothing.
    for (int k = 0; k < 3 * n + 1; ++k) {
        auto& a = m_nodes[static_cast<std::size_t>(pick(rng))];
        auto& b = m_nodes[static_cast<std::size_t>(pick(rng))];
        std::swap(a.Color, b.Color);
        std::swap(a.Hue, b.Hue);
        std::swap(a.Sat, b.Sat);
        std::swap(a.Val, b.Val);
    }
}

// Strength pulls towards even spacing: 0 gives fully random positions and 100 gives equal steps.
// The end nodes stay.
void TGradientSrc::randomisePositions(double strength, TGradientRandom& rng) {
    const int n = count();
    if (n <= 2) return;
    const double s = std::clamp(strength, 0.0, 100.0) / 100.0;
    std::uniform_real_distribution<double> u(0.001, 0.999);
    std::vector<double> pos(static_cast<std::size_t>(n - 2));
    for (auto& p : pos) p = u(rng);
    // Sorted so that the nodes keep their order; mixing two rising sequences gives a rising one.
    std::sort(pos.begin(), pos.end());
    for (int i = 1; i < n - 1; ++i) {
        const double even = static_cast<double>(i) / (n - 1);
        m_nodes[static_cast<std::size_t>(i)].Pos =
            static_cast<float>((1 - s) * pos[static_cast<std::size_t>(i - 1)] + s * even);
    }
}

bool TGradientSrc::usesColorModes() const noexcept {
    return std::any_of(m_nodes.begin(), m_nodes.end(), [](const TGradNode& n) { return n.ColorMode >= 1; });
}

bool TGradientSrc::isPlain() const noexcept {
    for (std::size_t i = 0; i + 1 < m_nodes.size(); ++i) {
        const auto& n = m_nodes[i];
        if (std::abs(n.Mid - 0.5f) > 5e-4f || n.Freq != 0 || n.Ghost != 0 || n.Amount < 0.99999f ||
            n.hasModifiers() || n.ColorMode != 0)
            return false;
    }
    return true;
}

// Must run after edits to colours or modifiers and before blending. HSV is filled for all nodes as
// soon as one uses a hue mode, because a blend also reads the node at the far end; otherwise the
// old values stay.
void TGradientSrc::updateDerived() noexcept {
    const bool hsv = usesColorModes();
    for (auto& n : m_nodes) {
        n.HasMods = n.hasModifiers() ? 1 : 0;
        if (hsv) RGBToHSV(n.Color, n.Hue, n.Sat, n.Val);
    }
}

void TGradientSrc::sampleInto(TColorRec* table, int size) const {
    if (table == nullptr || size <= 0) return;
    // The copy leaves this const source untouched while the derived fields are refreshed.
    TGradientSrc work(*this);
    work.updateDerived();
    const auto& nd = work.m_nodes;
    const int n = work.count();
    if (n < 2) {
        std::fill(table, table + size, n == 1 ? nd[0].Color : TColorRec{});
        return;
    }
    // Index of the node at the right of the current segment. It only moves forward, since t rises
    // with k, so the nodes are passed once for the whole table.
    int s = 1;
    for (int k = 0; k < size; ++k) {
        // The first entry falls on 0 and the last on 1.
        const double t = size > 1 ? static_cast<double>(k) / (size - 1) : 0.0;
        while (s < n - 1 && nd[static_cast<std::size_t>(s)].Pos < t) ++s;
        const TGradNode& S = nd[static_cast<std::size_t>(s)];
        const TGradNode& L = nd[static_cast<std::size_t>(s - 1)];
        // S and L bound the segment, P comes before L and Q after S. In the first segment P is L
        // itself; in the last one Q is null.
        const TGradNode& P = nd[static_cast<std::size_t>(s >= 2 ? s - 2 : s - 1)];
        const TGradNode* Q = s + 1 < n ? &nd[static_cast<std::size_t>(s + 1)] : nullptr;

        const double midL = midExponent(L.Mid);
        const double f = applyMid(spanFrac(t, L.Pos, S.Pos), midL);
        const double o = shapeFrac(L, f);

        TColorRec a, b;
        if (isHueMode(L)) {
            // Both ends get the finished hue colour, so without ghosts the final blend returns it
            // unchanged.
            a = b = hueBlend(L, S, o);
        } else {
            a = L.Color;
            b = S.Color;
        }
        // Colours the stretch P to S as if L were absent and mixes it into the right end by L's
        // Ghost. It reaches S's colour at S, so the node's own colour still holds there.
        if (L.Ghost > 0) {
            const double fP = applyMid(spanFrac(t, P.Pos, S.Pos), midExponent(P.Mid));
            const TColorRec g = segmentColor(P, S, shapeFrac(P, fP));
            b = plainBlend(g, b, L.Ghost);
        }
        // The mirror case: L to Q as if S were absent, mixed into the left end. Without a Q, L's
        // flat colour stands in.
        if (S.Ghost > 0) {
            TColorRec d = L.Color;
            if (Q) {
                const double fQ = applyMid(spanFrac(t, L.Pos, Q->Pos), midL);
                d = segmentColor(L, *Q, shapeFrac(L, fQ));
            }
            a = plainBlend(d, a, S.Ghost);
        }
        TColorRec c = plainBlend(b, a, o);
        // Modifiers come last, on top of the ghosts, and vanish at both ends of the segment.
        if (L.HasMods) c = modify(c, L, o);
        table[k] = c;
    }
}

namespace {

struct TSimplifyPoint {
    double X, R, G, B;
};

double dist2(const TSimplifyPoint& a, const TSimplifyPoint& b) {
    const double dx = a.X - b.X, dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
    return dx * dx + dr * dr + dg * dg + db * db;
}

// Squared distance of p from the segment a..b.
double segmentDist2(const TSimplifyPoint& p, const TSimplifyPoint& a, const TSimplifyPoint& b) {
    const TSimplifyPoint ab{b.X - a.X, b.R - a.R, b.G - a.G, b.B - a.B};
    const TSimplifyPoint ap{p.X - a.X, p.R - a.R, p.G - a.G, p.B - a.B};
    const double len2 = ab.X * ab.X + ab.R * ab.R + ab.G * ab.G + ab.B * ab.B;
    const double dot = ab.X * ap.X + ab.R * ap.R + ab.G * ap.G + ab.B * ap.B;
    // Covers coinciding ends, which would divide by zero, and points that project before a.
    if (len2 <= 0 || dot <= 0) return dist2(p, a);
    if (dot >= len2) return dist2(p, b);
    const double u = dot / len2;
    const TSimplifyPoint proj{a.X + u * ab.X, a.R + u * ab.R, a.G + u * ab.G, a.B + u * ab.B};
    return dist2(p, proj);
}

}  // namespace

// Drops nodes that lie within `tolerance` of a straight line between kept ones. Only position and
// colour are measured; a kept node carries its settings along unchanged.
void TGradientSrc::simplify(TGradientSrc& into, double tolerance) const {
    const int n = count();
    std::vector<TSimplifyPoint> pts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto& nd = m_nodes[static_cast<std::size_t>(i)];
        // Position weighs ten times as much as a channel: a shift of 0.01 counts like 25.5 colour
        // levels.
        pts[static_cast<std::size_t>(i)] = {10.0 * nd.Pos, nd.Color.R / 255.0, nd.Color.G / 255.0,
                                            nd.Color.B / 255.0};
    }
    const double tol2 = tolerance * tolerance;
    std::vector<char> keep(static_cast<std::size_t>(n), 0);
    keep.front() = keep.back() = 1;
    // Explicit stack: a long gradient must not recurse once per node.
    std::vector<std::pair<int, int>> spans{{0, n - 1}};
    while (!spans.empty()) {
        // Copied, not referenced, because pop_back destroys the element.
        const auto [i, j] = spans.back();
        spans.pop_back();
        int best = -1;
        double bestD = -1;
        for (int k = i + 1; k < j; ++k) {
            const double d = segmentDist2(pts[static_cast<std::size_t>(k)], pts[static_cast<std::size_t>(i)],
                                          pts[static_cast<std::size_t>(j)]);
            if (d > bestD) {
                bestD = d;
                best = k;
            }
        }
        // The farthest node is kept and splits the span into two that are checked again. Otherwise
        // every node inside the span is dropped; best stays -1 when there is none.
        if (best >= 0 && bestD > tol2) {
            keep[static_cast<std::size_t>(best)] = 1;
            spans.emplace_back(i, best);
            spans.emplace_back(best, j);
        }
    }
    std::vector<TGradNode> kept;
    kept.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1)));
    for (int i = 0; i < n; ++i)
        if (keep[static_cast<std::size_t>(i)]) kept.push_back(m_nodes[static_cast<std::size_t>(i)]);
    // Built apart and moved at the end, so `into` may be this same gradient.
    TGradientSrc result;
    result.setNodes(std::move(kept));
    into = std::move(result);
}

TFGradient::TFGradient(int size, const TGradientSrc* source)
    : m_size(std::max(size, 2)),
      m_last(static_cast<float>(m_size - 1)),
      m_table(static_cast<std::size_t>(m_size)),
      m_source(source) {}

void TFGradient::Refresh() {
    // Without a source the table keeps its contents. Later edits to the source show only after
    // another call.
    if (m_source) m_source->sampleInto(m_table.data(), m_size);
}

// Returns the new index, or -1 for a null pointer, which is never stored.
int TCustGradientList::add(std::unique_ptr<TGradientSrc> gradient) {
    if (!gradient) return -1;
    m_items.push_back(std::move(gradient));
    return count() - 1;
}

int TCustGradientList::add(const TGradientSrc& gradient) {
    // Stores a copy, so later edits to the caller's gradient don't reach the list.
    return add(std::make_unique<TGradientSrc>(gradient));
}

// Items behind the removed one move down by one index; an index out of range is ignored.
void TCustGradientList::remove(int i) {
    if (i < 0 || i >= count()) return;
    m_items.erase(m_items.begin() + i);
}

}  // namespace kel
