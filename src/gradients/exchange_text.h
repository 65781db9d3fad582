#pragma once

// Line and number helpers shared by the gradient exchange readers. Internal to the
// gradients library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel::exchange {

struct TLine {
    std::string_view Text;  // without the line end
    int Number = 0;         // 1-based
};

// Splits at CR LF, LF or CR. False with `error` ("<file>, line n: ...") for a NUL
// byte (not a text file), a line beyond kMaxExchangeLineLength or more than
// kMaxExchangeLines lines.
bool SplitLines(std::string_view text, const std::string& fileName, std::vector<TLine>& lines,
                std::string& error);

std::string_view Trim(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);

// Whole token as a number; false when it is not one (or out of range of the type).
bool ParseInt(std::string_view token, long long& value);
bool ParseReal(std::string_view token, double& value);

std::string LineError(const std::string& fileName, int line, const std::string& message);

// Splits at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line);

}  // namespace kel::exchange
