#include "ui/VantrelDlg.h"

#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/DataExchange.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"
#include "processing/OutputFiles.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "res/Strings.h"

CVantrelDlg::CVantrelDlg() : platform::Dialog(res::MainDialogTemplate()), DialogIcon(L":/icons/vantrel") {
  // The message map. "RAW" (1009) has no entry: the radio buttons only
  // change the controls until the next read. Command 2 ("Close", Esc) keeps
  // the base dialog's cancel, command 1 (Enter) its OK handling.
  OnCommand(res::IDC_FILE_PATH, [this] { OnFilePath(); });
  OnCommand(res::IDC_METRIC, [this] { OnMetric(); });
  OnCommand(res::IDC_SAVE_PREFS, [this] { OnSavePrefs(); });
  OnCommand(res::IDC_SAVE_LOG, [this] { OnSaveLog(); });
}

CVantrelDlg::~CVantrelDlg() {
  // A station connection still open when the window ends is closed too.
  EndStationConnection();
}

std::wstring CVantrelDlg::DefaultOutputPath() {
#ifdef _WIN32
  return L"C:\\WeatherDisplay\\ws1001.json";
#else
  // The same folder and file name, under the user's home.
  return platform::Application::HomeFolder() + L"/WeatherDisplay/ws1001.json";
#endif
}

bool CVantrelDlg::CreateDefaultFolderIfMissing() {
  const std::wstring defaultPath = DefaultOutputPath();
  if (platform::GetProfileString(res::SettingsSection, L"DefaultPath", defaultPath) != defaultPath)
    return false;
  const std::size_t separator = defaultPath.find_last_of(L"/\\");
  if (separator == std::wstring::npos || separator == 0)
    return false;
  const std::wstring folder = defaultPath.substr(0, separator);
  if (platform::FolderExists(folder))
    return false;
  std::wstring error;
  if (!platform::CreateFolder(folder, error)) {
    platform::PrintError(L"Cannot create the folder for the files, " + folder + L": " + error);
    return false;
  }
  platform::PrintError(L"Created the folder for the files: " + folder);
  return true;
}

void CVantrelDlg::DoDataExchange(platform::DataExchange& dx) {
  platform::Dialog::DoDataExchange(dx);
  dx.Control(res::IDC_RAW_LIST, RawList);
  dx.Text(res::IDC_PORT, Port);
  dx.Text(res::IDC_STATUS, StatusText);
  dx.Text(res::IDC_PATH, OutputPath);
  dx.Control(res::IDC_PARSED_LIST, ParsedList);
  dx.Text(res::IDC_REFRESH, RefreshSeconds);
  for (int i = 0; i < processing::ReadingCount; ++i)
    dx.Text(res::ReadingControlIds[i], ReadingTexts[static_cast<std::size_t>(i)]);
  dx.Radio(res::IDC_RAW, UnitMode);
  dx.Check(res::IDC_SAVE_LOG, SaveLogFlag);
}

bool CVantrelDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetIcon(DialogIcon, true);
  SetIcon(DialogIcon, false);

  OutputPath = platform::GetProfileString(res::SettingsSection, L"DefaultPath", DefaultOutputPath());
  Port = platform::GetProfileInt(res::SettingsSection, L"DefaultPort", 85);
  RefreshSeconds = platform::GetProfileInt(res::SettingsSection, L"DefaultRate", 5);
  const int saveLog = platform::GetProfileInt(res::SettingsSection, L"SaveLog", 0);

  ListenSocket.Owner = this;
  StationSocket = nullptr;
  SaveLogFlag = saveLog != 0 ? 1 : 0;

  StartListening();
  // A save cut short (a kill, a power cut) leaves its temporary file; the
  // port suffix is in the path by now.
  processing::RemoveInterruptedSaves(Files, OutputPath);
  return true; // focus on the first tab stop, "Close"
}

void CVantrelDlg::OnPaint() {
  if (!IsIconic()) {
    platform::Dialog::OnPaint();
    return;
  }
  // Centre the icon in the client area; +1 rounds an odd difference up.
  const int x = (ClientWidth() - SystemIconWidth() + 1) / 2;
  const int y = (ClientHeight() - SystemIconHeight() + 1) / 2;
  DrawIcon(DialogIcon, x, y);
}

void CVantrelDlg::ShowStatus(const std::wstring& text) {
  StatusText = text;
  platform::DataExchange dx(*this, false);
  dx.Text(res::IDC_STATUS, StatusText);
  platform::PrintError(text);
}
