#pragma once
// udf_tag.h: the descriptor tag of ECMA-167 (3/7.2): CRC-16 of the descriptor body and the tag checksum.
//
// Pure functions over caller-owned buffers. Any thread. Never fails.

#include <cstddef>
#include <cstdint>

namespace sorvin::burner {

// ECMA-167 3/7.2.6 CRC: CRC-16 CCITT, polynomial 0x1021 (x^16 + x^12 + x^5 + 1), initial value 0, not reflected.
std::uint16_t udf_crc16(const std::uint8_t* data, std::size_t length);

// Fills the 16-byte tag at the start of `descriptor`: identifier, descriptor version 2, serial number 1,
// CRC over the body_length bytes that follow the tag, and the checksum of the tag bytes. The body must be
// complete before the call.
void fill_udf_tag(std::uint8_t* descriptor, std::uint16_t tag_identifier, std::size_t body_length,
                  std::uint32_t tag_location);

// The sum modulo 256 of tag bytes 0-15 without byte 4 (the checksum itself).
std::uint8_t udf_tag_checksum(const std::uint8_t* tag);

}  // namespace sorvin::burner
