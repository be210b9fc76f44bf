// The CRC-32 of the TrueAudio and Monkey's Audio frames, taken eight bytes at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/media/crc32.h"

namespace sorvin::media {
namespace {

std::uint32_t crc_bit_by_bit(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, CheckValueAndEveryLengthAndOffsetAgainstTheBitwiseDefinition) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(crc32_ieee(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee(nullptr, 0), 0u);
  std::vector<std::uint8_t> bytes(80);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  // Every start in a word and every tail length of the eight-byte steps.
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t size = 0; start + size <= bytes.size(); ++size)
      ASSERT_EQ(crc32_ieee(bytes.data() + start, size), crc_bit_by_bit(bytes.data() + start, size))
          << start << " " << size;
}

}  // namespace
}  // namespace sorvin::media
