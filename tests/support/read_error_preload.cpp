// read_error_preload.cpp: a real read error for the tests of what readers do with one. Loaded into a
// program with LD_PRELOAD, it makes every read() and copy_file_range() from the file whose path ends
// in $SORVIN_READ_ERROR_FILE fail with EIO once the file's position has reached byte
// $SORVIN_READ_ERROR_AT, as a failing disc or disk does. Any other file reads as usual; without the two
// variables nothing changes.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/preload_file_match.h"

namespace {

bool fails_here(int fd) {
  const char* at = getenv("SORVIN_READ_ERROR_AT");
  if (at == nullptr || !sorvin::testing::descriptor_path_ends_with(fd, getenv("SORVIN_READ_ERROR_FILE"))) return false;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  return position >= 0 && position >= std::strtoll(at, nullptr, 10);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t count) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  if (fails_here(fd)) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, count);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t count, unsigned flags) {
  using Copy = ssize_t (*)(int, off_t*, int, off_t*, std::size_t, unsigned);
  static const auto next = reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "copy_file_range"));
  if (fails_here(in)) {
    errno = EIO;
    return -1;
  }
  return next(in, in_offset, out, out_offset, count, flags);
}

}  // extern "C"
