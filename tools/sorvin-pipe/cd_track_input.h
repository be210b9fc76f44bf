// cd_track_input.h: CD tracks as sorvin-pipe inputs. "X:\TrackNN.cda" names track NN of the disc in the
// drive whose letter is X in the drive registry, as the window's playlist does; it is read by the CD
// reader (TCDIn), which is not a file reader, so it has its own door beside the format table.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "audio/cd/cd_in.h"

namespace sorvin::pipe {

// "X:\TrackNN.cda" or "X:/TrackNN.cda" (any case of the extension and of "Track").
bool is_cd_track_name(const std::string& path);
// The CD reader set to that one track; nullptr after a one-line message on err when there is no such
// drive, no readable disc or no such track.
std::unique_ptr<TCDIn> open_cd_track(const std::string& path, std::ostream& err);

}  // namespace sorvin::pipe
