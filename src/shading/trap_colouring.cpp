/*
 * Turns the record of a trapped pixel into a gradient colour and into the slopes, texture and
 * material that lighting needs. PrepareTrapColouring must fill the set first; the per-pixel
 * functions only read it. TrapColour carries a base value through texture, fade, density and
 * offsets to a table lookup. TrapSurface profiles the distance at the pixel and at two neighbours
 * and takes the differences. Both go through the same texture functions, so colour and bumps stay
 * aligned.
 */
#include "shading/trap_colouring.h"

#include "shading/orbit_trap.h"
#include "shading/pattern_math.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Keeps wild settings from a file from turning every value into infinity.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The texture profile with the sign of x kept.
double textureCurve(const TTrapColouring& c, double x) {
    // With CurveExp 6, x = 0.5 gives 0.016 normally and 0.984 with CurveNeg. Both forms keep 0 and
    // 1 in place. Beyond 1, g is negative, and copying its sign lets the curve go on rising.
    const double ax = std::fabs(x);
    double f;
    if (!c.CurveNeg) {
        f = std::pow(ax, c.CurveExp);
    } else {
        const double g = 1 - ax;
        f = 1 - std::copysign(std::pow(std::fabs(g), c.CurveExp), g);
    }
    return std::copysign(f, x);
}

}  // namespace

void PrepareOneTrapColouring(const TOrbitTrapParams& p, int32_t mode, const TFGradient* table, TTrapColouring& c) {
    c = TTrapColouring{};
    // Borrowed: the table must outlive the record.
    c.Table = table;
    c.BaseType = p.OTBaseType >= 0 && p.OTBaseType <= 3 ? p.OTBaseType : 0;
    c.Centered = p.OTCentered;
    c.Cells = mode == kTrapModeCells && !p.OTFirst;
    c.Density = finiteOr(p.OTDensity, 1);
    c.Offset = finiteOr(p.OTOffset, 0);
    c.Shift = finiteOr(p.OTShift, 0);
    c.PartOffset = finiteOr(p.OTPartOffset, 0);
    c.Wrap = p.OTGradWrap;

    c.Texture = finiteOr(p.OTTexture, 0);
    // Tested after finiteOr, because NaN compares unequal to 0 and would switch the texture on.
    c.TextureOn = c.Texture != 0;
    c.TextureClamped = std::clamp(c.Texture, -2.0, 2.0);
    c.Polar = p.OTPolar;
    const double curve = finiteOr(p.OTTextureCurve, 0);
    c.CurveOn = curve != 0;
    c.CurveNeg = curve < 0;
    // Squaring drops the sign, which CurveNeg keeps, and holds the exponent at 1 or more.
    c.CurveExp = 0.2 * curve * curve + 1;
    c.MoveLat = finiteOr(p.OTMoveLat, 0);
    c.MoveLong = finiteOr(p.OTMoveLong, 0);
    c.ShiftLat = finiteOr(p.OTShiftLat, 0);
    c.ShiftLong = finiteOr(p.OTShiftLong, 0);

    // The trap turbulence: the turbulence patterns with the trap's own settings, the
    // frequencies as they are.
    TTurbulenceParams tp;
    tp.TurbPattern1 = p.OTTurbPattern1;
    tp.TurbAmtTexture = finiteOr(p.OTTurbAmtTexture, 0);
    tp.TurbFreqLong = finiteOr(p.OTTurbFreqLong, 4);
    tp.TurbFreqLat = finiteOr(p.OTTurbFreqLat, 4);
    tp.TurbOctaves = p.OTTurbOctaves;
    tp.TurbOctRatio = finiteOr(p.OTTurbOctRatio, 2);
    tp.TurbOctRough = finiteOr(p.OTTurbOctRough, 0.5);
    PrepareTurbulence(tp, c.Turb);
    // Set after PrepareTurbulence, so the trap's own latitude frequency stands in all three
    // places.
    c.Turb.FreqLat = {tp.TurbFreqLat, tp.TurbFreqLat, tp.TurbFreqLat};
    // The angle is folded only when it is an angle.
    c.Turb.FoldAngle = c.Turb.FoldAngle && c.Polar;
    c.Turb.MirrorAngle = c.Turb.MirrorAngle && c.Polar;
    c.TurbOn = tp.TurbAmtTexture != 0;
    // Dividing by the frequency makes a given phase move the pattern equally at any frequency.
    // Frequency 0 gets no phase, which avoids the division.
    c.TurbPhase = tp.TurbFreqLat != 0 ? finiteOr(p.OTTurbPhase, 0) / tp.TurbFreqLat : 0;

    c.FreqLat = std::fabs(finiteOr(p.OTPatFreqLat, 4));
    c.FreqLong = std::fabs(finiteOr(p.OTPatFreqLong, 4));
    c.Mirror = p.OTPatFreqLong < 0;
    c.Skew = finiteOr(p.OTSkew, 0);
    c.Alt = p.OTPatAlt;
    c.Agate = p.OTAgate;
    c.AgateOnLong = !c.Polar && c.BaseType == 2;
    TOctaveSettings o;
    o.Pattern1 = p.OTPattern1;
    o.Pattern2 = p.OTPattern2;
    o.Octaves = p.OTOctaves;
    o.OctRatio = finiteOr(p.OTOctRatio, 2);
    o.OctRoughness = finiteOr(p.OTOctRoughness, 0.5);
    o.Blend = finiteOr(p.OTBlend, 0);
    o.Variation = finiteOr(p.OTVariation1, 0);
    o.Rotate = p.OTRotate;
    o.Pat2Freq = finiteOr(p.OTPat2Freq, 1);
    o.Pat2Amt = finiteOr(p.OTPat2Amt, 0);
    PreparePatternOctaves(TPatternList::Trap1, TPatternList::Trap2, o, c.Octaves);
    const double power = finiteOr(p.OTTexturePower, 0);
    c.PowerOn = power != 0;
    c.PowerK = PowerExponent(power);
    c.PowerMid = p.OTTexturePowerMid;
    c.Clip = finiteOr(p.OTClip, 0);
    // A signed square around 2 or -3: clips of 1, 2 and 3 give about -0.33, 0 and 0.33, while -2
    // and -3 give 0.33 and 0. The texture is thus cut further as the clip grows in size.
    c.ClipThreshold = c.Clip >= 0 ? (c.Clip - 2) * std::fabs(c.Clip - 2) * 0.3333 : (c.Clip + 3) * std::fabs(c.Clip + 3) * 0.3333;
    const double fade = finiteOr(p.OTTextureFade, 0);
    c.FadeOn = fade != 0;
    c.HardFade = p.OTHardFade;
    c.FadeNeg = fade < 0;
    // A hard fade stores the distance of its edge: 40 gives 0.8 and -40 gives 0.2. A soft fade
    // stores a squared strength: 40 gives 4.
    if (c.HardFade) {
        c.Fade = std::fabs(0.005 * fade);
        if (fade >= 0) c.Fade = 1 - c.Fade;
    } else {
        c.Fade = (0.05 * fade) * (0.05 * fade);
    }

    c.Contour = p.OTContour >= 0 && p.OTContour < kTrapContourCount ? p.OTContour : 0;
    c.Power = finiteOr(p.OTPower, 0);
    c.ProfileExp = 1 / (0.1 * c.Power * c.Power + 1);
    c.ProfileSlope = 1;
    // The slope of y^ProfileExp at y = 1e-4, used by TrapProfile to continue in a straight line
    // past 1. At exponent 0.1 the formula gives about 398, so the limit joins it without a jump.
    if (c.Power < 0) c.ProfileSlope = c.ProfileExp <= 0.1 ? 398 : c.ProfileExp * std::pow(1e-4, c.ProfileExp - 1);
    const double depth = finiteOr(p.OTDepth, 0);
    // Depth acts on a logarithmic scale: 20 gives 0.01 and 100 gives 1, with the sign kept. Depth
    // 0 needs its own case, since the formula would leave some relief.
    c.DepthScale = depth == 0 ? 0 : std::copysign(std::pow(10.0, 0.025 * std::fabs(depth) - 2.5), depth);
    c.Bump = finiteOr(p.OTBump, 0);
    // A signed square: 20 gives 1 and -20 gives -1.
    c.BumpScale = std::fabs(c.Bump) * c.Bump * 0.0025;
    const double bp = finiteOr(p.OTBumpPower, 0);
    // The exponent is above 1 for positive settings and below 1 for negative ones: 10 gives 2, -10
    // gives 1/6.
    c.BumpPowerK = bp >= 0 ? 0.01 * bp * bp + 1 : 1 / (0.05 * bp * bp + 1);
    c.BumpPowerMid = p.OTBumpPowerMid;
    c.Material = p.OTMaterial;
    c.ClipMaterial = p.OTClipMaterial;
    c.ClipCT = p.OTClipCT;
}

void PrepareTrapColouring(const TTrapParams& traps, bool syncOT, const std::array<TFGradient, kMaxOrbitTraps>& tables,
                          TTrapColourSet& set) {
    set.SyncOT = syncOT;
    // The same clamp as when the tables are sampled. Slots past the count are reset, so no table
    // pointer from an earlier call remains in them.
    const int n = std::clamp(traps.OTNumTraps, 1, kMaxOrbitTraps);
    for (int k = 0; k < kMaxOrbitTraps; ++k) {
        const auto i = static_cast<size_t>(k);
        if (k < n) PrepareOneTrapColouring(traps.OT[i], traps.OTMode, &tables[i], set.T[i]);
        else set.T[i] = TTrapColouring{};
    }
}

double TrapCellDistance(const TTrapColouring& c, const TPixelRec& p) noexcept {
    const double d = p.Smooth;
    // In cell mode the distance is relative to TrapPrev: 0.3 against 0.6 gives 0.5. The tiny term
    // prevents division by zero, and a TrapPrev of 2 or more leaves the distance as it is.
    if (c.Cells && p.TrapPrev < 2) return d / (p.TrapPrev + 1e-40);
    return d;
}

double TrapBaseValue(const TTrapColouring& c, const TPixelRec& p) noexcept {
    double v;
    switch (c.BaseType) {
    // For angles within -0.5..0.5 both forms give 0..1: -0.25 becomes 0.5 centred and 0.25
    // otherwise.
    case 1: v = c.Centered ? 2 * std::fabs(p.Angle) : p.Angle + 0.5; break;
    case 2: v = static_cast<double>(p.DZ.Re); if (c.Centered) v = std::fabs(v); break;
    case 3: v = static_cast<double>(p.DZ.Im); if (c.Centered) v = std::fabs(v); break;
    default:
        v = TrapCellDistance(c, p);
        if (c.Centered) {
            // Folds the range around 0.5, so 0.75 becomes 1.5 and then 0.5.
            v *= 2;
            if (v > 1) v = 2 - v;
        }
        break;
    }
    return v;
}

bool TrapClipTest(const TTrapColouring& c, double v) noexcept {
    return (c.Clip < 0 && v > c.ClipThreshold) || (c.Clip > 0 && v < c.ClipThreshold);
}

double TrapTexture(const TTrapColouring& c, int32_t n, double a, double r) noexcept {
    if (c.CurveOn) {
        r = textureCurve(c, r);
        // An angle is left alone because it wraps; only a plain coordinate is curved.
        if (!c.Polar) a = textureCurve(c, a);
    }
    // The moves follow the curve, so they slide the curved texture instead of changing where it
    // bends. The shifts grow with the iteration n.
    r += c.MoveLat + n * c.ShiftLat;
    a += c.MoveLong + n * c.ShiftLong;
    if (c.TurbOn) {
        // The phase is removed again after the call, so it changes the turbulence sampled but does
        // not move the texture itself.
        r += c.TurbPhase;
        Turbulence(c.Turb, r, a, TTurbUse::Texture);
        r -= c.TurbPhase;
    }
    if (c.Polar) {
        a = Wf(a);
        if (c.Mirror && a > 0.5) a = 1 - a;
    }
    double lon = c.FreqLong * a;
    // Uses lon before the half-step, so the offset of alternate rows cannot alter which row a
    // point is in.
    const double lat = c.FreqLat * (0.1 * c.Skew * lon + r);
    if (c.Alt && (Flr(lat) & 1) != 0) lon += 0.5;
    double t = PatternOctaves(c.Octaves, lon, lat);
    if (c.Agate) {
        const double m = c.AgateOnLong ? c.FreqLong * lon : c.FreqLat * r;
        t = (std::sin(1.3 * t + 0.25 * m) + 1) / 2;
    }
    return t;
}

double TrapFade(const TTrapColouring& c, double q) noexcept {
    if (!c.FadeOn) return 1;
    if (c.HardFade) {
        double e = q - c.Fade;
        if (c.FadeNeg) e = -e;
        // Fades over a width of 1/14. With a stored edge of 0.8 the texture is full up to q = 0.8
        // and gone by about 0.871; a negative fade reverses the direction.
        return std::clamp(1 - 14 * e, 0.0, 1.0);
    }
    if (c.FadeNeg) q = 1 - q;
    // A stored strength of 4 reaches 0 at q = 0.5, and the maximum keeps it from turning negative
    // beyond.
    return std::max(0.0, 1 - q * q * c.Fade);
}

namespace {

// The texture of the colour step, clipped and curved; false when the pixel has none.
bool colourTexture(const TTrapColouring& c, const TPixelRec& p, double q, double& t, bool& clipped) {
    clipped = false;
    // An angle of -5 or less means no texture. The negated test also turns away NaN.
    if (!(p.Angle > -5)) return false;
    t = c.Polar ? TrapTexture(c, p.TrapIter, p.Angle, q)
                : TrapTexture(c, p.TrapIter, static_cast<double>(p.DZ.Im), static_cast<double>(p.DZ.Re));
    if (c.Clip != 0 && TrapClipTest(c, t)) {
        // The power curve below maps 0 to 0 with or without its midpoint, so clipped pixels stay
        // at 0.
        t = 0;
        clipped = true;
    }
    if (c.PowerOn) t = PowerCurve(t, c.PowerK, c.PowerMid);
    return true;
}

}  // namespace

double TrapColourValue(const TTrapColouring& c, const TPixelRec& p) noexcept {
    double v = TrapBaseValue(c, p);
    if (c.TextureOn) {
        const double q = TrapCellDistance(c, p);
        double t = 0;
        bool clipped = false;
        if (colourTexture(c, p, q, t, clipped)) {
            const double f = TrapFade(c, q);
            // For amounts 0..1 this is a mix: texture 0.5, t = 1, v = 0.6 and full fade give 0.8.
            // Past 2 the texture still grows, but no more of the base is taken away.
            v += (c.Texture * t - c.TextureClamped * v) * f;
        }
    }
    // The first iteration gets no shift because TrapIter counts from 1 here.
    v = v * c.Density + c.Offset + static_cast<double>(p.DZMag) * c.PartOffset + (p.TrapIter - 1.0) * c.Shift;
    if (c.Wrap) WrapUnit(v);
    else MirrorUnit(v);
    return v;
}

void TrapColour(const TTrapColouring& c, const TPixelRec& p, TColorRec& colour) noexcept {
    // A record without a table, such as a reset slot, gives the default colour.
    colour = c.Table ? c.Table->LookupFrac(TrapColourValue(c, p)) : TColorRec{};
}

double TrapProfile(const TTrapColouring& c, double x) noexcept {
    // Distance from the middle, 0 at x = 0.5 and 1 at both ends; contours built on it are
    // symmetric.
    const double d = std::fabs(2 * x - 1);
    double h;
    switch (c.Contour) {
    case 1: h = x * x * x; break;
    // The two cubic halves meet at 0.5, where both give 0.5.
    case 2: h = x < 0.5 ? 4 * x * x * x : 1 - 4 * (1 - x) * (1 - x) * (1 - x); break;
    case 3: h = ((2 * x - 1) * (2 * x - 1) * (2 * x - 1) + 1) / 2; break;
    case 4: h = d; break;
    case 5: h = d * d * d; break;
    case 6: h = x <= 1 ? 1 - (1 - d) * (1 - d) * (1 - d) : x; break;
    case 7: h = d < 0.5 ? 4 * d * d * d : 1 - 4 * (1 - d) * (1 - d) * (1 - d); break;
    case 8: h = x + 0.3465 * std::sin(kPi * x) * std::sin(4 * kPi * x); break;
    default: h = x; break;
    }
    if (c.Power > 0) {
        // The power is applied only to a base that is not negative; values below 0 continue in a
        // straight line, so no NaN arises.
        h = h >= 0 ? std::pow(h, c.ProfileExp) : h * c.ProfileSlope;
    } else if (c.Power < 0) {
        // Both branches give 1 at h = 1, so the straight continuation joins the curve.
        h = h >= 1 ? h + (h - 1) * c.ProfileSlope : 1 - std::pow(1 - h, c.ProfileExp);
    }
    return h;
}

TTrapSurface TrapSurface(const TTrapColourSet& set, const TPixelRec& p) noexcept {
    TTrapSurface s;
    // Trap numbers start at 1. The clamp keeps the index in range for a record with any other
    // number.
    const int trap = std::clamp(trapNumber(p) - 1, 0, kMaxOrbitTraps - 1);
    // `own` supplies the texture and its fade, `L` the profile, bump and material settings; using
    // one for the other would mix the settings of different roles.
    const TTrapColouring& own = set.T[static_cast<size_t>(trap)];
    const TTrapColouring& L = set.lighting(trap);
    const double x = static_cast<double>(p.DZ.Re), y = static_cast<double>(p.DZ.Im);
    const double xr = static_cast<double>(p.DZX.Re), yr = static_cast<double>(p.DZX.Im);
    const double xd = static_cast<double>(p.DZY.Re), yd = static_cast<double>(p.DZY.Im);
    // The root mean square distance to the two neighbours: steps of 3 and 3 give 3. The small term
    // keeps the later division finite.
    double J = std::sqrt(((x - xr) * (x - xr) + (y - yr) * (y - yr) + (x - xd) * (x - xd) + (y - yd) * (y - yd)) / 2) + 1e-10;
    // Written as a negation so that NaN also ends up at the limit.
    if (!(J <= 1e10)) J = 1e10;
    auto cell = [&](double d) {
        // Neighbours are divided by this pixel's TrapPrev too, so the differences below share one
        // scale. Unlike TrapCellDistance, the ratio stops at 1.
        if (L.Cells && p.TrapPrev < 2) d = std::min(d / (p.TrapPrev + 1e-40), 1.0);
        return d;
    };
    const double h = TrapProfile(L, cell(p.Smooth));
    s.E = TrapProfile(L, cell(p.SmoothX)) - h;
    s.G = TrapProfile(L, cell(p.SmoothY)) - h;
    s.J = J;
    s.Material = L.Material;
    s.DepthScale = L.DepthScale;
    if ((L.Texture != 0 || L.Bump != 0) && p.Angle > -5) {
        const double q = TrapCellDistance(own, p);
        double t = 0;
        bool clipped = false;
        colourTexture(own, p, q, t, clipped);
        s.HasTexture = true;
        // Stored before the bump step, which works on its own copy.
        s.Texture = t;
        if (clipped) {
            s.Material = L.ClipMaterial;
            if (L.ClipCT && L.Bump != 0) t = 0;
        }
        if (L.Bump != 0) {
            auto neighbour = [&](double dist, const TComplex& pt, double angle) {
                double tn = own.Polar ? TrapTexture(own, p.TrapIter, angle, dist)
                                      : TrapTexture(own, p.TrapIter, static_cast<double>(pt.Im), static_cast<double>(pt.Re));
                if (own.Clip != 0 && TrapClipTest(own, tn)) tn = own.ClipThreshold;
                return tn;
            };
            // The cap keeps an extreme power from making the differences below infinite.
            auto bumpCurve = [&](double v) { return std::min(PowerCurve(v, L.BumpPowerK, L.BumpPowerMid), 1000.0); };
            const double tc = bumpCurve(t);
            const double tR = bumpCurve(neighbour(p.SmoothX, p.DZX, p.AngleX));
            const double tD = bumpCurve(neighbour(p.SmoothY, p.DZY, p.AngleY));
            // Dividing by J turns the texture difference into a slope per distance. The fade at
            // the pixel serves both directions.
            const double k = TrapFade(own, q) * L.BumpScale / J;
            // Centre minus neighbour, the reverse of the profile difference above, so with a
            // positive scale a higher texture value acts like a smaller profile.
            s.E += (tc - tR) * k;
            s.G += (tc - tD) * k;
        }
    }
    // One bad slope is flattened alone, and the other keeps its relief.
    if (!std::isfinite(s.E)) s.E = 0;
    if (!std::isfinite(s.G)) s.G = 0;
    return s;
}

void TrapColourHook(const void* ctx, int trap, const TPixelRec& p, TColorRec& colour) noexcept {
    const auto& set = *static_cast<const TTrapColourSet*>(ctx);
    // `trap` counts from 1; a number out of range leaves the caller's colour unchanged.
    if (trap < 1 || trap > kMaxOrbitTraps) return;
    TrapColour(set.T[static_cast<size_t>(trap - 1)], p, colour);
}

}  // namespace kel
