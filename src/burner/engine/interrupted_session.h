#pragma once
// interrupted_session.h: the session a burn leaves open on a write-once or sequential disc when it is
// interrupted before its close sequence (the program killed, the machine off). A drive then reports the disc
// incomplete, its last session incomplete and a track of that session still open, with a next writable
// address behind the blocks it did write (a reserved track keeps its reservation). Such a session holds an
// unfinished file system: nothing is to be imported from it, and before the disc can take another session
// the open track and the session must be closed.
//
// Functions over the drive record; the caller holds its CommandLock. A failed command leaves its sense for
// ErrorString, as every drive step does.

#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

// Media recorded in sessions, one after the other (CD-R/RW, DVD-R, DVD-RW sequential, DVD+R, BD-R, ...).
bool SequentialMedium(TMedium Medium);

// True when the last session of the disc in the drive was left open by an interrupted write.
bool LastSessionInterrupted(TSCSIDevice& Device);

enum class CloseResult : std::uint8_t {
  Closed,    // closed; the disc takes another session
  DiscFull,  // closed, and the disc can take no further session (no room behind it, or it was finalised)
  Failed,    // a close command failed
};

// Closes the open tracks of that session (the drive pads a reserved track to its size) and the session
// itself, with the next session allowed.
CloseResult CloseInterruptedSession(TSCSIDevice& Device);

}  // namespace sorvin::burner
