// The handlers of "File Path", "Save prefs." and "Save Log.".

#include "platform/QtStrings.h"
#include "platform/Settings.h"
#include "processing/SettingsTable.h"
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
  platform::WriteProfileString(processing::settings::OutputPath.section, processing::settings::OutputPath.key, OutputPath);
  UpdateData(false);
}

void CVantrelDlg::OnSavePrefs() {
  UpdateData(true);
  namespace table = processing::settings;
  platform::WriteProfileInt(table::StationPort.section, table::StationPort.key, Port);
  platform::WriteProfileInt(table::RefreshSeconds.section, table::RefreshSeconds.key, RefreshSeconds);
  platform::WriteProfileInt(table::SaveLog.section, table::SaveLog.key, SaveLogFlag ? 1 : 0);
}

void CVantrelDlg::OnSaveLog() {
  // The click has toggled the box already; the read takes the new state.
  UpdateData(true);
  if (SaveLogFlag)
    ui::MessageBox::Show(this, platform::ToQString(res::SavingLogMessage + OutputPath + L".log"));
  else
    ui::MessageBox::Show(this, QString::fromWCharArray(res::NotSavingLogMessage));
  platform::WriteProfileInt(processing::settings::SaveLog.section, processing::settings::SaveLog.key, SaveLogFlag ? 1 : 0);
}
