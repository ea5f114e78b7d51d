#pragma once
// Writing the readings to InfluxDB: where the [Influx] section says to
// write, the point of an upload in line protocol, the request that carries
// a batch of points and what the server's answer means for that batch.
// The queue that decides when a batch goes is InfluxQueue.h; the socket is
// outbound's.
//
// The two write APIs:
//   1.x  POST /write?db=DB&precision=s, the user and password as HTTP basic
//        authentication ("basic authentication with username and password"
//        or the u and p query parameters:
//        docs.influxdata.com/influxdb/v1/api/write/, which also reads
//        "Multiple points should be separated by newlines").
//   2.x  POST /api/v2/write?org=ORG&bucket=BUCKET&precision=s with
//        "Authorization: Token TOKEN" (docs.influxdata.com/influxdb/v2/api/write/:
//        org and bucket required, precision s for seconds).
// Basic authentication keeps the password out of the request line, which
// proxies and the server's own request log write down.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/Readings.h"
#include "processing/StartSettings.h"

namespace processing {

struct InfluxTarget {
  bool tls = false;
  std::string host; // name or address, IPv6 without its brackets
  int port = 0;
  // The request target of a write: "/write?db=weather&precision=s".
  std::string target;
  std::string hostField;     // the Host line's value
  std::string authorization; // the Authorization line's value; empty: none
  std::wstring name;         // "InfluxDB 1.x at http://nas:8086", for messages
};

// The target of [Influx], or nothing and the one line that says why the
// section is skipped. Nothing and no line when Url is empty: then nothing
// of InfluxDB runs.
struct InfluxTargetChoice {
  std::optional<InfluxTarget> target;
  std::wstring problem;
};
InfluxTargetChoice ChooseInfluxTarget(const InfluxEntries& entries);

// The request that writes |body| (points, one a line), made in |body|'s own
// buffer: a batch of 500 points is some 100 kB, not copied for its head.
std::string BuildInfluxRequest(const InfluxTarget& target, std::string body);

// The measurement every point is written to.
inline constexpr std::string_view InfluxMeasurement = "weather";

// An upload's point: "weather,station=KX1 temperature=21.4,humidity=56 1798027200",
// the fields named as the history's columns, in the table's order, each a
// float; a reading without a value is left out. Empty when the upload has
// no reading at all.
std::string InfluxPoint(std::string_view station, const ReadingValues& values, std::int64_t seconds);

// What the server's answer to a write means for its batch.
enum class InfluxVerdict {
  Written,   // 2xx: the batch is done
  Malformed, // the server says a point cannot be written: retrying cannot help, the batch is dropped
  Refused,   // 401/403: the credentials; the points are kept for when they are put right
  Failed,    // anything else (5xx, 404 of a database not made yet, no answer): kept and sent again
};
struct InfluxAnswer {
  InfluxVerdict verdict = InfluxVerdict::Failed;
  std::wstring reason; // for a message; empty for Written
};
// |body| is the start of the answer's body (the server's error text).
InfluxAnswer JudgeInfluxAnswer(int status, std::string_view reasonPhrase, std::string_view body);

// The export's CSV (HistoryCsvHeader, then HistoryCsvLine per row) as
// points in the form above: the header names the fields, each later line
// becomes one point. Lines that are not rows of the header's form give
// nothing.
class HistoryCsvToLineProtocol {
public:
  // One line of the CSV, its "\n" included or not; the point (with "\n")
  // or nothing (the header, an empty row, a line that is not a row).
  std::string Convert(std::string_view line);

private:
  bool haveHeader_ = false;
  std::vector<std::string> names_; // the field of each column after time and station
};

// RFC 4648 base 64, for basic authentication.
std::string Base64(std::string_view bytes);

} // namespace processing
