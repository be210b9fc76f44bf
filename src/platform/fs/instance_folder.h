// instance_folder.h: the private temporary folder each running program holds for itself.
//
// The first program to start takes the temporary folder itself (temp_folder()); one that starts while
// another runs takes the first numbered sub-folder ("1/" ... "99/") nobody holds. A folder is held by
// an flock on the open folder, which the system drops when the holder ends in any way (also kill -9),
// so a folder that can be locked belongs to nobody now: whatever is in it was left by a program that
// is no longer running, and only then may another program touch it. The window and the command-line
// tools that write part files both take one.
//
// Ownership: FolderLock owns the descriptor that holds the lock (move-only; the destructor lets go).
// Threads: any; one thread at a time per FolderLock. Nothing here throws but require_instance_folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorvin {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // True when the folder could be locked (now held by this object); false when another holder has it
  // or it is not a folder.
  bool try_lock(const std::string& folder);
  void release();
  bool held() const { return fd_ >= 0; }
  // The held folder as given to try_lock; empty when nothing is held.
  const std::string& folder() const { return folder_; }

 private:
  int fd_ = -1;
  std::string folder_;
};

// Numbered folders for programs running at the same time: the temporary folder + "1/" ... + "99/".
inline constexpr int kMaxInstanceFolders = 99;

// Takes the temporary folder, or the first numbered sub-folder nobody holds (created 0700 when
// missing), into `lock`. Returns the folder with its trailing "/", or empty when none can be had (no
// private temporary folder, or all of them held).
std::string take_instance_folder(FolderLock& lock);
// The same, for a job that must not run unrecorded: throws FileError naming the temporary folder and why
// none can be had (a link planted in its place, another user's folder, all numbered folders held, ...).
std::string require_instance_folder(FolderLock& lock);

// Calls visit(folder) for `own` (an instance folder the caller holds; left out when empty), then for every
// other instance folder no running program holds, which stays locked while it is visited: what is in
// those was left by programs that ended without their shut-down.
void visit_ended_instance_folders(const std::string& own, const std::function<void(const std::string&)>& visit);

// The temporary folder and its numbered sub-folders that exist now, each with its trailing "/".
std::vector<std::string> instance_folders();

}  // namespace sorvin
