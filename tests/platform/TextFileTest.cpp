// 8-bit text files: exact bytes in text mode, whole-file replacement that
// never leaves a torn or stray file, and appending.

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <csignal>
#include <string>

#include "platform/TextFile.h"
#include "support/TestSupport.h"

namespace {

using platform::TextFile;

class TextFileTest : public ::testing::Test {
protected:
  std::wstring Path(const QString& name) const { return dir_.filePath(name).toStdWString(); }
  std::string Bytes(const QString& name) const {
    return testsupport::ReadFileBytes(dir_.filePath(name).toStdString());
  }
  void Put(const QString& name, const std::string& bytes) const {
    QFile file(dir_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }
  // Everything in the folder, so a stray temporary file shows.
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
  }

  QTemporaryDir dir_;
};

TEST_F(TextFileTest, WritesEachCharacterAsOneByteAndLineFeedsAsCrLf) {
  TextFile file;
  ASSERT_TRUE(file.Open(Path("out.json"), TextFile::Mode::Replace));
  // A CR LF already in the text becomes CR CR LF; characters above 0xFF
  // become '?', the rest of Latin-1 stays one byte each.
  ASSERT_TRUE(file.WriteString(L"a\nb\r\n"));
  ASSERT_TRUE(file.WriteString(std::wstring(L"\u00e9\u00ff\u0100\u20ac") + L'\0' + L"\U0001F600z\n"));
  ASSERT_TRUE(file.WriteString(L""));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Bytes("out.json"), std::string("a\r\nb\r\r\n\xe9\xff??\0?z\r\n", 16));
}

TEST_F(TextFileTest, ReplaceShowsTheOldContentUntilCloseThenOnlyTheNew) {
  Put("out.json", "an older and much longer document");
  {
    TextFile file;
    ASSERT_TRUE(file.Open(Path("out.json"), TextFile::Mode::Replace));
    ASSERT_TRUE(file.WriteString(L"{ new }"));
    // A reader meanwhile sees the complete earlier document.
    EXPECT_EQ(Bytes("out.json"), "an older and much longer document");
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(Bytes("out.json"), "{ new }");
  EXPECT_EQ(Entries(), QStringList{"out.json"});
}

TEST_F(TextFileTest, DestructorCommitsAnOpenReplacement) {
  Put("out.csv", "old");
  {
    TextFile file;
    ASSERT_TRUE(file.Open(Path("out.csv"), TextFile::Mode::Replace));
    ASSERT_TRUE(file.WriteString(L"1, 2, \n"));
  }
  EXPECT_EQ(Bytes("out.csv"), "1, 2, \r\n");
  EXPECT_EQ(Entries(), QStringList{"out.csv"});
}

TEST_F(TextFileTest, ALinkInTheFilesPlaceStaysALinkAndItsFileGetsTheContent) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("shared"));
  Put("shared/ws1001.json", "old");
  ASSERT_TRUE(QFile::link(dir_.filePath("shared/ws1001.json"), dir_.filePath("ws1001.json")));
  TextFile file;
  ASSERT_TRUE(file.Open(Path("ws1001.json"), TextFile::Mode::Replace));
  ASSERT_TRUE(file.WriteString(L"{ new }"));
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(QFileInfo(dir_.filePath("ws1001.json")).isSymLink());
  EXPECT_EQ(Bytes("shared/ws1001.json"), "{ new }");
  EXPECT_EQ(QDir(dir_.filePath("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{"ws1001.json"});
}

TEST_F(TextFileTest, ReplacedFileIsReadableByOtherUsersLikeAnyNewFile) {
  // Another program, possibly run by another user, reads the documents.
  TextFile file;
  ASSERT_TRUE(file.Open(Path("out.json"), TextFile::Mode::Replace));
  ASSERT_TRUE(file.WriteString(L"{ }"));
  ASSERT_TRUE(file.Close());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const QFile::Permissions perms = QFileInfo(dir_.filePath("out.json")).permissions();
  EXPECT_EQ(perms.testFlag(QFile::ReadOther), (mask & S_IROTH) == 0);
  EXPECT_EQ(perms.testFlag(QFile::ReadGroup), (mask & S_IRGRP) == 0);
}

// Where the target cannot be written, in either mode, the open fails with a
// reason naming the file, and nothing in the folder changes.
struct UnopenableCase {
  const char* name;
  QString target;   // relative to the folder
  bool directory;   // a directory stands where the file should be
  TextFile::Mode mode;
};

// The case's name, not its bytes, in test names and messages.
void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

class TextFileUnopenableTest : public TextFileTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(TextFileUnopenableTest, OpenFailsAndLeavesTheFolderAsItWas) {
  const UnopenableCase& c = GetParam();
  if (c.directory) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(c.target));
    Put(c.target + "/inside", "kept");
  }
  const QStringList before = Entries();

  TextFile file;
  EXPECT_FALSE(file.Open(Path(c.target), c.mode));
  EXPECT_FALSE(file.IsOpen());
  const std::wstring why = file.ErrorText();
  EXPECT_NE(why.find(QDir::toNativeSeparators(dir_.filePath(c.target)).toStdWString()), std::wstring::npos)
      << QString::fromStdWString(why).toStdString();
  EXPECT_GT(why.size(), static_cast<std::size_t>(dir_.filePath(c.target).size()) + 2);
  EXPECT_FALSE(file.WriteString(L"x"));
  file.Close();

  EXPECT_EQ(Entries(), before);
  if (c.directory) {
    EXPECT_TRUE(QFileInfo(dir_.filePath(c.target)).isDir());
    EXPECT_EQ(Bytes(c.target + "/inside"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, TextFileUnopenableTest,
    ::testing::Values(UnopenableCase{"DirectoryInPlaceReplace", "ws1001.json", true, TextFile::Mode::Replace},
                      UnopenableCase{"DirectoryInPlaceAppend", "ws1001.json.log", true, TextFile::Mode::Append},
                      UnopenableCase{"MissingFolderReplace", "absent/ws1001.json", false, TextFile::Mode::Replace},
                      UnopenableCase{"MissingFolderAppend", "absent/ws1001.json.log", false, TextFile::Mode::Append}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return std::string(info.param.name); });

// A write that fails part way (here: the process may not make files larger
// than a few kilobytes, as on a full disk) leaves the earlier document and
// no temporary file.
TEST_F(TextFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  Put("out.json", "the last good document");
  const QStringList before = Entries();

  struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    FileSizeLimit() {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      savedHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = saved;
      small.rlim_cur = 4096;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, savedHandler);
    }
  };

  bool writesOk = true;
  bool closed = true;
  std::wstring why;
  {
    FileSizeLimit limit;
    TextFile file;
    ASSERT_TRUE(file.Open(Path("out.json"), TextFile::Mode::Replace));
    const std::wstring block(1000, L'x');
    for (int i = 0; i < 64 && writesOk; ++i)
      writesOk = file.WriteString(block);
    closed = file.Close();
    why = file.ErrorText();
  }
  EXPECT_FALSE(closed);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Bytes("out.json"), "the last good document");
  EXPECT_EQ(Entries(), before);
}

TEST_F(TextFileTest, AppendKeepsContentAndCreatesMissingFiles) {
  Put("ws.json.log", "RAW received: first\r\n");
  for (const QString& name : {QString("ws.json.log"), QString("new.log")}) {
    const std::string earlier = Bytes(name);
    for (const wchar_t* line : {L"JSON: { }\n", L"RAW received: GET /\r\n"}) {
      TextFile file;
      ASSERT_TRUE(file.Open(Path(name), TextFile::Mode::Append)) << name.toStdString();
      ASSERT_TRUE(file.WriteString(line));
      ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(Bytes(name), earlier + "JSON: { }\r\nRAW received: GET /\r\r\n") << name.toStdString();
  }
  EXPECT_EQ(Entries(), (QStringList{"new.log", "ws.json.log"}));
}

// A replaced file is held open across its rename and let go after it, so
// that freeing it keeps nobody waiting. It must be let go all the same:
// once the event loop turns, and before any further file opens, so that the
// disk never holds more than it did.
TEST_F(TextFileTest, AReplacedFileIsFreedOnTheNextTurnOrBeforeTheNextOpen) {
  const std::string folder = dir_.path().toStdString() + "/";
  const auto held = [&folder] {
    int count = 0;
    for (const std::string& target : testsupport::OpenDescriptorTargets())
      count += target.rfind(folder, 0) == 0 && target.size() > folder.size() + 10 &&
               target.compare(target.size() - 10, 10, " (deleted)") == 0;
    return count;
  };
  Put("out.json", std::string(20000, 'j'));
  Put("out.csv", std::string(20000, 'c'));
  const auto replaceBoth = [this](const wchar_t* content) {
    // Nested, as an upload writes them.
    TextFile json, csv;
    ASSERT_TRUE(json.Open(Path("out.json"), TextFile::Mode::Replace));
    ASSERT_TRUE(json.WriteString(content));
    ASSERT_TRUE(csv.Open(Path("out.csv"), TextFile::Mode::Replace));
    ASSERT_TRUE(csv.WriteString(content));
    ASSERT_TRUE(csv.Close());
    ASSERT_TRUE(json.Close());
  };

  replaceBoth(L"first");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return held() == 0; })) << held() << " replaced files still held";

  // No event loop between: the next open waits for them.
  replaceBoth(L"second");
  TextFile log;
  ASSERT_TRUE(log.Open(Path("out.log"), TextFile::Mode::Append));
  EXPECT_EQ(held(), 0);
  ASSERT_TRUE(log.Close());

  EXPECT_EQ(Bytes("out.json"), "second");
  EXPECT_EQ(Bytes("out.csv"), "second");
  EXPECT_EQ(Entries(), (QStringList{"out.csv", "out.json", "out.log"}));
}

TEST_F(TextFileTest, ReopeningFinishesTheFirstFile) {
  TextFile file;
  ASSERT_TRUE(file.Open(Path("a.json"), TextFile::Mode::Replace));
  ASSERT_TRUE(file.WriteString(L"A"));
  ASSERT_TRUE(file.Open(Path("b.log"), TextFile::Mode::Append));
  ASSERT_TRUE(file.WriteString(L"B"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Bytes("a.json"), "A");
  EXPECT_EQ(Bytes("b.log"), "B");
  EXPECT_EQ(Entries(), (QStringList{"a.json", "b.log"}));
}

} // namespace
