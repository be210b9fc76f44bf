// small_disk.h: a full disk for the tests of what a full disk does: a tmpfs of a few KiB mounted over a
// folder for the life of the object, and detached again at its end; mounted read-only, a disk nothing can
// be written on; and a folder made read-only in place, keeping what it holds. Mounting needs root, which
// the test script runs as; elsewhere mounted() is false and why_not() says why, for the test to skip with
// it.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace sorvin::testing {

enum class DiskAccess { ReadWrite, ReadOnly };

// A mount over a folder for the life of the object, detached again at its end.
class FolderMount {
 public:
  ~FolderMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FolderMount(const FolderMount&) = delete;
  FolderMount& operator=(const FolderMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 protected:
  explicit FolderMount(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
  bool mounted_ = false;
  std::string why_not_;
};

class SmallDisk : public FolderMount {
 public:
  // size: as the tmpfs option takes it ("4k", "256k", "1m").
  SmallDisk(std::string folder, const std::string& size, DiskAccess access = DiskAccess::ReadWrite)
      : FolderMount(std::move(folder)) {
    const unsigned long flags = access == DiskAccess::ReadOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = "cannot mount a small tmpfs here: " + std::string(std::strerror(errno));
    }
  }
};

// A folder made read-only where it is for the life of the object (a read-only bind mount of itself): what
// it holds stays readable, but nothing can be made, renamed or removed there. Needs root, as SmallDisk.
class ReadOnlyFolder : public FolderMount {
 public:
  explicit ReadOnlyFolder(std::string folder) : FolderMount(std::move(folder)) {
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_not_ = "cannot bind a folder here: " + std::string(std::strerror(errno));
      return;
    }
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      why_not_ = "cannot make a bound folder read-only: " + std::string(std::strerror(errno));
      ::umount2(folder_.c_str(), MNT_DETACH);
      return;
    }
    mounted_ = true;
  }
};

}  // namespace sorvin::testing
