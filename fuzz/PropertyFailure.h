#pragma once
// How a fuzz target reports a property that does not hold for an input
// read as a station's text (one character per byte): the property, then the
// text with every character outside printable ASCII written as \x{..}, then
// an abort, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] inline void FailOnText(const char* target, const char* what, std::wstring_view text) {
  std::fprintf(stderr, "%s property failed: %s\n  in: ", target, what);
  for (const wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F)
      std::fputc(static_cast<int>(c), stderr);
    else
      std::fprintf(stderr, "\\x{%lx}", static_cast<unsigned long>(c));
  }
  std::fputc('\n', stderr);
  std::abort();
}
