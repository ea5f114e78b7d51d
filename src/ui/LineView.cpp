#include "ui/LineView.h"

#include <QEvent>

#include "ui/PaintPacer.h"

namespace ui {
namespace {

bool NeedsLayout(const QEvent* e) {
  switch (e->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::TouchBegin:
  case QEvent::Resize:
  case QEvent::Show:
    return true;
  default:
    return false;
  }
}

} // namespace

void LineView::doItemsLayout() {
  if (inLayoutTimer_ && pacer_ && pacer_->InFrame()) {
    layoutHeld_ = true;
    pacer_->HoldLayout(this);
    return;
  }
  layoutHeld_ = false;
  QListView::doItemsLayout();
}

bool LineView::FinishLayout() {
  if (!layoutHeld_)
    return false;
  layoutHeld_ = false;
  QListView::doItemsLayout();
  return true;
}

QRect LineView::visualRect(const QModelIndex& index) const {
  const_cast<LineView*>(this)->FinishLayout();
  return QListView::visualRect(index);
}

QModelIndex LineView::indexAt(const QPoint& point) const {
  const_cast<LineView*>(this)->FinishLayout();
  return QListView::indexAt(point);
}

void LineView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  FinishLayout();
  QListView::scrollTo(index, hint);
}

void LineView::timerEvent(QTimerEvent* event) {
  // The delayed layout is the one run from a timer; every other call asks
  // for the layout because it needs it now.
  inLayoutTimer_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inLayoutTimer_};
  QListView::timerEvent(event);
}

bool LineView::event(QEvent* event) {
  if (NeedsLayout(event))
    FinishLayout();
  return QListView::event(event);
}

bool LineView::viewportEvent(QEvent* event) {
  if (NeedsLayout(event) || event->type() == QEvent::Paint)
    FinishLayout();
  return QListView::viewportEvent(event);
}

bool LineView::eventFilter(QObject* watched, QEvent* event) {
  // Sees the scroll bars' events too.
  if (NeedsLayout(event))
    FinishLayout();
  return QListView::eventFilter(watched, event);
}

} // namespace ui
