#include "burner/engine/image_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sorvin::burner {

std::unique_ptr<ImageFileSink> ImageFileSink::open(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // the rename at the end would fail after the whole image was written
    return nullptr;
  }
  std::string part = target + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ImageFileSink>(new ImageFileSink(target, std::move(part), fd));
}

ImageFileSink::ImageFileSink(std::string target, std::string part_path, int fd)
    : target_(std::move(target)), part_path_(std::move(part_path)), fd_(fd) {}

ImageFileSink::~ImageFileSink() {
  if (!done_) discard();
}

bool ImageFileSink::write(const std::uint8_t* data, std::size_t bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  while (bytes > 0) {
    const ssize_t put = ::write(fd_, data, bytes);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    bytes -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ImageFileSink::close_fd() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0;
}

bool ImageFileSink::commit() {
  // close() reports delayed write errors of some file systems (NFS, quotas): check it before the rename.
  const bool ok = close_fd() && std::rename(part_path_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  done_ = true;
  return true;
}

void ImageFileSink::discard() {
  close_fd();
  ::unlink(part_path_.c_str());
  done_ = true;
}

}  // namespace sorvin::burner
