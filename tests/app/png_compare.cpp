// Compares rendered PNG pictures for the command-line tests.
//
//   kel_png_compare EXPECTED ACTUAL [MEAN MAX]
//       passes when both pictures have the same size and alpha channel, every channel's
//       mean absolute difference is below MEAN (default 1.5) and no channel of any pixel
//       differs by more than MAX (default 64)
//   kel_png_compare --varied FILE...
//       passes when every picture has at least two distinct colours
//
// Colours come from the project's reader; the alpha channel, which that reader drops,
// from libpng's simplified reader.
//
// The default limits: moving the golden views by 1e-15 to 1e-12 (rounding-level changes,
// as another compiler or libm may make) changes no channel mean by 0.01 and the worst
// pixel by at most 9 levels, where the wrapped colour bands crowd next to the set. A
// flipped view, a view moved by a third of a pixel, another anti-aliasing mode or a seed
// moved by 5e-4 each put the worst pixel 160 to 250 levels off. A max of 64 keeps a wide
// margin on both sides; the mean catches changes spread thinly over the whole picture.

#include "picture/png_file.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kel;

struct TPicture {
    TFastBMP Colours;
    bool HasAlpha = false;
    std::vector<std::uint8_t> Alpha;  // top-down, one byte per pixel, when HasAlpha
};

bool readAlpha(const std::string& file, TPicture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    pic.HasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (!pic.HasAlpha) {
        png_image_free(&image);
        return true;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
    pic.Alpha.resize(rgba.size() / 4);
    for (size_t i = 0; i < pic.Alpha.size(); ++i) pic.Alpha[i] = rgba[4 * i + 3];
    return true;
}

bool load(const std::string& file, TPicture& pic) {
    const TFileResult r = LoadPng(file, pic.Colours);
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), r.text().c_str());
        return false;
    }
    if (!readAlpha(file, pic)) {
        std::fprintf(stderr, "%s: cannot read the alpha channel\n", file.c_str());
        return false;
    }
    return true;
}

int compare(const std::string& expectedFile, const std::string& actualFile, double meanLimit, int maxLimit) {
    TPicture expected, actual;
    if (!load(expectedFile, expected) || !load(actualFile, actual)) return 2;
    const int w = expected.Colours.Width(), h = expected.Colours.Height();
    if (actual.Colours.Width() != w || actual.Colours.Height() != h) {
        std::fprintf(stderr, "size %dx%d, expected %dx%d\n", actual.Colours.Width(), actual.Colours.Height(), w, h);
        return 1;
    }
    if (actual.HasAlpha != expected.HasAlpha) {
        std::fprintf(stderr, "alpha channel %s, expected %s\n", actual.HasAlpha ? "present" : "absent",
                     expected.HasAlpha ? "present" : "absent");
        return 1;
    }

    // Channels R, G, B, A.
    const char* const names[4] = {"red", "green", "blue", "alpha"};
    const int channels = expected.HasAlpha ? 4 : 3;
    std::array<double, 4> sum{};
    std::array<int, 4> worst{};
    std::array<int, 4> worstX{}, worstY{};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const TBGR a = expected.Colours.Pixel(x, y), b = actual.Colours.Pixel(x, y);
            std::array<int, 4> d{std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B), 0};
            if (expected.HasAlpha) {
                // Rows of the picture are bottom-up, the alpha bytes top-down.
                const size_t i = static_cast<size_t>(h - 1 - y) * w + x;
                d[3] = std::abs(expected.Alpha[i] - actual.Alpha[i]);
            }
            for (int c = 0; c < channels; ++c) {
                sum[c] += d[c];
                if (d[c] > worst[c]) {
                    worst[c] = d[c];
                    worstX[c] = x;
                    worstY[c] = h - 1 - y;
                }
            }
        }
    }
    bool ok = true;
    for (int c = 0; c < channels; ++c) {
        const double mean = sum[c] / (static_cast<double>(w) * h);
        const bool good = mean < meanLimit && worst[c] <= maxLimit;
        std::printf("%-5s mean %.3f max %d at (%d, %d)%s\n", names[c], mean, worst[c], worstX[c], worstY[c],
                    good ? "" : "  <- over the limit");
        ok = ok && good;
    }
    return ok ? 0 : 1;
}

int varied(const std::vector<std::string>& files) {
    int bad = 0;
    for (const auto& file : files) {
        TPicture pic;
        if (!load(file, pic)) {
            ++bad;
            continue;
        }
        const TFastBMP& p = pic.Colours;
        const TBGR first = p.Height() > 0 && p.Width() > 0 ? p.Pixel(0, 0) : TBGR{};
        bool differs = false;
        for (int y = 0; y < p.Height() && !differs; ++y)
            for (int x = 0; x < p.Width() && !differs; ++x) differs = !(p.Pixel(x, y) == first);
        if (!differs) {
            std::fprintf(stderr, "%s: one colour only\n", file.c_str());
            ++bad;
        }
    }
    return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--varied") return varied({args.begin() + 1, args.end()});
    if (args.size() != 2 && args.size() != 4) {
        std::fprintf(stderr, "usage: kel_png_compare EXPECTED ACTUAL [MEAN MAX] | --varied FILE...\n");
        return 2;
    }
    double meanLimit = 1.5;
    int maxLimit = 64;
    if (args.size() == 4) {
        meanLimit = std::atof(args[2].c_str());
        maxLimit = std::atoi(args[3].c_str());
    }
    return compare(args[0], args[1], meanLimit, maxLimit);
}
