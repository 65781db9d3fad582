/*
 * Checks how settings are read from and written to an INI file: defaults for what is missing or
 * bad, a message for each bad value, and limits on absurd input. The fixture gives each test its
 * own folder and a context with known thread counts, writes raw text or saved settings there, and
 * loads it into a fresh object. Saving works on the text that was loaded, so several tests load
 * first, change a field, save, and then compare the raw file as well as the fields. The last test
 * needs no file and checks window positions alone.
 */
#include "persistence/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

namespace fs = std::filesystem;

// Holds a folder of its own for each test and the path of the settings file in it. The file itself
// is not created, so a test starts with it missing until it calls write() or saves.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kel-settings-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        ctx.UserHome = root;
        // The default of 3 and the maximum of 6 differ from each other, so a result shows which
        // one was used, whatever the machine has.
        ctx.DefaultThreads = 3;
        ctx.MaxThreads = 6;
        file = SettingsFilePath(root);
    }
    void TearDown() override {
        // One test takes the write permission from the folder. If it stopped before giving it
        // back, the removal below would fail.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Starts from a new object on each call, so no value can be left over from an earlier load.
    // The null default is for tests that do not look at messages.
    TKelSettings load(std::vector<std::string>* messages = nullptr) {
        TKelSettings s;
        EXPECT_TRUE(LoadSettings(file, ctx, s, messages));
        return s;
    }

    fs::path root, file;
    TSettingsContext ctx;
};

// The expected folders come from UserHome and the thread count from DefaultThreads, both set by
// the fixture. A missing file is a normal start: load() still requires success, and there is no
// message.
TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
    std::vector<std::string> messages;
    const TKelSettings s = load(&messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(s.File, root / "Kel.ini");
    const TMainSettings& m = s.Main;
    EXPECT_EQ(m.Left, 0);
    EXPECT_EQ(m.Width, 1078);
    EXPECT_EQ(m.Height, 797);
    EXPECT_EQ(m.PreAspectH, 4);
    EXPECT_EQ(m.PreAspectV, 3);
    EXPECT_EQ(m.UserParamDir, root);
    EXPECT_EQ(m.UserEnvMapDir, root / "EnvMaps");
    EXPECT_EQ(m.UserNumPreThreads, 3);
    EXPECT_TRUE(m.ExploreMode);
    EXPECT_TRUE(m.ExploreAutoZoom);
    EXPECT_TRUE(m.StartinMandelbrotMode);
    EXPECT_EQ(m.StartColorScheme, 0);
    EXPECT_EQ(m.PreviewSizeOption, 0);
    EXPECT_FALSE(m.SaveParamsCompressed);
    EXPECT_TRUE(m.AutoSaveFormulaName);
    EXPECT_EQ(m.PaneAlignOption, 0);
    EXPECT_TRUE(m.AutoLowBail);
    EXPECT_FALSE(m.JuliaNoProgMaxits);
    EXPECT_FALSE(m.SuspendSS);
    EXPECT_EQ(m.GridMajorDivs, 4);
    EXPECT_EQ(m.GridMinorDivs, 2);
    EXPECT_FALSE(m.GridShow);
    EXPECT_TRUE(m.RecentPars.empty());
    const TPictureSettings& p = s.Picture;
    EXPECT_EQ(p.PictureDir, root);
    EXPECT_EQ(p.PictureFileType, 1);
    EXPECT_EQ(p.BatchParamDir, root);
    EXPECT_EQ(p.BatchPicFileType, 0);
    EXPECT_TRUE(p.SaveBatchLog);
    EXPECT_FALSE(p.CropRender);
    EXPECT_EQ(p.AASetting, 2);
    // A recent size list that is not in the file is filled with three sizes, while the list of
    // recent files starts empty.
    EXPECT_EQ(p.RecentSizes, (std::vector<TRecentSize>{{800, 600}, {1200, 900}, {2400, 1800}}));
    EXPECT_TRUE(s.FormulaParFiles.LastFolder.empty());
    EXPECT_FALSE(fs::exists(file)) << "reading never creates the file";
}

// Values are set away from their defaults, so a field that is not written or not read shows up as
// a difference. The numbers must lie in the accepted ranges, or loading would replace or clamp
// them.
TEST_F(SettingsTest, EveryFieldRoundTrips) {
    TKelSettings s = load();
    TMainSettings& m = s.Main;
    m.Left = -20;
    m.Top = 35;
    m.Width = 1500;
    m.Height = 900;
    m.WindowState = 1;
    m.PreAspectH = 16;
    m.PreAspectV = 9;
    m.UserParamDir = root / "params with blanks";
    m.UserEnvMapDir = root / "maps";
    m.UserNumPreThreads = 5;
    m.ExploreMode = false;
    m.ExploreAutoZoom = false;
    m.StartinMandelbrotMode = false;
    m.StartColorScheme = 14;
    m.PreviewSizeOption = 2;
    m.SaveParamsCompressed = true;
    m.AutoSaveFormulaName = false;
    m.PaneAlignOption = 2;
    m.AutoLowBail = false;
    m.JuliaNoProgMaxits = true;
    m.SuspendSS = true;
    m.GridMajorDivs = 50;
    m.GridMinorDivs = 10;
    m.GridCellShape = 2;
    m.GridColorSet = 1;
    m.GridShow = true;
    // Fills the list to its limit, so the last permitted entry is covered too.
    for (int k = 0; k < kMaxRecentFiles; ++k) m.RecentPars.push_back(root / std::to_string(k) / "f.kep");
    TPictureSettings& p = s.Picture;
    p.Left = 10;
    p.Top = 20;
    p.Width = 900;
    p.Height = 700;
    p.WindowState = 1;
    p.PictureDir = root / "pics";
    p.PictureFileType = 4;
    p.BatchPictureDir = root / "batch";
    p.BatchParamDir = root / "bparams";
    p.BatchPicFileType = 3;
    p.SaveBatchLog = false;
    p.CropRender = true;
    p.AASetting = 7;
    // Very unequal sides pass as long as each is in range; 80 is accepted here, while a size of
    // 10x10 is refused in another test.
    p.RecentSizes = {{320, 240}, {32000, 80}};
    s.FormulaParFiles = {5, 6, root / "last"};
    ASSERT_TRUE(SaveSettings(s));

    std::vector<std::string> messages;
    const TKelSettings back = load(&messages);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(back.Main, s.Main);
    EXPECT_EQ(back.Picture, s.Picture);
    EXPECT_EQ(back.FormulaParFiles, s.FormulaParFiles);
    // Writing what was read changes nothing.
    TKelSettings again = back;
    // The file just saved equals the text made from the loaded settings, so saving again would not
    // reorder or reformat anything.
    EXPECT_EQ(SettingsText(again), read());
}

TEST_F(SettingsTest, UnknownSectionsKeysAndCommentsAreKept) {
    // The input has CR LF ends and the saved text is expected with LF alone. "Left" and "Top" also
    // occur in foreign sections, where they must not be taken for the fields of [Main].
    write("; written by hand\r\n"
          "[Main]\r\n"
          "width=1200\r\n"
          "FutureKey=some value = with equals\r\n"
          "[Color Presets]\r\n"
          "Left=33\r\n"
          "Categories=A,B\r\n"
          "\r\n"
          "[Gradient Editor]\r\n"
          "junk line without equals\r\n"
          "Top=7\r\n");
    TKelSettings s = load();
    EXPECT_EQ(s.Main.Width, 1200);  // key names ignore letter case
    s.Main.Width = 1300;
    s.Main.RecentPars = {"/a/b.kep"};
    ASSERT_TRUE(SaveSettings(s));
    const std::string text = read();
    EXPECT_EQ(text.rfind("; written by hand\n", 0), 0u);
    EXPECT_NE(text.find("width=1300\n"), std::string::npos) << "spelling of the key is kept";
    // The search is case-sensitive, so it skips "width=1300". The first "Width" with a capital may
    // come only after [Picture], which has a key of that name itself.
    EXPECT_GT(text.find("\nWidth="), text.find("[Picture]")) << "no second Width key in [Main]";
    EXPECT_NE(text.find("FutureKey=some value = with equals\n"), std::string::npos);
    EXPECT_NE(text.find("[Color Presets]\nLeft=33\nCategories=A,B\n\n[Gradient Editor]\n"), std::string::npos);
    EXPECT_NE(text.find("junk line without equals\nTop=7\n"), std::string::npos);
    EXPECT_NE(text.find("Recentpars0=/a/b.kep\n"), std::string::npos);
    // Another window's section read through the typed helpers.
    EXPECT_EQ(ReadIniInt(s.Ini, "color presets", "LEFT", 0, -100, 100), 33);
}

TEST_F(SettingsTest, BadValuesGiveDefaultsWithOneMessageEach) {
    struct Case {
        const char* line;
        const char* key;
    };
    // The rows cover text that is no number, values just outside a range, digits with a letter
    // behind them, a word that is no truth value, and a number too large for an int.
    const Case cases[] = {
        {"PreAspectH=abc", "PreAspectH"},      {"PreAspectV=0", "PreAspectV"},
        {"StartColorScheme=15", "StartColorScheme"}, {"PreviewSizeOption=-1", "PreviewSizeOption"},
        {"PaneAlignOption=3x", "PaneAlignOption"},   {"ExploreMode=maybe", "ExploreMode"},
        {"Width=99999999999999", "Width"},     {"GridMajorDivs=1", "GridMajorDivs"},
        {"UserNumPreThreads=0", "UserNumPreThreads"},
    };
    std::string text = "[Main]\n";
    for (const Case& c : cases) text += std::string(c.line) + "\n";
    // UserNumPreThreads appears a second time here with a good value. The bad first entry still
    // decides, so the result is the default 3 and not 1.
    text += "StartinMandelbrotMode=0\nGridShow=TRUE\nUserNumPreThreads=1\n";
    // The 9 for AASetting is brought down to 7 without a message. The bad second size is left out
    // and the third moves up, with the capital X accepted as separator.
    text += "[Picture]\nAASetting=9\nRecentsize1=640x480\nRecentsize2=10x10\nRecentsize3=1024X768\nPictureFileType=\n";
    write(text);
    std::vector<std::string> messages;
    const TKelSettings s = load(&messages);
    // The lambda is called at once, so that d can be const and still be filled by resetToDefaults.
    const TKelSettings d = [&] {
        TKelSettings x;
        x.resetToDefaults(ctx);
        return x;
    }();
    EXPECT_EQ(s.Main.PreAspectH, d.Main.PreAspectH);
    EXPECT_EQ(s.Main.PreAspectV, d.Main.PreAspectV);
    EXPECT_EQ(s.Main.StartColorScheme, 0);
    EXPECT_EQ(s.Main.PreviewSizeOption, 0);
    EXPECT_EQ(s.Main.PaneAlignOption, 0);
    EXPECT_TRUE(s.Main.ExploreMode);
    EXPECT_EQ(s.Main.Width, 1078);
    EXPECT_EQ(s.Main.GridMajorDivs, 4);
    EXPECT_EQ(s.Main.UserNumPreThreads, 3) << "the first entry of a key counts";
    // Good values beside the bad ones are taken.
    EXPECT_FALSE(s.Main.StartinMandelbrotMode);
    EXPECT_TRUE(s.Main.GridShow);
    EXPECT_EQ(s.Picture.AASetting, 7) << "clamped to the list, not refused";
    EXPECT_EQ(s.Picture.RecentSizes, (std::vector<TRecentSize>{{640, 480}, {1024, 768}}));
    EXPECT_EQ(s.Picture.PictureFileType, 1);

    // One message per bad key, each naming the file and its key; plus one for the bad size
    // and one for the empty file type.
    ASSERT_EQ(messages.size(), std::size(cases) + 2);
    // Counts messages that hold both the given part and the path of the file. With nine rows, the
    // bad size and the empty file type, 11 messages are expected.
    auto count = [&](const std::string& part) {
        return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(part) != std::string::npos && m.find(file.string()) != std::string::npos;
        });
    };
    for (const Case& c : cases) EXPECT_EQ(count(std::string("[Main] ") + c.key + ":"), 1) << c.key;
    EXPECT_EQ(count("[Picture] Recentsize2:"), 1);
    EXPECT_EQ(count("[Picture] PictureFileType:"), 1);
}

TEST_F(SettingsTest, ThreadCountIsCutToTheEngineMaximum) {
    write("[Main]\nUserNumPreThreads=64\n");
    std::vector<std::string> messages;
    // Too many threads are cut to 6 in silence, whereas 0 is reported and gives the default.
    EXPECT_EQ(load(&messages).Main.UserNumPreThreads, 6);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsTest, AbsurdInputIsBounded) {
    // An overlong line, a flood of entries and no newline at the end.
    std::string text = "[Main]\nTop=12\nLeft=" + std::string(TIniFile::kMaxLineBytes + 10, '7') + "\n";
    // The keys are all different, so they fill the entry cap. The [Picture] section comes after
    // them and its CropRender is no longer taken.
    for (size_t k = 0; k < TIniFile::kMaxEntries + 100; ++k) {
        text += 'K';
        text += std::to_string(k);
        text += "=v\n";
    }
    text += "[Picture]\nCropRender=1";
    write(text);
    std::vector<std::string> messages;
    TKelSettings s = load(&messages);
    EXPECT_EQ(s.Main.Top, 12);
    // The overlong line is dropped whole, not cut to a shorter number, so Left keeps its default.
    EXPECT_EQ(s.Main.Left, 0);
    EXPECT_FALSE(s.Picture.CropRender) << "beyond the entry cap";
    // The flood gives one message in all, not one for each entry over the cap.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("line 3 is longer"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("more than"), std::string::npos) << messages[1];

    // A file larger than the cap is read up to it, in whole lines.
    std::string huge = "[Main]\nTop=5\n";
    while (huge.size() <= TIniFile::kMaxFileBytes) huge += "; " + std::string(1000, 'x') + "\n";
    write(huge);
    messages.clear();
    s = load(&messages);
    EXPECT_EQ(s.Main.Top, 5);
    EXPECT_FALSE(messages.empty());

    // Something that is not a regular file is not read (a FIFO would block).
    fs::remove(file);
    // Opening a FIFO for reading waits until someone writes, so the kind of file has to be checked
    // before. The old file was removed first because mkfifo fails on an existing path.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    messages.clear();
    TKelSettings f;
    EXPECT_FALSE(LoadSettings(file, ctx, f, &messages));
    // Even when loading fails, the settings hold usable defaults.
    EXPECT_EQ(f.Main.Width, 1078);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SettingsTest, WriteIsAllOrNothing) {
    write("[Main]\nWidth=1111\n");
    TKelSettings s = load();
    s.Main.Width = 1222;
    // An unwritable folder: the save fails, says so and the old file stays.
    if (geteuid() != 0) {
        // Without write permission on the folder no new file can be made or renamed in it. The
        // superuser is not held back by this, hence the check of geteuid().
        fs::permissions(root, fs::perms::owner_write, fs::perm_options::remove);
        const TFileResult r = SaveSettings(s);
        // Given back before the checks, because the second save and the clean-up need it.
        fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.text().empty());
        EXPECT_EQ(read(), "[Main]\nWidth=1111\n");
    }
    // A save that succeeds leaves no temporary file beside it.
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(load().Main.Width, 1222);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++files;
    // Only the settings file itself may be in the folder.
    EXPECT_EQ(files, 1);
}

TEST(SettingsHelpers, WindowPositionStaysOnTheDesktop) {
    const TDesktopRect desk{0, 0, 1600, 1000};
    struct Case {
        int left, top, wantLeft, wantTop;
    };
    // The first window is inside and stays. The second is moved to the left and top edges. The
    // third is held 80 from the right edge and 100 from the bottom, 1600 - 80 = 1520 and 1000 -
    // 100 = 900, so a corner of it can still be reached.
    for (const Case& c : {Case{100, 100, 100, 100}, Case{-5000, -10, 0, 0}, Case{99999, 99999, 1520, 900}}) {
        int l = c.left, t = c.top;
        KeepOnDesktop(l, t, desk);
        EXPECT_EQ(l, c.wantLeft);
        EXPECT_EQ(t, c.wantTop);
    }
}

}  // namespace
}  // namespace kel
