#include "audio/tags/tag_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace sorvin {

// ---- MemoryTagStream ----

std::size_t MemoryTagStream::read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (position_ >= size) return 0;
  const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(size - position_));
  // An empty item value reads zero bytes into an empty buffer, whose data() may be null.
  if (n == 0) return 0;
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t MemoryTagStream::write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto end = static_cast<std::size_t>(position_) + count;
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

bool MemoryTagStream::seek(std::int64_t offset) {
  if (offset < 0) return false;
  position_ = offset;
  return true;
}

bool MemoryTagStream::set_size(std::int64_t size) {
  if (size < 0) return false;
  bytes_.resize(static_cast<std::size_t>(size));
  return true;
}

bool MemoryTagStream::insert_at_start(std::span<const std::uint8_t> head) {
  bytes_.insert(bytes_.begin(), head.begin(), head.end());
  position_ = static_cast<std::int64_t>(bytes_.size());
  return true;
}

// ---- FdTagStream ----

namespace {

// Owns a descriptor, and optionally the name of a temporary file to remove unless kept.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  }
  int get() const { return fd_; }
  void remove_on_close(std::string path) { temp_path_ = std::move(path); }
  void keep_file() { temp_path_.clear(); }
  // Closes now and reports whether the close itself succeeded (a late write error shows here).
  bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
  std::string temp_path_;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path the descriptor's file has now, verified to name that very file; "" when it cannot be found
// (a deleted file, a descriptor that is not a file).
std::string path_of(int fd, const struct stat& file) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0 || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !same_file(named, file)) return {};
  return path;
}

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);  // Makes the rename durable; the rename itself has already happened either way.
  ::close(dir);
}

constexpr std::size_t kCopyChunkBytes = 1 << 20;

}  // namespace

std::size_t FdTagStream::read(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t FdTagStream::write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool FdTagStream::seek(std::int64_t offset) {
  return offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

std::int64_t FdTagStream::position() { return ::lseek(fd_, 0, SEEK_CUR); }

std::int64_t FdTagStream::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool FdTagStream::set_size(std::int64_t size) { return size >= 0 && ::ftruncate(fd_, size) == 0; }

bool FdTagStream::insert_at_start(std::span<const std::uint8_t> head) {
  const auto stage_ok = [this](InsertStage stage) { return !fault_ || fault_(stage); };

  const int status_flags = ::fcntl(fd_, F_GETFL);
  const int descriptor_flags = ::fcntl(fd_, F_GETFD);
  if (status_flags < 0 || descriptor_flags < 0 || (status_flags & O_ACCMODE) == O_RDONLY) return false;
  struct stat file {};
  if (::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) return false;
  const std::string path = path_of(fd_, file);
  if (path.empty()) return false;

  // The content is read through a descriptor of our own, so the caller's position and a write-only
  // caller's descriptor do not matter.
  ScopedFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat source_stat {};
  if (source.get() < 0 || ::fstat(source.get(), &source_stat) != 0 || !same_file(source_stat, file)) return false;

  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string temp_name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tag-XXXXXX";
  ScopedFd temp(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (temp.get() < 0) return false;
  temp.remove_on_close(temp_name);
  if (!stage_ok(InsertStage::TempCreated)) return false;

  if (!write_all(temp.get(), head.data(), head.size()) || !stage_ok(InsertStage::HeadWritten)) return false;

  std::vector<std::uint8_t> chunk(kCopyChunkBytes);
  for (;;) {
    const ssize_t n = ::read(source.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!write_all(temp.get(), chunk.data(), static_cast<std::size_t>(n))) return false;
  }
  if (!stage_ok(InsertStage::ContentCopied)) return false;

  if (::fchmod(temp.get(), file.st_mode & 07777) != 0) return false;
  // Keeping the owner needs privileges a normal user lacks; the group usually works. Either way the
  // replacement carries the old file's permission bits.
  (void)::fchown(temp.get(), file.st_uid, file.st_gid);
  if (::fsync(temp.get()) != 0 || !temp.close_checked()) return false;
  if (!stage_ok(InsertStage::BeforeRename)) return false;
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return false;
  temp.keep_file();
  sync_folder(folder);

  // Move the caller's descriptor to the new file. Should reopening fail, the new file is complete and the
  // descriptor keeps the old content, so the insertion still counts as done.
  const int reopened = ::open(path.c_str(), (status_flags & (O_ACCMODE | O_APPEND)) | O_CLOEXEC);
  if (reopened >= 0) {
    ::dup3(reopened, fd_, (descriptor_flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
    ::close(reopened);
  }
  ::lseek(fd_, 0, SEEK_END);
  return true;
}

}  // namespace sorvin
