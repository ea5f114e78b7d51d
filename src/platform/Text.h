#pragma once
// Conversions between received bytes and program text.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One byte becomes one character (Latin-1), so what is written back out is
// byte for byte what came in.
std::wstring WidenLatin1(std::string_view bytes);
// Characters above 0xFF become '?'.
std::string NarrowLatin1(std::wstring_view text);
// The same into |out|, which has room for text.size() bytes.
void NarrowLatin1Into(std::wstring_view text, char* out);

} // namespace platform
