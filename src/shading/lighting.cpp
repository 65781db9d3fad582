/*
 * Gives pixels their relief, lighting and fog. PrepareLighting condenses the parameters into a
 * TLightingState that the per-pixel functions then only read. ReliefPixel compares a pixel's
 * stored values with those of its two neighbours and fills a TSurface with slopes E and G, spacing
 * J and a material. LitGeometry turns that into a normal, a view vector and environment colours,
 * and LitColour combines these with the lights and the base colour. FogPixel blends the fog over a
 * finished colour, and FogCovers tells beforehand whether nothing else would show.
 */
#include "shading/lighting.h"

#include "shading/compositor.h"
#include "shading/noise.h"
#include "shading/patterns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kel {

namespace {

constexpr float kPiF = std::numbers::pi_v<float>;
// 255 * 255 * 100 * 100: white light, white tints and 100 % settings give the surface
// its own colour.
constexpr double kLightDivisor = 650250000.0;

// NaN is caught first because std::clamp would pass it through. Infinities end at plus or minus
// 1000.
float clampH(float v) noexcept {
    if (!(v == v)) return 0;
    return std::clamp(v, -1000.0f, 1000.0f);
}

float finiteOr0(double v) noexcept { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// p >= 0: 0.01 p^2 + 1; p < 0: 1 / (0.05 p^2 + 1).
float powerExponent(float p) noexcept { return p >= 0 ? 0.01f * p * p + 1 : 1 / (0.05f * p * p + 1); }

// |y|^e with the sign of y, capped at 1000; around the midpoint when `mid`.
float powerCurve(float x, float e, bool mid) noexcept {
    // With `mid`, 0.5 is the fixed point: x = 0.75 and e = 2 give y = 0.5, z = 0.25 and a result
    // of 0.625.
    const float y = mid ? 2 * x - 1 : x;
    float z = std::min(std::pow(std::fabs(y), e), 1000.0f);
    if (y < 0) z = -z;
    return mid ? (z + 1) / 2 : z;
}

// Index 0 is blue. Light colours, environment colours and tints use the same order, so LitColour
// can combine them index by index.
std::array<float, 3> channels(TColorRec c) noexcept { return {float(c.B), float(c.G), float(c.R)}; }

// The material noise calls the pattern functions with these defaults, so it does not depend on the
// pattern parameters chosen for the colouring.
const TPatternParams kPatternDefaults{};

float signedPyramids(double u, double v) noexcept {
    const double a = 2 * std::fabs(u), b = 2 * std::fabs(v);
    // Below 9.2e18 the casts to int64_t are defined. The negated comparisons also reject NaN.
    if (!(a < 9.2e18) || !(b < 9.2e18)) return 0;
    const int64_t ka = static_cast<int64_t>(std::floor(a)), kb = static_cast<int64_t>(std::floor(b));
    double ma = a, mb = b;
    MirrorUnit(ma);
    MirrorUnit(mb);
    const double t = 1 - std::max(ma, mb);
    // Cells are half a unit wide and the sign has a period of four cells. Cells 1 and 2 share a
    // sign, so it changes where the height is zero and not at a peak: ka = 1 with kb = 0 gives a
    // negative height.
    auto s = [](int64_t k) { return k % 4 == 1 || k % 4 == 2; };
    return static_cast<float>(s(ka) != s(kb) ? -t : t);
}

float teardrops(double u, double v) noexcept {
    if (!(std::fabs(u) < 9.2e18) || !(std::fabs(v) < 9.2e18)) return 0;
    const double fv = std::floor(v);
    const double d = v - fv;
    double e = 0.5 * u;
    // Odd rows are shifted by half a period. Comparing with 0 rather than 1 also covers negative
    // rows, whose remainder is -1.
    if (static_cast<int64_t>(fv) % 2 != 0) e += 0.5;
    const double g = e - std::floor(e);
    const double h = g * g * g * g;
    const double g1 = 1 - g;
    const double r = 1 - 4 * ((d - 0.5) * (d - 0.5) * (12 * h + 1) + (g1 * g1 - 0.5) * (g1 * g1 - 0.5) * (h * g1 + 1));
    return r < 0 ? 0.0f : static_cast<float>(r);
}

// One octave of the material noise at row coordinate r and column coordinate c.
float noiseSample(const TMaterialConsts& m, double r, double c) noexcept {
    const TPatternParams& pp = kPatternDefaults;
    double t;
    switch (m.NoiseType) {
    case 0: t = GradientNoise(r, c); break;
    case 1: t = ValueNoise(r, c); break;
    case 2: t = PatBlueBubbles(r, c, pp); break;
    case 3:
        t = PatBlueCrackle(r, c, pp);
        // MaterialNoise takes the absolute value afterwards. The shift moves values below one
        // third under zero so that they fold: 0.2 becomes -0.2 and then 0.2, while 0 becomes 0.5.
        if (m.AbsNoise) t = 1.5 * t - 0.5;
        break;
    // Halving the coordinates makes the cells twice as large.
    case 4: t = 1 - PatCellBubbles(r / 2, c / 2, pp); break;
    case 5:
        t = PatCellCrackle(r / 2, c / 2, pp);
        if (m.AbsNoise) t = 1.5 * t - 0.5;
        break;
    case 6:
        t = PatTricrystal(r / 2, c / 2, pp);
        // Here the fold lies at 0.5: a value of 0.25 becomes -0.5 and ends as 0.5.
        if (m.AbsNoise) t = 2 * t - 1;
        break;
    case 7: t = PatWeave(r, c, pp); break;
    case 8: t = DumbbellNoise(2, r, c); break;
    case 9: t = std::sin(std::numbers::pi * c) * std::sin(std::numbers::pi * r); break;
    case 10: t = signedPyramids(r, c); break;
    case 11: t = PatBrickzag(r, c, pp); break;
    case 12: t = PatHexballs(r, c, pp); break;
    case 13: t = teardrops(r, c); break;
    case 14: t = RippleNoise(0.4 * r, 0.4 * c); break;
    case 15: t = std::sin(18.85 * GradientNoise(0.5 * r, 0.5 * c)); break;
    case 16: t = GradientNoise(2 * r, 0.2 * c); break;
    // Type 17 and numbers outside the list end here. The noise varies 100 times faster over rows
    // than over columns, which gives long streaks.
    default: t = GradientNoise(2 * r, 0.02 * c); break;
    }
    return finiteOr0(t);
}

// Contour slopes between the pixel and its two neighbours (exterior and interior).
void contourSlopes(int contour, bool mandelInterior, const TPixelRec& p, double invScale, float J, float& E,
                   float& G) noexcept {
    const double K = p.Smooth, Kx = p.SmoothX, Ky = p.SmoothY;
    // Slopes are the pixel's value minus the neighbour's, so a pixel higher than its X neighbour
    // has a positive E. The relief functions keep the same sign, which lets them add to these
    // slopes.
    switch (contour) {
    case 1: {
        auto ln1 = [](double k) { return std::log(std::max(k, 0.0) + 1); };
        const double f = mandelInterior ? 1.0 : 10.0;
        E = clampH(finiteOr0(f * (ln1(K) - ln1(Kx))));
        G = clampH(finiteOr0(f * (ln1(K) - ln1(Ky))));
        return;
    }
    case 2: {
        const double a = p.Dist * invScale;
        // The clamp comes before the factor, so these slopes can reach 25000.
        E = 25 * clampH(finiteOr0(a - p.DistX * invScale));
        G = 25 * clampH(finiteOr0(a - p.DistY * invScale));
        return;
    }
    case 3:
    case 4: {
        const double a = p.Dist * invScale;
        double dx = p.DistX * invScale - a, dy = p.DistY * invScale - a;
        // Each difference is checked alone before the length is taken; otherwise one unusable
        // neighbour would spoil the slope towards the other as well.
        if (!std::isfinite(dx)) dx = 0;
        if (!std::isfinite(dy)) dy = 0;
        const double len2 = dx * dx + dy * dy;
        // Steps longer than J are shortened to J with their direction kept: J = 1 with (3, 4) has
        // length 5 and becomes (0.6, 0.8).
        if (len2 > double(J) * J) {
            const double k = J / std::sqrt(len2);
            dx *= k;
            dy *= k;
        }
        if (contour == 3) {
            E = finiteOr0(-25 * dx);
            G = finiteOr0(-25 * dy);
        } else {
            const double a0 = std::max(a, 0.0);
            const double l0 = std::log(600 * a0 + 1);
            // A neighbour far enough below the pixel makes the argument negative; the floor of
            // 1e-30 keeps the logarithm defined, and clampH then bounds the slope.
            E = clampH(finiteOr0(l0 - std::log(std::max(600 * (a0 + dx) + 1, 1e-30))));
            G = clampH(finiteOr0(l0 - std::log(std::max(600 * (a0 + dy) + 1, 1e-30))));
        }
        return;
    }
    case 5: {
        const double f = mandelInterior ? 0.075 : 75.0;
        // FiberX and FiberY serve as the neighbours' counterparts of MeanZ here, as in
        // inSetRelief, whereas exteriorRelief compares them with Fiber.
        const double m = std::sqrt(std::max(p.MeanZ, 0.0));
        E = finiteOr0(clampH(finiteOr0(m - std::sqrt(std::max<double>(p.FiberX, 0)))) * f);
        G = finiteOr0(clampH(finiteOr0(m - std::sqrt(std::max<double>(p.FiberY, 0)))) * f);
        return;
    }
    default: {
        const double f = mandelInterior ? 0.03 : 1.0;
        E = clampH(finiteOr0((K - Kx) * f));
        G = clampH(finiteOr0((K - Ky) * f));
        return;
    }
    }
}

float extBumpCurve(const TLightingState& L, float x) noexcept {
    if (L.ExtRipple != 0) {
        const float f = L.ExtRippleFreq;
        // A positive frequency adds a sine and a negative one a triangle wave. Both swing by 0.02
        // * ExtRipple either way. A frequency of 0 takes the triangle branch and adds a constant.
        if (f > 0) {
            x = x + std::sin(kPiF * f * x) * 0.02f * L.ExtRipple;
        } else {
            double w = -2.0 * f * x;
            MirrorUnit(w);
            x = x + 0.04f * L.ExtRipple * static_cast<float>(w - 0.5);
        }
    }
    if (L.ExtBumpPowerOn) x = powerCurve(x, L.ExtBumpExp, L.ExtBumpPowerMid);
    return x;
}

float fieldLineHeight(const TLightingState& L, double d) noexcept {
    if (!(d <= 1)) return 0;
    if (d <= 0) return 1;
    const float p = L.FldBumpPower;
    const float k = L.FldProfileExp;
    const float e = static_cast<float>(1 - d);
    if (p == 0) return e;
    if (p > 0) return std::pow(e, k);
    return 1 - std::pow(static_cast<float>(d), k);
}

float inSetLightCurve(int curve, double x) noexcept {
    x = std::max(x, 0.0);
    const double s = 0.5 * std::sqrt(x);
    double r;
    switch (curve) {
    case 1: r = s; break;
    case 2: r = x; break;
    // The cap equals 1000 squared, so the curve has no step where it sets in.
    case 3: r = x >= 1000 ? 1e6 : x * x; break;
    case 4: r = 0.5 * std::log(x + 1); break;
    // The 0.1 keeps both reciprocal curves finite at x = 0, where they give 10.
    case 5: r = x > 1e6 ? 1 : std::tanh(s); break;
    case 6: r = 1 / (s + 0.1); break;
    default: r = 1 / (x + 0.1); break;
    }
    // An infinite x would leave some curves infinite, which finiteOr0 would turn into 0; the cap
    // makes them very large instead.
    return finiteOr0(std::min(r, 1e10));
}

// The angle as a fraction of a turn: atan2 gives -pi/2 for a point straight below the origin,
// which becomes -0.25 and then 0.75.
float angleOf(const TComplex& z) noexcept {
    double a = static_cast<double>(std::atan2(z.Im, z.Re)) / (2 * std::numbers::pi);
    if (a < 0) a += 1;
    return finiteOr0(a);
}

// Adds the slope of the material's noise, taken as differences over a fixed step of 0.01 in
// picture coordinates. `material` is 1-based and must lie within the material list. `weight` sets
// the noise against the other relief of a region: 1 outside and inside, 0.1 for In Set and 200 for
// traps.
void addNoise(const TLightingState& L, const TPixelRec& p, int material, float weight, TSurface& s) noexcept {
    const TMaterialConsts& m = L.Mats[static_cast<size_t>(material - 1)];
    if (!m.NoiseOn) return;
    const float u = p.PixU, v = p.PixV;
    const float k0 = MaterialNoise(m, u, v);
    const float ku = MaterialNoise(m, u + 0.01f, v);
    const float kv = MaterialNoise(m, u, v + 0.01f);
    const float q = L.NoiseScale * weight;
    s.E += clampH((k0 - ku) * q);
    s.G += clampH((k0 - kv) * q);
}

// Material numbers count from 1, so users of the Mats array subtract 1. Clamping keeps that index
// in range for any parameter value.
int clampMaterial(int32_t m) noexcept { return std::clamp<int32_t>(m, 1, kMaterialCount); }

// A double slope as a single: NaN flat, beyond the single range at its edge.
float slopeOf(double v) noexcept {
    if (!(v == v)) return 0;
    return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

void exteriorRelief(const TShadingState& s, const TPixelRec& p, const TReliefInput& in, TSurface& out) noexcept {
    const TLightingState& L = s.Lighting;
    // Returning here leaves the contour slopes as contourSlopes set them.
    if (in.ContourOnly || L.ExtBumpScale == 0) return;
    float T, Tx, Ty;
    if (L.ExtFibers) {
        T = p.Fiber;
        Tx = p.FiberX;
        Ty = p.FiberY;
    } else if (s.Hooks.ExtTexture) {
        // A texture value the caller already has saves one hook call. It has to be the one the
        // hook gives for this pixel, since the neighbours below still come from the hook.
        T = in.HasTexture ? static_cast<float>(in.Texture)
                          : static_cast<float>(s.Hooks.ExtTexture(s.Hooks.ExtContext, p.Angle, p.Smooth));
        Tx = static_cast<float>(s.Hooks.ExtTexture(s.Hooks.ExtContext, p.AngleX, p.SmoothX));
        Ty = static_cast<float>(s.Hooks.ExtTexture(s.Hooks.ExtContext, p.AngleY, p.SmoothY));
    } else {
        return;
    }
    // The pixel and both neighbours are flattened alike, so a clipped area has no false slope
    // inside it. Only the pixel's own result decides the material.
    if (L.ExtClip) {
        if (ExtClipFlatten(s.ExtTex, T) && !L.MatSync) out.Material = clampMaterial(L.ExtClipMaterial);
        ExtClipFlatten(s.ExtTex, Tx);
        ExtClipFlatten(s.ExtTex, Ty);
    }
    T = extBumpCurve(L, T);
    Tx = extBumpCurve(L, Tx);
    Ty = extBumpCurve(L, Ty);
    // The bump fades as the smooth count grows, and the 0.01 keeps the division defined at a count
    // of 0.
    const float F = L.ExtBumpScale / (static_cast<float>(std::max(p.Smooth, 0.0)) + 0.01f);
    out.E += clampH((T - Tx) * F);
    out.G += clampH((T - Ty) * F);
}

void interiorRelief(const TShadingState& s, const TPixelRec& p, const TReliefInput& in, TSurface& out) noexcept {
    const TLightingState& L = s.Lighting;
    if (in.ContourOnly) return;
    const int64_t basin = static_cast<int64_t>(p.Basin) + 1;
    const double K = p.Smooth;
    const double dk = std::sqrt((K - p.SmoothX) * (K - p.SmoothX) + (K - p.SmoothY) * (K - p.SmoothY));
    // Damps the bumps where the count changes steeply between pixels: with J = 0.08, dk = 0 gives
    // 1 and dk = 1 gives 0.5. A dk that is not finite gives 0, so no bump.
    const float cN = finiteOr0(1 / (dk * 0.08 / out.J + 1));

    if (L.IntTextScale != 0 && s.Hooks.IntTexture && BasinMaskTest(s.BasinTextMask, basin)) {
        float T = in.HasTexture ? static_cast<float>(in.Texture)
                                : static_cast<float>(s.Hooks.IntTexture(s.Hooks.IntContext, p.Angle, p.Smooth));
        float Tx = static_cast<float>(s.Hooks.IntTexture(s.Hooks.IntContext, p.AngleX, p.SmoothX));
        float Ty = static_cast<float>(s.Hooks.IntTexture(s.Hooks.IntContext, p.AngleY, p.SmoothY));
        if (L.IntTextPowerOn) {
            T = powerCurve(T, L.IntTextExp, L.IntTextPowerMid);
            Tx = powerCurve(Tx, L.IntTextExp, L.IntTextPowerMid);
            Ty = powerCurve(Ty, L.IntTextExp, L.IntTextPowerMid);
        }
        const float Q = L.IntTextScale * cN;
        out.E += clampH((T - Tx) * Q);
        out.G += clampH((T - Ty) * Q);
    }

    if (L.FieldBump && s.Hooks.FieldLine && BasinMaskTest(s.BasinFldMask, basin)) {
        // A distance of 2 means outside every line, so a hook that leaves `d` alone yields height
        // 0.
        double pos = 0, d = 2;
        if (in.HasFieldDist) d = in.FieldDist;
        else s.Hooks.FieldLine(s.Hooks.FieldContext, p.Angle, p.Smooth, pos, d);
        // The line's material applies even when its bump scale is 0, which is why this precedes
        // the scale test.
        if (d < 1 && !L.MatSync) out.Material = clampMaterial(L.FldMaterial);
        if (L.FldBumpScale != 0) {
            double dx = 2, dy = 2;
            s.Hooks.FieldLine(s.Hooks.FieldContext, p.AngleX, p.SmoothX, pos, dx);
            s.Hooks.FieldLine(s.Hooks.FieldContext, p.AngleY, p.SmoothY, pos, dy);
            float h = std::max(fieldLineHeight(L, d), 0.0f);
            float hx = std::max(fieldLineHeight(L, dx), 0.0f);
            float hy = std::max(fieldLineHeight(L, dy), 0.0f);
            const float k = 3 * L.FldBumpScale * cN;
            // Added bumps keep the contour and texture slopes. In the other mode a pixel on a line
            // replaces them, and a pixel off the line keeps them even when a neighbour lies on
            // one.
            if (L.IntAddBump) {
                if (L.IntContour >= 3 && L.IntContour <= 5) {
                    h = std::log(h + 1);
                    hx = std::log(hx + 1);
                    hy = std::log(hy + 1);
                }
                out.E += clampH((h - hx) * k);
                out.G += clampH((h - hy) * k);
            } else if (h > 0) {
                // The line floats above the surface: only its own relief is lit.
                out.E = clampH((h - hx) * k);
                out.G = clampH((h - hy) * k);
            }
        }
    }
}

void inSetRelief(const TLightingState& L, const TPixelRec& p, TSurface& out) noexcept {
    switch (L.SetCurve) {
    case 9:
        out.E = 0.5f * clampH(finiteOr0(p.Smooth - p.SmoothX));
        out.G = 0.5f * clampH(finiteOr0(p.Smooth - p.SmoothY));
        break;
    case 8:
        // Both angles lie within [0, 1], so the slope is at most 1 in size and needs no clamp.
        out.E = angleOf(p.Z) - angleOf(p.ZX);
        out.G = angleOf(p.Z) - angleOf(p.ZY);
        break;
    default: {
        // FiberX and FiberY go through the same curve as MeanZ, so equal values give a flat
        // surface whichever curve is chosen.
        const float c = inSetLightCurve(L.SetCurve, p.MeanZ);
        out.E = clampH(c - inSetLightCurve(L.SetCurve, p.FiberX));
        out.G = clampH(c - inSetLightCurve(L.SetCurve, p.FiberY));
        break;
    }
    }
}

// The gradient colour at t as three channel values (B, G, R).
std::array<float, 3> gradientAt(const TFGradient* g, double t) noexcept {
    // White matches the tint of gradient mode 0, so a missing table leaves the light uncoloured.
    if (!g) return {255, 255, 255};
    return channels(g->LookupFrac(std::clamp(t, 0.0, 1.0)));
}

std::uint8_t toByte(double v) noexcept {
    // The negated test sends NaN to 0 as well, and the two bounds keep the rounded value within a
    // byte.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(std::lrint(v));
}

// True when every entry of the table is one colour, which is then `colour`.
bool flatGradient(const TFGradient* g, std::array<float, 3>& colour) noexcept {
    // A missing or empty table counts as flat white, in line with gradientAt. The scan runs during
    // preparation so that pixels can take the stored colour without a lookup.
    if (!g || g->size() < 1) {
        colour = {255, 255, 255};
        return true;
    }
    const TColorRec* t = g->table();
    for (int i = 1; i < g->size(); ++i)
        if (t[i].B != t[0].B || t[i].G != t[0].G || t[i].R != t[0].R) return false;
    colour = channels(t[0]);
    return true;
}

}  // namespace

void PrepareMaterial(const TMaterialRec& m, TMaterialConsts& c) noexcept {
    c.Diffuse = m.Diffuse;
    c.DiffuseColor = m.DiffuseColor;
    c.Shininess = m.Shininess;
    c.Metallic = m.Metallic;
    c.Reflection = m.Reflection;
    c.Refraction = m.Refraction;
    c.Emission = m.Emission;
    // An IOR of 0 or below gives a ratio of 1, which leaves the refracted ray straight.
    c.Eta = m.IOR > 0 ? 1 / m.IOR : 1;
    // Only the size of Shininess sets the exponent: 0 gives exp(0.3) = 1.35 and 10 gives exp(1.6)
    // = 4.95. Its sign selects the hard-edged highlight in DirectLight.
    const float o = 0.13f * std::fabs(m.Shininess) + 0.3f;
    c.SpecExp = std::exp(o);
    // s^e < 2^-126 exactly when s < 2^(-126 / e); one step down keeps the bound safe.
    c.SpecMinCos = std::nextafter(static_cast<float>(std::exp2(-126.0 / c.SpecExp)), 0.0f);
    c.SpecScale = (0.075f * o * o + 1) * m.Specular * 0.01f;
    // The sign of Falloff selects the curve and its size the exponent: -0.5 gives mode 2 with
    // exponent 2. Values within 0.001 of 1 use mode 0, which spares DiffuseResponse the power.
    const float f = std::max(std::fabs(m.Falloff), 0.1f);
    if (m.Falloff < 0) {
        c.FalloffMode = 2;
        c.FalloffExp = 4 * f;
    } else {
        c.FalloffMode = std::fabs(f - 1) <= 0.001f ? 0 : 1;
        c.FalloffExp = f;
    }
    c.DiffGradMode = std::clamp(m.DiffGradMode, 0, 3);
    c.SpecGradMode = std::clamp(m.SpecGradMode, 0, 3);

    c.NoiseType = m.NoiseType;
    // The sign of NoiseOcts chooses between the sum and the maximum of the octaves: -2 means three
    // octaves combined by maximum. Clamping first limits the count to 7.
    c.Octaves = std::abs(std::clamp(m.NoiseOcts, -6, 6)) + 1;
    c.OctMax = m.NoiseOcts < 0;
    c.AbsNoise = m.NoiseFreq < 0;
    c.OctRotate = m.NoiseOctRotate;
    // Squaring frees the sign for AbsNoise: 16 and -16 both give a frequency of 0.5.
    c.BaseFreq = m.NoiseFreq * m.NoiseFreq / 512;
    c.Ratio = m.NoiseRatio;
    c.Gain = m.NoiseOcts < 0 ? (m.NoiseFreq >= 0 ? 0.65f : 0.75f) : 0.5f;
    // A frequency of 0 would divide by zero: such a material has no noise.
    c.NoiseOn = m.NoiseAmt != 0 && c.BaseFreq > 0;
    // The amplitude keeps the sign of NoiseAmt. Dividing by the frequency offsets the steeper
    // slopes of finer noise: an amount of 10 at frequency 0.5 gives 100 * 0.002 / 0.5 = 0.4.
    c.Amp = c.NoiseOn ? std::fabs(m.NoiseAmt) * m.NoiseAmt * 0.002f / c.BaseFreq : 0;
    c.PowerOn = m.NoisePower != 0;
    c.PowerMid = m.NoisePowerMid;
    c.PowerExp = powerExponent(m.NoisePower);
    c.Rotate = m.NoiseRot != 0;
    const double rot = m.NoiseRot * std::numbers::pi / 180;
    c.RotSin = static_cast<float>(std::sin(rot));
    c.RotCos = static_cast<float>(std::cos(rot));
}

void PrepareLighting(const TShadingInputs& in, const TViewRec& view, TLightingState& L) {
    const TKelParams& P = *in.P;
    // Starting from the defaults discards whatever the state held, including a TrapRelief hook, so
    // anything set separately has to be set after this call.
    L = TLightingState{};
    L.On = P.LightingEnabled;

    const int n = std::clamp(P.NumLights, 0, kMaxLights);
    for (int k = 1; k <= n; ++k) {
        const TLightSrc& src = P.Lights[static_cast<size_t>(k)];
        // Skipped lights leave no gap: the active ones fill entries 0 to LightCount - 1, which is
        // the range DirectLight walks.
        if (!src.On || !std::isfinite(src.Intensity)) continue;
        TLightConsts& l = L.Lights[static_cast<size_t>(L.LightCount++)];
        // The vector points from the surface to the light: elevation 90 gives (0, 0, 1), towards
        // the viewer, and elevation 0 with direction 0 gives (1, 0, 0).
        const double dir = src.Direction * std::numbers::pi / 180, el = src.Elevation * std::numbers::pi / 180;
        l.X = finiteOr0(std::cos(el) * std::cos(dir));
        l.Y = finiteOr0(std::cos(el) * std::sin(dir));
        l.Z = finiteOr0(std::sin(el));
        l.Intensity = src.Intensity;
        // The low byte goes to index 0, which LitColour applies to the blue channel.
        l.C = {float(src.Color & 0xFF), float((src.Color >> 8) & 0xFF), float((src.Color >> 16) & 0xFF)};
    }
    // Entry 0 is the ambient light, which has no direction; that is why the loop above starts at
    // 1.
    const TLightSrc& amb = P.Lights[0];
    if (amb.On && std::isfinite(amb.Intensity)) {
        // 25500 is 255 * 100, so a full colour byte at intensity 100 adds the base colour once.
        L.Ambient = {float(amb.Color & 0xFF) * amb.Intensity / 25500, float((amb.Color >> 8) & 0xFF) * amb.Intensity / 25500,
                     float((amb.Color >> 16) & 0xFF) * amb.Intensity / 25500};
    }
    // A fill light of 100 becomes 25500, the size of a 100 % reflection of a full environment
    // channel, since LitColour adds the two.
    L.Fill = 255 * (std::isfinite(P.FillLight) ? P.FillLight : 0);

    for (size_t i = 0; i < L.Mats.size(); ++i) {
        PrepareMaterial(P.Mats[i], L.Mats[i]);
        // These pointers, like FogTable below, refer to the caller's tables, which must stay alive
        // and in place while the state is used.
        L.Mats[i].DiffGrad = &in.Tables->MatDiff[i];
        L.Mats[i].SpecGrad = &in.Tables->MatSpec[i];
        L.Mats[i].DiffGradFlat = flatGradient(L.Mats[i].DiffGrad, L.Mats[i].DiffGradColour);
        L.Mats[i].SpecGradFlat = flatGradient(L.Mats[i].SpecGrad, L.Mats[i].SpecGradColour);
    }

    // An empty picture counts as no map, so LitGeometry never samples it.
    L.Env = in.EnvMap && !in.EnvMap->Picture.Empty() ? in.EnvMap : nullptr;
    L.Pan = MakeEnvPan(P.PanEnvMapH, P.PanEnvMapV);

    L.ExtContour = P.ExtContour;
    L.IntContour = P.IntContour;
    L.SetCurve = P.LightSetCurve;
    L.MatSync = P.MatSync;
    L.ExtMaterial = clampMaterial(P.ExtMaterial);
    L.ExtClipMaterial = clampMaterial(P.ExtClipMaterial);
    L.IntMaterial = clampMaterial(P.IntMaterial);
    L.FldMaterial = clampMaterial(P.FldMaterial);
    L.SetMaterial = clampMaterial(P.SetMaterial);
    // With SyncOT the first trap's material stands for all traps.
    for (size_t t = 0; t < L.TrapMaterial.size(); ++t)
        L.TrapMaterial[t] = clampMaterial(P.OT[P.SyncOT ? 0 : t].OTMaterial);

    // Bumps grow as the scale shrinks: 1 gives a factor of 1 and 1e-10 gives 1 / 10^-1.8 = 63.
    // When the power underflows a float, `inv` is 0 and the scaled bumps vanish instead of
    // becoming infinite.
    const double sc = std::max(static_cast<double>(view.Scale), 1e-300);
    const float scPow = finiteOr0(std::pow(sc, 0.18));
    const float inv = scPow > 0 ? 1 / scPow : 0;
    // Multiplying by the absolute value gives a quadratic response that keeps the sign: -3 at
    // scale 1 gives -0.9.
    L.ExtBumpScale = 0.1f * P.ExtBump * std::fabs(P.ExtBump) * inv;
    L.ExtBumpExp = powerExponent(P.ExtBumpPower);
    L.ExtBumpPowerOn = P.ExtBumpPower != 0;
    L.ExtBumpPowerMid = P.ExtBumpPowerMid;
    L.ExtRipple = P.ExtBumpRipple;
    L.ExtRippleFreq = P.ExtBumpRippleFreq;
    L.ExtClip = P.ExtClip != 0;
    L.ExtFibers = P.ExtFibers;
    L.IntTextScale = 0.25f * P.IntTextureBump * std::fabs(P.IntTextureBump) * inv;
    L.IntTextExp = powerExponent(P.IntTextBumpPower);
    L.IntTextPowerOn = P.IntTextBumpPower != 0;
    L.IntTextPowerMid = P.IntTextBumpPowerMid;
    L.IntAddBump = P.IntAddBump;
    // Only an added bump follows the view scale; a bump that replaces the surface's slopes has a
    // fixed strength.
    L.FldBumpScale = P.IntAddBump ? P.IntBump * std::fabs(P.IntBump) * inv : 0.2f * P.IntBump * std::fabs(P.IntBump);
    L.FldBumpPower = P.IntBumpPower;
    L.FldProfileExp = 0.025f * P.IntBumpPower * P.IntBumpPower + 1;
    // Drawn lines enable this even at a bump of 0, because interiorRelief also assigns their
    // material.
    L.FieldBump = P.FieldLines || P.IntBump != 0;
    // addNoise differences over a fixed step rather than to the next pixel, so picture size enters
    // here: a width of twice RefSize gives 0.5.
    L.NoiseScale = view.Width > 0 && view.RefSize > 0 ? view.RefSize / static_cast<float>(view.Width) : 1;

    L.FogAmt = std::isfinite(P.FogAmt) ? P.FogAmt : 0;
    L.FogStart = P.FogStart;
    // The limits keep (FogCurve + 1) / 2 strictly between 0 and 1, so its logarithm is finite and
    // not 0. The exponent maps that value to 0.5: a curve of 0.5 sends 0.75 to 0.5 with an
    // exponent of about 2.41.
    L.FogCurveOn = P.FogCurve != 0 && std::fabs(P.FogCurve) < 1;
    L.FogExp = L.FogCurveOn ? static_cast<float>(std::log(0.5) / std::log((P.FogCurve + 1.0) / 2)) : 1;
    // An iteration limit of 1 has logarithm 0, and the 1e-9 keeps the reciprocal finite.
    L.InvLnMaxIter = 1 / std::max(std::log(std::max<double>(in.FormulaMaxIter, 1)), 1e-9);
    L.FogTable = &in.Tables->Fog;
}

// Has the signature ReliefPixel uses for its TrapRelief hook, hence the two unnamed parameters.
// ReliefPixel returns right after the hook, so noise and depth scale are applied here, and with
// MatSync the material it has set stays.
void TrapRelief(const TShadingState& s, const TPixelRec& p, const TViewRec&, int, TSurface& out) noexcept {
    const TLightingState& L = s.Lighting;
    const TTrapSurface t = TrapSurface(s.TrapSet, p);
    out.E = slopeOf(t.E);
    out.G = slopeOf(t.G);
    // The surface's J is the spacing of the three hit points: at least 1e-10.
    const float J = slopeOf(t.J);
    out.J = J > 0 ? J : 1e-10f;
    if (!L.MatSync) out.Material = clampMaterial(t.Material);
    addNoise(L, p, out.Material, 200, out);
    const float depth = slopeOf(t.DepthScale);
    // The depth scale comes after the noise so that it acts on both kinds of relief.
    out.E *= depth;
    out.G *= depth;
}

float DiffuseResponse(const TMaterialConsts& m, float d) noexcept {
    switch (m.FalloffMode) {
    case 1: return std::pow(d, m.FalloffExp);
    // The factor lets the response reach its maximum before the surface faces the light, from d =
    // 0.794 on. With exponent 2, d = 0.5 gives 0.63 squared, or 0.397.
    case 2: return 1.26f * d > 1 ? 1.0f : std::pow(1.26f * d, m.FalloffExp);
    default: return d;
    }
}

void DirectLight(const TLightingState& L, const TMaterialConsts& m, const float N[3], const float V[3],
                 float diffuse[3], float specular[3]) noexcept {
    for (int c = 0; c < 3; ++c) diffuse[c] = specular[c] = 0;
    for (int k = 0; k < L.LightCount; ++k) {
        const TLightConsts& l = L.Lights[static_cast<size_t>(k)];
        const float d = N[0] * l.X + N[1] * l.Y + N[2] * l.Z;
        // A light behind the surface adds neither diffuse light nor highlight, and a NaN is
        // skipped the same way.
        if (!(d >= 0)) continue;
        const float q = DiffuseResponse(m, d) * m.Diffuse * 0.01f * l.Intensity;
        // In mode 2 every light gets its own gradient colour by its angle, read from position 0
        // when the surface faces it. The colour is multiplied in here, so LitColour uses a neutral
        // factor of 1 for that mode.
        if (m.DiffGradMode == 2) {
            const auto g = m.DiffGradFlat ? m.DiffGradColour : gradientAt(m.DiffGrad, 1 - d);
            for (int c = 0; c < 3; ++c) diffuse[c] += l.C[c] * q * g[c];
        } else {
            for (int c = 0; c < 3; ++c) diffuse[c] += l.C[c] * q;
        }
        // The cosine between the view vector and the light's mirror direction 2dN - L. With
        // normal, light and view all at (0, 0, 1) it is 2 - 1 = 1.
        const float s = (2 * d * N[0] - l.X) * V[0] + (2 * d * N[1] - l.Y) * V[1] + (2 * d * N[2] - l.Z) * V[2];
        if (!(s >= 0)) continue;
        float p, sc = s;
        // Rounding can push the cosine of unit vectors above 1; capping it keeps the gradient
        // position 1 - sc from going negative.
        if (s >= 1) {
            p = 1;
            sc = 1;
        } else {
            // An underflowing power adds nothing a byte can show, also for toon highlights.
            if (s < m.SpecMinCos) continue;
            p = std::pow(s, m.SpecExp);
            // Turns the smooth highlight into a nearly hard spot: 0 up to p = 0.54 and 1 from p =
            // 0.64.
            if (m.Shininess < 0) p = std::clamp((p - 0.6f) * 10 + 0.6f, 0.0f, 1.0f);
        }
        const float w = p * m.SpecScale * l.Intensity;
        if (m.SpecGradMode == 2) {
            const auto g = m.SpecGradFlat ? m.SpecGradColour : gradientAt(m.SpecGrad, 1 - sc);
            for (int c = 0; c < 3; ++c) specular[c] += l.C[c] * w * g[c];
        } else {
            for (int c = 0; c < 3; ++c) specular[c] += l.C[c] * w;
        }
    }
}

void LitGeometry(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TSurface& surface,
                 TLitGeometry& g) noexcept {
    const TLightingState& L = s.Lighting;
    const int material = clampMaterial(surface.Material) - 1;
    const TMaterialConsts& m = L.Mats[static_cast<size_t>(material)];
    g.Material = static_cast<uint8_t>(material);
    // The flags tell LitColour which of the two environment colours are valid; the others are not
    // written.
    g.Env = 0;

    // 1. The normal.
    float nx = finiteOr0(surface.E), ny = finiteOr0(surface.G), nz = surface.J > 0 ? surface.J : 1e-30f;
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A flat surface with the tiny substitute spacing has length 0, as its square underflows, and
    // huge slopes overflow to infinity. Both become a surface facing the viewer.
    if (!(len > 0) || !std::isfinite(len)) {
        nx = ny = 0;
        nz = len = 1;
    }
    nx /= len;
    ny /= len;
    nz /= len;
    // 2. Turned with the view.
    {
        // Both results need the old nx and ny, so they are stored only after the second is
        // computed.
        const float rx = nx * view.UnitX1 + ny * view.UnitY1;
        const float ry = nx * view.UnitX2 + ny * view.UnitY2;
        nx = rx;
        ny = ry;
    }
    // 3. Perspective: the view vector of the pixel and the normal tilted in its radial plane.
    float V[3] = {0, 0, 1};
    const float pu = p.PixU, pv = p.PixV;
    const float plen = std::sqrt(pu * pu + pv * pv);
    const float r = view.FOVFactor * plen;
    if (plen > 0 && r != 0 && std::isfinite(r)) {
        // At the centre, or without a field of view, nothing tilts (the radial plane is
        // undefined there and would otherwise lose the normal's slope).
        const float ux = pu / plen, uy = pv / plen;
        const float sr = std::sin(r), cr = std::cos(r);
        V[0] = -ux * sr;
        V[1] = -uy * sr;
        V[2] = cr;
        // The tilt grows with the slope: a normal straight at the viewer (nz = 1) is not tilted,
        // and an edge-on one turns by the full view angle r.
        const float t = (1 - nz) * r;
        const float st = std::sin(t), ct = std::cos(t);
        // Splits the normal into a radial part, which turns together with nz, and a tangential
        // part, which stays. rho1 has to be taken before nz is overwritten.
        const float rho = nx * ux + ny * uy, tau = ny * ux - nx * uy;
        const float rho1 = rho * ct - nz * st;
        nz = rho * st + nz * ct;
        nx = ux * rho1 - uy * tau;
        ny = uy * rho1 + ux * tau;
    }
    const float N[3] = {nx, ny, nz};
    for (int i = 0; i < 3; ++i) {
        g.N[i] = N[i];
        g.V[i] = V[i];
    }

    // 4. The environment seen along the refracted and the reflected ray.
    if (L.Env && (m.Refraction != 0 || m.Reflection != 0)) {
        const float c = nx * V[0] + ny * V[1] + nz * V[2];
        auto look = [&](float x, float y, float z) {
            return L.Env->Panoramic ? EnvLookupPanoramic(*L.Env, L.Pan, x, y, z) : EnvLookupBall(*L.Env, x, y, z);
        };
        if (m.Refraction != 0) {
            const float eta = m.Eta;
            // The square of the refracted ray's cosine by Snell's law. At 0 or below no ray passes
            // through and the mirrored one is used: eta = 1.5 and c = 0.5 give 1 - 2.25 * 0.75 =
            // -0.69.
            const float k = 1 - eta * eta * (1 - c * c);
            float T[3];
            if (k > 0) {
                const float a = eta * c - std::sqrt(k);
                for (int i = 0; i < 3; ++i) T[i] = a * N[i] - eta * V[i];
            } else {
                for (int i = 0; i < 3; ++i) T[i] = 2 * c * N[i] - V[i];
            }
            // A ray going straight through points away from the viewer, which the ball would place
            // at its rim; reversing z puts it at the picture's centre.
            g.Refracted = look(T[0], T[1], L.Env->Panoramic ? T[2] : -T[2]);
            g.Env |= TLitGeometry::kRefracted;
        }
        if (m.Reflection != 0) {
            float R[3];
            for (int i = 0; i < 3; ++i) R[i] = 2 * c * N[i] - V[i];
            g.Reflected = look(L.Env->Panoramic ? R[0] : -R[0], R[1], R[2]);
            g.Env |= TLitGeometry::kReflected;
        }
    }
}

TColorRec LitColour(const TShadingState& s, const TLitGeometry& g, TColorRec base) noexcept {
    const TLightingState& L = s.Lighting;
    const TMaterialConsts& m = L.Mats[g.Material];
    const float nz = g.N[2];

    // 5. Direct lights and the environment's gamma.
    float Ad[3], As[3];
    DirectLight(L, m, g.N, g.V, Ad, As);
    std::array<float, 3> Cr{}, Cm{};
    // Unset flags leave these colours at 0, so the environment then adds nothing.
    if (g.Env & TLitGeometry::kRefracted) Cr = {s.Gamma[g.Refracted.B], s.Gamma[g.Refracted.G], s.Gamma[g.Refracted.R]};
    if (g.Env & TLitGeometry::kReflected) Cm = {s.Gamma[g.Reflected.B], s.Gamma[g.Reflected.G], s.Gamma[g.Reflected.R]};

    // 6. Angle fraction (only a gradient that varies reads it) and fill light.
    const bool wantAngle = (m.SpecGradMode != 0 && !m.SpecGradFlat) || (m.DiffGradMode != 0 && !m.DiffGradFlat);
    // The normal's angle to the viewer in right angles: nz = 0.5 is 60 degrees and gives 0.667.
    // Values above 1, for normals turned away, read the gradient's end because gradientAt clamps.
    const float a = !wantAngle ? 0.0f : nz >= 1 ? 0.0f : nz <= -1 ? 2.0f : std::acos(nz) * 2 / kPiF;
    // The fill light is 0 where the surface faces the viewer and full where it is edge-on or
    // turned away.
    const float F = (nz > 0 ? 1 - nz * nz : 1.0f) * L.Fill;

    // 7. Tints.
    auto tints = [](int mode, const TFGradient* table, bool flat, const std::array<float, 3>& flatColour, float angle,
                    const float sums[3], std::array<float, 3>& reflect, std::array<float, 3>& highlight) {
        // `reflect` tints the environment's light and, in the specular case, the fill light;
        // `highlight` tints the sums from DirectLight.
        reflect = mode == 0 ? std::array<float, 3>{255, 255, 255} : flat ? flatColour : gradientAt(table, angle);
        switch (mode) {
        case 0: highlight = {255, 255, 255}; break;
        case 1: highlight = reflect; break;
        case 2: highlight = {1, 1, 1}; break;
        default: {
            if (flat) {
                highlight = flatColour;
                break;
            }
            // 76500 is three channels of 25500, so full white light reads the gradient's start and
            // darkness its end.
            const float e = std::clamp((sums[0] + sums[1] + sums[2]) / 76500, 0.0f, 1.0f);
            highlight = gradientAt(table, 1 - e);
            break;
        }
        }
    };
    std::array<float, 3> Gs, Ts, Gd, Td;
    tints(m.SpecGradMode, m.SpecGrad, m.SpecGradFlat, m.SpecGradColour, a, As, Gs, Ts);
    tints(m.DiffGradMode, m.DiffGrad, m.DiffGradFlat, m.DiffGradColour, a, Ad, Gd, Td);

    // 8. Channels.
    const auto b = channels(base);
    auto channel = [&](int c) {
        // Mixes the base colour with white by percentage: Metallic 50 on a channel of 100 gives
        // 5000 + 12750 = 17750, where pure white is 25500. The maximum guards against percentages
        // outside 0 to 100.
        const double Mt = std::max(0.0, double(m.Metallic) * b[c] + (100.0 - m.Metallic) * 255);
        const double Dc = std::max(0.0, double(m.DiffuseColor) * b[c] + (100.0 - m.DiffuseColor) * 255);
        const double Sp = (double(Ts[c]) * As[c] + (double(m.Reflection) * Cm[c] + F) * Gs[c]) * Mt;
        const double Df = (double(Td[c]) * Ad[c] + double(m.Refraction) * Cr[c] * Gd[c]) * Dc;
        // With white light at intensity 100, full diffuse and a white tint, 25500 * 255 * 100 * b
        // / 650250000 is exactly b. Emission and ambient bypass the divisor as plain multiples of
        // the base colour.
        return toByte((Sp + Df) / kLightDivisor + (m.Emission * 0.01 + L.Ambient[c]) * b[c]);
    };
    return TColorRec{channel(0), channel(1), channel(2)};
}

TColorRec LightPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TSurface& surface,
                     TColorRec base) noexcept {
    TLitGeometry g;
    // The geometry does not depend on the base colour, so a caller can also keep it and call
    // LitColour alone for other colours.
    LitGeometry(s, p, view, surface, g);
    return LitColour(s, g, base);
}

float MaterialNoise(const TMaterialConsts& m, float u, float v) noexcept {
    // The maximum starts at -10 so that a negative first octave still replaces it; the sum has to
    // start at 0.
    float A = m.OctMax ? -10.0f : 0.0f;
    float w = 1, f = m.BaseFreq;
    for (int i = 0; i < m.Octaves; ++i) {
        // u and v are overwritten, so with OctRotate the turns add up: a rotation of 30 degrees
        // gives 30, 60 and 90 for three octaves. Otherwise only the first octave turns them, and
        // the later ones keep that angle.
        if (m.Rotate && (i == 0 || m.OctRotate)) {
            const float u1 = u * m.RotCos - v * m.RotSin;
            v = u * m.RotSin + v * m.RotCos;
            u = u1;
        }
        // Rows come from v and columns from u, which fixes the direction of the stretched noise
        // types.
        float t = noiseSample(m, double(f) * v, double(f) * u);
        if (m.AbsNoise) t = std::fabs(t);
        t *= w;
        A = m.OctMax ? std::max(A, t) : A + t;
        w *= m.Gain;
        f *= m.Ratio;
    }
    // The power curve shapes the combined octaves before Amp, so a negative amount inverts the
    // finished relief.
    if (m.PowerOn) A = powerCurve(A, m.PowerExp, m.PowerMid);
    return A * m.Amp;
}

void ReliefPixel(const TShadingState& s, const TPixelRec& p, const TViewRec& view, const TReliefInput& in,
                 TSurface& out) noexcept {
    const TLightingState& L = s.Lighting;
    out = TSurface{};
    const double invScale = 1 / static_cast<double>(view.Scale);
    const float J = finiteOr0(static_cast<double>(view.Delta) * invScale);
    // The substitute spacing keeps the normal defined when the pixel size is 0 or not finite.
    out.J = J > 0 ? J : 1e-4f;
    switch (in.Region) {
    case TShadeRegion::Exterior:
        out.Material = L.MatSync ? 1 : L.ExtMaterial;
        // The order matters in this case and the next: contourSlopes assigns the slopes, the
        // relief and noise change them, and the depth scale covers the result. With ContourOnly
        // the bare contour slopes are returned, without noise or depth scale.
        contourSlopes(L.ExtContour, false, p, invScale, out.J, out.E, out.G);
        exteriorRelief(s, p, in, out);
        if (in.ContourOnly) return;
        addNoise(L, p, out.Material, 1, out);
        out.E *= s.ExtDepthScale;
        out.G *= s.ExtDepthScale;
        return;
    case TShadeRegion::Interior:
        out.Material = L.MatSync ? 1 : L.IntMaterial;
        contourSlopes(L.IntContour, s.Mandel, p, invScale, out.J, out.E, out.G);
        interiorRelief(s, p, in, out);
        if (in.ContourOnly) return;
        addNoise(L, p, out.Material, 1, out);
        out.E *= s.IntDepthScale;
        out.G *= s.IntDepthScale;
        return;
    case TShadeRegion::InSet:
        out.Material = L.MatSync ? 1 : L.SetMaterial;
        inSetRelief(L, p, out);
        addNoise(L, p, out.Material, 0.1f, out);
        out.E *= s.SetDepthScale;
        out.G *= s.SetDepthScale;
        return;
    case TShadeRegion::Trap: {
        // Trap numbers count from 1, and the clamp keeps the material index in range.
        const int t = std::clamp(in.Trap, 1, kMaxOrbitTraps);
        out.Material = L.MatSync ? 1 : L.TrapMaterial[static_cast<size_t>(t - 1)];
        // A trap surface comes from the trap colouring; without it the trap is lit flat.
        if (L.TrapRelief) L.TrapRelief(s, p, view, t, out);
        return;
    }
    }
}

float FogValue(const TLightingState& L, const TPixelRec& p) noexcept {
    // Depth is measured on a logarithmic scale: with an iteration limit of 10000, a depth of 100
    // gives 0.5 and the limit itself gives 1.
    const double v = std::log(DepthValue(p)) * L.InvLnMaxIter;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

namespace {

// How much of the fog colour covers the pixel: 0 (or NaN) none, 1 or more all of it.
float fogAmount(const TLightingState& L, const TPixelRec& p) noexcept {
    float t = FogValue(L, p);
    // A negative amount reverses the fog, so that low depth values are covered first.
    if (L.FogAmt < 0) t = 1 - t;
    // FogStart is a percentage of the depth range: an amount of 20, a depth of 0.5 and a start of
    // 25 give 400 * 0.25 * 0.01 = 1, full cover.
    return L.FogAmt * L.FogAmt * (t - 0.01f * L.FogStart) * 0.01f;
}

}  // namespace

// Lets a caller find out before colouring a pixel that the fog would hide it. Its condition and
// colour have to match the full-cover branch of FogPixel, or the shortcut would change the
// picture.
bool FogCovers(const TShadingState& s, const TPixelRec& p, TColorRec& colour) noexcept {
    const TLightingState& L = s.Lighting;
    if (L.FogAmt == 0 || !L.FogTable || !(fogAmount(L, p) >= 1)) return false;
    colour = L.FogTable->LookupFrac(1.0);
    return true;
}

void FogPixel(const TShadingState& s, const TPixelRec& p, TColorRec& colour) noexcept {
    const TLightingState& L = s.Lighting;
    if (L.FogAmt == 0 || !L.FogTable) return;
    float f = fogAmount(L, p);
    if (!(f > 0)) return;
    if (f >= 1) {
        colour = L.FogTable->LookupFrac(1.0);
        return;
    }
    // Full cover has returned by now, so f lies between 0 and 1 and the curve keeps it there.
    if (L.FogCurveOn) f = std::pow(f, L.FogExp);
    // The same f picks the fog colour and its share: at 0.25 a channel of 100 under a fog value of
    // 200 becomes 125.
    const TColorRec F = L.FogTable->LookupFrac(f);
    colour = TColorRec{toByte(colour.B + (F.B - colour.B) * double(f)), toByte(colour.G + (F.G - colour.G) * double(f)),
                       toByte(colour.R + (F.R - colour.R) * double(f))};
}

}  // namespace kel
