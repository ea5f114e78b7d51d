#include "outbound/Forwarder.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "platform/HttpClient.h"
#include "processing/EcowittForm.h"
#include "processing/ForwardScheduler.h"
#include "processing/HttpAnswer.h"
#include "processing/TextCodec.h"

namespace outbound {

namespace {

// "forward http://192.0.2.7:8080/wx": the target as the failures count it.
std::string ForwardSinkName(const processing::ForwardTarget& target) {
  return "forward " + processing::WideToUtf8(target.name);
}

// Milliseconds of a clock that never goes back, for the deadlines.
std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Each request over its own connection, its answer read as it comes.
class HttpForwardTransport : public processing::ForwardTransport {
public:
  using Done = std::function<void(processing::ForwardRequestId, const processing::ForwardOutcome&)>;
  explicit HttpForwardTransport(Done done) : done_(std::move(done)) {}

  void Start(processing::ForwardRequestId id, const processing::ForwardTarget& target, std::string request) override {
    Request& r = requests_[id];
    r.sink = ForwardSinkName(target);
    r.client = std::make_unique<platform::HttpClient>(platform::HttpClient::Handlers{
        [this, id](std::string_view bytes) { Progress(id, Find(id).reader.Feed(bytes)); },
        [this, id] { Progress(id, Find(id).reader.Closed()); },
        [this, id](const std::wstring& reason) { End(id, processing::ForwardOutcome{reason, 0}); }});
    r.client->Send(target.host, target.port, target.tls, std::move(request));
  }

  // Only a request given up (no answer in time, or the end of the run).
  void Cancel(processing::ForwardRequestId id) override {
    const auto it = requests_.find(id);
    if (it == requests_.end())
      return;
    platform::CountSinkFailure(it->second.sink);
    requests_.erase(it);
  }

private:
  struct Request {
    std::unique_ptr<platform::HttpClient> client;
    processing::HttpAnswerReader reader;
    std::string sink; // how the failures count it
  };

  Request& Find(processing::ForwardRequestId id) { return requests_.at(id); }

  void Progress(processing::ForwardRequestId id, processing::HttpAnswerReader::State state) {
    using State = processing::HttpAnswerReader::State;
    // |reader| refers into the entry that End erases, so whatever the scheduler is to learn goes
    // into |outcome| first.
    const processing::HttpAnswerReader& reader = Find(id).reader;
    if (state == State::NeedMore)
      return;
    processing::ForwardOutcome outcome;
    if (state == State::Failed) {
      outcome.failure = reader.Failure();
    } else {
      outcome.status = reader.Status();
      outcome.failure = processing::JudgeAnswer(reader.Status(), reader.ReasonPhrase(), reader.BodyFirstLine());
    }
    End(id, outcome);
  }

  // Drops the connection (the answer is all we wanted), then tells the
  // scheduler, which may start the next request at once.
  void End(processing::ForwardRequestId id, const processing::ForwardOutcome& outcome) {
    if (outcome.failure)
      platform::CountSinkFailure(Find(id).sink);
    requests_.erase(id);
    done_(id, outcome);
  }

  Done done_;
  std::map<processing::ForwardRequestId, Request> requests_;
};

class Forwarder : public UploadSink {
public:
  // The scheduler is built with a reference to transport_, which must therefore stay declared
  // before it. The callback given to the transport uses scheduler_ before that is constructed in
  // the text, but runs only when a request ends.
  Forwarder(std::vector<processing::ForwardTarget> targets, bool verbose)
      : transport_([this](processing::ForwardRequestId id, const processing::ForwardOutcome& outcome) {
          scheduler_.Finished(id, outcome, Now());
          ArmDeadline();
        }),
        scheduler_(std::move(targets), transport_, [](const std::wstring& line) { platform::PrintError(line); },
                   verbose) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&deadline_, &QTimer::timeout, &deadline_, [this] {
      scheduler_.Tick(Now());
      ArmDeadline();
    });
  }

  void Submit(const Upload& upload) override {
    // An upload in Ecowitt form carries no Weather Underground ID or key,
    // and its gateway uploads to its own services itself.
    if (upload.query.empty() || processing::IsEcowittForm(upload.readings))
      return;
    scheduler_.Submit(upload.query, Now());
    ArmDeadline();
  }

private:
  // One timer for the earliest deadline, stopped while nothing is in
  // flight, so an idle receiver takes no wake-ups from forwarding.
  void ArmDeadline() {
    const std::optional<std::int64_t> due = scheduler_.NextDeadline();
    if (!due) {
      deadline_.stop();
      return;
    }
    // A deadline already past gives a negative wait, which QTimer does not take: due at 5000 with
    // the clock at 5200 is -200, started as 0, so the tick comes on the next pass of the event
    // loop.
    const std::int64_t wait = *due - Now();
    deadline_.start(wait < 0 ? 0 : static_cast<int>(wait));
  }

  HttpForwardTransport transport_;
  processing::ForwardScheduler scheduler_;
  QTimer deadline_;
};

} // namespace

std::unique_ptr<UploadSink> MakeForwarder(const std::wstring& targets, bool verbose) {
  processing::ForwardTargetList list = processing::ParseForwardTargets(targets);
  for (const std::wstring& problem : list.problems)
    platform::PrintError(problem);
  if (list.targets.empty())
    return nullptr;
  for (const processing::ForwardTarget& target : list.targets) {
    platform::DeclareSink(ForwardSinkName(target));
    if (verbose)
      platform::PrintError(L"Forward: each upload goes on to " + target.name);
  }
  return std::make_unique<Forwarder>(std::move(list.targets), verbose);
}

std::unique_ptr<UploadSink> MakeForwarder(const processing::ForwardEntries& settings) {
  return MakeForwarder(settings.targets, settings.verbose);
}

} // namespace outbound
