// The window's side of the receiver: the settings of each upload read from
// the controls, and what the receiver reports shown in them.

#include "platform/QtStrings.h"
#include "receiver/Receiver.h"
#include "ui/LineList.h"
#include "ui/VantrelDlg.h"

namespace {

constexpr int RawListLimit = 20;

} // namespace

void CVantrelDlg::StartListening() {
  const receiver::Receiver::Started started = Receiver.Start(Port, OutputPath);
  Port = started.port;
  OutputPath = started.outputPath;
  UpdateData(false);
}

receiver::UploadSettings CVantrelDlg::SettingsForUpload() {
  // Logging, the path and the refresh time follow the controls as they stand.
  UpdateData(true);
  return {OutputPath, RefreshSeconds, SaveLogFlag != 0};
}

void CVantrelDlg::ShowReceiver() {
  connect(&Receiver, &receiver::Receiver::statusChanged, this, [this](const std::wstring& text) { ShowStatus(text); });
  connect(&Receiver, &receiver::Receiver::requestReceived, this, [this](const std::wstring& shownText) {
    if (RawList.rowCount() > RawListLimit)
      RawList.setStringList({});
    RawList.insertSorted(platform::ToQString(shownText));
  });
  // The list is emptied and refilled; lines an earlier upload left as they
  // are stay untouched on the screen.
  connect(&Receiver, &receiver::Receiver::pairsParsed, this,
          [this](const std::vector<std::wstring>& lines) { ParsedList.setStringList(ui::ToStringList(lines)); });
  connect(&Receiver, &receiver::Receiver::readingsReady, this,
          [this](const processing::RawReadings& readings) { ShowReadings(readings); });
  connect(&Receiver, &receiver::Receiver::uploadHandled, this, [this] { UpdateData(false); });
}
