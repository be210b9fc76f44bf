#pragma once
// session_file_system.h: whether a session on the disc holds a whole ISO 9660 file system. A burn that
// failed or was stopped part of the way (a write error, an abort) still has its session closed, but the file
// system written first (its volume descriptors and directories) describes files whose sectors never reached
// the disc: the volume it describes reaches past the sectors the session recorded. Such a session, and one
// without volume descriptors at all, is neither to be imported nor kept by the next session.
//
// Functions over the drive record; the caller holds its CommandLock. Main thread, between jobs.

#include <cstdint>
#include <string>

#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

enum class SessionFileSystem : std::uint8_t {
  Complete,    // its volume lies within what the session recorded
  Incomplete,  // its volume reaches past what the session recorded
  Missing,     // the session holds no volume descriptor
  Unknown,     // the session could not be found
};

struct SessionFileSystemCheck {
  SessionFileSystem state = SessionFileSystem::Unknown;
  std::uint32_t session_start = 0;  // first sector of the session
  std::uint32_t recorded_end = 0;   // first sector past what the session recorded
  std::uint32_t volume_end = 0;     // first sector past the volume its primary descriptor describes
  // Why it is not complete, in words ("its file system reaches to sector 9120, the session recorded sectors
  // 0 to 159"); empty when it is.
  std::string why;

  // A session a failed or stopped burn left: its file system is incomplete or missing, so it is neither
  // imported nor kept (a session that cannot be read is not judged).
  bool left_unfinished() const { return state == SessionFileSystem::Incomplete || state == SessionFileSystem::Missing; }
};

// Checks session Session (1-based) of the disc in the drive.
SessionFileSystemCheck CheckSessionFileSystem(TSCSIDevice& Device, std::uint32_t Session);

}  // namespace sorvin::burner
