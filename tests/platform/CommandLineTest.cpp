// The command line: what each kind of argument list makes the program do
// before anything else starts.

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/CommandLine.h"

namespace {

using Args = std::vector<std::wstring>;

// Runs every list with the same description, version and single extra flag, so the literal texts
// the help and version tests look for come from here. Changing one of these strings means changing
// those expectations too.
platform::CommandLineResult Parse(const Args& args) {
  return platform::ParseCommandLine(args, L"Receives station uploads.", L"1.0.0.1",
                                    {{L"verbose", L"Print more."}});
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

TEST(CommandLine, WhatEachArgumentListDoes) {
  struct Case {
    Args args;
    bool exitNow;
    int status;
    bool helpOnStdout;
    bool usageOnStderr;
  };
  // Status 0 goes with help on standard output, status 2 with usage on standard error. One bad
  // argument outweighs a good one: "--help --bogus" ends with 2 and prints its usage as an error.
  // An empty list, without even a program name, lets the program go on.
  const Case cases[] = {
      {{L"/usr/bin/vantrel"}, false, 0, false, false},
      {{}, false, 0, false, false},
      {{L"vantrel", L"--verbose"}, false, 0, false, false},
      {{L"vantrel", L"--help"}, true, 0, true, false},
      {{L"vantrel", L"-h"}, true, 0, true, false},
      {{L"vantrel", L"--help", L"--version"}, true, 0, true, false},
      {{L"vantrel", L"--bogus"}, true, 2, false, true},
      {{L"vantrel", L"-x"}, true, 2, false, true},
      {{L"vantrel", L"--help", L"--bogus"}, true, 2, false, true},
      // Qt's own options are not taken: the platform comes from QT_QPA_PLATFORM.
      {{L"vantrel", L"-platform", L"offscreen"}, true, 2, false, true},
      {{L"vantrel", L"station.txt"}, true, 2, false, true},
      {{L"vantrel", L"--version=2"}, true, 2, false, true},
  };
  for (const Case& c : cases) {
    std::wstring joined;
    for (const auto& a : c.args)
      joined += a + L" ";
    // Narrows each wchar_t to a char, which is enough for the plain ASCII arguments of the table.
    SCOPED_TRACE(std::string(joined.begin(), joined.end()));
    const platform::CommandLineResult r = Parse(c.args);
    EXPECT_EQ(r.exitNow, c.exitNow);
    EXPECT_EQ(r.exitStatus, c.status);
    // Comparing two booleans checks both directions: the usage must be there when expected and
    // must be absent from this stream otherwise.
    EXPECT_EQ(Contains(r.standardOutput, L"Usage: "), c.helpOnStdout);
    EXPECT_EQ(Contains(r.standardError, L"Usage: "), c.usageOnStderr);
    if (!c.exitNow) {
      EXPECT_TRUE(r.standardOutput.empty());
      EXPECT_TRUE(r.standardError.empty());
    }
  }
}

TEST(CommandLine, HelpNamesTheProgramItsOptionsAndTheDescription) {
  const auto r = Parse({L"/opt/x/bin/vantrel", L"--help"});
  // rfind with position 0 can match only at index 0, so this is a starts-with test. The name shown
  // is the last part of the path: "/opt/x/bin/vantrel" gives "vantrel".
  EXPECT_EQ(r.standardOutput.rfind(L"Usage: vantrel [options]\n", 0), 0u) << std::string(r.standardOutput.begin(), r.standardOutput.end());
  for (const wchar_t* part : {L"Receives station uploads.", L"--help", L"--version", L"--verbose", L"Print more."})
    EXPECT_TRUE(Contains(r.standardOutput, part)) << part;
  // The search for "--help" above would also match inside "--help-all", so the longer option is
  // ruled out separately.
  EXPECT_FALSE(Contains(r.standardOutput, L"--help-all"));
  EXPECT_TRUE(r.standardError.empty());
}

TEST(CommandLine, VersionIsOneLineWithTheProgramName) {
  const auto r = Parse({L"vantrel", L"--version"});
  // Compared as a whole, so an extra line or a missing final newline fails.
  EXPECT_EQ(r.standardOutput, L"vantrel 1.0.0.1\n");
  EXPECT_TRUE(r.standardError.empty());
}

TEST(CommandLine, AnErrorNamesWhatWasWrongBeforeTheUsage) {
  const auto r = Parse({L"vantrel", L"--prot=86"});
  EXPECT_TRUE(Contains(r.standardError, L"vantrel: "));
  EXPECT_TRUE(Contains(r.standardError, L"prot"));
  EXPECT_LT(r.standardError.find(L"prot"), r.standardError.find(L"Usage: "));
  EXPECT_TRUE(r.standardOutput.empty());
}

TEST(CommandLine, FlagsAreReportedByName) {
  // The name is given without the dashes that the argument carries.
  EXPECT_TRUE(Parse({L"vantrel", L"--verbose"}).IsSet(L"verbose"));
  EXPECT_FALSE(Parse({L"vantrel"}).IsSet(L"verbose"));
}

// The start-up quiets exactly one notice of Qt on the offscreen platform
// the tests run on; every other warning still reaches standard error.
TEST(QtMessages, OnlyTheRuntimeFolderNoticeIsQuiet) {
  if (!platform::Application::WindowlessPlatform())
    GTEST_SKIP() << "the notice is kept on a real display";
  testing::internal::CaptureStderr();
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-test'");
  // Shares its prefix and its subject with the notice above, so a filter that matched only
  // "QStandardPaths" would wrongly drop it.
  qWarning("QStandardPaths: wrong permissions on runtime directory /tmp/runtime-test, 0755 instead of 0700");
  qWarning("Some other warning");
  // Ends the capture begun above, so the failure texts below go to the real standard error again.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("XDG_RUNTIME_DIR not set"), std::string::npos) << err;
  EXPECT_NE(err.find("wrong permissions on runtime directory"), std::string::npos) << err;
  EXPECT_NE(err.find("Some other warning"), std::string::npos) << err;
}

// The receiver runs on Qt's own event loop, which does not wake once more
// for every socket notifier a connection adds or drops.
TEST(QtEventLoop, TheStartRunsQtsOwnLoop) {
  ASSERT_NE(QCoreApplication::eventDispatcher(), nullptr);
  // inherits() compares class names along the inheritance chain, so it also catches dispatchers
  // derived from the GLib one, without needing its header.
  EXPECT_FALSE(QCoreApplication::eventDispatcher()->inherits("QEventDispatcherGlib"))
      << QCoreApplication::eventDispatcher()->metaObject()->className();
}

} // namespace
