#include "platform/TextFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

#include "platform/Text.h"

namespace platform {

struct TextFile::Impl {
  // Exactly one of the two is set while a file is open.
  std::unique_ptr<QSaveFile> replacement;
  std::unique_ptr<QFile> appended;
  QString path;
  bool writeFailed = false;
  std::wstring error;

  QFileDevice* Device() const {
    if (replacement)
      return replacement.get();
    return appended.get();
  }

  void Fail(const QString& why) {
    error = (QDir::toNativeSeparators(path) + QStringLiteral(": ") + why).toStdWString();
  }
};

namespace {

// Text mode of an 8-bit file: LF becomes CR LF, a character that does not
// fit in a byte becomes '?', everything else is written as it is.
QByteArray Encode(const std::wstring& text) {
  const std::string narrow = NarrowLatin1(text);
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(narrow.size() + narrow.size() / 16));
  for (const char byte : narrow) {
    if (byte == '\n')
      bytes.append("\r\n", 2);
    else
      bytes.append(byte);
  }
  return bytes;
}

} // namespace

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::wstring& path, Mode mode) {
  if (IsOpen())
    Close();
  Impl& d = *impl_;
  d.path = QString::fromStdWString(path);
  d.writeFailed = false;
  d.error.clear();

  if (d.path.isEmpty()) {
    d.Fail(QStringLiteral("No file name"));
    return false;
  }

  if (mode == Mode::Replace) {
    // The new content goes to a temporary file beside the target and only
    // replaces it, by a rename, once it is complete. No direct-write
    // fallback: a reader must never see a half-written document.
    auto file = std::make_unique<QSaveFile>(d.path);
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly)) {
      d.Fail(file->errorString());
      return false; // QSaveFile leaves no temporary file behind here
    }
    d.replacement = std::move(file);
    return true;
  }

  // A directory in the file's place would open for reading only; refuse it
  // with a clear reason instead of the generic one.
  if (QFileInfo(d.path).isDir()) {
    d.Fail(QStringLiteral("Is a directory"));
    return false;
  }
  auto file = std::make_unique<QFile>(d.path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
    d.Fail(file->errorString());
    return false;
  }
  d.appended = std::move(file);
  return true;
}

bool TextFile::IsOpen() const { return impl_->Device() != nullptr; }

bool TextFile::WriteString(const std::wstring& text) {
  Impl& d = *impl_;
  QFileDevice* device = d.Device();
  if (device == nullptr) {
    d.Fail(QStringLiteral("The file is not open"));
    return false;
  }
  const QByteArray bytes = Encode(text);
  if (bytes.isEmpty())
    return true;
  const qint64 written = device->write(bytes);
  if (written != bytes.size()) {
    d.writeFailed = true;
    d.Fail(device->errorString());
    return false;
  }
  return true;
}

bool TextFile::Close() {
  Impl& d = *impl_;
  if (d.replacement) {
    std::unique_ptr<QSaveFile> file = std::move(d.replacement);
    if (d.writeFailed) {
      // Discard the temporary file; the target keeps its earlier content.
      file->cancelWriting();
      file->commit();
      return false;
    }
    if (!file->commit()) {
      d.Fail(file->errorString());
      return false;
    }
    return true;
  }
  if (d.appended) {
    std::unique_ptr<QFile> file = std::move(d.appended);
    bool ok = !d.writeFailed;
    if (!file->flush()) {
      d.Fail(file->errorString());
      ok = false;
    }
    file->close();
    return ok;
  }
  return true;
}

std::wstring TextFile::ErrorText() const { return impl_->error; }

bool FolderExists(const std::wstring& path) { return QFileInfo(QString::fromStdWString(path)).isDir(); }

bool CreateFolder(const std::wstring& path, std::wstring& error) {
  const QString folder = QString::fromStdWString(path);
#ifdef _WIN32
  if (QDir().mkdir(folder))
    return true;
  error = L"the folder could not be created";
  return false;
#else
  // mkdir itself, for the system's reason when it fails; the mode leaves
  // the rest to the user's umask, as any program's new folder.
  if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
    return true;
  error = QString::fromLocal8Bit(std::strerror(errno)).toStdWString();
  return false;
#endif
}

} // namespace platform
