// The per-user settings store: round trips, defaults, and what a damaged
// or hand-edited file reads as.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Application.h"
#include "platform/Settings.h"
#include "res/Strings.h"
#include "support/TestSupport.h"

namespace {

// Every test starts and ends with cleared settings, so no stored value carries over from one to
// the next.
class SettingsTest : public testing::Test {
protected:
  void SetUp() override {
    // As the program does before anything reads a setting.
    platform::Application::SetRegistryKey(res::CompanyKey);
    testsupport::ClearSettings();
  }
  void TearDown() override { testsupport::ClearSettings(); }

  // Writes the file as a user with an editor would.
  static void WriteFile(const char* text) {
    const QString path = QString::fromStdWString(platform::SettingsFilePath());
    // Opening a file for writing does not create its folder, which may not exist yet in a cleared
    // store.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT needs a function returning void, and a failure here leaves only this helper; the
    // calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when the QFile goes out of scope, so the text is on disk once
    // the helper returns.
    file.write(text);
  }
};

TEST_F(SettingsTest, TheStoreIsTheCompanyFoldersConfFileNamedAfterTheProgram) {
  const QString base = QString::fromStdWString(testsupport::PrivateSettingsBase());
  const QString expected = base + QStringLiteral("/Aplicaciones generadas con el Asistente para aplicaciones local/") +
                           QString::fromStdWString(platform::Application::ExecutableName()) + QStringLiteral(".conf");
  EXPECT_EQ(QString::fromStdWString(platform::SettingsFilePath()), expected);
  ASSERT_TRUE(platform::WriteProfileInt(L"Vantrel", L"DefaultPort", 86));
  EXPECT_NE(testsupport::ReadFileBytes(expected.toStdString()).find("DefaultPort=86"), std::string::npos);
}

TEST_F(SettingsTest, ValuesComeBackAndMissingOnesGiveTheDefault) {
  EXPECT_EQ(platform::GetProfileInt(L"Vantrel", L"DefaultPort", 85), 85);
  EXPECT_EQ(platform::GetProfileString(L"Vantrel", L"DefaultPath", L"none"), L"none");
  ASSERT_TRUE(platform::WriteProfileInt(L"Vantrel", L"DefaultPort", -2147483647 - 1));
  ASSERT_TRUE(platform::WriteProfileString(L"Vantrel", L"DefaultPath", L"/home/a b/Ñandú/ws1001.json"));
  EXPECT_EQ(platform::GetProfileInt(L"Vantrel", L"DefaultPort", 85), -2147483647 - 1);
  EXPECT_EQ(platform::GetProfileString(L"Vantrel", L"DefaultPath", L""), L"/home/a b/Ñandú/ws1001.json");
  EXPECT_EQ(platform::GetProfileInt(L"Other", L"DefaultPort", 7), 7) << "sections are kept apart";

  const std::string file = testsupport::ReadFileBytes(
      QString::fromStdWString(platform::SettingsFilePath()).toStdString());
  EXPECT_NE(file.find("[Vantrel]"), std::string::npos) << file;
  EXPECT_NE(file.find("DefaultPort=-2147483648"), std::string::npos) << file;
}

TEST_F(SettingsTest, AStoredValueThatIsNotASignedThirtyTwoBitNumberReadsAsAbsent) {
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {{"7", 7},          {"-4", -4},       {"2147483647", 2147483647}, {"2147483648", 99},
                        {"99999999999", 99}, {"fast", 99},    {"5x", 99},                 {"", 99},
                        {"1.5", 99}};
  std::string comment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The store notices an edit by the file's size and time; a comment that
    // grows keeps two quick edits of equal length apart.
    comment += 'x';
    WriteFile((";" + comment + "\n[Vantrel]\nDefaultRate=" + c.stored + "\n").c_str());
    EXPECT_EQ(platform::GetProfileInt(L"Vantrel", L"DefaultRate", 99), c.expected);
  }
}

TEST_F(SettingsTest, ASectionComesBackWholeWithValuesSplitAtCommasJoinedAgain) {
  WriteFile("[Calibrate]\ntemperature=-0.8\nhumidity=1,03*x\npressure=1.0005*x+1.2\nempty=\n"
            "[Quality]\ntemperature.step=10\n");
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"empty", L""}, {L"humidity", L"1,03*x"}, {L"pressure", L"1.0005*x+1.2"}, {L"temperature", L"-0.8"}};
  EXPECT_EQ(platform::GetProfileSection(L"Calibrate"), expected);
  EXPECT_TRUE(platform::GetProfileSection(L"Nothing").empty());
}

TEST_F(SettingsTest, AnEditedFileIsReadAfreshAtTheNextRead) {
  ASSERT_TRUE(platform::WriteProfileInt(L"Vantrel", L"SaveLog", 0));
  WriteFile("; edited by hand\n[Vantrel]\nSaveLog=1\n");
  EXPECT_EQ(platform::GetProfileInt(L"Vantrel", L"SaveLog", 5), 1);
}

} // namespace

namespace {

QFileDevice::Permissions ModeOf(const QString& path) { return QFile::permissions(path); }

// Qt reports the rights of the file's owner and those of the current user as separate bits. Here
// both are the same account, so a comparison with ModeOf needs both pairs.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

TEST_F(SettingsTest, APasswordIsReportedOnlyWhenOthersCanReadTheFile) {
  struct Case {
    const char* text;
    QFileDevice::Permissions extra; // beyond the owner's read and write
    bool exposed;
  };
  const Case cases[] = {
      {"[Mqtt]\nHost=b\nPassword=secret\n", QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
      {"[Mqtt]\nPassword=secret\n", QFileDevice::ReadGroup, true},
      {"[Mqtt]\nPassword=secret\n", QFileDevice::ReadOther, true},
      {"[Other]\nPassword=x\n", QFileDevice::ReadOther, true},
      {"[Mqtt]\nPassword=secret\n", {}, false},
      {"[Mqtt]\nPassword=secret\n", QFileDevice::WriteGroup, false},
      {"[Mqtt]\nPassword=\n", QFileDevice::ReadOther, false},
      {"[Mqtt]\nUser=vantrel\nPasswordHint=x\n", QFileDevice::ReadOther, false},
      {"[Vantrel]\nDefaultPort=85\n", QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
  };
  for (const Case& c : cases) {
    WriteFile(c.text);
    const QString path = QString::fromStdWString(platform::SettingsFilePath());
    ASSERT_TRUE(QFile::setPermissions(path, kOwnerOnly | c.extra));
    EXPECT_EQ(platform::SettingsFileExposesPassword(L"Password"), c.exposed) << c.text << " mode " << std::hex << (kOwnerOnly | c.extra).toInt();
    testsupport::ClearSettings();
  }
  EXPECT_FALSE(platform::SettingsFileExposesPassword(L"Password")) << "no file at all";
}

// An integer and a string are both written, since either could replace the file and give it a new
// mode. The comparison is exact: a file readable by its group must stay so, and one kept to its
// owner must not open up.
TEST_F(SettingsTest, WritingNeverWidensTheFilesMode) {
  const QFileDevice::Permissions groupRead = kOwnerOnly | QFileDevice::ReadGroup;
  for (const QFileDevice::Permissions mode : {kOwnerOnly, groupRead}) {
    WriteFile("[Mqtt]\nPassword=secret\n");
    const QString path = QString::fromStdWString(platform::SettingsFilePath());
    ASSERT_TRUE(QFile::setPermissions(path, mode));
    ASSERT_TRUE(platform::WriteProfileInt(L"Vantrel", L"DefaultPort", 86));
    ASSERT_TRUE(platform::WriteProfileString(L"Vantrel", L"DefaultPath", L"/tmp/x.json"));
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(platform::GetProfileString(L"Mqtt", L"Password", L""), L"secret") << "the rest of the file kept";
    testsupport::ClearSettings();
  }
}

} // namespace
