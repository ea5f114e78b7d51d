// Test main for everything that needs a Qt application object: the
// offscreen platform unless a test run asks for another, a private
// settings folder so no test touches the user's real settings, and a
// private runtime folder so Qt leaves nothing in the temporary folder.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "platform/Application.h"
#include "support/TestSupport.h"

// The suites of the window define this to make the widget application; the
// others run on a core application.
__attribute__((weak)) platform::Application::QtApplicationMaker TestApplicationMaker() { return nullptr; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Without XDG_RUNTIME_DIR Qt makes <temp>/runtime-<user> and keeps it.
  QTemporaryDir runtime;
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr && runtime.isValid())
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  int result = 0;
  {
    platform::Application app(argc, argv, TestApplicationMaker());
    testsupport::UsePrivateSettingsFolder();
    result = RUN_ALL_TESTS();
    testsupport::RemovePrivateSettingsFolder();
  }
  return result;
}
