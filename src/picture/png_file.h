#pragma once

#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"
#include "base/file_result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kel {

// Writes an 8-bit, non-interlaced PNG: RGB (colour type 2), or RGBA (colour type 6)
// with the alpha plane as its alpha channel when one is given. The alpha plane must
// have the picture's size.
TFileResult SaveRenderPng(const TFastBMP& bmp, const std::filesystem::path& fileName,
                          const TAlphaPlane* alpha = nullptr);

// Reads any PNG as 8-bit RGB (palette and grey expanded, 16 bits reduced, alpha dropped)
// into bmp, which keeps its previous picture on failure. Pictures larger than
// kMaxPictureSide per side or kMaxReadPixels are refused.
// Ancillary chunks (text, colour profiles and the like) are skipped unread, and a file too
// short to hold the picture it declares, or whose first lines do not decode, is refused
// before the picture is allocated.
TFileResult LoadPng(const std::filesystem::path& fileName, TFastBMP& bmp);
// The same for a PNG held in memory.
TFileResult LoadPngData(std::span<const std::uint8_t> data, TFastBMP& bmp);

// Loads an environment map; the previous map stays when loading fails.
inline TFileResult LoadEnvMapPng(TFastBMP& map, const std::filesystem::path& fileName) {
    return LoadPng(fileName, map);
}

} // namespace kel
