// Making the header of a WAV file left by a program that died say what the file holds: the sizes of the
// header the recorder starts with (0), a partial frame at the end, an odd data size's pad byte, and files
// that are not PCM WAV. sox reads the result.
#include "audio/wave/wave_repair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::TempDir;

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A PCM header with the given size fields, then `data` bytes of samples.
std::string wave(std::uint16_t channels, std::uint16_t bits, std::uint32_t riff_size, std::uint32_t data_size,
                 std::size_t data) {
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  std::string bytes = "RIFF" + le32(riff_size) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) + le32(44100) +
                      le32(44100 * align) + le16(align) + le16(bits) + "data" + le32(data_size);
  for (std::size_t i = 0; i < data; ++i) bytes += static_cast<char>(i * 7 + 1);
  return bytes;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WaveRepair, TheSizesSayWhatTheFileHolds) {
  TempDir dir;
  const struct {
    const char* label;
    std::string bytes;
    std::int64_t frames;
    std::size_t size_after;
    bool changed;
  } cases[] = {
      {"sizes never written", wave(2, 16, 0, 0, 4000), 1000, 44 + 4000, true},
      {"a partial frame at the end is cut", wave(2, 16, 0, 0, 4003), 1000, 44 + 4000, true},
      {"sizes of an earlier moment", wave(2, 16, 36 + 400, 400, 4000), 1000, 44 + 4000, true},
      {"already right", wave(2, 16, 36 + 4000, 4000, 4000), 1000, 44 + 4000, false},
      {"an odd data size gets its pad byte", wave(1, 8, 0, 0, 1001), 1001, 44 + 1001 + 1, true},
      {"nothing recorded", wave(2, 16, 0, 0, 0), 0, 44, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("rec.wav");
    std::ofstream(path, std::ios::binary) << c.bytes;
    const WaveRepair repaired = repair_wave_sizes(path);
    EXPECT_TRUE(repaired.is_wave);
    EXPECT_EQ(repaired.frames, c.frames);
    EXPECT_EQ(repaired.changed, c.changed);
    const std::string after = read(path);
    ASSERT_EQ(after.size(), c.size_after);
    const std::size_t data_bytes = static_cast<std::size_t>(c.frames) * (c.bytes[22] == 1 ? 1 : 4);
    EXPECT_EQ(after.substr(4, 4), le32(static_cast<std::uint32_t>(after.size() - 8)));
    EXPECT_EQ(after.substr(40, 4), le32(static_cast<std::uint32_t>(data_bytes)));
    EXPECT_EQ(after.substr(44, data_bytes), c.bytes.substr(44, data_bytes)) << "the samples are untouched";
    if (c.frames > 0) {
      EXPECT_EQ(wave_test::run("test \"$(soxi -s " + path + ")\" = " + std::to_string(c.frames)), 0);
    }
  }
}

TEST(WaveRepair, AFileThatIsNotPcmWaveIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.file("other.wav");
  for (const std::string& bytes : {std::string("not a wave file at all"), std::string("RIFF\0\0\0\0WAVE", 12)}) {
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_FALSE(repair_wave_sizes(path).is_wave);
    EXPECT_EQ(read(path), bytes);
  }
}

}  // namespace
}  // namespace sorvin
