// close_error_preload.cpp: a disk that reports a failed write only when the file is closed, as NFS, a full
// quota or some USB disks do. Loaded into a program with LD_PRELOAD, it makes every close() of the file
// whose path ends in $SORVIN_CLOSE_ERROR_FILE fail with EIO, after closing it as usual (Linux gives up the
// descriptor even when close fails). Any other file closes as usual; without the variable nothing changes.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/preload_file_match.h"

extern "C" {

int close(int fd) {
  using Close = int (*)(int);
  static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const bool fails = sorvin::testing::descriptor_path_ends_with(fd, getenv("SORVIN_CLOSE_ERROR_FILE"));
  const int result = next(fd);
  if (!fails || result != 0) return result;
  errno = EIO;
  return -1;
}

}  // extern "C"
