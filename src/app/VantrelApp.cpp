#include "app/VantrelApp.h"

#include "outbound/Forwarder.h"
#include "outbound/MqttPublisher.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/MessageBox.h"
#include "platform/Signals.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"
#include "web/Page.h"

namespace {

// Hands each upload to the page, for /api/current.
class PageFeed : public outbound::UploadSink {
public:
  explicit PageFeed(web::Page& page) : page_(page) {}
  void Submit(const outbound::Upload& upload) override { page_.Upload(upload.readings, upload.receivedAt); }

private:
  web::Page& page_;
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

  // The page on the local network; it outlives the dialog that feeds it.
  std::unique_ptr<web::Page> page = web::StartPage(nullptr);

  CVantrelDlg dialog;
  // Outbound integrations, each only when its settings section names one.
  if (auto forwarder = outbound::MakeForwarder())
    dialog.UploadSinks.push_back(std::move(forwarder));
  if (auto mqtt = outbound::MakeMqttPublisher())
    dialog.UploadSinks.push_back(std::move(mqtt));
  if (page)
    dialog.UploadSinks.push_back(std::make_unique<PageFeed>(*page));
  // SIGTERM, SIGINT and SIGHUP end the receiver as its Close button does,
  // once the upload in hand is written and answered.
  platform::TerminationSignals signals([&dialog](const std::wstring& name) {
    platform::PrintError(L"Vantrel: " + name + L" received, ending");
    dialog.EndOnSignal();
  });
  dialog.DoModal(); // the result says nothing we act on
  return false;
}
