/*
 * Controls analogue CD playback by the drive's own commands and answers disc queries from the
 * table of contents. Each query opens the disc through a use count and closes it again; on a
 * failed open or a refused argument ForceClose drops the count to zero and frees the disc, so the
 * count cannot stay raised. Play ranges become absolute MSF addresses sent as PLAY AUDIO MSF,
 * while status and position come from READ SUB-CHANNEL on the transport rather than from the disc
 * object.
 */
#include "audio/cd/cd_player.h"

#include <array>

#include "audio/pipeline/audio_exception.h"
#include "audio/cd/cd_toc.h"
#include "platform/drives/cd_audio_disc.h"
#include "platform/drives/drive_registry.h"

namespace sorvin {

namespace {
constexpr std::uint32_t kMsfOffset = 150;  // sector 0 plays at 00:02:00
}

TCDPlayer::TCDPlayer() = default;

// ForceClose rather than close, so the disc is freed whatever the count.
TCDPlayer::~TCDPlayer() { ForceClose(); }

std::int32_t TCDPlayer::DrivesCount() const { return static_cast<std::int32_t>(drives::drive_registry().count()); }

void TCDPlayer::CurrentDrive(std::int32_t V) {
  if (V >= 0 && V < DrivesCount()) FCurrentDrive = V;
}

char TCDPlayer::DriveLetter(std::int32_t Index) const {
  if (Index < 0 || Index >= DrivesCount()) return '\0';
  return drives::drive_registry().drive(static_cast<std::size_t>(Index)).letter;
}

bool TCDPlayer::open() {
  // The count rises even when the open fails; callers undo it with ForceClose on failure and close
  // on success.
  if (FOpened++ > 0) return disc_ != nullptr;
  auto& registry = drives::drive_registry();
  if (FCurrentDrive >= 0 && static_cast<std::size_t>(FCurrentDrive) < registry.count())
    disc_ = drives::CdAudioDisc::open(registry.cd_audio_source(static_cast<std::size_t>(FCurrentDrive)));
  return disc_ != nullptr;
}

void TCDPlayer::close() {
  if (FOpened > 0 && --FOpened == 0) disc_.reset();
}

void TCDPlayer::ForceClose() {
  FOpened = 0;
  disc_.reset();
}

bool TCDPlayer::send(std::initializer_list<std::uint8_t> cdb) {
  auto& registry = drives::drive_registry();
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return false;
  scsi::ScsiRequest request;
  // The bytes fill the start of the request's command buffer; the length is the list's size, 6 or
  // 10 here.
  std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
  request.cdb_length = static_cast<std::uint8_t>(cdb.size());
  try {
    // Transport exceptions count as failure, so send never throws.
    return registry.transport(static_cast<std::size_t>(FCurrentDrive)).execute(request).ok();
  } catch (const std::exception&) {
    return false;
  }
}

// Start of the last table entry, the end of the disc in sectors; 0 without an open disc.
std::uint32_t TCDPlayer::disc_length_frames() const { return disc_ ? disc_->toc().back().start_sector : 0; }

std::int32_t TCDPlayer::TracksCount() {
  if (!open()) {
    ForceClose();
    return 0;
  }
  const std::int32_t count = disc_->track_count();
  close();
  return count;
}

TCDMSF TCDPlayer::GetTrackStart(std::int32_t Track) {
  if (!open()) {
    ForceClose();
    return {};
  }
  const auto& toc = disc_->toc();
  // A track outside 1 .. TracksCount gives the end of the disc instead of failing.
  const std::uint32_t frames = Track >= 1 && Track <= disc_->track_count()
                                   ? toc[static_cast<std::size_t>(Track - 1)].start_sector
                                   : disc_length_frames();
  close();
  return Frames2MSF(frames);
}

TCDTrackInfo TCDPlayer::Tracks(std::int32_t Index) {
  if (!open()) {
    ForceClose();
    return {};
  }
  if (Index < 1 || Index > disc_->track_count()) {
    ForceClose();
    throw EAudioException("Track out of range.");
  }
  const TCDTrackInfo info = TrackInfoOfToc(disc_->toc(), Index);
  close();
  return info;
}

TCDStatus TCDPlayer::Status() {
  const bool ready = open();
  // The disc is closed before the sub-channel is read, which goes to the transport directly.
  close();
  if (!ready) return TCDStatus::cdsNotReady;
  // The drive's own audio status, so a track that ended by itself is no longer playing.
  std::array<std::uint8_t, 16> reply{};
  if (!read_sub_channel(reply)) return TCDStatus::cdsReady;
  // Byte 1 of the reply is the audio status: 0x11 maps to playing, 0x12 to paused, any other
  // value, such as a finished play, to ready.
  switch (reply[1]) {
    case 0x11:
      return TCDStatus::cdsPlaying;
    case 0x12:
      return TCDStatus::cdsPaused;
    default:
      return TCDStatus::cdsReady;
  }
}

bool TCDPlayer::read_sub_channel(std::array<std::uint8_t, 16>& reply) {
  // READ SUB-CHANNEL, current position, MSF: the audio status, the track and the offset into it.
  auto& registry = drives::drive_registry();
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return false;
  scsi::ScsiRequest request;
  // Byte 1 value 0x02 asks for MSF addresses, byte 2 value 0x40 for sub-channel data, byte 3
  // format 1 for the current position, byte 8 for a 16-byte reply.
  request.cdb = {0x42, 0x02, 0x40, 0x01, 0, 0, 0, 0, 16, 0};
  request.cdb_length = 10;
  request.direction = scsi::DataDirection::FromDevice;
  request.data = reply;
  try {
    return registry.transport(static_cast<std::size_t>(FCurrentDrive)).execute(request).ok();
  } catch (const std::exception&) {
    return false;
  }
}

TCDInfo TCDPlayer::DiscInfo() {
  if (!open()) {
    ForceClose();
    return TCDInfo::cdiNoDisc;
  }
  const TCDInfo info = DiscInfoOfToc(disc_->toc());
  close();
  return info;
}

TCDPosition TCDPlayer::Position() {
  TCDPosition position;
  std::array<std::uint8_t, 16> reply{};
  if (!read_sub_channel(reply)) return position;
  // Track from byte 6 and minutes, seconds, frames from bytes 13 .. 15; on failure the default
  // position is returned.
  position.Track = reply[6];
  position.MSF = {reply[13], reply[14], reply[15]};
  return position;
}

void TCDPlayer::play_frames(std::uint32_t from, std::uint32_t to) {
  // 4500 is 75 frames times 60 seconds: sector 0 becomes 150 and is sent as 0:02:00, sector 4500
  // as 1:02:00.
  const std::uint32_t start = from + kMsfOffset;
  const std::uint32_t end = to + kMsfOffset;
  const bool ok = send({0x47, 0, 0, static_cast<std::uint8_t>(start / 4500), static_cast<std::uint8_t>(start / 75 % 60),
                        static_cast<std::uint8_t>(start % 75), static_cast<std::uint8_t>(end / 4500),
                        static_cast<std::uint8_t>(end / 75 % 60), static_cast<std::uint8_t>(end % 75), 0});
  // Closes the open made by Play whether or not the command worked, before any throw.
  close();
  if (!ok) throw EAudioException("The drive cannot play audio.");
}

void TCDPlayer::Play(std::int32_t Track) {
  if (!open()) {
    ForceClose();
    throw EAudioException("Device is not ready");
  }
  if (Track < 1 || Track > disc_->track_count()) {
    ForceClose();
    throw EAudioException("Track out of range.");
  }
  const auto& toc = disc_->toc();
  // Table flags with 4 set are refused as data tracks.
  if (toc[static_cast<std::size_t>(Track - 1)].flags & 4) {
    ForceClose();
    throw EAudioException("Trying to play a data track.");
  }
  // The next table entry's start ends the track; for the last track it is the entry after it.
  play_frames(toc[static_cast<std::size_t>(Track - 1)].start_sector, toc[static_cast<std::size_t>(Track)].start_sector);
}

void TCDPlayer::Play(const TCDPosition& PlayFrom, const TCDPosition& PlayTo) {
  if (!open()) {
    ForceClose();
    throw EAudioException("Device is not ready");
  }
  const std::int32_t count = disc_->track_count();
  const bool to_end = PlayTo.Track == EndOfDisc.Track;
  // The end track may equal the start; EndOfDisc skips the upper bound and plays to the disc's end
  // plus the given offset.
  if (PlayFrom.Track < 1 || PlayFrom.Track > count || PlayTo.Track < PlayFrom.Track || (!to_end && PlayTo.Track > count)) {
    ForceClose();
    throw EAudioException("Track out of range.");
  }
  const auto& toc = disc_->toc();
  const std::uint32_t from = toc[static_cast<std::size_t>(PlayFrom.Track - 1)].start_sector + MSF2Frames(PlayFrom.MSF);
  const std::uint32_t to =
      (to_end ? disc_length_frames() : toc[static_cast<std::size_t>(PlayTo.Track - 1)].start_sector) + MSF2Frames(PlayTo.MSF);
  play_frames(from, to);
}

void TCDPlayer::Pause() {
  if (Status() != TCDStatus::cdsPlaying) return;
  // Sent only while playing; byte 8 of the 0x4B command is 0 to pause.
  send({0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0});
}

void TCDPlayer::Resume() {
  if (Status() == TCDStatus::cdsPlaying) return;
  // Byte 8 set to 1 resumes; nothing is sent while already playing.
  send({0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0});
}

void TCDPlayer::Stop() { send({0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

void TCDPlayer::Eject() {
  const TCDStatus status = Status();
  // Ejecting is refused while the drive plays or is paused, after the disc has been freed.
  if (status == TCDStatus::cdsPlaying || status == TCDStatus::cdsPaused) {
    ForceClose();
    throw EAudioException("Drive is not ready.");
  }
  ForceClose();
  // START STOP UNIT with 0x02 ejects the tray.
  send({0x1B, 0, 0, 0, 0x02, 0});
}

void TCDPlayer::CloseTray() {
  ForceClose();
  // START STOP UNIT with 0x03 loads the tray.
  send({0x1B, 0, 0, 0, 0x03, 0});
}

}  // namespace sorvin
