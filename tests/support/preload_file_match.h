// preload_file_match.h: for the LD_PRELOAD libraries of the tests (read_error_preload.cpp,
// slow_read_preload.cpp, ...): the path an open descriptor is on, and whether it is the file a test named.
// Header-only, C library calls only (it runs inside the program's system calls).
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace sorvin::testing {

// The path fd is open on, into `path`; false when the system does not tell it.
inline bool descriptor_path(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return true;
}

// True when the path of fd ends in `name` (a file name or the end of a path).
inline bool descriptor_path_ends_with(int fd, const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || !descriptor_path(fd, path)) return false;
  const std::size_t length = std::strlen(path), name_length = std::strlen(name);
  return length >= name_length && std::strcmp(path + length - name_length, name) == 0;
}

}  // namespace sorvin::testing
