#include "outbound/InfluxWriter.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "platform/HttpClient.h"
#include "processing/HistoryRow.h"
#include "processing/HttpAnswer.h"
#include "processing/InfluxWrite.h"

namespace outbound {

namespace {

constexpr const char* SinkName = "influx"; // as /metrics counts its failures

std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class InfluxWriter : public UploadSink {
public:
  InfluxWriter(processing::InfluxTarget target, std::wstring ecowittStationId,
               const processing::InfluxQueueLimits& limits)
      : target_(std::move(target)), ecowittStationId_(std::move(ecowittStationId)), queue_(limits),
        noAnswer_(L"no answer within " + std::to_wstring((limits.answerMs + 999) / 1000) + L" s") {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Step(); });
  }

  void Submit(const Upload& upload) override {
    // The history's row: its station and its values (already checked by
    // the quality checks when they ran), so the fields are its columns.
    const processing::HistoryRow row =
        processing::MakeHistoryRow(upload.readings, upload.receivedAt, ecowittStationId_);
    if (auto line = queue_.Add(processing::InfluxPoint(row.station, row.values, row.time), Now()))
      platform::PrintError(*line);
    Arm();
  }

private:
  // Whatever is due now: an answer that did not come, a batch to send.
  void Step() {
    const std::int64_t now = Now();
    if (queue_.Overdue(now)) {
      client_.reset();
      platform::CountSinkFailure(SinkName);
      Print(queue_.Finished({processing::InfluxVerdict::Failed, noAnswer_}, now));
    }
    if (std::optional<std::string> body = queue_.TakeBatch(now))
      Send(std::move(*body));
    Arm();
  }

  void Send(std::string body) {
    reader_ = processing::HttpAnswerReader();
    client_ = std::make_unique<platform::HttpClient>(platform::HttpClient::Handlers{
        [this](std::string_view bytes) { Progress(reader_.Feed(bytes)); }, [this] { Progress(reader_.Closed()); },
        [this](const std::wstring& reason) {
          End({processing::InfluxVerdict::Failed, reason});
        }});
    client_->Send(target_.host, target_.port, target_.tls, processing::BuildInfluxRequest(target_, std::move(body)));
  }

  void Progress(processing::HttpAnswerReader::State state) {
    using State = processing::HttpAnswerReader::State;
    if (state == State::NeedMore)
      return;
    if (state == State::Failed)
      End({processing::InfluxVerdict::Failed, reader_.Failure()});
    else
      End(processing::JudgeInfluxAnswer(reader_.Status(), reader_.ReasonPhrase(), reader_.BodyStart()));
  }

  // Called from the client's handler, which may destroy its client; the
  // next batch (a catch-up after an outage) may go at once.
  void End(const processing::InfluxAnswer& answer) {
    client_.reset();
    // Each batch not written counts once, whatever becomes of its points.
    if (answer.verdict != processing::InfluxVerdict::Written)
      platform::CountSinkFailure(SinkName);
    Print(queue_.Finished(answer, Now()));
    Step();
  }

  static void Print(const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines)
      platform::PrintError(line);
  }

  // One timer for the next deadline, stopped while nothing waits, so an
  // idle receiver takes no wake-ups from InfluxDB.
  void Arm() {
    const std::optional<std::int64_t> due = queue_.NextDeadline();
    if (!due) {
      timer_.stop();
      return;
    }
    const std::int64_t wait = *due - Now();
    timer_.start(wait < 0 ? 0 : static_cast<int>(wait));
  }

  processing::InfluxTarget target_;
  std::wstring ecowittStationId_;
  processing::InfluxQueue queue_;
  std::wstring noAnswer_;
  std::unique_ptr<platform::HttpClient> client_;
  processing::HttpAnswerReader reader_;
  QTimer timer_;
};

} // namespace

std::unique_ptr<UploadSink> MakeInfluxWriter(const processing::InfluxEntries& settings,
                                             const processing::EcowittEntries& ecowitt,
                                             const processing::InfluxQueueLimits& limits) {
  processing::InfluxTargetChoice choice = processing::ChooseInfluxTarget(settings);
  if (!choice.problem.empty())
    platform::PrintError(choice.problem);
  if (!choice.target)
    return nullptr;
  platform::DeclareSink(SinkName);
  return std::make_unique<InfluxWriter>(std::move(*choice.target), ecowitt.stationId, limits);
}

} // namespace outbound
