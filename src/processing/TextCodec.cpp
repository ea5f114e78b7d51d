#include "processing/TextCodec.h"

#include <cstdint>

namespace processing {

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    put(c);
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
  if (!IsValidUtf8(bytes))
    return WidenLatin1(bytes);
  std::wstring out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t code = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= n; ++k)
      code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    i += n + 1;
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
      if (code >= 0x10000) {
        code -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(code));
  }
  return out;
}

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

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if ((c >> 4) == 0xE)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (i + n >= s.size() && n > 0)
      return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    // The second byte also rules out the overlong forms, the UTF-16
    // surrogates (U+D800 to U+DFFF) and anything beyond U+10FFFF: readers
    // of strict UTF-8 (JSON parsers, Home Assistant) refuse them.
    if (n > 0) {
      const unsigned char second = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
          (c == 0xF4 && second > 0x8F))
        return false;
    }
    i += n + 1;
  }
  return true;
}

std::string ToUtf8(const std::string& bytes) {
  if (IsValidUtf8(bytes))
    return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string TruncateUtf8(std::string s, std::size_t maxBytes) {
  if (s.size() <= maxBytes)
    return s;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  s.resize(cut);
  return s;
}

} // namespace processing
