// The text files under failing system calls: a full disk part way through a
// write, a device that fails at sync, a rename that is refused. Whatever
// step fails, the earlier file stays byte for byte, no temporary file stays
// beside it, and the reason names the file and what the system said.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TestSupport.h"
#include "support/TinyDisk.h"

namespace {

using platform::TextFile;
using testsupport::FaultyFileSystem;
using Step = testsupport::FaultyFileSystem::Step;

struct FaultCase {
  const char* name;
  TextFile::Mode mode;
  Step failAt;
  int error;
  std::size_t bytesAllowed;  // Step::Write: what goes through before the disk is full
  int truncateError;         // Append: cutting back fails too
  // What the caller sees at each stage.
  bool opens;
  bool firstWriteOk;
  bool secondWriteOk;
  bool closeOk;
  // The file afterwards: "" = as before; otherwise the expected bytes.
  const char* after;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* Earlier = "the last good document\r\n";
constexpr const wchar_t* FirstPiece = L"{  \"outsideTemp\" : \"70.5\",";
constexpr const wchar_t* SecondPiece = L" \"power\" : \"true\", }\n";
constexpr std::size_t FirstPieceBytes = 26;

class TextFileFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
  QString FilePath() const { return dir_.filePath(QStringLiteral("ws1001.json")); }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
  }
  QTemporaryDir dir_;
};

TEST_P(TextFileFaultTest, EarlierFileStaysAndNothingIsLeftBeside) {
  const FaultCase& c = GetParam();
  {
    QFile earlier(FilePath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    ASSERT_EQ(earlier.write(Earlier), static_cast<qint64>(std::strlen(Earlier)));
  }
  const QStringList before = Entries();

  FaultyFileSystem fs;
  fs.failAt = c.failAt;
  fs.error = c.error;
  fs.bytesAllowed = c.bytesAllowed;
  fs.truncateError = c.truncateError;
  bool opened = false, first = false, second = false, closed = false;
  std::wstring why;
  {
    platform::ScopedFileSystemForTesting seam(fs);
    TextFile file;
    opened = file.Open(FilePath().toStdWString(), c.mode);
    if (opened) {
      first = file.WriteString(FirstPiece);
      second = file.WriteString(SecondPiece);
    }
    closed = file.Close();
    why = file.ErrorText();
    EXPECT_FALSE(file.IsOpen());
  }

  EXPECT_EQ(opened, c.opens);
  EXPECT_EQ(first, c.firstWriteOk);
  EXPECT_EQ(second, c.secondWriteOk);
  EXPECT_EQ(closed, c.closeOk);
  const std::string bytes = testsupport::ReadFileBytes(FilePath().toStdString());
  if (*c.after == '\0')
    EXPECT_EQ(bytes, Earlier) << "the earlier file must stay byte for byte";
  else
    EXPECT_EQ(bytes, c.after);
  EXPECT_EQ(Entries(), before) << "nothing may be left beside the file";
  // Nor held open: a file that keeps its name has nothing to free later.
  const std::string path = FilePath().toStdString();
  for (const std::string& target : testsupport::OpenDescriptorTargets())
    EXPECT_NE(target, path) << "the file is still open";

  if (c.failAt != Step::None) {
    // "<path>: <reason>", the reason being the system's own text.
    const std::wstring expected =
        (QDir::toNativeSeparators(FilePath()) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(c.error)))
            .toStdWString();
    EXPECT_EQ(why.substr(0, expected.size()), expected) << QString::fromStdWString(why).toStdString();
  }
}

const std::string Whole = std::string("{  \"outsideTemp\" : \"70.5\", \"power\" : \"true\", }\r\n");
const std::string Appended = std::string(Earlier) + Whole;
const std::string AppendedFirstOnly = std::string(Earlier) + "{  \"outsideTemp\" : \"70.5\",";
const std::string AppendedTorn = std::string(Earlier) + "{  \"outsideTemp\" : \"70.5\", \"pow";

constexpr auto R = TextFile::Mode::Replace;
constexpr auto A = TextFile::Mode::Append;

INSTANTIATE_TEST_SUITE_P(
    Steps, TextFileFaultTest,
    ::testing::Values(
        FaultCase{"ReplaceWithoutFault", R, Step::None, 0, 0, 0, true, true, true, true, Whole.c_str()},
        FaultCase{"ReplaceCreateRefused", R, Step::Create, EACCES, 0, 0, false, false, false, true, ""},
        FaultCase{"ReplaceDiskFullAtFirstByte", R, Step::Write, ENOSPC, 0, 0, true, false, false, false, ""},
        FaultCase{"ReplaceShortWriteThenDiskFull", R, Step::Write, ENOSPC, 9, 0, true, false, false, false, ""},
        FaultCase{"ReplaceDiskFullInSecondPiece", R, Step::Write, ENOSPC, FirstPieceBytes + 5, 0, true, true, false,
                  false, ""},
        FaultCase{"ReplaceFileTooLarge", R, Step::Write, EFBIG, FirstPieceBytes, 0, true, true, false, false, ""},
        FaultCase{"ReplaceSyncFails", R, Step::Sync, EIO, 0, 0, true, true, true, false, ""},
        FaultCase{"ReplaceSyncFullQuota", R, Step::Sync, EDQUOT, 0, 0, true, true, true, false, ""},
        FaultCase{"ReplaceCloseFails", R, Step::Close, EIO, 0, 0, true, true, true, false, ""},
        FaultCase{"ReplaceRenameRefused", R, Step::Rename, EACCES, 0, 0, true, true, true, false, ""},
        FaultCase{"ReplaceRenameBusy", R, Step::Rename, EBUSY, 0, 0, true, true, true, false, ""},
        FaultCase{"AppendWithoutFault", A, Step::None, 0, 0, 0, true, true, true, true, Appended.c_str()},
        FaultCase{"AppendOpenRefused", A, Step::OpenAppend, EACCES, 0, 0, false, false, false, true, ""},
        FaultCase{"AppendDiskFullAtFirstByte", A, Step::Write, ENOSPC, 0, 0, true, false, false, false, ""},
        FaultCase{"AppendShortWriteIsCutBack", A, Step::Write, ENOSPC, 9, 0, true, false, false, false, ""},
        // The first record went in whole; the torn second one is removed.
        FaultCase{"AppendSecondRecordCutBack", A, Step::Write, ENOSPC, FirstPieceBytes + 5, 0, true, true, false,
                  false, AppendedFirstOnly.c_str()},
        FaultCase{"AppendSizeUnknown", A, Step::Size, EIO, 0, 0, true, false, false, false, ""},
        // Cutting back fails too: what stays is reported (see the reason test).
        FaultCase{"AppendCutBackFails", A, Step::Write, ENOSPC, FirstPieceBytes + 5, EIO, true, true, false, false,
                  AppendedTorn.c_str()},
        FaultCase{"AppendCloseFails", A, Step::Close, EIO, 0, 0, true, true, true, false, Appended.c_str()}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(TextFileFaultReasonTest, AFailedCutBackIsSaidToo) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ws1001.json.log"));
  FaultyFileSystem fs;
  fs.failAt = Step::Write;
  fs.bytesAllowed = 3;
  fs.truncateError = EIO;
  platform::ScopedFileSystemForTesting seam(fs);
  TextFile file;
  ASSERT_TRUE(file.Open(path.toStdWString(), TextFile::Mode::Append));
  EXPECT_FALSE(file.WriteString(L"JSON: { }\n"));
  const QString why = QString::fromStdWString(file.ErrorText());
  EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("could not be removed"))) << why.toStdString();
  EXPECT_FALSE(file.Close());
}

TEST(TextFileFaultReasonTest, ReplaceSyncsBeforeItRenames) {
  QTemporaryDir dir;
  FaultyFileSystem fs;
  platform::ScopedFileSystemForTesting seam(fs);
  TextFile file;
  ASSERT_TRUE(file.Open(dir.filePath(QStringLiteral("a.json")).toStdWString(), TextFile::Mode::Replace));
  ASSERT_TRUE(file.WriteString(L"{ }"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(fs.calls, (std::vector<std::string>{"create", "write", "sync", "close", "rename"}));
}

// Files an interrupted save left: only the names a save makes for this file
// are removed, nothing else in the folder.
TEST(TextFileFaultReasonTest, StartUpRemovesExactlyTheInterruptedSavesOfThatFile) {
  QTemporaryDir dir;
  const QStringList leftovers = {"ws1001.json.vantrel-Ab3dE9", "ws1001.json.vantrel-zzzzzz"};
  const QStringList kept = {"ws1001.json",
                            "ws1001.json.csv",
                            "ws1001.json.csv.vantrel-Ab3dE9", // another file's: its own call removes it
                            "ws1001.json.vantrel-Ab3dE",      // one character short
                            "ws1001.json.vantrel-Ab3dE90",    // one too many
                            "ws1001.json.vantrel-Ab_dE9",     // not a character a save uses
                            "xws1001.json.vantrel-Ab3dE9",
                            "ws1001.json.nGDLNf",
                            "notes.txt"};
  for (const QString& name : leftovers + kept) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A directory of that name is nobody's temporary file.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ws1001.json.vantrel-Dir123")));

  EXPECT_EQ(TextFile::RemoveInterruptedSaves(dir.filePath(QStringLiteral("ws1001.json")).toStdWString()), 2);
  QStringList expected = kept;
  expected << "ws1001.json.vantrel-Dir123";
  expected.sort();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            expected);
  EXPECT_EQ(TextFile::RemoveInterruptedSaves(dir.filePath(QStringLiteral("absent/ws1001.json")).toStdWString()),
            0);
}

// A real full disk, where the kernel itself makes the short write: a record
// that only partly fits is cut back, a replacement that does not fit leaves
// the earlier file and no temporary file.
TEST(TextFileTinyDiskTest, ARecordThatDoesNotFitIsCutBackAndAReplacementKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("disk"));
  testsupport::TinyDisk disk(folder);
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a 64 KB tmpfs here (" << std::strerror(disk.Error())
                 << "); it needs root or CAP_SYS_ADMIN. The seam tests above cover the same faults.";
  const QString log = folder + QStringLiteral("/ws1001.json.log");
  const QString json = folder + QStringLiteral("/ws1001.json");
  const auto write = [](const QString& path, TextFile::Mode mode, const std::wstring& text, std::wstring* why) {
    TextFile file;
    bool ok = file.Open(path.toStdWString(), mode);
    ok = ok && file.WriteString(text);
    ok = file.Close() && ok;
    if (why != nullptr)
      *why = file.ErrorText();
    return ok;
  };
  // The log ends 10 bytes before a page boundary, the JSON file is there.
  ASSERT_TRUE(write(log, TextFile::Mode::Append, std::wstring(4086, L'r'), nullptr));
  ASSERT_TRUE(write(json, TextFile::Mode::Replace, L"{  \"outsideTemp\" : \"70.5\", }", nullptr));
  const std::string logBefore = testsupport::ReadFileBytes(log.toStdString());
  const std::string jsonBefore = testsupport::ReadFileBytes(json.toStdString());
  ASSERT_TRUE(disk.Fill());

  std::wstring why;
  EXPECT_FALSE(write(log, TextFile::Mode::Append, L"JSON: " + std::wstring(200, L'j') + L"\n", &why));
  EXPECT_NE(why.find(QString::fromLocal8Bit(std::strerror(ENOSPC)).toStdWString()), std::wstring::npos);
  EXPECT_EQ(testsupport::ReadFileBytes(log.toStdString()), logBefore) << "the 10 bytes that fitted are cut back";
  // A record that fits in the page's rest still goes in whole.
  EXPECT_TRUE(write(log, TextFile::Mode::Append, L"RAW: 1\n", nullptr));
  EXPECT_EQ(testsupport::ReadFileBytes(log.toStdString()), logBefore + "RAW: 1\r\n");

  EXPECT_FALSE(write(json, TextFile::Mode::Replace, L"{  \"outsideTemp\" : \"41.0\", }", &why));
  EXPECT_NE(why.find(QString::fromLocal8Bit(std::strerror(ENOSPC)).toStdWString()), std::wstring::npos);
  EXPECT_EQ(testsupport::ReadFileBytes(json.toStdString()), jsonBefore);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"filler", "ws1001.json", "ws1001.json.log"}));
}

} // namespace
