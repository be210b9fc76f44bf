/*
 * Parses an ASF header object held in memory into an AsfHeader, and reads one from a MediaSource.
 * parse_asf_header walks the objects after the 30-byte header preamble. It matches each 16-byte
 * identifier against the constants below and hands the body to one helper per object type. Each
 * helper checks every length against the bytes left before reading. read_asf_header loads the
 * whole header object, parses it, then reads the 24-byte head of the object behind it to learn
 * where the data ends; AsfHeader::attribute derives "Duration" and "Bitrate" and otherwise looks
 * up the map the helpers fill.
 */
#include "platform/media/asf_header.h"

#include <cstring>
#include <string_view>

#include "platform/media/detail/little_endian.h"
#include "platform/text/encoding.h"

namespace sorvin::media {
namespace {

using Guid = std::uint8_t[16];

// The identifiers as they are stored (the first three fields little-endian).
constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kContentEncryption = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                     0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr Guid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentEncryption = {0x14, 0xE6, 0x8A, 0x29, 0x26, 0x22, 0x17, 0x4C,
                                             0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};

// 16 << 20 is 16 MiB; a header object claiming more is refused before anything is allocated.
constexpr std::size_t kMaxHeaderBytes = 16u << 20;

constexpr auto u16 = detail::get16;
constexpr auto u32 = detail::get32;
constexpr auto u64 = detail::get64;
bool same(const std::uint8_t* p, const Guid& guid) { return std::memcmp(p, guid, 16) == 0; }

// UTF-16LE text without its terminating zero(s).
std::string text16(const std::uint8_t* p, std::size_t bytes) {
  // An odd byte count drops its last byte so every step reads a whole 16-bit unit, e.g. 7 bytes
  // are treated as 6.
  bytes &= ~std::size_t(1);
  // end stops at the first all-zero 16-bit unit or at the last whole unit, e.g. bytes
  // 'A',0,'B',0,0,0 give end 4, a text of two units.
  std::size_t end = 0;
  while (end + 1 < bytes && (p[end] != 0 || p[end + 1] != 0)) end += 2;
  return utf16le_to_utf8(std::string_view(reinterpret_cast<const char*>(p), end));
}

void put_text(AsfHeader& header, const std::string& name, const std::string& text) {
  // An empty value is not stored, so an earlier attribute of the same name stays as it was.
  if (text.empty()) return;
  AsfAttribute value;
  value.is_text = true;
  value.text = text;
  header.attributes[name] = value;
}

void parse_content_description(const std::uint8_t* p, std::size_t size, AsfHeader& header) {
  // The body starts with five 16-bit lengths (bytes 0 to 9), one per entry of kNames in that
  // order; the five texts follow back to back from byte 10.
  if (size < 10) return;
  static const char* const kNames[] = {"Title", "Author", "Copyright", "Description", "Rating"};
  std::size_t at = 10;
  for (int i = 0; i < 5; ++i) {
    const std::size_t length = u16(p + 2 * i);
    // A length past the body's end stops parsing there, keeping the texts already stored; at never
    // exceeds size, so size - at cannot wrap.
    if (length > size - at) return;
    put_text(header, kNames[i], text16(p + at, length));
    at += length;
  }
}

void parse_extended_content(const std::uint8_t* p, std::size_t size, AsfHeader& header) {
  if (size < 2) return;
  // Each item is a 16-bit name length, the UTF-16LE name, a 16-bit value type, a 16-bit value
  // length and the value; the first 16 bits of the body are the item count.
  const std::size_t count = u16(p);
  std::size_t at = 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (size - at < 2) return;
    const std::size_t name_length = u16(p + at);
    at += 2;
    // The name and the four bytes of type and length are checked together; a truncated item ends
    // the walk and keeps the items before it.
    if (size - at < name_length + 4) return;
    const std::string name = text16(p + at, name_length);
    at += name_length;
    const std::uint16_t type = u16(p + at);
    const std::size_t value_length = u16(p + at + 2);
    at += 4;
    if (size - at < value_length) return;
    const std::uint8_t* value = p + at;
    at += value_length;
    AsfAttribute attribute;
    switch (type) {
      // Type 0 is text: it goes through put_text, so empty texts are skipped, and continue
      // bypasses the numeric store below.
      case 0:
        put_text(header, name, text16(value, value_length));
        continue;
      case 2:  // BOOL (32-bit)
      case 3:  // DWORD
        if (value_length < 4) continue;
        attribute.number = u32(value);
        break;
      case 4:  // QWORD
        if (value_length < 8) continue;
        attribute.number = static_cast<std::int64_t>(u64(value));
        break;
      case 5:  // WORD
        if (value_length < 2) continue;
        attribute.number = u16(value);
        break;
      default:  // byte arrays are not attributes the readers ask for
        continue;
    }
    header.attributes[name] = attribute;
  }
}

void parse_stream_properties(const std::uint8_t* p, std::size_t size, AsfHeader& header) {
  // Only streams whose first 16 body bytes match kAudioMedia are kept; byte 54 is where the
  // type-specific data starts.
  if (size < 54 || !same(p, kAudioMedia)) return;
  // Offset 40 holds the type-specific data length and offset 48 the flags, whose low 7 bits are
  // the stream number.
  const std::size_t specific = u32(p + 40);
  const int number = u16(p + 48) & 0x7F;
  if (specific < 16 || size - 54 < specific) return;
  const std::uint8_t* w = p + 54;
  AsfAudioStream stream;
  stream.number = number;
  stream.format_tag = u16(w);
  stream.channels = u16(w + 2);
  stream.sample_rate = u32(w + 4);
  stream.bytes_per_second = u32(w + 8);
  stream.bits_per_sample = u16(w + 14);
  header.audio_streams.push_back(stream);
}

}  // namespace

bool AsfHeader::attribute(const std::string& name, AsfAttribute& value) const {
  // The play duration counts 100-ns units and the preroll milliseconds, hence the factor 10000,
  // e.g. 50,000,000 minus 1000 ms gives 40,000,000. A negative result is clamped to 0, yet the
  // answer is still true whenever play_duration is positive.
  if (name == "Duration") {
    value = {};
    value.number = play_duration - preroll_ms * 10000;
    if (value.number < 0) value.number = 0;
    return play_duration > 0;
  }
  if (name == "Bitrate") {
    value = {};
    // Sums each audio stream's bytes per second times 8, e.g. one 16,000 B/s stream gives 128,000;
    // with no audio streams the file's max_bitrate is used, and zero from both answers false.
    for (const AsfAudioStream& stream : audio_streams) value.number += static_cast<std::int64_t>(stream.bytes_per_second) * 8;
    if (value.number == 0) value.number = max_bitrate;
    return value.number > 0;
  }
  const auto found = attributes.find(name);
  if (found == attributes.end()) return false;
  value = found->second;
  return true;
}

bool is_asf(const std::uint8_t* data, std::size_t size) { return size >= 16 && same(data, kHeaderObject); }

bool parse_asf_header(const std::uint8_t* data, std::size_t size, AsfHeader& header) {
  header = {};
  // The 30 bytes are the 16-byte identifier, the 64-bit header size at 16, the 32-bit object count
  // at 24 and two bytes that are not read.
  if (size < 30 || !is_asf(data, size)) return false;
  const std::uint64_t header_size = u64(data + 16);
  if (header_size < 30 || header_size > size) return false;
  const std::uint32_t objects = u32(data + 24);
  std::size_t at = 30;
  // Each object is a 16-byte identifier and a 64-bit size at 16 that counts these 24 bytes, then
  // its body. A count larger than what fits, or a size too small or past header_size, ends the
  // walk but still returns true with what was parsed.
  for (std::uint32_t i = 0; i < objects; ++i) {
    if (header_size - at < 24) break;
    const std::uint8_t* object = data + at;
    const std::uint64_t object_size = u64(object + 16);
    if (object_size < 24 || object_size > header_size - at) break;
    const std::uint8_t* body = object + 24;
    const auto body_size = static_cast<std::size_t>(object_size - 24);
    if (same(object, kFileProperties) && body_size >= 80) {
      // The masks keep both values non-negative once cast; the 47-bit preroll mask also keeps
      // preroll_ms * 10000 in attribute() under about 1.4e18, inside int64.
      header.play_duration = static_cast<std::int64_t>(u64(body + 40) & 0x7FFFFFFFFFFFFFFFull);
      header.preroll_ms = static_cast<std::int64_t>(u64(body + 56) & 0x7FFFFFFFFFFFull);
      header.max_bitrate = u32(body + 76);
    } else if (same(object, kStreamProperties)) {
      parse_stream_properties(body, body_size, header);
    } else if (same(object, kContentDescription)) {
      parse_content_description(body, body_size, header);
    } else if (same(object, kExtendedContentDescription)) {
      parse_extended_content(body, body_size, header);
    } else if (same(object, kContentEncryption) || same(object, kExtendedContentEncryption)) {
      header.is_protected = true;
    }
    at += static_cast<std::size_t>(object_size);
  }
  return true;
}

bool read_asf_header(MediaSource& source, AsfHeader& header) {
  header = {};
  std::uint8_t head[30];
  // The 30 fixed bytes are read first so the claimed size can be checked before allocating.
  if (!source.seek(0) || source.read(head, sizeof head) != sizeof head || !is_asf(head, sizeof head)) return false;
  const std::uint64_t header_size = u64(head + 16);
  if (header_size < 30 || header_size > kMaxHeaderBytes) return false;
  const std::int64_t file_size = source.size();
  // A negative size means the source does not know its length; only a known length is checked.
  if (file_size >= 0 && header_size > static_cast<std::uint64_t>(file_size)) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(header_size));
  std::memcpy(bytes.data(), head, sizeof head);
  const std::size_t rest = bytes.size() - sizeof head;
  if (source.read(bytes.data() + sizeof head, rest) != rest) return false;
  if (!parse_asf_header(bytes.data(), bytes.size(), header)) return false;
  // The data object: its identifier, then its size (the 50-byte object header included).
  std::uint8_t data[24];
  // The reads so far leave the source at header_size, where the data object starts; a missing or
  // unrecognised object still returns true with data_end at -1.
  if (source.read(data, sizeof data) == sizeof data && same(data, kDataObject)) {
    const std::uint64_t data_size = u64(data + 16);
    // A size below 50, such as the 0 a live stream writes, leaves data_end at -1; the upper bound
    // keeps header_size + data_size from overflowing int64.
    if (data_size >= 50 && data_size <= static_cast<std::uint64_t>(INT64_MAX) - header_size)
      header.data_end = static_cast<std::int64_t>(header_size + data_size);
  }
  return true;
}

}  // namespace sorvin::media
