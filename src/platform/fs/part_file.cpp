#include "platform/fs/part_file.h"

#include <fcntl.h>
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
#include "platform/fs/file_utils.h"
#include "platform/fs/job_record.h"

namespace sorvin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = ".sorvin-part-";
constexpr std::string_view kRecordPrefix = "Sorvin4Part-";
constexpr int kAttempts = 16;

[[noreturn]] void throw_errno(int error) { throw FileError(std::strerror(error), error); }

// The reason a part folder cannot be made in `folder`, naming it.
[[noreturn]] void refuse_folder(const std::string& folder, int error) {
  if (error == ENOENT) throw FileError("The folder \"" + folder + "\" does not exist.", error);
  throw FileError("Cannot write into the folder \"" + folder + "\": " + std::strerror(error), error);
}

// Removes what a part folder holds that is not a folder (a link is removed itself, never followed),
// then the folder when that left it empty.
void remove_part_folder(const std::string& folder, bool regular_files_only) {
  for (const std::string& name : NamesIn(folder)) {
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

}  // namespace

bool is_part_folder_name(const std::string& name) {
  return name.rfind(kFolderPrefix, 0) == 0 && is_random_token(std::string_view(name).substr(kFolderPrefix.size()));
}

std::string part_target_name(const std::string& path) {
  const fs::path file(path);
  const fs::path folder = file.parent_path();
  if (!is_part_folder_name(folder.filename().string())) return path;
  return (folder.parent_path() / file.filename()).string();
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
    JobRecord record;
    if (!record_folder.empty()) {
      // The record comes first: a folder that exists is always recorded.
      try {
        record = JobRecord::create(record_folder, kRecordPrefix, token, folder);
      } catch (const FileError& refusal) {
        if (refusal.error_code() == EEXIST) continue;
        throw;
      }
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
      const int mkdir_error = errno;
      if (mkdir_error == EEXIST) continue;  // never someone else's folder: only one we made is ours
      refuse_folder(parent.string(), mkdir_error);
    }
    PartFile part;
    part.target_ = target;
    part.folder_ = folder;
    part.path_ = folder + "/" + name;
    part.record_ = std::move(record);
    return part;
  }
  throw_errno(EEXIST);
}

PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})),
      record_(std::move(other.record_)) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
    record_ = std::move(other.record_);
  }
  return *this;
}

PartFile::~PartFile() { discard(); }

void PartFile::discard() {
  if (!folder_.empty()) remove_part_folder(folder_, false);
  record_.remove();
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
  for (const std::string& name : NamesIn(folder_)) {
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
  // The data first, then the names: a file system that does not order them (XFS, ext4 mounted with
  // noauto_da_alloc) could otherwise show the new name over an empty file after a power cut, with the
  // user's old file gone. A disk that reports a write error only now fails the job here.
  for (const Move& move : moves) {
    if (const int error = SyncFileData(move.from); error != 0) {
      discard();
      return std::strerror(error);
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
  // The rename is done and the old file gone: a folder that cannot be synced now is not worth failing
  // the job for, which could only leave the user believing the old file is still there.
  (void)SyncFolderOf(target_);
  ::rmdir(folder_.c_str());
  record_.remove();
  folder_.clear();
  path_.clear();
  return {};
}

void remove_recorded_part_files(const std::string& record_folder) {
  take_job_records(record_folder, kRecordPrefix, [](const std::string& token, const std::string& folder) {
    // Only the folder this record was made for: its name carries the record's own letters.
    struct stat folder_info {};
    if (fs::path(folder).filename().string() == std::string(kFolderPrefix) + token &&
        ::lstat(folder.c_str(), &folder_info) == 0 && S_ISDIR(folder_info.st_mode) &&
        folder_info.st_uid == ::geteuid()) {
      remove_part_folder(folder, true);
    }
  });
}

}  // namespace sorvin
