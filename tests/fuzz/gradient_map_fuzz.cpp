// Map files (.map): one colour per line. A refused file leaves the gradient as it was and
// names the file; an accepted one is a gradient whose text reads back the same.

#include "fuzz_check.h"

#include "gradients/gradient_exchange.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::TGradientSrc g;
    const kel::TGradientSrc before = g;
    std::string error;
    if (!kel::ReadMapGradient(kel::fuzz::text(data, size), "fuzz.map", g, error)) {
        KEL_FUZZ_CHECK(g == before, "a refused map file changed the gradient");
        KEL_FUZZ_CHECK(error.rfind("fuzz.map", 0) == 0, "a refused map file gave no message naming the file");
        return 0;
    }
    KEL_FUZZ_CHECK(g.count() >= 2, "a map gradient with fewer than two nodes");
    const std::string written = g.writeText();
    kel::TGradientSrc again;
    KEL_FUZZ_CHECK(again.readText(written, false, &error), "a map gradient's text does not read back");
    KEL_FUZZ_CHECK(again.writeText() == written, "a map gradient's text does not read back the same");
    return 0;
}
