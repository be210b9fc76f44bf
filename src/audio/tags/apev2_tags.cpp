/*
 * Reads and appends APEv2 tags for TAPEv2Tags. ReadApe2Tags checks the 32-byte footer at the
 * stream's end, walks the items from size - tag_size up to that footer, and stores only UTF-8 text
 * items whose key is in kKnownKeys. WriteApe2Tags builds header, items and footer in one buffer
 * and appends it in a single write, cutting the stream back to its old length when the write falls
 * short. The constructor's id list and SetTagText's 8-bit list decide which kind each value keeps.
 */
#include "audio/tags/apev2_tags.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/tags/detail/tag_text.h"
#include "platform/text/text_rules.h"

namespace sorvin {

namespace {

using namespace tags_detail;

// The version field is checked on reading and written into both header and footer.
constexpr std::uint32_t kApeVersion2 = 2000;
constexpr std::size_t kItemHeaderBytes = 8;     // value length, item flags
// Large enough for a key of up to 511 bytes plus its NUL, so one read takes an item's header and
// key.
constexpr std::size_t kKeyBufferBytes = 512;    // key bytes and its NUL
// Only items whose bits 1-2 are both clear (UTF-8 text) are read; other items are stepped over.
constexpr std::uint32_t kItemTypeMask = 0x6;    // bits 1-2: 0 = UTF-8 text
// Both copies set kHasHeader; only the leading copy also sets kIsHeader.
constexpr std::uint32_t kHasHeader = 1u << 31;  // APEv2 tag flags
constexpr std::uint32_t kIsHeader = 1u << 29;
// A text value larger than this is passed over rather than read into memory: no field of a tag is near
// it, and a lying length must not decide how much is allocated.
constexpr std::uint32_t kMaxTextValueBytes = 16u << 20;

// The items this reader stores, and whether each is kept as wide (else 8-bit) text.
struct KnownKey {
  const char* key;
  bool wide;
};
// Only seven of the 25 ids are read from files, and they match keys byte for byte, case included,
// unlike the container's case-ignoring ids.
constexpr KnownKey kKnownKeys[] = {{"Artist", true}, {"Album", true}, {"Copyright", true}, {"Genre", true},
                                   {"Year", false},  {"Track", false}, {"Title", true}};

const KnownKey* known_key(std::string_view key) {
  for (const KnownKey& k : kKnownKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// Fills exactly 32 bytes at out in the footer layout of TApev2TagsHeader, with the reserved bytes
// zeroed.
void put_header(std::uint8_t* out, std::uint32_t tag_size, std::uint32_t count, std::uint32_t flags) {
  std::memcpy(out, "APETAGEX", 8);
  write_le32(out + 8, kApeVersion2);
  write_le32(out + 12, tag_size);
  write_le32(out + 16, count);
  write_le32(out + 20, flags);
  std::memset(out + 24, 0, 8);
}

}  // namespace

// AddId sorts these ids ignoring case, so GetId's order is not this list's order.
TAPEv2Tags::TAPEv2Tags() {
  for (const char* id : {"Artist", "Composer", "Album", "Debut album", "Publisher", "Conductor", "Copyright", "ISBN",
                         "ISRC", "EAN/UPC", "LC", "Catalog", "Language", "Genre", "Year", "Record Date",
                         "Record Location", "File", "Related", "Abstract", "Bibliography", "Track", "Title",
                         "Subtitle", "Comment"})
    AddId(id, TagValue{});
}

// HasId and SameText ignore case; the value is stored as Text8 for the eight codes and dates, and
// as wide text otherwise.
bool TAPEv2Tags::SetTagText(const std::string& Id, const std::string& Text) {
  if (!HasId(Id)) return false;
  bool text8 = false;
  for (const char* id : {"ISBN", "ISRC", "EAN/UPC", "LC", "Catalog", "Year", "Record Date", "Track"})
    text8 = text8 || SameText(Id, id);
  SetValue(Id, text8 ? TagValue::Text8(Text) : TagValue::WideText(Text));
  return true;
}

void ReadApe2Tags(TagStream& Stream, TAPEv2Tags& Tags) {
  const std::int64_t size = Stream.size();
  TApev2TagsHeader footer;
  if (size < TApev2TagsHeader::kSize || !Stream.seek(size - TApev2TagsHeader::kSize) ||
      !Stream.read_exact(footer.bytes, TApev2TagsHeader::kSize))
    return;
  if (std::memcmp(footer.bytes, "APETAGEX", 8) != 0 || read_le32(footer.bytes + 8) != kApeVersion2) return;
  const std::uint32_t tag_size = read_le32(footer.bytes + 12);
  const std::uint32_t count = read_le32(footer.bytes + 16);
  // tag_size counts the items and the footer, so size - tag_size is where the first item starts.
  // Example: size 1000 and tag_size 132 give items from 868 to 968. tag_size >= 32 keeps that
  // start at or before the footer, and tag_size <= size keeps it at or after 0.
  if (tag_size < TApev2TagsHeader::kSize || tag_size > size) return;

  const std::int64_t items_end = size - TApev2TagsHeader::kSize;
  std::int64_t at = size - tag_size;
  if (!Stream.seek(at)) return;
  std::uint8_t buffer[kItemHeaderBytes + kKeyBufferBytes];
  std::vector<std::uint8_t> value;
  // Every item takes at least 9 bytes, so the loop ends with the tag's bytes whatever the count claims.
  for (std::uint32_t i = 0; i < count && items_end - at > static_cast<std::int64_t>(kItemHeaderBytes); ++i) {
    // Reads at most 520 bytes and never past items_end, so the NUL search cannot find a byte of
    // the footer.
    const auto available = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, items_end - at));
    if (!Stream.seek(at) || !Stream.read_exact(buffer, available)) break;
    const std::uint32_t value_length = read_le32(buffer);
    const std::uint32_t flags = read_le32(buffer + 4);
    const auto* key_start = buffer + kItemHeaderBytes;
    const std::uint8_t* nul = std::find(key_start, static_cast<const std::uint8_t*>(buffer + available), std::uint8_t{0});
    if (nul == buffer + available) break;  // no key end within the key buffer or the tag
    const std::string_view key(reinterpret_cast<const char*>(key_start), static_cast<std::size_t>(nul - key_start));
    // Example: at 868 with key "Title" (5 bytes) gives a value at 868 + 8 + 5 + 1 = 882.
    const std::int64_t value_at = at + static_cast<std::int64_t>(kItemHeaderBytes + key.size() + 1);
    // Because the NUL lies inside the read bytes, items_end - value_at is never negative; this
    // check also keeps the next at at or before items_end.
    if (value_length > items_end - value_at) break;

    const KnownKey* known = (flags & kItemTypeMask) == 0 ? known_key(key) : nullptr;
    // Unknown, non-text and oversized items are skipped, but their length still moves at on to the
    // next item.
    if (known != nullptr && value_length <= kMaxTextValueBytes) {
      value.resize(value_length);
      if (!Stream.seek(value_at) || !Stream.read_exact(value.data(), value_length)) break;
      // Invalid UTF-8 bytes become U+FFFD, so stored texts are always valid UTF-8.
      std::string text = sanitize_utf8({reinterpret_cast<const char*>(value.data()), value.size()});
      Tags.SetValue(known->key, known->wide ? TagValue::WideText(std::move(text)) : TagValue::Text8(std::move(text)));
    }
    at = value_at + value_length;
  }
  // Leaves the stream at the end of the last item handled, or at the item where reading stopped;
  // the seek's result is not checked.
  Stream.seek(at);
}

bool WriteApe2Tags(TagStream& Stream, const TAPEv2Tags& Tags) {
  std::vector<std::uint8_t> items;
  std::uint32_t count = 0;
  for (int i = 0; i < Tags.IdCount(); ++i) {
    const std::string key = Tags.GetId(i);
    // Integers come out as decimal text and null or empty values as empty text, so the next line
    // skips unset ids of every kind.
    const std::string text = Tags.GetAsWideString(key);
    if (text.empty()) continue;
    // Keeps items.size(), and tag_size once the footer is added, below 2^32; the margin of 64
    // covers the item header, the key's NUL and the footer. Returning here leaves the stream
    // untouched.
    if (text.size() + key.size() + 64 > std::numeric_limits<std::uint32_t>::max() - items.size()) return false;
    std::uint8_t header[kItemHeaderBytes];
    write_le32(header, static_cast<std::uint32_t>(text.size()));
    write_le32(header + 4, 0);
    items.insert(items.end(), header, header + sizeof header);
    items.insert(items.end(), key.begin(), key.end());
    items.push_back(0);
    items.insert(items.end(), text.begin(), text.end());
    ++count;
  }
  // Header excluded, as the reader expects. Example: one item "Title" = "Song" takes 8 + 5 + 1 + 4
  // = 18 bytes, so tag_size is 50 and the whole tag is 82 bytes.
  const auto tag_size = static_cast<std::uint32_t>(items.size() + TApev2TagsHeader::kSize);
  std::vector<std::uint8_t> tag(TApev2TagsHeader::kSize);
  put_header(tag.data(), tag_size, count, kHasHeader | kIsHeader);
  tag.insert(tag.end(), items.begin(), items.end());
  tag.resize(tag.size() + TApev2TagsHeader::kSize);
  put_header(tag.data() + tag.size() - TApev2TagsHeader::kSize, tag_size, count, kHasHeader);

  const std::int64_t end = Stream.size();
  // size() reports -1 when the stream's size cannot be read.
  if (end < 0 || !Stream.seek(end)) return false;
  if (Stream.write(tag.data(), tag.size()) == tag.size()) return true;
  // A partial write is cut back to the former length; set_size's own result is not checked.
  Stream.set_size(end);
  return false;
}

}  // namespace sorvin
