#pragma once

#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"
#include "base/file_result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kel {

// Largest output of PackBits for count input bytes.
constexpr std::size_t PackBitsBound(std::size_t count) noexcept {
    return count + (count + 127) / 128;
}

// The run-length code of Photoshop documents. Runs of 3 to 128 equal bytes become the
// byte 1 - n and the repeated byte; everything else goes in literal runs of up to 128
// bytes preceded by n - 1. dst must hold PackBitsBound(count) bytes. Returns the
// packed length.
std::size_t PackBits(const std::uint8_t* src, std::size_t count, std::uint8_t* dst) noexcept;

// Without an alpha plane: a flat RGB document. With one (of the picture's size): a
// document with the layers "Background" (black) and "Object 1" (the picture, with the
// alpha plane as its layer mask) and a merged image of the picture times alpha.
TFileResult SaveRenderPsd(const TFastBMP& bmp, const std::filesystem::path& fileName,
                          const TAlphaPlane* alpha = nullptr);

} // namespace kel
