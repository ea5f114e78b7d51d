#include "platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

// A radio button as assistive technology sees it: role, checked state, its
// text as name, and one action that does what a click does. A click keeps
// the template's group behaviour (it checks this button and unchecks the
// others of its group, and the dialog gets the command); QAbstractButton's
// toggle() would do neither, so the "Toggle" action clicks.
class AccessibleRadioButton final : public QAccessibleWidget {
public:
  explicit AccessibleRadioButton(QRadioButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Button()->isChecked();
    s.pressed = Button()->isDown();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      QString name = Button()->accessibleName();
      if (name.isEmpty())
        name = StripMnemonic(Button()->text());
      return name;
    }
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names;
    if (Button()->isEnabled())
      names << toggleAction();
    names << QAccessibleWidget::actionNames();
    return names;
  }

  void doAction(const QString& action) override {
    if (action == toggleAction() || action == pressAction()) {
      if (Button()->isEnabled())
        Button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

private:
  QRadioButton* Button() const { return static_cast<QRadioButton*>(widget()); }

  // "&Metric" is read "Metric"; "&&" stands for one "&".
  static QString StripMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == QLatin1Char('&')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
          out += QLatin1Char('&');
        ++i;
        if (i < text.size() && text[i] != QLatin1Char('&'))
          out += text[i];
        continue;
      }
      out += text[i];
    }
    return out;
  }
};

constexpr const char* DialogProperty = "vantrelDialog";

// Asked before Qt's own factory (the later installed is asked first), for
// each class of the object from the most derived one up.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("QRadioButton")) {
    if (auto* button = qobject_cast<QRadioButton*>(object))
      return new AccessibleRadioButton(button);
  } else if (className == QLatin1String("QWidget")) {
    // As Qt describes a QDialog.
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->isWindow() && widget->property(DialogProperty).toBool())
      return new QAccessibleWidget(widget, QAccessible::Dialog);
  }
  return nullptr;
}

} // namespace

void InstallAccessibility() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  QAccessible::installFactory(Factory);
}

void MarkAsDialog(QWidget& window) { window.setProperty(DialogProperty, true); }

void ApplyAccessibility(QWidget& control, const ControlTemplate& entry) {
  if (entry.accessibleName != nullptr && *entry.accessibleName != L'\0')
    control.setAccessibleName(QString::fromWCharArray(entry.accessibleName));
}

} // namespace platform
