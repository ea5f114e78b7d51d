#include "processing/HistoryRow.h"

#include <cmath>

namespace processing {

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  return -1;
}

bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >> 4) == 0xE ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 9;
    if (n == 9 || (n > 0 && i + n >= s.size()))
      return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += n + 1;
  }
  return true;
}

} // namespace

std::string HistoryStationId(const RawReadings& readings) {
  auto it = readings.find(L"ID");
  if (it == readings.end())
    return std::string();
  const std::wstring& text = it->second;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == L'+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
  }
  std::string out;
  if (IsUtf8(bytes)) {
    out = std::move(bytes);
  } else {
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  }
  if (out.size() > 64) {
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
  }
  return out;
}

std::int64_t ToStored(double value) { return static_cast<std::int64_t>(std::llround(value * HistoryScale)); }

double FromStoredReal(double stored) { return stored / HistoryScale; }

HistoryRow MakeHistoryRow(const RawReadings& readings, std::int64_t receivedAt) {
  HistoryRow row;
  row.time = receivedAt;
  row.station = HistoryStationId(readings);
  row.values = MetricReadingValues(readings);
  // Values beyond what a reading can be (a station sending 1e300) cannot be
  // kept as hundredths; they count as not sent.
  for (std::optional<double>& v : row.values)
    if (v && std::fabs(*v) > 1e12)
      v.reset();
  return row;
}

} // namespace processing
