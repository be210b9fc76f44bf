// cd_toc.h: what the CD reader and the CD player read off a disc's table of contents (tracks, then the
// lead-out entry): a track's length and type, and the kind of disc. Any thread; no failure modes.
#pragma once

#include <vector>

#include "audio/cd/cd_types.h"
#include "platform/drives/cd_audio_disc.h"

namespace sorvin {

// Track Index (1 .. entries - 1): its length up to the next entry (none when that entry starts before it),
// data when its control flags carry 4.
TCDTrackInfo TrackInfoOfToc(const std::vector<drives::CdTocEntry>& toc, int Index);
// Starting from cdiUnknown every track moves it: data turns unknown into data and audio into mixed, audio
// turns unknown into audio and data into mixed.
TCDInfo DiscInfoOfToc(const std::vector<drives::CdTocEntry>& toc);

}  // namespace sorvin
