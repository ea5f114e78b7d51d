#pragma once
// A tiny tmpfs for tests of a really full disk.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

#include <cerrno>

namespace testsupport {

// A tiny tmpfs, unmounted (lazily, so a file still open cannot keep it)
// when the object ends.
class TinyDisk {
public:
  explicit TinyDisk(const QString& folder, const char* size = "size=64k") : folder_(folder) {
    QDir().mkpath(folder_);
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       size) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~TinyDisk() {
    if (mounted_)
      ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }
  // Fills every block that is left.
  bool Fill() const {
    QFile filler(folder_ + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      return false;
    const QByteArray block(1024, '\0');
    for (int i = 0; i < 1024; ++i)
      if (filler.write(block) != block.size())
        return true;
    return false; // 1 MB went onto a 64 KB disk?
  }

private:
  QString folder_;
  bool mounted_ = false;
  int error_ = 0;
};

} // namespace testsupport
