// The compressed parameter block. The first byte chooses what the rest is:
//   even: the zlib stream itself, wrapped in Base64 and the block's braces, which puts
//         the inflater and the payload limits under test;
//   odd:  the inflated lines, deflated and wrapped, which gets arbitrary lines through a
//         well-formed block into the reader.

#include "param_fuzz_support.h"

#include <zlib.h>

#include <string>

namespace {

std::string base64(std::string_view data) {
    static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int n = 0;
    for (unsigned char c : data) {
        bits = (bits << 8) | c;
        n += 8;
        while (n >= 6) {
            n -= 6;
            out += abc[(bits >> n) & 63];
            if (out.size() % 78 == 76) out += "\r\n";
        }
    }
    if (n > 0) out += abc[(bits << (6 - n)) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

std::string deflated(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = kel::fuzz::text(data + 1, size - 1);
    const std::string payload = (data[0] & 1) != 0 ? deflated(rest) : std::string(rest);
    const std::string block = "KelV4.210{\r\n" + base64(payload) + "}\r\n{Title: fuzz} ";
    kel::fuzz::checkParamRead(block, [](std::string_view t, kel::TKelDocument& d) {
        return kel::DecodeParamText(t, d, "clipboard");
    });
    return 0;
}
