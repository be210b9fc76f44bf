#pragma once
// iso9660_records.h: encoders of the ECMA-119 structures an image front is made of: directory records (9.1),
// path table records (9.4), primary / supplementary volume descriptors (8.4, 8.5) and the set terminator (8.3).
//
// Pure functions writing into caller-owned buffers (a descriptor is 2048 bytes, a record at most 255).
// Any thread. Invalid sizes (an identifier that cannot fit in a record) throw std::length_error.

#include <cstddef>
#include <cstdint>
#include <span>

#include "burner/engine/disc_tree.h"

namespace sorvin::burner {

// Directory record flags (ECMA-119 9.1.6).
inline constexpr std::uint8_t kRecordHidden = 0x01;       // "existence" bit: hidden from the user
inline constexpr std::uint8_t kRecordDirectory = 0x02;
inline constexpr std::uint8_t kRecordMultiExtent = 0x80;  // not the final record of a file

// The largest extent one directory record describes: a whole number of sectors below 4 GiB. Files of this
// size or more are described by several records with kRecordMultiExtent (ISO 9660 level 3).
inline constexpr std::uint64_t kMaxIsoExtentBytes = 0xFFFFF800ull;

// Bytes of a directory record with an identifier of n bytes: 33 + n, plus a pad byte when n is even.
constexpr std::size_t directory_record_length(std::size_t identifier_bytes) {
  return 33 + identifier_bytes + (identifier_bytes % 2 == 0 ? 1 : 0);
}

// Bytes of a path table record with an identifier of n bytes: 8 + n, plus a pad byte when n is odd.
constexpr std::size_t path_table_record_length(std::size_t identifier_bytes) {
  return 8 + identifier_bytes + (identifier_bytes % 2 == 1 ? 1 : 0);
}

struct DirectoryRecord {
  std::uint32_t extent = 0;       // absolute sector
  std::uint32_t data_length = 0;  // bytes
  const TSystemTime* time = nullptr;  // local time of the recording date; null: the date bytes stay zero
  std::int32_t gmt_offset_15min = 0;
  std::uint8_t flags = 0;
  std::span<const std::uint8_t> identifier;  // 1..222 bytes; 0x00 for ".", 0x01 for ".."
};

// Writes the record at out (directory_record_length bytes) and answers its length.
std::size_t encode_directory_record(const DirectoryRecord& record, std::uint8_t* out);

enum class PathTableType { L, M };  // L: numbers little-endian; M: big-endian

// Writes one path table record and answers its length.
std::size_t encode_path_table_record(PathTableType type, std::span<const std::uint8_t> identifier,
                                     std::uint32_t extent, std::uint16_t parent_number, std::uint8_t* out);

enum class VolumeDescriptorKind { Primary, Joliet, Iso9660_1999 };

struct VolumeDescriptorFields {
  VolumeDescriptorKind kind = VolumeDescriptorKind::Primary;
  std::span<const std::uint8_t> volume_identifier;  // at most 32 bytes, zero bytes after
  std::uint32_t volume_space_size = 0;              // sectors
  std::uint32_t path_table_size = 0;                // bytes
  std::uint32_t type_l_path_table = 0;              // absolute sector
  std::uint32_t type_m_path_table = 0;              // absolute sector
  std::uint32_t root_extent = 0;                    // absolute sector
  std::uint32_t root_data_length = 0;               // bytes
  const TSystemTime* root_time = nullptr;           // the root record's date (the image's build time)
  std::int32_t gmt_offset_15min = 0;
};

// A 2048-byte primary, Joliet supplementary or ISO 9660:1999 enhanced descriptor. Only the Joliet one
// carries the escape sequence "%/@" (UCS-2 level 1); in the primary the field stays zero.
void encode_volume_descriptor(const VolumeDescriptorFields& fields, std::uint8_t* out);

// The volume descriptor set terminator (2048 bytes).
void encode_set_terminator(std::uint8_t* out);

}  // namespace sorvin::burner
