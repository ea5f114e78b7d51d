#pragma once
// The real file system with one step of the text files made to fail, for
// tests of what a full disk or a failing device does to the files.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace testsupport {

// The real file system with one step made to fail. Writes fail once
// |bytesAllowed| bytes have gone through, after a short write that takes
// exactly what is left, as a disk that fills up does.
class FaultyFileSystem : public platform::FileSystem {
public:
  enum class Step { None, Create, OpenAppend, Write, Sync, Close, Rename, Truncate, Size };

  Step failAt = Step::None;
  int error = ENOSPC;
  std::size_t bytesAllowed = 0;
  int truncateError = 0; // also make cutting back fail
  std::vector<std::string> calls;

  int CreateNew(const std::string& path, int& fd) override {
    calls.push_back("create");
    if (failAt == Step::Create)
      return error;
    return FileSystem::CreateNew(path, fd);
  }
  int OpenAppend(const std::string& path, int& fd) override {
    calls.push_back("open-append");
    if (failAt == Step::OpenAppend)
      return error;
    return FileSystem::OpenAppend(path, fd);
  }
  int Write(int fd, const char* data, std::size_t size, std::size_t& written) override {
    calls.push_back("write");
    written = 0;
    if (failAt != Step::Write)
      return FileSystem::Write(fd, data, size, written);
    if (bytesWritten_ >= bytesAllowed)
      return error;
    const std::size_t take = std::min(size, bytesAllowed - bytesWritten_);
    const int result = FileSystem::Write(fd, data, take, written);
    bytesWritten_ += written;
    return result;
  }
  int Sync(int fd) override {
    calls.push_back("sync");
    if (failAt == Step::Sync)
      return error;
    return FileSystem::Sync(fd);
  }
  int Close(int fd) override {
    calls.push_back("close");
    const int result = FileSystem::Close(fd); // released either way, as on Linux
    return failAt == Step::Close ? error : result;
  }
  int Rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename");
    if (failAt == Step::Rename)
      return error;
    return FileSystem::Rename(from, to);
  }
  int Truncate(int fd, std::int64_t size) override {
    calls.push_back("truncate");
    if (truncateError != 0)
      return truncateError;
    return FileSystem::Truncate(fd, size);
  }
  int Size(int fd, std::int64_t& size) override {
    calls.push_back("size");
    if (failAt == Step::Size)
      return error;
    return FileSystem::Size(fd, size);
  }

private:
  std::size_t bytesWritten_ = 0;
};

} // namespace testsupport
