#include "burner/engine/session_file_system.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "burner/engine/drive_commands.h"
#include "burner/engine/interrupted_session.h"
#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kFirstDescriptor = 16;
constexpr std::uint32_t kLastDescriptor = 31;

// First sector past what a track recorded (its start when it recorded nothing). On a sequential medium an
// open track is written up to its next writable address; otherwise (a closed track, an overwrite medium,
// whose next writable address says nothing of what it holds) to its last recorded address.
std::uint32_t recorded_end_of(const TTrackInformation& t, bool sequential) {
  const std::uint32_t start = t.TrackStartAddress;
  if (t.info2 & 0x40) return start;  // blank
  if (sequential && (t.Reserved2 & 0x01) && t.NextWritableAddress >= start) return t.NextWritableAddress;
  if ((t.Reserved2 & 0x02) && t.LastRecordedAddress >= start) return t.LastRecordedAddress + 1;
  return start + t.TrackSize;
}

// The descriptors of a UDF volume recognition sequence (ECMA-167 2/9.1).
bool is_other_volume_structure(const std::uint8_t* sector) {
  for (const char* id : {"BEA01", "NSR02", "NSR03", "TEA01"}) {
    if (std::memcmp(sector + 1, id, 5) == 0) return true;
  }
  return false;
}

std::string sector_range(std::uint32_t first, std::uint32_t end) {
  if (end <= first) return "no sector";
  return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

}  // namespace

SessionFileSystemCheck CheckSessionFileSystem(TSCSIDevice& Device, std::uint32_t Session) {
  SessionFileSystemCheck check;
  const bool sequential = SequentialMedium(DiscIs(Device));
  if (Session == 0 || !ReadSessionTrackInformation(Device, Session)) return check;
  check.session_start = Device.TrackInformation.TrackStartAddress;
  // The session's tracks: what the last of them recorded ends the session.
  check.recorded_end = recorded_end_of(Device.TrackInformation, sequential);
  std::array<std::uint8_t, 64> info{};
  if (ReadDiscInformation(Device, info.data(), 64)) {
    const unsigned last = info[6] | (info[11] << 8);
    for (unsigned number = 1; number <= last && number <= 255; ++number) {
      if (!ReadTrackInformation(Device, static_cast<std::uint8_t>(number))) continue;
      // Blank tracks (the invisible one, a reservation not yet written to) record nothing.
      if (Device.TrackInformation.SessionNumber != Session || (Device.TrackInformation.info2 & 0x40)) continue;
      check.recorded_end = std::max(check.recorded_end, recorded_end_of(Device.TrackInformation, sequential));
    }
  }
  const std::string recorded = "the session recorded " + sector_range(check.session_start, check.recorded_end);
  std::array<std::uint8_t, 2048> sector{};
  for (std::uint32_t s = kFirstDescriptor; s <= kLastDescriptor; ++s) {
    const std::uint32_t at = check.session_start + s;
    if (at >= check.recorded_end || !Read10(Device, at, 1, sector.data())) break;
    if (is_other_volume_structure(sector.data())) {
      // A UDF volume (without ISO 9660) is not judged here: it is taken as the data it may well be.
      check.state = SessionFileSystem::Complete;
      return check;
    }
    if (std::memcmp(sector.data() + 1, "CD001", 5) != 0) continue;
    if (sector[0] == 255) break;  // the set's terminator
    if (sector[0] != 1 && sector[0] != 2) continue;
    // The volume space size of a primary (or supplementary) descriptor: every sector up to the session's end.
    check.volume_end = get_le32(sector.data() + 80);
    if (check.volume_end <= check.recorded_end) {
      check.state = SessionFileSystem::Complete;
    } else {
      check.state = SessionFileSystem::Incomplete;
      check.why = "its file system reaches to sector " + std::to_string(check.volume_end - 1) + ", " + recorded;
    }
    return check;
  }
  check.state = SessionFileSystem::Missing;
  check.why = "it holds no volume descriptor, " + recorded;
  return check;
}

}  // namespace sorvin::burner
