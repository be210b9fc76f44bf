/*
 * Encodes ISO 9660 directory records, path table records, volume descriptors and the set
 * terminator into caller buffers. Each encoder first zeroes the bytes it owns, so any field it
 * does not set reads as zero. encode_volume_descriptor builds its root directory record through
 * encode_directory_record and writes it at offset 156 of the descriptor.
 */
#include "burner/engine/iso9660_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <stdexcept>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {
namespace {

// Only the five characters are copied, never the terminating NUL.
constexpr char kStandardIdentifier[] = "CD001";

void put_descriptor_head(std::uint8_t* out, std::uint8_t type, std::uint8_t version) {
  // The whole sector is cleared, so unused descriptor fields and the tail of a short volume
  // identifier stay zero.
  std::memset(out, 0, kSectorBytes);
  out[0] = type;
  std::memcpy(out + 1, kStandardIdentifier, 5);
  out[6] = version;
}

}  // namespace

std::size_t encode_directory_record(const DirectoryRecord& record, std::uint8_t* out) {
  const std::size_t length = directory_record_length(record.identifier.size());
  // Example: a 30-byte identifier needs 33 + 30 + 1 = 64 bytes. Any length over 255 cannot be
  // stored in the one-byte length at offset 0.
  if (record.identifier.empty() || length > 255) {
    throw std::length_error("ISO 9660 directory record identifier of " + std::to_string(record.identifier.size()) +
                            " bytes does not fit");
  }
  std::memset(out, 0, length);
  out[0] = static_cast<std::uint8_t>(length);
  out[1] = 0;  // extended attribute record length
  put_both32(out + 2, record.extent);
  put_both32(out + 10, record.data_length);
  // With no time given, the seven date bytes keep the zeros written by the memset.
  if (record.time != nullptr) put_directory_date(out + 18, *record.time, record.gmt_offset_15min);
  out[25] = record.flags;
  out[26] = 0;  // file unit size
  out[27] = 0;  // interleave gap
  put_both16(out + 28, 1);  // volume sequence number
  out[32] = static_cast<std::uint8_t>(record.identifier.size());
  // For an even-length identifier, the pad byte after it stays zero from the memset.
  std::memcpy(out + 33, record.identifier.data(), record.identifier.size());
  return length;
}

std::size_t encode_path_table_record(PathTableType type, std::span<const std::uint8_t> identifier,
                                     std::uint32_t extent, std::uint16_t parent_number, std::uint8_t* out) {
  // The identifier length is stored in one byte, hence the 255 limit. A 5-byte identifier gives 8
  // + 5 + 1 = 14 bytes.
  if (identifier.empty() || identifier.size() > 255) {
    throw std::length_error("ISO 9660 path table identifier of " + std::to_string(identifier.size()) +
                            " bytes does not fit");
  }
  const std::size_t length = path_table_record_length(identifier.size());
  std::memset(out, 0, length);
  out[0] = static_cast<std::uint8_t>(identifier.size());
  out[1] = 0;  // extended attribute record length
  // Only the byte order of the extent and parent number differs between the two table types.
  if (type == PathTableType::L) {
    put_le32(out + 2, extent);
    put_le16(out + 6, parent_number);
  } else {
    put_be32(out + 2, extent);
    put_be16(out + 6, parent_number);
  }
  if (!identifier.empty()) std::memcpy(out + 8, identifier.data(), identifier.size());
  return length;
}

void encode_volume_descriptor(const VolumeDescriptorFields& fields, std::uint8_t* out) {
  const bool primary = fields.kind == VolumeDescriptorKind::Primary;
  const bool enhanced = fields.kind == VolumeDescriptorKind::Iso9660_1999;
  // Type 1 is the primary descriptor, and type 2 is used for both Joliet and ISO 9660:1999. Only
  // the 1999 enhanced descriptor has version 2.
  put_descriptor_head(out, primary ? 1 : 2, enhanced ? 2 : 1);
  out[7] = 0;  // volume flags
  if (!fields.volume_identifier.empty()) {
    // Longer identifiers are cut to the 32-byte field.
    std::memcpy(out + 40, fields.volume_identifier.data(), std::min<std::size_t>(fields.volume_identifier.size(), 32));
  }
  put_both32(out + 80, fields.volume_space_size);
  if (fields.kind == VolumeDescriptorKind::Joliet) {
    // Escape sequence of the Joliet supplementary descriptor (UCS-2 level 1). It must not appear in the
    // primary descriptor: readers would then take the primary for a Joliet one.
    out[88] = 0x25;
    out[89] = 0x2F;
    out[90] = 0x40;
  }
  put_both16(out + 120, 1);     // volume set size
  put_both16(out + 124, 1);     // volume sequence number
  put_both16(out + 128, 2048);  // logical block size
  put_both32(out + 132, fields.path_table_size);
  // The type L table location is always little-endian and the type M location big-endian,
  // regardless of the descriptor kind.
  put_le32(out + 140, fields.type_l_path_table);
  put_be32(out + 148, fields.type_m_path_table);
  static constexpr std::uint8_t kRootIdentifier[1] = {0x00};
  DirectoryRecord root;
  root.extent = fields.root_extent;
  root.data_length = fields.root_data_length;
  root.flags = kRecordDirectory;
  root.identifier = kRootIdentifier;
  root.time = fields.root_time;
  root.gmt_offset_15min = fields.gmt_offset_15min;
  // A one-byte identifier gives a 34-byte record (33 + 1), which fills offsets 156 to 189.
  encode_directory_record(root, out + 156);
  out[881] = enhanced ? 2 : 1;  // file structure version
}

// The terminator is type 255, version 1, and zero elsewhere after its head.
void encode_set_terminator(std::uint8_t* out) { put_descriptor_head(out, 255, 1); }

}  // namespace sorvin::burner
