#include "platform/Timer.h"

#include <QTimer>

namespace platform {

struct Timer::Impl {
  QTimer timer;
};

Timer::Timer(std::function<void()> onTimeout) : impl_(std::make_unique<Impl>()) {
  impl_->timer.setTimerType(Qt::CoarseTimer);
  QObject::connect(&impl_->timer, &QTimer::timeout, [callback = std::move(onTimeout)] {
    if (callback)
      callback();
  });
}

Timer::~Timer() = default;

void Timer::StartOnce(int milliseconds) {
  impl_->timer.setSingleShot(true);
  impl_->timer.start(milliseconds < 0 ? 0 : milliseconds);
}

void Timer::StartRepeating(int milliseconds) {
  impl_->timer.setSingleShot(false);
  impl_->timer.start(milliseconds < 1 ? 1 : milliseconds);
}

void Timer::Stop() { impl_->timer.stop(); }

bool Timer::IsActive() const { return impl_->timer.isActive(); }

} // namespace platform
