#pragma once

// Numbers in text formats: a point as the decimal mark and no grouping, whatever the
// user's locale. Everything here goes through std::to_chars / std::from_chars, which
// never consult a locale.

#include "base/complex.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// Fixed-point text with exactly `decimals` places. A value that rounds to zero is written
// without a sign; a value that is not finite is written as zero so that the text stays
// readable.
void AppendFixed(std::string& out, Extended v, int decimals);
std::string FormatFixed(Extended v, int decimals);
void AppendInteger(std::string& out, long long v);
std::string FormatInteger(long long v);

// Strict parsers: the whole text must be the number (an optional sign, then digits; a
// decimal may have a fraction and an exponent). "nan" and "inf" parse as such; callers
// decide whether they accept them. False for anything else, including an empty text.
bool ParseDecimal(std::string_view text, Extended& value);
bool ParseInteger(std::string_view text, long long& value);
// A decimal whose mark may be "." or ",": the first of the two that the text contains.
bool ParseDecimalToken(std::string_view text, Extended& value);

// The text without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

} // namespace kel
