// What assistive technology learns about a template dialog's controls: the
// role and name of each, the checked state of radio buttons, and that its
// actions behave as clicks do.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/DialogTestDialog.h"

namespace {

using namespace dialogtest;

QString NameOf(size_t index) {
  const auto& c = Controls[index];
  return c.id == StaticId ? QStringLiteral("label%1").arg(index) : QStringLiteral("ctl%1").arg(c.id);
}

class AccessibilityTest : public testing::Test {
protected:
  void SetUp() override { dialog.Create(); }

  QAccessibleInterface* Interface(int id) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog.Control<QWidget>(id));
    EXPECT_NE(iface, nullptr) << "control " << id;
    return iface;
  }
  // "+" for each checked, "-" for each unchecked button, as AT sees them.
  std::string Checked(std::initializer_list<int> ids) {
    std::string states;
    for (int id : ids) {
      QAccessibleInterface* iface = Interface(id);
      states += iface != nullptr && iface->state().checked ? '+' : '-';
    }
    return states;
  }

  TestDialog dialog;
};

TEST_F(AccessibilityTest, EveryControlHasTheRoleOfItsKindAndAName) {
  struct Expected {
    QAccessible::Role role;
    const char* name;
  };
  // Indexed like the template; names as a screen reader speaks them.
  const Expected expected[] = {
      {QAccessible::StaticText, "Text"},
      {QAccessible::EditableText, "Text"}, // its own accessible name
      {QAccessible::EditableText, ""},     // none given
      {QAccessible::EditableText, ""},
      {QAccessible::EditableText, ""},
      {QAccessible::RadioButton, "One"},
      {QAccessible::RadioButton, "Two"},
      {QAccessible::RadioButton, "Three"},
      {QAccessible::RadioButton, "Left"},
      {QAccessible::RadioButton, "Right"},
      {QAccessible::CheckBox, "Flag"},
      {QAccessible::List, "Sorted lines"},
      {QAccessible::List, ""},
      {QAccessible::Button, "Apply"},
      {QAccessible::Button, "Close"},
      {QAccessible::StaticText, "Units"},
      {QAccessible::RadioButton, "Solo"},
      {QAccessible::StaticText, "Year Rain"},
  };
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog.Window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Dialog);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Test dialog"));
  EXPECT_EQ(window->childCount(), static_cast<int>(Controls.size()));

  ASSERT_EQ(std::size(expected), Controls.size());
  for (size_t i = 0; i < Controls.size(); ++i) {
    SCOPED_TRACE(NameOf(i).toStdString());
    QAccessibleInterface* iface =
        QAccessible::queryAccessibleInterface(dialog.Window()->findChild<QWidget*>(NameOf(i)));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), expected[i].role);
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(expected[i].name));
  }
}

TEST_F(AccessibilityTest, RadioButtonsAreCheckableAndShowTheDataExchangesChoice) {
  for (int id : {RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight, RadioSolo}) {
    QAccessibleInterface* iface = Interface(id);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().checkable) << id;
  }
  dialog.radio = 1;
  dialog.radio2 = 0;
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}), "-+-+-");

  // The data exchange may leave a group with no button checked.
  dialog.radio = -1;
  dialog.radio2 = 1;
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}), "---" "-+");
}

TEST_F(AccessibilityTest, ARadioButtonsActionIsAClickWithItsGroupBehaviour) {
  std::vector<int> commands;
  dialog.OnCommand(RadioThree, [&] { commands.push_back(RadioThree); });
  dialog.OnCommand(RadioOne, [&] { commands.push_back(RadioOne); });
  dialog.radio = 0;
  dialog.radio2 = 0;
  ASSERT_TRUE(dialog.UpdateData(false));

  QAccessibleInterface* three = Interface(RadioThree);
  ASSERT_NE(three, nullptr);
  QAccessibleActionInterface* action = three->actionInterface();
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}), "--++-");
  // A second time it stays checked, as a second click leaves it.
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree}), "--+");
  // "Press" is a click as well.
  Interface(RadioOne)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree, RadioLeft, RadioRight}), "+--+-");
  EXPECT_EQ(commands, (std::vector<int>{RadioThree, RadioThree, RadioOne}));

  // A disabled button does nothing.
  dialog.Control<QWidget>(RadioTwo)->setEnabled(false);
  Interface(RadioTwo)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Checked({RadioOne, RadioTwo, RadioThree}), "+--");
  EXPECT_FALSE(Interface(RadioTwo)->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::toggleAction()));
  // The fields follow at the next read, as after a click.
  EXPECT_EQ(dialog.radio, 0);
}

} // namespace
