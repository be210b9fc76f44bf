// bad_block_preload.cpp: a disk with a bad block part way into a file, so a write fails half-way through a
// job. Loaded into a program with LD_PRELOAD, it makes every write() and copy_file_range() into the file
// whose path ends in $SORVIN_BAD_BLOCK_FILE fail with EIO when it would put bytes at or beyond byte
// $SORVIN_BAD_BLOCK_AT of that file; writes before it go through. Any other file, and every write without
// the variables, goes on as usual.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/preload_file_match.h"

namespace {

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Whether `count` bytes written at the file offset of fd reach the bad block.
bool reaches_bad_block(int fd, std::size_t count) {
  const char* at = getenv("SORVIN_BAD_BLOCK_AT");
  if (at == nullptr || count == 0 || !sorvin::testing::descriptor_path_ends_with(fd, getenv("SORVIN_BAD_BLOCK_FILE")))
    return false;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  return offset >= 0 && offset + static_cast<off_t>(count) > static_cast<off_t>(std::strtoll(at, nullptr, 10));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (reaches_bad_block(fd, count)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}

ssize_t copy_file_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset, size_t count,
                        unsigned int flags) {
  static const auto real = next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>("copy_file_range");
  if (out_offset == nullptr && reaches_bad_block(out_fd, count)) {
    errno = EIO;
    return -1;
  }
  return real(in_fd, in_offset, out_fd, out_offset, count, flags);
}

}  // extern "C"
