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

// Why a file could not be created at `path`, the open having failed with `error` (an errno): the system's
// words, or, when its folder is missing, 'the folder "FOLDER" does not exist' (the system says only "No
// such file or directory", which names neither).
std::string CreateFailureReason(const std::string& path, int error);

// Waits until the data of the file at `path` is on the disk (fdatasync; a link is not followed). Returns 0,
// or the errno of the failure: a write error the disk reports only now (EIO, ENOSPC on NFS or a quota).
int SyncFileData(const std::string& path);
// Waits until the names in the folder holding `path` are on the disk, so that a rename into it survives a
// power cut (fsync of the folder). Returns 0 or the errno.
int SyncFolderOf(const std::string& path);

}  // namespace sorvin
