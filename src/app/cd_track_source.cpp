/*
 * Lists each registry drive with its disc's track count, switching one CD player component to each
 * drive in turn.
 */
#include "app/cd_track_source.h"

#include <algorithm>

#include "audio/cd/cd_player.h"

namespace sorvin::app {

std::vector<forms::CdDriveTracks> RegistryCdTracks::drives() const {
  std::vector<forms::CdDriveTracks> result;
  TCDPlayer player;
  for (std::int32_t i = 0; i < player.DrivesCount(); ++i) {
    player.CurrentDrive(i);
    // A negative track count is clamped to zero, so that drive offers no tracks.
    result.push_back({player.DriveLetter(i), std::max(0, player.TracksCount())});
  }
  return result;
}

}  // namespace sorvin::app
