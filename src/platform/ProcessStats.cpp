#include "platform/ProcessStats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {

namespace {

// The fields of /proc/self/stat after the command name, which is in
// parentheses and may itself hold blanks and parentheses (proc(5)).
std::vector<std::string> StatFields() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line))
    return {};
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos)
    return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field)
    fields.push_back(field);
  return fields;
}

// The resident pages, the second field of /proc/self/statm (proc(5)). Not
// /proc/self/stat's rss: user-mode emulation (qemu, as on an arm64 board's
// test run here) answers that file itself, with an rss of 0, while statm is
// the real process's.
std::optional<double> ResidentPages() {
  std::ifstream in("/proc/self/statm");
  double size = 0, resident = 0;
  if (!(in >> size >> resident))
    return std::nullopt;
  return resident;
}

std::optional<double> BootTime() {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word) {
    if (word == "btime") {
      double seconds = 0;
      if (in >> seconds)
        return seconds;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

} // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  // proc(5) numbers the fields from 1 with the pid and the name first:
  // utime is 14, stime 15 and starttime 22, so 3 less here.
  const std::vector<std::string> fields = StatFields();
  const long ticks = sysconf(_SC_CLK_TCK);
  const long page = sysconf(_SC_PAGESIZE);
  if (fields.size() > 21 && ticks > 0) {
    f.cpuSeconds = (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
                   static_cast<double>(ticks);
    if (const std::optional<double> boot = BootTime())
      f.startTime = *boot + std::strtod(fields[19].c_str(), nullptr) / static_cast<double>(ticks);
  }
  if (const std::optional<double> resident = ResidentPages(); resident && page > 0)
    f.residentBytes = *resident * static_cast<double>(page);
  if (DIR* dir = opendir("/proc/self/fd")) {
    double open = 0;
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.')
        ++open;
    closedir(dir);
    // Less the one that lists them.
    f.openFiles = open > 0 ? open - 1 : 0;
  }
  return f;
}

} // namespace platform
