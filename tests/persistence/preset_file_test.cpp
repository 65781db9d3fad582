// Preset files: entries are added, replaced, renamed, deleted and re-read; the system
// file is never written; a rewrite is atomic; bad lines and bad values are skipped.

#include "persistence/preset_file.h"

#include "persistence/compact_strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kel {
namespace {

namespace fs = std::filesystem;

// A folder for one test, removed with the object. Its name joins the process id and the test name,
// so tests running side by side do not meet. It must be created inside a running test, because
// current_test_info() is null elsewhere.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() / ("kel-presets-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // With an error code, a failed removal is ignored. An exception leaving a destructor would
        // end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Binary mode keeps line ends as they are on disk, which the exact comparisons need. A missing
// file reads as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete on return.
    std::ofstream(p, std::ios::binary) << text;
}

const TPresetKind& colour() { return PresetKind(TPresetKindId::Color); }

// Returns the names in file order. An unknown category and one without entries both give an empty
// list, so a test that must tell them apart asks category() for nullptr.
std::vector<std::string> names(const TPresetFile& f, const std::string& category) {
    std::vector<std::string> n;
    if (const TPresetCategory* c = f.category(category))
        for (const auto& e : c->Entries) n.push_back(e.Name);
    return n;
}

TEST(PresetFiles, AddReplaceRenameDeleteAndReRead) {
    TempFolder dir;
    const fs::path file = dir.path / "Personal.kec";
    EXPECT_TRUE(LoadPresetFile(file).File.Categories.empty());  // missing: empty

    ASSERT_TRUE(SavePreset(file, colour(), "Fire", "Embers", "v1").Result);
    ASSERT_TRUE(SavePreset(file, colour(), "Ice", "Glacier", "v2").Result);
    ASSERT_TRUE(SavePreset(file, colour(), "Fire", "Lava", "v3 ").Result);
    // Category and name are matched without regard to case. The entry is replaced where it stands
    // and keeps its first spelling, so the file still says "Embers" under "[Fire]" and not
    // "EMBERS".
    const TPresetSaveResult replaced = SavePreset(file, colour(), "fire", "EMBERS", "v4");
    ASSERT_TRUE(replaced.Result);
    EXPECT_TRUE(replaced.Replaced);
    // New entries go to the end of their category, even when another category was added in
    // between: Lava joins Fire after Ice was written. The blank after "v3" is not stored.
    EXPECT_EQ(readAll(file), "[Fire]\r\nEmbers=v4\r\nLava=v3\r\n\r\n[Ice]\r\nGlacier=v2\r\n");

    // Names and categories are cleaned; an empty name takes the first free number.
    ASSERT_TRUE(SavePreset(file, colour(), "Odd", "1", "a").Result);
    ASSERT_TRUE(SavePreset(file, colour(), "Odd", "3", "b").Result);
    // With "1" and "3" taken, the gap at 2 is used and not the number after the highest.
    const TPresetSaveResult free = SavePreset(file, colour(), "Odd", "", "c");
    EXPECT_EQ(free.Name, "2");
    // Brackets mark a category line and '=' ends a name, so these characters would change how the
    // file is read back. They become parentheses and a colon, and the result reports the names
    // really used.
    const TPresetSaveResult cleaned = SavePreset(file, colour(), "[x]", "a=b[c]", "d");
    EXPECT_EQ(cleaned.Category, "(x)");
    EXPECT_EQ(cleaned.Name, "a:b(c)");
    EXPECT_EQ(SavePreset(file, colour(), "", "n", "e").Category, "Default");
    EXPECT_EQ(LookupPreset(file, "(x)", "a:b(c)"), "d");

    // A rename can also move an entry to another category, and "Hot" is created for it. The value
    // goes along unchanged.
    const TPresetSaveResult renamed = RenamePreset(file, colour(), "Fire", "Lava", "Hot", "Magma");
    ASSERT_TRUE(renamed.Result);
    ASSERT_TRUE(DeletePreset(file, colour(), "Ice", "Glacier"));
    ASSERT_TRUE(DeletePresetCategory(file, colour(), "Odd"));
    const TPresetLoad load = LoadPresetFile(file);
    ASSERT_TRUE(load.Ok);
    EXPECT_EQ(names(load.File, "Fire"), std::vector<std::string>{"Embers"});
    EXPECT_EQ(names(load.File, "Hot"), std::vector<std::string>{"Magma"});
    EXPECT_EQ(LookupPreset(file, "Hot", "Magma"), "v3");  // trailing blank gone
    EXPECT_TRUE(names(load.File, "Ice").empty());
    EXPECT_EQ(load.File.category("Odd"), nullptr);
    // Renaming an entry that does not exist fails instead of creating one.
    EXPECT_FALSE(RenamePreset(file, colour(), "Fire", "Nothing", "Hot", "X").Result);
}

TEST(PresetFiles, SystemFileIsNeverWrittenUnlessEnabled) {
    TempFolder dir;
    const fs::path system = dir.path / "KelSystem.kec";
    const std::string text = "[Default]\r\n0=x\r\n";
    writeAll(system, text);
    const fs::path other = dir.path / "other.kec";
    writeAll(other, "[New]\r\nA=1\r\n");
    EXPECT_FALSE(SavePreset(system, colour(), "a", "b", "c").Result);
    // The reserved name is matched in any letter case. On a file system that tells case apart this
    // is another, absent file, so a check further down makes sure it was not created.
    EXPECT_FALSE(SavePreset(dir.path / "kelsystem.KEC", colour(), "a", "b", "c").Result);
    EXPECT_FALSE(DeletePreset(system, colour(), "Default", "0"));
    EXPECT_FALSE(DeletePresetCategory(system, colour(), "Default"));
    EXPECT_FALSE(RenamePreset(system, colour(), "Default", "0", "Default", "1").Result);
    EXPECT_FALSE(ImportPresets(system, other, colour()).Result);
    // For an export the system file is the target, not the source, so it is refused like the other
    // writes.
    const TFileResult exported = ExportPresets(system, other, {{"New", "A"}}, colour());
    EXPECT_FALSE(exported);
    EXPECT_EQ(exported.Message, kReservedPresetFileMessage);
    EXPECT_EQ(readAll(system), text);
    EXPECT_FALSE(fs::exists(dir.path / "kelsystem.KEC"));
    // Explicitly enabled editing may write it.
    EXPECT_TRUE(SavePreset(system, colour(), "Default", "1", "y", TPresetWriteOptions{true}).Result);
    EXPECT_EQ(LookupPreset(system, "Default", "1"), "y");
}

TEST(PresetFiles, ImportAddsOnlyNewEntriesAndExportMerges) {
    TempFolder dir;
    const fs::path mine = dir.path / "mine.kec";
    const fs::path theirs = dir.path / "theirs.kec";
    writeAll(mine, "[A]\r\nx=1\r\n");
    writeAll(theirs, "[A]\r\nx=2\r\ny=3\r\n[B]\r\nz=4\r\n");
    // The value of x differs in the two files and the existing one wins. Only y and z are new,
    // which makes 2.
    TPresetImportResult r = ImportPresets(mine, theirs, colour());
    ASSERT_TRUE(r.Result);
    EXPECT_EQ(r.Added, 2);
    EXPECT_EQ(LookupPreset(mine, "A", "x"), "1");
    EXPECT_EQ(LookupPreset(mine, "B", "z"), "4");
    const std::string before = readAll(mine);
    r = ImportPresets(mine, theirs, colour());
    EXPECT_EQ(r.Added, 0);
    EXPECT_EQ(readAll(mine), before);  // nothing to add: the text is unchanged

    const fs::path out = dir.path / "out.kec";
    // The selected entry "missing" is not in the source. It is passed over and the export still
    // succeeds.
    ASSERT_TRUE(ExportPresets(out, theirs, {{"A", "y"}, {"B", "z"}, {"B", "missing"}}, colour()));
    EXPECT_EQ(readAll(out), "[A]\r\ny=3\r\n\r\n[B]\r\nz=4\r\n");
    // The second export goes into the same file and adds x behind the y already there, so the
    // target is merged and not replaced.
    ASSERT_TRUE(ExportPresets(out, theirs, {{"A", "x"}}, colour()));
    EXPECT_EQ(names(LoadPresetFile(out).File, "A"), (std::vector<std::string>{"y", "x"}));
}

TEST(PresetFiles, MalformedLinesAreSkippedWithTheirLineNumbers) {
    struct Case {
        const char* text;
        std::vector<std::string> categories;
        int entries;
        const char* message;  // part of the first message, or "" for none
    };
    const Case cases[] = {
        {"", {}, 0, ""},
        {"; comment\r\n\r\n[A]\r\n a = 1 \r\n", {"A"}, 1, ""},
        {"x=1\r\n[A]\r\ny=2\r\n", {"A"}, 1, "line 1"},
        {"[A\r\nx=1\r\n", {}, 0, "line 1"},
        {"[A]\r\njunk\r\nx=1\r\n", {"A"}, 1, "line 2"},
        {"[A]\nx=1\ny=2\rz=3\r\n=4\r\n", {"A"}, 3, "line 5"},
        {"[A]\r\nx=1\r\nX=2\r\n[a]\r\ny=3\r\n", {"A"}, 2, "appears twice"},
        {"[A]\r\n[B]\r\n[A]\r\nq=1\r\n", {"A", "B"}, 1, ""},
    };
    for (const Case& c : cases) {
        const TPresetLoad load = ParsePresetText(c.text, "f.kec");
        ASSERT_TRUE(load.Ok) << c.text;
        std::vector<std::string> cats;
        for (const auto& cat : load.File.Categories) cats.push_back(cat.Name);
        EXPECT_EQ(cats, c.categories) << c.text;
        EXPECT_EQ(static_cast<int>(load.File.entryCount()), c.entries) << c.text;
        if (*c.message) {
            ASSERT_FALSE(load.Messages.empty()) << c.text;
            EXPECT_NE(load.Messages[0].find(c.message), std::string::npos) << load.Messages[0];
            EXPECT_EQ(load.Messages[0].rfind("f.kec", 0), 0u) << load.Messages[0];
        } else {
            // The text after << is evaluated only when the check fails, so Messages[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(load.Messages.empty()) << c.text << ": " << load.Messages[0];
        }
    }
    // Lines beyond the length cap are skipped; the entry count is capped.
    std::string huge = "[A]\r\nbig=" + std::string(kMaxPresetLineBytes, '1') + "\r\nsmall=1\r\n";
    // The key and '=' come on top of the full length, so the line for "big" is over the cap. The
    // line after it is still read.
    const TPresetLoad big = ParsePresetText(huge, "f.kec");
    EXPECT_EQ(big.File.entryCount(), 1u);
    std::string many = "[A]\r\n";
    for (std::size_t i = 0; i < kMaxPresetEntries + 10; ++i) many += std::to_string(i) + "=1\n";
    // The keys are different numbers, so the entries are stopped by the cap and not as duplicates.
    EXPECT_EQ(ParsePresetText(many, "f.kec").File.entryCount(), kMaxPresetEntries);
}

TEST(PresetFiles, BadValuesAreLeftOutOfTheListButKeptInTheFile) {
    TempFolder dir;
    const fs::path file = dir.path / "p.kec";
    TKelDocument d;
    const std::string good = WriteColorString(d);
    writeAll(file, "[A]\r\ngood=" + good + "\r\nbad=27 x\r\nold=99\r\n");
    // LoadPresets runs each value through the check and drops those that fail, with a message for
    // each in file order. The plain load and LookupPreset do no such check, which is why "bad" can
    // still be looked up below.
    const TPresetLoad list = LoadPresets(file, PresetValueCheck(TPresetKindId::Color));
    EXPECT_EQ(names(list.File, "A"), std::vector<std::string>{"good"});
    ASSERT_EQ(list.Messages.size(), 2u);
    EXPECT_NE(list.Messages[0].find("bad"), std::string::npos) << list.Messages[0];
    // Changing another entry keeps the entries this program cannot read.
    ASSERT_TRUE(SavePreset(file, colour(), "A", "new", good).Result);
    EXPECT_EQ(LookupPreset(file, "A", "bad"), "27 x");
    // A file that cannot be read whole is not overwritten.
    fs::create_directory(dir.path / "dir.kec");
    // A folder stands in for a file that exists but cannot be read. Treating it as empty would let
    // a save wipe out its content.
    EXPECT_FALSE(SavePreset(dir.path / "dir.kec", colour(), "A", "x", "y").Result);
}

TEST(PresetFiles, ReservedEntriesFallBackToTheSystemFile) {
    TempFolder dir;
    const fs::path personal = dir.path / "Personal.kec";
    const fs::path system = dir.path / "KelSystem.kec";
    writeAll(system, "[Default]\r\n0=s0\r\n7=s7\r\n");
    writeAll(personal, "[Default]\r\n0=p0\r\n");
    // The personal entry wins for 0, the system file supplies 7, and 8 is in neither and gives an
    // empty string. Without a system file there is nothing to fall back to.
    EXPECT_EQ(DefaultColorScheme(personal, system, 0), "p0");
    EXPECT_EQ(DefaultColorScheme(personal, system, 7), "s7");
    EXPECT_EQ(DefaultColorScheme(personal, system, 8), "");
    EXPECT_EQ(DefaultColorScheme(personal, std::nullopt, 7), "");
    const fs::path lighting = dir.path / "KelSystem.kel";
    writeAll(lighting, "[Basic]\r\nDefault=23 x\r\n");
    EXPECT_EQ(StartupLighting(lighting), "23 x");
    EXPECT_EQ(StartupLighting(std::nullopt), "");
}

TEST(PresetFiles, ARewriteIsNeverSeenHalfWritten) {
    TempFolder dir;
    const fs::path file = dir.path / "Personal.kec";
    // Twenty-one such values make a file of about a megabyte, so a file rewritten in place would
    // stand incomplete for a noticeable time.
    const std::string value(50000, '7');
    // The file must exist before the reader starts, because a missing file loads as empty and
    // would be counted as torn.
    ASSERT_TRUE(SavePreset(file, colour(), "A", "0", value).Result);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    // The reader loads the file over and over while the main thread rewrites it. A failed load,
    // any message, no entries or a shortened value each count as torn. The counters are atomic
    // because both threads use them.
    std::thread reader([&] {
        while (!done) {
            const TPresetLoad load = LoadPresetFile(file);
            ++reads;
            if (!load.Ok || !load.Messages.empty() || load.File.entryCount() == 0) ++torn;
            for (const auto& c : load.File.Categories)
                for (const auto& e : c.Entries)
                    if (e.Value != value) ++torn;
        }
    });
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(SavePreset(file, colour(), "A", std::to_string(i), value).Result);
    // Must come before the join, or the reader would loop forever.
    done = true;
    reader.join();
    // Without at least one read, a torn count of zero would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(LoadPresetFile(file).File.entryCount(), 21u);
}

TEST(PresetFiles, SystemFilesAreFoundBesideTheProgramOrInTheDataFolders) {
    TempFolder dir;
    TEnvironment env;
    env.ProgramDir = dir.path / "bin";
    env.Home = (dir.path / "home").string();
    // Data folders are separated by colons, and the file is looked for in a "kel" folder inside
    // each. The folder data1 is not created, so a missing one is passed over.
    env.DataDirs = (dir.path / "data1").string() + ":" + (dir.path / "data2").string();
    fs::create_directories(env.ProgramDir);
    fs::create_directories(dir.path / "data2" / "kel");
    const TPresetKind& lighting = PresetKind(TPresetKindId::Lighting);
    EXPECT_FALSE(SystemPresetFile(env, lighting));
    writeAll(dir.path / "data2" / "kel" / "KelSystem.kel", "[Basic]\r\nDefault=x\r\n");
    EXPECT_EQ(SystemPresetFile(env, lighting), dir.path / "data2" / "kel" / "KelSystem.kel");
    // An installed tree: bin/kel finds share/kel beside bin.
    fs::create_directories(dir.path / "share" / "kel");
    writeAll(dir.path / "share" / "kel" / "KelSystem.kel", "");
    // The files are added from the lowest rank to the highest, so each new one hides those before
    // it: data folders, then share/kel beside bin, then the program folder. Empty files will do,
    // since only their presence counts.
    EXPECT_EQ(SystemPresetFile(env, lighting), dir.path / "share" / "kel" / "KelSystem.kel");
    writeAll(env.ProgramDir / "KelSystem.kel", "");
    EXPECT_EQ(SystemPresetFile(env, lighting), env.ProgramDir / "KelSystem.kel");
    // The personal path is made from Home and returned although neither the folder nor the file
    // exists.
    EXPECT_EQ(PersonalPresetFile(env, lighting), dir.path / "home" / ".local" / "share" / "kel" / "Personal.kel");
}

}  // namespace
}  // namespace kel
