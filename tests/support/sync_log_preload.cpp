// sync_log_preload.cpp: a log of what a program asks the disk to keep and of the renames it makes, so a
// test can see that a file's data is synced before it is renamed over its target, and its folder after.
// Loaded into a program with LD_PRELOAD, it appends one line to the file $SORVIN_SYNC_LOG for every
// fsync() and fdatasync() ("sync PATH", PATH the file or folder the descriptor is open on) and every
// rename(), renameat() and renameat2() ("rename FROM TO", as given), then lets the call go on. Without the
// variable nothing is logged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "support/preload_file_match.h"

namespace {

void log_line(const std::string& line) {
  const char* log = getenv("SORVIN_SYNC_LOG");
  if (log == nullptr) return;
  // O_APPEND: lines of several threads never mix.
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

std::string descriptor_path(int fd) {
  char path[PATH_MAX];
  return sorvin::testing::descriptor_path(fd, path) ? std::string(path) : std::string("?");
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  log_line("sync " + descriptor_path(fd));
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  log_line("sync " + descriptor_path(fd));
  return real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  log_line(std::string("rename ") + from + " " + to);
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  log_line(std::string("rename ") + from + " " + to);
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  log_line(std::string("rename ") + from + " " + to);
  return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
