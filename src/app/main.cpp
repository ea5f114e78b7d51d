// Entry point: the command line, the platform's application object, then
// our start-up.

#include <string>

#include "app/HistoryCommands.h"
#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "res/Strings.h"
#include "res/Version.h"

namespace {
CVantrelApp theApp;

std::wstring Description() {
  return std::wstring(res::HelpDescription) + res::HelpSettingsStart + res::CompanyKey + res::HelpSettingsEnd;
}
} // namespace

int main(int argc, char** argv) {
  // Options beyond --help and --version, one line each:
  // {L"name", L"What it does."}
  const platform::CommandLineResult commandLine = platform::ParseCommandLine(
      argc, argv, Description(), res::ProductVersion, {HistoryFlags[0]},
      {HistoryOptions[0], HistoryOptions[1], HistoryOptions[2], HistoryOptions[3], HistoryOptions[4], HistoryOptions[5]});
  if (commandLine.exitNow)
    return commandLine.exitStatus;
  // The history commands work on the store alone: no window, no port. The
  // import reads the [Ecowitt] settings from the receiver's store.
  if (IsHistoryCommand(commandLine)) {
    platform::Application::NameFromCommandLine(argc, argv);
    platform::Application::SetRegistryKey(res::CompanyKey);
    return RunHistoryCommand(commandLine);
  }

  platform::Application platformApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
