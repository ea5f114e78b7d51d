// Entry point: the command line, the platform's application object, then
// our start-up.

#include <cstdlib>
#include <string>

#include "app/HistoryCommands.h"
#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "res/Strings.h"
#include "res/Version.h"
#include "ui/WidgetApplication.h"

namespace {
CVantrelApp theApp;

constexpr platform::CommandLineFlag HeadlessFlag = {
    L"headless", L"Run without a window, as on a machine without a display (the settings file's settings)."};

// A display platform named in the environment (the offscreen one, say) is
// asked for a window too.
bool PlatformNamed() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && *platform != '\0';
}

std::wstring Description() {
  return std::wstring(res::HelpDescription) + res::HelpSettingsStart + res::CompanyKey + res::HelpSettingsEnd;
}
} // namespace

int main(int argc, char** argv) {
  // Options beyond --help and --version, one line each:
  // {L"name", L"What it does."}
  const platform::CommandLineResult commandLine = platform::ParseCommandLine(
      argc, argv, Description(), res::ProductVersion, {HeadlessFlag, HistoryFlags[0]},
      {HistoryOptions[0], HistoryOptions[1], HistoryOptions[2], HistoryOptions[3], HistoryOptions[4], HistoryOptions[5],
       HistoryOptions[6], HistoryOptions[7]});
  if (commandLine.exitNow)
    return commandLine.exitStatus;
  // The history commands work on the store alone: no window, no port. The
  // import reads the [Ecowitt] settings from the receiver's store.
  if (IsHistoryCommand(commandLine)) {
    platform::Application::NameFromCommandLine(argc, argv);
    platform::Application::SetRegistryKey(res::CompanyKey);
    return RunHistoryCommand(commandLine);
  }

  // Without a display there is nowhere to show the window: the receiver then
  // runs on a core application, which loads no display platform and makes
  // no widget.
  const bool withWindow = !commandLine.IsSet(HeadlessFlag.name) &&
                          (platform::Application::HasDisplay() || PlatformNamed());
  platform::Application platformApp(argc, argv, withWindow ? ui::MakeWidgetApplication : nullptr);
  theApp.InitInstance(withWindow);
  return 0;
}
