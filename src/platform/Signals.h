#pragma once
// The end of the program on SIGTERM, SIGINT and SIGHUP (a service manager
// stopping it, Ctrl+C, a closed terminal), through the event loop.
//
// The signal handler only writes to a pipe that the event loop watches, so
// the first signal is handled between two notifications, like any other:
// whatever handler runs at that moment (an upload being written and
// answered) finishes first. A second signal while the program is ending
// ends it at once, by that signal's default action. A signal that was
// ignored when the program started (nohup and SIGHUP) stays ignored.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class TerminationSignals {
public:
  // |onSignal| is called from the event loop, once, with the name of the
  // first signal ("SIGTERM", "SIGINT" or "SIGHUP").
  explicit TerminationSignals(std::function<void(const std::wstring& name)> onSignal);
  // Puts the earlier handling of the three signals back.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Whether the handlers could be installed (a pipe and sigaction).
  bool Active() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
