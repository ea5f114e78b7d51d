#pragma once
// The program's text conversions, in one place. Program text (messages,
// paths, settings) is wide; what goes to a file, a socket or a library is
// bytes. Paths and messages travel as UTF-8 between the layers, and every
// one of them is widened here, so "/home/josé" prints as written; the
// station's own bytes are Latin-1, one byte one character, so what is
// written back out is byte for byte what came in.

#include <cstddef>
#include <string>
#include <string_view>

namespace processing {

// Wide text as UTF-8 (UTF-16 surrogate pairs joined where wchar_t is 16
// bits; anything unpaired becomes U+FFFD).
std::string WideToUtf8(std::wstring_view text);

// UTF-8 as wide text. Bytes that are not valid UTF-8 as a whole are taken
// one by one as Latin-1, as ToUtf8 takes them: a message is never lost to
// one odd byte in a path.
std::wstring Utf8ToWide(std::string_view bytes);

// One byte becomes one character (Latin-1).
std::wstring WidenLatin1(std::string_view bytes);
// Characters above 0xFF become '?'.
std::string NarrowLatin1(std::wstring_view text);
// The same into |out|, which has room for text.size() bytes.
void NarrowLatin1Into(std::wstring_view text, char* out);

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view s);

// A text that is valid UTF-8 as a whole is kept; any other is taken byte by
// byte as Latin-1, the way the receiver shows received text elsewhere.
std::string ToUtf8(const std::string& bytes);

// Cuts at a character boundary.
std::string TruncateUtf8(std::string s, std::size_t maxBytes);

} // namespace processing
