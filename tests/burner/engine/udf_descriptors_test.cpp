// UDF descriptor encoders: CRC and tag checksum, allocation descriptors of large files, identifier sizes.
#include "burner/engine/udf_descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "burner/engine/iso9660_fields.h"
#include "burner/engine/udf_strings.h"
#include "burner/engine/udf_tag.h"

namespace sorvin::burner {
namespace {

TEST(UdfTag, CrcIsCcittWithZeroStart) {
  const char* text = "123456789";
  EXPECT_EQ(udf_crc16(reinterpret_cast<const std::uint8_t*>(text), 9), 0x31C3);  // CRC-16/XMODEM check value
  EXPECT_EQ(udf_crc16(nullptr, 0), 0);
}

TEST(UdfTag, EveryVolumeDescriptorHasAValidTag) {
  UdfVolumeFacts facts;
  facts.partition_length = 1000;
  facts.volume_identifier = u"Ünïcode label";
  facts.volume_set_identifier = "0123456789ABCDEF";
  std::vector<std::uint8_t> sequence(16 * 2048);
  build_volume_descriptor_sequence(facts, 32, sequence.data());
  const std::uint16_t ids[] = {1, 6, 5, 7, 4, 8};
  for (int k = 0; k < 6; ++k) {
    const std::uint8_t* d = sequence.data() + k * 2048;
    EXPECT_EQ(get_le16(d), ids[k]);
    EXPECT_EQ(d[4], udf_tag_checksum(d));
    EXPECT_EQ(get_le16(d + 8), udf_crc16(d + 16, get_le16(d + 10)));
    EXPECT_EQ(get_le32(d + 12), 32u + k);
  }
  // Primary: volume identifier in compression ID 16, its length in byte 31.
  const std::uint8_t* primary = sequence.data();
  EXPECT_EQ(primary[24], 16);
  EXPECT_EQ(primary[24 + 31], 1 + 2 * 13);
  // A label that needs ID 8 to fit its 31 bytes gets it when all its characters allow it.
  facts.volume_identifier = u"A rather long label of 30 char";
  build_volume_descriptor_sequence(facts, 32, sequence.data());
  EXPECT_EQ(primary[24], 8);
  EXPECT_EQ(primary[24 + 31], 31);
  // Volume set identifier: the 16 given characters.
  EXPECT_EQ(std::memcmp(primary + 73, "0123456789ABCDEF", 16), 0);
  EXPECT_EQ(primary[72 + 127], 17);
}

TEST(UdfFileEntry, FilesOfAGibibyteAndMoreAreSplitIntoExtentsOf30Bits) {
  struct Case {
    std::uint64_t bytes;
    std::size_t extents;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{kMaxUdfExtentBytes, 1}, Case{std::uint64_t{1} << 30, 2},
                       Case{(std::uint64_t{1} << 32) + 5, 5}}) {
    const std::vector<UdfExtent> extents = split_udf_extents(c.bytes, 100);
    ASSERT_EQ(extents.size(), c.extents) << c.bytes;
    std::uint64_t sum = 0;
    std::uint32_t expected_block = 100;
    for (const UdfExtent& e : extents) {
      EXPECT_LT(e.length, 1u << 30);
      EXPECT_EQ(e.block, expected_block);
      expected_block += e.length / 2048;
      sum += e.length;
    }
    EXPECT_EQ(sum, c.bytes);
  }
  UdfFileEntryFields fields;
  fields.information_length = (std::uint64_t{1} << 32) + 5;
  fields.extents = split_udf_extents(fields.information_length, 7);
  fields.block = 3;
  std::uint8_t entry[2048];
  build_file_entry(fields, entry);
  EXPECT_EQ(get_le16(entry), kTagFileEntry);
  EXPECT_EQ(get_le32(entry + 172), 5u * 8);  // length of allocation descriptors
  EXPECT_EQ(get_le32(entry + 56), 5u);       // information length, low word
  EXPECT_EQ(get_le32(entry + 60), 1u);       // high word
  EXPECT_EQ(get_le32(entry + 176), kMaxUdfExtentBytes);
  EXPECT_EQ(get_le32(entry + 176 + 4 * 8), 5u + 4u * 2048);  // the rest after four full extents
  EXPECT_EQ(get_le16(entry + 10), 176u + 40u - 16u);
  EXPECT_EQ(entry[4], udf_tag_checksum(entry));

  fields.extents.assign(kMaxShortAdsPerFileEntry + 1, UdfExtent{});
  EXPECT_THROW(build_file_entry(fields, entry), std::length_error);
}

TEST(UdfFileIdentifier, LengthsFollowTheCompressedName) {
  struct Case {
    std::u16string name;
    std::size_t length;
  };
  // ID 16 names take 2 bytes a unit: 5 units give L = 11 and 52 bytes, 1 unit L = 3 and 44 bytes.
  for (const Case& c : {Case{u"日本語です", 52}, Case{u"日", 44}, Case{u"hello", 52}, Case{u"", 40}}) {
    std::uint8_t fid[300];
    UdfFidFields fields;
    fields.kind = c.name.empty() ? UdfFidKind::Parent : UdfFidKind::File;
    fields.name = c.name;
    EXPECT_EQ(build_file_identifier(fields, fid), c.length);
    EXPECT_EQ(fid[4], udf_tag_checksum(fid));
  }
  // The longest names: 254 Latin-1 units (ID 8) or 127 other units (ID 16).
  EXPECT_EQ(fid_identifier_bytes(std::u16string(300, u'a')), 255u);
  EXPECT_EQ(fid_identifier_bytes(std::u16string(300, u'Ж')), 255u);
  std::uint8_t fid[300];
  UdfFidFields fields;
  const std::u16string longest(300, u'Ж');
  fields.name = longest;
  EXPECT_EQ(build_file_identifier(fields, fid), file_identifier_length(255));
}

TEST(UdfTimestamp, UtcFieldsAreGregorian) {
  std::uint8_t stamp[12];
  put_udf_timestamp(stamp, 951825600);  // 2000-02-29 12:00:00 UTC
  EXPECT_EQ(get_le16(stamp), 0x1000);
  EXPECT_EQ(get_le16(stamp + 2), 2000);
  EXPECT_EQ(stamp[4], 2);
  EXPECT_EQ(stamp[5], 29);
  EXPECT_EQ(stamp[6], 12);
  EXPECT_EQ(stamp[7], 0);
}

}  // namespace
}  // namespace sorvin::burner
