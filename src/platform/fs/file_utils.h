// file_utils.h: the small file-system queries and changes of the run-time library (FileExists, DeleteFile,
// ...), with its results: Boolean answers, no exceptions.
// Callable from any thread. Paths are UTF-8 file names as the system stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvin {

// True for an existing file that is not a folder (links are followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Removes a file (not a folder); false when it could not be removed.
bool DeleteFile(const std::string& path);
// Renames within one file system; false when the target exists or the rename fails.
bool RenameFile(const std::string& old_name, const std::string& new_name);
// Creates the folder and every missing parent (mode 0777 less the umask); true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Removes an empty folder.
bool RemoveDir(const std::string& path);
// Size in bytes, -1 when the file cannot be read.
int64_t FileSizeOf(const std::string& path);
// The names in a folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace sorvin
