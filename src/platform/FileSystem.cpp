/*
 * Wraps the POSIX file calls so that a failure comes back as its errno value and success as 0.
 * Code reaches these methods through Current, which prefers the instance a test has installed over
 * the built-in one. That choice rests on one process-wide pointer, swapped and put back by the
 * scoped test object.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Returned by reference so that the scoped test object can assign through it.
FileSystem*& Installed() {
  static FileSystem* fs = nullptr;
  return fs;
}

// errno of the call that just failed; never 0, so a failure always reads as one.
int LastError() { return errno != 0 ? errno : EIO; }

} // namespace

int FileSystem::CreateNew(const std::string& path, int& fd) {
  // A signal can interrupt open before it yields a descriptor, so EINTR means try again.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? LastError() : 0;
}

int FileSystem::OpenAppend(const std::string& path, int& fd) {
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? LastError() : 0;
}

int FileSystem::Write(int fd, const char* data, std::size_t size, std::size_t& written) {
  // There is no loop here: if 60 of 100 bytes fit, this returns 0 with written at 60, and the
  // caller must send the other 40.
  written = 0;
  const ssize_t n = ::write(fd, data, size);
  if (n < 0)
    return LastError();
  written = static_cast<std::size_t>(n);
  return 0;
}

int FileSystem::Sync(int fd) { return ::fsync(fd) != 0 ? LastError() : 0; }

int FileSystem::Close(int fd) {
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried (a retry could close a descriptor opened meanwhile).
  return ::close(fd) != 0 ? LastError() : 0;
}

int FileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) != 0 ? LastError() : 0;
}

int FileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) != 0 ? LastError() : 0; }

int FileSystem::Truncate(int fd, std::int64_t size) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result != 0 ? LastError() : 0;
}

int FileSystem::Size(int fd, std::int64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return LastError();
  // Reached only on success; after a failure the caller's size is unchanged.
  size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

FileSystem& FileSystem::Current() {
  static FileSystem system;
  FileSystem* installed = Installed();
  return installed != nullptr ? *installed : system;
}

ScopedFileSystemForTesting::ScopedFileSystemForTesting(FileSystem& fs) : previous_(Installed()) {
  Installed() = &fs;
}

// Restoring the previous pointer lets scopes nest, provided they end in reverse order.
ScopedFileSystemForTesting::~ScopedFileSystemForTesting() { Installed() = previous_; }

} // namespace platform
