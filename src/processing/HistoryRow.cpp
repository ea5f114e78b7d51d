#include "processing/HistoryRow.h"

#include <cmath>

#include "processing/EcowittForm.h"
#include "processing/StationText.h"

namespace processing {

std::string HistoryStationId(const RawReadings& readings, std::wstring_view ecowittStationId) {
  return TruncateUtf8(ToUtf8(PercentDecode(StationIdOf(readings, ecowittStationId))), 64);
}

std::int64_t ToStored(double value) { return static_cast<std::int64_t>(std::llround(value * HistoryScale)); }

double FromStoredReal(double stored) { return stored / HistoryScale; }

HistoryRow MakeHistoryRow(const RawReadings& readings, std::int64_t receivedAt, std::wstring_view ecowittStationId) {
  HistoryRow row;
  row.time = receivedAt;
  row.station = HistoryStationId(readings, ecowittStationId);
  row.values = MetricReadingValues(readings);
  // Values beyond what a reading can be (a station sending 1e300) cannot be
  // kept as hundredths; they count as not sent.
  for (std::optional<double>& v : row.values)
    if (v && std::fabs(*v) > 1e12)
      v.reset();
  return row;
}

} // namespace processing
