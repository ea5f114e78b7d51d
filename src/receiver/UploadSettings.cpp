#include "receiver/UploadSettings.h"

#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"
#include "processing/SettingsTable.h"
#include "res/Strings.h"

namespace receiver {

StoredSettings::StoredSettings() {
  namespace table = processing::settings;
  settings.outputPath =
      platform::GetProfileString(table::OutputPath.section, table::OutputPath.key, DefaultOutputPath());
  port = platform::GetProfileInt(table::StationPort.section, table::StationPort.key, table::StationPort.number);
  settings.refreshSeconds =
      platform::GetProfileInt(table::RefreshSeconds.section, table::RefreshSeconds.key, table::RefreshSeconds.number);
  settings.saveLog = platform::GetProfileInt(table::SaveLog.section, table::SaveLog.key, table::SaveLog.number) != 0;
}

std::wstring DefaultOutputPath() {
  // The same folder and file name, under the user's home.
  return platform::Application::HomeFolder() + L"/" + std::wstring(processing::settings::OutputPath.text);
}

bool CreateDefaultFolderIfMissing() {
  const std::wstring defaultPath = DefaultOutputPath();
  const processing::Setting& stored = processing::settings::OutputPath;
  if (platform::GetProfileString(stored.section, stored.key, defaultPath) != defaultPath)
    return false;
  const std::size_t separator = defaultPath.find_last_of(L"/\\");
  if (separator == std::wstring::npos || separator == 0)
    return false;
  const std::wstring folder = defaultPath.substr(0, separator);
  if (platform::FolderExists(folder))
    return false;
  std::wstring error;
  if (!platform::CreateFolder(folder, error)) {
    platform::PrintError(res::CannotCreateFolderLine + folder + L": " + error);
    return false;
  }
  platform::PrintError(res::CreatedFolderLine + folder);
  return true;
}

} // namespace receiver
