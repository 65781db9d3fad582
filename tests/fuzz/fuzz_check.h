#pragma once

// What fuzz targets share: a check that stops the run with a message (libFuzzer and the
// replay driver both report the input that stopped it), and round-trip helpers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define KEL_FUZZ_CHECK(cond, what)                                                                 \
    do {                                                                                           \
        if (!(cond)) ::kel::fuzz::fail(what, __FILE__, __LINE__);                                  \
    } while (0)

namespace kel::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace kel::fuzz
