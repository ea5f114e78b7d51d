#pragma once
// Letter case of ASCII letters only. Parameter names, number words and HTTP
// header names are ASCII, and the C library's case functions follow the
// locale (and differ between C runtimes), so the program folds case here.

#include <algorithm>
#include <string>
#include <string_view>

namespace processing {

// 'A' to 'Z' become 'a' to 'z'; every other character stays as it is.
template <typename Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// Equal when equal after AsciiLower, character by character.
template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return AsciiLower(x) == AsciiLower(y); });
}

// |text| with AsciiLower applied to every character.
inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
}

// The value of a hexadecimal digit, in either case; -1 for any other
// character.
template <typename Char>
constexpr int HexDigitValue(Char c) {
  if (c >= Char('0') && c <= Char('9'))
    return static_cast<int>(c - Char('0'));
  if (c >= Char('a') && c <= Char('f'))
    return static_cast<int>(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F'))
    return static_cast<int>(c - Char('A')) + 10;
  return -1;
}

template <typename Char>
constexpr bool IsAsciiAlnum(Char c) {
  return (c >= Char('0') && c <= Char('9')) || (AsciiLower(c) >= Char('a') && AsciiLower(c) <= Char('z'));
}

} // namespace processing
