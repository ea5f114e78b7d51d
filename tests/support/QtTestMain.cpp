// Test main for everything that needs a Qt application object: the
// offscreen platform unless a test run asks for another, and a private
// settings folder so no test touches the user's real settings.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Application.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::Application app(argc, argv);
  testsupport::UsePrivateSettingsFolder();
  const int result = RUN_ALL_TESTS();
  testsupport::RemovePrivateSettingsFolder();
  return result;
}
