// vorbis_tags.h: TVorbisTags, the Vorbis-comment fields the FLAC and Ogg Vorbis readers and writers keep
// (their components read and write the comment blocks; this is only the container).
// Owned by its reader or writer; see audio_tags.h for threads and failure.
#pragma once

#include <string>

#include "audio/tags/audio_tags.h"

namespace sorvin {

class TVorbisTags : public TAudioTags {
 public:
  TVorbisTags();

#define SORVIN_VORBIS_FIELD(Name, id)                                        \
  std::string Name() const { return GetAsWideString(id); }                 \
  void Set##Name(const std::string& value) { SetValue(id, TagValue::WideText(value)); }
  SORVIN_VORBIS_FIELD(Album, "album")
  SORVIN_VORBIS_FIELD(Artist, "artist")
  SORVIN_VORBIS_FIELD(Date, "date")
  SORVIN_VORBIS_FIELD(Genre, "genre")
  SORVIN_VORBIS_FIELD(Title, "title")
  SORVIN_VORBIS_FIELD(Track, "tracknumber")
  SORVIN_VORBIS_FIELD(Disc, "discnumber")
  SORVIN_VORBIS_FIELD(Reference, "replaygain_reference_loudness")
  SORVIN_VORBIS_FIELD(TrackGain, "replaygain_track_gain")
  SORVIN_VORBIS_FIELD(TrackPeak, "replaygain_track_peak")
  SORVIN_VORBIS_FIELD(AlbumGain, "replaygain_album_gain")
  SORVIN_VORBIS_FIELD(AlbumPeak, "replaygain_album_peak")
#undef SORVIN_VORBIS_FIELD
};

}  // namespace sorvin
