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

namespace {

bool fails_here(int fd) {
  const char* name = getenv("SORVIN_READ_ERROR_FILE");
  const char* at = getenv("SORVIN_READ_ERROR_AT");
  if (name == nullptr || at == nullptr) return false;
  char link[64];
  char path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const std::size_t name_length = std::strlen(name);
  if (static_cast<std::size_t>(length) < name_length || std::strcmp(path + length - name_length, name) != 0) return false;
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
