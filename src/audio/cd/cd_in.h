// cd_in.h: TCDIn, the pipeline input that extracts the digital audio of a range of CD tracks from a drive
// of the drive registry (libcdio and cdparanoia; a virtual drive reads its BIN/CUE image the same way).
// It delivers 44,100 Hz, 16-bit stereo PCM (2,352 bytes a sector, 588 frames).
//
// Threads: property reads (TracksCount, Tracks, Status, ...) come from the main thread; Init, GetData and
// Flush run on the worker of the output pulling from it, under the input's data lock. The disc is opened at
// the first open and closed at the last (nested opens are counted).
// Failure: EAudioException with the texts the window shows ("The drive is not ready", "The start track out
// of range", ...); a read error of the disc raises from GetData and ends the run (never silence).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"
#include "audio/cd/cd_types.h"

namespace sorvin {

namespace drives {
class CdAudioDisc;
}

class TCDIn : public TAudioInput {
 public:
  static constexpr std::uint32_t kChunkBytes = 176'400;  // one second: 75 sectors

  TCDIn();
  ~TCDIn() override;

  // Registry index of the drive; set only within 0 .. DrivesCount - 1 (other values are ignored).
  std::int32_t CurrentDrive() const { return FCurrentDrive; }
  void CurrentDrive(std::int32_t V);
  std::int32_t DrivesCount() const;
  std::string DriveName();

  std::int32_t StartTrack() const { return FStartTrack; }
  void StartTrack(std::int32_t T);  // FStartPos = (T, 0:00:00)
  std::int32_t EndTrack() const { return FEndTrack; }
  void EndTrack(std::int32_t T);  // FEndPos = (T + 1, 0:00:00), the start of the next track
  TCDPosition StartPos() const { return FStartPos; }
  void StartPos(const TCDPosition& P);
  TCDPosition EndPos() const { return FEndPos; }
  void EndPos(const TCDPosition& P);  // track 100 (EndOfDisc) means the end of the disc

  // Track count, -1 when the table of contents cannot be read.
  std::int32_t TracksCount();
  // Index 1 .. TracksCount, else "Track out of range.".
  TCDTrackInfo Tracks(std::int32_t Index);
  TCDStatus Status();
  TCDInfo DiscInfo();
  void Eject();
  void CloseTray();

  bool EnableJitterCorrection() const { return FEnableJitterCorrection; }
  void EnableJitterCorrection(bool V) { FEnableJitterCorrection = V; }
  bool LockTray() const { return FLockTray; }
  void LockTray(bool V) { FLockTray = V; }
  std::int32_t MultiReadCount() const { return FMultiReadCount; }
  void MultiReadCount(std::int32_t V) { FMultiReadCount = V; }
  bool Paranoid() const { return FParanoid; }
  void Paranoid(bool V) { FParanoid = V; }
  std::int32_t ParanoiaMode() const { return FParanoiaMode; }
  void ParanoiaMode(std::int32_t V) { FParanoiaMode = V; }
  // The reading settings of the next Init (cd_audio_disc.h, RipSettings): jitter correction, multi-read
  // and the paranoid mode read through cdparanoia. Sector counts of 0 leave the reader's own values.
  std::int32_t ReadSetctorsPerBurst() const { return FReadSectors ? FReadSectors : 75; }
  void ReadSetctorsPerBurst(std::int32_t V) { FReadSectors = V; }
  std::int32_t OverlapSectors() const { return FOverlapSectors; }
  void OverlapSectors(std::int32_t V) { FOverlapSectors = V; }
  std::int32_t CompareSectors() const { return FCompareSectors; }
  void CompareSectors(std::int32_t V) { FCompareSectors = V; }
  std::int32_t LastJitterErrors() const { return FLastJitterErrors; }

  // "CurrentDrive", "StartTrack", "EndTrack", "Paranoid", "ParanoiaMode", "LockTray", ...
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  unsigned GetBPS() override { return 16; }
  unsigned GetCh() override { return 2; }
  unsigned GetSR() override { return 44'100; }
  std::uint32_t GetTotalTime() override;
  std::int64_t GetTotalSamples() override;
  void InitInternal() override;
  void FlushInternal() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;

 private:
  // Opens the disc of the current drive (counted); false when no disc can be read.
  bool open_drive();
  void close_drive();
  std::int64_t GetSize();
  // Sector of a position from the table of contents; -1 when the track is not on the disc.
  std::int64_t sector_of(const TCDPosition& P) const;
  void prevent_removal(bool prevent);
  void send_start_stop(bool load);

  std::int32_t FOpened = 0;
  std::int32_t FCurrentDrive = 0;
  std::int32_t FStartTrack = 0;
  std::int32_t FEndTrack = 0;
  TCDPosition FStartPos;
  TCDPosition FEndPos;
  std::uint32_t FRipSize = 0;
  bool FEnableJitterCorrection = false;
  std::int32_t FReadSectors = 0;
  std::int32_t FOverlapSectors = 0;
  std::int32_t FCompareSectors = 0;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kChunkBytes);
  std::uint32_t BufSize = kChunkBytes;
  std::int32_t FLastJitterErrors = 0;
  std::int32_t FMultiReadCount = 0;
  bool FParanoid = false;
  std::int32_t FParanoiaMode = 0;
  bool FLockTray = false;

  std::unique_ptr<drives::CdAudioDisc> disc_;  // open while FOpened > 0
};

}  // namespace sorvin
