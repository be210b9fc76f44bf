/*
 * Computes the descriptor-tag CRC and checksum and writes whole tags. The CRC table is built at
 * compile time. fill_udf_tag computes the CRC over the finished body before the checksum, because
 * the checksum covers the CRC field.
 */
#include "burner/engine/udf_tag.h"

#include <array>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {
namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Most-significant-bit first: each table entry is the CRC of one byte fed in at the top.
    std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

}  // namespace

std::uint16_t udf_crc16(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Folds the top byte of the running CRC with the next data byte through the table.
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

std::uint8_t udf_tag_checksum(const std::uint8_t* tag) {
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) {
    // Byte 4 is the checksum's own place, so its old value does not count.
    if (i != 4) sum += tag[i];
  }
  return static_cast<std::uint8_t>(sum);
}

void fill_udf_tag(std::uint8_t* descriptor, std::uint16_t tag_identifier, std::size_t body_length,
                  std::uint32_t tag_location) {
  put_le16(descriptor + 0, tag_identifier);
  put_le16(descriptor + 2, 2);  // descriptor version (NSR02)
  // Byte 5 is reserved and stays 0; byte 4 is filled last, once bytes 8 to 15 hold their final
  // values.
  descriptor[4] = 0;
  descriptor[5] = 0;
  put_le16(descriptor + 6, 1);  // tag serial number
  put_le16(descriptor + 8, udf_crc16(descriptor + 16, body_length));
  // The body length is stored in 16 bits.
  put_le16(descriptor + 10, static_cast<std::uint16_t>(body_length));
  put_le32(descriptor + 12, tag_location);
  descriptor[4] = udf_tag_checksum(descriptor);
}

}  // namespace sorvin::burner
