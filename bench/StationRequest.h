#pragma once
// One ordinary upload as a station sends it, for the benchmarks and the
// load client: some twenty readings, the credentials, the usual head lines.

namespace bench {

inline constexpr const char* StationRequest =
    "GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=XXXX&tempf=71.6&humidity=45"
    "&dewptf=49.1&windchillf=71.6&winddir=225&windspeedmph=3.4&windgustmph=5.8&rainin=0.00"
    "&dailyrainin=0.12&weeklyrainin=0.40&monthlyrainin=1.37&yearlyrainin=10.22&solarradiation=512.3"
    "&UV=4&indoortempf=72.1&indoorhumidity=40&baromin=29.92&dateutc=2020-07-15%2010:10:40"
    "&softwaretype=bench&action=updateraw&realtime=1&rtfreq=5 HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

} // namespace bench
