// What a privileged start forgets of the environment and the command line,
// and giving up the port capability in every thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Privileges.h"
#include "support/BuiltProgram.h"

namespace {

// Variables that say where code is loaded from must go, while those that pick a plugin or style by
// name, or are ordinary folders such as HOME, must stay. All get the same value, so the name alone
// decides.
TEST(PrivilegesTest, CodePathsGoChoicesAmongInstalledPluginsStay) {
  struct Case {
    const char* name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"QT_PLUGIN_PATH", true},           {"QT_QPA_PLATFORM_PLUGIN_PATH", true},
      {"QML2_IMPORT_PATH", true},         {"QML_IMPORT_PATH", true},
      {"QT_VULKAN_LIB", true},            {"PX_MODULE_PATH", true},
      {"TSLIB_PLUGINDIR", true},          {"LIBGL_DRIVERS_PATH", true},
      {"GTK_MODULES", true},              {"GIO_EXTRA_MODULES", true},
      {"OPENSSL_MODULES", true},          {"QT_QPA_PLATFORM", false},
      {"QT_QPA_PLATFORMTHEME", false},    {"QT_QPA_GENERIC_PLUGINS", false},
      {"QT_STYLE_OVERRIDE", false},       {"QT_DEBUG_PLUGINS", false},
      {"HOME", false},                    {"XDG_CONFIG_HOME", false},
  };
  // Setting each one first, over any existing value, means that a variable missing afterwards was
  // removed by the call.
  for (const Case& c : cases)
    setenv(c.name, "/tmp/planted", 1);
  int argc = 1;
  char program[] = "vantrel";
  char* argv[] = {program, nullptr};
  platform::ForgetCodePaths(argc, argv);
  for (const Case& c : cases)
    EXPECT_EQ(std::getenv(c.name) == nullptr, c.removed) << c.name;
  // Also covers names in the program's own list that the table above does not mention.
  for (const std::string& name : platform::CodePathVariables())
    EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
}

// The call edits argc and argv in place. For "vantrel --platformpluginpath /tmp/x --verbose" argc
// drops from 4 to 2 and "--verbose" moves up to index 1. An option at the very end, with no folder
// after it, is removed alone.
TEST(PrivilegesTest, QtsPluginPathOptionLeavesTheCommandLineWithItsFolder) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {{"vantrel", "-platformpluginpath", "/tmp/x"}, {"vantrel"}},
      {{"vantrel", "--platformpluginpath", "/tmp/x", "--verbose"}, {"vantrel", "--verbose"}},
      {{"vantrel", "-platform", "offscreen"}, {"vantrel", "-platform", "offscreen"}},
      {{"vantrel", "-platformpluginpath"}, {"vantrel"}},
      // The program's own name is never taken for an option.
      {{"-platformpluginpath", "a"}, {"-platformpluginpath", "a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.in;
    std::vector<char*> argv;
    // argv points into the strings of storage, so storage must not change or go away while argv is
    // in use.
    for (std::string& s : storage)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    platform::ForgetCodePaths(argc, argv.data());
    std::vector<std::string> got(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(got, c.out) << c.in[1];
    // The terminating null must move down with the count, as code that walks argv may stop at it
    // instead of using argc.
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
  }
}

TEST(PrivilegesTest, OutsideSecureExecutionNothingIsForgotten) {
  // A precondition: in secure execution the variable would rightly be removed and the checks below
  // would mean nothing.
  ASSERT_FALSE(platform::SecureExecution()) << "the test runs without a file capability";
  setenv("QT_PLUGIN_PATH", "/tmp/mine", 1);
  int argc = 1;
  char program[] = "t";
  char* argv[] = {program, nullptr};
  platform::ForgetCodePathsWhenPrivileged(argc, argv);
  ASSERT_NE(std::getenv("QT_PLUGIN_PATH"), nullptr);
  EXPECT_STREQ(std::getenv("QT_PLUGIN_PATH"), "/tmp/mine");
  // The environment belongs to the whole process, so the variable must not linger for later tests.
  unsetenv("QT_PLUGIN_PATH");
}

// Nothing gives the capability back, so tests that run later in the same process do without it.
TEST(PrivilegesTest, TheCapabilityLeavesEveryThreadForGood) {
  if (testsupport::UnderEmulation())
    GTEST_SKIP() << "under user-mode emulation the process's threads include the emulator's own, "
                    "which this program cannot make give anything up";
  if (geteuid() != 0 || !platform::HoldsPortPrivilege())
    GTEST_SKIP() << "needs root (or cap_net_bind_service) to have something to give up";
  // A thread started before, as Qt starts some, must lose it too; it is
  // still running when every thread's sets are read.
  std::atomic<bool> release{false};
  std::thread earlier([&] {
    while (!release.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::wstring failure;
  // Both results are taken while the earlier thread still runs, and are checked only after it has
  // been released and joined.
  const bool given = platform::GiveUpPortPrivilege(&failure);
  const bool stillHeld = platform::HoldsPortPrivilege();
  release = true;
  earlier.join();
  EXPECT_TRUE(given) << std::string(failure.begin(), failure.end());
  EXPECT_FALSE(stillHeld);
  // A new thread inherits the capability sets of the thread that creates it, so this one shows
  // that nothing is left to pass on.
  std::thread later([] { EXPECT_FALSE(platform::HoldsPortPrivilege()); });
  later.join();
  // A second call has nothing left to do and says so as success.
  EXPECT_TRUE(platform::GiveUpPortPrivilege());
}

} // namespace
