#include "receiver/UploadSettings.h"

#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/TextFile.h"
#include "platform/Settings.h"
#include "res/Settings.h"
#include "res/Strings.h"

namespace receiver {

StoredSettings::StoredSettings() {
  settings.outputPath = platform::GetProfileString(res::SettingsSection, res::OutputPathSetting.key, DefaultOutputPath());
  port = platform::GetProfileInt(res::SettingsSection, res::PortSetting.key, res::PortSetting.defaultValue);
  settings.refreshSeconds = platform::GetProfileInt(res::SettingsSection, res::RefreshSecondsSetting.key,
                                                    res::RefreshSecondsSetting.defaultValue);
  settings.saveLog =
      platform::GetProfileInt(res::SettingsSection, res::SaveLogSetting.key, res::SaveLogSetting.defaultValue) != 0;
}

std::wstring DefaultOutputPath() {
  // The same folder and file name, under the user's home.
  return platform::Application::HomeFolder() + L"/" + res::OutputPathSetting.defaultBelowHome;
}

bool CreateDefaultFolderIfMissing() {
  const std::wstring defaultPath = DefaultOutputPath();
  if (platform::GetProfileString(res::SettingsSection, res::OutputPathSetting.key, defaultPath) != defaultPath)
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
