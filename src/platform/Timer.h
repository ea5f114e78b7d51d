#pragma once
// A timer of the event loop that calls a function, for the window's code
// while it may not use Qt itself; everywhere else QTimer serves directly.
// Nothing fires while it is not started, so an idle program takes no
// wake-ups from it.

#include <functional>
#include <memory>

namespace platform {

class Timer {
public:
  explicit Timer(std::function<void()> onTimeout);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Fires once after |milliseconds| (restarting an earlier start).
  void StartOnce(int milliseconds);
  // Fires every |milliseconds| until stopped.
  void StartRepeating(int milliseconds);
  void Stop();
  bool IsActive() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
