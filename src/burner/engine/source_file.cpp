/*
 * Owns a read-only descriptor for a source file and reads it only by explicit offset, so several
 * threads can share one open file. The two free functions turn a failed read, or a size that
 * differs from the layout, into text for the user.
 */
#include "burner/engine/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvin::burner {

SourceFile::SourceFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // The sequential-access hint only tunes readahead, so its result is ignored.
  if (fd_ >= 0) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::status(struct stat& st) const { return fstat(fd_, &st) == 0; }

std::int64_t SourceFile::size() const {
  struct stat st {};
  return status(st) && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool SourceFile::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t bytes) const {
  while (bytes > 0) {
    const ssize_t got = ::pread(fd_, out, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // pread answers 0 at end of file, so errno is cleared to tell an early end (errno 0) from an
    // error.
    if (got == 0) errno = 0;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string source_read_failure(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("it ended before the size the layout has");
}

std::string source_size_change(const SourceFile& source, std::uint64_t layout_bytes) {
  struct stat st {};
  // errno here is the one fstat set.
  if (!source.status(st)) return std::strerror(errno);
  const auto now = static_cast<std::uint64_t>(st.st_size);
  if (now == layout_bytes) return std::string();
  return std::string(now > layout_bytes ? "it grew beyond" : "it shrank below") + " the size the layout has: " +
         std::to_string(now) + " bytes now, " + std::to_string(layout_bytes) + " in the layout";
}

}  // namespace sorvin::burner
