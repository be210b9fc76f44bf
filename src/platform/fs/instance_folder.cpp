/*
 * Gives each running process its own private temporary folder, held by an exclusive flock on an
 * open descriptor of that folder. require_instance_folder tries the base temporary folder first,
 * then numbered sub-folders 1 to kMaxInstanceFolders. It creates each one with mode 0700, or
 * accepts an existing one only when it is a real folder of this user. FolderLock keeps the
 * descriptor until release, reassignment or destruction. instance_folders lists the folders that
 * exist, and visit_ended_instance_folders probes each with a short-lived FolderLock.
 */
#include "platform/fs/instance_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "platform/fs/file_stream.h"
#include "platform/fs/known_folders.h"

namespace sorvin {

namespace {

// The path without its trailing "/": with one, the system follows a link at the last name.
std::string without_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True only for a real folder owned by the effective user; lstat makes a link at that name count
// as not ours.
bool is_own_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(without_slash(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {
  // The moved-from string is cleared so the source reports no folder, and its fd of -1 means its
  // destructor closes nothing.
  other.folder_.clear();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    other.folder_.clear();
  }
  return *this;
}

bool FolderLock::try_lock(const std::string& folder) {
  // A failed attempt leaves this object holding nothing, even if it held a folder before.
  release();
  // O_NOFOLLOW: a link planted at a numbered folder's name is never taken for a folder of ours.
  const int fd = ::open(without_slash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes a folder held by another process fail at once instead of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  folder_ = folder;
  return true;
}

void FolderLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
  folder_.clear();
}

std::string require_instance_folder(FolderLock& lock) {
  const std::string base = temp_folder();
  if (lock.try_lock(base)) return base;
  for (int n = 1; n <= kMaxInstanceFolders; ++n) {
    const std::string folder = base + std::to_string(n) + "/";
    // When mkdir fails, the number is still tried only if it is our own real folder; for example,
    // folder 3 owned by another user is skipped and 4 is tried.
    if (::mkdir(folder.c_str(), 0700) != 0 && !is_own_folder(folder)) continue;
    if (lock.try_lock(folder)) return folder;
  }
  throw FileError("Every folder of the temporary folder \"" + base + "\" is held by another running program.", EBUSY);
}

std::string take_instance_folder(FolderLock& lock) {
  try {
    return require_instance_folder(lock);
  } catch (const std::exception&) {
    // Any exception, including a refusal from temp_folder, becomes an empty result.
    return {};
  }
}

void visit_ended_instance_folders(const std::string& own, const std::function<void(const std::string&)>& visit) {
  if (!own.empty()) visit(own);
  for (const std::string& folder : instance_folders()) {
    if (folder == own) continue;
    // The probe's destructor drops the lock at the end of each iteration, so a folder stays locked
    // only while it is visited.
    FolderLock probe;
    if (probe.try_lock(folder)) visit(folder);  // a locked folder belongs to a running program
  }
}

std::vector<std::string> instance_folders() {
  std::vector<std::string> folders;
  std::string base;
  try {
    base = temp_folder();
  } catch (const std::exception&) {
    return folders;
  }
  folders.push_back(base);
  for (int n = 1; n <= kMaxInstanceFolders; ++n) {
    const std::string folder = base + std::to_string(n) + "/";
    if (is_own_folder(folder)) folders.push_back(folder);
  }
  return folders;
}

}  // namespace sorvin
