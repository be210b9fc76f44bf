#include "platform/fs/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/detail/share_registry.h"

namespace sorvin {

namespace {

[[noreturn]] void throw_errno(int error) { throw FileError(std::strerror(error), error); }

// Sharing by (mode and $F0) shr 4: none, none, read, write, read and write; other values share nothing.
detail::ShareRequest share_request(uint16_t mode, bool create) {
  detail::ShareRequest request;
  if (create) {
    request.access_read = request.access_write = true;
    return request;
  }
  const int access = mode & 3;
  request.access_read = access == 0 || access == 2;
  request.access_write = access == 1 || access == 2;
  const int share = (mode & 0xF0) >> 4;
  request.share_read = share == 2 || share == 4;
  request.share_write = share == 3 || share == 4;
  return request;
}

int open_flags(uint16_t mode, bool create) {
  if (create) return O_RDWR | O_CREAT | O_CLOEXEC;
  switch (mode & 3) {
    case 0:
      return O_RDONLY | O_CLOEXEC;
    case 1:
      return O_WRONLY | O_CLOEXEC;
    default:
      return O_RDWR | O_CLOEXEC;
  }
}

void close_quietly(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

}  // namespace

FileStream FileStream::open(const std::string& path, uint16_t mode) {
  const bool create = (mode & 0xFF00) == 0xFF00;
  if (!create && (mode & 3) == 3) throw_errno(EINVAL);
  // Never O_TRUNC here: a file in use must be left as it was, so truncation waits for the share test.
  const int fd = ::open(path.c_str(), open_flags(mode, create), 0666);
  if (fd < 0) throw_errno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close_quietly(fd);
    throw_errno(error);
  }
  const detail::ShareRequest request = share_request(mode, create);
  // Read locks need a descriptor open for reading; a write-only open gets a read-only twin for its markers.
  int lock_fd = fd;
  if (!request.access_read) {
    lock_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat twin {};
    if (lock_fd >= 0 && (::fstat(lock_fd, &twin) != 0 || twin.st_dev != info.st_dev || twin.st_ino != info.st_ino)) {
      close_quietly(lock_fd);
      lock_fd = -1;
    }
  }
  const uint64_t token = detail::register_open(info.st_dev, info.st_ino, lock_fd, request);
  if (token == 0) {
    if (lock_fd != fd) close_quietly(lock_fd);
    close_quietly(fd);
    throw FileError(kFileInUseMessage, 0);
  }
  FileStream stream(fd, lock_fd, path, token);
  // Only a file that holds bytes is cut: ext4 takes a cut to zero for a file being replaced in place and
  // pushes all its new pages to the disk when it is closed (auto_da_alloc), which a new file (every part
  // file) would pay for at its close and in the journal's next commit, at the speed of the disk.
  if (create) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_size != 0 && ::ftruncate(fd, 0) != 0))
      throw_errno(errno);  // the stream's destructor cleans up
  }
  return stream;
}

FileStream::FileStream(int fd, int lock_fd, std::string path, uint64_t share_token)
    : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)), share_token_(share_token) {}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(other.fd_), lock_fd_(other.lock_fd_), path_(std::move(other.path_)), share_token_(other.share_token_) {
  other.fd_ = other.lock_fd_ = -1;
  other.share_token_ = 0;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    lock_fd_ = other.lock_fd_;
    path_ = std::move(other.path_);
    share_token_ = other.share_token_;
    other.fd_ = other.lock_fd_ = -1;
    other.share_token_ = 0;
  }
  return *this;
}

FileStream::~FileStream() { close(); }

void FileStream::close() noexcept { (void)release(); }

int FileStream::release() noexcept {
  // Markers first, registry second: a racing open then sees a conflict at most until the registry forgets us,
  // never a free registry with stale markers.
  if (lock_fd_ >= 0 && lock_fd_ != fd_) close_quietly(lock_fd_);
  int error = 0;
  if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
  detail::unregister_open(share_token_);
  fd_ = lock_fd_ = -1;
  share_token_ = 0;
  return error;
}

void FileStream::Close() {
  if (fd_ < 0) return;
  const int error = release();
  // EINTR: Linux has given up the descriptor all the same; what became of the data a sync would tell.
  if (error != 0 && error != EINTR) throw_errno(error);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t FileStream::CopyTo(FileStream& target, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::copy_file_range(fd_, nullptr, target.fd_, nullptr, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void FileStream::AdviseSequential() noexcept { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

void FileStream::ReadBuffer(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count) throw FileError("Stream read error", 0);
}

void FileStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (Write(buffer, count) != count) throw FileError("Stream write error", 0);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::soBeginning ? SEEK_SET : origin == SeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(fd_, offset, whence);
  if (position < 0) throw_errno(errno);
  return position;
}

int64_t FileStream::Position() const {
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) throw_errno(errno);
  return position;
}

int64_t FileStream::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw_errno(errno);
  return info.st_size;
}

void FileStream::SetSize(int64_t size) {
  if (size < 0) throw_errno(EINVAL);
  if (::ftruncate(fd_, size) != 0) throw_errno(errno);
}

void FileStream::Flush() {
  if (::fdatasync(fd_) != 0) throw_errno(errno);
}

bool is_file_in_use(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  try {
    FileStream probe = FileStream::open(path, fmOpenReadWrite | fmShareExclusive);
    return false;
  } catch (const FileError&) {
    return true;
  }
}

}  // namespace sorvin
