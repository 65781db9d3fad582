// The shipped preset library: every entry parses, the reserved entries exist, and every
// preset, applied to a new picture, renders through the batch to a picture that is
// neither blank nor flat.

#include "jobs/batch.h"
#include "persistence/compact_strings.h"
#include "persistence/param_file.h"
#include "persistence/preset_file.h"
#include "picture/png_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

namespace kel {
namespace {

namespace fs = std::filesystem;

fs::path libraryFile(TPresetKindId id) { return fs::path(KEL_PRESET_DIR) / PresetKind(id).SystemFile; }

// Scratch folder for one process: the process id in its name keeps apart test runs that go on side
// by side.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() / ("kel-library-" + std::to_string(::getpid()));
        // A folder left behind by an earlier process with the same id would add its old .kep files
        // to the batch, so it is removed first.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code reports a failed removal instead of throwing; an
        // exception leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The preset applied to a new picture; traps and lighting are switched on so that their
// presets show.
bool apply(TPresetKindId id, const std::string& value, TKelDocument& d, std::string& why) {
    TCompactResult r;
    switch (id) {
    case TPresetKindId::Color: r = ReadColorString(value, d); break;
    case TPresetKindId::OrbitTrap:
        r = ReadTrapString(value, 0, d);
        // A trap string fills one trap and its gradient and leaves this switch alone, so it is set
        // here.
        d.P.OTEnabled = true;
        break;
    case TPresetKindId::Lighting:
        r = ReadLightingString(value, d);
        d.P.LightingEnabled = true;
        break;
    case TPresetKindId::Formula: r = ReadFormulaString(value, d); break;
    // Neither test passes this kind; the case completes the switch.
    case TPresetKindId::Gradient: break;
    }
    why = r.Message;
    return r.Ok;
}

TEST(PresetLibrary, EveryEntryParsesAndTheReservedOnesExist) {
    const struct {
        TPresetKindId id;
        std::size_t atLeast;
    } kinds[] = {{TPresetKindId::Color, 15 + 30},
                 {TPresetKindId::OrbitTrap, 12},
                 {TPresetKindId::Lighting, 1 + 12},
                 {TPresetKindId::Formula, 12}};
    for (const auto& k : kinds) {
        const fs::path file = libraryFile(k.id);
        const TPresetLoad load = LoadPresets(file, PresetValueCheck(k.id));
        ASSERT_TRUE(load.Ok) << load.Error;
        // front() is evaluated only when the check fails, and then the list has an element.
        EXPECT_TRUE(load.Messages.empty()) << load.Messages.front();
        EXPECT_GE(load.File.entryCount(), k.atLeast) << file;
        // Written again, every value reads back to the same document.
        for (const auto& c : load.File.Categories)
            for (const auto& e : c.Entries) {
                // Both reads start from a new document, so keys that the string does not carry are
                // equal at their defaults and cannot hide or fake a difference.
                TKelDocument a, b;
                std::string why;
                ASSERT_TRUE(apply(k.id, e.Value, a, why)) << why;
                // Trap 0 is the slot that apply reads into.
                const std::string again = k.id == TPresetKindId::Color      ? WriteColorString(a)
                                          : k.id == TPresetKindId::OrbitTrap ? WriteTrapString(a, 0)
                                          : k.id == TPresetKindId::Lighting  ? WriteLightingString(a)
                                                                             : WriteFormulaString(a);
                ASSERT_TRUE(apply(k.id, again, b, why)) << why;
                EXPECT_TRUE(a == b) << c.Name << "/" << e.Name;
            }
    }
    const fs::path colour = libraryFile(TPresetKindId::Color);
    for (int spot = 0; spot < kDefaultColorSchemes; ++spot)
        EXPECT_FALSE(DefaultColorScheme({}, colour, spot).empty()) << spot;
    TKelDocument d;
    EXPECT_TRUE(ReadLightingString(StartupLighting(libraryFile(TPresetKindId::Lighting)), d));
}

TEST(PresetLibrary, EveryPresetRendersAPictureThatIsNotFlat) {
    // Declared before the batch, so it is destroyed after it and the files outlast the rendering.
    TempFolder dir;
    std::vector<std::string> names;
    for (TPresetKindId id :
         {TPresetKindId::Color, TPresetKindId::OrbitTrap, TPresetKindId::Lighting, TPresetKindId::Formula}) {
        const TPresetLoad load = LoadPresetFile(libraryFile(id));
        ASSERT_TRUE(load.Ok) << load.Error;
        for (const auto& c : load.File.Categories)
            for (const auto& e : c.Entries) {
                TKelDocument d;
                std::string why;
                ASSERT_TRUE(apply(id, e.Value, d, why)) << why;
                // The file number is the index its label gets in names: the first preset is 0.kep
                // and names[0].
                const std::string name = std::to_string(names.size()) + ".kep";
                ASSERT_TRUE(SaveParamFile(dir.path / name, d));
                names.push_back(std::string(PresetKind(id).Extension) + " " + c.Name + "/" + e.Name);
            }
    }
    TBatchArgs args;
    ParseBatchOptions({"-w=64", "-h=48", "-f=png", "-a=0"}, args);
    args.Pattern = (dir.path / "*.kep").string();
    args.OutDir = dir.path / "out";
    fs::create_directories(args.OutDir);
    TCommandLineBatch batch(args, 2);
    batch.run();
    ASSERT_EQ(batch.results().size(), names.size());
    for (const TBatchItemResult& r : batch.results()) {
        // The label comes from the file stem, not from the place in the results, so their order
        // does not matter: 17.kep gives names[17].
        const std::string& what = names[static_cast<std::size_t>(std::stoi(r.Source.stem().string()))];
        ASSERT_TRUE(r.Rendered) << what << ": " << r.Reason;
        TFastBMP picture;
        ASSERT_TRUE(LoadPng(r.Output, picture)) << what;
        std::set<int> colours;
        double sum = 0, sum2 = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const auto p = picture.Pixel(x, y);
                colours.insert((p.R << 16) | (p.G << 8) | p.B);
                // The weights add up to 1, so the brightness runs from 0 to 255.
                const double l = 0.3 * p.R + 0.59 * p.G + 0.11 * p.B;
                sum += l;
                sum2 += l * l;
            }
        const double n = picture.Width() * picture.Height();
        // Standard deviation, as the root of the mean square less the squared mean: half black and
        // half white gives 32512.5 - 16256.25, so 127.5. For a flat picture rounding can push the
        // difference just below 0, where the root would be NaN; max prevents that.
        const double spread = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
        // The limits catch different failures: an even grey of 128 passes the mean but has one
        // colour and spread 0, while a black picture fails all of them.
        EXPECT_GE(colours.size(), 8u) << what;
        EXPECT_GT(spread, 8.0) << what;
        EXPECT_GT(sum / n, 4.0) << what << ": blank";
    }
}

}  // namespace
}  // namespace kel
