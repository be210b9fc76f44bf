// common_tags.h: TCommonTags, the format-neutral tags every tagged reader fills when it opens a file
// (title, album, artist, genre, year, track), whatever its format carries.
// Owned by its reader; see audio_tags.h for threads and failure.
#pragma once

#include <string>

#include "audio/tags/audio_tags.h"

namespace sorvin {

class TCommonTags : public TAudioTags {
 public:
  // Every value starts as an empty Unicode text (so a fresh container reads as empty texts, and is Empty).
  TCommonTags();

  std::string Title() const { return GetAsWideString("Title"); }
  std::string Album() const { return GetAsWideString("Album"); }
  std::string Artist() const { return GetAsWideString("Artist"); }
  std::string Genre() const { return GetAsWideString("Genre"); }
  std::string Year() const { return GetAsString("Year"); }
  std::string Track() const { return GetAsString("Track"); }

  void SetTitle(const std::string& value) { SetValue("Title", TagValue::WideText(value)); }
  void SetAlbum(const std::string& value) { SetValue("Album", TagValue::WideText(value)); }
  void SetArtist(const std::string& value) { SetValue("Artist", TagValue::WideText(value)); }
  void SetGenre(const std::string& value) { SetValue("Genre", TagValue::WideText(value)); }
  void SetYear(const std::string& value) { SetValue("Year", TagValue::Text8(value)); }
  void SetTrack(const std::string& value) { SetValue("Track", TagValue::Text8(value)); }

  bool SetTagText(const std::string& Id, const std::string& Text) override;
};

}  // namespace sorvin
