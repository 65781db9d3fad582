// The 40 trap shapes and the preparation of their constants. Every shape maps the
// translated and rotated point to a normalised distance: 0 on the core, 1 on the edge.

#include "shading/orbit_trap.h"

#include "shading/pattern_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel {

namespace {

constexpr double kPiD = std::numbers::pi;
// The starting minimum for the searches in shBug and shSpiralBalls. It lies far outside the edge
// at 1, so the first real candidate replaces it.
constexpr double kMiss = 1e30;

// (x, y) divided by OTScale; the shapes drawn after their names read OTAspect in their
// own way.
inline void unit(const TOrbitTrap& t, double x, double y, double& X, double& Y) {
    // InvScale makes OTScale the unit of length: with OTScale 0.5, a point at x = 0.25 becomes X =
    // 0.5, halfway to an edge at 1.
    X = x * t.InvScale;
    Y = y * t.InvScale;
}
// With the aspect scales applied too.
inline void unitAspect(const TOrbitTrap& t, double x, double y, double& X, double& Y) {
    // Sx and Sy are reciprocal, so the aspect keeps the area. An aspect of 3 gives Sx = 2 and Sy =
    // 0.5, which makes the shape half as wide and twice as tall.
    X = x * t.Sx * t.InvScale;
    Y = y * t.Sy * t.InvScale;
}

// Petals: a nonzero variation V modulates a positive result with c = |sin(m theta)| (or
// the c given).
inline double petals(double r, double V, double c) {
    // Both branches multiply r by a factor of at least 1 for c in 0..1, so petals cut notches into
    // the outline and never push it outwards; the bounding radius in PrepareTrap relies on this.
    // With V = 5 the factor is 1 at c = 1 and 1.5 at c = 0. A negative V swaps the two, leaving
    // the outline untouched where c = 0.
    if (V > 0) return std::fabs(r * (0.1 * V * (1 - c) + 1));
    return std::fabs(r * (1 - 0.1 * V * c));
}

inline void rotate(double& x, double& y, double a) {
    const double c = std::cos(a), s = std::sin(a);
    // The new x waits in nx because the next line still needs the old x. A positive angle turns
    // the point counter-clockwise.
    const double nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
}

// Taking the floor rather than truncating keeps the result from going negative: -0.25 gives 0.75.
inline double frac(double x) { return x - std::floor(x); }

// ---- the shapes told exactly --------------------------------------------------------

double shCircle(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = x * t.Sx, Y = y * t.Sy;
    // K is 1/OTScale^2 for this shape, so r starts as a squared distance. The root is taken only
    // near the shape; farther out the square stays, which is still above 1, so the hit test
    // against 1 comes out the same without the cost.
    double r = (X * X + Y * Y) * t.K;
    if (r < 1.1) r = std::sqrt(r);
    const double V = t.P.OTVariation;
    // The petals need the angle at any distance, so a nonzero variation forces the atan2.
    // Otherwise Angle is left as the caller set it once the point is clearly outside, a habit many
    // of the shapes share.
    if (r < 2 || V != 0) {
        const double th = std::atan2(y, x);
        o.Angle = th;
        // |sin(6 theta)| peaks twelve times a turn, so there are twelve petals for either sign of
        // V.
        if (V != 0 && r > 0) r = petals(r, V, std::fabs(std::sin(6 * th)));
    }
    o.Part = r > 0.6 ? 1.0f : 0.0f;
    return r;
}

double shTorus(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = x * t.Sx, Y = y * t.Sy;
    double r = (X * X + Y * Y) * t.K;
    if (r < 1.1) r = std::sqrt(r);
    // Part takes the depth below the outer rim here, before r is folded into the ring profile
    // below.
    o.Part = r < 1.1 ? static_cast<float>(1 - r) : 0.0f;
    const double w = t.C[0];
    double d;
    if (t.P.OTVariation >= 0) {
        // The V shape puts the core at r = 1 - 1/w and the edges at r = 1 and r = 1 - 2/w. With w
        // = 4 the ring runs from 0.5 to 1 with its core at 0.75; with w = 2 the inner edge reaches
        // the centre and the ring fills the disc.
        d = std::fabs(1 - (1 - r) * w);
    } else {
        const double e = 1 - (1 - r) * w;
        // The inner flank is three times steeper, so the core sits a quarter of the way from the
        // inner edge to the outer one. With w = 4/3 the inner edge is at r = 0 and the core at r =
        // 0.25.
        d = e < 0 ? -3 * e : e;
    }
    if (d < 2) o.Angle = std::atan2(y, x);
    return d;
}

double shSquare(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = std::fabs(x * t.Sx), Y = std::fabs(y * t.Sy);
    // The larger of the two coordinates gives level lines that are squares. The edge lies at |x| =
    // OTScale when the aspect is 0, and the corners are sqrt(2) times farther out.
    double r = std::max(X, Y) * t.K;
    const double part = (X + Y) * t.K;
    // The sum of the coordinates gives diamond-shaped levels inside the square. The cap keeps huge
    // sums from far points out of the float.
    o.Part = part >= 1e10 ? 0.0f : static_cast<float>(part);
    const double V = t.P.OTVariation;
    if (r < 2 || V != 0) {
        const double th = std::atan2(y, x);
        o.Angle = th;
        if (V != 0 && r > 0) r = petals(r, V, std::fabs(std::sin(4 * th)));
    }
    return r;
}

double shTriangle(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = x * t.Sx, Y = y * t.Sy;
    // Each term is the scaled distance to one side, with |X| covering the two slanted sides at
    // once. The apex is at Y = OTScale and the base at Y = -OTScale/2, so the three corners all
    // lie OTScale from the centre.
    double r = std::max(-2 * Y, Y + std::sqrt(3.0) * std::fabs(X)) * t.K;
    const double V = t.P.OTVariation;
    if (r < 2 || V != 0) {
        // The angle comes from the aspect-scaled point, unlike in shCircle and shSquare, so the
        // petals are stretched along with the triangle.
        const double th = std::atan2(Y, X);
        o.Angle = th;
        // |cos(3 theta)| is 0 at the corners and at the middles of the sides. A negative variation
        // therefore keeps those points and cuts in between them, while a positive one does the
        // reverse.
        if (V != 0 && r > 0) r = petals(r, V, std::fabs(std::cos(3 * th)));
    }
    if (r < 10) o.Part = static_cast<float>((1 - r) * (1 - r));
    return r;
}

double shStar4(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double V = t.P.OTVariation;
    if (V != 0) {
        const double q = (x * x + y * y) * t.InvScale * t.InvScale;
        // The twist grows with the squared distance. The star's tips lie at distance 1, so points
        // with q of 2 or more are outside anyway and need no turning.
        if (q < 2) rotate(x, y, 0.4 * q * V);
    }
    const double A = t.P.OTAspect, g = A * A;
    double r;
    if (A >= 0) {
        // Two stretched diamonds are joined by their minimum, with tips at distance 1 on the axes.
        // For A = 2, g is 4 and the outline crosses the diagonal at x = y = 1/6 of OTScale.
        r = std::min(std::fabs((g + 1) * x) + std::fabs(y), std::fabs((g + 1) * y) + std::fabs(x)) * t.InvScale;
    } else {
        // The product term is 0 on the axes, so the tips stay at 1 while the sides curve inwards.
        // For A = -2 the diagonal is crossed at about 0.31 of OTScale.
        r = (g * std::fabs(x * y) + std::fabs(x) + std::fabs(y)) * t.InvScale;
    }
    if (r < 2) {
        o.Angle = std::atan2(y, x);
        o.Part = r > 0.5 ? 1.0f : 0.0f;
    }
    return r;
}

double shStar16(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double r = std::sqrt(x * x + y * y) * t.InvScale;
    if (r > 2) return r;
    double th = std::atan2(y, x);
    const double V = t.P.OTVariation;
    // A positive variation bends the rays steadily with the radius; a negative one makes them
    // wave. The changed angle is also the one reported.
    if (V > 0) th += 0.1 * V * r * r;
    else if (V < 0) th += 0.02 * V * r * std::sin(16 * r);
    o.Angle = th;
    const double c = std::fabs(std::cos(8 * th)), m = 0.1 * t.P.OTAspect;
    // |cos(8 theta)| peaks sixteen times a turn, which gives the sixteen tips. With OTAspect = 10
    // the tips reach r = 1, while between them r is doubled and the outline falls to radius 0.5. A
    // negative aspect moves the tips to the zeros of the cosine.
    r = t.P.OTAspect >= 0 ? std::fabs(r * (m * (1 - c) + 1)) : std::fabs(r * (1 - m * c));
    o.Part = r > 0.667 ? 1.0f : 0.0f;
    return r;
}

double shThorn(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X = x * t.InvScale, Y = y * t.InvScale;
    const double A = t.P.OTAspect, V = t.P.OTVariation;
    if (V != 0) {
        // C[0] is 1/(A^2 + 1), which shrinks the distance to suit the spike's length, so a long
        // thorn is twisted over its whole length and not just near the base.
        const double q = (X * X + Y * Y) * t.C[0];
        if (q < 2) rotate(X, Y, V * std::sqrt(q));
    }
    const double w = std::max(1 - std::fabs(X), 0.0);
    // A small s makes Y count for less, which draws the disc out into a spike near X = 0. For A =
    // 3, X = 0, Y = 3 it is 1/10, so f = 0.9 and the point is still inside. A positive aspect
    // keeps s at 1 below the x axis and leaves that half round; a negative one draws out both
    // halves.
    const double s = (A > 0 && Y < 0) ? 1.0 : 1 / (std::fabs(Y * A) * w + 1);
    const double f = Y * Y * s + X * X;
    if (f >= 2) return f;
    o.Angle = std::atan2(Y, X);
    o.Part = static_cast<float>(std::fabs(Y));
    return std::sqrt(f);
}

double shCapsule(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double V = t.P.OTVariation, A = t.P.OTAspect;
    const double f = t.C[0], c = t.C[1];
    if (V != 0) {
        // C[2] is 1 over the square of the capsule's nominal length, c + f * OTScale, so a is
        // about 1 at that distance and the twist stops soon after it.
        const double a = (x * x + y * y) * t.C[2];
        if (a < 2) rotate(x, y, a * V);
    }
    const double b = std::fabs(x);
    double d;
    // Up to |x| = c only the height counts, which gives the straight middle part; beyond it the
    // distance is taken from the cap's centre at (c, 0). Both formulas agree at |x| = c, where w
    // is 1.
    if (b < c) {
        double w = 1;
        // A negative aspect pinches the waist: w is 9 in the middle, making the bar a ninth as
        // thick, and falls back to 1 where the caps begin.
        if (A < 0) w = (1 - std::pow(b / c, 1 - 0.15 * A)) * 8 + 1;
        d = (y * f * w) * (y * f * w);
    } else {
        d = ((b - c) * f) * ((b - c) * f) + (y * f) * (y * f);
    }
    d *= t.K;
    if (d < 1.1) d = std::sqrt(d);
    if (d < 2) {
        o.Angle = std::atan2(y, x);
        o.Part = static_cast<float>(b);
    }
    return d;
}

double shDumbell(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X = x * t.InvScale, Y = y * t.InvScale;
    const double g = t.C[0], f = t.C[1], c = t.C[2], off = t.C[3], tw = t.C[4];
    const double V = t.P.OTVariation;
    if (V != 0) {
        // q is 0 at the centre and 1 at distance c + 2f, and the sine vanishes at both, so the
        // twist acts in between. The signed fourth power keeps it small near those two places.
        const double q = std::pow(tw * (X * X + Y * Y), 0.333);
        const double w = std::sin(kPiD * q);
        rotate(X, Y, 0.25 * w * w * w * std::fabs(w) * V);
    }
    double r;
    if (std::fabs(X) < c) {
        r = (4 * Y * f) * (4 * Y * f);
        if (r < 1.1) r = std::sqrt(r);
        // The bar's distance is squeezed into 0.6..1, so it has the usual edge but no core of its
        // own; the 0 is reached just in the two balls. Its half-thickness is 1/(4f), a quarter of
        // a ball's radius 1/f.
        r = 0.4 * r + 0.6;
        o.Part = 1;
    } else {
        const double bx = (std::fabs(X) - c - off) * f, by = Y * f * g;
        r = by * by + bx * bx;
        if (r < 1.1) r = std::sqrt(r);
        o.Part = 0;
    }
    if (r < 2) o.Angle = std::atan2(Y, X);
    return r;
}

// Grid squares (kind 0), circles (1) and lines (2).
template <int Kind>
double shGrid(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double n = t.C[0], m = t.C[1], e = t.C[2];
    const double k = 0.5 * t.InvScale;
    // The trap's width of 2 * OTScale is stretched to n cells of size 1, so X runs from -n/2 to
    // n/2. The vertical factor e can differ from the row count m, which sets how tall the grid is.
    const double X = x * k * n, Y = y * k * e;
    if (std::fabs(X) > n / 2 || std::fabs(Y) > m / 2) {
        o.Part = 0;
        // Outside the grid at least one term is above 1, so the point misses. This return comes
        // before the inversion at the end, so a negative variation does not turn the surroundings
        // into a hit.
        return std::max(std::fabs(X) + 1 - n / 2, std::fabs(Y) + 1 - m / 2);
    }
    // The shift of 0.5 for even counts moves the cell centres onto whole numbers so that rounding
    // finds them. With four columns the centres lie at -1.5, -0.5, 0.5 and 1.5; with three they
    // are at -1, 0 and 1 already.
    const double Xs = X + t.C[3], Ys = Y + t.C[4];
    const double cx = Xs - std::nearbyint(Xs), cy = Ys - std::nearbyint(Ys);  // -0.5 .. 0.5
    const double tx = 2 * std::fabs(cx), ty = 2 * std::fabs(cy);
    double r;
    if constexpr (Kind == 0) {
        r = std::max(tx, ty);
        o.Part = static_cast<float>(std::nearbyint(Xs));
        o.Angle = std::atan2(cy, cx);
    } else if constexpr (Kind == 1) {
        // Halving the sum makes r equal 1 at a cell's corner, where tx = ty = 1, and about 0.71 at
        // the middle of its side. The circles thus fill their cells and meet at the corners.
        r = std::sqrt((tx * tx + ty * ty) / 2);
        o.Part = static_cast<float>(std::nearbyint(Xs));
        o.Angle = std::atan2(cy, cx);
    } else {
        // The second term rises from 0 to 1 over the last unit at either end, which closes the
        // lines off instead of letting them run straight to the border.
        r = std::max(ty, std::max(std::fabs(X) - n / 2 + 1, 0.0));
        o.Part = static_cast<float>(std::nearbyint(Ys));
        o.Angle = std::atan2(cy, X);
    }
    // A negative variation turns each cell inside out, so the borders between cells become the
    // core.
    return t.P.OTVariation < 0 ? 1 - r : r;
}

double shHeart(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double b = std::fabs(x) * t.K * t.Sx;
    const double a = y * t.K * t.Sy + 0.5 - t.C[0] * b - 0.8 * std::sqrt(b + 0.1);
    // The 0.05 keeps the result above 0 even at the heart's centre, where it is about 0.054. The
    // edge is reached where a^2 + b^2 = 3.95.
    const double r = std::pow((a * a + b * b + 0.05) / 4, 0.6667);
    if (r < 2) o.Angle = std::atan2(y, x);
    o.Part = r > 0.67 ? 1.0f : 0.0f;
    return r;
}

double shHexagon(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unitAspect(t, x, y, X, Y);
    // These are the distances along the normals of the three pairs of opposite sides, and the
    // largest one decides. The top and bottom sides are flat and, without an aspect, lie at |y| =
    // OTScale.
    const double a = std::fabs(Y), b = std::fabs(0.8660254 * X + 0.5 * Y), c = std::fabs(0.8660254 * X - 0.5 * Y);
    double r = std::max(a, b);
    // Part tells which pair of sides is nearest, in thirds. On a tie the earlier pair wins, since
    // c has to be strictly larger than both others.
    o.Part = a >= b ? 0.0f : 1.0f / 3;
    if (c > a && c > b) {
        r = c;
        o.Part = 2.0f / 3;
    }
    if (t.C[0] != 0 && r < 1) r *= 1 + t.C[0] * (1 - r);  // bent faces, same core and edge
    if (r < 2) o.Angle = std::atan2(Y, X);
    return r;
}

double shWheel(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X = x * t.InvScale, Y = y * t.InvScale;
    const double w = t.C[0], h0 = t.C[1];
    double q = X * X + Y * Y;
    if (t.P.OTVariation != 0 && q < 2) rotate(X, Y, 0.4 * q * t.P.OTVariation);
    const double rho = q < 1.2 ? std::sqrt(q) : q;
    // The rim's core is at rho = 1 - 1/w and its edges at 1 and 1 - 2/w. For OTAspect = -75, w is
    // about 8, so the rim runs from 0.75 to 1 around 0.875.
    const double rim = std::fabs(1 - w * (1 - rho));
    double r = rim;
    if (rho < h0) {
        // The spokes use the same factor w as the rim and so have the same half-width, 1/w. They
        // stop at h0, which is the rim's core, so they join it without a gap. A negative aspect
        // adds the two diagonals, for eight spokes in all.
        r = std::min({r, w * std::fabs(Y), w * std::fabs(X)});
        if (t.P.OTAspect < 0) r = std::min({r, 0.707 * w * std::fabs(X + Y), 0.707 * w * std::fabs(X - Y)});
    }
    if (rho < 1.1) {
        o.Part = static_cast<float>(1 - rho);
        // The exact comparison works because r is a copy of rim unless a spoke replaced it. On a
        // spoke the angle is made from the radius, so that it varies along the spoke instead of
        // staying nearly constant.
        o.Angle = r == rim ? std::atan2(Y, X) : rho * kPiD / 2;
    }
    return r;
}

double shGearwheel(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double rho = std::sqrt(x * x + y * y) * t.InvScale;
    if (rho > 1.2) return rho;
    const double b = t.C[0], e = t.C[1], g = t.C[2], z = t.C[3], tp = t.C[4];
    const double th = std::atan2(y, x);
    // The hub is a ring with its core at rho = e, where hq is 0, and its outer edge at rho = b,
    // where hq is 1. For OTAspect = -70, b is 0.695 and e about 0.579.
    const double hq = 1 - g * (1 - rho / b);
    const double H = hq * hq;
    // Inside the hub's core no tooth is considered, so the teeth cannot reach into the hole in the
    // middle.
    if (rho <= e) {
        o.Part = 0;
        o.Angle = th;
        return H;
    }
    double k = TriangleWave(z * th - 1) + 1;
    // The factor grows from 0.8 at rho = b to 1.3 at rho = 1. A larger k means a larger distance,
    // so the teeth become narrower towards their tips.
    if (t.P.OTVariation < 0) k *= 1.3 - tp * (1 - rho);
    double K = k * k;
    // This line rises from 0 at rho = 0.92 to 1 at rho = 1, which closes the teeth off at the
    // trap's rim.
    if (rho > 0.92) K = std::max(K, 12.5 * rho - 11.5);
    if (H <= K) {
        o.Part = 0;
        o.Angle = th;
        return H;
    }
    o.Part = 1;
    o.Angle = (rho - e) * kPiD;
    return K;
}

double shFlower1(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = x * t.InvScale, Y = y * t.InvScale;
    const double q2 = X * X + Y * Y;
    if (q2 > 2) return q2;
    const double A = t.P.OTAspect, V = t.P.OTVariation;
    const double n = t.C[0];
    const int style = static_cast<int>(t.C[1]);
    double th = std::atan2(Y, X);
    const double rho = A >= 0 ? std::sqrt(q2) : q2;
    if (V >= 0) th += 0.1 * V * rho;
    else th += std::sin(t.C[2] * rho) * t.C[3] / n;
    const double tt = rho * rho, q = tt * tt, e = q * q;
    auto c = [&](double k) { return std::cos(k * n * th); };
    double r;
    // Each style adds a power of the radius to a term in the angle. In styles 1 and 2 and the
    // default, that term is 0 where n * th is an odd multiple of pi, so there the petal's tip is
    // at rho = 1. Style 0 takes the default branch.
    switch (style) {
    case 1: r = q + std::fabs(std::cos(n * th / 2)); break;
    case 2: r = e + 0.5 * c(1) + 0.5; break;
    case 3: r = e + 0.45 * c(1) + 0.45 + rho / (45 * q + 0.3); break;
    case 4: {
        const double ch = std::cos(n * th / 2), s = std::sin(kPiD * rho - 0.4);
        r = tt + ch * ch / (1.27 * s * s + (1 - rho) * (1 - rho));
        break;
    }
    case 5: {
        const double ch = std::cos(n * th / 2);
        r = q + ch * ch * (30 * rho * q + 1);
        break;
    }
    case 6: r = e + std::fabs(std::cos(n * th / 2)) * (30 * e + 1); break;
    case 7: r = q + 0.25 * c(1) + 0.4 + 0.35 * c(2); break;
    case 8: r = q + 0.3 * c(1) + 0.5 + 0.2 * c(3); break;
    case 9: r = 0.25 * c(1) + 0.25 + 0.5 * std::fabs(c(2)) + q; break;
    default: r = tt + 0.5 * c(1) + 0.5; break;
    }
    o.Angle = (A >= 0 ? 1 : -1) * q2 * kPiD;  // a signed multiple of the squared radius
    double phi = std::fmod(th, 2 * kPiD);
    // fmod keeps the sign of th, so negative angles are moved up first. Part then holds the
    // starting angle of the petal the point is in, a multiple of 2 pi / n.
    if (phi < 0) phi += 2 * kPiD;
    o.Part = static_cast<float>(std::floor(n * phi / (2 * kPiD)) * 2 * kPiD / n);
    return r;
}

// Escape-time distance of the small Julia (Mandel = false) or Mandelbrot set.
template <bool Mandel>
double shSet(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double zr, zi, cr, ci;
    // For the Mandelbrot set the point is the constant c and z starts at 0; for the Julia set the
    // point is the start of z and c stays fixed. C[4] is the zoom and C[5] the shift along the
    // real axis.
    if constexpr (Mandel) {
        cr = x * t.InvScale * t.C[4] + t.C[5];
        ci = y * t.InvScale * t.C[4];
        zr = 0;
        zi = 0;
    } else {
        cr = t.C[0];
        ci = t.C[1];
        zr = x * t.InvScale;
        zi = y * t.InvScale;
    }
    double D = Mandel ? 0 : 1, dr = 0, di = 0;
    double m = zr * zr + zi * zi;
    int steps = 0;
    bool converged = false, escaped = false;
    while (true) {
        if constexpr (Mandel) {
            // The derivative 2 z dz + 1 has to be advanced before z, because it needs the old z.
            // It is kept as a complex number since the added 1 rules out tracking the squared
            // length alone.
            const double ndr = 2 * (zr * dr - zi * di) + 1;
            di = 2 * (zr * di + zi * dr);
            dr = ndr;
        } else {
            // For a fixed c the squared length of the derivative is just multiplied by |2z|^2,
            // which is 4m with the m of the old z.
            D = 4 * m * D;
        }
        const double nzr = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = nzr;
        m = zr * zr + zi * zi;
        ++steps;
        if (!Mandel) {
            // C[2] and C[3] hold where the orbit of 0 ended up in shapeConstants. An orbit that
            // comes within 0.001 of it is taken as drawn in, which saves running interior points
            // up to the step limit.
            const double pr = zr - t.C[2], pi = zi - t.C[3];
            if (pr * pr + pi * pi < 1e-6) {
                converged = true;
                break;
            }
        }
        if (m > 64) {
            escaped = true;
            break;
        }
        // Points that have neither escaped nor converged after about 500 steps count as part of
        // the set and return 0, the core.
        if (steps > 512) break;
    }
    if constexpr (Mandel) D = dr * dr + di * di;
    double r;
    o.Part = 0;
    if (escaped) {
        // The usual distance estimate |z| ln|z| / |dz|, scaled by 6; half the logarithm of m is
        // ln|z|. The 1e-10 keeps the division finite when the derivative is 0.
        r = 6 * 0.5 * std::fabs(std::log(m)) * std::sqrt(m / (D + 1e-10));
    } else if (converged) {
        const double pr = zr - t.C[2], pi = zi - t.C[3];
        // Capping at 1 keeps the whole drawn-in interior within the trap, with the core around the
        // attracting point and the points whose orbits lead to it.
        r = std::min(std::sqrt((pr * pr + pi * pi) / (D + 1e-10)), 1.0);
        o.Part = 1;
    } else {
        r = 0;
    }
    if (r < 4) o.Angle = std::atan2(y, x);
    return r;
}

double shSupershape(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    const double X = x * t.InvScale, Y = y * t.InvScale;
    const double q = X * X + Y * Y;
    if (q > 16) return q;
    const double phi = t.C[0] / 4 * std::atan2(Y, X);
    // This is the superformula used as a divisor of the radius: f = 1 leaves a circle and a larger
    // f pulls the outline inwards. If C[2] and C[3] were 2 and the factors 1, f would be 1 at
    // every angle.
    const double f = std::pow(t.C[5] * std::fabs(std::cos(phi)), t.C[2]) + std::pow(t.C[6] * std::fabs(std::sin(phi)), t.C[3]);
    const double r = std::sqrt(q) * std::pow(f, 1 / t.C[1]);
    o.Angle = phi;
    if (r < 100) o.Part = r < 0.6 ? 1.0f : 0.0f;
    return r;
}

// ---- the shapes drawn after their names ---------------------------------------------

// A wound thread: stripes across a disc whose winding turns with the radius.
double shThread(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double q = X * X + Y * Y;
    if (q > 4) return q * q;
    const double rho = std::sqrt(q);
    const double phi = 0.1 * t.P.OTAspect * rho;
    // The sign of the variation picks which of the two turned axes the stripes are counted along,
    // so the threads run at right angles to the other case.
    const double v = t.P.OTVariation >= 0 ? -X * std::sin(phi) + Y * std::cos(phi) : X * std::cos(phi) + Y * std::sin(phi);
    const double s = std::fabs(std::sin(kPiD * t.C[0] * v));
    o.Angle = std::atan2(Y, X);
    o.Part = static_cast<float>(rho);
    // The stripes never exceed 1, so outside the unit disc the term q * q takes over and the disc
    // becomes the outline. The early return above uses the same term.
    return std::max(s, q * q);
}

// Rings of petals, each ring turned by half a petal. Style 0 round petals, 1 pointed.
template <int Style>
double shFlower2(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double q = X * X + Y * Y;
    if (q >= 1) return std::max(q, 1.0);
    const double rho = std::sqrt(q);
    const double rings = t.C[1];
    double th = std::atan2(Y, X);
    if (Style == 0) th += 0.1 * t.P.OTVariation * rho;
    const double ringPos = rho * rings;
    const double k = std::floor(ringPos);
    const double lr = ringPos - k;
    // The round petals keep one count in each ring, while the pointed ones get C[0] more with each
    // ring outwards: 3, 6, 9 for C[0] = 3. The count stays whole, so a changes by a whole number
    // across the seam at +-pi.
    const double n = Style == 0 ? t.C[0] : t.C[0] * (k + 1);
    const double a = th * n / (2 * kPiD) + 0.5 * k;
    const double w = Tw(a);
    const double u = 2 * lr - 1;
    o.Angle = th;
    o.Part = static_cast<float>(k / rings);
    if (Style == 0) return std::sqrt(u * u + w * w);
    return std::fabs(u) + w * (1 - 0.5 * std::fabs(u));
}

// Spiral arms from the centre to the rim.
double shSpiralLily(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double q = X * X + Y * Y;
    if (q > 1) return q;
    const double rho = std::sqrt(q);
    // The twist is a part of a full turn at the rim: a variation of 8.2 turns the arms by 0.82 of
    // a turn between centre and edge.
    const double th = std::atan2(Y, X) + 0.1 * t.P.OTVariation * rho * 2 * kPiD;
    const double w = Tw(t.C[0] * th / (2 * kPiD));
    o.Angle = th;
    o.Part = static_cast<float>(w);
    // The added term vanishes at the centre and at the rim, so the result is 0 and 1 there for any
    // w. In between it lifts the gaps out of the trap: rho = 0.5 with w = 1 gives 1.25.
    return rho * (1 + 3 * w * (1 - rho));
}

// Chambers between the whorls of a logarithmic spiral, split by septa.
double shSpiralShell(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double q = X * X + Y * Y;
    if (q >= 1) return std::max(q, 1.0);
    // The logarithm below needs a radius above 0, so the exact centre is given the edge value.
    if (q == 0) return 1;
    const double th = std::atan2(Y, X);
    // u goes up by 1 when the radius grows by the factor 1.1 + 0.1 |A| at a fixed angle, and it is
    // constant along the spiral. For A = 12 that factor is 2.3.
    const double u = 0.5 * std::log(q) / t.C[0] - th / (2 * kPiD);
    const double dr = 1 - Tw(u);
    const double da = 1 - Tw(th * t.C[1] / (2 * kPiD));
    o.Angle = th;
    // The whorl number is reduced to four repeating values: whorl -3 gives frac(-0.75) = 0.25.
    o.Part = static_cast<float>(frac(std::floor(u) * 0.25));
    return std::max(dr, da);
}

// Concentric rings crossed by radial spokes; the lines are the core.
double shGridRadial(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    if (rho > 1) return 1 + 10 * (rho - 1);
    const double th = std::atan2(Y, X);
    const double tr = Tw(rho * t.C[0]);
    double a = th * t.C[1] / (2 * kPiD);
    const double ts = Tw(a);
    // This moves the negative half of the turn up by the number of sectors, so Part counts on from
    // 0 instead of jumping below it. It comes after Tw because only the number needs it.
    if (a < 0) a += t.C[1];
    o.Angle = th;
    o.Part = static_cast<float>(std::floor(a));
    return 2 * std::min(tr, ts);
}

// A leaf along x with pointed tips at (+-1, 0) and half-width `width` at x = 0: the lens
// between two circular arcs, 0 on the midrib's centre, 1 on the outline. Veins slant
// from the midrib.
double leafDistance(double X, double Y, double width, double veins) {
    // With width = 0.5, c is 0.75 and both arcs have radius 1.25, so each passes through the tip
    // at (1, 0). shapeConstants keeps the width between 0.05 and 0.95, which makes c positive.
    const double c = (1 - width * width) / (2 * width);  // the arcs' centres lie at (0, +-c)
    const double d = (std::max(std::hypot(X, Y + c), std::hypot(X, Y - c)) - c) / width;
    if (veins == 0) return d;
    // The 8 |Y| limit lets the veins fade out at the midrib, so the core there stays unbroken.
    return d * (1 + 0.5 * std::min(Tw(veins * (X + 2 * std::fabs(Y))), 8 * std::fabs(Y)));
}

// The leaf outline at the unit point (X, Y), with its angle and half near the leaf.
double leafShape(const TOrbitTrap& t, double X, double Y, TShapeOut& o) noexcept {
    const double d = leafDistance(X, Y, t.C[0], t.C[1]);
    if (d < 2) {
        o.Angle = std::atan2(Y, X);
        o.Part = Y < 0 ? 1.0f : 0.0f;
    }
    return d;
}

double shLeaf1(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    return leafShape(t, X, Y, o);
}

// Leaf 3: long and narrow, the tip bent up.
double shLeaf3(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    // Subtracting the bend from the point moves the leaf the opposite way: its midline passes
    // through Y = 0.15 at X = 1 and Y = -0.15 at X = -1.
    Y -= 0.15 * X * X * X;
    return leafShape(t, X, Y, o);
}

// A leaf outline whose radius follows the angle; veins by variation.
double shLeaf2(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    const double th = std::atan2(Y, X);
    const double c = t.P.OTAspect < 0 ? std::cos(th) : -std::cos(th);
    // The radius runs from 0.25 on the narrow side to 1 at the tip. A negative aspect points the
    // tip along +x. With C[0] = 2 the leaf is 0.4375 wide at right angles to it.
    const double R = 0.25 + 0.75 * std::pow((1 + c) / 2, t.C[0]);
    double d = rho / R;
    if (t.P.OTVariation != 0) d *= 1 + 0.3 * Tw(std::fabs(t.P.OTVariation) * th / kPiD);
    if (d < 2) {
        o.Angle = th;
        o.Part = static_cast<float>(R);
    }
    return d;
}

// A chain of interlocking links along x: rings at even places, links seen edge-on between.
double shChain(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    // C[2] is half the chain's length in units of OTScale. A variation of 0 leaves it at 0, and
    // the chain then runs on without end.
    if (t.C[2] > 0 && std::fabs(X) > t.C[2]) return 2 + std::fabs(X) - t.C[2];
    // ke is the nearest even place and ko the odd place between its two even neighbours: X = 2.7
    // gives the ring at 2 and the bar at 3. Rings and bars both reach 0.6 from their centres, so
    // neighbours overlap by 0.2 and look linked.
    const double ke = 2 * std::nearbyint(X / 2), ko = 2 * std::floor(X / 2) + 1;
    const double lx = X - ke, b = t.C[0];
    const double e = std::sqrt((lx / 0.6) * (lx / 0.6) + (Y / b) * (Y / b));
    // The ring is the band around the ellipse e = 1, with edges at e = 0.75 and e = 1.25.
    const double ring = 4 * std::fabs(e - 1);
    const double bx = X - ko;
    const double bar = std::max(std::fabs(bx) / 0.6, std::fabs(Y) / 0.08);
    o.Angle = std::atan2(Y, lx);
    o.Part = ring <= bar ? 0.0f : 1.0f;
    return std::min(ring, bar);
}

// Compound leaf: a terminal leaflet, pairs of leaflets along a stem, the stem.
double shLeaf4(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double width = t.C[0];
    const int pairs = static_cast<int>(t.C[1]);
    // Passing Y first turns the leaflet upright. It is centred at (0, 0.5) with half-length 0.5,
    // so its tips are at Y = 0 and Y = 1.
    double d = leafDistance((Y - 0.5) / 0.5, X / 0.5, width, 0);
    float part = 0;
    const double ax = std::fabs(X);
    const double c30 = 0.8660254, s30 = 0.5;
    for (int k = 0; k < pairs; ++k) {
        const double yk = 0.1 - 0.35 * k;
        // Each leaflet is 0.3 in half-length, tilted by 30 degrees and centred at (0.3, yk +
        // 0.15). Its inner tip therefore lies at about (0.04, yk), right beside the stem. Using
        // |X| draws the left one as a mirror image.
        const double lx = ax - 0.3, ly = Y - yk - 0.15;
        const double u = (lx * c30 + ly * s30) / 0.3, v = (-lx * s30 + ly * c30) / 0.3;
        const double dk = leafDistance(u, v, width, 0);
        if (dk < d) {
            d = dk;
            part = static_cast<float>(k + 1);
        }
    }
    const double stemTop = 0.1, stemBottom = 0.1 - 0.35 * pairs;
    if (Y < stemTop && Y > stemBottom) {
        // The stem starts at 0.5, so it never covers a leaflet's core, and it reaches the edge at
        // |X| of about 0.04.
        const double ds = 0.5 + 12 * ax;
        if (ds < d) {
            d = ds;
            part = -1;
        }
    }
    if (d < 2) o.Angle = std::atan2(Y, X);
    o.Part = part;
    return d;
}

// A plus sign whose arm ends curve with the variation.
double shCross(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double w = t.C[0], c = t.C[1];
    // c bends the end of the arm: a positive c rounds it off, because the end then lies at |X| = 1
    // - c Y^2, and a negative one makes its corners stick out.
    const double armH = std::max(std::fabs(Y) / w, std::fabs(X) + c * Y * Y);
    const double armV = std::max(std::fabs(X) / w, std::fabs(Y) + c * X * X);
    o.Part = armH <= armV ? 0.0f : 1.0f;
    const double d = std::min(armH, armV);
    if (d < 2) o.Angle = std::atan2(Y, X);
    return d;
}

// A snowflake star: arms with serrated side branches.
double shStarflake(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    if (rho > 2) return rho;
    const double th = std::atan2(Y, X);
    const double sector = 2 * kPiD / t.C[0];
    // The point is folded onto its nearest arm, so that one arm lying along the x axis stands for
    // them all.
    const double a = th - sector * std::nearbyint(th / sector);
    const double xl = rho * std::cos(a), yl = std::fabs(rho * std::sin(a));
    // w is the half-width at this place on the arm. The serration shrinks with 1 - xl, leaving a
    // plain width of 0.08 at the tip.
    const double w = 0.08 + 0.25 * Tw(xl * t.C[1]) * (1 - xl);
    o.Angle = th;
    o.Part = static_cast<float>(xl);
    return std::max(xl, yl / w);
}

// A coiled spring seen side-on: a front and a back strand winding along x.
double shCoil(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    if (std::fabs(X) > 1) return 2 + std::fabs(X) - 1;
    const double amp = t.C[0], f = t.C[1], w = 0.08;
    const double ph = 2 * kPiD * f * X;
    const double front = std::fabs(Y - amp * std::sin(ph)) / w;
    // The back strand is thinner and its core starts at 0.2, so the front strand wins where the
    // two cross and appears to lie on top.
    const double back = std::fabs(Y + amp * std::sin(ph + kPiD / 2)) / (0.6 * w) + 0.2;
    // The angle follows the winding along x instead of the direction from the centre, so a pattern
    // runs along the wire.
    o.Angle = ph;
    o.Part = front <= back ? 0.0f : 1.0f;
    return std::min(front, back);
}

// A ribbon along a rose curve: rho = 0.5 + 0.4 cos(k theta).
double shLoops(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    const double th = std::atan2(Y, X);
    const double target = 0.5 + 0.4 * std::cos(t.C[0] * th);
    o.Angle = th;
    o.Part = static_cast<float>(Tw(t.C[0] * th / (2 * kPiD)));
    return std::fabs(rho - target) / t.C[1];
}

// A spider web: radial threads and straight chords between them.
double shSpider(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    if (rho > 1.05) return 1 + 10 * (rho - 1);
    const double th = std::atan2(Y, X);
    const double S = t.C[1], sector = 2 * kPiD / S;
    const double a = th - sector * std::nearbyint(th / sector);  // offset from the nearest spoke
    const double spoke = rho * std::fabs(std::sin(a)) / 0.03;
    const double am = th - sector * (std::floor(th / sector) + 0.5);  // offset from the sector middle
    // Dividing by cos(sector/2) makes chord equal rho * C[0] exactly at the spokes, so the
    // straight threads of neighbouring sectors meet there. shapeConstants gives at least three
    // spokes, which keeps this cosine at 0.5 or more.
    const double chord = rho * std::cos(am) / std::cos(sector / 2) * t.C[0];
    const double ring = Tw(chord) / (2 * t.C[0]) / 0.03;
    o.Angle = th;
    o.Part = static_cast<float>(std::floor(chord));
    return std::min(spoke, ring);
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double l2 = vx * vx + vy * vy;
    // h is the position along the segment of the nearest point; clamping it makes the ends round.
    // A segment of length 0 is treated as its starting point.
    double h = l2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / l2 : 0;
    h = std::clamp(h, 0.0, 1.0);
    const double dx = px - ax - h * vx, dy = py - ay - h * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// A beetle: body, head and three pairs of legs.
double shBug(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double bw = t.C[0], legAngle = t.C[1];
    const double body = std::sqrt((X / bw) * (X / bw) + ((Y + 0.1) / 0.6) * ((Y + 0.1) / 0.6));
    const double head = std::sqrt(X * X + (Y - 0.62) * (Y - 0.62)) / 0.2;
    double legs = kMiss;
    const double ax = std::fabs(X);
    for (int k = 0; k < 3; ++k) {
        const double y0 = 0.2 - 0.3 * k, dir = (k - 1) * 0.5 + legAngle;
        const double sx = bw * 0.95, ex = sx + 0.45 * std::cos(dir), ey = y0 + 0.45 * std::sin(dir);
        // Mirroring through |X| draws both sides at once. The 0.3 gives the legs no core of their
        // own, and their edge lies 0.021 from the centre line.
        legs = std::min(legs, 0.3 + segmentDistance(ax, Y, sx, y0, ex, ey) / 0.03);
    }
    const double d = std::min({body, head, legs});
    // d is a copy of one of the three values, so exact comparison finds the part. On a tie the
    // body goes before the head, and the head before the legs.
    o.Part = d == body ? 0.0f : d == head ? 1.0f : 2.0f;
    if (d < 2) o.Angle = std::atan2(Y, X);
    return d;
}

// A cube seen corner-on: the hexagon's outline, its three visible faces as parts.
double shCube(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unitAspect(t, x, y, X, Y);
    // Vertex up: the hexagon of Hexagon turned by 30 degrees.
    const double u = 0.8660254 * X + 0.5 * Y, v = -0.5 * X + 0.8660254 * Y;
    const double a = std::fabs(v), b = std::fabs(0.8660254 * u + 0.5 * v), c = std::fabs(0.8660254 * u - 0.5 * v);
    const double r = std::max({a, b, c});
    // The inner edges run from the centre at -90, 30 and 150 degrees.
    const double th = std::atan2(Y, X);
    double deg = th * 180 / kPiD + 90;
    if (deg < 0) deg += 360;
    // The remainder catches a tiny negative angle that rounds to exactly 360 when moved up; it
    // would otherwise give a fourth face.
    const int face = static_cast<int>(deg / 120) % 3;
    o.Part = static_cast<float>(face) / 3;
    o.Angle = th;
    return r;
}

// A butterfly: four wings around a slim body.
double shButterfly(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const double rho = std::sqrt(X * X + Y * Y);
    const double th = std::atan2(Y, X);
    // |sin(2 theta)| has four lobes on the diagonals, one for each wing. R stays between 0.2 and
    // 1, so the division below never meets a 0; a smaller exponent makes the wings broader.
    double R = 0.2 + 0.8 * std::pow(std::fabs(std::sin(2 * th)), t.C[0]);
    if (Y < 0) R *= t.C[1];
    const double wings = rho / R;
    const double body = std::sqrt((X / 0.06) * (X / 0.06) + (Y / 0.5) * (Y / 0.5));
    o.Part = wings <= body ? (Y < 0 ? 1.0f : 0.0f) : 2.0f;
    const double d = std::min(wings, body);
    if (d < 2) o.Angle = th;
    return d;
}

// Balls along a spiral, growing outwards.
double shSpiralBalls(const TOrbitTrap& t, double x, double y, TShapeOut& o) noexcept {
    double X, Y;
    unit(t, x, y, X, Y);
    const int n = static_cast<int>(t.C[0]);
    double best = kMiss;
    int which = 0;
    for (int k = 0; k < n; ++k) {
        // f rises from 1/n to 1, and both the distance from the centre and the ball's size grow
        // with it. The last ball has its centre at 0.8 and radius 0.2, so it just touches the unit
        // circle.
        const double f = (k + 1.0) / n;
        const double rr = 0.8 * f, ang = 2 * kPiD * t.C[1] * f;
        const double cx = rr * std::cos(ang), cy = rr * std::sin(ang), br = 0.05 + 0.15 * f;
        const double d = std::sqrt((X - cx) * (X - cx) + (Y - cy) * (Y - cy)) / br;
        if (d < best) {
            best = d;
            which = k;
        }
    }
    o.Part = static_cast<float>(which) / std::max(n, 1);
    if (best < 2) o.Angle = std::atan2(Y, X);
    return best;
}

// One row for each shape: its name, its function, the default aspect and variation, and whether
// the function expects K as a squared scale.
struct TShapeEntry {
    const char* Name;
    TTrapShapeFn Fn;
    double Aspect, Variation;
    bool Squared;  // the distance scale is 1/OTScale^2
};

// The row number is the shape id. The switches in shapeConstants and PrepareTrap use the same
// numbers, so moving a row means changing them too. Squared has to agree with how the function
// uses K.
constexpr TShapeEntry kShapes[kTrapShapeCount] = {
    {"Circle", shCircle, 0, 0, true},
    {"Torus", shTorus, 0, 50, true},
    {"Square", shSquare, 0, 0, false},
    {"Triangle", shTriangle, 0, 0, false},
    {"Star 4", shStar4, 2, 0, false},
    {"Star 16", shStar16, 10, 0, false},
    {"Thorn", shThorn, 3, 0, false},
    {"Capsule", shCapsule, 1, 0, true},
    {"Dumbell", shDumbell, 1, 0, false},
    {"Grid squares", shGrid<0>, 0, 2, false},
    {"Grid circles", shGrid<1>, 0, 2, false},
    {"Grid lines", shGrid<2>, 0, -4, false},
    {"Heart", shHeart, 0, 0, false},
    {"Hexagon", shHexagon, 0, 0, false},
    {"Wheel", shWheel, -75, 0, false},
    {"Gearwheel", shGearwheel, -70, -11, false},
    {"Thread", shThread, -3, 6, false},
    {"Flower 1", shFlower1, -4.6, 0, false},
    {"Flower 2A", shFlower2<0>, 4.1, 0, false},
    {"Flower 2B", shFlower2<1>, 2.1, -7.2, false},
    {"Spiral lily", shSpiralLily, 10, 8.2, false},
    {"Spiral shell", shSpiralShell, 12, 0, false},
    {"Grid radial", shGridRadial, 4, 7, false},
    {"Leaf 1", shLeaf1, 5.2, 3.1, false},
    {"Leaf 2", shLeaf2, -2, 0, false},
    {"Leaf 3", shLeaf3, -10, 20.5, false},
    {"Chain", shChain, 2, 0, false},
    {"Leaf 4", shLeaf4, 4, 4, false},
    {"Cross", shCross, 25, 0, false},
    {"Starflake", shStarflake, 4, -6.5, false},
    {"Coil", shCoil, 2, 25, false},
    {"Loops", shLoops, 0, 40, false},
    {"Julia set", shSet<false>, -40, 9, false},
    {"Mandel set", shSet<true>, 2, 0, false},
    {"Spider", shSpider, 60, 50.1, false},
    {"Bug", shBug, -50, -40.6, false},
    {"Cube", shCube, 0, 0, false},
    {"Butterfly", shButterfly, 50, 30.2, false},
    {"Supershape", shSupershape, 5.2, 10.1, false},
    {"Spiral balls", shSpiralBalls, 8.33, 0.5, false},
};

// An id out of range becomes 0, the circle, so the table is never read past its ends.
int shapeIndex(int id) { return id >= 0 && id < kTrapShapeCount ? id : 0; }

// The shape constants from OTAspect (A), OTVariation (V) and OTScale.
void shapeConstants(TOrbitTrap& t) {
    const double A = t.P.OTAspect, V = t.P.OTVariation, aA = std::fabs(A), aV = std::fabs(V);
    auto& C = t.C;
    // The constants are cleared first, so shapes with no case below see zeros and not values from
    // an earlier shape. What each slot means differs from shape to shape.
    C = {};
    switch (t.ShapeId) {
    case 1: C[0] = (V >= 0 ? 2.0 : 1.3333333333333333334) / (1 - 0.00999 * aV); break;
    case 6: C[0] = 1 / (A * A + 1); break;
    case 7: {
        const double f = 0.1 * aV + 1;
        // The variation lengthens the capsule and thins it: at OTScale 1, V = 0 gives f = 1 and c
        // = 0.01, nearly a circle, while V = 10 gives f = 2 and c of about 51.
        const double c = (aV + 0.1) * (aV + 0.1) * t.Scale / f;
        C[0] = f;
        C[1] = c;
        const double q = t.Scale * (f + c / t.Scale);
        C[2] = 1 / (q * q);
        break;
    }
    case 8: {
        double g, f, a;
        if (A >= 0) {
            g = 1;
            f = 1.5 * (0.1 * A + 1);
            a = A;
        } else {
            g = 1 / (1 - A);
            f = 1.5;
            a = 1.9 - 0.2 * A;
        }
        const double c = (a + 0.1) * (a + 0.1) / f;
        C[0] = g;
        C[1] = f;
        C[2] = c;
        // The ball's centre is placed so that its outline meets the bar's: 0.96825^2 + 0.25^2 = 1,
        // with 0.25 being the bar's half-thickness relative to the ball's radius when g is 1.
        C[3] = 0.96825 / f;
        C[4] = 1 / ((c + 2 * f) * (c + 2 * f));
        break;
    }
    case 9:
    case 10:
    case 11: {
        const double rv = std::nearbyint(std::min(aV, 1e6));
        const double n = rv + 2;
        double m, e;
        if (A > 0) {
            // A positive aspect takes away rows and keeps the cells square: V = 4 and A = 2 give
            // six columns and four rows. At least one row is left.
            m = std::max(n - std::nearbyint(std::min(A, 1e6)), 1.0);
            e = n;
        } else {
            m = n;
            // A negative aspect keeps the number of rows but flattens them: A = -1 doubles e, so
            // the grid is half as high.
            e = n * (1 - std::max(A, -1e6));
        }
        C[0] = n;
        C[1] = m;
        C[2] = e;
        C[3] = std::fmod(rv, 2.0) == 0 ? 0.5 : 0;
        C[4] = std::fmod(m, 2.0) == 0 ? 0.5 : 0;
        break;
    }
    case 12: C[0] = 0.3 + 0.01 * A; break;
    // The limit of 0.9 keeps the bent distance in shHexagon rising all the way from 0 to 1; at 1
    // or beyond it would level off or turn back.
    case 13: C[0] = std::clamp(0.01 * A, -0.9, 0.9); break;
    case 14:
        C[0] = 2 / (1 - std::min(std::fabs(0.00999 * A), 0.999));
        C[1] = 0.005 * aA + 0.5;
        break;
    case 15: {
        const double b = std::min(0.0085 * aA + 0.1, 0.99);
        const double s = A >= 0 ? 0.25 : 0.6666667;
        C[0] = b;
        C[1] = b * (1 - (1 - s) / 2);
        C[2] = 2 / (1 - s);
        C[3] = (std::floor(std::min(aV, 1e4)) + 1) * 2 / kPiD;
        C[4] = 0.5 / (1 - b);
        break;
    }
    case 16: C[0] = std::max(aV, 1.0) / 2; break;
    case 17: {
        const double a = std::min(aA, 1e4);
        C[0] = std::floor(a) + 1;
        C[1] = std::floor(10 * frac(1.0001 * a));
        // The first decimal of the aspect picks the style. The factor 1.0001 makes up for decimals
        // stored slightly too low: 4.6 becomes 4.60046, which gives style 6 and not 5.
        C[2] = std::floor(std::min(aV, 1e4)) + 1;
        C[3] = frac(aV);
        break;
    }
    case 18:
    case 19:
        C[0] = std::floor(std::min(aA, 100.0)) + 1;
        C[1] = t.ShapeId == 18 ? 3 : std::floor(std::min(aV, 40.0) / 2) + 1;
        break;
    case 20: C[0] = std::floor(std::min(aA, 100.0) / 2) + 1; break;
    case 21:
        // The 1.1 keeps the logarithm above 0 when the aspect is 0, since shSpiralShell divides by
        // it.
        C[0] = std::log(1.1 + 0.1 * std::min(aA, 1000.0));
        C[1] = 8 + std::floor(std::min(aV, 100.0));
        break;
    case 22:
        C[0] = std::max(std::floor(std::min(aA, 100.0)), 1.0);
        C[1] = std::floor(std::min(aV, 200.0)) + 1;
        break;
    case 23:
        C[0] = std::min(0.05 * aA + 0.05, 0.95);
        C[1] = std::floor(std::min(aV, 100.0));
        break;
    case 24: C[0] = 1 + 0.5 * std::min(aA, 100.0); break;
    case 25:
        C[0] = 0.5 / (1 + 0.1 * std::min(aA, 100.0)) + 0.05;
        C[1] = std::floor(std::min(aV, 400.0) / 4);
        break;
    case 26:
        C[0] = std::clamp(0.2 + 0.05 * A, 0.05, 2.0);
        C[2] = std::min(aV, 1e6);
        break;
    case 27:
        C[0] = std::clamp(0.35 * (1 + 0.05 * V), 0.05, 0.95);
        C[1] = std::clamp(std::floor(aA), 0.0, 12.0);
        break;
    case 28:
        C[0] = std::clamp(0.1 + 0.01 * aA, 0.02, 1.0);
        C[1] = 0.01 * V;
        break;
    case 29:
        C[0] = V < 0 ? 6 : std::floor(std::min(V, 30.0)) + 3;
        C[1] = std::max(std::floor(std::min(aA, 50.0)), 1.0);
        break;
    case 30:
        C[0] = std::clamp(0.25 * A, -2.0, 2.0);
        C[1] = std::min(aV, 1000.0) / 10;
        break;
    case 31:
        C[0] = std::max(std::floor(std::min(aV, 400.0) / 10), 1.0);
        C[1] = std::clamp(0.1 + 0.01 * aA, 0.01, 2.0);
        break;
    case 32: {
        const double cr = 0.02 * A, ci = 0.02 * V;
        double zr = 0, zi = 0;
        // The orbit of 0 is followed until it settles or its squared length passes 64. Where it
        // ends is stored for shSet, which takes it as the attracting point.
        for (int i = 0; i < 640 && zr * zr + zi * zi <= 64; ++i) {
            const double nzr = zr * zr - zi * zi + cr;
            zi = 2 * zr * zi + ci;
            zr = nzr;
        }
        C[0] = cr;
        C[1] = ci;
        C[2] = zr;
        C[3] = zi;
        break;
    }
    case 33:
        // Stopping at -3.9 leaves 0.025, so the division on the next line stays finite. A = 2
        // gives a zoom of 2.5 / 1.5, about 1.67.
        C[4] = 1 + 0.25 * std::clamp(A, -3.9, 100.0);  // A = 2 fits the set into the trap's size
        C[4] = 2.5 / C[4];
        C[5] = -0.5 + 0.01 * V;
        break;
    case 34:
        C[0] = std::max(std::floor(std::min(aA, 400.0) / 10), 1.0);
        C[1] = std::floor(std::min(aV, 400.0) / 6) + 3;
        break;
    case 35:
        C[0] = std::clamp(0.45 * (1 + 0.002 * (A + 50)), 0.1, 1.0);
        C[1] = 0.01 * V;
        break;
    case 37:
        C[0] = std::clamp(0.01 * aA, 0.05, 5.0);
        C[1] = std::clamp(0.5 + 0.01 * aV, 0.1, 1.0);
        break;
    case 38: {
        // Each parameter carries two settings, one in its whole part and one in its fraction. A =
        // 5.2 gives six-fold symmetry from the 5 and C[1] = 2.1 from the 0.2.
        const double fa = frac(aA), fv = frac(aV);
        C[0] = std::floor(std::min(aA, 1e4)) + 1;
        C[1] = 50 * fa * fa + 0.1;
        C[2] = 0.005 * std::floor(std::min(aV, 1e4)) * std::floor(std::min(aV, 1e4)) + 0.1;
        C[3] = 50 * fv * fv + 0.1;
        C[5] = A >= 0 ? 1 : 3;
        C[6] = V >= 0 ? 1 : 3;
        break;
    }
    case 39:
        C[0] = std::clamp(std::floor(aA), 1.0, 64.0);
        // The number of turns comes from the fraction of the aspect plus the variation: 8.33 and
        // 0.5 give eight balls along about 1.5 turns.
        C[1] = std::clamp(frac(aA) * 3 + aV, 0.0, 20.0);
        break;
    default: break;
    }
}

}  // namespace

TTrapShapeFn TrapShapeFunction(int id) noexcept { return kShapes[shapeIndex(id)].Fn; }
const char* TrapShapeName(int id) noexcept { return kShapes[shapeIndex(id)].Name; }
TTrapShapeDefaults TrapShapeDefaults(int id) noexcept {
    const TShapeEntry& e = kShapes[shapeIndex(id)];
    return {e.Aspect, e.Variation};
}

// Fills t from the placement in a fixed order: the shape and scale first, then the aspect, hole
// and rotation, and shapeConstants after them because it reads the id and scale. The return value
// tells whether the trap belongs to the background.
bool PrepareTrap(const TTrapPlacement& p, TOrbitTrap& t) noexcept {
    t = TOrbitTrap{};
    t.P = p;
    t.ShapeId = shapeIndex(p.OTShape);
    const TShapeEntry& e = kShapes[t.ShapeId];
    t.Shape = e.Fn;
    // One value that is not finite marks the whole trap as dead. Position and scale still get
    // finite values below, while the aspect, hole, rotation and shape constants are left unset.
    t.Dead = !std::isfinite(p.OTPosX) || !std::isfinite(p.OTPosY) || !std::isfinite(p.OTScale) ||
             !std::isfinite(p.OTAspect) || !std::isfinite(p.OTVariation) || !std::isfinite(p.OTAngle) ||
             !std::isfinite(p.OTIterAngle) || !std::isfinite(p.OTHole);
    t.PosX = std::isfinite(p.OTPosX) ? p.OTPosX : 0;
    t.PosY = std::isfinite(p.OTPosY) ? p.OTPosY : 0;
    // A size of 0 (or a negative one) would make every distance NaN: the smallest size.
    t.Scale = std::isfinite(p.OTScale) ? std::clamp(p.OTScale, 2e-5, 1e4) : 0.2;
    t.P.OTScale = t.Scale;
    t.InvScale = 1 / t.Scale;
    // Shapes that work with squared distances get the squared scale, so they can compare without
    // taking a root first.
    t.K = e.Squared ? t.InvScale * t.InvScale : t.InvScale;
    if (!t.Dead) {
        const double a = std::clamp(p.OTAspect, -1e6, 1e6);
        if (a > 0) {
            t.Sx = std::sqrt(a + 1);
            t.Sy = 1 / t.Sx;
        } else if (a < 0) {
            t.Sy = std::sqrt(1 - a);
            t.Sx = 1 / t.Sy;
        }
        // The cap of 0.999 limits HoleFactor to 1000. The size of the hole uses the absolute
        // value; a negative sign asks for the flat core instead.
        const double h = std::min(std::fabs(p.OTHole), 0.999);
        t.HoleOn = p.OTHole != 0;
        t.Hole = h;
        t.HoleFactor = 1 / (1 - h);
        t.FlatCore = p.OTHole < 0;
        t.AngleDeg = p.OTAngle;
        t.IterAngleDeg = p.OTIterAngle;
        t.IterRotate = p.OTIterAngle > 0;
        t.Rotate = p.OTAngle > 0;
        const double r = p.OTAngle * (kPiD / 180);
        t.CosA = std::cos(r);
        t.SinA = std::sin(r);
        shapeConstants(t);
        // A hit needs d <= 1 before the hole; petals only make the distance larger.
        double reach = 0;
        switch (t.ShapeId) {
        case 0: reach = 1; break;                                       // Circle
        case 1: reach = 1; break;                                       // Torus: the ring lies inside
        case 2: reach = std::sqrt(2.0); break;                          // Square
        default: break;
        }
        if (reach > 0) {
            // The shape reaches farthest along the axis with the smaller scale, and 1% is added
            // for rounding. A circle with aspect 3 has Sy = 0.5, so the bound is 2.02 times
            // OTScale. Shapes without a known reach do not set Reach2.
            const double r = 1.01 * reach * t.Scale / std::min(t.Sx, t.Sy);
            t.Reach2 = r * r;
        }
    }
    const bool background = p.OTBackregion > 0;
    // A background trap gets 0 as its last iteration. Otherwise a limit below 1 means no limit.
    t.LastIter = background ? 0 : (p.OTMaxits < 1 ? INT32_MAX : p.OTMaxits);
    return background;
}

}  // namespace kel
