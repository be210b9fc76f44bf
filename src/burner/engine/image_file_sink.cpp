#include "burner/engine/image_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/file_stream.h"

namespace sorvin::burner {

namespace {

[[noreturn]] void refuse(int error) { throw FileError(std::strerror(error), error); }

}  // namespace

std::unique_ptr<ImageFileSink> ImageFileSink::open(const std::string& target, const std::string& record_folder) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    refuse(EISDIR);  // the rename at the end would fail after the whole image was written
  }
  PartFile part;
  try {
    part = PartFile::create(target, record_folder);
  } catch (const RecordFolderError&) {
    throw;  // its words name the temporary folder, not the image
  } catch (const FileError& error) {
    refuse(error.error_code());
  }
  const int fd = ::open(part.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) refuse(errno);
  return std::unique_ptr<ImageFileSink>(new ImageFileSink(std::move(part), fd));
}

ImageFileSink::ImageFileSink(PartFile part, int fd) : part_(std::move(part)), fd_(fd) {}

ImageFileSink::~ImageFileSink() { discard(); }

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

std::string ImageFileSink::commit() {
  // close() reports delayed write errors of some file systems (NFS, quotas): check it before the rename.
  if (!close_fd()) {
    const std::string reason = std::strerror(errno);
    discard();
    return reason;
  }
  return part_.commit();
}

void ImageFileSink::discard() {
  close_fd();
  part_.discard();
}

}  // namespace sorvin::burner
