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

std::string DecodedStationText(const RawReadings& readings, const wchar_t* name, std::size_t maxBytes) {
  auto it = readings.find(name);
  if (it == readings.end())
    return std::string();
  return TruncateUtf8(ToUtf8(PercentDecode(it->second)), maxBytes);
}

} // namespace processing
