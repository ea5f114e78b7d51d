#include "platform/Text.h"

#include <cstdint>

namespace platform {

// Both conversions size the result once and fill it in a plain indexed
// loop, which the compiler turns into a few vector instructions per block
// instead of a capacity check per character.

std::wstring WidenLatin1(std::string_view bytes) {
  std::wstring text(bytes.size(), L'\0');
  wchar_t* const out = text.data();
  const char* const in = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(in[i]));
  return text;
}

std::string NarrowLatin1(std::wstring_view text) {
  std::string bytes(text.size(), '\0');
  NarrowLatin1Into(text, bytes.data());
  return bytes;
}

void NarrowLatin1Into(std::wstring_view text, char* out) {
  const wchar_t* const in = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // wchar_t is signed on some systems: a negative value is no Latin-1
    // character either.
    const auto code = static_cast<std::uint32_t>(in[i]);
    out[i] = code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
  }
}

} // namespace platform
