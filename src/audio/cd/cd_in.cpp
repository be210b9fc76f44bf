/*
 * Reads the digital audio of a CD range for the pipeline. Start and end positions become sectors
 * through the disc's table of contents. Init opens the disc and a ripper over the sectors from
 * first up to end, GetData refills a one-second buffer from the ripper and hands it out, and Flush
 * closes the ripper and the disc. The property queries and the run share one use count on the
 * disc, so a query during a run reuses the open disc and only the last close frees it. Positions
 * and the tray can only be changed while the component is not busy.
 */
#include "audio/cd/cd_in.h"

#include <cmath>
#include <functional>

#include "audio/pipeline/audio_exception.h"
#include "audio/cd/cd_toc.h"
#include "audio/pipeline/property_value.h"
#include "platform/drives/cd_audio_disc.h"
#include "platform/drives/drive_registry.h"

namespace sorvin {

namespace {

constexpr std::uint32_t kSectorBytes = drives::CdAudioDisc::kSectorBytes;

// Opens and closes the drive around one query, on every path.
class DriveSession {
 public:
  // open runs at construction and close at destruction whether or not open succeeded, because
  // open_drive counts the attempt even when it fails; without the matching close the count would
  // stay raised and later opens would never reopen the disc.
  explicit DriveSession(std::function<bool()> open, std::function<void()> close) : close_(std::move(close)) {
    opened_ = open();
  }
  ~DriveSession() { close_(); }
  bool opened() const { return opened_; }

 private:
  std::function<void()> close_;
  bool opened_ = false;
};

}  // namespace

TCDIn::TCDIn() { FSeekable = false; }

TCDIn::~TCDIn() {
  ReleaseOutputs();
  try {
    Reset();
  } catch (const std::exception&) {
    // Destruction never throws; the ripper is gone with the disc object.
  }
}

void TCDIn::CurrentDrive(std::int32_t V) {
  if (V >= 0 && V < DrivesCount()) FCurrentDrive = V;
}

std::int32_t TCDIn::DrivesCount() const { return static_cast<std::int32_t>(drives::drive_registry().count()); }

std::string TCDIn::DriveName() {
  auto& registry = drives::drive_registry();
  // Vendor, model and revision joined by spaces; empty when the index lies outside the registry.
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return {};
  const auto& drive = registry.drive(static_cast<std::size_t>(FCurrentDrive));
  return drive.vendor + " " + drive.model + " " + drive.revision;
}

bool TCDIn::open_drive() {
  // Post-increment: the first caller sees 0 and opens the disc, later callers only add to the
  // count and report whether that first open worked. The count rises even on failure, so every
  // call must be matched by close_drive.
  if (FOpened++ > 0) return disc_ != nullptr;
  auto& registry = drives::drive_registry();
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return false;
  disc_ = drives::CdAudioDisc::open(registry.cd_audio_source(static_cast<std::size_t>(FCurrentDrive)));
  return disc_ != nullptr;
}

void TCDIn::close_drive() {
  // The guard keeps an unmatched close from taking the count below zero; the disc is freed only
  // when the last holder closes.
  if (FOpened == 0) return;
  if (--FOpened == 0) disc_.reset();
}

void TCDIn::StartTrack(std::int32_t T) {
  if (Busy) throw EAudioException("The component is busy");
  FStartTrack = T;
  // Setting a start track also resets the start position to the track's beginning, so a later
  // StartPos overrides it and not the other way round.
  FStartPos = {T, {0, 0, 0}};
}

void TCDIn::EndTrack(std::int32_t T) {
  if (Busy) throw EAudioException("The component is busy");
  FEndTrack = T;
  // The end is exclusive: for the last track, T + 1 names the table entry after it, the end of the
  // disc.
  FEndPos = {T + 1, {0, 0, 0}};
}

void TCDIn::StartPos(const TCDPosition& P) {
  if (Busy) throw EAudioException("The component is busy");
  FStartPos = P;
}

void TCDIn::EndPos(const TCDPosition& P) {
  if (Busy) throw EAudioException("The component is busy");
  FEndPos = P;
  // TracksCount opens the drive briefly and gives -1 when it cannot, so the end track becomes 0
  // and Init refuses the range.
  if (P.Track == EndOfDisc.Track) FEndPos.Track = TracksCount() + 1;
}

std::int64_t TCDIn::sector_of(const TCDPosition& P) const {
  // Track count + 1 is allowed and reads the table entry after the last track. The MSF offset is
  // added as frames: track 2 at sector 15000 with 0:01:00 gives 15075.
  if (!disc_ || P.Track < 1 || P.Track > disc_->track_count() + 1) return -1;
  return std::int64_t{disc_->toc()[static_cast<std::size_t>(P.Track - 1)].start_sector} + MSF2Frames(P.MSF);
}

std::int64_t TCDIn::GetSize() {
  // During a run the size fixed at Init is returned without touching the drive.
  if (Busy) return FRipSize;
  DriveSession session([this] { return open_drive(); }, [this] { close_drive(); });
  const std::int64_t first = sector_of(FStartPos);
  const std::int64_t end = sector_of(FEndPos);
  // Unreadable positions or an end before the start give 0 rather than a negative size.
  if (first < 0 || end < first) return 0;
  // For example, 1000 sectors give 2,352,000 bytes.
  return (end - first) * kSectorBytes;
}

// Four bytes per 16-bit stereo frame: 2,352,000 bytes give 588,000 samples.
std::int64_t TCDIn::GetTotalSamples() { return GetSize() / 4; }

std::uint32_t TCDIn::GetTotalTime() {
  // Whole seconds, rounded: 588,000 / 44,100 = 13.33 gives 13.
  return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(GetTotalSamples()) / 44'100.0));
}

std::int32_t TCDIn::TracksCount() {
  DriveSession session([this] { return open_drive(); }, [this] { close_drive(); });
  return session.opened() ? disc_->track_count() : -1;
}

TCDTrackInfo TCDIn::Tracks(std::int32_t Index) {
  DriveSession session([this] { return open_drive(); }, [this] { close_drive(); });
  // The session's destructor closes the disc on the throwing path too.
  if (!session.opened() || Index < 1 || Index > disc_->track_count()) throw EAudioException("Track out of range.");
  return TrackInfoOfToc(disc_->toc(), Index);
}

TCDStatus TCDIn::Status() {
  DriveSession session([this] { return open_drive(); }, [this] { close_drive(); });
  return session.opened() ? TCDStatus::cdsReady : TCDStatus::cdsNotReady;
}

TCDInfo TCDIn::DiscInfo() {
  DriveSession session([this] { return open_drive(); }, [this] { close_drive(); });
  if (!session.opened()) return TCDInfo::cdiNoDisc;
  return DiscInfoOfToc(disc_->toc());
}

void TCDIn::send_start_stop(bool load) {
  auto& registry = drives::drive_registry();
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return;
  scsi::ScsiRequest request;
  // START STOP UNIT: load sends 0x03 (load/eject and start bits) to close the tray, otherwise 0x02
  // (load/eject only) to eject.
  request.cdb = {0x1B, 0, 0, 0, static_cast<std::uint8_t>(load ? 0x03 : 0x02), 0};
  request.cdb_length = 6;
  registry.transport(static_cast<std::size_t>(FCurrentDrive)).execute(request);
}

void TCDIn::prevent_removal(bool prevent) {
  auto& registry = drives::drive_registry();
  if (FCurrentDrive < 0 || static_cast<std::size_t>(FCurrentDrive) >= registry.count()) return;
  scsi::ScsiRequest request;
  // PREVENT ALLOW MEDIUM REMOVAL: 1 locks the tray, 0 releases it.
  request.cdb = {0x1E, 0, 0, 0, static_cast<std::uint8_t>(prevent ? 1 : 0), 0};
  request.cdb_length = 6;
  registry.transport(static_cast<std::size_t>(FCurrentDrive)).execute(request);
}

void TCDIn::Eject() {
  if (Busy) throw EAudioException("The component is busy");
  send_start_stop(false);
}

// Unlike Eject, closing the tray is not refused while busy.
void TCDIn::CloseTray() { send_start_stop(true); }

void TCDIn::InitInternal() {
  if (Busy) throw EAudioException("The component is busy");
  // The disc is opened once for the checks and the run: its table of contents is read only here.
  const auto refuse = [this](const char* message) {
    close_drive();
    throw EAudioException(message);
  };
  if (!open_drive()) refuse("The drive is not ready");
  const std::int32_t tracks = disc_->track_count();
  if (FStartPos.Track < 1 || FStartPos.Track > tracks) refuse("The start track out of range");
  if (TrackInfoOfToc(disc_->toc(), FStartPos.Track).TrackType == TTrackType::ttData)
    refuse("Trying to rip a data track");
  // tracks + 1 is accepted as the end so a range can run to the end of the disc.
  if (FEndPos.Track < 1 || FEndPos.Track > tracks + 1) refuse("The end track out of range");
  const std::int64_t first = sector_of(FStartPos);
  const std::int64_t end = sector_of(FEndPos);
  if (first < 0 || end < first) refuse("The end track out of range");

  FSize = (end - first) * kSectorBytes;
  // The 32-bit copy is what GetSize returns while busy.
  FRipSize = static_cast<std::uint32_t>(FSize.load());
  // BufStart above BufEnd marks the buffer empty, so the first GetData reads a chunk.
  BufStart = 1;
  BufEnd = 0;
  FPosition = 0;
  FSampleSize = 4;
  // A chunk is whole sectors: 176,400 / 2,352 = 75 per read.
  BufSize = kChunkBytes;
  try {
    disc_->open_ripper(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end),
                       {.paranoid = FParanoid,
                        .paranoia_mode = FParanoiaMode,
                        .jitter_correction = FEnableJitterCorrection,
                        .multi_read_count = FMultiReadCount,
                        .read_sectors = FReadSectors,
                        .overlap_sectors = FOverlapSectors,
                        .compare_sectors = FCompareSectors});
  } catch (const std::exception& e) {
    // A ripper that cannot be opened becomes a refusal, closing the drive.
    refuse(e.what());
  }
  // Busy is set only after every check and the ripper succeeded, so Flush closes the drive only
  // for a run that holds it open.
  Busy = true;
  if (FLockTray) prevent_removal(true);
}

void TCDIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (BufEnd < BufStart) {
    BufStart = 1;
    try {
      // rip_chunk gives the sectors read; turned into bytes they mark the filled end, smaller on a
      // short final chunk.
      BufEnd = disc_->rip_chunk(buffer_.data(), BufSize / kSectorBytes) * kSectorBytes;
    } catch (const drives::CdReadError& e) {
      throw EAudioException(e.what());
    }
  }
  TakeFromBuffer(buffer_.data(), Buffer, Bytes);
  // The CD reader is not a streamed input: it counts its own position.
  FPosition += Bytes;
}

void TCDIn::FlushInternal() {
  if (disc_ && Busy) {
    // Taken before the ripper closes so LastJitterErrors keeps it after the run.
    FLastJitterErrors = static_cast<std::int32_t>(disc_->jitter_errors());
    disc_->close_ripper();
  }
  if (Busy && FLockTray) prevent_removal(false);
  // Only a run started by Init holds an open of the drive, so the close is tied to Busy and a
  // Flush without a run leaves the count alone.
  if (Busy) close_drive();
  Busy = false;
  FSize = 0;
}

bool TCDIn::set_property(const std::string& name, const std::string& value) {
  // Values are parsed by property_int64 or property_bool; setters that check Busy throw during a
  // run. Other names go to the base class, whose answer is returned.
  if (name == "CurrentDrive") CurrentDrive(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "StartTrack") StartTrack(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "EndTrack") EndTrack(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "Paranoid") Paranoid(property_bool(name, value));
  else if (name == "ParanoiaMode") ParanoiaMode(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "LockTray") LockTray(property_bool(name, value));
  else if (name == "EnableJitterCorrection") EnableJitterCorrection(property_bool(name, value));
  else if (name == "MultiReadCount") MultiReadCount(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "ReadSectors") ReadSetctorsPerBurst(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "OverlapSectors") OverlapSectors(static_cast<std::int32_t>(property_int64(name, value)));
  else if (name == "CompareSectors") CompareSectors(static_cast<std::int32_t>(property_int64(name, value)));
  else return TAudioInput::set_property(name, value);
  return true;
}

}  // namespace sorvin
