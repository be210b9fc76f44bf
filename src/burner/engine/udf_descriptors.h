#pragma once
// udf_descriptors.h: encoders of the ECMA-167 / OSTA UDF descriptors of the UDF bridge: volume recognition
// sequence, volume descriptor sequence, integrity sequence, anchor, file set descriptor, file entries and file
// identifier descriptors.
//
// Pure functions writing into caller-owned, sector-sized buffers (sizes below). Any thread.
// A file too large for the allocation descriptors of one file entry throws std::length_error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvin::burner {

// Descriptor tag identifiers (ECMA-167 3/7.2.1, 4/7.2.1).
enum UdfTagId : std::uint16_t {
  kTagPrimaryVolume = 1,
  kTagAnchor = 2,
  kTagImplementationUse = 4,
  kTagPartition = 5,
  kTagLogicalVolume = 6,
  kTagUnallocatedSpace = 7,
  kTagTerminating = 8,
  kTagLogicalVolumeIntegrity = 9,
  kTagFileSet = 256,
  kTagFileIdentifier = 257,
  kTagFileEntry = 261,
};

// Fixed sectors of the bridge, counted from the session start.
inline constexpr std::uint32_t kUdfMainSequenceSector = 32;
inline constexpr std::uint32_t kUdfReserveSequenceSector = 48;
inline constexpr std::uint32_t kUdfIntegritySector = 64;
inline constexpr std::uint32_t kUdfAnchorSector = 256;
inline constexpr std::uint32_t kUdfPartitionSector = 257;  // partition block 0: the file set descriptor

// The largest extent of one allocation descriptor: the extent length has 30 bits (ECMA-167 4/14.14.1.1) and
// every extent but the last must be a whole number of blocks, so 1 GiB - 2048 bytes.
inline constexpr std::uint32_t kMaxUdfExtentBytes = 0x3FFFF800u;

// Short allocation descriptors fitting in a 2048-byte file entry after its 176 fixed bytes.
inline constexpr std::size_t kMaxShortAdsPerFileEntry = (2048 - 176) / 8;

// What the volume-level descriptors say about the volume.
struct UdfVolumeFacts {
  std::uint32_t session_start = 0;      // absolute sector of the session's sector 0
  // The partition starts at absolute sector 257 whatever the session start, so that it reaches back over
  // earlier sessions (files imported from them stay addressable); block b is absolute sector 257 + b.
  std::uint32_t partition_length = 0;   // blocks from absolute sector 257 to the last sector before the anchor
  std::u16string volume_identifier;     // the wide label
  std::string volume_set_identifier;    // unique per image; its first 16 characters are used
  std::int64_t recording_time_utc = 0;  // seconds since 1970-01-01 UTC; every time stamp of the volume
  std::uint32_t root_file_entry_block = 0;  // partition block of the root directory's file entry
  std::uint32_t number_of_files = 0;
  std::uint32_t number_of_directories = 0;  // the root included
  std::uint64_t next_unique_id = 16;        // larger than every unique ID given to a file entry

  static constexpr std::uint32_t partition_start() { return kUdfPartitionSector; }  // absolute sector
  // Partition block of the file set descriptor: sector 257 of this session.
  std::uint32_t file_set_block() const { return session_start + kUdfPartitionSector - partition_start(); }
};

// Volume recognition sequence "BEA01", "NSR02", "TEA01": 3 sectors (6144 bytes).
void build_volume_recognition_sequence(std::uint8_t* out);

// Primary, logical volume, partition, unallocated space, implementation use and terminating descriptors, one
// per sector, tag locations first_sector + k (absolute). Writes 6 sectors; the caller zeroes the rest of the
// 16-sector extent.
void build_volume_descriptor_sequence(const UdfVolumeFacts& facts, std::uint32_t first_sector, std::uint8_t* out);

// Logical volume integrity descriptor (closed) and a terminating descriptor: 2 sectors at first_sector.
void build_integrity_sequence(const UdfVolumeFacts& facts, std::uint32_t first_sector, std::uint8_t* out);

// Anchor volume descriptor pointer for absolute sector `sector`: 2048 bytes.
void build_anchor(const UdfVolumeFacts& facts, std::uint32_t sector, std::uint8_t* out);

// File set descriptor (session sector 257, partition block session_start) and its terminating descriptor:
// 2 sectors.
void build_file_set(const UdfVolumeFacts& facts, std::uint8_t* out);

// One extent of file data: `length` bytes from partition block `block`.
struct UdfExtent {
  std::uint32_t length = 0;
  std::uint32_t block = 0;
};

// The extents describing `length` bytes stored contiguously from `first_block`, none larger than
// kMaxUdfExtentBytes. An empty file has none.
std::vector<UdfExtent> split_udf_extents(std::uint64_t length, std::uint32_t first_block);

struct UdfFileEntryFields {
  bool directory = false;
  std::uint16_t link_count = 1;
  std::uint64_t information_length = 0;  // bytes
  std::vector<UdfExtent> extents;         // at most kMaxShortAdsPerFileEntry
  std::uint64_t unique_id = 0;
  std::int64_t time_utc = 0;
  std::uint32_t block = 0;                // partition block of this entry (its tag location)
};

// A file entry (ECMA-167 4/14.9) in one 2048-byte block (zero-filled past the descriptor).
void build_file_entry(const UdfFileEntryFields& fields, std::uint8_t* out);

enum class UdfFidKind { File, Directory, Parent };

// Bytes of a file identifier descriptor whose identifier takes identifier_bytes (38 + L rounded up to 4).
constexpr std::size_t file_identifier_length(std::size_t identifier_bytes) { return (38 + identifier_bytes + 3) & ~std::size_t{3}; }

// The compressed identifier bytes a name takes (at most 255; cut at a whole character).
std::size_t fid_identifier_bytes(std::u16string_view name);

struct UdfFidFields {
  UdfFidKind kind = UdfFidKind::File;
  std::u16string_view name;             // empty for the parent entry
  std::uint32_t file_entry_block = 0;   // partition block of the file entry it points to
  std::uint64_t unique_id = 0;          // of that file entry
  std::uint32_t block = 0;              // partition block in which this descriptor starts (tag location)
};

// Writes a file identifier descriptor (ECMA-167 4/14.4) and answers its length (at most 296 bytes).
std::size_t build_file_identifier(const UdfFidFields& fields, std::uint8_t* out);

}  // namespace sorvin::burner
