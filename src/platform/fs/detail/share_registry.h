// share_registry.h: the share-mode bookkeeping behind FileStream (see file_stream.h for the scheme).
// Thread: any; every call takes the registry's one mutex, so checks and registrations of this process are
// atomic with respect to each other.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace sorvin::detail {

struct ShareRequest {
  bool access_read = false;
  bool access_write = false;
  bool share_read = false;
  bool share_write = false;
};

// Registers an open of the file (device, inode) unless it conflicts with an open already registered in this
// process or, through the marker locks on lock_fd (-1: none), in another process. On success returns the
// open's token (never 0) with lock_fd holding its markers; on a conflict returns 0 and leaves no markers.
uint64_t register_open(dev_t device, ino_t inode, int lock_fd, const ShareRequest& request);
// Forgets the open. The markers go when lock_fd is closed.
void unregister_open(uint64_t token) noexcept;

}  // namespace sorvin::detail
