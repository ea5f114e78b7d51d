#pragma once
// The system calls behind the text files, one function per step, so that a
// test can make any single step fail as a full disk or a failing device
// would, and check that the files survive it.
//
// Every function returns 0 on success or the system's error number (errno).
// Paths are in the system's own encoding of file names.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FileSystem {
public:
  virtual ~FileSystem() = default;

  // Creates |path|, which must not exist yet, for writing (O_EXCL).
  virtual int CreateNew(const std::string& path, int& fd);
  // Opens |path| for writing at its end, creating it when missing.
  virtual int OpenAppend(const std::string& path, int& fd);
  // One write call: |written| tells how much of |size| it took (a short
  // write returns 0 with written < size).
  virtual int Write(int fd, const char* data, std::size_t size, std::size_t& written);
  // Flushes the file's data to the device.
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Remove(const std::string& path);
  virtual int Truncate(int fd, std::int64_t size);
  virtual int Size(int fd, std::int64_t& size);

  // The file system the text files use: the real one unless a test put
  // another in place.
  static FileSystem& Current();
};

// Tests: |fs| serves every text file while this object lives.
class ScopedFileSystemForTesting {
public:
  explicit ScopedFileSystemForTesting(FileSystem& fs);
  ~ScopedFileSystemForTesting();
  ScopedFileSystemForTesting(const ScopedFileSystemForTesting&) = delete;
  ScopedFileSystemForTesting& operator=(const ScopedFileSystemForTesting&) = delete;

private:
  FileSystem* previous_;
};

} // namespace platform
