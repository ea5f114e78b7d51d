#include "platform/Text.h"

#include <cstdint>

namespace platform {

std::wstring WidenLatin1(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (const char byte : bytes)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return text;
}

std::string NarrowLatin1(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    // wchar_t is signed on some systems: a negative value is no Latin-1
    // character either.
    const auto code = static_cast<std::uint32_t>(c);
    bytes.push_back(code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '?');
  }
  return bytes;
}

} // namespace platform
