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
    position_ += static_cast<std::uint64_t>(put);
  }
  return true;
}

std::size_t ImageFileSink::copy_file_data(int source_fd, std::uint64_t offset, std::size_t bytes) {
  if (fd_ < 0) return 0;
  auto in = static_cast<off_t>(offset);
  std::size_t done = 0;
  while (done < bytes) {
    // Within a file system the kernel copies through a pipe of kSpliceBytes, each piece written at the
    // image's own position. File data sits at sector offsets (sector 150 and on): a first piece up to the
    // next such boundary lets every later piece fill whole large page-cache folios; pieces that straddle
    // them make the kernel take the image's pages one by one, which cost half as much again as cat.
    const std::size_t head = static_cast<std::size_t>((kSpliceBytes - position_ % kSpliceBytes) % kSpliceBytes);
    const std::size_t want = head != 0 ? std::min(head, bytes - done) : bytes - done;
    const ssize_t copied = ::copy_file_range(source_fd, &in, fd_, nullptr, want, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    done += static_cast<std::size_t>(copied);
    position_ += static_cast<std::uint64_t>(copied);
  }
  return done;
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
