// Termination signals reach the program through its event loop: the
// handler itself only records them, the call comes from the loop, once,
// with the signal's name; the earlier handling is back afterwards.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/Signals.h"
#include "support/TestSupport.h"

namespace {

TEST(TerminationSignalsTest, TheFirstSignalIsDeliveredFromTheEventLoopByName) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
  std::vector<std::wstring> delivered;
  {
    platform::TerminationSignals signals([&](const std::wstring& name) { delivered.push_back(name); });
    ASSERT_TRUE(signals.Active());
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(delivered.empty()) << "called from the signal handler, not from the event loop";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !delivered.empty(); }, 5000));
    testsupport::RunDueEvents(); // for a second call that must not come
  }
  EXPECT_EQ(delivered, std::vector<std::wstring>{L"SIGHUP"});
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the earlier handling is restored";
}

} // namespace
