#include "platform/TextFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "processing/TextCodec.h"

namespace platform {
namespace {

constexpr int NoFile = -1;
constexpr int TemporarySuffixLength = 6;
constexpr char TemporaryCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TemporaryNameTries = 32;

// Text mode of an 8-bit file: LF becomes CR LF, a character that does not
// fit in a byte becomes '?', everything else is written as it is. The bytes
// are sized once and the runs between line feeds narrowed whole.
std::string Encode(std::wstring_view text) {
  const std::size_t lineFeeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
  std::string bytes(text.size() + lineFeeds, '\0');
  char* out = bytes.data();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(L'\n', start);
    const std::wstring_view run = text.substr(start, end == std::wstring_view::npos ? end : end - start);
    processing::NarrowLatin1Into(run, out);
    out += run.size();
    if (end == std::wstring_view::npos)
      break;
    *out++ = '\r';
    *out++ = '\n';
    start = end + 1;
  }
  return bytes;
}

std::string NativeName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The same for a path as the program holds it. Every upload opens the same
// two or three files, and the way through QString is a good part of an
// open's work, so the last few names are remembered. The conversion depends
// on nothing but the path; one thread writes the files.
std::string NativeName(const std::wstring& path) {
  struct Entry {
    std::wstring path;
    std::string native;
  };
  constexpr std::size_t Remembered = 4;
  thread_local std::array<Entry, Remembered> names;
  thread_local std::size_t next = 0;
  for (const Entry& entry : names) {
    if (entry.path == path)
      return entry.native;
  }
  Entry& entry = names[next];
  next = (next + 1) % Remembered;
  entry.native = NativeName(QString::fromStdWString(path));
  entry.path = path;
  return entry.native;
}

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A symbolic link in the target's place stays a link: the file it points
// to gets the new content, written beside that file.
std::string ReplacedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path; // a dangling link: replaced by the new file, as before
  std::string resolved = real;
  std::free(real);
  return resolved;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RandomSuffix() {
  static std::mt19937 engine{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof TemporaryCharacters - 2);
  std::string suffix;
  for (int i = 0; i < TemporarySuffixLength; ++i)
    suffix.push_back(TemporaryCharacters[pick(engine)]);
  return suffix;
}

bool IsTemporaryCharacter(char c) {
  return c != '\0' && std::strchr(TemporaryCharacters, c) != nullptr;
}

// Writes all of |bytes| with as many write calls as the system needs. A
// short write is followed by another; the one after a full disk's last
// block reports the error.
int WriteAll(FileSystem& fs, int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t written = 0;
    const int error = fs.Write(fd, bytes.data() + done, bytes.size() - done, written);
    if (error == EINTR)
      continue;
    if (error != 0)
      return error;
    if (written == 0)
      return EIO; // no progress and no reason: never loop on it
    done += written;
  }
  return 0;
}

// Renaming over a file drops the old file's last name, and the system frees
// it inside the rename: its pages, its blocks and, on a disk mounted with
// online discard, a wait for the device to forget those. That was most of
// each rename's time, twice per upload, and the station's answer waited for
// it. So the replaced file is held open across the rename and closed, which
// frees it, on the event loop's next turn, once the station has its answer;
// or at the next open, if that comes first, so that the disk never holds
// more than it did. Nothing the new file needs is put off: it is complete
// and on the device before its rename.
//
// The files held until then, on the thread that wrote them.
std::vector<int>& HeldFiles() {
  thread_local std::vector<int> held;
  return held;
}

void FreeHeldFiles() {
  std::vector<int>& held = HeldFiles();
  for (const int fd : held)
    ::close(fd);
  held.clear();
}

// A hold on the file a rename is about to replace, or NoFile. O_PATH opens
// nothing for reading or writing, so this works whatever the file's mode.
int HoldFile(const std::string& target) {
  int fd;
  do {
    fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? NoFile : fd;
}

// Keeps |fd| until the event loop's next turn; only the event loop's own
// thread waits for that, any other frees it at once.
void FreeOnNextTurn(int fd) {
  std::vector<int>& held = HeldFiles();
  held.push_back(fd);
  if (held.size() > 1)
    return; // the next turn is asked for already
  QCoreApplication* const app = QCoreApplication::instance();
  if (app == nullptr || app->thread() != QThread::currentThread() ||
      !QMetaObject::invokeMethod(app, &FreeHeldFiles, Qt::QueuedConnection))
    FreeHeldFiles();
}

} // namespace

struct TextFile::Impl {
  Mode mode = Mode::Replace;
  int fd = NoFile;
  std::wstring path;   // as given, for messages
  std::string target;  // the file named by path, in the system's encoding
  std::string temporary; // Replace: the file being written
  bool replaces = false;   // Replace: a file is in the target's place
  bool failed = false;   // a write failed; nothing more goes to this file
  std::wstring error;

  void Fail(const QString& why) {
    error = (QDir::toNativeSeparators(QString::fromStdWString(path)) + QStringLiteral(": ") + why).toStdWString();
  }
  void Fail(int errorNumber) { Fail(Reason(errorNumber)); }

  // Replace: closes and removes the temporary file; the target stays as it
  // was. Errors here change nothing for the caller: the save has failed
  // already and its first reason is the one reported.
  void DropTemporary(FileSystem& fs) {
    if (fd != NoFile)
      fs.Close(fd);
    fd = NoFile;
    if (!temporary.empty())
      fs.Remove(temporary);
    temporary.clear();
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::wstring& path, Mode mode) {
  if (IsOpen())
    Close();
  Impl& d = *impl_;
  FileSystem& fs = FileSystem::Current();
  d.mode = mode;
  d.path = path;
  d.target = NativeName(path);
  d.temporary.clear();
  d.failed = false;
  d.error.clear();
  FreeHeldFiles();

  if (d.path.empty()) {
    d.Fail(QStringLiteral("No file name"));
    return false;
  }
  // A directory in the file's place: say so, instead of the reason of a
  // later step (or, for Append, of an open that cannot write).
  // One lstat answers all three questions for the usual plain file (or
  // none); only a symbolic link needs the following stat calls.
  struct stat own {};
  const bool exists = ::lstat(d.target.c_str(), &own) == 0;
  const bool link = exists && S_ISLNK(own.st_mode);
  if (link ? IsDirectory(d.target) : exists && S_ISDIR(own.st_mode)) {
    d.Fail(EISDIR);
    return false;
  }

  if (mode == Mode::Append) {
    int fd = NoFile;
    if (const int error = fs.OpenAppend(d.target, fd); error != 0) {
      d.Fail(error);
      return false;
    }
    d.fd = fd;
    return true;
  }

  // The new content goes to a temporary file beside the target and only
  // replaces it, by a rename, once it is complete and on the device.
  if (link)
    d.target = ReplacedFile(d.target);
  int error = EEXIST;
  int fd = NoFile;
  std::string temporary;
  for (int i = 0; i < TemporaryNameTries && error == EEXIST; ++i) {
    temporary = d.target + TemporaryInfix + RandomSuffix();
    error = fs.CreateNew(temporary, fd);
  }
  if (error != 0) {
    d.Fail(error);
    return false;
  }
  // The new file keeps the old one's permissions, as an edit in place
  // would. Best effort: a file we may not chmod still gets the content.
  struct stat st {};
  d.replaces = link ? ::stat(d.target.c_str(), &st) == 0 : exists;
  if (d.replaces) {
    if (!link)
      st = own;
    static_cast<void>(::fchmod(fd, st.st_mode & 07777));
  }
  d.fd = fd;
  d.temporary = std::move(temporary);
  return true;
}

bool TextFile::IsOpen() const { return impl_->fd != NoFile || impl_->failed; }

bool TextFile::WriteString(const std::wstring& text) {
  Impl& d = *impl_;
  if (d.failed)
    return false; // the reason of the failed write stands
  if (d.fd == NoFile) {
    d.Fail(QStringLiteral("The file is not open"));
    return false;
  }
  const std::string bytes = Encode(text);
  if (bytes.empty())
    return true;
  FileSystem& fs = FileSystem::Current();

  if (d.mode == Mode::Replace) {
    if (const int error = WriteAll(fs, d.fd, bytes); error != 0) {
      d.Fail(error);
      d.failed = true;
      d.DropTemporary(fs);
      return false;
    }
    return true;
  }

  // Append: the record goes in whole or not at all.
  std::int64_t before = 0;
  if (const int error = fs.Size(d.fd, before); error != 0) {
    d.Fail(error);
    d.failed = true;
    return false;
  }
  if (const int error = WriteAll(fs, d.fd, bytes); error != 0) {
    d.failed = true;
    if (const int cut = fs.Truncate(d.fd, before); cut != 0) {
      d.Fail(Reason(error) + QStringLiteral("; the incomplete record could not be removed: ") + Reason(cut));
      return false;
    }
    d.Fail(error);
    return false;
  }
  return true;
}

bool TextFile::Close() {
  Impl& d = *impl_;
  FileSystem& fs = FileSystem::Current();
  if (d.failed) {
    // Already dropped (Replace) or cut back (Append), and reported.
    if (d.fd != NoFile)
      fs.Close(d.fd);
    d.fd = NoFile;
    d.failed = false;
    return false;
  }
  if (d.fd == NoFile)
    return true;

  if (d.mode == Mode::Append) {
    const int error = fs.Close(d.fd);
    d.fd = NoFile;
    if (error != 0) {
      d.Fail(error);
      return false;
    }
    return true;
  }

  // On the device before the rename, so that after a power cut the name
  // holds the new document or the old one, never an empty file.
  if (const int error = fs.Sync(d.fd); error != 0) {
    d.Fail(error);
    d.DropTemporary(fs);
    return false;
  }
  const int closeError = fs.Close(d.fd);
  d.fd = NoFile;
  if (closeError != 0) {
    d.Fail(closeError);
    d.DropTemporary(fs);
    return false;
  }
  const int replaced = d.replaces ? HoldFile(d.target) : NoFile;
  if (const int error = fs.Rename(d.temporary, d.target); error != 0) {
    if (replaced != NoFile)
      ::close(replaced); // still named: nothing to free
    d.Fail(error);
    d.DropTemporary(fs);
    return false;
  }
  if (replaced != NoFile)
    FreeOnNextTurn(replaced);
  d.temporary.clear();
  return true;
}

std::wstring TextFile::ErrorText() const { return impl_->error; }

int TextFile::RemoveInterruptedSaves(const std::wstring& path) {
  const QString qpath = QString::fromStdWString(path);
  const std::string target = ReplacedFile(NativeName(qpath));
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + TemporaryInfix;
  if (prefix.size() == std::strlen(TemporaryInfix))
    return 0; // no file name: nothing of ours

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return 0;
  int removed = 0;
  FileSystem& fs = FileSystem::Current();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + TemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    bool ours = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
      ours = ours && IsTemporaryCharacter(name[i]);
    if (!ours)
      continue;
    const std::string full = (slash == std::string::npos ? std::string() : folder) + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (fs.Remove(full) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool FolderExists(const std::wstring& path) { return QFileInfo(QString::fromStdWString(path)).isDir(); }

bool CreateFolder(const std::wstring& path, std::wstring& error) {
  const QString folder = QString::fromStdWString(path);
  // mkdir itself, for the system's reason when it fails; the mode leaves
  // the rest to the user's umask, as any program's new folder.
  if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
    return true;
  error = QString::fromLocal8Bit(std::strerror(errno)).toStdWString();
  return false;
}

} // namespace platform
