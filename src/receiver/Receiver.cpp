#include "receiver/Receiver.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "processing/LogImport.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputFiles.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/RequestGatherer.h"
#include "processing/StationUpload.h"
#include "processing/TextCodec.h"
#include "processing/UploadTime.h"
#include "res/Strings.h"

namespace receiver {
namespace {

static_assert(processing::MaxStationRequestBytes == processing::RequestGatherer::MaxRequestBytes,
              "the processing knows the bound the link gathers requests within");

std::wstring FormatInt(const wchar_t* format, long long value) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], format, value);
  return text;
}

std::wstring FormatInts(const wchar_t* format, long long first, long long second) {
  wchar_t text[128];
  std::swprintf(text, sizeof text / sizeof text[0], format, first, second);
  return text;
}

// Inserts |suffix| before the extension of the path's file name; a file
// name without '.' gets it at the end (a '.' in a folder name is no
// extension).
std::wstring InsertPortSuffix(const std::wstring& path, const std::wstring& suffix) {
  const std::size_t nameStart = path.find_last_of(L"/\\");
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (nameStart != std::wstring::npos && dot < nameStart))
    return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

// RefreshSeconds * 1000 without overflow; the timer holds at most INT_MAX.
int RefreshPeriodMs(int refreshSeconds) {
  const std::int64_t ms = static_cast<std::int64_t>(refreshSeconds) * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

Receiver::Receiver(UploadSettingsSource& settings) : settings_(settings) {
  refreshTimer_.setTimerType(Qt::PreciseTimer);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    // Whatever arrived meanwhile, the countdown has served its purpose.
    refreshTimer_.stop();
    EndConnection();
  });
  connect(&listener_, &stationlink::StationListener::connectionArrived, this, [this] { ConnectionArrived(); });
}

Receiver::~Receiver() { EndConnection(); }

Receiver::Started Receiver::Start(int port, const std::wstring& outputPath) {
  ShowStatus(res::StatusStarting);
  Started started{port, outputPath};
  const stationlink::ListenOutcome outcome = listener_.Listen(port);
  if (outcome.offset == stationlink::PortsTried) {
    // Nothing listens: say so where the listening status would be, in its
    // language, and keep the port and the path as configured.
    ShowStatus(FormatInts(res::StatusNoPortFormat, port, static_cast<long long>(port) + stationlink::PortsTried - 1) +
               (outcome.reason.empty() ? L"" : L": " + outcome.reason));
  } else {
    if (outcome.offset > 0) {
      started.port += outcome.offset;
      fallbackPort_ = started.port;
      started.outputPath = InsertPortSuffix(outputPath, FormatInt(res::PortSuffixFormat, started.port));
    }
    ShowStatus(FormatInt(res::StatusListeningFormat, started.port));
  }
  // A save cut short (a kill, a power cut) leaves its temporary file; the
  // port suffix is in the path by now.
  processing::RemoveInterruptedSaves(files_, started.outputPath);
  return started;
}

void Receiver::AddSink(std::unique_ptr<outbound::UploadSink> sink) { sinks_.push_back(std::move(sink)); }

void Receiver::StopAccepting() { listener_.Close(); }

void Receiver::Finish() {
  // A request the station has only partly sent is all it will send now.
  if (connection_ != nullptr)
    connection_->TakeUnfinishedRequest();
  refreshTimer_.stop();
  EndConnection();
}

void Receiver::ShowStatus(const std::wstring& text) {
  // Repeated on standard error for a user without a window.
  platform::PrintError(text);
  emit statusChanged(text);
}

void Receiver::ConnectionArrived() {
  std::unique_ptr<stationlink::StationConnection> connection = listener_.TakeConnection();
  // Only one connection is tracked. A station opens a new connection for
  // every upload, so the earlier one is finished with: close it rather than
  // leave it unowned, and stop its countdown, which must not cut the new
  // connection short before its own upload.
  EndConnection();
  refreshTimer_.stop();
  connection_ = std::move(connection);
  stationlink::StationConnection* tracked = connection_.get();
  connect(tracked, &stationlink::StationConnection::requestReady, this,
          [this, tracked](const std::string& request) { HandleRequest(*tracked, request); });
  if (tracked->IsOpen())
    ShowStatus(res::StatusConnected + tracked->LocalAddress());
}

void Receiver::EndConnection() {
  if (connection_ == nullptr)
    return;
  // No connection is tracked any more before the object goes, for anything
  // the close might reach.
  const std::unique_ptr<stationlink::StationConnection> connection = std::move(connection_);
  connection->Close();
}

void Receiver::HandleRequest(stationlink::StationConnection& connection, const std::string& request) {
  // An error that escapes the handling of one upload must not end a program
  // that people leave running for years: that upload goes unanswered, the
  // rest goes on.
  try {
    Receive(connection, request);
  } catch (const processing::TimeConversionError& e) {
    char code[16];
    const auto end =
        std::to_chars(code, code + sizeof code, static_cast<unsigned long>(e.Code()) & 0xFFFFFFFFul, 16).ptr;
    platform::PrintError(L"Vantrel: upload not answered: the clock could not be converted to local time (error 0x" +
                         processing::WidenLatin1(std::string_view(code, static_cast<std::size_t>(end - code))) + L")");
  } catch (const std::exception& e) {
    platform::PrintError(L"Vantrel: upload not answered (receive): " + processing::Utf8ToWide(e.what()));
  }
}

void Receiver::Receive(stationlink::StationConnection& connection, const std::string& request) {
  const std::weak_ptr<const void> alive = connection.Watch();

  // Logging, the path and the refresh time as they stand now.
  const UploadSettings settings = settings_.SettingsForUpload();

  const std::wstring uploadText = processing::WidenLatin1(processing::UpToFirstZero(request));
  // Its pairs, and the text shown and logged, where the station's
  // credentials are masked.
  processing::StationUpload upload = processing::ReadStationUpload(uploadText, request.size());
  // A request that did not arrive whole is shown and answered, but nothing
  // is written from it.
  const bool whole = upload.refusal.empty();
  if (!whole)
    platform::PrintError(upload.refusal);

  if (settings.saveLog && whole)
    processing::AppendLogLine(files_, settings.outputPath,
                              L"RAW received: " + processing::LoggedRequestText(upload.shownText) + L"\n");
  emit requestReceived(upload.shownText);

  std::optional<Processed> processed;
  if (whole)
    processed = Process(std::move(upload.parsed), settings);

  emit uploadHandled();

  // The connection may have gone while a message box was open; only the one
  // that sent this upload gets its reply.
  if (!alive.expired() && connection_.get() == &connection) {
    connection.SendReply();
    const int period = RefreshPeriodMs(settings.refreshSeconds);
    if (period <= 0) {
      // No time to wait for another upload: the reply still goes out, the
      // socket layer delivers queued bytes before it shuts the connection.
      refreshTimer_.stop();
      EndConnection();
    } else {
      refreshTimer_.start(period);
    }
  }

  // Only now, with the station answered, do the integrations see it.
  if (processed && !sinks_.empty())
    Submit(uploadText, request.size(), std::move(*processed));
}

Receiver::Processed Receiver::Process(processing::ParsedUpload parsed, const UploadSettings& settings) {
  // 1. The pairs the station sent, their credentials already masked.
  emit pairsParsed(parsed.listLines);
  const processing::RawReadings& readings = parsed.readings;

  // 2. The record, with every time text of the upload from one clock
  //    reading. A clock that cannot be converted stops the upload here.
  //    Converted to local time once: the zone is read once per upload.
  const std::int64_t uploadTime = platform::CurrentTime();
  if (correct_)
    correct_(parsed.readings, uploadTime);
  const std::tm local = processing::LocalTime(uploadTime);
  processing::BuildOutputRecord(readings, local, record_);

  // 3. The files. JSON and CSV are finished only after the readings are
  //    shown.
  const std::wstring csv = processing::BuildCsvRecord(readings, local);
  const std::wstring json = processing::BuildJsonDocument(record_);
  processing::PendingOutputs outputs =
      processing::WriteOutputFiles(files_, settings.outputPath, settings.saveLog, json, csv);

  // 4. The readings, from the raw pairs.
  emit readingsReady(readings);

  outputs.Close(); // the CSV file first, then the JSON file
  return {std::move(parsed.readings), uploadTime};
}

void Receiver::Submit(const std::wstring& uploadText, std::size_t requestBytes, Processed processed) {
  outbound::Upload upload;
  // Widened one byte to one character, so narrowing gives the bytes back.
  // Without a '?' the parser reads pairs from the start of the text; the
  // integrations get no query then, only those readings.
  if (uploadText.find(L'?') != std::wstring::npos)
    upload.query = processing::NarrowLatin1(processing::ExtractQuery(uploadText));
  upload.readings = std::move(processed.readings);
  upload.receivedAt = processed.uploadTime;
  upload.requestBytes = requestBytes;
  for (const std::unique_ptr<outbound::UploadSink>& sink : sinks_) {
    // One integration's fault must not keep the upload from the others.
    try {
      sink->Submit(upload);
    } catch (const std::exception& e) {
      platform::PrintError(res::SinkFailedLine + processing::Utf8ToWide(e.what()));
    }
  }
}

} // namespace receiver
