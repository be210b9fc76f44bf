#include "burner/engine/udf_descriptors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "burner/engine/iso9660_fields.h"
#include "burner/engine/udf_strings.h"
#include "burner/engine/udf_tag.h"

namespace sorvin::burner {
namespace {

constexpr std::size_t kDescriptorBody = 496;  // a 512-byte descriptor after its tag

// long_ad (ECMA-167 4/14.14.2): extent length, location (block, partition 0), implementation use. The
// implementation use carries the UDF unique ID (UDF 2.3.4.3).
void put_long_ad(std::uint8_t* out, std::uint32_t length, std::uint32_t block, std::uint32_t unique_id = 0) {
  put_le32(out + 0, length);
  put_le32(out + 4, block);
  put_le16(out + 8, 0);
  put_le16(out + 10, 0);             // ADImpUse flags
  put_le32(out + 12, unique_id);     // ADImpUse: UDF unique ID (low 32 bits)
}

void put_extent_ad(std::uint8_t* out, std::uint32_t length, std::uint32_t sector) {
  put_le32(out + 0, length);
  put_le32(out + 4, sector);
}

void clear_sector(std::uint8_t* out) { std::memset(out, 0, kSectorBytes); }

void build_terminating(std::uint32_t location, std::uint8_t* out) {
  clear_sector(out);
  fill_udf_tag(out, kTagTerminating, kDescriptorBody, location);
}

// The volume set identifier in compression ID 8: its first 16 characters (hex digits) are unique to the
// image (UDF 2.2.2.5).
void put_volume_set_identifier(std::uint8_t* out, const UdfVolumeFacts& facts) {
  const std::string id = facts.volume_set_identifier.substr(0, 16);
  std::memset(out, 0, 128);
  if (id.empty()) return;
  out[0] = 8;
  std::memcpy(out + 1, id.data(), id.size());
  out[127] = static_cast<std::uint8_t>(1 + id.size());
}

}  // namespace

void build_volume_recognition_sequence(std::uint8_t* out) {
  static constexpr const char* kIdentifiers[3] = {"BEA01", "NSR02", "TEA01"};
  std::memset(out, 0, 3 * kSectorBytes);
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* d = out + i * kSectorBytes;
    d[0] = 0;  // structure type
    std::memcpy(d + 1, kIdentifiers[i], 5);
    d[6] = 1;  // structure version
  }
}

void build_volume_descriptor_sequence(const UdfVolumeFacts& facts, std::uint32_t first_sector, std::uint8_t* out) {
  std::memset(out, 0, 6 * kSectorBytes);

  // Primary volume descriptor (3/10.1).
  std::uint8_t* d = out;
  put_le32(d + 16, 1);  // volume descriptor sequence number
  put_le32(d + 20, 0);  // primary volume descriptor number
  put_dstring(d + 24, 32, facts.volume_identifier);
  put_le16(d + 56, 1);  // volume sequence number
  put_le16(d + 58, 1);  // maximum volume sequence number
  put_le16(d + 60, 2);  // interchange level
  put_le16(d + 62, 3);  // maximum interchange level
  put_le32(d + 64, 1);  // character set list: CS0
  put_le32(d + 68, 1);
  put_volume_set_identifier(d + 72, facts);
  put_osta_charspec(d + 200);
  put_osta_charspec(d + 264);
  put_udf_timestamp(d + 376, facts.recording_time_utc);
  put_implementation_regid(d + 388);
  fill_udf_tag(d, kTagPrimaryVolume, kDescriptorBody, first_sector + 0);

  // Logical volume descriptor (3/10.6) with one type 1 partition map.
  d = out + kSectorBytes;
  put_le32(d + 16, 2);
  put_osta_charspec(d + 20);
  put_dstring(d + 84, 128, facts.volume_identifier);
  put_le32(d + 212, 2048);  // logical block size
  put_regid(d + 216, "*OSTA UDF Compliant", RegidSuffix::Domain, 0x03);  // hard and soft write protect
  // Logical volume contents use: the file set descriptor, sector 257 of the session.
  put_long_ad(d + 248, 4096, facts.file_set_block());
  put_le32(d + 264, 6);           // map table length
  put_le32(d + 268, 1);           // number of partition maps
  put_implementation_regid(d + 272);
  put_extent_ad(d + 432, 4 * kSectorBytes, facts.session_start + kUdfIntegritySector);
  d[440] = 1;  // partition map type 1
  d[441] = 6;  // its length
  put_le16(d + 442, 1);  // volume sequence number
  put_le16(d + 444, 0);  // partition number
  fill_udf_tag(d, kTagLogicalVolume, 446 - 16, first_sector + 1);

  // Partition descriptor (3/10.5).
  d = out + 2 * kSectorBytes;
  put_le32(d + 16, 3);
  put_le16(d + 20, 1);  // partition flags: allocated
  put_le16(d + 22, 0);  // partition number
  put_regid(d + 24, "+NSR02", RegidSuffix::UdfIdentifier, 6);
  put_le32(d + 184, 1);  // access type: read only
  put_le32(d + 188, facts.partition_start());
  put_le32(d + 192, facts.partition_length);
  put_implementation_regid(d + 196);
  fill_udf_tag(d, kTagPartition, kDescriptorBody, first_sector + 2);

  // Unallocated space descriptor (3/10.8), no extents.
  d = out + 3 * kSectorBytes;
  put_le32(d + 16, 4);
  put_le32(d + 20, 0);
  fill_udf_tag(d, kTagUnallocatedSpace, 8, first_sector + 3);

  // Implementation use volume descriptor (3/10.4) holding the UDF logical volume information (UDF 2.2.7).
  d = out + 4 * kSectorBytes;
  put_le32(d + 16, 5);
  put_regid(d + 20, "*UDF LV Info", RegidSuffix::UdfIdentifier, 6);
  put_osta_charspec(d + 52);
  put_dstring(d + 116, 128, facts.volume_identifier);
  put_implementation_regid(d + 352);
  fill_udf_tag(d, kTagImplementationUse, kDescriptorBody, first_sector + 4);

  build_terminating(first_sector + 5, out + 5 * kSectorBytes);
}

void build_integrity_sequence(const UdfVolumeFacts& facts, std::uint32_t first_sector, std::uint8_t* out) {
  std::memset(out, 0, 2 * kSectorBytes);
  std::uint8_t* d = out;
  put_udf_timestamp(d + 16, facts.recording_time_utc);
  put_le32(d + 28, 1);  // integrity type: close
  put_extent_ad(d + 32, 0, 0);
  put_le64(d + 40, facts.next_unique_id);  // logical volume header descriptor: next unique ID
  put_le32(d + 72, 1);   // number of partitions
  put_le32(d + 76, 48);  // length of implementation use
  put_le32(d + 80, 0);   // free space table: nothing free (read-only medium)
  put_le32(d + 84, facts.partition_length);  // size table
  std::uint8_t* use = d + 88;  // UDF 2.2.6.4
  put_implementation_regid(use);
  put_le32(use + 32, facts.number_of_files);
  put_le32(use + 36, facts.number_of_directories);
  put_le16(use + 40, kUdfRevision);  // minimum UDF read revision
  put_le16(use + 42, kUdfRevision);  // minimum UDF write revision
  put_le16(use + 44, kUdfRevision);  // maximum UDF write revision
  fill_udf_tag(d, kTagLogicalVolumeIntegrity, 88 + 48 - 16, first_sector);
  build_terminating(first_sector + 1, out + kSectorBytes);
}

void build_anchor(const UdfVolumeFacts& facts, std::uint32_t sector, std::uint8_t* out) {
  clear_sector(out);
  put_extent_ad(out + 16, 16 * kSectorBytes, facts.session_start + kUdfMainSequenceSector);
  put_extent_ad(out + 24, 16 * kSectorBytes, facts.session_start + kUdfReserveSequenceSector);
  fill_udf_tag(out, kTagAnchor, kDescriptorBody, sector);
}

void build_file_set(const UdfVolumeFacts& facts, std::uint8_t* out) {
  std::memset(out, 0, 2 * kSectorBytes);
  std::uint8_t* d = out;
  put_udf_timestamp(d + 16, facts.recording_time_utc);
  put_le16(d + 28, 3);  // interchange level
  put_le16(d + 30, 3);
  put_le32(d + 32, 1);  // character set list
  put_le32(d + 36, 1);
  put_le32(d + 40, 0);  // file set number
  put_le32(d + 44, 0);  // file set descriptor number
  put_osta_charspec(d + 48);
  put_dstring(d + 112, 128, facts.volume_identifier);
  put_osta_charspec(d + 240);
  put_dstring(d + 304, 32, facts.volume_identifier);
  put_long_ad(d + 400, kSectorBytes, facts.root_file_entry_block);
  put_regid(d + 416, "*OSTA UDF Compliant", RegidSuffix::Domain, 0x00);
  fill_udf_tag(d, kTagFileSet, kDescriptorBody, facts.file_set_block());
  build_terminating(facts.file_set_block() + 1, out + kSectorBytes);
}

std::vector<UdfExtent> split_udf_extents(std::uint64_t length, std::uint32_t first_block) {
  std::vector<UdfExtent> extents;
  std::uint64_t block = first_block;
  while (length > 0) {
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kMaxUdfExtentBytes));
    extents.push_back({piece, static_cast<std::uint32_t>(block)});
    block += kMaxUdfExtentBytes / kSectorBytes;
    length -= piece;
  }
  return extents;
}

void build_file_entry(const UdfFileEntryFields& fields, std::uint8_t* out) {
  if (fields.extents.size() > kMaxShortAdsPerFileEntry) {
    throw std::length_error("UDF file entry cannot describe " + std::to_string(fields.information_length) +
                            " bytes");
  }
  clear_sector(out);
  // ICB tag (4/14.6): strategy 4, one entry, file type 4 (directory) or 5 (file), short allocation descriptors.
  put_le32(out + 16, 0);
  put_le16(out + 20, 4);
  put_le16(out + 22, 0);
  put_le16(out + 24, 1);
  out[27] = fields.directory ? 4 : 5;
  put_le16(out + 34, 0);
  put_le32(out + 36, 0xFFFFFFFFu);  // uid: not specified
  put_le32(out + 40, 0xFFFFFFFFu);  // gid
  put_le32(out + 44, 0x14A5);       // read and execute for owner, group and others
  put_le16(out + 48, fields.link_count);
  put_le64(out + 56, fields.information_length);
  put_le64(out + 64, sectors_for(fields.information_length));  // logical blocks recorded
  put_udf_timestamp(out + 72, fields.time_utc);
  put_udf_timestamp(out + 84, fields.time_utc);
  put_udf_timestamp(out + 96, fields.time_utc);
  put_le32(out + 108, 1);  // checkpoint
  put_implementation_regid(out + 128);
  put_le64(out + 160, fields.unique_id);
  put_le32(out + 168, 0);  // length of extended attributes
  const std::uint32_t ad_bytes = static_cast<std::uint32_t>(fields.extents.size() * 8);
  put_le32(out + 172, ad_bytes);
  std::uint8_t* ad = out + 176;
  for (const UdfExtent& extent : fields.extents) {
    put_le32(ad, extent.length);  // type 0: recorded and allocated
    put_le32(ad + 4, extent.block);
    ad += 8;
  }
  fill_udf_tag(out, kTagFileEntry, 176 + ad_bytes - 16, fields.block);
}

std::size_t fid_identifier_bytes(std::u16string_view name) {
  if (name.empty()) return 0;
  const std::size_t units = compressed_units_that_fit(name, 255);
  return 1 + units * (compression_id(name, 255) == 8 ? 1 : 2);
}

std::size_t build_file_identifier(const UdfFidFields& fields, std::uint8_t* out) {
  const std::size_t name_bytes = fields.kind == UdfFidKind::Parent ? 0 : fid_identifier_bytes(fields.name);
  const std::size_t length = file_identifier_length(name_bytes);
  std::memset(out, 0, length);
  put_le16(out + 16, 1);  // file version number
  switch (fields.kind) {
    case UdfFidKind::File: out[18] = 0; break;
    case UdfFidKind::Directory: out[18] = 2; break;
    case UdfFidKind::Parent: out[18] = 2 | 8; break;
  }
  out[19] = static_cast<std::uint8_t>(name_bytes);
  put_long_ad(out + 20, kSectorBytes, fields.file_entry_block, static_cast<std::uint32_t>(fields.unique_id));
  put_le16(out + 36, 0);  // length of implementation use
  if (name_bytes > 0) compress_unicode(fields.name, out + 38, name_bytes);
  fill_udf_tag(out, kTagFileIdentifier, length - 16, fields.block);
  return length;
}

}  // namespace sorvin::burner
