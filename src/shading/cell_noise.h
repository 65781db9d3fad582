#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Cellular (Worley) noise and the blue-noise point set.
namespace kel {

// Distance metrics of the cellular noise.
enum TCellMetric : int {
    kCellEuclidean = 0,   // squared Euclidean dx² + dy²
    kCellManhattan = 1,   // |dx| + |dy|
    kCellMinAxis = 2,     // min(|dx|, |dy|)
    kCellTriangular = 3,  // max(-dy, 0.577 dy + dx, 0.577 dy - dx)
};

// One cellular-noise query: fill X, Y, Metric and Count; CellularNoise fills the rest.
struct TCellQuery {
    double X = 0, Y = 0;
    int Metric = kCellEuclidean;
    int Count = 1;               // nearest distances wanted, 1 or 2
    float Dist[2] = {100, 100};  // F1, F2 (scaled by 2.5 for metric 0, 1.4 otherwise)
    double Value = 0;            // value in [0, 1) of the nearest feature point
};

// Holds the per-cell feature-point count table CNT; stateless otherwise.
class TCellNoise2D {
public:
    TCellNoise2D();
    void query(TCellQuery& q) const noexcept;
    const std::array<uint8_t, 256>& counts() const noexcept { return m_counts; }

private:
    void visit(int64_t cx, int64_t cy, TCellQuery& q, double px, double py, uint32_t* ids) const noexcept;
    std::array<uint8_t, 256> m_counts{};
};

const TCellNoise2D& CellNoise() noexcept;

inline void CellularNoise(TCellQuery& q) noexcept { CellNoise().query(q); }

// A Poisson-disk point set on a 32 × 32 torus, built once with generator B.
class TBlueNoise2D {
public:
    static constexpr int kSize = 32;
    struct TPoint {
        double X = -1, Y = 0;  // offsets in the cell; X < 0 marks an empty cell
    };
    TBlueNoise2D();
    // Column and row are taken modulo 32.
    const TPoint& point(int64_t column, int64_t row) const noexcept {
        return m_cells[static_cast<size_t>((row & (kSize - 1)) * kSize + (column & (kSize - 1)))];
    }

private:
    std::array<TPoint, kSize * kSize> m_cells{};
};

const TBlueNoise2D& BlueNoise() noexcept;

struct TBlueDistances {
    double F1Sq = 12, F2Sq = 12;  // squared distances to the nearest and second point
    double Dx = 0, Dy = 0;        // nearest point minus query (Dx along v, Dy along u)
};
// Column from v, row from u.
TBlueDistances BlueNoiseDistances(double u, double v) noexcept;

// Star shapes around the blue-noise points (column from x, row from y), 0..1.
double BlueNoiseStars(double x, double y, double size, int points, int type, bool rotate) noexcept;

}  // namespace kel
