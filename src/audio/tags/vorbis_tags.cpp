/*
 * Hands each of the twelve lowercase Vorbis comment ids to AddId with a null TagValue when the
 * container is built.
 */
#include "audio/tags/vorbis_tags.h"

namespace sorvin {

TVorbisTags::TVorbisTags() {
  for (const char* id : {"album", "artist", "date", "genre", "title", "tracknumber", "discnumber",
                         "replaygain_reference_loudness", "replaygain_track_gain", "replaygain_track_peak",
                         "replaygain_album_gain", "replaygain_album_peak"})
    AddId(id, TagValue{});
}

}  // namespace sorvin
