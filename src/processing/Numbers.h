#pragma once
// Number conversions that ignore the user's locale: '.' is always the
// decimal point.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace processing {

// As the C library's wcstod in the "C" locale: leading white space skipped,
// the longest leading decimal (or hexadecimal, inf, nan) number read, 0 when
// the text does not begin with a number; out-of-range values give +-HUGE_VAL
// or a value towards zero as wcstod does.
double ParseNumber(std::wstring_view text);

// As "%.1f" in the "C" locale (fixed, one decimal, halfway cases as printf).
std::wstring FormatOneDecimal(double value);
// The same into |buffer|, for a caller that copies it on at once.
constexpr std::size_t OneDecimalCapacity = 330;
using OneDecimalBuffer = std::array<wchar_t, OneDecimalCapacity>;
std::wstring_view FormatOneDecimal(double value, OneDecimalBuffer& buffer);

// Fixed with at most |decimals| decimals (0 to 17), the zeros after the
// last digit that counts dropped, never "-0": "21.4", "56", "0". Empty only
// for a value no fixed text can hold (not finite).
std::string TrimmedFixed(double value, int decimals);

// True for a non-empty text of ASCII digits only: no sign, no space, as a
// date's parts or a count in a query must be.
bool AllDigits(std::string_view text);

} // namespace processing
