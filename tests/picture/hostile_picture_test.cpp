// Small files that claim huge pictures or huge chunks: the readers must refuse them
// without allocating what they claim, and keep reading honest files.

#include "picture/jpeg_file.h"
#include "picture/png_file.h"

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace kel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 64 MiB, well below the 192 MiB that an 8192 x 8192 picture needs at three bytes a pixel, so
// allocating such a claim goes over the cap.
constexpr long long kMemoryCap = 64ll << 20;

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KEL_TEST_DATA) / "picture" / name;
}

// Looks up one field of the Linux process status and converts its kB figure to bytes. The colon in
// the prefix prevents a match on a longer key, and stoll skips the blanks before the number and
// stops at the unit. A missing field gives -1.
long long statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    }
    return -1;
}

// The defaults describe a failed check: if the child never reports, Loaded stays true and the
// growth stays negative, and the tests reject both.
struct TChildLoad {
    bool Loaded = true;
    long long PeakGrowth = -1; // how far the address space grew at its peak
};

// Loads in a child process, whose peak address-space size starts at its size at the fork,
// so the growth seen is that of the load alone.
TChildLoad loadInChild(bool jpeg, const std::filesystem::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        TChildLoad out;
        // Taken before the load, so that the difference to the later peak shows memory that was
        // reserved and released again.
        const long long before = statusBytes("VmSize");
        TFastBMP bmp;
        out.Loaded = static_cast<bool>(jpeg ? LoadJpeg(file, bmp) : LoadPng(file, bmp));
        out.PeakGrowth = statusBytes("VmPeak") - before;
        // The struct is small enough to pass through the pipe in one write, and raw bytes suffice
        // because both processes run the same program.
        const bool sent = ::write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    TChildLoad out;
    // A child that crashes closes its end without writing, so the read comes up short and the
    // failing defaults are restored. This works only because the parent has closed its own write
    // end; otherwise the read would wait forever.
    if (pid < 0 || ::read(fds[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = {};
    ::close(fds[0]);
    // Collects the child so that no zombie process remains.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return out;
}

struct THostileCase {
    const char* File;
    bool Jpeg;
};

class HostilePictureTest : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostilePictureTest, IsRefusedWithoutAllocatingWhatItClaims) {
    const THostileCase& c = GetParam();
    const auto file = fixture(c.File);
    // Confirms that the fixture is tiny, so a large allocation could come only from what it
    // declares.
    ASSERT_LT(std::filesystem::file_size(file), 1000u);

    TFastBMP map = test::noisePicture(5, 4);
    TFastBMP before;
    before.CopyFrom(map);
    const TFileResult r = c.Jpeg ? LoadJpeg(file, map) : LoadPng(file, map);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.Detail.empty());
    EXPECT_TRUE(test::samePixels(map, before));
    const Bytes data = test::readFile(file);
    // The in-memory loaders must refuse the same bytes and likewise leave the picture alone.
    EXPECT_FALSE(c.Jpeg ? LoadJpegData(data, map) : LoadPngData(data, map));
    EXPECT_TRUE(test::samePixels(map, before));

    const TChildLoad child = loadInChild(c.Jpeg, file);
    EXPECT_FALSE(child.Loaded);
    // The unknown value -1 would pass the upper limit below, so it has to be ruled out first.
    ASSERT_GE(child.PeakGrowth, 0);
    EXPECT_LT(child.PeakGrowth, kMemoryCap);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostilePictureTest,
                         ::testing::Values(THostileCase{"text-chunk-2gb.png", false},
                                           THostileCase{"ztxt-chunk-2gb.png", false},
                                           THostileCase{"truncated-16384.jpg", true},
                                           THostileCase{"arith-flat-65304x246.jpg", true},
                                           THostileCase{"arith-flat-536x32778.jpg", true}),
                         [](const auto& p) {
                             std::string name = p.param.File;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

void putBigEndian(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The chunk with its length, type, data and CRC.
Bytes pngChunk(const char* type, const std::string& data) {
    // The 12 extra bytes are length, type and CRC at four bytes each; the CRC is computed from
    // offset 4 because it leaves out the length.
    Bytes b(12 + data.size());
    putBigEndian(b.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(b.data() + 4, type, 4);
    std::memcpy(b.data() + 8, data.data(), data.size());
    putBigEndian(b.data() + 8 + data.size(),
                 static_cast<std::uint32_t>(crc32(0, b.data() + 4, static_cast<uInt>(data.size() + 4))));
    return b;
}

TEST(HostilePictureTest, TextChunksAreSkippedAndThePictureStillLoads) {
    test::TTempDir dir;
    const TFastBMP source = test::noisePicture(9, 7);
    ASSERT_TRUE(SaveRenderPng(source, dir / "plain.png"));
    Bytes png = test::readFile(dir / "plain.png");
    const std::size_t afterHeader = 8 + 25; // signature, IHDR
    // The explicit length keeps the zero byte that ends the keyword; built from the bare literal,
    // the string would stop before it.
    const Bytes text = pngChunk("tEXt", std::string("Comment\0", 8) + std::string(5000, 'x'));
    // The second zero byte names the deflate method, but the data is no deflate stream. The load
    // can succeed only if the reader does not insist on unpacking it.
    const Bytes ztxt = pngChunk("zTXt", std::string("Title\0\0", 7) + "not even deflated");
    // Both chunks go in at the same offset, so the one inserted second ends up first: IHDR, tEXt,
    // zTXt.
    png.insert(png.begin() + afterHeader, ztxt.begin(), ztxt.end());
    png.insert(png.begin() + afterHeader, text.begin(), text.end());
    const Bytes tail = pngChunk("tEXt", std::string("Author\0A", 8));
    // An IEND chunk has no data and is 12 bytes long, so this places the text just ahead of it.
    png.insert(png.end() - 12, tail.begin(), tail.end()); // before IEND

    TFastBMP back;
    const TFileResult r = LoadPngData(png, back);
    ASSERT_TRUE(r) << r.text();
    EXPECT_TRUE(test::samePixels(back, source));
}

// A PNG or JPEG whose header declares far more picture than the file could hold is
// refused before the picture is allocated, whatever size it claims.
TEST(HostilePictureTest, ShortFilesDeclaringLargePicturesAreRefusedEarly) {
    test::TTempDir dir;
    const TFastBMP source = test::smoothPicture(64, 48);
    ASSERT_TRUE(SaveJpeg(source, dir / "p.jpg"));
    Bytes jpeg = test::readFile(dir / "p.jpg");
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 0x20 followed by 0 is 0x2000, or 8192, written first as height and then as width.
            jpeg[i + 5] = 0x20; // 8192 x 8192
            jpeg[i + 6] = 0;
            jpeg[i + 7] = 0x20;
            jpeg[i + 8] = 0;
            break;
        }
    }
    test::writeFile(dir / "big.jpg", jpeg);
    const TChildLoad child = loadInChild(true, dir / "big.jpg");
    EXPECT_FALSE(child.Loaded);
    EXPECT_GE(child.PeakGrowth, 0);
    EXPECT_LT(child.PeakGrowth, kMemoryCap);
    TFastBMP bmp;
    const TFileResult r = LoadJpegData(jpeg, bmp);
    // The claimed size is within the accepted limits here, so the refusal carries the data error
    // prefix and not the opening message.
    EXPECT_EQ(r.Message.rfind("Error #", 0), 0u) << r.text();
}

} // namespace
} // namespace kel
