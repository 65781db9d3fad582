/*
 * Checks how the user's own folder is chosen and how the program's data files are found. Each test
 * describes a machine through a TEnvironment pointing into a private temporary tree, calls the
 * lookup functions and compares the resulting paths. Settings and files pile up within a test, so
 * later expectations depend on the lines before them.
 */
#include "persistence/folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kel {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kel-folders-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "opt" / "bin");
        env.ProgramDir = root / "opt" / "bin";
        env.Home = (root / "home").string();
    }
    void TearDown() override { fs::remove_all(root); }
    void writePersonal(const std::string& text) { std::ofstream(env.ProgramDir / "KelPersonal.ini") << text; }

    fs::path root;
    TEnvironment env;
};

TEST_F(FoldersTest, UserHomeFollowsPersonalIniThenXdg) {
    EXPECT_EQ(UserHomeDir(env), root / "home" / ".local" / "share" / "kel");
    env.DataHome = (root / "data").string();
    EXPECT_EQ(UserHomeDir(env), root / "data" / "kel");
    env.DataHome = "relative/ignored";
    EXPECT_EQ(UserHomeDir(env), root / "home" / ".local" / "share" / "kel");
    // The same key under another section must not count, while lower case, blanks around the
    // equals sign and CRLF line ends must be accepted.
    writePersonal("[Other]\r\nUserHomeDir=/nowhere\r\n[Locations]\r\nuserhomedir = " + (root / "mine").string() + "\r\n");
    EXPECT_EQ(UserHomeDir(env), root / "mine");
    // A relative value is resolved against ProgramDir, whereas the relative DataHome above was
    // ignored.
    writePersonal("[Locations]\nUserHomeDir=portable\n");
    EXPECT_EQ(UserHomeDir(env), env.ProgramDir / "portable");
}

TEST_F(FoldersTest, UserHomeIsCreatedOnFirstUseOrReported) {
    std::string error;
    const fs::path home = EnsureUserHome(env, &error);
    EXPECT_TRUE(fs::is_directory(home)) << error;
    // A file in the way cannot become the folder.
    std::ofstream(root / "blocked") << "x";
    writePersonal("[Locations]\nUserHomeDir=" + (root / "blocked").string() + "\n");
    EXPECT_TRUE(EnsureUserHome(env, &error).empty());
    EXPECT_NE(error.find("blocked"), std::string::npos);
}

TEST_F(FoldersTest, SystemFilesBesideTheProgramThenShareThenXdgDirs) {
    env.DataDirs = (root / "xdg1").string() + ":relative:" + (root / "xdg2").string();
    fs::create_directories(root / "xdg2" / "kel" / "examples");
    std::ofstream(root / "xdg2" / "kel" / "examples" / "a.kep") << "x";
    EXPECT_EQ(FindSystemFile(env, "examples/a.kep"), root / "xdg2" / "kel" / "examples" / "a.kep");
    // The share folder now holds the same file, so it wins over the xdg2 copy found before.
    fs::create_directories(root / "opt" / "share" / "kel" / "examples");
    std::ofstream(root / "opt" / "share" / "kel" / "examples" / "a.kep") << "x";
    EXPECT_EQ(FindSystemFile(env, "examples/a.kep"), root / "opt" / "share" / "kel" / "examples" / "a.kep");
    EXPECT_FALSE(FindSystemFile(env, "missing.kec"));
    const auto dirs = SystemDataDirs(env);
    // Program folder, its share folder and two absolute XDG entries make four; the relative entry
    // is dropped.
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], env.ProgramDir);
}

}  // namespace
}  // namespace kel
