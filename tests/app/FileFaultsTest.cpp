// The receiver's files when the disk is full or a save was cut short: the
// station is still answered, the last good JSON and CSV files stay byte for
// byte, the log keeps only whole records, standard error says which file
// could not be written and why, and start-up clears what a killed save left.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>

#include "AppFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/TinyDisk.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::string Reason(int error) { return std::strerror(error); }

class FileFaultsTest : public DialogTest {
protected:
  // Two uploads that give different documents.
  static QByteArray First() { return Request("tempf=70.5&humidity=50&action=updateraw"); }
  static QByteArray Second() { return Request("tempf=41.0&humidity=93&action=updateraw"); }

  void ExpectReported(const std::string& err, const QString& path, int error) {
    const std::string line = "Vantrel: cannot write " + QDir::toNativeSeparators(path).toStdString() + ": " +
                             Reason(error) + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << "missing: " << line << "in:\n" << err;
  }
};

TEST_F(FileFaultsTest, AFullTmpfsKeepsTheLastGoodFilesAndSaysWhy) {
  const QString folder = dir_.filePath(QStringLiteral("disk"));
  testsupport::TinyDisk disk(folder);
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a 64 KB tmpfs here (" << Reason(disk.Error())
                 << "); it needs root or CAP_SYS_ADMIN. The file-system seam tests cover the same faults.";
  const QString json = folder + QStringLiteral("/ws1001.json");
  Store(L"DefaultPath", json.toStdWString());
  Store(L"SaveLog", 1);
  StartDialog();

  ASSERT_EQ(Upload(First()).size(), 87);
  const std::string jsonBefore = FileBytes(json.toStdString());
  const std::string csvBefore = FileBytes((json + ".csv").toStdString());
  const std::string logBefore = FileBytes((json + ".log").toStdString());
  ASSERT_NE(jsonBefore.find("\"70.5\""), std::string::npos);
  ASSERT_FALSE(csvBefore.empty());
  ASSERT_FALSE(logBefore.empty());

  ASSERT_TRUE(disk.Fill());
  ::testing::internal::CaptureStderr();
  const QByteArray reply = Upload(Second());
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(reply.size(), 87) << "the station is answered whatever the disk does";
  EXPECT_EQ(FileBytes(json.toStdString()), jsonBefore);
  EXPECT_EQ(FileBytes((json + ".csv").toStdString()), csvBefore);
  // The log's last page may still have room for a record or two: what it
  // gained are whole records of this upload, nothing torn.
  const std::string log = FileBytes((json + ".log").toStdString());
  ASSERT_EQ(log.substr(0, logBefore.size()), logBefore);
  const std::string added = log.substr(logBefore.size());
  std::string raw = "RAW received: " + Second().toStdString();
  for (std::size_t at = raw.find('\n'); at != std::string::npos; at = raw.find('\n', at + 2))
    raw.replace(at, 1, "\r\n");
  raw += "\r\n";
  if (!added.empty()) {
    ASSERT_EQ(added.substr(0, raw.size()), raw);
    const std::string rest = added.substr(raw.size());
    if (!rest.empty()) {
      EXPECT_EQ(rest.rfind("JSON: {  \"outsideTemp\" : \"41.0\"", 0), 0u) << rest;
      EXPECT_EQ(rest.substr(rest.size() - 4), " }\r\n") << rest;
      EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    }
  }
  if (added.size() <= raw.size()) // the JSON line (at least) did not fit
    ExpectReported(err, json + ".log", ENOSPC);
  EXPECT_EQ(Entries(folder), (QStringList{"filler", "ws1001.json", "ws1001.json.csv", "ws1001.json.log"}));
  ExpectReported(err, json, ENOSPC);
  ExpectReported(err, json + ".csv", ENOSPC);

  // Room again: the next upload is written as usual.
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
  ASSERT_EQ(Upload(Second()).size(), 87);
  EXPECT_NE(FileBytes(json.toStdString()).find("\"41.0\""), std::string::npos);
}

// The same through the file layer's seam, so it runs where no tmpfs can be
// mounted, and for the steps after the writes.
TEST_F(FileFaultsTest, EveryFailedStepOfASaveKeepsTheFilesAndIsReported) {
  using Step = testsupport::FaultyFileSystem::Step;
  struct Case {
    const char* name;
    Step step;
    int error;
  };
  const Case cases[] = {{"disk full", Step::Write, ENOSPC},
                        {"sync", Step::Sync, EIO},
                        {"close", Step::Close, EIO},
                        {"rename", Step::Rename, EACCES}};
  const QString json = QString::fromStdWString(JsonPathW());
  StartDialog();
  ASSERT_EQ(Upload(First()).size(), 87);
  const std::string jsonBefore = FileBytes(JsonPath());
  const std::string csvBefore = FileBytes(JsonPath() + ".csv");
  const QStringList before = Entries(dir_.path());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultyFileSystem fs;
    fs.failAt = c.step;
    fs.error = c.error;
    platform::ScopedFileSystemForTesting seam(fs);
    ::testing::internal::CaptureStderr();
    const QByteArray reply = Upload(Second());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.size(), 87);
    EXPECT_EQ(FileBytes(JsonPath()), jsonBefore);
    EXPECT_EQ(FileBytes(JsonPath() + ".csv"), csvBefore);
    EXPECT_EQ(Entries(dir_.path()), before);
    ExpectReported(err, json, c.error);
    ExpectReported(err, json + ".csv", c.error);
  }
}

TEST_F(FileFaultsTest, StartUpRemovesWhatAKilledSaveLeftAndNothingElse) {
  const QStringList leftovers = {"ws1001.json.vantrel-Qw3rT7", "ws1001.json.csv.vantrel-nGDLNf"};
  const QStringList others = {"ws1001.json.nGDLNf", "ws1001.json.log.vantrel-Qw3rT7", "ws1001.json.vantrel-"};
  for (const QString& name : leftovers + others) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("partial");
  }
  StartDialog();
  QStringList expected = others;
  expected.sort();
  EXPECT_EQ(Entries(dir_.path()), expected);
}

} // namespace
} // namespace apptest
