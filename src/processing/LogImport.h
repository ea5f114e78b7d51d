#pragma once
// Reading a log written with "Save Log." back as uploads. The log holds,
// per upload, a "RAW received: " line with the request as received (its
// own header lines following it) and then a "JSON: " line with the
// document written for it, every line ended by CR LF. A Weather Underground
// GET is read from the record's first line; an Ecowitt POST from all of its
// lines, head and form body, as the receiver read it. The reader takes the
// bytes in pieces of any size and keeps at most one line (cut at
// MaxLogLine) and one pending request (its lines after the first bounded by
// MaxLoggedRequestBytes), so a log of any length is read in little memory;
// junk, cut-off records and stray lines are passed over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/HistoryRow.h"
#include "processing/StationUpload.h"

namespace processing {

struct LoggedUpload {
  bool readable = false; // false: a record without a usable time
  HistoryRow row;
};

inline constexpr std::size_t MaxLogLine = 64 * 1024;
// The most of a logged request's text kept. The receiver logs no request
// over MaxStationRequestBytes, but masking may lengthen a short credential
// to its placeholder, so twice that: a record that holds more is not one the
// receiver wrote.
inline constexpr std::size_t MaxLoggedRequestBytes = 2 * MaxStationRequestBytes;

class LogReader {
public:
  // |ecowittStationId|: the [Ecowitt] StationId setting, which names the
  // station of an upload in Ecowitt form as the receiver names it.
  explicit LogReader(std::wstring ecowittStationId = {});

  // Takes the next bytes of the log; complete records are appended to
  // |out|.
  void Feed(std::string_view bytes, std::vector<LoggedUpload>& out);
  // The end of the log: a last line without its line end and a request
  // without its JSON line still count.
  void Finish(std::vector<LoggedUpload>& out);

private:
  void Line(std::string_view line, std::vector<LoggedUpload>& out);
  void FlushRequest(std::vector<LoggedUpload>& out);
  // The readings of the pending request; nothing when it is an Ecowitt POST
  // that cannot be known to be whole (see LogImport.cpp).
  std::optional<RawReadings> RequestReadings(bool jsonFollows) const;

  std::wstring ecowittStationId_;
  std::string line_;
  bool lineCut_ = false;
  // The first line of a request whose JSON line has not come yet.
  std::optional<std::string> request_;
  // Its lines after the first, each after a CR LF; and whether there were
  // more than MaxLoggedRequestBytes of them.
  std::string requestRest_;
  bool requestCut_ = false;
};

// The time of one logged upload: from the JSON document's "updated",
// "day", "month" and "year" in the machine's local time zone (TZ applies),
// else from the request's dateutc (UTC). Nothing when neither is usable.
std::optional<std::int64_t> LoggedUploadTime(const RawReadings& request, std::string_view json);

// The members of a JSON line as the receiver writes it: {  "name" : "value", ... }.
RawReadings LoggedJsonMembers(std::string_view json);

// The request as a "RAW received: " record holds it: where a line after its
// first holds "RAW received: " or "JSON: " (a header line a station, or
// anyone on its network, sent), a blank goes before the colon, so that
// reading the log back never takes that line for a record of its own. The
// first line, read back as the request, and any other text are kept as they
// are.
std::wstring LoggedRequestText(std::wstring_view request);

} // namespace processing
