/*
 * Supplies the picture tests with inputs and with the means to check what was written. Generated
 * pictures and alpha planes depend only on their size and, for noise, on a seed, so expected bytes
 * can be computed without stored samples. A test writes into a temporary folder that lasts as long
 * as its object, loads a result back as a byte vector and picks numbers out of it with the
 * little-endian and big-endian helpers.
 */
#pragma once

#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kel::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TTempDir {
  public:
    TTempDir() {
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable string,
        // and the path may be taken from that string only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kel-picture-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TTempDir() {
        std::error_code ec;
        // Removing entries needs write and search rights on the folder, so the owner's rights are
        // added back first. Errors go to ec because a destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Names of the entries in the folder, hidden ones included.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

  private:
    std::filesystem::path m_path;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Smooth gradients with a different ramp per channel: compresses well.
inline TFastBMP smoothPicture(int w, int h) {
    TFastBMP bmp(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The divisor is at least 1, so a picture one pixel wide or high works. With w = 37, x
            // = 18 gives 255 * 18 / 36 = 127 and x = 36 gives 255. The third channel wraps past
            // 255.
            bmp.SetPixel(x, y,
                         TBGR{static_cast<std::uint8_t>(255 * x / std::max(1, w - 1)),
                              static_cast<std::uint8_t>(255 * y / std::max(1, h - 1)),
                              static_cast<std::uint8_t>((x + y) * 2)});
        }
    }
    return bmp;
}

// Pseudo-random bytes: does not compress.
inline TFastBMP noisePicture(int w, int h, std::uint32_t seed = 12345) {
    TFastBMP bmp(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t c[3];
            for (auto& v : c) {
                // The state runs on through channels and pixels, so one seed fixes the whole
                // picture. The top byte is taken because the low bits of such a generator repeat
                // after short periods.
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<std::uint8_t>(seed >> 24);
            }
            bmp.SetPixel(x, y, TBGR{c[0], c[1], c[2]});
        }
    }
    return bmp;
}

inline TAlphaPlane rampAlpha(int w, int h) {
    TAlphaPlane alpha(w, h);
    for (int y = 0; y < h; ++y) {
        // Neighbouring values differ and wrap: x = 3, y = 2 gives 133, while x = 7, y = 0 gives
        // 259 % 256 = 3.
        for (int x = 0; x < w; ++x)
            alpha.Row(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
    }
    return alpha;
}

inline bool samePixels(const TFastBMP& a, const TFastBMP& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (!(a.Pixel(x, y) == b.Pixel(x, y))) return false;
        }
    }
    return true;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before the shift, since a promoted int could be shifted into its
    // sign bit. The caller must make sure that at + 3 is inside the vector.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
inline std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

} // namespace kel::test
