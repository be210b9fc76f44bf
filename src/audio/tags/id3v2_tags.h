// id3v2_tags.h: TId3v2Tags, the ID3v2 tag at the start of a file: read from versions 2.2, 2.3 and 2.4
// (the text frames of the twelve fields below), written as version 2.4 before the file's content.
// Texts are UTF-8 in memory; frames are Latin-1 (encoding 0), UTF-16 (1) or UTF-8 (3) in the file.
// Owned by a tagged reader or writer; see audio_tags.h for threads and failure (false, never a raise).
// Every size read from a tag is checked against what the tag and the file still hold before it is used,
// so a lying size ends the frame loop; nothing is allocated beyond the tag's own bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/tags/audio_tags.h"

namespace sorvin {

// The 10-byte header: "ID3", major version, revision, flags (0x10 = footer present), syncsafe size.
struct TId3v2TagsInfo {
  static constexpr int kSize = 10;
  std::uint8_t bytes[kSize];
};
// Frame headers: 2.3 and 2.4 have a 4-byte id, 4-byte size and 2 flag bytes; 2.2 a 3-byte id and size.
struct TId3v2FrameHeaderNew {
  static constexpr int kSize = 10;
  std::uint8_t bytes[kSize];
};
struct TId3v2FrameHeaderOld {
  static constexpr int kSize = 6;
  std::uint8_t bytes[kSize];
};

// The fields, in the order the writer emits their frames.
enum class Id3v2Field { Album, Artist, Genre, Title, Track, Year, Comment, Composer, Encoder, Copyright, Language, Link };

class TId3v2Tags : public TAudioTags {
 public:
  // Holds the ids of both generations, 24 in all; FNew starts true.
  TId3v2Tags();

  // True while the properties use the 4-character ids of 2.3 and 2.4; false after reading a 2.2 tag,
  // when they use the 3-character ids.
  bool New() const { return FNew; }

  // The id a field uses now ("TIT2", or "TT2" while New() is false).
  std::string FieldId(Id3v2Field field) const;
  // Track and Year read 8-bit text (GetAsString) and store 8-bit text; the others wide text.
  std::string Get(Id3v2Field field) const;
  void Set(Id3v2Field field, const std::string& value);

  std::string Album() const { return Get(Id3v2Field::Album); }
  std::string Artist() const { return Get(Id3v2Field::Artist); }
  std::string Genre() const { return Get(Id3v2Field::Genre); }
  std::string Title() const { return Get(Id3v2Field::Title); }
  std::string Track() const { return Get(Id3v2Field::Track); }
  std::string Year() const { return Get(Id3v2Field::Year); }
  std::string Comment() const { return Get(Id3v2Field::Comment); }
  std::string Composer() const { return Get(Id3v2Field::Composer); }
  std::string Encoder() const { return Get(Id3v2Field::Encoder); }
  std::string Copyright() const { return Get(Id3v2Field::Copyright); }
  std::string Language() const { return Get(Id3v2Field::Language); }
  std::string Link() const { return Get(Id3v2Field::Link); }
  void SetAlbum(const std::string& v) { Set(Id3v2Field::Album, v); }
  void SetArtist(const std::string& v) { Set(Id3v2Field::Artist, v); }
  void SetGenre(const std::string& v) { Set(Id3v2Field::Genre, v); }
  void SetTitle(const std::string& v) { Set(Id3v2Field::Title, v); }
  void SetTrack(const std::string& v) { Set(Id3v2Field::Track, v); }
  void SetYear(const std::string& v) { Set(Id3v2Field::Year, v); }
  void SetComment(const std::string& v) { Set(Id3v2Field::Comment, v); }
  void SetComposer(const std::string& v) { Set(Id3v2Field::Composer, v); }
  void SetEncoder(const std::string& v) { Set(Id3v2Field::Encoder, v); }
  void SetCopyright(const std::string& v) { Set(Id3v2Field::Copyright, v); }
  void SetLanguage(const std::string& v) { Set(Id3v2Field::Language, v); }
  void SetLink(const std::string& v) { Set(Id3v2Field::Link, v); }

  // The tag WriteToFile inserts: header, frames of the fields' 4-character ids (whatever New() says;
  // the comment is never written) and 1 to 16 zero bytes of padding, a multiple of 16 bytes in all.
  // Empty when the frames would not fit the 28-bit tag size.
  std::vector<std::uint8_t> BuildTag(bool Unicode) const;

  bool SetTagText(const std::string& Id, const std::string& Text) override;

 protected:
  // A valid header at the current position (saved and restored).
  bool presents_in(TagStream& in_file) override;
  // Reads the tag at the current position P; for a valid header the position ends at P + the whole tag
  // size and the result is true, whatever the frames held.
  bool read_from(TagStream& in_file) override;
  // Inserts BuildTag(unicode) before the file's content, all or nothing (TagStream::insert_at_start).
  // An ID3v2 tag already at the start is neither removed nor replaced.
  bool write_to(TagStream& out_file, bool unicode) override;

 private:
  void decode_frame(const std::string& id, const std::uint8_t* data, std::size_t size);

  bool FNew = true;
};

}  // namespace sorvin
