#pragma once
// Reading a log written with "Save Log." back as uploads. The log holds,
// per upload, a "RAW received: " line with the request as received (its
// own header lines following it) and then a "JSON: " line with the
// document written for it, every line ended by CR LF. The reader takes the
// bytes in pieces of any size and keeps at most one line (cut at
// MaxLogLine) and one pending request, so a log of any length is read in
// little memory; junk, cut-off records and stray lines are passed over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/HistoryRow.h"

namespace processing {

struct LoggedUpload {
  bool readable = false; // false: a record without a usable time
  HistoryRow row;
};

inline constexpr std::size_t MaxLogLine = 64 * 1024;

class LogReader {
public:
  // Takes the next bytes of the log; complete records are appended to
  // |out|.
  void Feed(std::string_view bytes, std::vector<LoggedUpload>& out);
  // The end of the log: a last line without its line end and a request
  // without its JSON line still count.
  void Finish(std::vector<LoggedUpload>& out);

private:
  void Line(std::string_view line, std::vector<LoggedUpload>& out);
  void FlushRequest(std::vector<LoggedUpload>& out);

  std::string line_;
  bool lineCut_ = false;
  // The first line of a request whose JSON line has not come yet.
  std::optional<std::string> request_;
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
