#include "platform/Dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/DataExchange.h"
#include "platform/DialogImpl.h"
#include "platform/Icon.h"

namespace platform {
namespace {

// The shortest time between two paints of a dialog window: about 30 frames
// a second. While changes keep coming frame after frame, each frame lasts
// twice as long as the one before, up to the longest; the first frame after
// a quiet one is the shortest again.
constexpr int FrameMilliseconds = 33;
constexpr int LongestFrameMilliseconds = 250;

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  const std::int64_t q = product >= 0 ? (product + half) / c : -((-product + half) / c);
  return static_cast<int>(q);
}

// The font a template asks for. The classic dialog font alias does not
// exist outside Windows; there it becomes the platform's general GUI font
// (a sans serif) at the template's size.
QFont DialogFont(const DialogTemplate& t) {
  const QString name = QString::fromWCharArray(t.fontName ? t.fontName : L"");
  const bool classic = name.isEmpty() || name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
                       name.compare(QLatin1String("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0;
  QFont font = classic ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(name);
  font.setStyleHint(QFont::SansSerif);
  if (t.fontPoints > 0)
    font.setPointSize(t.fontPoints);
  return font;
}

Qt::FocusPolicy FocusPolicyFor(const ControlTemplate& c) {
  if (c.kind == ControlKind::Static)
    return Qt::NoFocus;
  return (c.styles & style::TabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

// An automatic radio button whose group is the template's, not Qt's
// "all radio buttons of one parent": a click checks it (even when it is
// already checked) and unchecks the other buttons of its group, and the
// data exchange may uncheck every button of a group.
class AutoRadioButton final : public QRadioButton {
public:
  AutoRadioButton(const QString& text, QWidget* parent, std::function<void()> uncheckPeers)
      : QRadioButton(text, parent), uncheckPeers_(std::move(uncheckPeers)) {
    setAutoExclusive(false);
  }

protected:
  void nextCheckState() override {
    setChecked(true);
    if (uncheckPeers_)
      uncheckPeers_();
  }

private:
  std::function<void()> uncheckPeers_;
};

// The top-level window. It turns the window manager's close request and the
// dialog keys into commands and forwards painting to the dialog.
class DialogWindow final : public QWidget {
public:
  DialogWindow(std::function<void(int)> command, std::function<void(QPainter&)> paint)
      : command_(std::move(command)), paint_(std::move(paint)) {}
  // Called before the dialog goes: no more commands or painting reach it.
  void Detach() {
    command_ = nullptr;
    paint_ = nullptr;
  }

  // Esc is command 2. Enter clicks a focused push button; anywhere else it
  // is command 1. Returns whether the key was taken.
  bool HandleDialogKey(QObject* target, QKeyEvent* e) {
    if (!command_)
      return false;
    if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    switch (e->key()) {
    case Qt::Key_Escape:
      command_(IdCancel);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* button = qobject_cast<QPushButton*>(target)) {
        if (button->isEnabled())
          button->click();
      } else {
        command_(IdOk);
      }
      return true;
    default:
      return false;
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress)
      return HandleDialogKey(watched, static_cast<QKeyEvent*>(e));
    return QWidget::eventFilter(watched, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!HandleDialogKey(this, e))
      QWidget::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // The window stays; whether it goes is up to the handler of command 2.
    e->ignore();
    if (command_)
      command_(IdCancel);
  }
  void paintEvent(QPaintEvent*) override {
    if (!paint_)
      return;
    QPainter painter(this);
    paint_(painter);
  }

private:
  std::function<void(int)> command_;
  std::function<void(QPainter&)> paint_;
};

// The item delegate of the list boxes. A list line is plain text, and
// laying that text out is most of what a list costs: a view asks for a
// line's size at every layout, which follows every added line, and paints
// every line again whenever the lines above it move. A station's raw
// request is a few hundred characters, nearly all of them beyond the
// visible width, and laid out in full each time. So the delegate keeps the
// size of a text, and the picture of the visible part of a line, and paints
// from those as long as nothing that decides them has changed.
class ListLineDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (option.font != sizeFont_ || sizes_.size() >= MaxKept) {
      sizes_.clear();
      sizeFont_ = option.font;
    }
    const auto it = sizes_.constFind(text);
    if (it != sizes_.constEnd())
      return *it;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes_.insert(text, size);
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The part of the line that can be seen; the rest is clipped anyway.
    QRect visible = option.rect;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
      visible &= view->viewport()->rect();
    if (painter->hasClipping())
      visible &= painter->clipBoundingRect().toAlignedRect();
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (visible.isEmpty() || painter->deviceTransform().type() > QTransform::TxTranslate ||
        option.palette.brush(QPalette::Base).style() != Qt::SolidPattern) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString key = QStringLiteral("%1|%2,%3,%4,%5|%6x%7|%8|%9|%10|%11|%12|")
                            .arg(option.font.key())
                            .arg(visible.x() - option.rect.x())
                            .arg(visible.y() - option.rect.y())
                            .arg(visible.width())
                            .arg(visible.height())
                            .arg(option.rect.width())
                            .arg(option.rect.height())
                            .arg(static_cast<int>(option.state))
                            .arg(option.palette.cacheKey())
                            .arg(ratio)
                            .arg(static_cast<int>(option.direction))
                            .arg(index.data(Qt::CheckStateRole).toInt()) +
                        text;
    if (pictures_.size() >= MaxKept)
      pictures_.clear();
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
      // Drawn as the view draws it: over the list's background, the line's
      // own rectangle, with the view's clip.
      QPixmap picture(visible.size() * ratio);
      picture.setDevicePixelRatio(ratio);
      picture.fill(option.palette.color(QPalette::Base));
      QPainter p(&picture);
      p.translate(-visible.topLeft());
      p.setFont(painter->font());
      QStyledItemDelegate::paint(&p, option, index);
      p.end();
      it = pictures_.insert(key, picture);
    }
    painter->drawPixmap(visible.topLeft(), *it);
  }

private:
  static constexpr qsizetype MaxKept = 64; // more than the lines a list shows
  mutable QFont sizeFont_;
  mutable QHash<QString, QSize> sizes_;
  mutable QHash<QString, QPixmap> pictures_;
};

class ListBoxWidget;

// Paces the painting of a top-level window. A change to any control only
// marks part of the window dirty and posts one update request to the window;
// the request paints everything dirty at that moment. Uploads can come
// hundreds of times a second, and painting after each one (shaping every
// line of text again) would cost far more than the upload itself. So a
// request is let through at once when the window has not painted for a
// frame, and otherwise held until the frame is over, when one paint shows
// the latest state of every control. Under a steady stream the frames grow
// to a few a second, so that drawing takes little from the station link,
// whose every upload would otherwise now and then wait for a paint. The
// contents of the controls change at once all the same; only the drawing
// waits. Nothing runs while nothing changes: the frame timer runs only after
// a paint.
//
// The lists' layout (where each line goes, the scroll bars) is drawing work
// too, and a list lays itself out again after every added line; within a
// frame that waits as well, and is done once when the frame ends.
class RepaintPacer final : public QObject {
public:
  explicit RepaintPacer(QWidget* window) : QObject(window), window_(window) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, [this] { EndFrame(); });
    window->installEventFilter(this);
  }

  // Whether drawing work can wait for the end of the frame now.
  bool InFrame() const { return frame_.isActive(); }
  // |list| has put off its layout until the frame ends.
  void HoldLayout(ListBoxWidget* list);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_ || e->type() != QEvent::UpdateRequest)
      return false;
    if (frame_.isActive()) {
      held_ = true; // painted when the frame ends
      return true;
    }
    frame_.start(frameMilliseconds_);
    return false;
  }

private:
  void EndFrame();

  QWidget* window_;
  QTimer frame_;
  int frameMilliseconds_ = FrameMilliseconds;
  bool held_ = false;
  std::vector<QPointer<ListBoxWidget>> heldLayouts_;
};

// A list box's widget. Qt lays a list out again on the next turn of the
// event loop after each added or removed line, and with it sets up the
// scroll bars again; that costs more than an upload's own work, for a
// picture nobody sees until the next paint. Within a frame of the window's
// pacer that layout is put off to the end of the frame. Whatever needs the
// layout before then gets it first: a question about where a line is (a
// screen reader, a click), input to the list or its scroll bars, and a
// paint that comes some other way (the window uncovered).
class ListBoxWidget final : public QListWidget {
public:
  ListBoxWidget(QWidget* parent, RepaintPacer* pacer) : QListWidget(parent), pacer_(pacer) {}

  void doItemsLayout() override {
    if (inLayoutTimer_ && pacer_ && pacer_->InFrame()) {
      layoutHeld_ = true;
      pacer_->HoldLayout(this);
      return;
    }
    layoutHeld_ = false;
    QListWidget::doItemsLayout();
  }

  // Lays the list out now if its layout was put off; returns whether it was.
  bool FinishLayout() {
    if (!layoutHeld_)
      return false;
    layoutHeld_ = false;
    QListWidget::doItemsLayout();
    return true;
  }

  QRect visualRect(const QModelIndex& index) const override {
    const_cast<ListBoxWidget*>(this)->FinishLayout();
    return QListWidget::visualRect(index);
  }
  QModelIndex indexAt(const QPoint& point) const override {
    const_cast<ListBoxWidget*>(this)->FinishLayout();
    return QListWidget::indexAt(point);
  }
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
    FinishLayout();
    QListWidget::scrollTo(index, hint);
  }

protected:
  void timerEvent(QTimerEvent* e) override {
    // The delayed layout is the one run from a timer; every other call asks
    // for the layout because it needs it now.
    inLayoutTimer_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{inLayoutTimer_};
    QListWidget::timerEvent(e);
  }
  bool event(QEvent* e) override {
    if (NeedsLayout(e))
      FinishLayout();
    return QListWidget::event(e);
  }
  bool viewportEvent(QEvent* e) override {
    if (NeedsLayout(e) || e->type() == QEvent::Paint)
      FinishLayout();
    return QListWidget::viewportEvent(e);
  }
  // Sees the scroll bars' events too.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (NeedsLayout(e))
      FinishLayout();
    return QListWidget::eventFilter(watched, e);
  }

private:
  static bool NeedsLayout(const QEvent* e) {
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

  QPointer<RepaintPacer> pacer_;
  bool inLayoutTimer_ = false;
  bool layoutHeld_ = false;
};

void RepaintPacer::HoldLayout(ListBoxWidget* list) {
  if (std::find(heldLayouts_.begin(), heldLayouts_.end(), list) == heldLayouts_.end())
    heldLayouts_.push_back(list);
}

void RepaintPacer::EndFrame() {
  // The lists' layout first: it may leave more of the window to paint.
  bool laidOut = false;
  std::vector<QPointer<ListBoxWidget>> lists;
  lists.swap(heldLayouts_);
  for (const QPointer<ListBoxWidget>& list : lists)
    if (list && list->FinishLayout())
      laidOut = true;
  if (!held_ && !laidOut) {
    frameMilliseconds_ = FrameMilliseconds;
    return; // nothing waited: stay idle until the next change
  }
  held_ = false;
  frameMilliseconds_ = std::min(2 * frameMilliseconds_, LongestFrameMilliseconds);
  // The window's own request was taken; this one paints what is dirty
  // and opens the next frame (eventFilter sees no frame running).
  QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace

// ---- Dialog::Impl ----------------------------------------------------------

Dialog::Impl::Impl(Dialog& owner_, const DialogTemplate& t) : owner(owner_), dialogTemplate(t) {
  for (size_t i = 0; i < dialogTemplate.controls.size(); ++i)
    indexById.emplace(dialogTemplate.controls[i].id, static_cast<int>(i)); // the first one stays
}

Dialog::Impl::~Impl() {
  timers.clear();
  if (window)
    static_cast<DialogWindow*>(window.get())->Detach();
  window.reset();
}

int Dialog::Impl::ToPixelsX(int du) const { return MulDiv(du, baseUnitX, 4); }
int Dialog::Impl::ToPixelsY(int du) const { return MulDiv(du, baseUnitY, 8); }

int Dialog::Impl::IndexOf(int id) const {
  const auto it = indexById.find(id);
  return it == indexById.end() ? -1 : it->second;
}

QWidget* Dialog::Impl::ControlById(int id) const {
  const int index = IndexOf(id);
  if (index < 0 || static_cast<size_t>(index) >= controls.size())
    return nullptr;
  return controls[static_cast<size_t>(index)];
}

QLineEdit* Dialog::Impl::EditAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= controls.size() || TemplateAt(index).kind != ControlKind::Edit)
    return nullptr;
  // Every edit control is built as a QLineEdit.
  return static_cast<QLineEdit*>(controls[static_cast<size_t>(index)]);
}

std::vector<int> Dialog::Impl::RadioGroupFrom(int firstIndex) const {
  std::vector<int> group;
  const int count = static_cast<int>(dialogTemplate.controls.size());
  if (firstIndex < 0 || firstIndex >= count || TemplateAt(firstIndex).kind != ControlKind::RadioButton)
    return group;
  group.push_back(firstIndex);
  for (int i = firstIndex + 1; i < count; ++i) {
    const ControlTemplate& c = TemplateAt(i);
    if (c.kind != ControlKind::RadioButton || (c.styles & style::Group))
      break;
    group.push_back(i);
  }
  return group;
}

std::vector<int> Dialog::Impl::RadioGroupOf(int index) const {
  int first = index;
  while (first > 0 && !(TemplateAt(first).styles & style::Group) &&
         TemplateAt(first - 1).kind == ControlKind::RadioButton)
    --first;
  return RadioGroupFrom(first);
}

void Dialog::Impl::Command(int id) {
  const auto it = commands.find(id);
  if (it != commands.end()) {
    // A copy: the handler may replace its own entry while it runs.
    const std::function<void()> handler = it->second;
    handler();
    return;
  }
  if (id == IdOk)
    owner.OnOK();
  else if (id == IdCancel)
    owner.OnCancel();
}

void Dialog::Impl::Build() {
  const DialogTemplate& t = dialogTemplate;
  auto* w = new DialogWindow([this](int id) { Command(id); }, [this](QPainter& p) {
    painter = &p;
    struct Reset {
      QPainter*& ref;
      ~Reset() { ref = nullptr; }
    } reset{painter};
    owner.OnPaint();
  });
  window.reset(w);
  auto* pacer = new RepaintPacer(w); // owned by the window
  InstallAccessibility();
  MarkAsDialog(*w);

  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (t.windowStyles & window::Caption)
    flags |= Qt::WindowTitleHint;
  if (t.windowStyles & window::MinimizeBox)
    flags |= Qt::WindowMinimizeButtonHint;
  if (t.windowStyles & window::SystemMenu)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  w->setWindowFlags(flags);
  w->setWindowTitle(QString::fromWCharArray(t.caption ? t.caption : L""));
  w->setFont(DialogFont(t));

  // Base units as the classic dialog manager takes them: the average width
  // of the 52 Latin letters, rounded, and the character height.
  const QFontMetrics fm(w->font());
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseUnitX = (letters / 26 + 1) / 2;
  baseUnitY = fm.height();

  const QSize clientSize(ToPixelsX(t.cx), ToPixelsY(t.cy));
  w->resize(clientSize);
  if (!(t.windowStyles & window::ResizableFrame))
    w->setFixedSize(clientSize);

  controls.assign(t.controls.size(), nullptr);
  editTexts.assign(t.controls.size(), {});
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& c = t.controls[i];
    const QString text = QString::fromWCharArray(c.text ? c.text : L"");
    const int index = static_cast<int>(i);
    QWidget* control = nullptr;
    switch (c.kind) {
    case ControlKind::PushButton: {
      auto* b = new QPushButton(text, w);
      b->setAutoDefault(false);
      b->setDefault(false);
      QObject::connect(b, &QPushButton::clicked, b, [this, id = c.id] { Command(id); });
      control = b;
      break;
    }
    case ControlKind::ListBox: {
      auto* l = new ListBoxWidget(w, pacer);
      l->setSortingEnabled((c.styles & style::Sort) != 0);
      l->setUniformItemSizes(true);
      l->setItemDelegate(new ListLineDelegate(l));
      l->setVerticalScrollBarPolicy((c.styles & style::VScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      l->setHorizontalScrollBarPolicy((c.styles & style::HScroll) ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
      if (!(c.styles & style::Border))
        l->setFrameShape(QFrame::NoFrame);
      control = l;
      break;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(text, w);
      e->setFrame((c.styles & style::Border) != 0);
      if (c.styles & style::ReadOnly) {
        e->setReadOnly(true);
        // Read-only edits show the dialog's background, as the classic ones do.
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Window));
        e->setPalette(pal);
      }
      e->setCursorPosition(0);
      // Whatever changes the text (a key, a paste, the program) makes the
      // text the exchange last saw there unknown again.
      QObject::connect(e, &QLineEdit::textChanged, e, [this, index] { editTexts[static_cast<size_t>(index)].known = false; });
      control = e;
      break;
    }
    case ControlKind::Static: {
      auto* l = new QLabel(text, w);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setWordWrap(false);
      control = l;
      break;
    }
    case ControlKind::RadioButton: {
      auto* r = new AutoRadioButton(text, w, [this, index] {
        for (int peer : RadioGroupOf(index))
          if (peer != index)
            if (auto* other = qobject_cast<QAbstractButton*>(ControlAt(peer)))
              other->setChecked(false);
      });
      QObject::connect(r, &QRadioButton::clicked, r, [this, id = c.id] { Command(id); });
      control = r;
      break;
    }
    case ControlKind::CheckBox: {
      auto* b = new QCheckBox(text, w);
      QObject::connect(b, &QCheckBox::clicked, b, [this, id = c.id] { Command(id); });
      control = b;
      break;
    }
    }
    control->setObjectName(c.id == StaticId ? QStringLiteral("label%1").arg(index)
                                            : QStringLiteral("ctl%1").arg(c.id));
    control->setFocusPolicy(FocusPolicyFor(c));
    control->setGeometry(ToPixelsX(c.x), ToPixelsY(c.y), ToPixelsX(c.cx), ToPixelsY(c.cy));
    control->installEventFilter(w);
    ApplyAccessibility(*control, c);
    controls[i] = control;
  }
  // Children are created in template order, so Qt's focus chain, and with
  // it the tab order, is the template order.

  if (!icon.isNull())
    w->setWindowIcon(icon);
}

// ---- Dialog ----------------------------------------------------------------

Dialog::Dialog(const DialogTemplate& dialogTemplate) : impl_(std::make_unique<Impl>(*this, dialogTemplate)) {}

Dialog::~Dialog() = default;

void Dialog::Create() {
  if (impl_->window)
    return;
  impl_->Build();
  impl_->running = true;
  const bool focusFirst = OnInitDialog();
  if (!impl_->running)
    return; // ended during initialisation: never shown
  QWidget* w = impl_->window.get();
  w->show();
  // The offscreen and minimal platforms have no window stack to raise the
  // window in; asking them only prints a warning on every start.
  if (!Application::WindowlessPlatform())
    w->raise();
  w->activateWindow();
  if (focusFirst) {
    for (size_t i = 0; i < impl_->controls.size(); ++i) {
      if ((impl_->TemplateAt(static_cast<int>(i)).styles & style::TabStop) && impl_->controls[i]->isEnabled()) {
        impl_->controls[i]->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
}

int Dialog::DoModal() {
  if (!impl_->window) {
    Create();
  } else if (!impl_->running) {
    impl_->running = true;
    impl_->window->show();
  }
  if (!impl_->running)
    return impl_->result;
  QEventLoop loop;
  impl_->modalLoop = &loop;
  loop.exec(QEventLoop::DialogExec);
  impl_->modalLoop = nullptr;
  impl_->running = false;
  return impl_->result;
}

void Dialog::EndDialog(int result) {
  if (!impl_->running)
    return;
  impl_->running = false;
  impl_->result = result;
  if (impl_->window)
    impl_->window->hide();
  if (impl_->modalLoop)
    impl_->modalLoop->exit(0);
}

bool Dialog::IsRunning() const { return impl_->running; }

bool Dialog::UpdateData(bool save) {
  DataExchange dx(*this, save);
  try {
    DoDataExchange(dx);
  } catch (const Impl::ExchangeStopped&) {
    return false;
  }
  return true;
}

void Dialog::SetTimer(int id, int milliseconds) {
  auto& timer = impl_->timers[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] { OnTimer(id); });
  }
  timer->start(milliseconds < 1 ? 1 : milliseconds);
}

void Dialog::KillTimer(int id) {
  const auto it = impl_->timers.find(id);
  if (it != impl_->timers.end())
    it->second->stop(); // kept: KillTimer may be called from that timer's own OnTimer
}

bool Dialog::IsTimerRunning(int id) const {
  const auto it = impl_->timers.find(id);
  return it != impl_->timers.end() && it->second->isActive();
}

void Dialog::SetIcon(const Icon& icon, bool /*big*/) {
  // One QIcon carries every size; the window system picks big and small.
  impl_->icon = *static_cast<const QIcon*>(icon.Native());
  if (impl_->window)
    impl_->window->setWindowIcon(impl_->icon);
}

bool Dialog::IsIconic() const { return impl_->window && impl_->window->isMinimized(); }

int Dialog::ClientWidth() const { return impl_->window ? impl_->window->width() : 0; }

int Dialog::ClientHeight() const { return impl_->window ? impl_->window->height() : 0; }

void* Dialog::NativeWindow() const { return impl_->window.get(); }

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (UpdateData(true))
    EndDialog(IdOk);
}

void Dialog::OnCancel() { EndDialog(IdCancel); }

void Dialog::OnTimer(int) {}

void Dialog::OnPaint() {}

void Dialog::OnCommand(int id, std::function<void()> handler) {
  if (handler)
    impl_->commands[id] = std::move(handler);
  else
    impl_->commands.erase(id);
}

void Dialog::DrawIcon(const Icon& icon, int x, int y) {
  if (!impl_->painter || icon.IsNull())
    return;
  static_cast<const QIcon*>(icon.Native())->paint(impl_->painter, QRect(x, y, SystemIconWidth(), SystemIconHeight()));
}

int Dialog::SystemIconWidth() { return 32; }

int Dialog::SystemIconHeight() { return 32; }

} // namespace platform
