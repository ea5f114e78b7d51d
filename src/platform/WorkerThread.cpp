#include "platform/WorkerThread.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace platform {

struct WorkerThread::Impl {
  QThread thread;
  QObject* workerContext = nullptr; // lives on the thread
  QObject guiContext;               // lives on the GUI thread
  std::atomic<int> busy{0}; // posted and not finished
  int maxWaiting = 1;
};

WorkerThread::WorkerThread(int maxWaiting) : impl_(std::make_shared<Impl>()) {
  impl_->maxWaiting = maxWaiting;
  impl_->workerContext = new QObject;
  impl_->workerContext->moveToThread(&impl_->thread);
  impl_->thread.setObjectName(QStringLiteral("vantrel-worker"));
  impl_->thread.start(QThread::LowPriority);
}

WorkerThread::~WorkerThread() {
  // The waiting jobs are dropped: the thread ends after the one it runs.
  impl_->thread.requestInterruption();
  impl_->thread.quit();
  impl_->thread.wait();
  delete impl_->workerContext; // with the jobs still posted to it
}

int WorkerThread::Busy() const { return impl_->busy.load(); }

bool WorkerThread::Post(std::function<void()> work, std::function<void()> done) {
  // Counted from posting to the end of the work, so the limit does not
  // depend on whether the thread has taken up the running job yet.
  if (impl_->busy.load() >= impl_->maxWaiting + 1)
    return false;
  ++impl_->busy;
  std::weak_ptr<Impl> weak = impl_;
  Impl* impl = impl_.get();
  QMetaObject::invokeMethod(
      impl->workerContext,
      [weak, impl, work = std::move(work), done = std::move(done)]() mutable {
        if (impl->thread.isInterruptionRequested())
          return;
        work();
        --impl->busy;
        // Delivered only while the object lives: guiContext goes with it,
        // and a queued call to a destroyed context is dropped.
        QMetaObject::invokeMethod(&impl->guiContext, [weak, done = std::move(done)] {
          if (!weak.expired())
            done();
        }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  return true;
}

} // namespace platform
