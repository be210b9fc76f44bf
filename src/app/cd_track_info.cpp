// The track type check of an audio-CD track on the selected drive, read through the CD player component
// from the drive registry (the drive combo lists the registry's drives in its order).
#include "app/form1_player.h"
#include "audio/cd/cd_player.h"
#include "audio/pipeline/audio_exception.h"

namespace sorvin::app {

bool TForm1Player::IsAudioTrack(int track_number) {
  const int drive = CBoxCD.ItemIndex();
  TCDPlayer player;
  if (drive < 0 || drive >= player.DrivesCount()) {
    return false;
  }
  player.CurrentDrive(drive);
  try {
    if (track_number < 1 || track_number > player.TracksCount()) {
      return false;
    }
    return player.Tracks(track_number).TrackType == TTrackType::ttAudio;
  } catch (const EAudioException&) {
    return false;  // no readable disc
  }
}

}  // namespace sorvin::app
