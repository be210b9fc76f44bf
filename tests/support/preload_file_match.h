// preload_file_match.h: for the LD_PRELOAD libraries of the tests (read_error_preload.cpp,
// slow_read_preload.cpp, sync_log_preload.cpp, ...): the path an open descriptor is on, and whether it is the
// file a test named. Header-only, C library
// calls only (it runs inside the program's system calls).
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace sorvin::testing {

// Puts the path fd is open on into `path`, ended by a zero byte; returns its length, 0 when it has none.
inline std::size_t descriptor_path(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// True when the path of fd ends in `name` (a file name or the end of a path).
inline bool descriptor_path_ends_with(int fd, const char* name) {
  if (name == nullptr) return false;
  char path[PATH_MAX];
  const std::size_t length = descriptor_path(fd, path);
  if (length == 0) return false;
  const std::size_t name_length = std::strlen(name);
  return length >= name_length && std::strcmp(path + length - name_length, name) == 0;
}

}  // namespace sorvin::testing
