#include "app/VantrelApp.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/PageHistory.h"
#include "app/StartSettings.h"

#include "outbound/Forwarder.h"
#include "outbound/HistoryRecorder.h"
#include "outbound/MqttPublisher.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Signals.h"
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

} // namespace

CVantrelApp::CVantrelApp() = default;

bool CVantrelApp::InitInstance() {
  platform::Application::SetRegistryKey(res::CompanyKey);
  WarnIfSettingsExposeASecret();
  CVantrelDlg::CreateDefaultFolderIfMissing();
  // Read once; each part gets its section.
  const processing::StartSettings settings = ReadStartSettings();

  CVantrelDlg dialog;
  // Outbound integrations, each only when its settings section names one.
  if (auto forwarder = outbound::MakeForwarder(settings.forward))
    dialog.UploadSinks.push_back(std::move(forwarder));
  if (auto mqtt = outbound::MakeMqttPublisher(settings.mqtt, settings.ecowitt))
    dialog.UploadSinks.push_back(std::move(mqtt));
  // The history, on unless [History] Enabled=0. Its file is named at the
  // first upload, when the listener has settled on its port: a receiver
  // that fell back to another port keeps a store of its own. The page asks
  // the same at its first history request.
  const std::function<std::optional<int>()> fallbackPort = [&dialog]() { return dialog.FallbackPort; };
  if (auto history = outbound::MakeHistoryRecorder(settings.history, settings.ecowitt, fallbackPort))
    dialog.UploadSinks.push_back(std::move(history));
  // The page on the local network, fed each upload for /api/current and
  // reading the same store on threads of its own for the charts. Shared
  // with its feed, so it lives as long as the dialog's sinks do.
  std::shared_ptr<web::Page> page =
      web::StartPage(settings.web, settings.ecowitt, MakePageHistory(settings.history, fallbackPort));
  if (page)
    dialog.UploadSinks.push_back(std::make_unique<PageFeed>(page));
  // SIGTERM, SIGINT and SIGHUP end the receiver as its Close button does,
  // once the upload in hand is written and answered.
  platform::TerminationSignals termination([&dialog](const std::wstring& name) {
    platform::PrintError(res::SignalLineStart + name + res::SignalLineEnd);
    dialog.EndOnSignal();
  });
  dialog.exec(); // the result says nothing we act on
  return false;
}
