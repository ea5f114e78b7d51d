#pragma once
// The view of one of the dialog's lists. Qt lays a list out again on the
// next turn of the event loop after each added or removed line, and with it
// sets up the scroll bars again; under a stream of uploads that costs more
// than an upload's own work in the window, for a picture nobody sees until
// the next paint. Within a frame of the window's PaintPacer that layout is
// put off to the end of the frame. Whatever needs the layout before then
// gets it first: a question about where a line is (a screen reader, a
// click), input to the list or its scroll bars, and a paint that comes some
// other way (the window uncovered).

#include <QListView>
#include <QPointer>

#include "ui/PaintPacer.h"

namespace ui {

class LineView final : public QListView {
  Q_OBJECT

public:
  explicit LineView(QWidget* parent) : QListView(parent) {}
  // The frames the layout may wait for; none: it never waits.
  void SetPacer(PaintPacer* pacer) { pacer_ = pacer; }

  void doItemsLayout() override;
  // Lays the list out now if its layout was put off; returns whether it was.
  bool FinishLayout();

  QRect visualRect(const QModelIndex& index) const override;
  QModelIndex indexAt(const QPoint& point) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
  void timerEvent(QTimerEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<PaintPacer> pacer_;
  bool inLayoutTimer_ = false;
  bool layoutHeld_ = false;
};

} // namespace ui
