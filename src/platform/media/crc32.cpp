#include "platform/media/crc32.h"

#include <array>

#include "platform/media/detail/little_endian.h"

namespace sorvin::media {
namespace {

// Table j holds the CRC of a byte followed by j zero bytes, so eight bytes are taken in one step (the
// bytes of a little-endian word as they stand in memory), with the same result as one byte at a time.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
  CrcTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t j = 1; j < 8; ++j)
    for (std::uint32_t i = 0; i < 256; ++i)
      tables[j][i] = tables[0][tables[j - 1][i] & 0xFF] ^ (tables[j - 1][i] >> 8);
  return tables;
}

constexpr CrcTables kCrcTables = make_crc_tables();

}  // namespace

std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t size) {
  const auto& t = kCrcTables;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint32_t a = detail::get32(data + i) ^ crc;
    const std::uint32_t b = detail::get32(data + i + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; i < size; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace sorvin::media
