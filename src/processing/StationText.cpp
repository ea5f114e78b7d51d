#include "processing/StationText.h"

#include "processing/AsciiCase.h"

namespace processing {

std::string PercentDecode(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    const int high = c == L'%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == L'+') {
      out.push_back(' ');
    } else {
      out.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
  }
  return out;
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

std::string DecodedStationText(const RawReadings& readings, const wchar_t* name, std::size_t maxBytes) {
  auto it = readings.find(name);
  if (it == readings.end())
    return std::string();
  return TruncateUtf8(ToUtf8(PercentDecode(it->second)), maxBytes);
}

} // namespace processing
