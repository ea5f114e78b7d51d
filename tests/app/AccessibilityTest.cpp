// The main window as a screen reader meets it: every control with its role
// and name in the order the form makes them, the unit choice as two radio
// buttons, and the keyboard's tab order.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "AppFixture.h"
#include "res/Resource.h"

namespace apptest {
namespace {

QWidget* Window(CVantrelDlg& dlg) { return &dlg; }

std::string RoleName(QAccessible::Role role) {
  switch (role) {
  case QAccessible::Button: return "button";
  case QAccessible::List: return "list";
  case QAccessible::EditableText: return "text";
  case QAccessible::StaticText: return "label";
  case QAccessible::RadioButton: return "radio button";
  case QAccessible::CheckBox: return "check box";
  default: return "role " + std::to_string(static_cast<int>(role));
  }
}

TEST_F(DialogTest, AScreenReaderFindsEveryControlWithItsRoleAndName) {
  StartDialog();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Window(*dlg_));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Dialog);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Vantrel"));

  // In the order the form makes them. Edits and lists are named after the
  // label on their left, or in the window's own words where no label stands
  // beside them.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"button", "Close"},
      {"list", "Requests"},
      {"text", "Port"},
      {"text", "Status"},
      {"label", "Port"},
      {"text", "File Path"},
      {"button", "File Path"},
      {"list", "Values"},
      {"text", "Max. refresh rate"},
      {"label", "Max. refresh rate"},
      {"label", "seconds"},
      {"label", "Outdoor Temperature"},
      {"label", "Outdoor Humidity"},
      {"label", "Indoor Temperature"},
      {"label", "Indoor Humidity"},
      {"label", "UTC Time"},
      {"label", "Low Battery"},
      {"label", "Solar Radiation"},
      {"label", "UV"},
      {"label", "Barometer"},
      {"label", "Rain rate"},
      {"label", "Day Rain"},
      {"label", "Month Rain"},
      {"label", "Year Rain"},
      {"label", "Wind Speed"},
      {"label", "Wind Gust"},
      {"label", "Wind Direction"},
      {"radio button", "RAW"},
      {"radio button", "Metric"},
      {"text", "Outdoor Temperature"},
      {"text", "Outdoor Humidity"},
      {"text", "Indoor Temperature"},
      {"text", "Indoor Humidity"},
      {"text", "Wind Speed"},
      {"text", "Wind Gust"},
      {"text", "Wind Direction"},
      {"text", "UTC Time"},
      {"text", "Low Battery"},
      {"text", "Solar Radiation"},
      {"text", "UV"},
      {"text", "Barometer"},
      {"text", "Rain rate"},
      {"text", "Day Rain"},
      {"text", "Month Rain"},
      {"text", "Year Rain"},
      {"button", "Save prefs."},
      {"check box", "Save Log."},
  };
  std::vector<std::pair<std::string, std::string>> seen;
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    ASSERT_NE(child, nullptr) << i;
    seen.emplace_back(RoleName(child->role()), child->text(QAccessible::Name).toStdString());
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(DialogTest, TheUnitChoiceIsTwoRadioButtonsThatTakeEffectAtTheNextUpload) {
  StartDialog();
  QAccessibleInterface* raw =
      QAccessible::queryAccessibleInterface(Window(*dlg_)->findChild<QWidget*>(QStringLiteral("ctl%1").arg(res::IDC_RAW)));
  QAccessibleInterface* metric = QAccessible::queryAccessibleInterface(
      Window(*dlg_)->findChild<QWidget*>(QStringLiteral("ctl%1").arg(res::IDC_METRIC)));
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(metric, nullptr);
  EXPECT_EQ(raw->role(), QAccessible::RadioButton);
  EXPECT_EQ(metric->role(), QAccessible::RadioButton);
  EXPECT_FALSE(raw->state().checked);
  EXPECT_TRUE(metric->state().checked);

  // Choosing "RAW" through the screen reader is a click on it.
  ASSERT_NE(raw->actionInterface(), nullptr);
  raw->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(raw->state().checked);
  EXPECT_FALSE(metric->state().checked);
  EXPECT_EQ(dlg_->UnitMode, 1);
  ASSERT_EQ(Upload(Request("tempf=70.5")).size(), 87);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"70.5 \u00baF");
  EXPECT_EQ(dlg_->UnitMode, 0);
}

TEST_F(DialogTest, TabVisitsTheTabStopsInTheFormsOrder) {
  StartDialog();
  QWidget* window = Window(*dlg_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ASSERT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("ctl2")));
  QStringList visited;
  for (int i = 0; i < 26; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  // The radio buttons are no tab stops; the readings are.
  const QStringList expected = {"ctl1000", "ctl1002", "ctl1003", "ctl1005", "ctl12324", "ctl1007", "ctl1008",
                                "ctl1012", "ctl1013", "ctl1014", "ctl1015", "ctl1017", "ctl1018", "ctl1019",
                                "ctl1020", "ctl1021", "ctl1022", "ctl1023", "ctl1024", "ctl1025", "ctl1026",
                                "ctl1027", "ctl1028", "ctl1016", "ctl1029", "ctl2"};
  EXPECT_EQ(visited, expected);
}

} // namespace
} // namespace apptest
