#pragma once
// Uploads in the form of the Ecowitt protocol (a form body POSTed to
// /data/report/) and of the Ambient Weather custom server (the same names in
// a GET query): a gateway identified by its PASSKEY rather than by a Weather
// Underground ID, with its own names for some readings. The files, the panel
// and the integrations know the Weather Underground names, so such an upload
// also gets those names, and the dew point and wind chill it does not send.

#include <optional>
#include <string>
#include <string_view>

#include "processing/Dictionary.h"

namespace processing {

// True when |pairs| hold a PASSKEY and no ID, either name in any letter
// case (as the masking matches them).
bool IsEcowittForm(const RawReadings& pairs);

// For an upload in Ecowitt form: under every Weather Underground name the
// upload lacks, the value of the maker's name for the same reading (a name
// the station sent itself always wins), then "dewptf" and "windchillf" when
// the upload lacks them. A rain gauge's names come before a piezo sensor's,
// so a piezo name only fills what is still absent.
void AddWeatherUndergroundNames(RawReadings& readings);

// The dew point (Magnus, a = 17.625, b = 243.04 °C) in °F of air at
// |temperatureF| and |humidity| percent; nothing for a humidity outside
// (0, 100] or a result that is not finite.
std::optional<double> DewPointF(double temperatureF, double humidity);
// The wind chill of the 2001 North American formula in °F when
// |temperatureF| <= 50 and |windSpeedMph| >= 3, else |temperatureF|.
double WindChillF(double temperatureF, double windSpeedMph);

// The station an upload came from, as MQTT topics and the history name it:
// for an upload in Ecowitt form |ecowittStationId| (the [Ecowitt] StationId
// setting) when not empty, else its "model" value when not empty, else
// "ecowitt"; for any other upload its "ID" value, empty without one. The
// text is as sent, not yet made safe for any particular use.
std::wstring StationIdOf(const RawReadings& readings, std::wstring_view ecowittStationId);

} // namespace processing
