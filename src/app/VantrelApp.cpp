#include "app/VantrelApp.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/PageHistory.h"

#include "outbound/Forwarder.h"
#include "outbound/HistoryRecorder.h"
#include "outbound/MqttPublisher.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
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
  if (!platform::Application::SocketsAvailable()) {
    platform::ShowMessage(res::SocketsInitFailedText, platform::MessageIcon::Error);
    return false;
  }
  platform::Application::SetRegistryKey(res::CompanyKey);
  CVantrelDlg::CreateDefaultFolderIfMissing();

  CVantrelDlg dialog;
  // Outbound integrations, each only when its settings section names one.
  if (auto forwarder = outbound::MakeForwarder())
    dialog.UploadSinks.push_back(std::move(forwarder));
  if (auto mqtt = outbound::MakeMqttPublisher())
    dialog.UploadSinks.push_back(std::move(mqtt));
  // The history, on unless [History] Enabled=0. Its file is named at the
  // first upload, when the listener has settled on its port: a receiver
  // that fell back to another port keeps a store of its own.
  const int configuredPort = platform::GetProfileInt(res::SettingsSection, L"DefaultPort", 85);
  const std::function<std::optional<int>()> fallbackPort = [&dialog, configuredPort]() -> std::optional<int> {
    if (dialog.Port != configuredPort)
      return dialog.Port;
    return std::nullopt;
  };
  if (auto history = outbound::MakeHistoryRecorder(fallbackPort))
    dialog.UploadSinks.push_back(std::move(history));
  // The page on the local network, fed each upload for /api/current and
  // reading the same store on a thread of its own for the charts. Shared
  // with its feed, so it lives as long as the dialog's sinks do.
  std::shared_ptr<web::Page> page = web::StartPage(MakePageHistory(fallbackPort));
  if (page)
    dialog.UploadSinks.push_back(std::make_unique<PageFeed>(page));
  // SIGTERM, SIGINT and SIGHUP end the receiver as its Close button does,
  // once the upload in hand is written and answered.
  platform::TerminationSignals signals([&dialog](const std::wstring& name) {
    platform::PrintError(L"Vantrel: " + name + L" received, ending");
    dialog.EndOnSignal();
  });
  dialog.DoModal(); // the result says nothing we act on
  return false;
}
