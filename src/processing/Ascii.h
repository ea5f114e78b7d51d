#pragma once
// Letter case and character classes of ASCII only. Parameter names, HTTP
// header names and number texts are ASCII; the C library's classification
// follows LC_CTYPE (which Qt sets from the user's environment) and differs
// between C runtimes, so the program never asks it about these characters.

namespace processing {

template <typename Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
constexpr bool IsAsciiUpper(Char c) {
  return c >= Char('A') && c <= Char('Z');
}

template <typename Char>
constexpr bool IsAsciiLower(Char c) {
  return c >= Char('a') && c <= Char('z');
}

template <typename Char>
constexpr bool IsAsciiAlnum(Char c) {
  return IsAsciiDigit(c) || IsAsciiUpper(c) || IsAsciiLower(c);
}

// Every other character, ASCII or not, stays as it is.
template <typename Char>
constexpr Char AsciiLower(Char c) {
  return IsAsciiUpper(c) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return IsAsciiLower(c) ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

} // namespace processing
