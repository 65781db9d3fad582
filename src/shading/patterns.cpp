/*
 * Evaluates one scalar pattern value at a position (u, v) and maps the ids of the selection lists
 * to the functions that do it. The geometric patterns fold u and v into a unit cell with the
 * helpers of pattern_math.h and shape the folded position, while the random ones pass scaled
 * coordinates to the noise headers or hash the cell's integer coordinates. Many results are
 * clamped to 0 and above, but several patterns are signed or peak above 1, so a caller cannot
 * assume the range 0 to 1. DecodePatternVariation fills the stripe, combicon and star settings, so
 * it has to run before the patterns that read them. PatternFunction and PatternCaption both go
 * through listEntry, which keeps a function and its caption paired.
 */
#include "shading/patterns.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shading/cell_noise.h"
#include "shading/noise.h"
#include "shading/pattern_math.h"

namespace kel {

namespace {

inline double sq(double x) { return x * x; }

// The bit test also works for negative cells: -3 & 1 is 1, whereas -3 % 2 would be -1.
inline bool isOdd(int64_t k) { return (k & 1) != 0; }

// A ring of radius r around the cell centre.
inline double ringAt(double u, double v, double radius) {
    // The value is 1 on the ring and falls to 0 at 1 / 6.67, about 0.15, to either side. A radius
    // of 0.35 therefore just reaches the cell edge at 0.5, and a larger one is cut off there.
    const double e = Wf(v) - 0.5;
    const double f = Wf(u) - 0.5;
    return Cl(1 - 6.67 * std::fabs(std::sqrt(e * e + f * f) - radius));
}

// Runs one cellular query and returns its first distance. The other results stay in q, so the
// caller can still read q.Value or, with a count of 2, q.Dist[1].
inline double cellQuery(double x, double y, int metric, int count, TCellQuery& q) {
    q.X = x;
    q.Y = y;
    q.Metric = metric;
    q.Count = count;
    CellularNoise(q);
    return q.Dist[0];
}

// The gap between the first two distances is 0 where they are equal, which draws the borders
// between cells. The count must be 2 because Dist[1] is read.
inline double crackle(double x, double y) {
    TCellQuery q;
    cellQuery(x, y, kCellEuclidean, 2, q);
    return q.Dist[1] - q.Dist[0];
}

// Expressions of the faces: 0 smile, 1 frown, 2 straight mouth, 3 open mouth.
double face(double u, double v, int expression) {
    // x and y run from -1 to 1 across the cell, so the face is the unit disc. m stays in 0..1 and
    // places the eyes and the mouth.
    const double x = 2 * Wf(u) - 1;
    const double m = Wf(v);
    const double y = 2 * m - 1;
    const double o = x * x + y * y;
    if (o > 1) return 0;
    // The eighth power of the radius keeps the face nearly flat with a steep rim: at o = 0.5 the
    // value is still 0.94, and at o = 1 it is 0.
    double value = 1 - o * o * o * o;
    const double eyeSize = expression == 3 ? 22 : 30;
    // Since 4 * (m - 0.65)^2 equals (y - 0.3)^2, the eyes are round in x and y, centred at (+-0.3,
    // 0.3). The radius is 1 / sqrt(eyeSize): about 0.18 normally and 0.21 for the open mouth.
    const double q = eyeSize * (sq(std::fabs(x) - 0.3) + 4 * sq(m - 0.65));
    if (q < 1) value -= 1 - q;
    // This only saves work: the highest mouth, the smile's corners, ends near m = 0.52, so no
    // mouth is cut by the limit.
    if (m < 0.6) {
        double t;
        // The x^4 term limits the curved mouths to |x| < 0.73 and tapers their ends, while the
        // factor 300 makes them thin in m. The x * x term bends them: the smile's centre line
        // rises from m = 0.3 at x = 0 to 0.4 at x = 0.5, and the frown's falls from 0.38 to 0.28.
        switch (expression) {
        case 1: t = 3.6 * sq(x * x) + 300 * sq(m - 0.38 + 0.4 * x * x); break;
        case 2: t = 3.6 * sq(x * x) + 300 * sq(m - 0.3); break;
        case 3: t = 40 * (x * x + sq(m - 0.28)); break;
        default: t = 3.6 * sq(x * x) + 300 * sq(m - 0.3 - 0.4 * x * x); break;
        }
        if (t < 1) value -= 1 - t;
    }
    // The mouth's edge dips a hair below 0 where it meets the face.
    return Cl(value);
}

// Draws `growth` arches across a cell. Folding u about the cell centre keeps the cell edges at 0
// and the two halves symmetric even when growth is fractional, so new arches emerge at the centre
// while growth changes along v.
inline double branchStripes(double u, double growth) {
    double y = Wf(u);
    if (y > 0.5) y = 1 - y;
    return std::fabs(std::sin(kPi * growth * y));
}

// One chain link centred at c = d = 0, with c and d in -1..1: a ring seen from the front, plus a
// bar along d that joins it to the next cell. ringSharp * barWidth^2 is 1 for the callers' values
// (16 * 0.25^2, 25 * 0.2^2), so the bar fades to 0 at its sides.
inline double chainValue(double c, double d, double barWidth, double barReach, double ringRadius,
                         double ringSharp, double minSum) {
    const double ac = std::fabs(c);
    const double f = std::fabs(d);
    // The cube root of this sum is a distance with exponent 3, which gives the link its
    // rounded-square outline.
    const double sum = ac * ac * ac + f * f * f;
    if (ac >= barWidth) {
        // Skips the cube root in the hole of the link. With the callers' values the clamp below
        // would give 0 there as well: for PatChain, cbrt(0.125) = 0.5 and 16 * (0.75 - 0.5)^2 = 1.
        // A new set of arguments has to keep this relation or the hole gets a visible step.
        if (sum < minSum) return 0;
        return Cl(1 - ringSharp * sq(ringRadius - std::cbrt(sum)));
    }
    // Beyond barReach only the offset from the axis counts; nearer to the centre the distance to
    // the bar's end is added, which rounds it off.
    const double h = c * c + (f < barReach ? sq(barReach - f) : 0);
    // The factor in f grows from 0.63 at f = 0.5 to 1 at f = 1 and has zero slope there, so the
    // bars of two neighbouring cells join smoothly.
    return Cl((f + 1 - f * f) * f * (1 - ringSharp * h));
}

}  // namespace

double PatRound(double u, double v, const TPatternParams&) { return std::fabs(std::sin(kPi * v) * std::sin(kPi * u)); }

// The smaller of the two triangle waves is the nearer pair of side faces: 1 at the cell centre, 0
// on all four cell edges.
double PatPyramid(double u, double v, const TPatternParams&) { return std::min(Tw(u), Tw(v)); }

// The sum of both waves must exceed 1, which leaves a diamond whose corners touch the middles of
// the cell edges. At (0.25, 0.5) it gives 0.5 + 1 - 1 = 0.5, and at (0.25, 0.25) it reaches 0.
double PatDiamond(double u, double v, const TPatternParams&) { return Cl(Tw(v) + Tw(u) - 1); }

// The minimum of three planes, one per side, with the tip at v = 0 and the base at v = 1. The
// planes meet at l = 0.5, g = 0.5, where each is 1.
double PatTriangleA(double u, double v, const TPatternParams&) {
    const double g = Wf(v);
    const double l = Wf(u);
    return Cl(std::min({2 * g + 4 * l - 2, 2 - 2 * g, 2 * g - 4 * l + 2}));
}

// The opposite orientation to PatTriangleA: the base lies at v = 0 and the tip at v = 1. The three
// planes meet with value 1 at f = 0.5, h = 1/3.
double PatTriangleB(double u, double v, const TPatternParams&) {
    const double f = Wf(u);
    const double h = Wf(v);
    return Cl(std::min({3 * f - 1.5 * h, 3 * h, 3 - 3 * f - 1.5 * h}));
}

// PatTriangleB with the slanted planes mirrored instead of clamped, so the gaps hold triangles
// pointing the other way. The term 3 - 3 * h closes those at the top. No term can be negative,
// hence no clamp.
double PatTriangles(double u, double v, const TPatternParams&) {
    const double f = Wf(u);
    const double h = Wf(v);
    return std::min({std::fabs(3 * f - 1.5 * h), 3 * h, std::fabs(3 - 3 * f - 1.5 * h), 3 - 3 * h});
}

double PatStar4(double u, double v, const TPatternParams&) {
    const double d = std::fabs(2 * std::fabs(Fr(u)) - 1);
    const double e = std::fabs(2 * std::fabs(Fr(v)) - 1);
    return Cl(std::min(d, e) + 1 - 2 * std::max(d, e));
}

// The union of two four-pointed stars. With lo = 0 the first term is 1 - hi, giving points towards
// the edges; with lo = hi the second is 1 - hi, giving points towards the corners.
double PatStar8(double u, double v, const TPatternParams&) {
    const double d = std::fabs(2 * std::fabs(Fr(u)) - 1);
    const double e = std::fabs(2 * std::fabs(Fr(v)) - 1);
    const double lo = std::min(d, e);
    const double hi = std::max(d, e);
    return Cl(std::max(1 - 2.5 * lo - hi, 1.5 * lo + 1 - 2.5 * hi));
}

// The added 0.5 moves the signed product into 0..1, so hills and hollows alternate along u and
// rows at integer v stay at 0.5.
double PatWaffle(double u, double v, const TPatternParams&) {
    return 0.5 * std::fabs(std::sin(kPi * v)) * std::sin(kTwoPi * u) + 0.5;
}

double PatRound2(double u, double v, const TPatternParams&) {
    return Cl(std::fabs(std::sin(kPi * v)) * std::cos(kTwoPi * u));
}

// The product is positive at two spots per cell, such as (0, 0.25) and (0.5, 0.75), which makes
// the checkerboard. The outer square fills out the bumps: s = 0.5 becomes 0.75.
double PatRoundCheck(double u, double v, const TPatternParams&) {
    const double s = Cl(std::sin(kTwoPi * v) * std::cos(kTwoPi * u));
    return 1 - sq(1 - s);
}

double PatSpot(double u, double v, const TPatternParams&) {
    const double e = Wf(v) - 0.5;
    const double f = Wf(u) - 0.5;
    return Cl(1 - 4 * (e * e + f * f));
}

// An ellipse that spans the cell in v but reaches only about 0.3 to each side in u.
double PatSpot2(double u, double v, const TPatternParams&) {
    const double e = Wf(v) - 0.5;
    const double f = Wf(u) - 0.5;
    return Cl(1 - 4 * e * e - 11.314 * f * f);
}

// A drop with its tip at v = 0. The weight 12 * g + 1 on the width falls from 13 at the tip
// towards 1 at the far end, so the half-width is about 0.16 at f = 0.2 and 0.40 at f = 0.8.
double PatTeardrop(double u, double v, const TPatternParams&) {
    const double e = Wf(u) - 0.5;
    const double f = Wf(v);
    const double g = sq(sq(1 - f));
    return Cl(1 - 4 * (e * e * (12 * g + 1) + sq(f - 0.5) * (f * g + 1)));
}

// The ridge along v ends at integer v, where c8 is 1, while the ridge along u has no such factor
// and runs unbroken through neighbouring cells.
double PatCross1(double u, double v, const TPatternParams&) {
    const double c = 2 * std::fabs(Fr(v)) - 1;
    const double d = 1 - 2 * std::fabs(std::fabs(Fr(u)) - 0.5);
    const double c8 = sq(sq(sq(c)));
    return std::max((1 - c8) * d * d, sq(1 - std::fabs(c)));
}

// Each arm is a roof that falls to 0 at a sixth of a cell from its axis (1 - 3 * d). The sixth
// power keeps it at nearly full height, 0.98 halfway out, before it drops at the cell edge.
double PatCross(double u, double v, const TPatternParams&) {
    const double c = std::fabs(2 * std::fabs(Fr(v)) - 1);
    const double d = std::fabs(2 * std::fabs(Fr(u)) - 1);
    const double c6 = c * c * c * c * c * c;
    const double d6 = d * d * d * d * d * d;
    return Cl(std::max((1 - c6) * (1 - 3 * d), (1 - d6) * (1 - 3 * c)));
}

// Splits the cell along the diagonal e = g and takes the distance to the nearest side of each
// half. The peak is 4/3, not 1: at e = 8/3, g = 4/3 all three terms of the first half are equal.
double PatTriangles2(double u, double v, const TPatternParams&) {
    const double e = 4 * Wf(u);
    const double g = 4 * Wf(v);
    if (e >= g) return std::min({e - g, 4 - e, g});
    return std::min({g - e, e, 4 - g});
}

double PatOctagon(double u, double v, const TPatternParams&) {
    const double x = 2 * std::fabs(Fr(u)) - 1;
    const double y = 2 * std::fabs(Fr(v)) - 1;
    // Picks the nearest of eight directions, 45 degrees apart. Both 4 and -4 mean the negative x
    // axis and fall to the default case. Projecting onto that direction makes e an octagonal
    // distance, 1 on the outline.
    const int64_t k = RoundEven(std::atan2(y, x) * 4 / kPi);
    constexpr double kH = 0.7071;
    double e;
    switch (k) {
    case 0: e = x; break;
    case 1: e = (x + y) * kH; break;
    case 2: e = y; break;
    case 3: e = (y - x) * kH; break;
    case -3: e = (-x - y) * kH; break;
    case -2: e = -y; break;
    case -1: e = (x - y) * kH; break;
    default: e = -x; break;
    }
    // Three zones by e: a flat top up to 0.47, a gentle slope to about 0.85, then a steep bevel
    // that ends at 0. For example e = 0.6 gives 0.91 and e = 0.9 gives 0.5.
    return Cl(1 - std::max(Cl(0.7 * e - 0.33), 5 * e - 4));
}

// The inner cosine shifts the phase along u and bends the stripes into waves. Values are cut where
// the outer cosine exceeds -1/3, so a stripe fills about 39% of its period.
double PatWaveClip(double u, double v, const TPatternParams&) {
    return Cl(-0.5 - 1.5 * std::cos(1.6 * std::cos(kTwoPi * u) + kTwoPi * v));
}

// Unlike PatWaveClip this is signed, from -1 to 1.
double PatWaveFull(double u, double v, const TPatternParams&) { return std::cos(std::cos(kTwoPi * u) + kTwoPi * v); }

// Two strands with opposite phase shifts, crossing where c = 0, at half-integer u. Moving u by 1
// flips the sign of c and merely swaps the strands, so the pattern still repeats in every cell.
double PatTwist(double u, double v, const TPatternParams&) {
    const double c = 1.6 * std::cos(kPi * u);
    return Cl(std::max(-0.5 - 1.5 * std::cos(kTwoPi * v + c), -0.5 - 1.5 * std::cos(kTwoPi * v - c)));
}

// s lifts one strand and lowers the other, which decides the one in front: at u = 0.5 the crests
// are 1.65 and 0.35. It must change sign together with d so that the swap of strands from cell to
// cell stays seamless. The scale brings the highest crest to 0.52727 * 1.65 + 0.13 = 1.
double PatTwistShaded(double u, double v, const TPatternParams&) {
    const double d = 1.35 * std::cos(kPi * u);
    const double s = 0.65 * std::sin(kPi * u);
    const double w = kTwoPi * v - kPi;
    return Cl(0.52727 * std::max(1 - sq(1 - std::cos(w + d)) + s, 1 - sq(1 - std::cos(w - d)) - s) + 0.13);
}

// The same crossing strands with plain cosine profiles; the highest crest is 0.5 * (1 + 0.5) +
// 0.25 = 1.
double PatTwist2(double u, double v, const TPatternParams&) {
    const double d = 1.6 * std::cos(kPi * u);
    const double s = 0.5 * std::sin(kPi * u);
    return Cl(0.5 * std::max(std::cos(kTwoPi * v + d) + s, std::cos(kTwoPi * v - d) - s) + 0.25);
}

// The second strand is shifted by half a period in v, so moving u by 1 gives the same net moved by
// half a cell in v. The full period in u is therefore 2.
double PatNetting(double u, double v, const TPatternParams&) {
    const double d = 2.7 * std::cos(kPi * u);
    const double s = 0.5 * std::sin(kPi * u);
    return Cl(0.3333 * std::max(1 - sq(1 - std::cos(kTwoPi * v + d)) + s,
                                1 - sq(1 - std::cos(kTwoPi * v - d - kPi)) - s) +
              0.5);
}

// Three strands, a third of a turn apart, swing by 0.65 around the middle of the cell. The cosine
// in s raises and lowers each strand twice per turn, and the maximum shows the one on top, which
// produces the over and under of a braid. On a strand's centre line the result varies between
// about 0.33 and 1.
double PatBraid(double u, double v, const TPatternParams&) {
    const double c = 2 * std::fabs(Fr(v)) - 1;
    static constexpr double kPhases[3] = {0, kTwoPi / 3, -kTwoPi / 3};
    double best = -1e300;
    for (double phi : kPhases) {
        const double y = std::fabs(c - 0.65 * std::cos(kTwoPi * u + phi));
        const double s = 2 - 45 * y * y * y - std::cos(2 * kTwoPi * u + kPi / 3 + 2 * phi);
        best = std::max(best, s);
    }
    return Cl(0.3333 * best);
}

double PatSineLat(double u, double, const TPatternParams&) { return std::fabs(std::sin(kPi * u)); }

double PatSineLong(double, double v, const TPatternParams&) { return std::fabs(std::sin(kPi * v)); }

// Signed, from -0.5 to 0.5, with period 2 in v because the absolute value is not taken.
double PatSineHalf(double, double v, const TPatternParams&) { return 0.5 * std::sin(kPi * v); }

// Two four-sided pyramids per cell along u: the half with |Fr(u)| below 0.5 sinks from 0.5 to 0,
// the other rises from 0.5 to 1. Both are 0.5 on their edges and so meet without a step. u and -u
// give the same value.
double PatBipyramid(double u, double v, const TPatternParams&) {
    const double p = std::min(Tw(2 * u), Tw(v));
    return std::fabs(Fr(u)) >= 0.5 ? 0.5 + 0.5 * p : 0.5 - 0.5 * p;
}

double PatRing(double u, double v, const TPatternParams&) { return ringAt(u, v, 0.35); }

// The arms follow both diagonals with a half-width of 0.25. The two other terms drop below 1 only
// in the outer quarter of the cell and taper the ends to 0 at its edges.
double PatExes(double u, double v, const TPatternParams&) {
    const double g = Wf(v);
    const double m = Wf(u);
    const double arms = std::max(1 - 4 * std::fabs(1 - g - m), 1 - 4 * std::fabs(g - m));
    return Cl(std::min({arms, 2 - 4 * std::fabs(g - 0.5), 2 - 4 * std::fabs(m - 0.5)}));
}

// Offsets (along c, along e) from (c, e) to the centres of the two nearest rows of a
// hexagonal lattice: rows at integer c, centres at integer e in even rows and at
// half-integer e in odd rows.
struct THexOffsets {
    double Dc[2], De[2];
};
// Rounds c to the nearest row and takes the adjacent row on the other side of the point, which has
// the opposite parity and so the other e offset. For c = 0.3, e = 0.4 the nearest row is 0 with
// offsets (0.3, 0.4), and row 1 gives (-0.7, -0.1).
THexOffsets hexOffsets(double c, double e) {
    const TSplit row = SplitRound(c);
    const double evenE = SplitRound(e).Frac;
    const double oddE = SplitRound(e - 0.5).Frac;
    const bool odd = isOdd(row.Int);
    THexOffsets o;
    o.Dc[0] = row.Frac;
    o.De[0] = odd ? oddE : evenE;
    o.Dc[1] = row.Frac >= 0 ? row.Frac - 1 : row.Frac + 1;
    o.De[1] = odd ? evenE : oddE;
    return o;
}

// The weight 0.75 is (sqrt(3) / 2)^2, the squared row spacing of a regular hexagonal lattice, so
// the balls are equally far apart in all directions. Nothing is clamped: midway between three
// balls the squared distance is 1/3 and the value about -0.67.
double PatHexballs(double u, double v, const TPatternParams&) {
    const THexOffsets o = hexOffsets(0.8 * u, 0.6528 * v);
    double best = 1e300;
    for (int i = 0; i < 2; ++i) best = std::min(best, sq(o.De[i]) + 0.75 * sq(o.Dc[i]));
    return 1 - 5 * best;
}

// Uses a hexagonal distance, 0 at a centre and 0.5 on the border between two hexagons. The gentle
// slope forms the top down to 0.71 at best = 0.36, then the steep one makes a bevel that reaches 0
// at the border.
double PatHexcrystal(double u, double v, const TPatternParams&) {
    const THexOffsets o = hexOffsets(u, 0.8660254 * v);
    double best = 1e300;
    for (int i = 0; i < 2; ++i) {
        const double dv = std::fabs(o.De[i]);
        const double du = std::fabs(o.Dc[i]);
        best = std::min(best, std::max(dv, 0.75 * du + 0.5 * dv));
    }
    return std::min(2.5 - 5 * best, 1 - 0.8 * best);
}

// A herringbone of bricks two cells long: (iv + iu) AND 3 = 0 and 1 pair up along v,
// 2 and 3 along u, so each brick covers two neighbouring cells.
double PatBrickzag(double u, double v, const TPatternParams&) {
    const auto [iv, dv] = SplitRound(v);
    const auto [iu, du] = SplitRound(u);
    // The mask gives 0..3 for negative sums too.
    const int64_t k = (iv + iu) & 3;
    double along, across;
    switch (k) {
    // The brick's centre lies on the border between its two cells, hence the shift by 0.5. With u
    // = 0, v = 0.4 gives along = -0.1 in cell 0, and v = 0.6 gives 0.1 in cell 1, so the profile
    // runs through the border.
    case 0: along = dv - 0.5; across = du; break;
    case 1: along = dv + 0.5; across = du; break;
    case 2: along = du - 0.5; across = dv; break;
    default: along = du + 0.5; across = dv; break;
    }
    // Both cosines are 0 at the brick's edges, so the joints sit at -0.1 and the brick's centre at
    // 1.
    return 1.1 * std::cos(along * kPi / 2) * std::cos(across * kPi) - 0.1;
}

// Linear ramps from -1 to 1 or back. The parities of the cell choose the axis and direction, so
// neighbouring cells slope along different axes and the pattern repeats every two cells.
double PatParquet1(double u, double v, const TPatternParams&) {
    const auto [c, fv] = SplitFloor(v);
    const auto [g, fu] = SplitFloor(u);
    const double f = 2 * fv;
    if (isOdd(c) && isOdd(g)) return 1 - f;
    if (isOdd(c)) return 1 - 2 * fu;
    if (isOdd(g)) return 2 * fu - 1;
    return f - 1;
}

// Bit 1 of the diagonal index is shared by two diagonals in a row, so two slope along v and the
// next two along u. Each cell ramps from -1 to 1 about its centre.
double PatParquet2(double u, double v, const TPatternParams&) {
    const auto [iv, dv] = SplitRound(v);
    const auto [iu, du] = SplitRound(u);
    if (((iv + iu) & 2) != 0) return 2 * du;
    return 2 * dv;
}

double PatScales(double u, double v, const TPatternParams&) {
    // Rows of discs every 0.5 in v; odd rows are offset by 0.5 in u.
    const TSplit row = SplitFloor(2 * v);
    // Offsets to the nearest disc centre in even and in odd rows. The upper row has the opposite
    // parity to the lower one and therefore takes the other offset.
    const double evenU = SplitRound(u).Frac;
    const double oddU = SplitRound(u - 0.5).Frac;
    const double below = row.Frac * 0.5;  // v above the lower row
    const bool lowerOdd = isOdd(row.Int);
    const double upper = 1 - 4 * (sq(lowerOdd ? evenU : oddU) + sq(below - 0.5));
    // The upper disc covers the lower one, so it is tested first. Where it misses, the lower disc
    // always covers the point and no clamp is needed. At u = 0, v = 0.2 the upper value is -0.36,
    // and the lower disc gives 1 - 4 * 0.04 = 0.84.
    if (upper >= 0) return upper;
    return 1 - 4 * (sq(lowerOdd ? oddU : evenU) + sq(below));
}

double PatChain(double u, double v, const TPatternParams&) {
    const double c = 2 * std::fabs(Fr(v)) - 1;
    const double d = 2 * std::fabs(Fr(u)) - 1;
    return chainValue(c, d, 0.25, 0.25, 0.75, 16, 0.125);
}

// Draws the link twice with c and d exchanged and keeps the higher value, which connects the cells
// in both directions.
double PatChainlink(double u, double v, const TPatternParams&) {
    const double c = 2 * std::fabs(Fr(v)) - 1;
    const double d = 2 * std::fabs(Fr(u)) - 1;
    return std::max(chainValue(c, d, 0.2, 0.4, 0.8, 25, 0.1), chainValue(d, c, 0.2, 0.4, 0.8, 25, 0.1));
}

double PatAllsorts(double u, double v, const TPatternParams& p) {
    // The hash sees only the integer cell, so a whole cell shows one motif. The motif itself gets
    // the unreduced u and v and folds them on its own.
    const int64_t k = Flr(11 * PermHash(Flr(v) + 100000, Flr(u) + 8765));
    switch (k) {
    case 0: return PatDiamond(u, v, p);
    case 1: return PatTriangleA(u, v, p);
    case 2: return PatStar4(u, v, p);
    case 3: return PatTriangleB(u, v, p);
    case 4: return PatStar8(u, v, p);
    case 5: return PatSpot(u, v, p);
    case 6: return PatCross(u, v, p);
    case 7: return PatTeardrop(u, v, p);
    case 8: return PatRing(u, v, p);
    // A pyramid whose lowest sixth is cut to 0, leaving a gap between neighbouring cells.
    case 9: return Cl(1.2 * PatPyramid(u, v, p) - 0.2);
    default: {
        // The pyramid's height is folded at 1, which turns it into a square frame: it peaks at
        // height 0.355 and is back at 0 from 0.677 inwards. A height of 0.5 gives 1.45, folded to
        // 0.55.
        double a = 3.1 * PatPyramid(u, v, p) - 0.1;
        if (a > 1) a = 2 - a;
        return Cl(a);
    }
    }
}

double PatSmiley(double u, double v, const TPatternParams&) { return face(u, v, 0); }

double PatSmileys(double u, double v, const TPatternParams&) {
    // The four expressions alternate along the diagonals. The mask keeps the index in 0..3 for
    // negative cells, for example -1 & 3 = 3.
    return face(u, v, static_cast<int>((Flr(u) + Flr(v)) & 3));
}

double PatPaving1(double u, double v, const TPatternParams&) { return CellTiles1(16 * v, 16 * u); }

double PatPaving2(double u, double v, const TPatternParams&) {
    TNoiseVec3 c;
    CellTiles2(16 * v, 16 * u, c);
    return c.Z;
}

double PatPaving3(double u, double v, const TPatternParams&) {
    TNoiseVec3 c;
    CellTiles3(1, 16 * v, 16 * u, c);
    return c.Z;
}

// Eight octaves, each at double frequency and half weight. The absolute value folds the noise at 0
// and produces sharp veins. The weights add up to 1.99, so the sum is not limited to 1.
double PatMarble(double u, double v, const TPatternParams&) {
    double sum = 0, amp = 1, f = 1;
    for (int k = 0; k < 8; ++k, amp *= 0.5, f *= 2) sum += amp * std::fabs(GradientNoise(f * u, f * v));
    return sum;
}

// Like PatMarble but with signed noise around 0.5. The slower decay of 0.72 keeps the fine octaves
// strong and makes the result grainy.
double PatGranite(double u, double v, const TPatternParams&) {
    double sum = 0.5, amp = 0.5, f = 1;
    for (int k = 0; k < 8; ++k, amp *= 0.72, f *= 2) sum += amp * GradientNoise(f * u, f * v);
    return sum;
}

// The noise sum does not show directly: it shifts the phase of a sine along v and bends its bands.
// The result stays in 0..1, with bands 2 pi apart in v.
double PatAgate(double u, double v, const TPatternParams&) {
    double sum = 0.5, amp = 1, f = 1;
    for (int k = 0; k < 8; ++k, amp *= 0.4, f *= 2) sum += amp * std::fabs(GradientNoise(f * u, f * v));
    return (std::sin(v + 1.3 * sum) + 1) / 2;
}

double PatPerlinGrad(double u, double v, const TPatternParams&) { return GradientNoise(u + 1000, v + 1000); }

double PatPerlinValue(double u, double v, const TPatternParams&) { return ValueNoise(u + 1000, v + 1000); }

// Two noises stretched tenfold in opposite directions form the threads, and the maximum lays the
// higher one on top. The shift by 1000 makes the second read a different area, so the two layers
// do not mirror each other.
double PatWeave(double u, double v, const TPatternParams&) {
    return std::max(GradientNoise(0.5 * u, 5 * v), GradientNoise(5 * u + 1000, 0.5 * v + 1000));
}

double PatCellBubbles(double u, double v, const TPatternParams&) {
    TCellQuery q;
    return cellQuery(u, v, kCellEuclidean, 1, q);
}

double PatCellCrackle(double u, double v, const TPatternParams&) { return crackle(u, v); }

double PatTricrystal(double u, double v, const TPatternParams&) {
    TCellQuery q;
    return cellQuery(u, v, kCellTriangular, 1, q);
}

double PatFlakes(double u, double v, const TPatternParams&) {
    TCellQuery q;
    cellQuery(u, v, kCellEuclidean, 1, q);
    return q.Value;
}

double PatCrackpot(double u, double v, const TPatternParams&) {
    // Two crackle networks of different scale. Where the gap is below 1/25 = 0.04 in the fine one
    // or 0.02 in the coarse one, m is under 1 and a crack of value 0 is drawn; elsewhere smooth
    // noise fills the pieces.
    const double m = std::min(25 * crackle(3.2 * v, 2.9 * u), 50 * crackle(v + 100, u + 200));
    return m >= 1 ? 0.5 * GradientNoise(u, v) + 0.5 : 0;
}

double PatBlueBubbles(double u, double v, const TPatternParams&) { return 1 - BlueNoiseDistances(u, v).F1Sq; }

double PatBlueCrackle(double u, double v, const TPatternParams&) {
    const TBlueDistances d = BlueNoiseDistances(u, v);
    return 0.5 * (d.F2Sq - d.F1Sq);
}

double PatRipples(double u, double v, const TPatternParams&) { return 0.75 * RippleNoise(u, 0.5 * v); }

double PatDumbrand(double u, double v, const TPatternParams&) { return DumbbellNoise(2, u, v); }

double PatRandFlat(double u, double v, const TPatternParams&) { return PermHash(Flr(v), Flr(u)); }

double PatRandRound(double u, double v, const TPatternParams&) {
    const double r = std::fabs(std::sin(kPi * v) * std::sin(kPi * u));
    // The fourth power turns the sine bump into a flat-topped dome (r = 0.5 gives 0.94), scaled by
    // one random height per cell.
    return PermHash(Flr(v) + 100000, Flr(u) + 2222) * (1 - sq(sq(1 - r)));
}

// The settings come from p.Stripes, with v passed first. The sharp form peaks at s = 0.4 and is
// clipped to 0 from s = 0.8 to 1, giving narrow crests; the soft form rises steadily up to s = 1.
double PatStripeNoise(double u, double v, const TPatternParams& p) {
    const double s = StripeNoise(p.Stripes, v, u);
    if (p.StripesSharp) return Cl(std::sin(1.25 * kPi * s));
    return std::sin(0.5 * kPi * s);
}

// Ignores the parameter block, so a pattern variation does not change these stripes.
double PatStripeNoiseFixed(double u, double v, const TPatternParams&) {
    static constexpr TStripeSettings kFixed{0.9, 0, 0.75, 25, -1, -1};
    return std::sin(0.5 * kPi * StripeNoise(kFixed, v, u));
}

double PatCombicons(double u, double v, const TPatternParams& p) { return Combicons(p.Combicons, u, v); }

double PatStars(double u, double v, const TPatternParams& p) {
    return BlueNoiseStars(v, u, p.Stars.Size, p.Stars.Points, p.Stars.Type, p.Stars.Rotate);
}

// Twelve motifs per row mix, chosen per row by a 4-bit hash; other hash values draw the
// default motif.
double PatRowMix1(double u, double v, const TPatternParams& p) {
    // Only the row number is hashed, so a motif holds along the whole row. PatRowMix2 hashes with
    // the same arguments, so a row picks the same case number in both mixes.
    switch (SeededHash16(Flr(v), 0, 6543)) {
    case 0: return PatSpot(u, v, p);
    // Small and large rings alternate by column.
    case 1: return ringAt(u, v, isOdd(Flr(u)) ? 0.2 : 0.35);
    case 2: return PatTriangleA(u, v, p);
    case 3: return PatTeardrop(u, v, p);
    case 4: return PatDiamond(u, v, p);
    case 5: return PatStar4(u, v, p);
    case 6: return PatStar8(u, v, p);
    case 7: return PatCross(u, v, p);
    case 8: return PatPyramid(u, v, p);
    case 9: return PatRound(u, v, p);
    case 10: return PatExes(u, v, p);
    case 11: return PatOctagon(u, v, p);
    default: return PatSpot2(u, v, p);
    }
}

double PatRowMix2(double u, double v, const TPatternParams& p) {
    switch (SeededHash16(Flr(v), 0, 6543)) {
    case 0: return PatSpot2(u, v, p);
    case 1: return ringAt(u, v, isOdd(Flr(u)) ? 0.4 : 0.25);
    case 2: return PatTriangleB(u, v, p);
    // Negating v turns the drop over, so its tip lies at the other end of the row from the one in
    // PatRowMix1.
    case 3: return PatTeardrop(u, -v, p);
    case 4: return PatRoundCheck(u, v, p);
    case 5: return PatCross1(u, v, p);
    case 6: return PatSmiley(u, v, p);
    case 7: return PatBipyramid(u, v, p);
    case 8: return PatWaffle(u, v, p);
    case 9: return PatRound2(u, v, p);
    case 10: return PatChain(u, v, p);
    case 11: return PatTriangles(u, v, p);
    default: return PatRound(u, v, p);
    }
}

// A rounded scale, |cos(pi * u)| minus the squared height in the band, with stripes in the space
// outside it.
double PatScalesBranch(double u, double v, const TPatternParams& p) {
    const double r = std::fabs(std::sin(kPi * (u + 0.5))) - sq(Fr(v));
    if (r >= 0) return r;
    const int d = p.Degree;
    // The shift for even d makes the stripes |cos(pi * u * d)| for both parities. That is the
    // outline r has at the start of a band with u scaled by d, so the stripes lead over into d
    // times as many scales.
    const double s = (d & 1) != 0 ? (u + 0.5) * d : (u + 0.5) * d - 0.5;
    return std::fabs(std::sin(kPi * s));
}

// The number of arches grows linearly from 1 at the start of a band towards Degree at its end, for
// v >= 0.
double PatBranch1(double u, double v, const TPatternParams& p) {
    const double c = Fr(v);
    return branchStripes(u, (p.Degree - 1) * c + 1);
}

// As PatBranch1, but the fade curve is flat at both ends, so the branches leave and enter the
// bands straight. A quarter of the way up only about 10% of the growth is done.
double PatBranchBend(double u, double v, const TPatternParams& p) {
    const double c = Fade(Fr(v));
    return branchStripes(u, (p.Degree - 1) * c + 1);
}

double PatBranchLoop(double u, double v, const TPatternParams& p) {
    const double c = Fr(v);
    // The growth swings out, returns to 1 near c = 0.42, swings out further and ends at Degree: at
    // c = 1 the sine is -0.5 and the factor 2, which leaves 1 * (Degree - 1) + 1. Changing one of
    // the constants breaks the match at the band's end.
    const double growth = std::fabs(std::sin(8.76 * c - 3 * c * c)) * (1.6 * c + 0.4) * (p.Degree - 1) + 1;
    return branchStripes(u, growth);
}

double PatBranchFork(double u, double v, const TPatternParams& p) {
    double y = Wf(u);
    if (y > 0.5) y = 1 - y;
    const double c = Fr(v);
    const double d = p.Degree;
    // The arch count jumps from 1 to d in the middle of the band; the fork below has to hide that
    // jump.
    const double stripes = std::fabs(std::sin(kPi * y * (c >= 0.5 ? d : 1)));
    const double a = std::fabs(c - 0.5);
    // A crossbar around c = 0.5 that fades out at about 0.31 to either side. At c = 0.5 it is
    // min(1, 4 * d * y), which is at least as high as the arches on both sides, so the switch
    // never shows.
    const double fork = (1 - 32 * a * a * a) * std::min(1.0, 4 * d * y);
    return std::max(stripes, fork);
}

// One link per turn in the first half of each band and d links in the second, with a
// short bar where two bands meet.
double PatBranchChain(double u, double v, const TPatternParams& p) {
    const double c = Wf(v);
    const double n = c < 0.5 ? 1 : p.Degree;
    // u is wrapped before it is multiplied, so each cell holds exactly n links. Wf(2 * c) likewise
    // gives each half of the band a full link.
    const double dx = 2 * Wf(Wf(u) * n) - 1;
    const double dy = 2 * Wf(2 * c) - 1;
    const double ax = std::fabs(dx);
    const double ay = std::fabs(dy);
    const double ring = Cl(1 - 16 * sq(0.75 - std::cbrt(ax * ax * ax + ay * ay * ay)));
    // The bar fades to 0 at ax = 0.25 and is limited to the outer eighths of the band, where the
    // rings narrow towards the border.
    const double bar = (c < 0.125 || c > 0.875) && ax < 0.25 ? 1 - 16 * dx * dx : 0;
    return std::max(ring, bar);
}

// Wf(-v) is 1 - Wf(v) inside a cell, so negating v stands the face on its head.
double PatSmileyFlipped(double u, double v, const TPatternParams& p) { return PatSmiley(u, -v, p); }

double PatSmileysFlipped(double u, double v, const TPatternParams& p) { return PatSmileys(u, -v, p); }

// Pyramids centred on integer u and v, of height 1 or -1 in a checkerboard.
double PatSignedPyramids(double u, double v, const TPatternParams&) {
    const double a = 2 * std::fabs(u);
    const double b = 2 * std::fabs(v);
    const int64_t ka = Flr(a);
    const int64_t kb = Flr(b);
    double ma = a, mb = b;
    MirrorUnit(ma);
    MirrorUnit(mb);
    const double t = 1 - std::max(ma, mb);
    // k counts half-cells, so 1 and 2 together form the cell around an odd integer. For u = 1, v =
    // 0 the first index is 2 and the second 0, they differ, and the result is -1. The sign changes
    // where t is 0, so no step appears.
    auto raised = [](int64_t k) { return (k & 3) == 1 || (k & 3) == 2; };
    return raised(ka) != raised(kb) ? -t : t;
}

double PatTeardrops(double u, double v, const TPatternParams&) {
    const auto [fv, d] = SplitFloor(v);
    // Drops are two units long in u, and odd rows move by half a drop, like bricks.
    const double e = 0.5 * u + (isOdd(fv) ? 0.5 : 0);
    const double g = SplitFloor(e).Frac;
    const double h = sq(sq(g));
    const double g1 = 1 - g;
    // g1 * g1 - 0.5 is 0 at g = 0.29, which puts the thick part near the start, while the weight
    // 12 * h + 1 squeezes the width to a tip at g = 1.
    return Cl(1 - 4 * (sq(d - 0.5) * (12 * h + 1) + sq(g1 * g1 - 0.5) * (h * g1 + 1)));
}

namespace {

// Pairs every pattern with its own function name, independent of the captions below.
// PatSignedPyramids and PatTeardrops appear only here and in none of the selection lists.
constexpr TPatternInfo kCatalogue[] = {
    {"PatRound", PatRound},
    {"PatPyramid", PatPyramid},
    {"PatDiamond", PatDiamond},
    {"PatTriangleA", PatTriangleA},
    {"PatTriangleB", PatTriangleB},
    {"PatTriangles", PatTriangles},
    {"PatStar4", PatStar4},
    {"PatStar8", PatStar8},
    {"PatWaffle", PatWaffle},
    {"PatRound2", PatRound2},
    {"PatRoundCheck", PatRoundCheck},
    {"PatSpot", PatSpot},
    {"PatSpot2", PatSpot2},
    {"PatTeardrop", PatTeardrop},
    {"PatCross1", PatCross1},
    {"PatCross", PatCross},
    {"PatTriangles2", PatTriangles2},
    {"PatOctagon", PatOctagon},
    {"PatWaveClip", PatWaveClip},
    {"PatWaveFull", PatWaveFull},
    {"PatTwist", PatTwist},
    {"PatTwistShaded", PatTwistShaded},
    {"PatTwist2", PatTwist2},
    {"PatNetting", PatNetting},
    {"PatBraid", PatBraid},
    {"PatSineLat", PatSineLat},
    {"PatSineLong", PatSineLong},
    {"PatSineHalf", PatSineHalf},
    {"PatBipyramid", PatBipyramid},
    {"PatRing", PatRing},
    {"PatExes", PatExes},
    {"PatHexballs", PatHexballs},
    {"PatHexcrystal", PatHexcrystal},
    {"PatBrickzag", PatBrickzag},
    {"PatParquet1", PatParquet1},
    {"PatParquet2", PatParquet2},
    {"PatScales", PatScales},
    {"PatChain", PatChain},
    {"PatChainlink", PatChainlink},
    {"PatAllsorts", PatAllsorts},
    {"PatSmiley", PatSmiley},
    {"PatSmileys", PatSmileys},
    {"PatPaving1", PatPaving1},
    {"PatPaving2", PatPaving2},
    {"PatPaving3", PatPaving3},
    {"PatMarble", PatMarble},
    {"PatGranite", PatGranite},
    {"PatAgate", PatAgate},
    {"PatPerlinGrad", PatPerlinGrad},
    {"PatPerlinValue", PatPerlinValue},
    {"PatWeave", PatWeave},
    {"PatCellBubbles", PatCellBubbles},
    {"PatCellCrackle", PatCellCrackle},
    {"PatTricrystal", PatTricrystal},
    {"PatFlakes", PatFlakes},
    {"PatCrackpot", PatCrackpot},
    {"PatBlueBubbles", PatBlueBubbles},
    {"PatBlueCrackle", PatBlueCrackle},
    {"PatRipples", PatRipples},
    {"PatDumbrand", PatDumbrand},
    {"PatRandFlat", PatRandFlat},
    {"PatRandRound", PatRandRound},
    {"PatStripeNoise", PatStripeNoise},
    {"PatCombicons", PatCombicons},
    {"PatStars", PatStars},
    {"PatRowMix1", PatRowMix1},
    {"PatRowMix2", PatRowMix2},
    {"PatScalesBranch", PatScalesBranch},
    {"PatBranch1", PatBranch1},
    {"PatBranchBend", PatBranchBend},
    {"PatBranchLoop", PatBranchLoop},
    {"PatBranchFork", PatBranchFork},
    {"PatBranchChain", PatBranchChain},
    {"PatSmileyFlipped", PatSmileyFlipped},
    {"PatSmileysFlipped", PatSmileysFlipped},
    {"PatStripeNoiseFixed", PatStripeNoiseFixed},
    {"PatSignedPyramids", PatSignedPyramids},
    {"PatTeardrops", PatTeardrops},
};

// In this and the following lists the position is the id, so inserting or reordering entries
// changes what an existing id draws. Captions are not unique keys: "Twist 2" is PatTwistShaded
// here but PatTwist2 in the interior lists, and the smileys here are the flipped ones.
constexpr TPatternListEntry kExteriorList[] = {
    {"Round", PatRound},           {"Pyramid", PatPyramid},          {"Diamond", PatDiamond},
    {"Triangle in", PatTriangleA}, {"Triangle out", PatTriangleB},   {"Triangles 1", PatTriangles},
    {"Wave", PatWaveClip},         {"Twist 1", PatTwist},            {"Branch 1", PatBranch1},
    {"Branch bend", PatBranchBend}, {"Branch loop", PatBranchLoop},  {"Branch fork", PatBranchFork},
    {"Scales", PatScalesBranch},   {"Waffle", PatWaffle},            {"Star 4", PatStar4},
    {"Star 8", PatStar8},          {"Paving 1", PatPaving1},         {"Paving 2", PatPaving2},
    {"Paving 3", PatPaving3},      {"Sine lat", PatSineLat},         {"Sine long", PatSineLong},
    {"Round 2", PatRound2},        {"Round check", PatRoundCheck},   {"Cross 1", PatCross1},
    {"Triangles 2", PatTriangles2}, {"Spot 1", PatSpot},             {"Spot 2", PatSpot2},
    {"Teardrop", PatTeardrop},     {"Twist 2", PatTwistShaded},      {"Braid", PatBraid},
    {"Chain", PatChain},           {"Branch chain", PatBranchChain}, {"Ring", PatRing},
    {"Cross 2", PatCross},         {"Octagon", PatOctagon},          {"Smiley", PatSmileyFlipped},
    {"Smileys", PatSmileysFlipped}, {"Stripes", PatStripeNoiseFixed}, {"Exes", PatExes},
    {"Bipyramid", PatBipyramid},
};

constexpr TPatternListEntry kInterior1List[] = {
    {"Round", PatRound},            {"Pyramid", PatPyramid},          {"Diamond", PatDiamond},
    {"Triang out", PatTriangleA},   {"Triang in", PatTriangleB},      {"Triangles", PatTriangles},
    {"Star 4", PatStar4},           {"Star 8", PatStar8},             {"Waffle", PatWaffle},
    {"Round 2", PatRound2},         {"Wave clip", PatWaveClip},       {"Wave full", PatWaveFull},
    {"Twist 1", PatTwist},          {"Twist 2", PatTwist2},           {"Paving 1", PatPaving1},
    {"Paving 2", PatPaving2},       {"Paving 3", PatPaving3},         {"Perlin grad", PatPerlinGrad},
    {"Perlin value", PatPerlinValue}, {"Weave", PatWeave},            {"Bubbles", PatCellBubbles},
    {"Crackle", PatCellCrackle},    {"Tricrystal", PatTricrystal},    {"Flakes", PatFlakes},
    {"Hexballs", PatHexballs},      {"Brickzag", PatBrickzag},        {"Dumbrand", PatDumbrand},
    {"Parquet 1", PatParquet1},     {"Parquet 2", PatParquet2},       {"Combicons", PatCombicons},
    {"Rand flat", PatRandFlat},     {"Rand round", PatRandRound},     {"Spot", PatSpot},
    {"Ripples", PatRipples},        {"Scales", PatScales},            {"Netting", PatNetting},
    {"Ring", PatRing},              {"Cross", PatCross},              {"Chainlink", PatChainlink},
    {"Allsorts", PatAllsorts},      {"Octagon", PatOctagon},          {"Hexcrystal", PatHexcrystal},
    {"Smiley", PatSmiley},          {"Smileys", PatSmileys},          {"Stripes", PatStripeNoise},
    {"Stars", PatStars},            {"Exes", PatExes},                {"Bipyramid", PatBipyramid},
};

// Matches kInterior1List up to id 19, "Weave"; from id 20 on the ids differ. "Bubbles" and
// "Crackle" stand for the blue-noise versions here and for the cellular ones there.
constexpr TPatternListEntry kInterior2List[] = {
    {"Round", PatRound},            {"Pyramid", PatPyramid},          {"Diamond", PatDiamond},
    {"Triang out", PatTriangleA},   {"Triang in", PatTriangleB},      {"Triangles", PatTriangles},
    {"Star 4", PatStar4},           {"Star 8", PatStar8},             {"Waffle", PatWaffle},
    {"Round 2", PatRound2},         {"Wave clip", PatWaveClip},       {"Wave full", PatWaveFull},
    {"Twist 1", PatTwist},          {"Twist 2", PatTwist2},           {"Paving 1", PatPaving1},
    {"Paving 2", PatPaving2},       {"Paving 3", PatPaving3},         {"Perlin grad", PatPerlinGrad},
    {"Perlin value", PatPerlinValue}, {"Weave", PatWeave},            {"Marble", PatMarble},
    {"Granite", PatGranite},        {"Agate", PatAgate},              {"Bubbles", PatBlueBubbles},
    {"Crackle", PatBlueCrackle},    {"Tricrystal", PatTricrystal},    {"Hexballs", PatHexballs},
    {"Brickzag", PatBrickzag},      {"Dumbrand", PatDumbrand},        {"Parquet 1", PatParquet1},
    {"Parquet 2", PatParquet2},     {"Rand flat", PatRandFlat},       {"Rand round", PatRandRound},
    {"Spot", PatSpot},              {"Ripples", PatRipples},          {"Scales", PatScales},
    {"Netting", PatNetting},        {"Ring", PatRing},                {"Cross", PatCross},
    {"Chainlink", PatChainlink},    {"Allsorts", PatAllsorts},        {"Octagon", PatOctagon},
    {"Hexcrystal", PatHexcrystal},  {"Smiley", PatSmiley},            {"Smileys", PatSmileys},
    {"Exes", PatExes},
};

// The first two entries have no function, so PatternFunction returns null for ids 0 and 1 and the
// caller has to handle these modes itself.
constexpr TPatternListEntry kFieldList[] = {
    {"Centered", nullptr},          {"Linear", nullptr},              {"Round", PatRound},
    {"Pyramid", PatPyramid},        {"Diamond", PatDiamond},          {"Triang out", PatTriangleA},
    {"Triang in", PatTriangleB},    {"Triangles", PatTriangles},      {"Star 4", PatStar4},
    {"Star 8", PatStar8},           {"Waffle", PatWaffle},            {"Round 2", PatRound2},
    {"Wave", PatWaveClip},          {"Twist", PatTwist},              {"Paving 1", PatPaving1},
    {"Paving 2", PatPaving2},       {"Paving 3", PatPaving3},         {"Marble", PatMarble},
    {"Granite", PatGranite},        {"Agate", PatAgate},              {"Bubbles", PatCellBubbles},
    {"Crackle", PatCellCrackle},    {"Tricrystal", PatTricrystal},    {"Flakes", PatFlakes},
    {"Crackpot", PatCrackpot},      {"Ripples", PatRipples},          {"Octagon", PatOctagon},
    {"Smiley", PatSmiley},          {"Smileys", PatSmileys},
};

// "Sine lat" is the signed PatSineHalf, which varies along v, not the PatSineLat of the exterior
// list.
constexpr TPatternListEntry kTrap1List[] = {
    {"Round", PatRound},            {"Pyramid", PatPyramid},          {"Diamond", PatDiamond},
    {"Triangle", PatTriangleA},     {"Triangles", PatTriangles},      {"Star 4", PatStar4},
    {"Star 8", PatStar8},           {"Spot", PatSpot},                {"Waffle", PatWaffle},
    {"Round 2", PatRound2},         {"Wave clip", PatWaveClip},       {"Wave full", PatWaveFull},
    {"Twist 1", PatTwist},          {"Twist 2", PatTwist2},           {"Paving 1", PatPaving1},
    {"Paving 2", PatPaving2},       {"Paving 3", PatPaving3},         {"Perlin grad", PatPerlinGrad},
    {"Perlin value", PatPerlinValue}, {"Weave", PatWeave},
    {"Bubbles", PatCellBubbles},    {"Crackle", PatCellCrackle},      {"Tricrystal", PatTricrystal},
    {"Flakes", PatFlakes},          {"Hexballs", PatHexballs},        {"Brickzag", PatBrickzag},
    {"Dumbrand", PatDumbrand},      {"Parquet 1", PatParquet1},       {"Parquet 2", PatParquet2},
    {"Combicons", PatCombicons},    {"Rand flat", PatRandFlat},       {"Rand round", PatRandRound},
    {"Ripples", PatRipples},        {"Sine lat", PatSineHalf},        {"Scales", PatScales},
    {"Netting", PatNetting},        {"Ring", PatRing},                {"Cross", PatCross},
    {"Chainlink", PatChainlink},    {"Allsorts", PatAllsorts},        {"Octagon", PatOctagon},
    {"Hexcrystal", PatHexcrystal},  {"Smiley", PatSmiley},            {"Smileys", PatSmileys},
    {"Stripes", PatStripeNoise},    {"Stars", PatStars},              {"Exes", PatExes},
    {"Row Mix 1", PatRowMix1},      {"Row Mix 2", PatRowMix2},        {"Bipyramid", PatBipyramid},
};

// Shares ids 0 to 19 with kTrap1List and differs from there on, so an id must be looked up in the
// list it was chosen from.
constexpr TPatternListEntry kTrap2List[] = {
    {"Round", PatRound},            {"Pyramid", PatPyramid},          {"Diamond", PatDiamond},
    {"Triangle", PatTriangleA},     {"Triangles", PatTriangles},      {"Star 4", PatStar4},
    {"Star 8", PatStar8},           {"Spot", PatSpot},                {"Waffle", PatWaffle},
    {"Round 2", PatRound2},         {"Wave clip", PatWaveClip},       {"Wave full", PatWaveFull},
    {"Twist 1", PatTwist},          {"Twist 2", PatTwist2},           {"Paving 1", PatPaving1},
    {"Paving 2", PatPaving2},       {"Paving 3", PatPaving3},         {"Perlin grad", PatPerlinGrad},
    {"Perlin value", PatPerlinValue}, {"Weave", PatWeave},
    {"Marble", PatMarble},          {"Granite", PatGranite},          {"Agate", PatAgate},
    {"Bubbles", PatBlueBubbles},    {"Crackle", PatBlueCrackle},      {"Tricrystal", PatTricrystal},
    {"Hexballs", PatHexballs},      {"Brickzag", PatBrickzag},        {"Dumbrand", PatDumbrand},
    {"Parquet 1", PatParquet1},     {"Parquet 2", PatParquet2},       {"Rand flat", PatRandFlat},
    {"Rand round", PatRandRound},   {"Ripples", PatRipples},          {"Sine lat", PatSineHalf},
    {"Scales", PatScales},          {"Netting", PatNetting},          {"Ring", PatRing},
    {"Cross", PatCross},            {"Chainlink", PatChainlink},      {"Allsorts", PatAllsorts},
    {"Octagon", PatOctagon},        {"Hexcrystal", PatHexcrystal},    {"Smiley", PatSmiley},
    {"Smileys", PatSmileys},        {"Exes", PatExes},                {"Row Mix 1", PatRowMix1},
    {"Row Mix 2", PatRowMix2},
};

// These counts catch an entry that is added or dropped by accident, but not a change of order.
static_assert(std::size(kExteriorList) == 40);
static_assert(std::size(kInterior1List) == 48);
static_assert(std::size(kInterior2List) == 46);
static_assert(std::size(kFieldList) == 29);
static_assert(std::size(kTrap1List) == 50);
static_assert(std::size(kTrap2List) == 48);

}  // namespace

std::span<const TPatternInfo> PatternCatalogue() { return kCatalogue; }

// The spans view static tables and stay valid for the whole run. A value outside the enumeration
// gives the exterior list.
std::span<const TPatternListEntry> PatternList(TPatternList list) {
    switch (list) {
    case TPatternList::Exterior: return kExteriorList;
    case TPatternList::Interior1: return kInterior1List;
    case TPatternList::Interior2: return kInterior2List;
    case TPatternList::Field: return kFieldList;
    case TPatternList::Trap1: return kTrap1List;
    case TPatternList::Trap2: return kTrap2List;
    }
    return kExteriorList;
}

namespace {
const TPatternListEntry& listEntry(TPatternList list, int id) noexcept {
    const auto entries = PatternList(list);
    // The sign is tested before the cast, since a negative id would become a huge size_t. An id
    // outside the list selects entry 0; in the field list that is "Centered", whose function is
    // null.
    if (id < 0 || static_cast<size_t>(id) >= entries.size()) id = 0;
    return entries[static_cast<size_t>(id)];
}
}  // namespace

TPatternFn PatternFunction(TPatternList list, int id) noexcept { return listEntry(list, id).Fn; }

const char* PatternCaption(TPatternList list, int id) noexcept { return listEntry(list, id).Caption; }

// Returns ids, not entries, so a sorted menu can still store the unsorted id. The order is by
// byte, so "Branch 1" comes before "Branch bend", and equal captions would keep their id order.
std::vector<int> PatternIdsByCaption(TPatternList list) {
    const auto entries = PatternList(list);
    std::vector<int> ids(entries.size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        return std::strcmp(entries[static_cast<size_t>(a)].Caption, entries[static_cast<size_t>(b)].Caption) < 0;
    });
    return ids;
}

// Unpacks one signed number into the settings of three patterns: the whole part, the first decimal
// and the next two decimals, with the sign as a switch. For -12.345 this is n = 12, hi = 3, lo =
// 45 and negative. Degree is left as it was.
void DecodePatternVariation(double variation, TPatternParams& p) noexcept {
    double a = std::fabs(variation);
    // The limit also keeps the conversion to int in range. The sign is read from the original
    // value further down, so a huge negative number still counts as negative.
    if (!(a < 1e6)) a = 0;  // NaN and absurd values decode as 0
    const double whole = std::trunc(a);
    const int n = static_cast<int>(whole);
    // Rounding is needed because 12.345 - 12 is not exactly 0.345, and truncation could yield 344.
    // A fraction of 0.9995 or more can round to 1000, so hi may be 10, with no carry into n.
    const int d = static_cast<int>(RoundEven(1000 * (a - whole)));
    const int hi = d / 100;
    const int lo = d % 100;
    const bool negative = variation < 0;

    p.Combicons.Set = n;
    p.Combicons.OptionA = hi;
    p.Combicons.OptionB = lo;
    p.Combicons.Flags = negative ? 5 : 4;

    // lo sets both the tile probability, through a hash, and the seed below, so one pair of digits
    // varies the whole stripe layout.
    p.Stripes.TileProb = 0.7 + 0.3 * SeededHash(lo, 1, 0);
    p.Stripes.RowProb = hi * 0.1;
    p.Stripes.Width = 1 - 0.0095 * n;
    p.Stripes.Seed = lo;
    p.Stripes.RepeatR = -1;
    p.Stripes.RepeatS = -1;
    p.StripesSharp = negative;

    // The clamp takes effect from n = 106 on, where 1 - 0.0095 * n turns negative.
    p.Stars.Size = std::max(0.0, 1 - 0.0095 * n);
    p.Stars.Type = hi;
    // Maps 0..99 to 2..18 points; lo = 45 gives 7.2, rounded to 7, and so 9 points.
    p.Stars.Points = static_cast<int>(RoundEven(0.16 * lo)) + 2;
    p.Stars.Rotate = !negative;
}

}  // namespace kel
