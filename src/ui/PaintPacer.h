#pragma once
// Paces the painting of a top-level window to frames. A change to any of
// its widgets marks part of the window dirty and posts one update request
// to it; the request paints everything dirty at that moment. Uploads can
// come hundreds of times a second, and painting after each one would cost
// far more than the upload itself. So a request is let through at once when
// the window has not painted for a frame, and otherwise held until the
// frame is over, when one paint shows the latest state of every widget.
// While changes keep coming frame after frame, each frame lasts twice as
// long as the one before, up to the longest, so that drawing takes little
// from the station link; the first frame after a quiet one is the shortest
// again. The lists' layout (where each line goes, the scroll bars) is
// drawing work too; within a frame it waits as well (LineView). The widgets
// take every change at once all the same (what the
// program, the tests and a screen reader read is always the latest); only
// the drawing waits. Nothing runs while nothing changes: the frame's timer
// runs only after a paint.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

class QWidget;

namespace ui {

class LineView;

class PaintPacer final : public QObject {
public:
  // Paces |window|, which owns the pacer.
  explicit PaintPacer(QWidget& window);

  // Whether drawing work can wait for the end of the frame now.
  bool InFrame() const { return frame_.isActive(); }
  // |list| has put off its layout until the frame ends.
  void HoldLayout(LineView* list);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void EndFrame();

  QWidget& window_;
  QTimer frame_;
  int frameMilliseconds_;
  bool held_ = false;
  std::vector<QPointer<LineView>> heldLayouts_;
};

} // namespace ui
