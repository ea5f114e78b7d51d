#pragma once
// Corrections and checks bound to the table of readings, applied to one
// upload's pairs: what the history, the page and MQTT read from the pairs is
// then the corrected, checked value, and a value left out is not there for
// them at all, while the pairs the station sent stay for the lists and the
// log.

#include <cstdint>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Dictionary.h"
#include "processing/QualityCheck.h"

namespace processing {

// The table of readings as the checks see it, in its order.
std::span<const CheckedReading> QualityTable();

class UploadQuality {
public:
  explicit UploadQuality(QualityRules rules);

  // Corrects and checks the metric readings of |readings| in place: the
  // parameter a corrected reading comes from holds its corrected value (in
  // the station's unit, which the consumers convert as before), the
  // parameter of one left out is removed and the reading added to
  // |leftOut|. Dew point and wind chill that Vantrel computed for an upload
  // in Ecowitt form are computed again from the corrected inputs; feels
  // like and heat index are computed by every consumer from the corrected
  // temperature and humidity anyway. With no correction and every value
  // inside its range nothing is touched.
  void Apply(RawReadings& readings, std::int64_t time, std::string_view station, std::vector<LeftOutReading>& leftOut);

  const QualityRules& Rules() const { return check_.Rules(); }

private:
  QualityCheck check_;
};

} // namespace processing
