#pragma once
// iso9660_fields.h: the number and date fields of ECMA-119 (ISO 9660) structures.
//
// Pure functions writing into caller-owned byte buffers; the caller guarantees room for the field
// (sizes below). Any thread. Never fails.

#include <cstdint>

#include "burner/engine/disc_tree.h"

namespace sorvin::burner {

inline constexpr std::uint32_t kSectorBytes = 2048;

// Whole sectors needed for `bytes` (rounded up).
constexpr std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

void put_le16(std::uint8_t* out, std::uint16_t value);    // 2 bytes (ECMA-119 7.2.1)
void put_be16(std::uint8_t* out, std::uint16_t value);    // 2 bytes (7.2.2)
void put_both16(std::uint8_t* out, std::uint16_t value);  // 4 bytes: little-endian copy, then big-endian (7.2.3)
void put_le32(std::uint8_t* out, std::uint32_t value);    // 4 bytes (7.3.1)
void put_be32(std::uint8_t* out, std::uint32_t value);    // 4 bytes (7.3.2)
void put_both32(std::uint8_t* out, std::uint32_t value);  // 8 bytes (7.3.3)
void put_le64(std::uint8_t* out, std::uint64_t value);    // 8 bytes (ECMA-167 1/7.1.5)

std::uint16_t get_le16(const std::uint8_t* in);
std::uint32_t get_le32(const std::uint8_t* in);
std::uint32_t get_be32(const std::uint8_t* in);

// The 7-byte recording date of a directory record (ECMA-119 9.1.5): years since 1900, month, day, hour,
// minute, second, and the offset from GMT in 15-minute units (-48..52, clamped).
void put_directory_date(std::uint8_t* out, const TSystemTime& local_time, std::int32_t gmt_offset_15min);

}  // namespace sorvin::burner
