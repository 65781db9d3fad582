#pragma once

#include "model/parameter_set.h"
#include "shading/patterns.h"

// The exterior and interior textures: pattern functions laid over the grid of
// (field angle, smooth count). Each is prepared from its topic of the parameter set into
// a record that the per-pixel path only reads.
namespace kel {

// Exponent of a power curve: p + 1 for p >= 0, 1/(1 - p) otherwise.
double PowerExponent(double p) noexcept;
// |b|^k with the sign of b, b = x or (with mid) 2x - 1 and the result mapped back.
double PowerCurve(double x, double k, bool mid) noexcept;

using TWaveFn = void (*)(double amount, double& angle, double& h);

struct TExtTexture {
    TPatternFn Pat1 = PatRound;
    TPatternFn Pat2 = PatRound;
    TPatternParams Params;
    TWaveFn Wave = nullptr;  // nullptr when ExtPatWave is 0
    double WaveAmount = 0;
    bool UsePat1 = true;
    bool UsePat2 = false;
    double Skew1 = 0, Skew2 = 0;
    double Shift1 = 0, Shift2 = 0;  // 0.5/(d - 1) for the Alt flags
    double FreqLong = 1, FreqR = 1;
    double Mix = 0, Blend = 0;
    bool Flip = false;
    double PowerK = 1;
    bool PowerMid = false;
    bool PowerOn = false;
    double Clip = 0;
    double ClipThreshold = 0;
};

// `fibers` is ExtFibers; `degree` is the formula's degree to the nearest integer, at
// least 2. ExtWaveType outside 0..14 leaves the texture without a wave.
void PrepareExteriorTexture(const TExteriorParams& p, bool fibers, int degree, TExtTexture& t);
float ExteriorTexture(const TExtTexture& t, double angle, double h) noexcept;
// Unchanged when ExtPatPower is 0.
double ExtPowerCurve(const TExtTexture& t, double x) noexcept;
// True when clipped (value set to 0).
bool ExtClipTest(const TExtTexture& t, float& value) noexcept;
// True when clipped (value set to the threshold).
bool ExtClipFlatten(const TExtTexture& t, float& value) noexcept;

// Pattern 1 with octaves plus pattern 2: shared by the interior and trap textures.
struct TOctaveSettings {
    int Pattern1 = 0;
    int Pattern2 = 0;
    int Octaves = 0;  // negative rotates only the extra octaves
    double OctRatio = 2;
    double OctRoughness = 0.5;  // negative takes absolute pattern values
    double Blend = 0;
    double Variation = 0;  // sine variation, or the encoded special-pattern settings
    int Rotate = 0;        // degrees
    double Pat2Freq = 1;   // negative takes absolute values
    double Pat2Amt = 0;
    int Degree = 2;
};

struct TPatternOctaves {
    TPatternFn Pat1 = PatRound;
    TPatternFn Pat2 = PatRound;
    TPatternParams Params;
    int Passes = 1;
    bool RotateAll = false;  // rotate at every extra octave instead of once at the start
    bool Rotate = false;
    double RotCos = 1, RotSin = 0;
    double Variation = 0;  // 0 for the special patterns
    double OctRatio = 2, OctRoughness = 0.5, Blend = 0;
    double Pat2Freq = 1, Pat2Amt = 0;
};

inline constexpr int kMaxOctaves = 64;

void PreparePatternOctaves(TPatternList list1, TPatternList list2, const TOctaveSettings& s, TPatternOctaves& o);
double PatternOctaves(const TPatternOctaves& o, double lon, double lat) noexcept;

// Displaces (h, angle) before the interior texture; supplied by the turbulence code.
using TTurbulenceFn = void (*)(const void* context, double& h, double& angle);

struct TIntTexture {
    TPatternOctaves Octaves;
    double FreqLat = 4;   // absolute value
    double FreqLong = 4;  // absolute value
    bool Mirror = false;
    double Skew = 0;
    bool Shift = false;
    bool Agate = false;
    double PowerK = 1;
    bool PowerMid = false;
    bool PowerOn = false;
    TTurbulenceFn Turbulence = nullptr;
    const void* TurbulenceContext = nullptr;
};

// `turbulence` (with its context) is given only when TurbAmtTexture is not 0. A negative
// IntPatFreqLong mirrors the longitude. IntSkew, IntOctRatio, IntOctRoughness, IntBlend,
// IntPat2Freq, IntPat2Amt and IntPatPower take effect at float precision.
void PrepareInteriorTexture(const TInteriorParams& p, int degree, TTurbulenceFn turbulence,
                            const void* turbulenceContext, TIntTexture& t);
double InteriorTexture(const TIntTexture& t, double angle, double h) noexcept;
// Unchanged when IntPatPower is 0.
double IntPowerCurve(const TIntTexture& t, double x) noexcept;

}  // namespace kel
