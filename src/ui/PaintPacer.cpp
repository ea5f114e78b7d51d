#include "ui/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

#include "ui/LineView.h"

namespace ui {
namespace {

// About 30 frames a second after a quiet spell; a few a second under a
// steady stream.
constexpr int FrameMilliseconds = 33;
constexpr int LongestFrameMilliseconds = 250;

} // namespace

PaintPacer::PaintPacer(QWidget& window) : QObject(&window), window_(window), frameMilliseconds_(FrameMilliseconds) {
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, [this] { EndFrame(); });
  window.installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_ || event->type() != QEvent::UpdateRequest)
    return false;
  if (frame_.isActive()) {
    held_ = true; // painted when the frame ends
    return true;
  }
  frame_.start(frameMilliseconds_);
  return false;
}

void PaintPacer::HoldLayout(LineView* list) {
  if (std::find(heldLayouts_.begin(), heldLayouts_.end(), list) == heldLayouts_.end())
    heldLayouts_.push_back(list);
}

void PaintPacer::EndFrame() {
  // The lists' layout first: it may leave more of the window to paint.
  bool laidOut = false;
  std::vector<QPointer<LineView>> lists;
  lists.swap(heldLayouts_);
  for (const QPointer<LineView>& list : lists)
    if (list && list->FinishLayout())
      laidOut = true;
  if (!held_ && !laidOut) {
    frameMilliseconds_ = FrameMilliseconds;
    return; // nothing waited: stay idle until the next change
  }
  held_ = false;
  frameMilliseconds_ = std::min(2 * frameMilliseconds_, LongestFrameMilliseconds);
  // The window's own request was held; this one paints what is dirty and
  // opens the next frame (no frame runs when it comes).
  QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace ui
