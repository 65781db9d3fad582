// The settings file Kel.ini as LoadSettings reads it from disk (one scratch file per
// process). The settings read from it are saved and read again: the same fields, the same
// text, and no message about a value the program wrote itself.

#include "fuzz_check.h"

#include "persistence/settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::filesystem::path& scratchFile() {
    // In memory where the machine has it: the target writes the file twice per input.
    static const std::filesystem::path folder =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    static const std::filesystem::path file = folder / ("kel-fuzz-settings-" + std::to_string(::getpid()) + ".ini");
    return file;
}

void put(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    KEL_FUZZ_CHECK(out.good(), "could not write the scratch settings file");
}

struct TRemoveAtExit {
    ~TRemoveAtExit() {
        std::error_code ec;
        std::filesystem::remove(scratchFile(), ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TRemoveAtExit cleanup;
    const kel::TSettingsContext ctx{"/home/fuzz", 2, 8};
    const std::filesystem::path& file = scratchFile();

    put(file, kel::fuzz::text(data, size));
    kel::TKelSettings s;
    std::vector<std::string> messages;
    KEL_FUZZ_CHECK(kel::LoadSettings(file, ctx, s, &messages), "a readable settings file was refused");
    for (const std::string& m : messages)
        KEL_FUZZ_CHECK(!m.empty(), "an empty message");
    const std::string saved = kel::SettingsText(s);

    put(file, saved);
    kel::TKelSettings again;
    std::vector<std::string> messagesAgain;
    KEL_FUZZ_CHECK(kel::LoadSettings(file, ctx, again, &messagesAgain), "the saved settings file was refused");
    KEL_FUZZ_CHECK(messagesAgain.empty(), "the saved settings give messages");
    KEL_FUZZ_CHECK(again.Main == s.Main, "save and load changed the main settings");
    KEL_FUZZ_CHECK(again.Picture == s.Picture, "save and load changed the picture settings");
    KEL_FUZZ_CHECK(again.FormulaParFiles == s.FormulaParFiles, "save and load changed the file window settings");
    KEL_FUZZ_CHECK(kel::SettingsText(again) == saved, "load, save, load, save changed the text");
    return 0;
}
