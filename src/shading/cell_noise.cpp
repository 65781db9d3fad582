/*
 * Provides two point-based noises, both repeatable from fixed constants. The cellular noise stores
 * no points: visit regenerates a cell's points by hashing its coordinates, and query merges the
 * centre cell with those neighbours that could still hold a nearer point. The blue noise is the
 * opposite: its constructor places at most one point per cell of a wrapping grid, and the distance
 * and star functions scan the 5 x 5 cells around the query. Both tables are built on first use and
 * only read afterwards.
 */
#include "shading/cell_noise.h"

#include <cmath>
#include <utility>
#include <vector>

#include "shading/noise.h"
#include "shading/pattern_math.h"

namespace kel {

namespace {

// The first sixteen counts are fixed; the rest of the table is a fixed shuffle of the
// remaining counts, so that the whole table has 47 ones, 92 twos, 55 threes, 35 fours
// and 27 fives.
std::array<uint8_t, 256> buildCounts() {
    static constexpr uint8_t kHead[16] = {4, 3, 1, 1, 1, 2, 4, 2, 2, 2, 5, 1, 1, 2, 1, 2};
    static constexpr int kTotals[6] = {0, 47, 92, 55, 35, 27};
    int remaining[6] = {0, kTotals[1], kTotals[2], kTotals[3], kTotals[4], kTotals[5]};
    std::array<uint8_t, 256> counts{};
    for (int i = 0; i < 16; ++i) {
        counts[i] = kHead[i];
        // The totals include the fixed head, so its counts are taken off first. The totals add up
        // to 256, which leaves exactly 240 values for the places 16 to 255.
        --remaining[kHead[i]];
    }
    int pos = 16;
    for (int c = 1; c <= 5; ++c)
        for (int k = 0; k < remaining[c]; ++k) counts[pos++] = static_cast<uint8_t>(c);
    // The fixed seed gives the same table in each run; another seed or another number of draws
    // would change the whole pattern.
    TGeneratorA gen{20857};
    for (int i = 255; i > 16; --i) {
        // A non-negative draw gives j in 16..i, so the shuffle never touches the fixed head.
        const int j = 16 + gen.nextInt() % (i - 15);
        std::swap(counts[i], counts[j]);
    }
    return counts;
}

// The triangular metric depends on the sign of dy, so callers must pass point minus query. The
// Euclidean one stays squared, which keeps the order of distances without a root.
inline double metricDistance(int metric, double dx, double dy) noexcept {
    switch (metric) {
    case kCellManhattan: return std::fabs(dx) + std::fabs(dy);
    case kCellMinAxis: return std::fmin(std::fabs(dx), std::fabs(dy));
    case kCellTriangular: {
        const double a = -dy;
        const double b = 0.577 * dy + dx;
        const double c = 0.577 * dy - dx;
        return std::fmax(a, std::fmax(b, c));
    }
    default: return dx * dx + dy * dy;
    }
}

// A lower bound of the metric over the neighbour cell (ox, oy) seen from (fx, fy) in the
// centre cell.
inline double nearestPossible(int metric, int ox, int oy, double fx, double fy) noexcept {
    // The gap between the query and the neighbour's nearest edge along x. With fx = 0.3 the left
    // cell is 0.3 away, the right one 0.7, and a cell in the same column 0.
    const double ex = ox < 0 ? fx : (ox > 0 ? 1 - fx : 0);
    const double ey = oy < 0 ? fy : (oy > 0 ? 1 - fy : 0);
    switch (metric) {
    case kCellManhattan: return ex + ey;
    case kCellMinAxis: return std::fmin(ex, ey);
    case kCellTriangular: {
        // max(-dy, 0.577 dy + |dx|) is at least the larger of the two minima.
        const double minNegDy = -(oy + 1 - fy);
        // The smallest dy in the cell is oy - fy, which minimises the 0.577 dy term. The bound may
        // come out negative; the cell is then simply visited.
        const double minSide = 0.577 * (oy - fy) + ex;
        return std::fmax(minNegDy, minSide);
    }
    default: return ex * ex + ey * ey;
    }
}

constexpr double kTwoPow32 = 4294967296.0;

}  // namespace

TCellNoise2D::TCellNoise2D() : m_counts(buildCounts()) {}

// Merges the points of one cell into q.Dist, kept ascending, with ids moved in step. It relies on
// query having set Count to 1 or 2 and filled Dist with starting limits.
void TCellNoise2D::visit(int64_t cx, int64_t cy, TCellQuery& q, double px, double py, uint32_t* ids) const noexcept {
    // px, py: the query position relative to the cell corner (cx, cy).
    uint32_t seed = static_cast<uint32_t>(cx) * 702395077u + static_cast<uint32_t>(cy) * 915488749u;
    // The top eight bits pick the count. No table entry is zero, so each cell holds at least one
    // point.
    const int count = m_counts[seed >> 24];
    const int n = q.Count;
    for (int j = 0; j < count; ++j) {
        const uint32_t next = seed * 796795301u - 2061676125u;
        // The product wraps at 32 bits before the 0.5 is added, which puts the coordinate strictly
        // between 0 and 1. x comes from the current seed and y from the next one.
        const double fx = ((seed * 1586653321u + 2081239990u) + 0.5) / kTwoPow32;
        const double fy = (next + 0.5) / kTwoPow32;
        const float d = static_cast<float>(metricDistance(q.Metric, fx - px, fy - py));
        if (d < q.Dist[n - 1]) {
            int slot = n - 1;
            // Insertion from the far end: with distances 0.2 and 0.5, a new 0.1 moves 0.2 to the
            // second slot and drops 0.5. An equal distance leaves the point found earlier in
            // front.
            while (slot > 0 && q.Dist[slot - 1] > d) {
                q.Dist[slot] = q.Dist[slot - 1];
                ids[slot] = ids[slot - 1];
                --slot;
            }
            q.Dist[slot] = d;
            ids[slot] = seed * 1402024253u + 586950981u;
        }
        seed = next;
    }
}

void TCellNoise2D::query(TCellQuery& q) const noexcept {
    // Dist and ids have two slots, so Count is forced into 1..2, and the caller sees the corrected
    // value.
    if (q.Count < 1) q.Count = 1;
    if (q.Count > 2) q.Count = 2;
    q.Dist[0] = q.Dist[1] = 100;
    uint32_t ids[2] = {0, 0};
    const auto [ix, fx] = SplitFloor(q.X);
    const auto [iy, fy] = SplitFloor(q.Y);
    visit(ix, iy, q, fx, fy, ids);
    // Edge neighbours before corners: they are the likelier to hold near points.
    static constexpr int kOrder[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& o : kOrder) {
        // A cell whose lower bound is not below the worst distance still kept cannot change the
        // result. For a visited cell the query is re-expressed from that cell's corner: fx = 0.3
        // becomes -0.7 for the right neighbour.
        if (nearestPossible(q.Metric, o[0], o[1], fx, fy) < q.Dist[q.Count - 1])
            visit(ix + o[0], iy + o[1], q, fx - o[0], fy - o[1], ids);
    }
    const float scale = q.Metric == kCellEuclidean ? 2.5f : 1.4f;
    // Scaling comes after all visits, since the bounds are compared with raw distances. With Count
    // 1 the second distance keeps its unscaled 100.
    for (int i = 0; i < q.Count; ++i) q.Dist[i] *= scale;
    // The id depends on the nearest point alone, so the value is constant over the whole region
    // closest to that point.
    q.Value = ids[0] / kTwoPow32;
}

const TCellNoise2D& CellNoise() noexcept {
    static const TCellNoise2D noise;
    return noise;
}

// Grows the point set from one first point: a random active point tries to place a neighbour in
// the ring between the two squared radii, and retires after 301 failed attempts. Each pass either
// fills an empty cell or shortens the active list, so the loop ends.
TBlueNoise2D::TBlueNoise2D() {
    constexpr int kMask = kSize - 1;
    constexpr double kMinSq = 1.7;
    constexpr double kMaxSq = 7;
    TGeneratorB gen;
    auto cellAt = [this](int64_t col, int64_t row) -> TPoint& {
        // Masking works because kSize is a power of two; column -1 becomes 31, which makes the
        // grid wrap.
        return m_cells[static_cast<size_t>((row & kMask) * kSize + (col & kMask))];
    };
    {
        TPoint& first = cellAt(0, 0);
        const double x = gen.nextReal();
        const double y = gen.nextReal();
        first.X = x;
        first.Y = y;
    }
    std::vector<std::pair<int, int>> active;
    active.reserve(kSize * kSize);
    active.emplace_back(0, 0);
    while (!active.empty()) {
        const int index = gen.nextInt(static_cast<int>(active.size()));
        const auto [acol, arow] = active[static_cast<size_t>(index)];
        const TPoint& ap = cellAt(acol, arow);
        bool placed = false;
        for (int attempt = 0; attempt < 301 && !placed; ++attempt) {
            // All four numbers are drawn before the first test, so an attempt uses the same number
            // of draws whether it fails or not. Changing their order changes the finished set.
            const int cx = gen.nextInt(5);
            const int cy = gen.nextInt(5);
            const double ox = gen.nextReal();
            const double oy = gen.nextReal();
            const double dx = (cx - 2) + ox - ap.X;
            const double dy = (cy - 2) + oy - ap.Y;
            const double d = dx * dx + dy * dy;
            if (!(d > kMinSq && d < kMaxSq)) continue;
            const int ccol = (acol + cx - 2) & kMask;
            const int crow = (arow + cy - 2) & kMask;
            if (cellAt(ccol, crow).X >= 0) continue;
            bool tooClose = false;
            // A point two cells away can be little more than 1 away, below the minimum of about
            // 1.3, so two cells each way must be checked. Three cells away the gap is at least 2.
            for (int j = -2; j <= 2 && !tooClose; ++j)
                for (int i = -2; i <= 2 && !tooClose; ++i) {
                    const TPoint& p = cellAt(ccol + i, crow + j);
                    if (p.X < 0) continue;
                    const double ex = i + p.X - ox;
                    const double ey = j + p.Y - oy;
                    tooClose = ex * ex + ey * ey < kMinSq;
                }
            if (tooClose) continue;
            TPoint& np = cellAt(ccol, crow);
            np.X = ox;
            np.Y = oy;
            active.emplace_back(ccol, crow);
            placed = true;
        }
        if (!placed) {
            // Removal by moving the last entry into the gap. The resulting order decides which
            // point a later index picks, so an order-keeping erase would give another set.
            active[static_cast<size_t>(index)] = active.back();
            active.pop_back();
        }
    }
}

const TBlueNoise2D& BlueNoise() noexcept {
    static const TBlueNoise2D noise;
    return noise;
}

TBlueDistances BlueNoiseDistances(double u, double v) noexcept {
    const TBlueNoise2D& grid = BlueNoise();
    const auto [c, fc] = SplitFloor(v);
    const auto [r, fr] = SplitFloor(u);
    TBlueDistances out;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const auto& p = grid.point(c + i, r + j);
            if (p.X < 0) continue;
            const double dx = i + p.X - fc;
            const double dy = j + p.Y - fr;
            const double d = dx * dx + dy * dy;
            if (d < out.F1Sq) {
                // The former nearest point becomes the second before it is overwritten. Distances
                // that find no nearer point keep their starting 12.
                out.F2Sq = out.F1Sq;
                out.F1Sq = d;
                out.Dx = dx;
                out.Dy = dy;
            } else if (d < out.F2Sq) {
                out.F2Sq = d;
            }
        }
    return out;
}

double BlueNoiseStars(double x, double y, double size, int points, int type, bool rotate) noexcept {
    const TBlueNoise2D& grid = BlueNoise();
    // Squared outer radius of a star: size 0.5 gives 0.36. The 5 x 5 window holds whole stars up
    // to a radius of 2.
    const double rho = (1.2 * size) * (1.2 * size);
    // Also turns away a NaN size, and keeps the division by rho below defined.
    if (!(rho > 0)) return 0;
    // Half the point count, because |sin| and |cos| repeat twice per turn. The types built on
    // TriangleWave need the angle rescaled by 4 / kPi.
    double g = 0.5 * points;
    if (type == 1 || type == 2 || type == 3 || type == 6 || type == 7) g *= 4 / kPi;
    const auto [c, fc] = SplitFloor(x);
    const auto [r, fr] = SplitFloor(y);
    auto t2 = [](double s) {
        const double t = 2 * TriangleWave(s);
        return t < -1 ? -1.0 : (t > 1 ? 1.0 : t);
    };
    double best = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const auto& p = grid.point(c + i, r + j);
            if (p.X < 0) continue;
            // Position of the query seen from the star's centre.
            const double dx = fc - (i + p.X);
            const double dy = fr - (j + p.Y);
            const double t = dx * dx + dy * dy;
            if (!(t < rho)) continue;
            double a = std::atan2(dy, dx);
            if (rotate) {
                // The wrapped cell numbers are used so that a star keeps its angle when seen from
                // any cell or across the grid's seam. The turn runs from 0 to 255 steps, about pi.
                const int64_t col = (c + i) & (TBlueNoise2D::kSize - 1);
                const int64_t row = (r + j) & (TBlueNoise2D::kSize - 1);
                a += static_cast<double>((row * 29 - col * 115) & 255) * 0.012319971190548208779;
            }
            const double b = t / rho;
            double radial = b;
            double h;
            switch (type) {
            case 0: h = 4 * std::fabs(std::sin(g * a)); break;
            case 1: h = 2 * TriangleWave(g * a - 1) + 2; break;
            case 2:
                h = 2 * TriangleWave(g * a - 1) + 2;
                radial = std::sqrt(b);
                break;
            case 3: {
                const double s = 0.5 * TriangleWave(g * a + 1) + 0.5;
                const double q = 1 - s * s;
                h = 4 * q * q * q * q;
                break;
            }
            case 4: {
                const double s = 1 - std::fabs(std::cos(g * a));
                h = 6 * s * s;
                break;
            }
            case 5: {
                const double s = 1 - std::fabs(std::cos(g * a));
                h = 6 * s * s;
                radial = std::sqrt(b);
                break;
            }
            case 6: h = 0.5 * t2(g * a - 1) + 0.5; break;
            // Adding b to the angle twists the arms with growing distance from the centre.
            case 7: h = t2(g * (b + a - 1)) + 1; break;
            case 8: h = 4 * std::fabs(std::sin(g * (b + a))); break;
            default: h = 4 * std::fabs(std::sin(g * (3 * b + a))); break;
            }
            // The value is 1 at the centre and falls faster where h is large: with radial = b, h =
            // 0 reaches zero at b = 1, h = 4 already at b = 0.2. Overlapping stars keep the larger
            // value.
            const double value = 1 - (h + 1) * radial;
            if (value > best) best = value;
        }
    return best;
}

}  // namespace kel
