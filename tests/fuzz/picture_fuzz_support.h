#pragma once

// The checks of the picture-reader targets: a refused file leaves the picture as it was;
// an accepted one is written and read back.

#include "fuzz_check.h"

#include "picture/fast_bmp.h"

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>

namespace kel::fuzz {

// Pictures up to this many pixels are also written and read back. A larger one (a valid
// arithmetic-coded JPEG of a flat 65304 x 246 picture takes 200 bytes) is only read: writing
// it again would time the writer, not the reader.
inline constexpr long long kRoundTripPixels = 1LL << 22;

inline bool roundTripped(const TFastBMP& bmp) {
    return static_cast<long long>(bmp.Width()) * bmp.Height() <= kRoundTripPixels;
}

inline bool samePixels(const TFastBMP& a, const TFastBMP& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * static_cast<std::size_t>(a.Width())) != 0) return false;
    return true;
}

// A picture the reader is given to replace: 3 x 2 with distinct pixels.
inline TFastBMP startPicture() {
    TFastBMP bmp(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bmp.SetPixel(x, y, TBGR{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(50 * y), 200});
    return bmp;
}

// One file per process for the write-and-read-back check.
inline const std::filesystem::path& scratchFile(const char* name) {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("kel-fuzz-" + std::to_string(::getpid()) + "-" + name);
    return p;
}

using TLoadData = TFileResult (*)(std::span<const std::uint8_t>, TFastBMP&);

// Loads into a start picture; returns it loaded, or checks that it stayed.
inline bool loadChecked(const std::uint8_t* data, std::size_t size, TLoadData load, TFastBMP& bmp) {
    bmp = startPicture();
    const TFileResult r = load(std::span<const std::uint8_t>(data, size), bmp);
    if (!r) {
        KEL_FUZZ_CHECK(samePixels(bmp, startPicture()), "a refused file changed the picture");
        KEL_FUZZ_CHECK(!r.Message.empty(), "a refused file gave no message");
        return false;
    }
    KEL_FUZZ_CHECK(!bmp.Empty(), "an accepted file gave an empty picture");
    return true;
}

} // namespace kel::fuzz
