#pragma once

// The alpha plane of a final render: one byte per pixel, row r belonging to row r of
// the picture (so rows are bottom-up like TFastBMP's), no padding.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kel {

class TAlphaPlane {
  public:
    TAlphaPlane() = default;
    TAlphaPlane(int width, int height) { SetSize(width, height); }

    // Reallocates and clears to 0 when the size changes.
    void SetSize(int width, int height) {
        if (width == m_width && height == m_height) return;
        if (width < 0 || height < 0) throw std::invalid_argument("negative alpha plane size");
        m_bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        m_width = width;
        m_height = height;
    }

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    std::uint8_t* Row(int row) noexcept {
        return m_bytes.data() + static_cast<std::size_t>(row) * m_width;
    }
    const std::uint8_t* Row(int row) const noexcept {
        return m_bytes.data() + static_cast<std::size_t>(row) * m_width;
    }

  private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace kel
