// cd_track_source.h: what the open dialog offers as audio-CD tracks ("X:\TrackNN.cda"): the drives of the
// drive registry and the track count of the disc in each, read through the CD player component.
// Main thread only (the dialog asks while it is open); a drive without a readable disc lists no tracks.
#pragma once

#include <vector>

#include "platform/forms/cd_tracks.h"

namespace sorvin::app {

class RegistryCdTracks final : public forms::CdTrackSource {
 public:
  std::vector<forms::CdDriveTracks> drives() const override;
};

}  // namespace sorvin::app
