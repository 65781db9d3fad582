// The text of a parameter file, plain lines or a compressed block, as a file or the
// clipboard gives it.

#include "param_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::checkParamRead(kel::fuzz::text(data, size), [](std::string_view t, kel::TKelDocument& d) {
        return kel::ReadParamText(t, d, "fuzz.kep");
    });
    return 0;
}
