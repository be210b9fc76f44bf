// id3v1_tags.h: TId3v1Tags, the 128-byte ID3v1 / ID3v1.1 record at the end of a file, read and appended.
// The record's texts are Latin-1 in the file and UTF-8 in memory; a character Latin-1 lacks is written '?'.
// Owned by a tagged reader or writer; see audio_tags.h for threads and failure (false, never a raise).
#pragma once

#include <cstdint>
#include <string>

#include "audio/tags/audio_tags.h"
#include "audio/tags/id3v1_genres.h"

namespace sorvin {

// The record as it lies in the file.
struct TId3v1TagsInfo {
  static constexpr int kSize = 128;
  std::uint8_t bytes[kSize];
};

// 0 to 147, an index into Id3v1Genres.
using TId3v1TagsGenreId = std::uint8_t;
inline constexpr TId3v1TagsGenreId kId3v1DefaultGenre = 12;  // "Other"

class TId3v1Tags : public TAudioTags {
 public:
  // Ids "artist", "album", "genre", "year", "track", "title", "comment"; "genre" starts as the integer 12.
  TId3v1Tags();

  std::string Title() const { return GetAsString("title"); }
  std::string Album() const { return GetAsString("album"); }
  std::string Comment() const { return GetAsString("comment"); }
  // The stored value only when it is 8-bit text (what the setter and the reader store), else empty.
  std::string Artist() const;
  std::uint16_t Year() const { return static_cast<std::uint16_t>(GetAsInteger("year")); }
  std::uint8_t Track() const { return static_cast<std::uint8_t>(GetAsInteger("track")); }
  // 12 for a stored value outside 0..147 (a null value reads 0, "Blues").
  TId3v1TagsGenreId GenreId() const;
  // The name of GenreId in Id3v1Genres.
  std::string Genre() const { return Id3v1Genres[GenreId()]; }

  void SetTitle(const std::string& value) { SetValue("title", TagValue::Text8(value)); }
  void SetAlbum(const std::string& value) { SetValue("album", TagValue::Text8(value)); }
  void SetComment(const std::string& value) { SetValue("comment", TagValue::Text8(value)); }
  void SetArtist(const std::string& value) { SetValue("artist", TagValue::Text8(value)); }
  void SetYear(std::uint16_t value) { SetValue("year", TagValue::Integer(value)); }
  void SetTrack(std::uint8_t value) { SetValue("track", TagValue::Integer(value)); }
  void SetGenreId(TId3v1TagsGenreId value) { SetValue("genre", TagValue::Integer(value)); }
  // Trims the text and picks the first genre whose name matches ignoring case; no match changes nothing.
  void SetGenre(const std::string& value);

  // Year 0..65535 and track 0..255 as decimal text; the genre by number (0..255) or by name.
  bool SetTagText(const std::string& Id, const std::string& Text) override;

 protected:
  // The last 128 bytes are a record starting "TAG". The position is saved and restored.
  bool presents_in(TagStream& in_file) override;
  // Reads the record at the end of the file; the position is left at the end of the file.
  bool read_from(TagStream& in_file) override;
  // Appends a record at the end of the file (an existing record is neither looked for nor replaced).
  // A record that cannot be written whole is cut off again, so the file keeps its former length.
  bool write_to(TagStream& out_file, bool unicode) override;

 private:
  static bool read_record(TagStream& in_file, TId3v1TagsInfo& record);
};

}  // namespace sorvin
