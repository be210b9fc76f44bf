// memory_file.h: fuzz bytes as a file for code that opens its files by name. The bytes go into one
// in-memory file of the process (a memfd, opened as /proc/self/fd/N): nothing touches the disk, and nothing
// is created or removed per input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace sorvin::fuzz {

// The process's in-memory file; hold() replaces its bytes and gives the name to open it by.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("sorvin-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  const std::string& hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t wrote = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (wrote <= 0) std::abort();
      done += static_cast<std::size_t>(wrote);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

inline const std::string& memory_file(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  return file.hold(data, size);
}

}  // namespace sorvin::fuzz
