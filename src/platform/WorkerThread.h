#pragma once
// A thread of its own for work that may take longer than the station may
// wait (a query over a year of stored uploads, say): jobs run there one
// after another, in order, and each one's result is handed back on the GUI
// thread's event loop.
//
// At most |maxWaiting| jobs wait at once besides the one running; Post
// refuses more (false), so a client that asks faster than the work goes
// cannot grow a queue. Destroying the object lets the running job end,
// drops the waiting ones and every result not yet delivered.

#include <functional>
#include <memory>

namespace platform {

class WorkerThread {
public:
  explicit WorkerThread(int maxWaiting);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs |work| on the worker thread, then |done| on the GUI thread.
  // |work| may hand its result to |done| through what both capture.
  bool Post(std::function<void()> work, std::function<void()> done);
  // Jobs posted and not finished yet (the running one and those waiting).
  int Busy() const;

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

} // namespace platform
