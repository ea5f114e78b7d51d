#include "outbound/Services.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "outbound/HistoryStore.h"
#include "platform/Console.h"
#include "platform/FailureCounts.h"
#include "platform/HttpClient.h"
#include "processing/AprsWeather.h"
#include "processing/HistoryRow.h"
#include "processing/HttpAnswer.h"
#include "processing/Readings.h"
#include "processing/SecretMask.h"
#include "processing/ServiceRequests.h"
#include "processing/ServiceSchedule.h"
#include "processing/TextCodec.h"

#ifndef VANTREL_PROJECT_VERSION
#define VANTREL_PROJECT_VERSION "0"
#endif

namespace outbound {

namespace {

using processing::ServiceKind;

constexpr const char* Version = VANTREL_PROJECT_VERSION;

// Milliseconds of a clock that never goes back, for the schedule.
std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t WallSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Every service's state, for the page; written by the sinks on the GUI
// thread, read by the page's threads.
class Board : public ServiceSinks {
public:
  std::size_t Add(std::wstring name) {
    std::lock_guard lock(mutex_);
    states_.push_back(ServiceState{std::move(name), {}, {}, {}, false});
    return states_.size() - 1;
  }
  void Set(std::size_t slot, const ServiceState& state) {
    std::lock_guard lock(mutex_);
    states_.at(slot) = state;
  }
  std::vector<ServiceState> States() const override {
    std::lock_guard lock(mutex_);
    return states_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<ServiceState> states_;
};

bool WantsRainWindows(ServiceKind kind) { return kind == ServiceKind::Cwop || kind == ServiceKind::OpenWeatherMap; }

using RainSamples = std::vector<std::pair<std::int64_t, double>>;

// How long a station's first upload waits for its rain from the history
// before it goes without (the windows then fill in as the read ends).
constexpr int RainHistoryWaitMs = 5000;
// A reader never waits long on the recorder's commits (WAL reads do not).
constexpr int RainHistoryBusyMs = 200;

// The day's rain totals of |station| kept in the store at |path| over
// [from, to); empty when the store cannot be read.
RainSamples ReadRainTotals(const std::string& path, const std::string& station, std::int64_t from, std::int64_t to,
                           std::size_t reading) {
  RainSamples samples;
  std::string error;
  std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, error, nullptr, RainHistoryBusyMs);
  if (!store)
    return samples;
  store->Uploads(
      station, from, to,
      [&](const processing::HistoryRow& row) {
        if (reading < row.values.size() && row.values[reading])
          samples.emplace_back(row.time, *row.values[reading]);
        return true;
      },
      error);
  return samples;
}

// What a read on another thread hands back: the sink it was for may be
// gone by then, so the answer goes through this, which the sink owns.
struct RainInbox {
  std::function<void(const std::string& station, const RainSamples& samples)> take;
};

class ServiceSink : public UploadSink {
public:
  ServiceSink(processing::ServiceConfig config, processing::StationPlace place, bool verbose,
              std::shared_ptr<Board> board, ServiceHistory history)
      : config_(std::move(config)), place_(std::move(place)), schedule_(config_.name, config_.intervalSeconds, verbose),
        board_(std::move(board)), slot_(board_->Add(config_.name)), rainTotal_(processing::ReadingIndex("rain_day")),
        sinkName_("service " + processing::WideToUtf8(config_.name)), history_(std::move(history)),
        inbox_(std::make_shared<RainInbox>()) {
    platform::DeclareSink(sinkName_);
    inbox_->take = [this](const std::string& station, const RainSamples& samples) { TakeRain(station, samples); };
    // ConfigureServices runs CWOP only with a place; without one the report
    // would have no position, so nothing is sent (Start fails it).
    if (config_.kind == ServiceKind::Cwop && place_.latitude && place_.longitude) {
      if (std::optional<std::string> position = processing::AprsPosition(*place_.latitude, *place_.longitude))
        position_ = *position;
    }
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Pump(); });
  }

  ~ServiceSink() override { Drop(); }

  void Submit(const Upload& upload) override {
    if (WantsRainWindows(config_.kind) && rainTotal_ < processing::ReadingTableSize) {
      latestStation_ = processing::HistoryStationId(upload.readings, history_.ecowittStationId);
      auto [rain, first] = rain_.try_emplace(latestStation_);
      if (first && history_.path)
        ReadRainHistory(latestStation_, upload.receivedAt);
      if (std::optional<double> total = processing::ReadingValue(processing::Readings()[rainTotal_], upload.readings))
        rain->second.windows.Add(upload.receivedAt, *total);
    }
    latest_ = upload.readings;
    latestAt_ = upload.receivedAt;
    schedule_.Offer(Now());
    // The request itself starts from the event loop, after the station's
    // reply and whatever else this upload is handed to.
    timer_.start(0);
  }

private:
  struct StationRain {
    processing::RainWindows windows;
    bool reading = false; // the history's uploads are being read
  };

  // The store is read on the thread pool: opening it and the query take
  // their time on a Raspberry Pi's card, and the station's reply, the
  // page and the other sinks go on meanwhile.
  void ReadRainHistory(const std::string& station, std::int64_t receivedAt) {
    StationRain& rain = rain_[station];
    rain.reading = true;
    const std::string path = history_.path();
    // One sample at or before the start of the day's window is needed to
    // count from; an hour more finds one for any upload interval.
    const std::int64_t from = receivedAt - processing::RainWindows::Day - processing::RainWindows::Hour;
    const std::size_t reading = rainTotal_;
    std::weak_ptr<RainInbox> inbox = inbox_;
    QThreadPool::globalInstance()->start([path, station, from, receivedAt, reading, inbox] {
      RainSamples samples = ReadRainTotals(path, station, from, receivedAt, reading);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [inbox, station, samples = std::move(samples)] {
            if (std::shared_ptr<RainInbox> alive = inbox.lock())
              alive->take(station, samples);
          },
          Qt::QueuedConnection);
    });
    QTimer::singleShot(RainHistoryWaitMs, &timer_, [this, station] {
      auto found = rain_.find(station);
      if (found != rain_.end() && found->second.reading) {
        found->second.reading = false;
        Pump();
      }
    });
  }

  void TakeRain(const std::string& station, const RainSamples& samples) {
    StationRain& rain = rain_[station];
    rain.windows.AddEarlier(samples);
    const bool waited = rain.reading;
    rain.reading = false;
    if (waited)
      Pump();
  }

  // The upload in hand waits for its station's rain from the history.
  bool WaitsForRain() const {
    auto found = rain_.find(latestStation_);
    return found != rain_.end() && found->second.reading;
  }

  void Print(const std::vector<std::wstring>& lines) {
    for (std::wstring line : lines) {
      // The service's own key never shows, whatever an answer echoes.
      const std::wstring key = processing::Utf8ToWide(config_.key);
      if (key.size() >= 3) {
        for (std::size_t at = line.find(key); at != std::wstring::npos; at = line.find(key, at))
          line.replace(at, key.size(), processing::SecretPlaceholder);
      }
      platform::PrintError(line);
    }
  }

  void Publish() {
    const processing::ServiceSchedule::Status& s = schedule_.CurrentStatus();
    // The schedule counts on the steady clock; the page wants wall time.
    auto wall = [](std::optional<std::int64_t> steadyMs) -> std::optional<std::int64_t> {
      if (!steadyMs)
        return std::nullopt;
      return WallSeconds() - (Now() - *steadyMs) / 1000;
    };
    board_->Set(slot_,
                ServiceState{config_.name, wall(s.lastTakenMs), wall(s.lastFailureMs), s.lastFailure, s.failing});
  }

  void Pump() {
    const std::int64_t now = Now();
    const bool wasInFlight = schedule_.InFlight();
    Print(schedule_.Tick(now));
    if (wasInFlight && !schedule_.InFlight()) {
      platform::CountSinkFailure(sinkName_);
      Drop(); // given up: no answer in time
      Publish();
    }
    if (schedule_.Due(now)) {
      if (WaitsForRain())
        return; // the read's end (or its bound) pumps again
      Start(now);
    }
    Arm();
  }

  void Arm() {
    const std::optional<std::int64_t> wake = schedule_.NextWakeMs();
    if (!wake) {
      timer_.stop();
      return;
    }
    const std::int64_t wait = *wake - Now();
    timer_.start(wait < 0 ? 0 : static_cast<int>(wait));
  }

  processing::ServiceObservation Observation() const {
    processing::ServiceObservation o;
    o.values = processing::AllReadingValues(latest_);
    o.receivedAt = latestAt_;
    if (WantsRainWindows(config_.kind)) {
      auto found = rain_.find(latestStation_);
      if (found != rain_.end()) {
        o.rainLastHour = found->second.windows.Over(latestAt_, processing::RainWindows::Hour);
        o.rainLast24Hours = found->second.windows.Over(latestAt_, processing::RainWindows::Day);
      }
    }
    return o;
  }

  std::string HttpRequest(const processing::ServiceObservation& o) const {
    using processing::BuildServiceRequest;
    using processing::WuFamily;
    const auto& a = config_.address;
    switch (config_.kind) {
    case ServiceKind::Wunderground:
      return BuildServiceRequest(a, "GET", "",
                                 WuFamilyQuery(WuFamily::Wunderground, config_.account, config_.key, o, Version));
    case ServiceKind::Windy:
      return BuildServiceRequest(a, "GET", "",
                                 WuFamilyQuery(WuFamily::Windy, config_.account, config_.key, o, Version));
    case ServiceKind::PWSweather:
      return BuildServiceRequest(a, "GET", "",
                                 WuFamilyQuery(WuFamily::PWSweather, config_.account, config_.key, o, Version));
    case ServiceKind::Wow:
      return BuildServiceRequest(a, "GET", "", WuFamilyQuery(WuFamily::Wow, config_.account, config_.key, o, Version));
    case ServiceKind::Awekas:
      return BuildServiceRequest(a, "GET", "",
                                 processing::AwekasQuery(config_.account, config_.key, place_, o, Version));
    case ServiceKind::Weathercloud:
      return BuildServiceRequest(a, "GET", processing::WeathercloudPath(config_.account, config_.key, o, Version), "");
    case ServiceKind::OpenWeatherMap:
      // "appid" in the query names the API key (openweathermap.org/stations:
      // "POST /data/3.0/measurements?appid={API key}").
      return BuildServiceRequest(a, "POST", "", "appid=" + processing::PercentEncoded(config_.key), "application/json",
                                 processing::OpenWeatherMapBody(config_.account, o));
    case ServiceKind::Cwop:
      break;
    }
    return {};
  }

  void Start(std::int64_t now) {
    const processing::ServiceObservation o = Observation();
    schedule_.Started(now);
    // ConfigureServices runs CWOP only with a place; without one the report
    // would have no position, so nothing is sent (Start fails it).
    if (config_.kind == ServiceKind::Cwop && place_.latitude && place_.longitude) {
      StartAprs(o);
      return;
    }
    reader_ = processing::HttpAnswerReader();
    http_ = std::make_unique<platform::HttpClient>(platform::HttpClient::Handlers{
        [this](std::string_view bytes) { Progress(reader_.Feed(bytes)); }, [this] { Progress(reader_.Closed()); },
        [this](const std::wstring& reason) { Fail(reason); }});
    http_->Send(config_.address.host, config_.address.port, config_.address.tls, HttpRequest(o));
  }

  void Progress(processing::HttpAnswerReader::State state) {
    using State = processing::HttpAnswerReader::State;
    if (state == State::NeedMore)
      return;
    if (state == State::Failed) {
      Fail(reader_.Failure());
      return;
    }
    processing::ServiceAnswer answer;
    answer.status = reader_.Status();
    answer.reasonPhrase = reader_.ReasonPhrase();
    answer.retryAfter = reader_.RetryAfter();
    answer.body = reader_.BodyStart();
    Finish(processing::JudgeServiceAnswer(config_.rule, answer));
  }

  void Finish(const processing::ServiceVerdict& verdict) {
    using Outcome = processing::ServiceVerdict::Outcome;
    // "Not yet" is the service's pace, not a failure.
    if (verdict.outcome == Outcome::Refused || verdict.outcome == Outcome::Failed)
      platform::CountSinkFailure(sinkName_);
    Drop();
    Print(schedule_.Finished(verdict, Now()));
    Publish();
    Arm();
  }

  void Fail(const std::wstring& reason) {
    platform::CountSinkFailure(sinkName_);
    Drop();
    Print(schedule_.Failed(reason, Now()));
    Publish();
    Arm();
  }

  // Ends a request or a connection in hand, from wherever it is: its
  // handlers are never called after this.
  void Drop() {
    http_.reset();
    if (aprs_) {
      QTcpSocket* socket = aprs_.release();
      socket->disconnect();
      socket->abort();
      socket->deleteLater();
    }
  }

  // APRS-IS: connect, wait for the server's banner, log in, wait for the
  // "# logresp" line, write the one packet and close (the CWOP guide:
  // "send your login line ... then send your data packet ... then
  // disconnect"). The 10-s bound is the schedule's.
  void StartAprs(const processing::ServiceObservation& o) {
    if (position_.empty()) {
      Fail(L"the station's place is not set");
      return;
    }
    aprsReceived_.clear();
    aprsLoggedIn_ = false;
    aprsBanner_ = false;
    const std::string login = processing::AprsLoginLine(config_.account, config_.key, Version);
    const std::string packet =
        processing::AprsWeatherPacket(config_.account, position_, o.receivedAt, processing::AprsReadingsOf(o), Version);
    aprs_.reset(new QTcpSocket());
    QTcpSocket* socket = aprs_.get();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, login, packet] {
      const bool hadBanner = aprsBanner_;
      aprsReceived_ += socket->readAll().toStdString();
      if (aprsReceived_.size() > 8192) {
        Fail(L"the server's answer to the login is too long");
        return;
      }
      if (!hadBanner && aprsReceived_.find('\n') != std::string::npos) {
        // The banner line is in: the login goes out, and the logresp is
        // looked for in what comes after it.
        aprsReceived_.erase(0, aprsReceived_.find('\n') + 1);
        aprsBanner_ = true;
        socket->write(login.data(), static_cast<qint64>(login.size()));
      }
      if (!hadBanner || aprsLoggedIn_)
        return;
      const std::optional<bool> answered = processing::AprsLoginAnswered(aprsReceived_, config_.account);
      if (!answered)
        return;
      if (!*answered) {
        Fail(L"the server's logresp names another station");
        return;
      }
      aprsLoggedIn_ = true;
      socket->write(packet.data(), static_cast<qint64>(packet.size()));
      socket->disconnectFromHost(); // after what is written has gone out
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
      if (aprsLoggedIn_)
        Finish(processing::ServiceVerdict{processing::ServiceVerdict::Outcome::Taken, {}, std::nullopt});
      else
        Fail(L"the server closed the connection before the login was answered");
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError e) {
      if (e == QAbstractSocket::RemoteHostClosedError)
        return; // the disconnected signal tells it
      Fail(socket->errorString().toStdWString());
    });
    socket->connectToHost(QString::fromStdString(config_.address.host), static_cast<quint16>(config_.address.port));
  }

  processing::ServiceConfig config_;
  processing::StationPlace place_;
  processing::ServiceSchedule schedule_;
  std::shared_ptr<Board> board_;
  std::size_t slot_;
  std::size_t rainTotal_;
  std::string sinkName_; // "service Windy": how /metrics counts its failures
  std::string position_;
  ServiceHistory history_;
  std::shared_ptr<RainInbox> inbox_;
  // Per station: the services send the newest upload of any station, and
  // each station's rain counts from its own totals.
  std::map<std::string, StationRain> rain_;
  std::string latestStation_;
  processing::RawReadings latest_;
  std::int64_t latestAt_ = 0;
  QTimer timer_;
  std::unique_ptr<platform::HttpClient> http_;
  processing::HttpAnswerReader reader_;
  std::unique_ptr<QTcpSocket> aprs_;
  std::string aprsReceived_;
  bool aprsBanner_ = false;
  bool aprsLoggedIn_ = false;
};

} // namespace

std::vector<std::unique_ptr<UploadSink>> MakeServiceSinks(const processing::ServiceSetup& setup,
                                                          std::shared_ptr<const ServiceSinks>* states,
                                                          const ServiceHistory& history) {
  auto board = std::make_shared<Board>();
  std::vector<std::unique_ptr<UploadSink>> sinks;
  for (const processing::ServiceConfig& config : setup.services) {
    if (setup.verbose)
      platform::PrintError(config.name + L": each upload goes on to " + config.address.name + L", at most every " +
                           std::to_wstring(config.intervalSeconds) + L" s");
    sinks.push_back(std::make_unique<ServiceSink>(config, setup.place, setup.verbose, board, history));
  }
  if (states)
    *states = board;
  return sinks;
}

std::vector<std::unique_ptr<UploadSink>> MakeServiceSinks(const processing::StationEntries& station,
                                                          const processing::ServicesEntries& services,
                                                          std::shared_ptr<const ServiceSinks>* states,
                                                          const ServiceHistory& history) {
  const processing::ServiceSetup setup = processing::ConfigureServices(station, services);
  for (const std::wstring& line : setup.lines)
    platform::PrintError(line);
  return MakeServiceSinks(setup, states, history);
}

} // namespace outbound
