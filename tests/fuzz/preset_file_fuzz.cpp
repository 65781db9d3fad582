// A preset file. The first byte chooses the kind whose value check the browser applies
// (colour, orbit trap, lighting, formula, gradient); the rest is the file's text.
// Loading, saving and loading again gives the same presets and the same text, with no
// line skipped the second time; every kept value goes through the kind's check as the
// browser's load does.

#include "fuzz_check.h"

#include "persistence/preset_file.h"

#include <string>

namespace {

bool samePresets(const kel::TPresetFile& a, const kel::TPresetFile& b) {
    if (a.Categories.size() != b.Categories.size()) return false;
    for (std::size_t c = 0; c < a.Categories.size(); ++c) {
        const auto& x = a.Categories[c];
        const auto& y = b.Categories[c];
        if (x.Name != y.Name || x.Entries.size() != y.Entries.size()) return false;
        for (std::size_t e = 0; e < x.Entries.size(); ++e)
            if (x.Entries[e].Name != y.Entries[e].Name || x.Entries[e].Value != y.Entries[e].Value) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<kel::TPresetKindId>(data[0] % 5);
    const kel::TPresetLoad load = kel::ParsePresetText(kel::fuzz::text(data + 1, size - 1), "fuzz.kec");
    KEL_FUZZ_CHECK(load.Ok == load.Error.empty(), "a load failed without a message, or succeeded with one");
    if (!load.Ok) {
        KEL_FUZZ_CHECK(load.File.Categories.empty(), "a refused file gave presets");
        return 0;
    }
    const std::string saved = load.File.text();
    const kel::TPresetLoad again = kel::ParsePresetText(saved, "saved.kec");
    KEL_FUZZ_CHECK(again.Ok, "a saved file does not load");
    KEL_FUZZ_CHECK(again.Messages.empty(), "a saved file has lines that loading skips");
    KEL_FUZZ_CHECK(samePresets(load.File, again.File), "load, save, load changed the presets");
    KEL_FUZZ_CHECK(again.File.text() == saved, "load, save, load, save changed the text");

    const kel::TPresetValueCheck check = kel::PresetValueCheck(kind);
    for (const auto& c : load.File.Categories)
        for (const auto& e : c.Entries) {
            std::string why;
            if (!check(e.Value, &why)) KEL_FUZZ_CHECK(!why.empty(), "a refused preset value gave no reason");
        }
    return 0;
}
