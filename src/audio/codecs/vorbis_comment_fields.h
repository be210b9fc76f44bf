// vorbis_comment_fields.h: helpers the FLAC and Ogg Vorbis components share over TVorbisTags: the
// published "tag.NAME" properties and the filling of the common tags.
// Any thread (one at a time per container). Nothing here raises.
#pragma once

#include <string>

namespace sorvin {

class TVorbisTags;
class TCommonTags;

// "tag.NAME" sets one field of `tags`. NAME is a field's property name (Title, Artist, Album, Date, Genre,
// Track, Disc, Reference, TrackGain, TrackPeak, AlbumGain, AlbumPeak), its comment name (tracknumber,
// replaygain_track_gain, ...) or Year (the date); any case. False for any other name.
bool set_vorbis_tag_property(TVorbisTags& tags, const std::string& name, const std::string& value);

// Clears `common` and fills Artist, Album, Title, Genre from the same fields, Year from Date, Track from
// Track.
void fill_common_tags(const TVorbisTags& comments, TCommonTags& common);

}  // namespace sorvin
