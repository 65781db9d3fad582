/*
 * Runs every picture writer through the same checks on how it treats the target file and its
 * folder. A table wraps the BMP, JPEG, PNG and PSD writers in one signature, and each
 * parameterised test runs once per entry with the same noise picture, alpha plane and a fresh
 * folder. The tests cover replacing a file, targets that cannot be written and a write that breaks
 * off halfway. After each of these the folder listing is compared, so a forgotten temporary file
 * is noticed.
 */
#include "picture/jpeg_file.h"
#include "picture/png_file.h"
#include "picture/psd_file.h"

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace kel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TWriter =
    std::function<TFileResult(const TFastBMP&, const TAlphaPlane&, const std::filesystem::path&)>;

struct TWriterCase {
    const char* Name;
    TWriter Write;
};

// Writers that take no alpha ignore the plane, and the two alpha entries pass its address, which
// selects the other output form of the same function.
const TWriterCase kWriters[] = {
    {"bmp", [](const TFastBMP& b, const TAlphaPlane&, const auto& p) { return b.SaveBmp(p); }},
    {"jpeg", [](const TFastBMP& b, const TAlphaPlane&, const auto& p) { return SaveJpeg(b, p); }},
    {"png",
     [](const TFastBMP& b, const TAlphaPlane&, const auto& p) { return SaveRenderPng(b, p); }},
    {"png_alpha", [](const TFastBMP& b, const TAlphaPlane& a,
                     const auto& p) { return SaveRenderPng(b, p, &a); }},
    {"psd",
     [](const TFastBMP& b, const TAlphaPlane&, const auto& p) { return SaveRenderPsd(b, p); }},
    {"psd_layers", [](const TFastBMP& b, const TAlphaPlane& a,
                      const auto& p) { return SaveRenderPsd(b, p, &a); }},
};

class SafeWriteTest : public ::testing::TestWithParam<TWriterCase> {
  protected:
    TFastBMP m_bmp = test::noisePicture(120, 90);
    TAlphaPlane m_alpha = test::rampAlpha(120, 90);
    test::TTempDir m_dir;
};

TEST_P(SafeWriteTest, WritesAndReplacesTheTargetLeavingNothingElse) {
    const auto target = m_dir / "picture.out";
    test::writeFile(target, Bytes(10, 'x'));
    const TFileResult r = GetParam().Write(m_bmp, m_alpha, target);
    ASSERT_TRUE(r) << r.text();
    // The old file had 10 bytes, so a size above 1000 shows that it really was replaced.
    EXPECT_GT(std::filesystem::file_size(target), 1000u);
    EXPECT_EQ(m_dir.entries(), std::set<std::string>{"picture.out"});
}

TEST_P(SafeWriteTest, BadTargetsFailWithAMessageAndLeaveNothing) {
    const auto aFile = m_dir / "plain-file";
    test::writeFile(aFile, Bytes(3, 'f'));
    std::filesystem::create_directory(m_dir / "a-folder");
    struct TTarget {
        const char* What;
        std::filesystem::path Path;
    };
    std::vector<TTarget> targets = {
        {"missing folder", m_dir / "no-such-folder" / "p.out"},
        {"parent is a file", aFile / "p.out"},
        {"target is a folder", m_dir / "a-folder"},
    };
    const auto readOnly = m_dir / "read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    // Permissions do not bind root; the other cases cover it there.
    if (::geteuid() != 0) targets.push_back({"read-only folder", readOnly / "p.out"});

    // Taken after all the folders are made, so any difference later comes from a writer.
    const auto before = m_dir.entries();
    for (const TTarget& t : targets) {
        const TFileResult r = GetParam().Write(m_bmp, m_alpha, t.Path);
        EXPECT_FALSE(r) << t.What;
        EXPECT_FALSE(r.Message.empty()) << t.What;
        EXPECT_NE(r.text().find(t.Path.filename().string()), std::string::npos)
            << t.What << ": " << r.text();
        EXPECT_EQ(m_dir.entries(), before) << t.What;
        // entries() lists only the top level, so the subfolders are checked on their own for
        // leftovers.
        EXPECT_TRUE(std::filesystem::is_empty(m_dir / "a-folder")) << t.What;
        EXPECT_TRUE(std::filesystem::is_empty(readOnly)) << t.What;
        EXPECT_EQ(test::readFile(aFile), Bytes(3, 'f')) << t.What;
    }
}

// Lowers the file size limit so that writes fail as on a full disk.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process. Once ignored, a write past the limit fails with an
        // error instead, so this must happen before the limit is lowered, and the destructor
        // undoes the two in reverse order.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes. The hard limit stays, so an ordinary process may raise the
        // soft one again afterwards.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_P(SafeWriteTest, FullDiskKeepsThePreviousFileAndLeavesNoTemporary) {
    const auto target = m_dir / "picture.out";
    const Bytes previous(100, 'p');
    test::writeFile(target, previous);
    TFileResult r;
    {
        // The limit must lie below the size of every writer's output, or the write would succeed;
        // the noise picture has 120 * 90 * 3 = 32400 bytes of pixels. The block ends before the
        // checks, so the limit no longer affects them.
        TFileSizeLimit limit(4096);
        r = GetParam().Write(m_bmp, m_alpha, target);
    }
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.Message.empty());
    EXPECT_FALSE(r.Detail.empty());
    EXPECT_EQ(test::readFile(target), previous);
    EXPECT_EQ(m_dir.entries(), std::set<std::string>{"picture.out"});
}

INSTANTIATE_TEST_SUITE_P(Writers, SafeWriteTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<TWriterCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST(SafeWriteMessages, JpegFailureUsesTheJpegErrorText) {
    const TFileResult r = SaveJpeg(test::smoothPicture(8, 8), "/nonexistent-folder/p.jpg");
    EXPECT_FALSE(r);
    // rfind from position 0 can match only at the start, so this is a prefix test. The text
    // between the two checked parts is left open.
    EXPECT_EQ(r.Message.rfind("Error #", 0), 0u) << r.Message;
    EXPECT_NE(r.Message.find(" occurred trying to write Jpeg file."), std::string::npos)
        << r.Message;
}

} // namespace
} // namespace kel
