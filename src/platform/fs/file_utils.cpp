/*
 * Thin wrappers over POSIX calls that turn each failure into false, -1, an empty list or an errno
 * value instead of throwing. The sync helpers open the path read-only, sync it and close it, so
 * they need no stream.
 */
#include "platform/fs/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>

namespace sorvin {

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) {
  struct stat info {};
  // lstat, not stat: a link to a folder is itself removed, while a real folder is refused before
  // unlink.
  if (path.empty() || ::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& old_name, const std::string& new_name) {
  if (old_name.empty() || new_name.empty()) return false;
  // renameat2 with RENAME_NOREPLACE: the check and the rename are one step, so no file is overwritten.
  if (::renameat2(AT_FDCWD, old_name.c_str(), AT_FDCWD, new_name.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the flag is unsupported here; any other error, such as EEXIST, is the
  // real answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: link then unlink gives the same no-overwrite rule for files.
  if (::link(old_name.c_str(), new_name.c_str()) != 0) return false;
  return ::unlink(old_name.c_str()) == 0;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  // Creates each prefix that ends before a slash, then the whole path: for "a/b" it tries "a",
  // then "a/b". A leading slash gives an empty first prefix, which is skipped.
  while (pos <= path.size()) {
    const std::size_t next = path.find('/', pos);
    partial = path.substr(0, next == std::string::npos ? path.size() : next);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // EEXIST also comes for an existing file, so this final check makes a file in the way return
  // false.
  return DirectoryExists(path);
}

bool RemoveDir(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

int64_t FileSizeOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return info.st_size;
}

std::vector<std::string> NamesIn(const std::string& folder) {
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

namespace {

std::string folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, so its folder is the current one: "x.txt" gives ".".
  return folder.empty() ? std::string(".") : folder.string();
}

int sync_opened(const std::string& path, int flags, int (*sync)(int)) {
  // O_RDONLY is zero, so flags decides the kind: O_NOFOLLOW makes a link fail, and O_DIRECTORY
  // requires a folder.
  const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = sync(fd) == 0 ? 0 : errno;
  ::close(fd);  // read only: its close has nothing left to report
  return result;
}

}  // namespace

int SyncFileData(const std::string& path) { return sync_opened(path, O_NOFOLLOW, ::fdatasync); }

int SyncFolderOf(const std::string& path) { return sync_opened(folder_of(path), O_DIRECTORY, ::fsync); }

std::string CreateFailureReason(const std::string& path, int error) {
  const std::string folder = folder_of(path);
  if (error == ENOENT && !DirectoryExists(folder)) return "the folder \"" + folder + "\" does not exist";
  return std::strerror(error);
}

}  // namespace sorvin
