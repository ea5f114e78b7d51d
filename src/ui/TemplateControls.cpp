#include "ui/TemplateControls.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "ui/LineDelegate.h"
#include "ui/LineView.h"

namespace ui {
namespace {

namespace st = res::style;

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  const std::int64_t q = product >= 0 ? (product + half) / c : -((-product + half) / c);
  return static_cast<int>(q);
}

QString Text(const wchar_t* text) { return QString::fromWCharArray(text != nullptr ? text : L""); }

// The font a template asks for. The classic dialog font alias does not
// exist outside Windows; there it becomes the platform's general GUI font
// (a sans serif) at the template's size.
QFont DialogFont(const res::DialogTemplate& t) {
  const QString name = Text(t.fontName);
  const bool classic = name.isEmpty() || name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
                       name.compare(QLatin1String("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0;
  QFont font = classic ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(name);
  font.setStyleHint(QFont::SansSerif);
  if (t.fontPoints > 0)
    font.setPointSize(t.fontPoints);
  return font;
}

QWidget* MakeControl(const res::ControlTemplate& c, QWidget& window) {
  const QString text = Text(c.text);
  switch (c.kind) {
  case res::ControlKind::PushButton: {
    auto* button = new QPushButton(text, &window);
    // No default button: Enter on a push button clicks that one, anywhere
    // else it is the dialog's OK.
    button->setAutoDefault(false);
    return button;
  }
  case res::ControlKind::ListBox: {
    auto* list = new LineView(&window);
    // Every line is one text line high; the view need not measure each.
    list->setUniformItemSizes(true);
    list->setItemDelegate(new LineDelegate(list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy((c.styles & st::VScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy((c.styles & st::HScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!(c.styles & st::Border))
      list->setFrameShape(QFrame::NoFrame);
    return list;
  }
  case res::ControlKind::Edit: {
    auto* edit = new QLineEdit(text, &window);
    edit->setFrame((c.styles & st::Border) != 0);
    if (c.styles & st::ReadOnly) {
      edit->setReadOnly(true);
      // Read-only edits show the dialog's background, as the classic ones do.
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Base, palette.color(QPalette::Window));
      edit->setPalette(palette);
    }
    edit->setCursorPosition(0);
    return edit;
  }
  case res::ControlKind::Static: {
    auto* label = new QLabel(text, &window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
  }
  case res::ControlKind::RadioButton:
    return new QRadioButton(text, &window);
  case res::ControlKind::CheckBox:
    return new QCheckBox(text, &window);
  }
  return new QWidget(&window);
}

} // namespace

int TemplateIndexOf(const res::DialogTemplate& t, int id) {
  for (std::size_t i = 0; i < t.controls.size(); ++i)
    if (t.controls[i].id == id)
      return static_cast<int>(i);
  return -1;
}

std::vector<QWidget*> MakeTemplateControls(QWidget& window, const res::DialogTemplate& t) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (t.windowStyles & res::window::Caption)
    flags |= Qt::WindowTitleHint;
  if (t.windowStyles & res::window::MinimizeBox)
    flags |= Qt::WindowMinimizeButtonHint;
  if (t.windowStyles & res::window::SystemMenu)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  window.setWindowFlags(flags);
  window.setWindowTitle(Text(t.caption));
  window.setFont(DialogFont(t));

  // Base units as the classic dialog manager takes them: the average width
  // of the 52 Latin letters, rounded, and the character height.
  const QFontMetrics fm(window.font());
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int unitX = (letters / 26 + 1) / 2;
  const int unitY = fm.height();
  const auto x = [unitX](int du) { return MulDiv(du, unitX, 4); };
  const auto y = [unitY](int du) { return MulDiv(du, unitY, 8); };

  // The controls stay where the template puts them, so the window keeps the
  // template's size rather than grow around them.
  window.setFixedSize(x(t.cx), y(t.cy));

  std::vector<QWidget*> controls;
  controls.reserve(t.controls.size());
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const res::ControlTemplate& c = t.controls[i];
    QWidget* control = MakeControl(c, window);
    control->setObjectName(c.id == res::StaticId ? QStringLiteral("label%1").arg(i)
                                                 : QStringLiteral("ctl%1").arg(c.id));
    if (c.kind == res::ControlKind::Static)
      control->setFocusPolicy(Qt::NoFocus);
    else
      control->setFocusPolicy((c.styles & st::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    control->setGeometry(x(c.x), y(c.y), x(c.cx), y(c.cy));
    if (c.accessibleName != nullptr && *c.accessibleName != L'\0')
      control->setAccessibleName(Text(c.accessibleName));
    controls.push_back(control);
  }
  return controls;
}

} // namespace ui
