// slow_read_preload.cpp: a slow disk for the tests that kill a program part way through its job. Loaded
// into a program with LD_PRELOAD, it makes every read(), pread() and copy_file_range() from the file whose path
// ends in $SORVIN_SLOW_READ_FILE wait $SORVIN_SLOW_READ_MS milliseconds first, so the program is still at
// work when the test kills it. Any other file reads as usual; without the two variables nothing changes.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "support/preload_file_match.h"

namespace {

void wait_if_slow(int fd) {
  const char* ms = getenv("SORVIN_SLOW_READ_MS");
  if (ms == nullptr || !sorvin::testing::descriptor_path_ends_with(fd, getenv("SORVIN_SLOW_READ_FILE"))) return;
  const long wait_ms = std::strtol(ms, nullptr, 10);
  const timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1000000};
  nanosleep(&wait, nullptr);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t count) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  wait_if_slow(fd);
  return next(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  using Read = ssize_t (*)(int, void*, std::size_t, off_t);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread"));
  wait_if_slow(fd);
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off64_t offset) {
  using Read = ssize_t (*)(int, void*, std::size_t, off64_t);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread64"));
  wait_if_slow(fd);
  return next(fd, buffer, count, offset);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t count, unsigned flags) {
  using Copy = ssize_t (*)(int, off_t*, int, off_t*, std::size_t, unsigned);
  static const auto next = reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "copy_file_range"));
  wait_if_slow(in);
  return next(in, in_offset, out, out_offset, count, flags);
}

}  // extern "C"
