/*
 * Cuts the text of a gradient file into numbered lines and turns the words in them into numbers,
 * for readers that parse one line at a time. SplitLines comes first and puts the line number into
 * its errors through LineError; Words then breaks a line into tokens for ParseInt or ParseReal.
 * Lines, trimmed text and words are views into the caller's buffer, so that buffer must outlive
 * them.
 */
#include "gradients/exchange_text.h"

#include "gradients/gradient_exchange.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace kel::exchange {

bool SplitLines(std::string_view text, const std::string& fileName, std::vector<TLine>& lines,
                std::string& error) {
    lines.clear();
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        // Counted before the line is stored, so exactly kMaxExchangeLines lines still pass. On
        // failure `lines` keeps those read so far.
        if (++number > kMaxExchangeLines) {
            error = LineError(fileName, number,
                              "more than " + std::to_string(kMaxExchangeLines) + " lines; not a gradient file");
            return false;
        }
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.size() > kMaxExchangeLineLength) {
            error = LineError(fileName, number,
                              "the line is longer than " + std::to_string(kMaxExchangeLineLength) + " characters");
            return false;
        }
        if (line.find('\0') != std::string_view::npos) {
            error = LineError(fileName, number, "the file holds binary data, not text");
            return false;
        }
        lines.push_back({line, number});
        // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line
        // and shift later numbers. Blank lines are kept, but a final line end adds none:
        // "a\n\nb\n" gives three lines.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        pos = end + 1;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ParseInt(std::string_view token, long long& value) {
    // from_chars rejects a leading plus sign, so it is dropped here.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    const auto res = std::from_chars(token.data(), token.data() + token.size(), value);
    // The end check refuses "12abc", though `value` already holds 12 by then; use it only after
    // true.
    return res.ec == std::errc() && res.ptr == token.data() + token.size();
}

bool ParseReal(std::string_view token, double& value) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    const auto res = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars also reads "inf" and "nan", hence the finite test.
    return res.ec == std::errc() && res.ptr == token.data() + token.size() && std::isfinite(value);
}

std::string LineError(const std::string& fileName, int line, const std::string& message) {
    return fileName + ", line " + std::to_string(line) + ": " + message;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        const auto b = line.find_first_not_of(" \t", pos);
        if (b == std::string_view::npos) break;
        auto e = line.find_first_of(" \t", b);
        if (e == std::string_view::npos) e = line.size();
        out.push_back(line.substr(b, e - b));
        pos = e;
    }
    return out;
}

}  // namespace kel::exchange
