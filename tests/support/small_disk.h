// small_disk.h: a full disk for the tests of what a full disk does: a tmpfs of a few KiB mounted over a
// folder for the life of the object, and detached again at its end; mounted read-only, a disk nothing can
// be written on. Mounting needs root, which the test
// script runs as; elsewhere mounted() is false and why_not() says why, for the test to skip with it.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace sorvin::testing {

enum class DiskAccess { ReadWrite, ReadOnly };

class SmallDisk {
 public:
  // size: as the tmpfs option takes it ("4k", "256k", "1m").
  SmallDisk(std::string folder, const std::string& size, DiskAccess access = DiskAccess::ReadWrite)
      : folder_(std::move(folder)) {
    const unsigned long flags = access == DiskAccess::ReadOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = "cannot mount a small tmpfs here: " + std::string(std::strerror(errno));
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace sorvin::testing
