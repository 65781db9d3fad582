// The compact parameter strings: formula and view, colouring, one orbit trap, lighting,
// as preset files, the clipboard and the default colour schemes give them. The first
// byte chooses the reader and its options, the rest is the string:
//   bits 0-1: 0 formula, 1 colour, 2 orbit trap, 3 lighting;
//   bits 2-6: colour: the five region locks; trap: the trap (bits 2-5) and the placement
//             lock (bit 6); lighting: material import (bit 2), the active material
//             (bits 3-5) and the environment-map lock (bit 6).
// A refused string leaves the document as it was; an accepted one is written, and the
// written string reads back into a fresh document and writes the same string again.

#include "fuzz_check.h"

#include "model/document.h"
#include "persistence/compact_strings.h"

#include <functional>
#include <string>

namespace {

using TRead = std::function<kel::TCompactResult(std::string_view, kel::TKelDocument&)>;
using TWrite = std::function<std::string(const kel::TKelDocument&)>;

void check(std::string_view input, const TRead& read, const TRead& readBack, const TWrite& write) {
    kel::TKelDocument doc;
    const kel::TKelDocument before = doc;
    const kel::TCompactResult r = read(input, doc);
    if (!r) {
        KEL_FUZZ_CHECK(doc == before, "a refused string changed the document");
        KEL_FUZZ_CHECK(!r.Message.empty(), "a refused string gave no message");
        return;
    }
    const std::string written = write(doc);
    kel::TKelDocument again;
    KEL_FUZZ_CHECK(readBack(written, again).Ok, "the written string does not read back");
    KEL_FUZZ_CHECK(write(again) == written, "read, write, read, write changed the string");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned op = data[0];
    const std::string_view s = kel::fuzz::text(data + 1, size - 1);
    switch (op & 3) {
    case 0: {
        const auto read = [](std::string_view t, kel::TKelDocument& d) { return kel::ReadFormulaString(t, d); };
        check(s, read, read, [](const kel::TKelDocument& d) { return kel::WriteFormulaString(d); });
        break;
    }
    case 1: {
        kel::TColorLocks locks;
        locks.Boundary = (op & 4) != 0;
        locks.Exterior = (op & 8) != 0;
        locks.Interior = (op & 16) != 0;
        locks.InSet = (op & 32) != 0;
        locks.OrbitTraps = (op & 64) != 0;
        check(
            s, [&](std::string_view t, kel::TKelDocument& d) { return kel::ReadColorString(t, d, locks); },
            [](std::string_view t, kel::TKelDocument& d) { return kel::ReadColorString(t, d); },
            [](const kel::TKelDocument& d) { return kel::WriteColorString(d); });
        break;
    }
    case 2: {
        const int trap = static_cast<int>((op >> 2) & 15) % kel::kMaxOrbitTraps;
        const bool lock = (op & 64) != 0;
        check(
            s, [&](std::string_view t, kel::TKelDocument& d) { return kel::ReadTrapString(t, trap, d, lock); },
            [&](std::string_view t, kel::TKelDocument& d) { return kel::ReadTrapString(t, trap, d); },
            [&](const kel::TKelDocument& d) { return kel::WriteTrapString(d, trap); });
        break;
    }
    default: {
        kel::TLightingReadOptions options;
        options.MaterialImport = (op & 4) != 0;
        options.ActiveMaterial = static_cast<int>((op >> 3) & 7) % kel::kMaterialCount;
        options.KeepReflectionSrc = (op & 64) != 0;
        check(
            s, [&](std::string_view t, kel::TKelDocument& d) { return kel::ReadLightingString(t, d, options); },
            [](std::string_view t, kel::TKelDocument& d) { return kel::ReadLightingString(t, d); },
            [](const kel::TKelDocument& d) { return kel::WriteLightingString(d); });
        break;
    }
    }
    return 0;
}
