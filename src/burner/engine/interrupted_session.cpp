/*
 * Reads the drive's disc information and per-track information to tell whether the last session
 * was left open by an interrupted write, and closes it if so. LastSessionInterrupted and
 * CloseInterruptedSession both use open_tracks_of_last_session to find the tracks still holding a
 * valid next writable address. CloseInterruptedSession closes those tracks, then the session, and
 * then reads the disc information again to tell whether another session can follow.
 */
#include "burner/engine/interrupted_session.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "burner/engine/drive_commands.h"

namespace sorvin::burner {

namespace {

// Codes of the two-bit disc status (byte 2, bits 0-1) and last session state (bits 2-3) fields of
// the disc information.
constexpr std::uint8_t kStatusIncomplete = 1;
constexpr std::uint8_t kStatusComplete = 2;

// The open tracks of the last session: a next writable address that is valid, on a track that was written
// to or reserved (the blank invisible track behind them is no track to close).
std::vector<std::uint8_t> open_tracks_of_last_session(TSCSIDevice& Device, const std::array<std::uint8_t, 64>& info) {
  std::vector<std::uint8_t> open;
  // Track numbers are split across two bytes: low byte at 5 or 6, high byte at 10 or 11; info[5]=3
  // and info[10]=0 give track 3.
  const unsigned first = info[5] | (info[10] << 8);
  const unsigned last = info[6] | (info[11] << 8);
  // Track 0 is skipped and the loop stops at 255 because ReadTrackInformation takes an 8-bit
  // number.
  for (unsigned number = std::max(first, 1u); number <= last && number <= 255; ++number) {
    // A track whose information cannot be read is left out rather than failing the whole scan.
    if (!ReadTrackInformation(Device, static_cast<std::uint8_t>(number))) continue;
    const TTrackInformation& t = Device.TrackInformation;
    const bool nwa_valid = (t.Reserved2 & 0x01) != 0;
    const bool reserved = (t.info2 & 0x80) != 0;
    const bool blank = (t.info2 & 0x40) != 0;
    if (nwa_valid && (reserved || !blank)) open.push_back(static_cast<std::uint8_t>(number));
  }
  return open;
}

bool read_disc_information(TSCSIDevice& Device, std::array<std::uint8_t, 64>& info) {
  // Zeroed first so that a short answer or a re-read into the same array leaves no stale bytes.
  info.fill(0);
  return ReadDiscInformation(Device, info.data(), 64);
}

}  // namespace

bool SequentialMedium(TMedium Medium) {
  constexpr TMedium kSequential[] = {mtCDR,       mtCDRW,       mtDVDR,  mtDVDRWSR, mtDVDPLUSR, mtDVDPLUSRDL,
                                     mtBDRSR,     mtBDRRR,      mtHDDVDR, mtDDCDR,  mtDDCDRW};
  return std::find(std::begin(kSequential), std::end(kSequential), Medium) != std::end(kSequential);
}

bool LastSessionInterrupted(TSCSIDevice& Device) {
  if (!SequentialMedium(DiscIs(Device))) return false;
  std::array<std::uint8_t, 64> info{};
  if (!read_disc_information(Device, info)) return false;
  const std::uint8_t disc_status = info[2] & 3;
  const std::uint8_t session_state = (info[2] >> 2) & 3;
  // Both the disc and its last session must report incomplete.
  if (disc_status != kStatusIncomplete || session_state != kStatusIncomplete) return false;
  return !open_tracks_of_last_session(Device, info).empty();
}

CloseResult CloseInterruptedSession(TSCSIDevice& Device) {
  const TMedium medium = DiscIs(Device);
  std::array<std::uint8_t, 64> info{};
  if (!read_disc_information(Device, info)) return CloseResult::Failed;
  for (std::uint8_t number : open_tracks_of_last_session(Device, info)) {
    if (!CloseTrack(Device, true, false, number)) return CloseResult::Failed;
  }
  // The session closes with the next one allowed, whatever the finalising choice of the next burn.
  const bool finalize = Device.FinalizeDisc;
  // FinalizeDisc is restored before the result is checked, so a failed SetWriteParams still leaves
  // the caller's choice intact.
  Device.FinalizeDisc = false;
  const bool parameters = SetWriteParams(Device, false, Device.BurnProof, true, medium);
  Device.FinalizeDisc = finalize;
  if (!parameters || !CloseTrack(Device, false, false, 0)) return CloseResult::Failed;
  if (!read_disc_information(Device, info)) return CloseResult::Failed;
  // A disc that now reports complete, or has no free blocks, cannot take another session.
  if ((info[2] & 3) == kStatusComplete || GetFreeBlocksOnDisc(Device) == 0) return CloseResult::DiscFull;
  return CloseResult::Closed;
}

}  // namespace sorvin::burner
