#include "base/number_text.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <string>
#include <system_error>

namespace kel {

namespace {

// The largest extended value has 4933 integer digits.
constexpr std::size_t kFixedBuffer = 5000;

std::string_view skipPlus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

void AppendFixed(std::string& out, Extended v, int decimals) {
    if (!std::isfinite(v)) v = 0;
    if (decimals < 0) decimals = 0;
    const std::size_t start = out.size();
    out.resize(start + kFixedBuffer + static_cast<std::size_t>(decimals));
    char* first = out.data() + start;
    const auto res =
        std::to_chars(first, out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - out.data()) : start);
    // "-0.000" for a tiny negative value: write it without the sign.
    if (out.size() > start && out[start] == '-' &&
        std::string_view(out).substr(start + 1).find_first_not_of("0.") == std::string_view::npos)
        out.erase(start, 1);
}

std::string FormatFixed(Extended v, int decimals) {
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

void AppendInteger(std::string& out, long long v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

std::string FormatInteger(long long v) {
    std::string s;
    AppendInteger(s, v);
    return s;
}

bool ParseDecimal(std::string_view text, Extended& value) {
    text = skipPlus(text);
    if (text.empty()) return false;
    // The library parses long double through the C parser, which reads on to a NUL: on
    // a view into a longer text that is a read past the token (past the buffer when the
    // text has no NUL), and a scan of the whole rest of the text for every number.
    // Parse a terminated copy of the token instead.
    char small[64];
    std::string large;
    const char* first = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        first = large.c_str();
    }
    const char* const last = first + text.size();
    Extended v = 0;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ptr != last) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Out of the type's range: report it as an infinity (or zero) so that callers'
        // range checks refuse it with the value's own text.
        const bool negative = text.front() == '-';
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0 : (negative ? -HUGE_VALL : HUGE_VALL);
        return true;
    }
    if (res.ec != std::errc()) return false;
    value = v;
    return true;
}

bool ParseInteger(std::string_view text, long long& value) {
    text = skipPlus(text);
    if (text.empty()) return false;
    long long v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

bool ParseDecimalToken(std::string_view text, Extended& value) {
    const auto mark = text.find_first_of(".,");
    if (mark == std::string_view::npos || text[mark] == '.') return ParseDecimal(text, value);
    std::string copy(text);
    copy[mark] = '.';
    return ParseDecimal(copy, value);
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace kel
