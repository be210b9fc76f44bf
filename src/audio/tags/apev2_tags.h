// apev2_tags.h: TAPEv2Tags, the APEv2 item container, ReadApe2Tags (the tag in the footer at the very end
// of a stream, as Musepack files carry it) and WriteApe2Tags (appends such a tag, for the codec layers that
// write APEv2 themselves).
// Texts are UTF-8 in memory and in the file. Owned by a tagged reader or writer; see audio_tags.h for
// threads. Failure: false or nothing read, never a raise. Every size and count of the footer and items is
// checked against the bytes the tag really has before it is used.
#pragma once

#include <cstdint>
#include <string>

#include "audio/tags/audio_tags.h"

namespace sorvin {

// The 32-byte footer (and header), little-endian: "APETAGEX", version (2000), tag size (items plus this
// footer), item count, flags, 8 reserved bytes.
struct TApev2TagsHeader {
  static constexpr int kSize = 32;
  std::uint8_t bytes[kSize];
};

class TAPEv2Tags : public TAudioTags {
 public:
  // The 25 item keys, from "Artist" to "Comment"; every value starts null.
  TAPEv2Tags();

#define SORVIN_APE_WIDE(Name, id)                                                 \
  std::string Name() const { return GetAsWideString(id); }                      \
  void Set##Name(const std::string& value) { SetValue(id, TagValue::WideText(value)); }
#define SORVIN_APE_TEXT8(Name, id)                                                \
  std::string Name() const { return GetAsString(id); }                          \
  void Set##Name(const std::string& value) { SetValue(id, TagValue::Text8(value)); }
  SORVIN_APE_WIDE(Artist, "Artist")
  SORVIN_APE_WIDE(Composer, "Composer")
  SORVIN_APE_WIDE(Album, "Album")
  SORVIN_APE_WIDE(DebutAlbum, "Debut album")
  SORVIN_APE_WIDE(Publisher, "Publisher")
  SORVIN_APE_WIDE(Conductor, "Conductor")
  SORVIN_APE_WIDE(Copyright, "Copyright")
  SORVIN_APE_WIDE(Language, "Language")
  SORVIN_APE_WIDE(Genre, "Genre")
  SORVIN_APE_WIDE(RecordLocation, "Record Location")
  SORVIN_APE_WIDE(File_, "File")
  SORVIN_APE_WIDE(Related, "Related")
  SORVIN_APE_WIDE(Abstract, "Abstract")
  SORVIN_APE_WIDE(Bibliography, "Bibliography")
  SORVIN_APE_WIDE(Title, "Title")
  SORVIN_APE_WIDE(SubTitle, "Subtitle")
  SORVIN_APE_WIDE(Comment, "Comment")
  SORVIN_APE_TEXT8(ISBN, "ISBN")
  SORVIN_APE_TEXT8(ISRC, "ISRC")
  SORVIN_APE_TEXT8(BarCode, "EAN/UPC")
  SORVIN_APE_TEXT8(LabelCode, "LC")
  SORVIN_APE_TEXT8(Catalog, "Catalog")
  SORVIN_APE_TEXT8(RecordDate, "Record Date")
  SORVIN_APE_TEXT8(Track, "Track")
#undef SORVIN_APE_WIDE
#undef SORVIN_APE_TEXT8
  // Year is read as wide text (a reader may store either kind) and stored as 8-bit text.
  std::string Year() const { return GetAsWideString("Year"); }
  void SetYear(const std::string& value) { SetValue("Year", TagValue::Text8(value)); }

  bool SetTagText(const std::string& Id, const std::string& Text) override;
};

// Reads the APEv2 tag whose footer is the last 32 bytes of Stream into Tags: the UTF-8 text items whose
// key is exactly "Artist", "Album", "Copyright", "Genre", "Year", "Track" or "Title". Tags is not cleared
// first; without a footer of version 2000 it is left untouched. The stream is left after the last item
// read. Keys longer than 511 bytes, and items running past the footer, end the reading.
void ReadApe2Tags(TagStream& Stream, TAPEv2Tags& Tags);

// Appends an APEv2 tag (header, items, footer) holding every id of Tags whose value is not empty, as a
// UTF-8 text item keyed by the id, in the container's sorted order. An existing tag is not looked for.
// False when the stream could not take it; the stream then keeps its former length.
bool WriteApe2Tags(TagStream& Stream, const TAPEv2Tags& Tags);

}  // namespace sorvin
