// The one-line gradient text, read in full and in the fast way that skips the details of
// large gradients.

#include "fuzz_check.h"

#include "gradients/gradient.h"

#include <string>

namespace {

void check(std::string_view input, bool fast) {
    kel::TGradientSrc g;
    const kel::TGradientSrc before = g;
    std::string error;
    if (!g.readText(input, fast, &error)) {
        KEL_FUZZ_CHECK(g == before, "a refused gradient text changed the gradient");
        KEL_FUZZ_CHECK(!error.empty(), "a refused gradient text gave no message");
        return;
    }
    const std::string written = g.writeText();
    kel::TGradientSrc again;
    KEL_FUZZ_CHECK(again.readText(written, false, &error), "the written gradient text does not read back");
    KEL_FUZZ_CHECK(again.writeText() == written, "read, write, read, write changed the gradient text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::text(data, size);
    check(input, false);
    check(input, true);
    return 0;
}
