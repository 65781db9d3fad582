#pragma once

#include "picture/fast_bmp.h"
#include "base/file_result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kel {

// Writes the picture as JPEG: quality 90, YCbCr without chroma subsampling.
// On failure the message is "Error #<code> occurred trying to write Jpeg file." and
// no file is left behind.
TFileResult SaveJpeg(const TFastBMP& bmp, const std::filesystem::path& fileName);

// Reads a JPEG into bmp, which keeps its previous picture on failure. A file that
// cannot be opened or has no valid header gives "Problem opening JPG file."; a file
// whose picture data is damaged or cut short gives "Error #<code> occurred trying to
// open Jpeg file.". Pictures larger than kMaxPictureSide per side or kMaxReadPixels
// are refused. Reading stops at the first sign of damage, and a file too short to hold
// the picture it declares, or whose first lines do not decode, is refused before the
// picture is allocated.
TFileResult LoadJpeg(const std::filesystem::path& fileName, TFastBMP& bmp);
// The same for a JPEG held in memory.
TFileResult LoadJpegData(std::span<const std::uint8_t> data, TFastBMP& bmp);

// Loads an environment map; the previous map stays when loading fails.
inline TFileResult LoadEnvMapJpeg(TFastBMP& map, const std::filesystem::path& fileName) {
    return LoadJpeg(fileName, map);
}

} // namespace kel
