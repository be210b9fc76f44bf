/*
 * Decides share-mode conflicts for file opens. Within the process, a mutex-guarded map from
 * (device, inode) holds the records of each open file, with a second map from token back to that
 * key. Across processes, one-byte open-file-description locks at fixed offsets are read-locked for
 * what an open does and probed for what it would conflict with. register_open checks the
 * in-process records, then the markers, and records the open under a fresh token only after both
 * pass; unregister_open removes the open by token.
 */
#include "platform/fs/detail/share_registry.h"

#include <fcntl.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sorvin::detail {

namespace {

// Marker bytes far past any real file size; advisory locks there never touch data. One byte each.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
// Offsets added to kMarkerBase: the first two mark the access an open has, the last two the
// sharing it refuses.
enum Marker : off_t { kAccessRead = 0, kAccessWrite = 1, kDenyRead = 2, kDenyWrite = 3 };

struct OpenRecord {
  uint64_t token;
  ShareRequest request;
};

struct Registry {
  std::mutex mutex;  // guards everything below
  std::map<std::pair<dev_t, ino_t>, std::vector<OpenRecord>> opens;
  // Token to key, so unregister_open finds the file's record list without the device and inode.
  std::map<uint64_t, std::pair<dev_t, ino_t>> keys;
  // Starts at 1 so that 0 stays free as the failure result of register_open.
  uint64_t next_token = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The test is symmetric: an existing reader that shares only reads conflicts with a wanted writer
// and with a wanted open that refuses to share reads.
bool conflicts(const ShareRequest& existing, const ShareRequest& wanted) {
  return (wanted.access_read && !existing.share_read) || (wanted.access_write && !existing.share_write) ||
         (existing.access_read && !wanted.share_read) || (existing.access_write && !wanted.share_write);
}

flock marker_lock(short type, Marker marker) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

std::vector<Marker> markers_held_by(const ShareRequest& request) {
  std::vector<Marker> markers;
  if (request.access_read) markers.push_back(kAccessRead);
  if (request.access_write) markers.push_back(kAccessWrite);
  if (!request.share_read) markers.push_back(kDenyRead);
  if (!request.share_write) markers.push_back(kDenyWrite);
  return markers;
}

// The markers whose holders the wanted open conflicts with.
std::vector<Marker> markers_to_test(const ShareRequest& request) {
  std::vector<Marker> markers;
  if (request.access_read) markers.push_back(kDenyRead);
  if (request.access_write) markers.push_back(kDenyWrite);
  if (!request.share_read) markers.push_back(kAccessRead);
  if (!request.share_write) markers.push_back(kAccessWrite);
  return markers;
}

void release_markers(int lock_fd, const std::vector<Marker>& markers) {
  for (const Marker marker : markers) {
    flock lock = marker_lock(F_UNLCK, marker);
    ::fcntl(lock_fd, F_OFD_SETLK, &lock);
  }
}

// Unsupported covers a missing descriptor and lock calls the file system refuses; register_open
// then treats the open as free.
enum class CrossProcess { Free, InUse, Unsupported };

// Takes the shared marker locks first and tests the conflicting markers second. Two processes racing for
// conflicting opens then both see each other and both fail; a conflict is never missed.
CrossProcess take_markers(int lock_fd, const ShareRequest& request) {
  if (lock_fd < 0) return CrossProcess::Unsupported;
  std::vector<Marker> taken;
  for (const Marker marker : markers_held_by(request)) {
    flock lock = marker_lock(F_RDLCK, marker);
    if (::fcntl(lock_fd, F_OFD_SETLK, &lock) != 0) {
      const bool in_use = errno == EAGAIN || errno == EACCES;  // someone holds an exclusive lock there
      release_markers(lock_fd, taken);
      return in_use ? CrossProcess::InUse : CrossProcess::Unsupported;
    }
    taken.push_back(marker);
  }
  for (const Marker marker : markers_to_test(request)) {
    flock probe = marker_lock(F_WRLCK, marker);
    // F_OFD_GETLK reports a lock held elsewhere that would block a write lock on the byte; the
    // read locks this descriptor just took do not count against it.
    if (::fcntl(lock_fd, F_OFD_GETLK, &probe) != 0) {
      release_markers(lock_fd, taken);
      return CrossProcess::Unsupported;
    }
    if (probe.l_type != F_UNLCK) {
      release_markers(lock_fd, taken);
      return CrossProcess::InUse;
    }
  }
  return CrossProcess::Free;
}

}  // namespace

uint64_t register_open(dev_t device, ino_t inode, int lock_fd, const ShareRequest& request) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  const auto key = std::make_pair(device, inode);
  auto& records = reg.opens[key];
  for (const OpenRecord& record : records) {
    if (conflicts(record.request, request)) {
      if (records.empty()) reg.opens.erase(key);
      return 0;
    }
  }
  // A file system without open-file-description locks still gets the in-process rule.
  if (take_markers(lock_fd, request) == CrossProcess::InUse) {
    if (records.empty()) reg.opens.erase(key);
    return 0;
  }
  // From here the markers stay held on lock_fd until that descriptor is closed.
  const uint64_t token = reg.next_token++;
  records.push_back({token, request});
  reg.keys.emplace(token, key);
  return token;
}

void unregister_open(uint64_t token) noexcept {
  if (token == 0) return;
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  const auto found = reg.keys.find(token);
  if (found == reg.keys.end()) return;
  auto records = reg.opens.find(found->second);
  if (records != reg.opens.end()) {
    // Other opens of the same file keep their records; the key's list is dropped once it is empty,
    // so the map does not grow with closed files.
    std::erase_if(records->second, [token](const OpenRecord& record) { return record.token == token; });
    if (records->second.empty()) reg.opens.erase(records);
  }
  reg.keys.erase(found);
}

}  // namespace sorvin::detail
