#pragma once
// Helpers shared by the Qt-based test suites.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Points the settings store at a fresh temporary folder (once per process)
// and returns the settings file's path.
std::wstring UsePrivateSettingsFolder();
// The private folder that stands in for the per-user configuration folder.
std::wstring PrivateSettingsBase();
// Removes every stored setting of the private folder.
void ClearSettings();
// Deletes the private folder, at the end of a test run: nothing is left in
// the system's temporary folder.
void RemovePrivateSettingsFolder();

// Runs the event loop until |done| returns true or |timeoutMs| passes.
// Returns the last value of |done|.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for |ms| milliseconds.
void Pump(int ms);
// Lets the event loop take, |turns| times over, whatever is due already
// (posted events, sockets with bytes waiting, expired timers) without
// waiting for anything new: for showing that something does not follow,
// when what would set it off is in hand (loopback bytes are there once
// sent). Counts turns, not time, so a slow machine shows the same.
void RunDueEvents(int turns = 20);

// A loopback port held bound but not listening for the object's lifetime:
// a connection to it is refused, and no other program can take it meanwhile.
class RefusingPort {
public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; } // 0 when none could be had

private:
  int fd_ = -1;
  int port_ = 0;
};

// A port for another program to listen on, which has to be told it before
// it starts (a socket of this process listens on port 0 instead): one that
// was free a moment ago. Another program may take it first; the callers
// cope (the broker tries another, the receiver falls back to the next port
// and says which). 0 when none could be had.
int PortForAnotherProgram();

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Reads a test data file from tests/data.
std::string ReadTestData(const std::string& name);

// What this process's open descriptors refer to, as the system names them:
// a path, or for a file that lost its last name the path it had followed
// by " (deleted)".
std::vector<std::string> OpenDescriptorTargets();

} // namespace testsupport
