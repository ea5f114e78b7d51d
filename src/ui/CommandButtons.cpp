// The handlers of "File Path", "Save prefs.", "Save Log." and "Metric".

#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"

void CVantrelDlg::OnFilePath() {
  // Starts from the field, not from what the path edit holds since the last
  // read. The chosen file may not exist yet: it is where the JSON will go.
  platform::FileOpenOptions options;
  options.initialPath = OutputPath;
  options.defaultExtension = L"json";
  options.acceptNewFile = true;
  const std::optional<std::wstring> chosen = platform::ChooseFileToOpen(options);
  if (!chosen)
    return;
  OutputPath = *chosen;
  platform::WriteProfileString(res::SettingsSection, L"DefaultPath", OutputPath);
  UpdateData(false);
}

void CVantrelDlg::OnSavePrefs() {
  UpdateData(true);
  platform::WriteProfileInt(res::SettingsSection, L"DefaultPort", Port);
  platform::WriteProfileInt(res::SettingsSection, L"DefaultRate", RefreshSeconds);
  platform::WriteProfileInt(res::SettingsSection, L"SaveLog", SaveLogFlag);
}

void CVantrelDlg::OnSaveLog() {
  // The click has toggled the box already; the read takes the new state.
  UpdateData(true);
  if (SaveLogFlag != 0)
    platform::ShowMessage(L"Guardando log: " + OutputPath + L".log");
  else
    platform::ShowMessage(L"NO guardando log");
  platform::WriteProfileInt(res::SettingsSection, L"SaveLog", SaveLogFlag);
}

void CVantrelDlg::OnMetric() {
  // Nothing: the radio buttons take effect at the next read of the controls.
}
