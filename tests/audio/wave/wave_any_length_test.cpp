// TWaveOut with AnyLength (the player's own decoded file): an input past what the RIFF sizes hold is written
// whole, its sizes the placeholder, and read back to its end by our reader and by ffprobe; a short input gets
// its real sizes as ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "support/command_output.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::le32_at;
using wave_test::TempDir;

// A sparse 16-bit mono WAV of `bytes` bytes of audio at `rate`, its sizes the placeholder a pipe's writer leaves.
std::string sparse_wav(const TempDir& dir, const std::string& name, int rate, std::uint64_t bytes) {
  std::string header = testing::pcm_wav_header(0xFFFFFFFFu, 1, rate, 16);
  header.replace(4, 4, 4, '\xFF');  // the RIFF size
  const std::string path = dir.file(name);
  testing::write_text(path, header);
  std::filesystem::resize_file(path, header.size() + bytes);
  return path;
}

class WaveAnyLength : public ::testing::Test {
 protected:
  // Writes `source` whole into decoded.wav with AnyLength; the run's ExceptionMessage is empty.
  std::string decode_any_length(TWaveIn& source) {
    TWaveOut writer;
    writer.AnyLength(true);
    const std::string decoded = dir.file("decoded.wav");
    writer.FileName(decoded);
    writer.SetInput(&source);
    EXPECT_EQ(wave_test::run_output(writer, main), "");
    return decoded;
  }

  TempDir dir;
  wave_test::MainLoop main;
};

// Three hours and twenty minutes of 192 kHz mono: 4,608,000,000 bytes, more than a WAV file's sizes say.
TEST_F(WaveAnyLength, AnInputPastTheRiffSizesIsWrittenWholeAndReadToItsEnd) {
  // 4.6 GB through the disk is a bench's load, not a unit test's: run it with SORVIN_LARGE_FILES=1
  // (bench/README.md). The position handling past 4 GiB is covered on a sparse file by the route tests.
  if (std::getenv("SORVIN_LARGE_FILES") == nullptr) GTEST_SKIP() << "set SORVIN_LARGE_FILES=1 to write 4.6 GB";
  SORVIN_REQUIRE_TOOL("ffprobe");
  constexpr std::uint64_t kBytes = 4'608'000'000ull;
  if (std::filesystem::space(dir.file("")).available < kBytes + (std::uint64_t(2) << 30))
    GTEST_SKIP() << "needs 7 GiB of free disk space beside " << dir.file("");
  TWaveIn source;
  source.FileName(sparse_wav(dir, "long.wav", 192000, kBytes));
  ASSERT_TRUE(source.Valid());
  ASSERT_EQ(source.Size(), static_cast<std::int64_t>(kBytes));
  const std::string decoded = decode_any_length(source);
  EXPECT_EQ(std::filesystem::file_size(decoded), 44 + kBytes);
  std::vector<std::uint8_t> header(44);
  std::ifstream(decoded, std::ios::binary).read(reinterpret_cast<char*>(header.data()), 44);
  EXPECT_EQ(le32_at(header, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32_at(header, 40), 0xFFFFFFFFu);
  EXPECT_EQ(sorvin::testing::capture_output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + decoded),
            "2304000000");
  TWaveIn back;
  back.FileName(decoded);
  ASSERT_TRUE(back.Valid());
  EXPECT_EQ(back.TotalSamples(), 2'304'000'000);
  EXPECT_EQ(back.TotalTime(), 12000u);
  std::filesystem::remove(decoded);
}

TEST_F(WaveAnyLength, AShortInputGetsItsRealSizes) {
  TWaveIn source;
  source.FileName(sparse_wav(dir, "short.wav", 44100, 88200));
  const auto file = wave_test::read_file(decode_any_length(source));
  ASSERT_EQ(file.size(), 44u + 88200);
  EXPECT_EQ(le32_at(file, 4), file.size() - 8);
  EXPECT_EQ(le32_at(file, 40), 88200u);
}

}  // namespace
}  // namespace sorvin
