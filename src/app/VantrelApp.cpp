#include "app/VantrelApp.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "app/PageHistory.h"
#include "app/ReadingChecks.h"
#include "app/StartSettings.h"

#include "outbound/Forwarder.h"
#include "outbound/HistoryRecorder.h"
#include "outbound/HistoryStore.h"
#include "outbound/InfluxWriter.h"
#include "outbound/MqttPublisher.h"
#include "outbound/Services.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Signals.h"
#include "receiver/Receiver.h"
#include "receiver/UploadSettings.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"
#include "web/Page.h"

namespace {

// Hands each upload to the page, for /api/current.
class PageFeed : public outbound::UploadSink {
public:
  explicit PageFeed(std::shared_ptr<web::Page> page) : page_(std::move(page)) {}
  void Submit(const outbound::Upload& upload) override { page_->Upload(upload.readings, upload.receivedAt); }

private:
  std::shared_ptr<web::Page> page_;
};

// Hands each upload to /metrics, with what the checks left out of it.
class MetricsFeed : public outbound::UploadSink {
public:
  explicit MetricsFeed(std::shared_ptr<web::Metrics> metrics) : metrics_(std::move(metrics)) {}
  void Submit(const outbound::Upload& upload) override {
    metrics_->Upload(upload.readings, !upload.query.empty(), upload.requestBytes, upload.receivedAt, upload.leftOut);
  }

private:
  std::shared_ptr<web::Metrics> metrics_;
};

// Outbound integrations, each only when its settings section names one,
// the history, and the page, all behind the corrections and checks of the
// readings. The page is shared with its feed, so it lives as long as the
// receiver's sinks do.
void AddSinks(receiver::Receiver& receiver, const processing::StartSettings& settings) {
  // With [Calibrate] ApplyToFiles=1 the files are made from the corrected
  // pairs too, and the integrations then get those.
  const auto checks = std::make_shared<ReadingChecks>(settings.quality, settings.ecowitt);
  if (checks->ApplyToFiles())
    receiver.SetCorrection([checks](processing::RawReadings& readings, std::int64_t receivedAt) {
      checks->Apply(readings, receivedAt);
    });
  std::vector<std::unique_ptr<outbound::UploadSink>> checked;
  if (auto forwarder = outbound::MakeForwarder(settings.forward))
    checked.push_back(std::move(forwarder));
  if (auto mqtt = outbound::MakeMqttPublisher(settings.mqtt, settings.ecowitt))
    checked.push_back(std::move(mqtt));
  if (auto influx = outbound::MakeInfluxWriter(settings.influx, settings.ecowitt))
    checked.push_back(std::move(influx));
  // The history, on unless [History] Enabled=0. Its file is named at the
  // first upload, when the listener has settled on its port: a receiver
  // that fell back to another port keeps a store of its own. The page asks
  // the same at its first history request.
  const std::function<std::optional<int>()> fallbackPort = [&receiver]() { return receiver.FallbackPort(); };
  // The weather networks, each whose section has its credentials; their
  // rain windows start from the history's last day when it is on.
  outbound::ServiceHistory serviceHistory;
  serviceHistory.ecowittStationId = settings.ecowitt.stationId;
  if (settings.history.enabled)
    serviceHistory.path = [fallbackPort] { return outbound::HistoryStorePath(fallbackPort()); };
  std::shared_ptr<const outbound::ServiceSinks> services;
  for (std::unique_ptr<outbound::UploadSink>& service :
       outbound::MakeServiceSinks(settings.station, settings.services, &services, serviceHistory))
    checked.push_back(std::move(service));
  if (auto history = outbound::MakeHistoryRecorder(settings.history, settings.ecowitt, fallbackPort))
    checked.push_back(std::move(history));
  // The page on the local network, fed each upload for /api/current and
  // reading the same store on threads of its own for the charts.
  if (std::shared_ptr<web::Page> page =
          web::StartPage(settings.web, settings.ecowitt,
                         MakePageHistory(settings.history, fallbackPort, processing::ClimateOptionsOf(settings)))) {
    // /metrics on the same port, unless [Web] Metrics=0; its stations
    // expire as their MQTT state does.
    if (settings.web.metrics) {
      auto metrics = std::make_shared<web::Metrics>(
          web::MetricsOptions{settings.mqtt.expireAfterSeconds, settings.ecowitt.stationId});
      page->ServeMetrics(metrics);
      checked.push_back(std::make_unique<MetricsFeed>(std::move(metrics)));
    }
    page->SetServices([services] { return services->States(); });
    checked.push_back(std::make_unique<PageFeed>(std::move(page)));
  }
  if (!checked.empty())
    receiver.AddSink(std::make_unique<CheckedUploadSinks>(checks, std::move(checked), checks->ApplyToFiles()));
}

// Time for what has already arrived to be read and handled before the end.
constexpr int SettleMilliseconds = 50;

void PrintSignal(const std::wstring& name) { platform::PrintError(res::SignalLineStart + name + res::SignalLineEnd); }

void RunWithWindow(const processing::StartSettings& settings) {
  CVantrelDlg dialog;
  AddSinks(dialog.UploadReceiver(), settings);
  // SIGTERM, SIGINT and SIGHUP end the receiver as its Close button does,
  // once the upload in hand is written and answered.
  platform::TerminationSignals termination([&dialog](const std::wstring& name) {
    PrintSignal(name);
    dialog.EndOnSignal();
  });
  dialog.exec(); // the result says nothing we act on
}

// The same receiver on a machine without a display: the settings file
// instead of the controls, standard error instead of the status line.
void RunWithoutWindow(const processing::StartSettings& settings) {
  receiver::StoredSettings stored;
  receiver::Receiver receiver(stored);
  AddSinks(receiver, settings);
  const receiver::Receiver::Started started = receiver.Start(stored.port, stored.settings.outputPath);
  stored.port = started.port;
  stored.settings.outputPath = started.outputPath;
  QTimer ending;
  ending.setSingleShot(true);
  QObject::connect(&ending, &QTimer::timeout, [&receiver] {
    receiver.Finish();
    QCoreApplication::quit();
  });
  platform::TerminationSignals termination([&receiver, &ending](const std::wstring& name) {
    PrintSignal(name);
    // No new station from now on; the one connected now is served to the end.
    receiver.StopAccepting();
    ending.start(SettleMilliseconds);
  });
  QCoreApplication::exec();
}

} // namespace

CVantrelApp::CVantrelApp() = default;

bool CVantrelApp::InitInstance(bool withWindow) {
  platform::Application::SetRegistryKey(res::CompanyKey);
  WarnIfSettingsExposeASecret();
  receiver::CreateDefaultFolderIfMissing();
  // Read once; each part gets its section.
  const processing::StartSettings settings = ReadStartSettings();
  if (withWindow)
    RunWithWindow(settings);
  else
    RunWithoutWindow(settings);
  return false;
}
