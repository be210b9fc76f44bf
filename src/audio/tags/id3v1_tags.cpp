/*
 * Reads and appends the fixed 128-byte ID3v1 record, keeping each field under a string id in the
 * TAudioTags value store. read_record fetches the last 128 bytes and checks for "TAG". read_from
 * unpacks the fixed-offset fields into values, and write_to packs the current values into a zeroed
 * record and appends it. SetTagText checks text before storing it: year and track must be numbers,
 * and genre may be a number or a name.
 */
#include "audio/tags/id3v1_tags.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "audio/tags/detail/tag_text.h"
#include "platform/text/number_text.h"
#include "platform/text/text_rules.h"
#include "platform/text/encoding.h"

namespace sorvin {

namespace {

using tags_detail::strip_blanks;

// Record layout (ID3v1.1): "TAG", title 30, artist 30, album 30, year 4, comment 30 (or 28 + NUL + track),
// genre 1.
constexpr int kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97, kZeroByteAt = 125,
              kTrackAt = 126, kGenreAt = 127;
// kShortComment is the comment width when byte 125 is zero and byte 126 holds the track, the
// ID3v1.1 form.
constexpr int kTextField = 30, kYearField = 4, kShortComment = 28;

std::string_view field(const TId3v1TagsInfo& record, int at, int length) {
  return {reinterpret_cast<const char*>(record.bytes) + at, static_cast<std::size_t>(length)};
}

std::string text_field(const TId3v1TagsInfo& record, int at, int length) {
  return latin1_to_utf8(strip_blanks(field(record, at, length)));
}

// Copies at most length bytes with no terminator. Longer text is cut, and shorter text leaves the
// zeros of the caller's zeroed record. A 35-byte title keeps only its first 30 bytes.
void put_text(TId3v1TagsInfo& record, int at, int length, const std::string& utf8) {
  const std::string bytes = utf8_to_latin1(utf8);
  std::memcpy(record.bytes + at, bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(length)));
}

// The first genre whose name matches the trimmed text ignoring case; -1 when none does.
int genre_index(const std::string& name) {
  const std::string wanted = Trim(name);
  // Scans in index order, so the lowest matching index wins; " rock " trims to "rock" and matches
  // 17.
  for (int i = 0; i < kId3v1GenreCount; ++i)
    if (SameText(wanted, Id3v1Genres[i])) return i;
  return -1;
}

}  // namespace

TId3v1Tags::TId3v1Tags() {
  AddId("artist", TagValue{});
  AddId("album", TagValue{});
  AddId("genre", TagValue::Integer(kId3v1DefaultGenre));
  AddId("year", TagValue{});
  AddId("track", TagValue{});
  AddId("title", TagValue{});
  AddId("comment", TagValue{});
}

std::string TId3v1Tags::Artist() const {
  const TagValue v = GetValue("artist");
  return v.kind() == TagValueKind::Text8 ? v.text() : std::string();
}

// SetTagText may store up to 255 and read_from stores the raw byte, so a value past 147, such as
// 200, reads as 12 instead of indexing past Id3v1Genres.
TId3v1TagsGenreId TId3v1Tags::GenreId() const {
  const std::int64_t id = GetAsInteger("genre");
  return id < 0 || id >= kId3v1GenreCount ? kId3v1DefaultGenre : static_cast<TId3v1TagsGenreId>(id);
}

void TId3v1Tags::SetGenre(const std::string& value) {
  const int index = genre_index(value);
  if (index >= 0) SetGenreId(static_cast<TId3v1TagsGenreId>(index));
}

// Text that is not a whole number, or is out of range, returns false and leaves the value as it
// was. A numeric genre is stored as given, so "200" is kept and GenreId reads it as 12. A named
// genre must match the list.
bool TId3v1Tags::SetTagText(const std::string& Id, const std::string& Text) {
  if (!HasId(Id)) return false;
  std::int64_t number = 0;
  const bool is_number = TryStrToInt64(Text, number);
  if (SameText(Id, "year")) {
    if (!is_number || number < 0 || number > 0xFFFF) return false;
    SetYear(static_cast<std::uint16_t>(number));
  } else if (SameText(Id, "track") || (SameText(Id, "genre") && is_number)) {
    if (!is_number || number < 0 || number > 0xFF) return false;
    SetValue(Id, TagValue::Integer(number));
  } else if (SameText(Id, "genre")) {
    const int index = genre_index(Text);
    if (index < 0) return false;
    SetGenreId(static_cast<TId3v1TagsGenreId>(index));
  } else {
    SetValue(Id, TagValue::Text8(Text));
  }
  return true;
}

// A file shorter than 128 bytes fails without seeking. On success the position is the end of the
// file.
bool TId3v1Tags::read_record(TagStream& in_file, TId3v1TagsInfo& record) {
  const std::int64_t size = in_file.size();
  return size >= TId3v1TagsInfo::kSize && in_file.seek(size - TId3v1TagsInfo::kSize) &&
         in_file.read_exact(record.bytes, TId3v1TagsInfo::kSize) && std::memcmp(record.bytes, "TAG", 3) == 0;
}

bool TId3v1Tags::presents_in(TagStream& in_file) {
  const std::int64_t saved = in_file.position();
  TId3v1TagsInfo record;
  const bool found = read_record(in_file, record);
  if (saved >= 0) in_file.seek(saved);
  return found;
}

bool TId3v1Tags::read_from(TagStream& in_file) {
  TId3v1TagsInfo record;
  if (!read_record(in_file, record)) return false;
  SetTitle(text_field(record, kTitleAt, kTextField));
  SetArtist(text_field(record, kArtistAt, kTextField));
  SetAlbum(text_field(record, kAlbumAt, kTextField));
  std::int64_t year = 0;
  if (!TryStrToInt64(std::string(strip_blanks(field(record, kYearAt, kYearField))), year)) year = 0;
  SetValue("year", TagValue::Integer(year));
  const std::uint8_t zero = record.bytes[kZeroByteAt], track = record.bytes[kTrackAt];
  // The track is present when byte 125 is NUL and byte 126 is nonzero, or when byte 125 is a blank
  // and byte 126 is not. Bytes 0 and 7 give track 7 and a 28-byte comment. Otherwise all 30 bytes
  // are comment and the track is 0.
  if ((zero == 0 && track != 0) || (zero == ' ' && track != ' ')) {
    SetComment(text_field(record, kCommentAt, kShortComment));
    SetTrack(track);
  } else {
    SetComment(text_field(record, kCommentAt, kTextField));
    SetTrack(0);
  }
  SetGenreId(record.bytes[kGenreAt]);
  return true;
}

bool TId3v1Tags::write_to(TagStream& out_file, bool) {
  const std::int64_t end = out_file.size();
  if (end < 0 || !out_file.seek(end)) return false;
  // Zero-initialised, so unused text bytes, byte 125 and the track byte are NUL unless set.
  TId3v1TagsInfo record{};
  std::memcpy(record.bytes, "TAG", 3);
  put_text(record, kTitleAt, kTextField, Title());
  put_text(record, kArtistAt, kTextField, Artist());
  put_text(record, kAlbumAt, kTextField, Album());
  // The decimal year is cut to four bytes: 2003 gives "2003", 0 gives "0", 12345 gives "1234".
  put_text(record, kYearAt, kYearField, std::to_string(Year()));
  if (Track() != 0) {
    put_text(record, kCommentAt, kShortComment, Comment());
    record.bytes[kTrackAt] = Track();
  } else {
    put_text(record, kCommentAt, kTextField, Comment());
  }
  record.bytes[kGenreAt] = GenreId();
  if (out_file.write(record.bytes, TId3v1TagsInfo::kSize) == TId3v1TagsInfo::kSize) return true;
  // A record cut short would leave junk that is neither audio nor tag: take it off again.
  out_file.set_size(end);
  return false;
}

}  // namespace sorvin
