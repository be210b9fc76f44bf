// rename_kill_preload.cpp: a program killed at the very moment a save renames its finished file over the
// target, the one point a kill leaves a save's temporary file beside the target. Loaded into a program with
// LD_PRELOAD, it ends the program with SIGKILL in every rename(), renameat() and renameat2() whose target
// ends in $SORVIN_KILL_AT_RENAME, before the rename is made. Other renames go on as usual; without the
// variable nothing changes.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

void kill_if_named(const char* to) {
  const char* name = getenv("SORVIN_KILL_AT_RENAME");
  if (name == nullptr || to == nullptr) return;
  const std::size_t length = std::strlen(to), name_length = std::strlen(name);
  if (length >= name_length && std::strcmp(to + length - name_length, name) == 0) raise(SIGKILL);
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  kill_if_named(to);
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  kill_if_named(to);
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  kill_if_named(to);
  return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
