/*
 * Writes, owns and later consumes small record files in a record folder. random_token draws
 * kTokenLength bytes from getrandom and maps each byte onto 36 letters and digits.
 * JobRecord::create writes a record through an exclusive, no-follow open and removes it again if
 * the write or close fails. Afterwards the JobRecord removes its file on remove, move-assignment
 * or destruction, unless leave has cleared its path. take_job_records and take_job_record read
 * records back through read_record and unlink them.
 */
#include "platform/fs/job_record.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/file_stream.h"
#include "platform/fs/file_utils.h"

namespace sorvin {

namespace {

// 20 characters from 36 choices give 20 × log2(36), about 103.4 bits.
constexpr std::size_t kTokenLength = 20;  // 36^20: about 103 bits
// The largest record take_job_records accepts; a longer one is handed over as empty text.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// Loops until every byte is written and retries on EINTR; a write of zero bytes sets ENOSPC so the
// caller's saved errno names a reason.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The record's text; empty when it cannot be read or is longer than max_bytes.
std::string read_record(const std::string& path, std::size_t max_bytes) {
  // O_NOFOLLOW makes a link at the record's name fail the open, which yields empty text.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each append, so reading stops once the text passes max_bytes, at most one
    // buffer beyond it.
    if (text.size() > max_bytes) {
      text.clear();
      break;
    }
  }
  ::close(fd);
  return text;
}

[[noreturn]] void refuse(const std::string& record_folder, int error) {
  throw RecordFolderError("Cannot write into the temporary folder \"" + record_folder + "\": " + std::strerror(error),
                          error);
}

}  // namespace

std::string random_token() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTokenLength];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // getrandom returning 0 sets no errno, so EIO is reported in that case.
      const int error = n < 0 ? errno : EIO;
      throw FileError(std::strerror(error), error);
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string token;
  for (unsigned char b : bytes) token += kLetters[b % 36];
  return token;
}

bool is_random_token(std::string_view text) {
  // Accepts only exactly 20 lowercase letters or digits; take_job_records skips names whose suffix
  // fails this.
  if (text.size() != kTokenLength) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

JobRecord JobRecord::create(const std::string& record_folder, std::string_view prefix, std::string_view token,
                            const std::string& text) {
  const std::string path = record_folder + std::string(prefix) + std::string(token);
  // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, a link included, so a record
  // never replaces or writes through another file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) refuse(record_folder, errno);
  const bool written = write_all(fd, text);
  // Each errno is saved straight after its call because close may overwrite the write's error;
  // write_error is used only when the write failed.
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    ::unlink(path.c_str());
    refuse(record_folder, written ? close_error : write_error);
  }
  JobRecord record;
  record.path_ = path;
  return record;
}

JobRecord::JobRecord(JobRecord&& other) noexcept : path_(std::exchange(other.path_, {})) {}

JobRecord& JobRecord::operator=(JobRecord&& other) noexcept {
  if (this != &other) {
    // The record this object already owns is removed before it takes the other's path.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void JobRecord::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void take_job_records(const std::string& record_folder, std::string_view prefix,
                      const std::function<void(const std::string& token, const std::string& text)>& handle) {
  for (const std::string& name : NamesIn(record_folder)) {
    // rfind with position 0 works as a starts-with test.
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string token = name.substr(prefix.size());
    const std::string record = record_folder + name;
    struct stat info {};
    // lstat makes a link carrying a record's name count as not a regular file, so it is skipped
    // and left in place.
    if (!is_random_token(token) || ::lstat(record.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // An unreadable or oversized record is still handed over, with empty text, and then unlinked.
    handle(token, read_record(record, kMaxRecordBytes));
    ::unlink(record.c_str());
  }
}

std::string take_job_record(const std::string& record_folder, std::string_view prefix, std::string_view token,
                            std::size_t max_bytes) {
  const std::string record = record_folder + std::string(prefix) + std::string(token);
  struct stat info {};
  // Without a regular file of that name, returns empty and removes nothing.
  if (::lstat(record.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text = read_record(record, max_bytes);
  ::unlink(record.c_str());
  return text;
}

}  // namespace sorvin
