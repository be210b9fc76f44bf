/*
 * Maps twelve fields onto ID3v2 text frames through kRows, which gives each field its storage kind
 * and its ids for 2.3/2.4 and for 2.2. The value store holds both ids of every field, and FNew,
 * set by read_from from the tag version, decides which id the accessors use. read_from checks the
 * header and walks the frame headers up to the tag's end. It skips frames outside the table and
 * hands the rest to decode_frame, which converts them by their leading encoding byte. BuildTag
 * serialises the fields other than the comment as a 2.4 tag, and write_to inserts that tag at the
 * start of the stream.
 */
#include "audio/tags/id3v2_tags.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "audio/tags/detail/tag_text.h"
#include "platform/text/encoding.h"

namespace sorvin {

namespace {

using namespace tags_detail;

struct FieldRow {
  Id3v2Field field;
  bool wide;  // stored as wide text, else 8-bit text
  const char* new_id;
  const char* old_id;
};

// row_of indexes this table by the numeric value of Id3v2Field, so the rows must stay in the
// enum's order; a moved row would map a field to another frame.
constexpr std::array<FieldRow, 12> kRows = {{
    {Id3v2Field::Album, true, "TALB", "TAL"},
    {Id3v2Field::Artist, true, "TPE1", "TP1"},
    {Id3v2Field::Genre, true, "TCON", "TCO"},
    {Id3v2Field::Title, true, "TIT2", "TT2"},
    {Id3v2Field::Track, false, "TRCK", "TRK"},
    {Id3v2Field::Year, false, "TYER", "TYE"},
    {Id3v2Field::Comment, true, "COMM", "COM"},
    {Id3v2Field::Composer, true, "TCOM", "TCM"},
    {Id3v2Field::Encoder, true, "TENC", "TEN"},
    {Id3v2Field::Copyright, true, "TCOP", "TCR"},
    {Id3v2Field::Language, true, "TLAN", "TLA"},
    {Id3v2Field::Link, true, "WXXX", "WXX"},
}};

const FieldRow& row_of(Id3v2Field field) { return kRows[static_cast<std::size_t>(field)]; }

constexpr std::uint8_t kFooterFlag = 0x10;
enum : std::uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf8 = 3 };

bool valid_header(const TId3v2TagsInfo& h) {
  const std::uint8_t version = h.bytes[3], revision = h.bytes[4], flags = h.bytes[5];
  // Rejects a missing "ID3" mark and revision 0xFF. Versions other than 2, 3 and 4 fail the flag
  // test, as do flag bits the version does not define. Each size byte needs its top bit clear, as
  // syncsafe requires.
  if (std::memcmp(h.bytes, "ID3", 3) != 0 || revision == 0xFF) return false;
  const bool flags_fit = (version == 2 && (flags & 0x3F) == 0) || (version == 3 && (flags & 0x1F) == 0) ||
                         (version == 4 && (flags & 0x0F) == 0);
  return flags_fit && h.bytes[6] < 0x80 && h.bytes[7] < 0x80 && h.bytes[8] < 0x80 && h.bytes[9] < 0x80;
}

bool read_header(TagStream& in, TId3v2TagsInfo& header) {
  return in.read_exact(header.bytes, TId3v2TagsInfo::kSize) && valid_header(header);
}

// A text frame larger than this is passed over: no field is near it, and a size read from the file must
// not decide alone how much is allocated.
constexpr std::uint32_t kMaxTextFrameBytes = 16u << 20;

// Whether a frame of this id is decoded: the ids of the tag's generation, looked up exactly; the comment
// is not read.
bool is_read_field(const std::string& id, bool new_ids) {
  for (const FieldRow& row : kRows)
    if (row.field != Id3v2Field::Comment && id == (new_ids ? row.new_id : row.old_id)) return true;
  return false;
}

// UTF-16 code units up to the first NUL unit.
std::string_view utf16_up_to_nul(std::string_view bytes) {
  // Steps in two-byte units from the start, so a zero pair that straddles two units does not
  // count. With no NUL unit the whole view is returned, including an odd last byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (bytes[i] == 0 && bytes[i + 1] == 0) return bytes.substr(0, i);
  return bytes;
}

}  // namespace

// Registering both generations' ids lets the store accept frames from a 2.2 tag as well as from
// 2.3 and 2.4 tags.
TId3v2Tags::TId3v2Tags() {
  for (const FieldRow& row : kRows) {
    AddId(row.new_id, TagValue{});
    AddId(row.old_id, TagValue{});
  }
}

std::string TId3v2Tags::FieldId(Id3v2Field field) const {
  const FieldRow& row = row_of(field);
  return FNew ? row.new_id : row.old_id;
}

std::string TId3v2Tags::Get(Id3v2Field field) const {
  return row_of(field).wide ? GetAsWideString(FieldId(field)) : GetAsString(FieldId(field));
}

void TId3v2Tags::Set(Id3v2Field field, const std::string& value) {
  SetValue(FieldId(field), row_of(field).wide ? TagValue::WideText(value) : TagValue::Text8(value));
}

bool TId3v2Tags::SetTagText(const std::string& Id, const std::string& Text) {
  if (!HasId(Id)) return false;
  bool wide = true;
  for (const FieldRow& row : kRows)
    if (Id == row.new_id || Id == row.old_id) wide = row.wide;
  SetValue(Id, wide ? TagValue::WideText(Text) : TagValue::Text8(Text));
  return true;
}

bool TId3v2Tags::presents_in(TagStream& in_file) {
  const std::int64_t saved = in_file.position();
  TId3v2TagsInfo header;
  const bool found = read_header(in_file, header);
  if (saved >= 0) in_file.seek(saved);
  return found;
}

bool TId3v2Tags::read_from(TagStream& in_file) {
  const std::int64_t start = in_file.position();
  TId3v2TagsInfo header;
  if (start < 0 || !read_header(in_file, header)) return false;
  const std::uint8_t version = header.bytes[3];
  FNew = version != 2;
  // Size bytes 00 00 02 01 give 257, so the whole tag is 267 bytes, or 277 with a footer.
  const std::int64_t whole = TId3v2TagsInfo::kSize + std::int64_t{read_syncsafe(header.bytes + 6)} +
                             ((header.bytes[5] & kFooterFlag) ? 10 : 0);
  const std::int64_t end = start + whole;
  const std::int64_t header_size = version == 2 ? TId3v2FrameHeaderOld::kSize : TId3v2FrameHeaderNew::kSize;

  // A tag that claims more than the file holds yields no frames (and so no allocation past the file).
  if (in_file.size() >= end) {
    std::int64_t at = start + TId3v2TagsInfo::kSize;
    std::vector<std::uint8_t> data;
    while (at < end) {
      std::uint8_t fh[TId3v2FrameHeaderNew::kSize];
      if (!in_file.read_exact(fh, static_cast<std::size_t>(header_size))) break;
      // A byte outside A to Z marks the start of padding, which ends the frames.
      if (fh[0] < 'A' || fh[0] > 'Z') break;
      at += header_size;
      if (at >= end) break;
      std::uint32_t size = 0;
      // A 2.2 size is 3 bytes big-endian, a 2.3 size is plain 32-bit big-endian, and a 2.4 size is
      // syncsafe.
      if (version == 2) size = read_be(fh + 3, 3);
      else if (version == 3) size = read_be(fh + 4, 4);
      else size = read_syncsafe(fh + 4);
      if (size == 0) continue;
      // A size past the tag's end stops the loop, so it never drives a seek or an allocation
      // beyond the tag.
      if (size > end - at) break;
      const std::string id(reinterpret_cast<const char*>(fh), version == 2 ? 3 : 4);
      if (!is_read_field(id, FNew) || size > kMaxTextFrameBytes) {
        // Pictures and other frames this container does not hold are passed over, not read.
        at += size;
        if (!in_file.seek(at)) break;
        continue;
      }
      // Two zero bytes past the data end every text, whatever the frame holds.
      data.assign(size + 2, 0);
      if (!in_file.read_exact(data.data(), size)) break;
      at += size;
      decode_frame(id, data.data(), size);
    }
  }
  // Always seeks to the tag's end and returns true, even when the frame walk stopped early or was
  // skipped.
  in_file.seek(end);
  return true;
}

void TId3v2Tags::decode_frame(const std::string& id, const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte names the text encoding; read_from never passes an empty frame, so that byte
  // exists. Latin-1 text is stored as 8-bit text and the Unicode forms as wide text, whatever the
  // row says.
  switch (data[0]) {
    case kLatin1:
      SetValue(id, TagValue::Text8(latin1_to_utf8(up_to_nul(bytes.substr(1)))));
      break;
    case kUtf16Bom: {
      std::string_view text = bytes.substr(1);
      bool big_endian = false;
      if (size >= 3 && data[1] == 0xFF && data[2] == 0xFE) {
        text = bytes.substr(3);
      } else if (size >= 3 && data[1] == 0xFE && data[2] == 0xFF) {
        // A big-endian mark is honoured; reading such text as little-endian would store garbage.
        text = bytes.substr(3);
        big_endian = true;
      }
      text = utf16_up_to_nul(text);
      SetValue(id, TagValue::WideText(big_endian ? utf16be_to_utf8(text) : utf16le_to_utf8(text)));
      break;
    }
    case kUtf8:
      SetValue(id, TagValue::WideText(sanitize_utf8(up_to_nul(bytes.substr(1)))));
      break;
    default:
      break;  // UTF-16 without a mark (2) and unknown encodings are not read.
  }
}

std::vector<std::uint8_t> TId3v2Tags::BuildTag(bool Unicode) const {
  std::vector<std::uint8_t> frames;
  for (const FieldRow& row : kRows) {
    if (row.field == Id3v2Field::Comment) continue;
    const TagValue value = GetValue(row.new_id);
    // Writes UTF-8 (encoding 3) only when Unicode is asked for and the value is wide text;
    // anything else is converted to Latin-1.
    const bool utf8 = Unicode && value.kind() == TagValueKind::WideText;
    const std::string text = utf8 ? value.text() : utf8_to_latin1(GetAsString(row.new_id));
    if (text.empty()) continue;
    // Returns an empty tag as soon as a frame's size would pass the room left under kSyncsafeMax.
    if (text.size() + 1 > kSyncsafeMax - frames.size()) return {};
    std::uint8_t header[TId3v2FrameHeaderNew::kSize] = {};
    std::memcpy(header, row.new_id, 4);
    write_syncsafe(header + 4, static_cast<std::uint32_t>(text.size() + 1));
    frames.insert(frames.end(), header, header + sizeof header);
    frames.push_back(utf8 ? kUtf8 : kLatin1);
    frames.insert(frames.end(), text.begin(), text.end());
  }
  // Pads the whole tag, header included, up to the next multiple of 16 and always adds at least
  // one byte. With 25 bytes of frames, (25+10)%16 = 3, so 13 bytes of padding and 48 in all. With
  // no frames the padding is 6 and the tag is 16 bytes.
  const std::size_t padding = 16 - (frames.size() + TId3v2TagsInfo::kSize) % 16;
  if (frames.size() + padding > kSyncsafeMax) return {};

  std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  write_syncsafe(tag.data() + 6, static_cast<std::uint32_t>(frames.size() + padding));
  tag.insert(tag.end(), frames.begin(), frames.end());
  tag.resize(tag.size() + padding, 0);
  return tag;
}

bool TId3v2Tags::write_to(TagStream& out_file, bool unicode) {
  const std::vector<std::uint8_t> tag = BuildTag(unicode);
  // An empty build only comes from the size check, and the stream is then left untouched.
  return !tag.empty() && out_file.insert_at_start(tag);
}

}  // namespace sorvin
