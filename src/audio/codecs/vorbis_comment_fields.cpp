/*
 * Maps "tag.NAME" properties onto Vorbis comment fields, and copies a comment set into the common
 * tags. The setter strips the prefix and looks the rest up in a fixed table, while the filler
 * clears the common tags before copying.
 */
#include "audio/codecs/vorbis_comment_fields.h"

#include <array>
#include <utility>

#include "audio/tags/common_tags.h"
#include "audio/tags/tag_value.h"
#include "audio/tags/vorbis_tags.h"
#include "platform/text/text_rules.h"

namespace sorvin {

bool set_vorbis_tag_property(TVorbisTags& tags, const std::string& name, const std::string& value) {
  static const std::string kPrefix = "tag.";
  // The name must be longer than the prefix, so "tag." alone is refused.
  if (name.size() <= kPrefix.size() || !SameText(name.substr(0, kPrefix.size()), kPrefix)) return false;
  const std::string field = name.substr(kPrefix.size());
  // Year and Date both lead to "date", so either one writes the same comment.
  static constexpr std::array<std::pair<const char*, const char*>, 13> kNames = {{
      {"Title", "title"},
      {"Artist", "artist"},
      {"Album", "album"},
      {"Date", "date"},
      {"Year", "date"},
      {"Genre", "genre"},
      {"Track", "tracknumber"},
      {"Disc", "discnumber"},
      {"Reference", "replaygain_reference_loudness"},
      {"TrackGain", "replaygain_track_gain"},
      {"TrackPeak", "replaygain_track_peak"},
      {"AlbumGain", "replaygain_album_gain"},
      {"AlbumPeak", "replaygain_album_peak"},
  }};
  // A field matches by its property or its comment name. For example, "tag.Year" stops at the
  // fifth entry and sets "date".
  for (const auto& [property, id] : kNames) {
    if (SameText(field, property) || SameText(field, id)) {
      tags.SetValue(id, TagValue::WideText(value));
      return true;
    }
  }
  return false;
}

void fill_common_tags(const TVorbisTags& comments, TCommonTags& common) {
  // Clearing first keeps no value from a previous file when a field is absent here.
  common.Clear();
  common.SetArtist(comments.Artist());
  common.SetAlbum(comments.Album());
  common.SetTitle(comments.Title());
  common.SetGenre(comments.Genre());
  common.SetYear(comments.Date());
  common.SetTrack(comments.Track());
}

}  // namespace sorvin
