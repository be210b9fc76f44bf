#include "platform/fs/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/file_stream.h"

namespace sorvin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = ".sorvin-part-";
constexpr std::string_view kRecordPrefix = "Sorvin4Part-";
constexpr std::size_t kTokenLength = 20;  // 36^20: about 103 bits, never guessed
constexpr int kAttempts = 16;
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

[[noreturn]] void throw_errno(int error) { throw FileError(std::strerror(error), error); }

std::string random_token() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTokenLength];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw_errno(n < 0 ? errno : EIO);
    filled += static_cast<std::size_t>(n);
  }
  std::string token;
  for (unsigned char b : bytes) token += kLetters[b % 36];
  return token;
}

bool is_token(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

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

// The names in a folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes what a part folder holds that is not a folder (a link is removed itself, never followed),
// then the folder when that left it empty.
void remove_part_folder(const std::string& folder, bool regular_files_only) {
  for (const std::string& name : names_in(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (regular_files_only && !S_ISREG(info.st_mode)) continue;
    ::unlink(path.c_str());
  }
  ::rmdir(folder.c_str());
}

// Empty when `path` may be replaced by a rename: absent or a regular file.
std::string replace_refusal(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (S_ISREG(info.st_mode)) return {};
  return "\"" + path + "\" is not a regular file, so it was not replaced.";
}

std::string read_record(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxRecordBytes) {
      text.clear();
      break;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

bool is_part_folder_name(const std::string& name) {
  return name.rfind(kFolderPrefix, 0) == 0 && is_token(std::string_view(name).substr(kFolderPrefix.size()));
}

PartFile PartFile::create(const std::string& target, const std::string& record_folder) {
  const fs::path target_path(target);
  const std::string name = target_path.filename().string();
  if (name.empty() || name == "." || name == "..") throw_errno(EISDIR);
  std::error_code error;
  const fs::path parent = fs::absolute(target_path.parent_path().empty() ? fs::path(".") : target_path.parent_path(), error);
  if (error) throw_errno(error.value());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string token = random_token();
    const std::string folder = (parent / (std::string(kFolderPrefix) + token)).string();
    std::string record;
    if (!record_folder.empty()) {
      // The record comes first: a folder that exists is always recorded.
      record = record_folder + std::string(kRecordPrefix) + token;
      const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        throw_errno(errno);
      }
      const bool written = write_all(fd, folder);
      const int write_error = errno;
      ::close(fd);
      if (!written) {
        ::unlink(record.c_str());
        throw_errno(write_error);
      }
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
      const int mkdir_error = errno;
      if (!record.empty()) ::unlink(record.c_str());
      if (mkdir_error == EEXIST) continue;  // never someone else's folder: only one we made is ours
      throw_errno(mkdir_error);
    }
    PartFile part;
    part.target_ = target;
    part.folder_ = folder;
    part.path_ = folder + "/" + name;
    part.record_ = record;
    return part;
  }
  throw_errno(EEXIST);
}

PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})),
      record_(std::exchange(other.record_, {})) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
    record_ = std::exchange(other.record_, {});
  }
  return *this;
}

PartFile::~PartFile() { discard(); }

void PartFile::forget_record() {
  if (!record_.empty()) ::unlink(record_.c_str());
  record_.clear();
}

void PartFile::discard() {
  if (!folder_.empty()) remove_part_folder(folder_, false);
  forget_record();
  folder_.clear();
  path_.clear();
}

std::string PartFile::commit() {
  if (!active()) return std::strerror(ENOENT);
  const std::string main_name = fs::path(path_).filename().string();
  struct Move {
    std::string from, to;
  };
  std::vector<Move> moves;
  bool have_main = false;
  for (const std::string& name : names_in(folder_)) {
    const std::string from = folder_ + "/" + name;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (name == main_name) {
      have_main = true;
      continue;
    }
    moves.push_back({from, fs::path(target_).replace_extension(fs::path(name).extension()).string()});
  }
  if (!have_main) {
    discard();
    return std::strerror(ENOENT);
  }
  moves.push_back({path_, target_});  // the main file last: it is the one the user looks for
  for (const Move& move : moves) {
    const std::string refusal = replace_refusal(move.to);
    if (!refusal.empty()) {
      discard();
      return refusal;
    }
  }
  std::vector<std::string> moved;
  for (const Move& move : moves) {
    if (::rename(move.from.c_str(), move.to.c_str()) != 0) {
      const int error = errno;
      for (const std::string& companion : moved) ::unlink(companion.c_str());
      discard();
      return std::strerror(error);
    }
    moved.push_back(move.to);
  }
  ::rmdir(folder_.c_str());
  forget_record();
  folder_.clear();
  path_.clear();
  return {};
}

void remove_recorded_part_files(const std::string& record_folder) {
  for (const std::string& name : names_in(record_folder)) {
    if (name.rfind(kRecordPrefix, 0) != 0) continue;
    const std::string token = name.substr(kRecordPrefix.size());
    const std::string record = record_folder + name;
    struct stat info {};
    if (!is_token(token) || ::lstat(record.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::string folder = read_record(record);
    // Only the folder this record was made for: its name carries the record's own letters.
    struct stat folder_info {};
    if (fs::path(folder).filename().string() == std::string(kFolderPrefix) + token &&
        ::lstat(folder.c_str(), &folder_info) == 0 && S_ISDIR(folder_info.st_mode) &&
        folder_info.st_uid == ::geteuid()) {
      remove_part_folder(folder, true);
    }
    ::unlink(record.c_str());
  }
}

}  // namespace sorvin
