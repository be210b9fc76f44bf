/*
 * Describes in one sentence what stands at a path when it is not a regular file to read.
 * not_regular_file_reason first uses stat, which follows links. When that fails, or finds
 * something other than a regular file, it uses lstat to learn whether a symbolic link led there.
 * kind_of names the file type, and resolved_path names where a link leads.
 */
#include "platform/text/file_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sorvin {

namespace {

// Regular files never reach here: the caller returns first, and stat has already followed any
// link.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

}  // namespace

std::string resolved_path(const std::string& path) {
  std::string result = path;
  // realpath with a null buffer allocates the result, which must be released with free.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    result = real;
    std::free(real);
  }
  return result;
}

std::string not_regular_file_reason(const std::string& path, MissingFile missing) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // errno is saved because the lstat below may overwrite it.
    const int error = errno;
    struct stat link {};
    // stat fails with ENOENT while lstat finds a link, so the link points at nothing.
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "It is a link to a file that does not exist.";
    }
    // ENOTDIR means a part of the path is not a folder, which is reported the same as absence.
    if (error == ENOENT || error == ENOTDIR) return missing == MissingFile::Say ? "It does not exist." : "";
    return std::string("It cannot be read: ") + std::strerror(error) + ".";
  }
  if (S_ISREG(target.st_mode)) return {};
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return "It leads to \"" + resolved_path(path) + "\", " + kind_of(target.st_mode) + ", not a regular file.";
  }
  return std::string("It is ") + kind_of(target.st_mode) + ", not a regular file.";
}

std::string with_reason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + " " + reason;
}

}  // namespace sorvin
