#include "audio/codecs/mpc_stream_header.h"

#include <cstring>

#include "platform/media/crc32.h"

namespace sorvin {

namespace {

constexpr std::size_t kMaxNumberBytes = 9;  // 63 bits: more than any count or size a stream holds

// A 7-bit encoded number at `at`: its value and the bytes it takes; nullopt past `end` or too long.
struct Number {
  std::uint64_t value;
  std::size_t bytes;
};
std::optional<Number> read_number(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t end) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kMaxNumberBytes && at + i < end; ++i) {
    const std::uint8_t b = data[at + i];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return Number{value, i + 1};
  }
  return std::nullopt;
}

// Where the stream header's fields lie.
struct HeaderFields {
  std::size_t crc_at;    // 4 bytes
  std::size_t count_at;  // the sample count
  Number count;
  std::size_t end;       // one past the packet
};

std::optional<HeaderFields> find_header(const std::vector<std::uint8_t>& head) {
  if (head.size() < 6 || std::memcmp(head.data(), "MPCK", 4) != 0 || head[4] != 'S' || head[5] != 'H') {
    return std::nullopt;
  }
  const auto size = read_number(head, 6, head.size());
  if (!size) return std::nullopt;
  const std::size_t payload = 6 + size->bytes;
  const std::size_t end = 4 + size->value;
  if (size->value < 2 + size->bytes + 5 || end > head.size()) return std::nullopt;
  const std::size_t count_at = payload + 5;  // behind the CRC and the version byte
  const auto count = read_number(head, count_at, end);
  if (!count) return std::nullopt;
  return HeaderFields{payload, count_at, *count, end};
}

}  // namespace

std::optional<std::uint64_t> sv8_sample_count(const std::vector<std::uint8_t>& head) {
  const auto fields = find_header(head);
  if (!fields) return std::nullopt;
  return fields->count.value;
}

bool set_sv8_sample_count(std::vector<std::uint8_t>& head, std::uint64_t samples) {
  const auto fields = find_header(head);
  if (!fields) return false;
  const std::size_t width = fields->count.bytes;
  if (width * 7 < 64 && (samples >> (width * 7)) != 0) return false;
  for (std::size_t i = 0; i < width; ++i) {
    const auto bits = static_cast<std::uint8_t>((samples >> (7 * (width - 1 - i))) & 0x7F);
    head[fields->count_at + i] = static_cast<std::uint8_t>(bits | (i + 1 < width ? 0x80 : 0));
  }
  const std::size_t checked = fields->crc_at + 4;
  const std::uint32_t crc = media::crc32_ieee(head.data() + checked, fields->end - checked);
  for (int i = 0; i < 4; ++i) head[fields->crc_at + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return true;
}

}  // namespace sorvin
