// One upload gathered on the station connection: the raw list and log,
// processing, the reply, the refresh timer and the outbound integrations.

#include <climits>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/Console.h"
#include "platform/QtStrings.h"
#include "processing/LogImport.h"
#include "processing/OutputFiles.h"
#include "processing/QueryParser.h"
#include "processing/RequestGatherer.h"
#include "processing/StationUpload.h"
#include "processing/TextCodec.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"

namespace {

constexpr int RawListLimit = 20;

static_assert(processing::MaxStationRequestBytes == processing::RequestGatherer::MaxRequestBytes,
              "the processing knows the bound the link gathers requests within");

// RefreshSeconds * 1000 without overflow; the timer holds at most INT_MAX.
int RefreshPeriodMs(int refreshSeconds) {
  const std::int64_t ms = static_cast<std::int64_t>(refreshSeconds) * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

void CVantrelDlg::ReceiveUpload(MyEchoSocket& connection, const std::string& request) {
  const std::weak_ptr<const void> alive = connection.Watch();

  // Logging, the path and the refresh time follow the controls as they stand.
  UpdateData(true);

  const std::wstring uploadText = processing::WidenLatin1(processing::UpToFirstZero(request));
  // Its pairs, and the text shown and logged, where the station's
  // credentials are masked.
  processing::StationUpload upload = processing::ReadStationUpload(uploadText, request.size());
  // A request that did not arrive whole is shown and answered, but nothing
  // is written from it.
  const bool whole = upload.refusal.empty();
  if (!whole)
    platform::PrintError(upload.refusal);

  if (RawList.rowCount() > RawListLimit)
    RawList.setStringList({});
  if (SaveLogFlag != 0 && whole)
    processing::AppendLogLine(Files, OutputPath,
                              L"RAW received: " + processing::LoggedRequestText(upload.shownText) + L"\n");
  RawList.insertSorted(platform::ToQString(upload.shownText));

  std::optional<ProcessedUpload> processed;
  if (whole)
    processed = ProcessUpload(std::move(upload.parsed));

  UpdateData(false);

  // The connection may have gone while a message box was open; only the one
  // that sent this upload gets its reply.
  if (!alive.expired() && StationSocket.get() == &connection) {
    connection.SendReply();
    const int period = RefreshPeriodMs(RefreshSeconds);
    if (period <= 0) {
      // No time to wait for another upload: the reply still goes out, the
      // socket layer delivers queued bytes before it shuts the connection.
      RefreshTimer.stop();
      EndStationConnection();
    } else {
      RefreshTimer.start(period);
    }
  }

  // Only now, with the station answered, do the integrations see it.
  if (processed && !UploadSinks.empty())
    SubmitUpload(uploadText, std::move(*processed));
}

void CVantrelDlg::SubmitUpload(const std::wstring& uploadText, ProcessedUpload processed) {
  outbound::Upload upload;
  // Widened one byte to one character, so narrowing gives the bytes back.
  // Without a '?' the parser reads pairs from the start of the text; the
  // integrations get no query then, only those readings.
  if (uploadText.find(L'?') != std::wstring::npos)
    upload.query = processing::NarrowLatin1(processing::ExtractQuery(uploadText));
  upload.readings = std::move(processed.readings);
  upload.receivedAt = processed.uploadTime;
  for (const std::unique_ptr<outbound::UploadSink>& sink : UploadSinks) {
    // One integration's fault must not keep the upload from the others.
    try {
      sink->Submit(upload);
    } catch (const std::exception& e) {
      platform::PrintError(res::SinkFailedLine + processing::Utf8ToWide(e.what()));
    }
  }
}
