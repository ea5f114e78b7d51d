// The handlers of "File Path", "Save prefs." and "Save Log.".

#include "platform/QtStrings.h"
#include "platform/Settings.h"
#include "res/Settings.h"
#include "res/Strings.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/VantrelDlg.h"

void CVantrelDlg::OnFilePath() {
  // Starts from the field, not from what the path edit holds since the last
  // read. The chosen file may not exist yet: it is where the JSON will go.
  ui::FileOpenOptions options;
  options.initialPath = platform::ToQString(OutputPath);
  options.defaultExtension = QStringLiteral("json");
  options.acceptNewFile = true;
  const std::optional<QString> chosen = ui::FileDialog::ChooseFileToOpen(this, options);
  if (!chosen)
    return;
  OutputPath = chosen->toStdWString();
  platform::WriteProfileString(res::SettingsSection, res::OutputPathSetting.key, OutputPath);
  UpdateData(false);
}

void CVantrelDlg::OnSavePrefs() {
  UpdateData(true);
  platform::WriteProfileInt(res::SettingsSection, res::PortSetting.key, Port);
  platform::WriteProfileInt(res::SettingsSection, res::RefreshSecondsSetting.key, RefreshSeconds);
  platform::WriteProfileInt(res::SettingsSection, res::SaveLogSetting.key, SaveLogFlag ? 1 : 0);
}

void CVantrelDlg::OnSaveLog() {
  // The click has toggled the box already; the read takes the new state.
  UpdateData(true);
  if (SaveLogFlag)
    ui::MessageBox::Show(this, platform::ToQString(res::SavingLogMessage + OutputPath + L".log"));
  else
    ui::MessageBox::Show(this, QString::fromWCharArray(res::NotSavingLogMessage));
  platform::WriteProfileInt(res::SettingsSection, res::SaveLogSetting.key, SaveLogFlag ? 1 : 0);
}
