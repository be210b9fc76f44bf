/*
 * Writes ECMA-119 number fields into byte buffers in little-endian, big-endian and both-order
 * forms, reads a few of them back, and writes the 7-byte directory record date.
 */
#include "burner/engine/iso9660_fields.h"

#include <algorithm>

namespace sorvin::burner {

void put_le16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_be16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

// Both-order fields hold two copies, e.g. 1 becomes 01 00 00 01.
void put_both16(std::uint8_t* out, std::uint16_t value) {
  put_le16(out, value);
  put_be16(out + 2, value);
}

void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

void put_both32(std::uint8_t* out, std::uint32_t value) {
  put_le32(out, value);
  put_be32(out + 4, value);
}

void put_le64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bytes are promoted to int before shifting, and the cast keeps the low 16 bits.
std::uint16_t get_le16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

std::uint32_t get_le32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

std::uint32_t get_be32(const std::uint8_t* in) {
  return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
         (static_cast<std::uint32_t>(in[2]) << 8) | static_cast<std::uint32_t>(in[3]);
}

void put_directory_date(std::uint8_t* out, const TSystemTime& local_time, std::int32_t gmt_offset_15min) {
  // Years since 1900 in one byte: 1900..2155.
  const int years = std::clamp(static_cast<int>(local_time.wYear) - 1900, 0, 255);
  out[0] = static_cast<std::uint8_t>(years);
  out[1] = static_cast<std::uint8_t>(local_time.wMonth);
  out[2] = static_cast<std::uint8_t>(local_time.wDay);
  out[3] = static_cast<std::uint8_t>(local_time.wHour);
  out[4] = static_cast<std::uint8_t>(local_time.wMinute);
  out[5] = static_cast<std::uint8_t>(local_time.wSecond);
  // Offsets are clamped to -48..52, so +60 is written as 52. The cast through int8_t stores the
  // signed value as one byte, so -4 is written as 0xFC.
  out[6] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(gmt_offset_15min, -48, 52)));
}

}  // namespace sorvin::burner
