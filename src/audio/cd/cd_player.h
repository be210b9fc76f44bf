// cd_player.h: TCDPlayer, the CD drives of the drive registry and the tracks of the disc in the current
// one (track count, lengths, types, status), with analogue playback by the drive's own audio commands
// (PLAY AUDIO MSF, PAUSE/RESUME, STOP PLAY/SCAN) and tray control.
// The status is the drive's own (its audio status), so a track that ends by itself is no longer playing.
// Main thread only. Failures raise EAudioException with the texts the window shows ("Device is not
// ready", "Track out of range.", ...). There is no auxiliary CD volume on this platform: LVolume and
// RVolume read 0 and setting them has no effect.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/cd/cd_types.h"

namespace sorvin {

namespace drives {
class CdAudioDisc;
}

class TCDPlayer {
 public:
  TCDPlayer();
  ~TCDPlayer();
  TCDPlayer(const TCDPlayer&) = delete;
  TCDPlayer& operator=(const TCDPlayer&) = delete;

  std::int32_t DrivesCount() const;
  std::int32_t CurrentDrive() const { return FCurrentDrive; }
  // Accepted only within 0 .. DrivesCount - 1; other values are ignored.
  void CurrentDrive(std::int32_t V);
  // The drive's letter, character 0 outside 0 .. DrivesCount - 1.
  char DriveLetter(std::int32_t Index) const;

  std::int32_t TracksCount();
  // Not ready: 0:00:00 audio. Otherwise Index within 1 .. TracksCount, else "Track out of range.".
  TCDTrackInfo Tracks(std::int32_t Index);
  TCDMSF GetTrackStart(std::int32_t Track);
  TCDStatus Status();
  TCDInfo DiscInfo();
  TCDPosition Position();
  bool MediaChanged() const { return true; }
  std::string GetMCN() const { return std::string(14, '0'); }

  void Play(std::int32_t Track);
  void Play(const TCDPosition& PlayFrom, const TCDPosition& PlayTo);
  void Pause();
  void Resume();
  void Stop();
  void Eject();
  void CloseTray();

  std::uint16_t LVolume() const { return 0; }
  void LVolume(std::uint16_t) {}
  std::uint16_t RVolume() const { return 0; }
  void RVolume(std::uint16_t) {}

 private:
  bool open();  // counted; false when the drive holds no readable disc
  void close();
  void ForceClose();
  void play_frames(std::uint32_t from, std::uint32_t to);
  // Sends a command without data to the current drive; false when it failed.
  bool send(std::initializer_list<std::uint8_t> cdb);
  std::uint32_t disc_length_frames() const;
  // READ SUB-CHANNEL (current position, MSF) of the current drive; false when it could not be read.
  bool read_sub_channel(std::array<std::uint8_t, 16>& reply);

  std::int32_t FOpened = 0;
  std::int32_t FCurrentDrive = 0;
  std::unique_ptr<drives::CdAudioDisc> disc_;
};

}  // namespace sorvin
