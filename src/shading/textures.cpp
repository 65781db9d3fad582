/*
 * Computes exterior and interior texture values from an angle and a height h. The Prepare
 * functions reset a record and reduce the settings to flags, exponents and function pointers; they
 * must run before the per-point functions, which only read it. The exterior bends the coordinates
 * with one wave and mixes two patterns, while the interior applies turbulence, mirroring and a row
 * shift and then sums octaves. Power curves and clipping are separate steps for the caller.
 */
#include "shading/textures.h"

#include <algorithm>
#include <cmath>

#include "shading/pattern_math.h"

namespace kel {

// The branches meet at p = 0 with exponent 1 and mirror each other: p = 1 gives 2, p = -1 gives
// 0.5. The result is positive for finite p.
double PowerExponent(double p) noexcept { return p >= 0 ? p + 1 : 1 / (1 - p); }

double PowerCurve(double x, double k, bool mid) noexcept {
    // With mid the curve bends around 0.5: x = 0.25 and k = 2 give b = -0.5, c = -0.25 and 0.375.
    // The power is taken of |b| because a negative base with a fractional exponent would give NaN.
    const double b = mid ? 2 * x - 1 : x;
    const double c = std::copysign(std::pow(std::fabs(b), k), b);
    return mid ? (c + 1) / 2 : c;
}

namespace {

inline double sq(double x) { return x * x; }

void rotateBy(double angle, double& h, double& a, double x, double y) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Adds only the displacement, so the whole-cell part of h and a survives the rotation.
    h += (x * c - y * s) - x;
    a += (x * s + y * c) - y;
}

// The fifteen wave types of the exterior texture, by ExtWaveType.
void waveSine1(double w, double& a, double& h) { a += w * std::sin(kPi * h); }
void waveSine4(double w, double& a, double& h) { a += w * std::sin(4 * kPi * h); }
void waveSine8(double w, double& a, double& h) { a += w * std::sin(8 * kPi * h); }
void waveDome(double w, double& a, double& h) { a += w * (1 - sq(1 - std::fabs(std::sin(kPi * h)))); }
void wavePinch(double w, double& a, double& h) {
    const double s = std::sin(kPi * h);
    a += w * s * s * s;
}
void waveTriangle1(double w, double& a, double& h) { a += w * TriangleWave(2 * h); }
void waveTriangle2(double w, double& a, double& h) { a += w * TriangleWave(4 * h); }
void waveSwirl(double w, double& a, double& h) {
    const double x = Wf(h) - 0.5;
    const double y = Wf(a) - 0.5;
    const double r = 4 * (x * x + y * y);
    // r reaches 1 on the circle of radius 0.5 around the cell centre. The rotation angle is 0
    // there, so the swirl joins the untouched surroundings without a seam.
    if (r < 1) rotateBy(2 * w * sq(std::sin(kPi * std::sqrt(r))), h, a, x, y);
}
void waveVortex(double w, double& a, double& h) {
    const double x = Wf(h) - 0.5;
    const double y = Wf(a) - 0.5;
    // The 1e-4 keeps the logarithm finite at the centre. At distance 0.5 the argument is exactly
    // 0.9999 + 0.0001 = 1, so the rotation fades to nothing there.
    const double r = -std::log(3.9996 * (x * x + y * y) + 1e-4);
    if (r > 0) rotateBy(w * r, h, a, x, y);
}
void waveStretch1(double w, double& a, double& h) {
    a -= w * std::sin(kTwoPi * (Wf(a) - 0.5)) * std::fabs(std::cos(kPi * (Wf(h) - 0.5)));
}
void waveStretch2(double w, double& a, double& h) {
    a -= w * std::sin(kTwoPi * (Wf(a) - 0.5)) * std::sin(kTwoPi * (Wf(h) - 0.5));
}
// x and y arrive by value, computed before either coordinate moves, so the change to h does not
// feed into the change to a.
void balloon(double w, double& a, double& h, double x, double y) {
    h -= w * std::sin(kTwoPi * x) * std::fabs(std::cos(kPi * y));
    a -= w * std::sin(kTwoPi * y) * std::fabs(std::cos(kPi * x));
}
void waveBalloon1(double w, double& a, double& h) { balloon(w, a, h, Wf(h) - 0.5, Wf(a) - 0.5); }
void waveBalloon2(double w, double& a, double& h) { balloon(w, a, h, 2 * Wf(h) - 1, 2 * Wf(a) - 1); }
void waveBubble1(double w, double& a, double& h) {
    const double x = 2 * Wf(h) - 1;
    const double y = 2 * Wf(a) - 1;
    const double s = 2 * w * (x * x + y * y + 0.5);
    h += x * s;
    a += y * s;
}
void waveBubble2(double w, double& a, double& h) {
    const double x = 2 * Wf(h) - 1;
    const double y = 2 * Wf(a) - 1;
    const double s = 2 * w * (sq(x * x + y * y) + 0.2);
    h += x * s;
    a += y * s;
}

// The position in this table is the ExtWaveType value, so reordering entries changes existing
// pictures. The range check in PrepareExteriorTexture repeats the size.
constexpr TWaveFn kWaves[15] = {
    waveSine1,    waveSine4,    waveSine8,    waveDome,     wavePinch,    waveTriangle1, waveTriangle2, waveSwirl,
    waveVortex,   waveStretch1, waveStretch2, waveBalloon1, waveBalloon2, waveBubble1,   waveBubble2,
};

bool isSpecialPattern(TPatternFn f) { return f == PatCombicons || f == PatStripeNoise || f == PatStars; }

}  // namespace

void PrepareExteriorTexture(const TExteriorParams& p, bool fibers, int degree, TExtTexture& t) {
    t = TExtTexture{};
    t.Pat1 = PatternFunction(TPatternList::Exterior, p.ExtPat1);
    t.Pat2 = PatternFunction(TPatternList::Exterior, p.ExtPat2);
    // The minimum of 2 also keeps the divisor of `alt` at 1 or more; degree 2 shifts by 0.5,
    // degree 3 by 0.25.
    t.Params.Degree = std::max(2, degree);
    if (p.ExtPatWave != 0 && p.ExtWaveType >= 0 && p.ExtWaveType < 15) {
        t.Wave = kWaves[p.ExtWaveType];
        t.WaveAmount = p.ExtPatWave;
    }
    const double alt = 0.5 / (t.Params.Degree - 1);
    // Near a mix of 1 the first pattern's weight is practically 0, so its evaluation is skipped.
    t.UsePat1 = !(std::fabs(p.ExtMix - 1) <= 1e-4);
    t.UsePat2 = p.ExtMix != 0;
    t.Skew1 = p.ExtSkew1;
    t.Skew2 = p.ExtSkew2;
    t.Shift1 = p.ExtAlt1 ? alt : 0;
    t.Shift2 = p.ExtAlt2 ? alt : 0;
    t.FreqLong = p.ExtFreqLong;
    t.FreqR = p.ExtFreqR;
    t.Mix = p.ExtMix;
    t.Blend = p.ExtBlend;
    t.Flip = p.ExtFlipTexture;
    t.PowerOn = p.ExtPatPower != 0;
    t.PowerK = PowerExponent(p.ExtPatPower);
    t.PowerMid = p.ExtPatPowerMid;

    // Range of the mixed texture, and the clip threshold within it.
    const double m = p.ExtMix;
    // Taking patterns as 0..1, a mix of 1.5 weights them by -0.5 and 1.5, which gives the range
    // -0.5..1.5. A blend beyond 1 in size stretches both ends.
    const double o = std::fabs(p.ExtBlend);
    double low = 0, high = 1;
    if (m > 1) {
        low = 1 - m;
        high = m;
    } else if (m < 0) {
        low = m;
        high = 1 - m;
    }
    if (o > 1) {
        low *= o;
        high *= o;
    }
    t.Clip = p.ExtClip;
    if (fibers) {
        // Maps either sign of the clip onto -1..1: 0.75 and -0.25 both give 0.5, but clip opposite
        // sides.
        t.ClipThreshold = p.ExtClip < 0 ? 2 * p.ExtClip + 1 : 2 * p.ExtClip - 1;
    } else {
        // A negative clip counts down from the top: -0.25 puts the threshold at three quarters of
        // the range.
        const double w = p.ExtClip < 0 ? p.ExtClip + 1 : p.ExtClip;
        t.ClipThreshold = low + (high - low) * w;
    }
}

float ExteriorTexture(const TExtTexture& t, double a, double h) noexcept {
    // The wave moves the local a and h, so it has to come before both patterns are sampled.
    if (t.Wave) t.Wave(t.WaveAmount, a, h);
    double first = 0, second = 0;
    if (t.UsePat1) {
        double p = t.Pat1(a + t.Skew1 * h + t.Shift1, h, t.Params);
        if (t.Flip) p = 1 - p;
        first = (1 - t.Mix) * p;
    }
    if (t.UsePat2) {
        double p = t.Pat2((a + t.Skew2 * h) * t.FreqLong + t.Shift2, h * t.FreqR, t.Params);
        if (t.Flip) p = 1 - p;
        second = t.Mix * p;
    }
    const double sum = first + second;
    // Blend 0 keeps the sum and 1 gives the larger part: 0.3 and 0.4 yield 0.7 or 0.4.
    return static_cast<float>(sum + t.Blend * (std::max(first, second) - sum));
}

double ExtPowerCurve(const TExtTexture& t, double x) noexcept {
    return t.PowerOn ? PowerCurve(x, t.PowerK, t.PowerMid) : x;
}

namespace {
inline bool clipped(const TExtTexture& t, float value) {
    // The sign of Clip picks the side that is cut, and 0 turns clipping off whatever the
    // threshold.
    return (t.Clip > 0 && value < t.ClipThreshold) || (t.Clip < 0 && value > t.ClipThreshold);
}
}  // namespace

bool ExtClipTest(const TExtTexture& t, float& value) noexcept {
    if (!clipped(t, value)) return false;
    value = 0;
    return true;
}

bool ExtClipFlatten(const TExtTexture& t, float& value) noexcept {
    if (!clipped(t, value)) return false;
    // The value at the border equals the threshold, so a flattened area continues the texture
    // without a step.
    value = static_cast<float>(t.ClipThreshold);
    return true;
}

void PreparePatternOctaves(TPatternList list1, TPatternList list2, const TOctaveSettings& s, TPatternOctaves& o) {
    o = TPatternOctaves{};
    o.Pat1 = PatternFunction(list1, s.Pattern1);
    o.Pat2 = PatternFunction(list2, s.Pattern2);
    // PatternOctaves calls both pointers unchecked, so an unknown pattern number must not leave a
    // null here.
    if (!o.Pat1) o.Pat1 = PatRound;
    if (!o.Pat2) o.Pat2 = PatRound;
    o.Params.Degree = std::max(2, s.Degree);
    DecodePatternVariation(s.Variation, o.Params);
    // For a special first pattern the variation holds encoded settings, which must not also act as
    // a sine distortion.
    o.Variation = isSpecialPattern(o.Pat1) ? 0 : s.Variation;
    // Both 3 and -3 give four passes: the basic one and three extra. The sign only selects how
    // rotation is applied.
    o.Passes = std::min(std::abs(s.Octaves), kMaxOctaves) + 1;
    o.RotateAll = s.Octaves < 0;
    o.Rotate = s.Rotate != 0;
    const double r = s.Rotate * (kPi / 180);
    o.RotCos = std::cos(r);
    o.RotSin = std::sin(r);
    o.OctRatio = s.OctRatio;
    o.OctRoughness = s.OctRoughness;
    o.Blend = s.Blend;
    o.Pat2Freq = s.Pat2Freq;
    o.Pat2Amt = s.Pat2Amt;
}

double PatternOctaves(const TPatternOctaves& o, double lon, double lat) noexcept {
    double amp = 1, freq = 1, sum = 0, best = -10;
    for (int i = 0; i < o.Passes; ++i) {
        // The rotated coordinates carry over to later passes. With RotateAll pass i is therefore
        // turned i times; otherwise all passes share one turn.
        if (o.Rotate && (o.RotateAll ? i > 0 : i == 0)) {
            const double nlat = o.RotCos * lat - o.RotSin * lon;
            lon = o.RotSin * lat + o.RotCos * lon;
            lat = nlat;
        }
        double t = o.Pat1(lon * freq, lat * freq, o.Params);
        if (o.Variation != 0) t += (std::sin(kTwoPi * t) - t) * 0.02 * o.Variation;
        // A negative roughness also flips the amplitude's sign on each pass: -0.5 gives 1, -0.5,
        // 0.25.
        if (o.OctRoughness < 0) t = std::fabs(t);
        t *= amp;
        sum += t;
        best = std::max(best, t);
        if (i == 0 && o.Pat2Amt != 0) {
            const double g = std::fabs(o.Pat2Freq);
            double w = o.Pat2(g * lon, g * lat, o.Params);
            if (o.Pat2Freq < 0) w = std::fabs(w);
            sum += w * o.Pat2Amt;
            // Affects only the maximum, since the sum is already updated. With w = 0.25 and an
            // amount of -0.5 the sum gets -0.125, while the maximum sees 0.375.
            if (o.Pat2Amt < 0) w -= 1;
            w *= o.Pat2Amt;
            best = std::max(best, w);
        }
        amp *= o.OctRoughness;
        freq *= o.OctRatio;
    }
    return sum + (best - sum) * o.Blend;
}

void PrepareInteriorTexture(const TInteriorParams& p, int degree, TTurbulenceFn turbulence,
                            const void* turbulenceContext, TIntTexture& t) {
    t = TIntTexture{};
    TOctaveSettings o;
    o.Pattern1 = p.IntPattern1;
    o.Pattern2 = p.IntPattern2;
    o.Octaves = p.IntOctaves;
    o.OctRatio = static_cast<float>(p.IntOctRatio);
    o.OctRoughness = static_cast<float>(p.IntOctRoughness);
    o.Blend = static_cast<float>(p.IntBlend);
    o.Variation = p.IntVariation1;
    o.Rotate = p.IntRotate;
    o.Pat2Freq = static_cast<float>(p.IntPat2Freq);
    o.Pat2Amt = static_cast<float>(p.IntPat2Amt);
    o.Degree = degree;
    PreparePatternOctaves(TPatternList::Interior1, TPatternList::Interior2, o, t.Octaves);
    t.FreqLat = std::fabs(p.IntPatFreqLat);
    t.FreqLong = std::fabs(p.IntPatFreqLong);
    t.Mirror = p.IntPatFreqLong < 0;
    t.Skew = static_cast<float>(p.IntSkew);
    t.Shift = p.IntShift1;
    t.Agate = p.IntAgate;
    // Narrowed before the test for 0, so a power too small for a float leaves the curve off.
    const float power = static_cast<float>(p.IntPatPower);
    t.PowerOn = power != 0;
    t.PowerK = PowerExponent(power);
    t.PowerMid = p.IntPatPowerMid;
    t.Turbulence = turbulence;
    // Only the pointer is kept, so the context must live as long as the texture is used.
    t.TurbulenceContext = turbulenceContext;
}

double InteriorTexture(const TIntTexture& t, double a, double h) noexcept {
    // Turbulence takes h before the angle, the reverse of the wave functions.
    if (t.Turbulence) t.Turbulence(t.TurbulenceContext, h, a);
    double x = Wf(a);
    // Folding 0.75 to 0.25 makes the texture meet itself where the angle wraps.
    if (t.Mirror && x > 0.5) x = 1 - x;
    double lon = t.FreqLong * x;
    // Computed before the half-step below, so the shift of a row does not feed back into its own
    // latitude.
    const double lat = t.FreqLat * (lon * t.Skew + h) * 0.1;
    if (t.Shift && (Flr(lat) & 1) != 0) lon += 0.5;
    double r = PatternOctaves(t.Octaves, lon, lat);
    if (t.Agate) r = (std::sin(t.FreqLat * h * 0.2 + 1.3 * r) + 1) / 2;
    return r;
}

double IntPowerCurve(const TIntTexture& t, double x) noexcept {
    return t.PowerOn ? PowerCurve(x, t.PowerK, t.PowerMid) : x;
}

}  // namespace kel
