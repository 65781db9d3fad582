/*
 * Covers the command line batch from argument parsing to finished pictures. Tables of options
 * check which values are taken, which are ignored and what reason is given; then the file search
 * and the output folder are tried on real directory entries. The run tests write small parameter
 * files into a temporary folder, render them and read the results back. The last of them guards
 * the rule that each file starts from defaults, with nothing carried over from the file before it.
 */
#include "jobs/batch.h"
#include "persistence/param_file.h"
#include "picture/png_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

namespace fs = std::filesystem;

// The options of one call with the whole expected outcome, so a row also shows that settings it
// does not mention keep their defaults.
struct ArgCase {
    std::vector<std::string> options;
    int width, height, aa;
    bool mask;
    const char* ext;
    TPictureType type;
};

TEST(BatchArguments, OptionsFollowTheirRules) {
    // Limits are tested on both sides: 20 is refused and 21 taken, 31999 taken and 32000 refused.
    // A refused value leaves what was set before, so -a=7 followed by -a=8 gives 7. A file type is
    // cut to four characters, which turns jpeg2000 into .jpeg. Extension and picture type are
    // separate: .tif is kept as the extension while the type is Jpeg, and BMP keeps its capitals
    // yet selects Bmp.
    const ArgCase cases[] = {
        {{}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-w=1024", "-h=768", "-f=png"}, 1024, 768, 3, false, ".png", TPictureType::Png},
        {{"-f=tif"}, 640, 480, 3, false, ".tif", TPictureType::Jpeg},
        {{"-w=20"}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-w=21", "-h=31999"}, 21, 31999, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-w=32000", "-h=0"}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-w=1234567"}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},  // six digits read: 123456
        {{"-w=12ab", "-h=", "-a=x"}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-a=0"}, 640, 480, 0, false, ".jpg", TPictureType::Jpeg},
        {{"-a=7", "-a=8"}, 640, 480, 7, false, ".jpg", TPictureType::Jpeg},
        {{"-m", "-f=.psd"}, 640, 480, 3, true, ".psd", TPictureType::Psd},
        {{"-mask", "-f=BMP"}, 640, 480, 3, false, ".BMP", TPictureType::Bmp},
        {{"-f=jpeg2000"}, 640, 480, 3, false, ".jpeg", TPictureType::Jpeg},
        {{"-f="}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
        {{"-W=800", "--w=800", "w=800"}, 640, 480, 3, false, ".jpg", TPictureType::Jpeg},
    };
    for (const ArgCase& c : cases) {
        // The pattern and the output folder come first; the options follow them.
        std::vector<std::string> args{"dir/*.kep", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TCommandLine cl = ParseCommandLine(args);
        const std::string what = c.options.empty() ? "(none)" : c.options.front();
        ASSERT_EQ(cl.Kind, TCommandLineKind::Batch) << what;
        EXPECT_EQ(cl.Batch.Width, c.width) << what;
        EXPECT_EQ(cl.Batch.Height, c.height) << what;
        EXPECT_EQ(cl.Batch.AAMode, c.aa) << what;
        EXPECT_EQ(cl.Batch.Mask, c.mask) << what;
        EXPECT_EQ(cl.Batch.Ext, c.ext) << what;
        EXPECT_EQ(cl.Batch.Type, c.type) << what;
        EXPECT_EQ(cl.Batch.Pattern, "dir/*.kep");
        EXPECT_EQ(cl.Batch.OutDir, fs::path("out"));
    }
}

// Every option that is not taken is named, with why, and the default stays.
TEST(BatchArguments, IgnoredOptionsAreNamedWithTheReason) {
    struct Case {
        const char* Option;
        const char* Reason;
    };
    // Some rows give just a fragment of the reason, as it is searched for inside the message. In
    // the row with \xc3\xa9x the hex escape ends at the x, which is not a hex digit, so the text
    // is one two-byte UTF-8 letter followed by x.
    const Case cases[] = {
        {"-w=abc", "the width must be a whole number from 21 to 31999"},
        {"-h=-5", "the height must be a whole number from 21 to 31999"},
        {"-w=20", "the width"},
        {"-a=99", "the anti-aliasing setting must be a whole number from 0 to 7"},
        {"-f=", "no file type is given"},
        {"-f=.", "no file type is given"},
        {"-f=/../", "only letters and digits"},
        {"-f=p g", "only letters and digits"},
        {"-f=\xc3\xa9x", "only letters and digits"},
        {"-mask", "not an option"},
        {"extra", "not an option"},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = ParseCommandLine({"dir/*.kep", "out", c.Option});
        ASSERT_EQ(cl.Ignored.size(), 1u) << c.Option;
        // The message must begin with the option exactly as typed, so the user can find it again.
        EXPECT_EQ(cl.Ignored[0].rfind(std::string(c.Option) + " ignored: ", 0), 0u) << cl.Ignored[0];
        EXPECT_NE(cl.Ignored[0].find(c.Reason), std::string::npos) << cl.Ignored[0];
        EXPECT_EQ(cl.Batch.Width, 640);
        EXPECT_EQ(cl.Batch.Height, 480);
        EXPECT_EQ(cl.Batch.AAMode, 3);
        EXPECT_EQ(cl.Batch.Ext, ".jpg");
    }
    TBatchArgs args;
    // An empty result means that all the options were taken. Of two file types the later one wins,
    // and a type of letters and digits is accepted even if it is not a familiar one.
    EXPECT_TRUE(ParseBatchOptions({"-w=800", "-h=600", "-a=0", "-m", "-f=png", "-f=j2k"}, args).empty());
    EXPECT_EQ(args.Ext, ".j2k");
}

TEST(BatchArguments, OnlyAParameterFileStartsABatchOrOpensAFile) {
    EXPECT_EQ(ParseCommandLine({}).Kind, TCommandLineKind::None);
    // The first argument decides: without the .kep extension, in either case, an output folder
    // does not make it a batch.
    EXPECT_EQ(ParseCommandLine({"picture.png", "out"}).Kind, TCommandLineKind::None);
    const TCommandLine open = ParseCommandLine({"My Picture.KEP"});
    EXPECT_EQ(open.Kind, TCommandLineKind::OpenFile);
    EXPECT_EQ(open.File, "My Picture.KEP");
    // A second argument turns opening the file into a batch, even though 100 is the only size
    // given.
    EXPECT_EQ(ParseCommandLine({"a.kep", "out", "-w=100"}).Kind, TCommandLineKind::Batch);
}

TEST(BatchArguments, PrecisionTakesItsWholeName) {
    auto precision = [](std::vector<std::string> options) {
        std::vector<std::string> args{"a.kep", "out"};
        args.insert(args.end(), options.begin(), options.end());
        return ParseCommandLine(args).Batch.Precision;
    };
    EXPECT_EQ(precision({}), TPrecision::Auto);
    EXPECT_EQ(precision({"--precision=extended"}), TPrecision::ExtendedAlways);
    // The last valid value wins, so auto can undo an earlier extended.
    EXPECT_EQ(precision({"--precision=extended", "--precision=auto"}), TPrecision::Auto);
    // Wrong case, a shortened name or a missing value are not taken, and the default stays.
    EXPECT_EQ(precision({"--precision=Extended", "--precision=ext", "--precision"}), TPrecision::Auto);
    // The option is no width, height or type either.
    const TCommandLine cl = ParseCommandLine({"a.kep", "out", "--precision=extended"});
    EXPECT_EQ(cl.Batch.Width, 640);
    EXPECT_EQ(cl.Batch.Ext, ".jpg");
}

// A folder of its own under the system's temporary folder, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // Process id and test name together keep tests apart that run at the same time, be it in
        // one process or several.
        path = fs::temp_directory_path() / ("kel-batch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that broke off is cleared first.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code reports a failed removal without throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void writeText(const fs::path& p, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, so the file is closed before
    // the caller reads it. Binary mode keeps line ends as given.
    std::ofstream(p, std::ios::binary) << text;
}

// A good parameter file: the default Mandelbrot with a small iteration limit.
void writeGoodFile(const fs::path& p, bool hideInSet = false) {
    TKelDocument doc;
    doc.P.Mandelmode = true;
    doc.P.Main.MaxIterationsM = 100;
    // Region 0 is the one hidden on request; a file written without the flag shows it.
    doc.P.ShowRegions[0] = !hideInSet;
    ASSERT_TRUE(SaveParamFile(p, doc));
}

TEST(BatchFiles, PatternMatchesFilesOnlyInNameOrder) {
    TempFolder dir;
    // Created before A.KEP, so the expected order cannot simply be the order of creation. The
    // capital extension must match *.kep too.
    writeText(dir.path / "b.kep", "x");
    writeText(dir.path / "A.KEP", "x");
    writeText(dir.path / "c.txt", "x");
    // A folder whose name fits the pattern must not be returned as a file.
    fs::create_directories(dir.path / "d.kep");
    const auto all = FindBatchFiles((dir.path / "*.kep").string());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].filename(), "A.KEP");
    EXPECT_EQ(all[1].filename(), "b.kep");
    EXPECT_EQ(FindBatchFiles((dir.path / "b.kep").string()).size(), 1u);
    EXPECT_TRUE(FindBatchFiles((dir.path / "none*.kep").string()).empty());
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(FindBatchFiles((dir.path / "missing" / "*.kep").string()).empty());
}

// When a pattern finds no file, the reason names what the matching entries are instead.
TEST(BatchFiles, NoMatchSaysWhy) {
    TempFolder dir;
    fs::create_directories(dir.path / "folder.kep");
    // Opening a pipe for reading normally waits for a writer, so a search that tried to open it
    // could hang; the entry has to be recognised by its type.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.kep").c_str(), 0600), 0);
    // The target gone.kep is never created, so the link leads nowhere.
    fs::create_symlink(dir.path / "gone.kep", dir.path / "dangling.kep");
    writeText(dir.path / "other.txt", "x");
    EXPECT_TRUE(FindBatchFiles((dir.path / "*.kep").string()).empty());
    // One message has to name all three unsuitable entries, each with its own reason.
    const std::string why = WhyNoBatchFile((dir.path / "*.kep").string());
    EXPECT_NE(why.find("folder.kep is a folder"), std::string::npos) << why;
    EXPECT_NE(why.find("pipe.kep is a named pipe"), std::string::npos) << why;
    EXPECT_NE(why.find("dangling.kep is a link to a file that does not exist"), std::string::npos) << why;
    EXPECT_NE(WhyNoBatchFile((dir.path / "none*.kep").string()).find("no file in"), std::string::npos);
    EXPECT_NE(WhyNoBatchFile((dir.path / "missing" / "*.kep").string()).find("does not exist"),
              std::string::npos);
    // Here the folder part of the pattern is an ordinary file, which is reported differently from
    // a missing folder.
    EXPECT_NE(WhyNoBatchFile((dir.path / "other.txt" / "*.kep").string()).find("is not a folder"),
              std::string::npos);
}

TEST(BatchFiles, OutputFolderIsCreatedOrTheProblemNamed) {
    TempFolder dir;
    // An empty string means success. Missing parents are created as well, and a folder that
    // already exists is accepted, as the second call shows.
    EXPECT_EQ(PrepareOutputFolder(dir.path / "new" / "deeper"), "");
    EXPECT_TRUE(fs::is_directory(dir.path / "new" / "deeper"));
    EXPECT_EQ(PrepareOutputFolder(dir.path / "new"), "");
    writeText(dir.path / "file", "x");
    EXPECT_NE(PrepareOutputFolder(dir.path / "file").find("is a file, not a folder"), std::string::npos);
    // The parent is a file, so creating the folder fails in the file system and the message
    // differs from the one for the path itself.
    EXPECT_NE(PrepareOutputFolder(dir.path / "file" / "sub").find("cannot create the output folder"),
              std::string::npos);
}

TEST(BatchRun, RendersTheGoodFileAndReportsTheMalformedOne) {
    TempFolder dir;
    writeGoodFile(dir.path / "good.kep");
    // The value of MaxIterations is not a number, and the reason reported later has to name that
    // key.
    writeText(dir.path / "bad.kep", "KelProgVersion=4.210\r\nMaxIterations=lots\r\nCenterX=0.5\r\n");
    TBatchArgs args;
    ParseBatchOptions({"-w=64", "-h=48", "-f=png", "-a=0"}, args);
    args.Pattern = (dir.path / "*.kep").string();
    args.OutDir = dir.path / "out";
    // Created before the run, so the test does not depend on the batch doing it.
    fs::create_directories(args.OutDir);

    TCommandLineBatch batch(args, 2);
    std::vector<std::string> lines;
    // The callback receives one result per file, in name order. As bad.kep comes first, good.kep
    // being rendered shows that a failure does not stop the batch.
    batch.run([&](const TBatchItemResult& r) { lines.push_back(r.Source.filename().string()); });
    ASSERT_EQ(batch.results().size(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{"bad.kep", "good.kep"}));
    const TBatchItemResult& bad = batch.results()[0];
    EXPECT_FALSE(bad.Rendered);
    EXPECT_NE(bad.Reason.find("MaxIterations"), std::string::npos) << bad.Reason;
    const TBatchItemResult& good = batch.results()[1];
    EXPECT_TRUE(good.Rendered) << good.Reason;
    EXPECT_EQ(good.Output, args.OutDir / "good.png");
    EXPECT_EQ(batch.renderedCount(), 1);
    EXPECT_FALSE(fs::exists(args.OutDir / "bad.png"));

    TFastBMP picture;
    // Decoding the picture proves its real size; the sizes in the result are checked separately.
    ASSERT_TRUE(LoadPng(args.OutDir / "good.png", picture));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    EXPECT_EQ(good.Width, 64);
    EXPECT_EQ(good.Height, 48);
}

TEST(BatchRun, TifExtensionWritesJpegAndMaskNeedsAHiddenRegion) {
    TempFolder dir;
    writeGoodFile(dir.path / "shown.kep");
    writeGoodFile(dir.path / "hidden.kep", true);
    TBatchArgs args;
    ParseBatchOptions({"-w=40", "-h=30", "-f=tif", "-m", "-a=1"}, args);
    args.Pattern = (dir.path / "*.kep").string();
    // Pictures go into the folder that holds the parameter files. This works because they end in
    // .tif and so never match the pattern.
    args.OutDir = dir.path;
    TCommandLineBatch batch(args, 2);
    batch.run();
    ASSERT_EQ(batch.renderedCount(), 2);
    std::ifstream in(dir.path / "shown.tif", std::ios::binary);
    // Starts as zeros, so a missing or empty file fails the comparison. FF D8 is the marker that
    // opens every JPEG file, whatever its extension says.
    unsigned char soi[2] = {0, 0};
    in.read(reinterpret_cast<char*>(soi), 2);
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);
}

TEST(LastRender, SavesTheCurrentParameters) {
    TempFolder dir;
    TKelDocument doc;
    doc.P.Main.MaxIterations = 777;
    ASSERT_TRUE(SaveLastRender(doc, dir.path));
    TKelDocument other;
    ASSERT_TRUE(LoadParamFile(dir.path / "LastRender.kep", other));
    EXPECT_EQ(other.P.Main.MaxIterations, 777);
    std::string error;
    // The parent folder is missing and is not created: the call returns false and fills in the
    // error.
    EXPECT_FALSE(SaveLastRender(doc, dir.path / "no" / "such", &error));
    EXPECT_FALSE(error.empty());
}

// The parameter file of a document without the lines of the given keys.
std::string textWithout(const TKelDocument& doc, const std::vector<std::string>& keys) {
    // Works on the written lines, so the text has the same form as a saved file with just those
    // keys left out.
    TParamLines lines;
    WriteParams(doc, lines);
    std::erase_if(lines, [&](const std::string& line) {
        // The equals sign belongs to the comparison; without it a key would also remove longer
        // keys that begin with the same letters.
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return line.starts_with(k + "="); });
    });
    return ParamLinesText(lines);
}

TEST(BatchRun, FilesThatLackAKeyRenderAsIfOpenedAlone) {
    TempFolder dir;
    // "a.kep" sets keys that "b.kep" lacks, so b's values would come from a if they were
    // carried from one file to the next.
    TKelDocument a;
    // These settings make a's picture clearly unlike b's. Each has a matching key among those
    // removed from b, so a value carried over would be visible there.
    a.P.Mandelmode = true;
    a.P.Main.MaxIterationsM = 60;
    a.P.Main.MandelCritPoint1 = 1;
    a.ExtGradient = TwoColourGradient(MakeColor(20, 200, 40), MakeColor(10, 0, 250));
    TKelDocument b;
    // The limit goes into MaxIterations here and into MaxIterationsM for a, which sets Mandelmode.
    b.P.Main.MaxIterations = 60;
    b.P.CenterX = 0.1L;
    const std::vector<std::string> lacking{"Mandelmode", "CReal", "CImag", "ExtGradient", "MandelCritPoint1"};
    const std::string bText = textWithout(b, lacking);
    // Confirms that the keys are really gone. If their names changed in the writer, nothing would
    // be removed and the test would lose its point.
    ASSERT_EQ(bText.find("Mandelmode="), std::string::npos);
    ASSERT_EQ(bText.find("ExtGradient="), std::string::npos);

    fs::create_directories(dir.path / "both");
    fs::create_directories(dir.path / "alone");
    ASSERT_TRUE(SaveParamFile(dir.path / "both" / "a.kep", a));
    writeText(dir.path / "both" / "b.kep", bText);
    writeText(dir.path / "alone" / "b.kep", bText);

    // The same b.kep is rendered twice with equal options, once after a.kep and once by itself.
    // The name order puts a.kep first in the folder with both.
    for (const char* folder : {"both", "alone"}) {
        TBatchArgs args;
        ParseBatchOptions({"-w=48", "-h=36", "-f=png", "-a=0"}, args);
        args.Pattern = (dir.path / folder / "*.kep").string();
        args.OutDir = dir.path / folder;
        TCommandLineBatch batch(args, 2);
        batch.run();
        // Every file found must have been rendered, whether the folder holds two or one.
        EXPECT_EQ(batch.renderedCount(), static_cast<int>(batch.results().size())) << folder;
    }
    TFastBMP afterA, alone, first;
    ASSERT_TRUE(LoadPng(dir.path / "both" / "b.png", afterA));
    ASSERT_TRUE(LoadPng(dir.path / "alone" / "b.png", alone));
    ASSERT_TRUE(LoadPng(dir.path / "both" / "a.png", first));
    // The sizes are checked before the loops below read pixels up to 47, 35.
    ASSERT_EQ(afterA.Width(), 48);
    ASSERT_EQ(alone.Width(), 48);
    // Counts differing pixels among the 48*36 = 1728: differ compares b after a with b alone,
    // fromA compares a with b alone. The second must be above zero, because if a and b looked the
    // same, a zero in the first would prove nothing.
    int differ = 0, fromA = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            differ += afterA.Pixel(x, y) == alone.Pixel(x, y) ? 0 : 1;
            fromA += first.Pixel(x, y) == alone.Pixel(x, y) ? 0 : 1;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(fromA, 0);  // a's keys would have shown
}

}  // namespace
}  // namespace kel
