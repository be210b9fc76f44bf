// Making the header of a WAV file left by a program that died say what the file holds: the sizes of the
// header the recorder starts with (0), a partial frame at the end, an odd data size's pad byte, IMA ADPCM
// blocks an append added, and files that are not PCM WAV; the notes of files written in place, mended by
// the next program to hold their folder, with the chunks a killed append had taken off. sox reads the
// result.
#include "audio/wave/wave_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/wave/wave_write_note.h"
#include "support/command_output.h"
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
    const WaveRepair again = repair_wave_sizes(path);
    EXPECT_FALSE(again.changed) << "a mended file is left as it is";
    EXPECT_EQ(again.frames, c.frames);
    EXPECT_EQ(read(path), after);
  }
}

// An append to an IMA ADPCM file killed after 3 blocks and part of a fourth: whole blocks are kept and
// the "fact" count says their frames; the blocks that were there are untouched.
TEST(WaveRepair, IMAAdpcmKeepsItsWholeBlocks) {
  TempDir dir;
  const std::string path = dir.file("ima.wav");
  ASSERT_EQ(wave_test::run("sox -n -r 8000 -c 1 -e ima-adpcm " + path + " synth 1 sine 440"), 0);
  const std::string before = read(path);
  ASSERT_EQ(before.substr(40, 4), "fact");  // sox: block align 256, 505 frames a block, 16 blocks
  const std::string blocks = before.substr(60, 3 * 256 + 100);
  std::ofstream(path, std::ios::binary | std::ios::app) << blocks;
  const WaveRepair repaired = repair_wave_sizes(path);
  EXPECT_TRUE(repaired.is_wave);
  EXPECT_TRUE(repaired.changed);
  EXPECT_EQ(repaired.frames, 19 * 505);
  EXPECT_EQ(repaired.sample_rate, 8000u);
  const std::string after = read(path);
  ASSERT_EQ(after.size(), 60u + 19 * 256);
  EXPECT_EQ(after.substr(4, 4), le32(static_cast<std::uint32_t>(after.size() - 8)));
  EXPECT_EQ(after.substr(48, 4), le32(19 * 505));
  EXPECT_EQ(after.substr(56, 4), le32(19 * 256));
  EXPECT_EQ(after.substr(60, before.size() - 60), before.substr(60));
  EXPECT_EQ(sorvin::testing::capture_output("soxi -s " + path), std::to_string(19 * 505));
}

// The notes of a recording and of an append that were killed: the next holder of the folder mends both
// files and removes the notes; a noted file that is gone, a link, or not WAV is left alone and not
// reported; a WAV file nobody noted is not touched.
TEST(WaveRepair, NotedFilesAreMendedOnceAndNothingElse) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("records"));
  const std::string records = dir.file("records") + "/";
  const std::string recording = dir.file("take.wav");
  const std::string appended = dir.file("album.wav");
  const std::string other = dir.file("other.wav");
  const std::string text = dir.file("notes.txt");
  std::ofstream(recording, std::ios::binary) << wave(2, 16, 36, 0, 4000 * 4);
  std::ofstream(appended, std::ios::binary) << wave(1, 8, 36 + 100, 100, 1000);
  std::ofstream(other, std::ios::binary) << wave(2, 16, 36, 0, 400);
  std::ofstream(text) << "not a wave file";
  std::filesystem::create_symlink(other, dir.file("link.wav"));
  std::vector<JobRecord> notes;  // left as a killed job leaves them
  for (const std::string& kept : {recording, appended, text, dir.file("gone.wav"), dir.file("link.wav")}) {
    notes.push_back(note_wave_write(records, kept, kept == appended ? WaveWrite::Append : WaveWrite::Recording));
  }
  const std::string other_before = read(other);
  std::vector<MendedWave> mended = mend_noted_waves(records);
  std::sort(mended.begin(), mended.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  ASSERT_EQ(mended.size(), 2u);
  EXPECT_EQ(mended[0].path, appended);
  EXPECT_EQ(mended[0].kind, WaveWrite::Append);
  EXPECT_EQ(mended[0].frames, 1000);
  EXPECT_EQ(mended[1].path, recording);
  EXPECT_EQ(mended[1].kind, WaveWrite::Recording);
  EXPECT_EQ(mended[1].frames, 4000);
  EXPECT_DOUBLE_EQ(mended[1].seconds(), 4000.0 / 44100);
  EXPECT_EQ(read(recording).substr(40, 4), le32(4000 * 4));
  EXPECT_EQ(read(appended).substr(40, 4), le32(1000));
  EXPECT_EQ(read(other), other_before);
  EXPECT_EQ(read(text), "not a wave file");
  EXPECT_TRUE(std::filesystem::is_empty(records));
  EXPECT_TRUE(mend_noted_waves(records).empty()) << "told once";
}

// An append takes the chunks behind the audio (here a LIST chunk) off its file while the audio grows and
// keeps them beside its note; killed at any point, the mend leaves the whole frames present with the
// chunks behind them. Chunks the file still holds behind a data size that is its own stay chunks.
TEST(WaveRepair, AKilledAppendKeepsTheChunksBehindItsWholeFrames) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("records"));
  const std::string records = dir.file("records") + "/";
  const std::string list = "LIST" + le32(18) + "INFOISFT" + le32(5) + "sorvn" + std::string(1, '\0');
  const std::uint32_t chunks = static_cast<std::uint32_t>(list.size());
  const struct {
    const char* label;
    std::string killed;  // the file as the kill left it
    bool kept;           // the append had kept the chunks beside its note
    std::string mended;
    std::int64_t frames;
  } cases[] = {
      {"killed while the audio grew", wave(2, 16, 36 + 400 + chunks, 400, 4003), true,
       wave(2, 16, 36 + 4000 + chunks, 4000, 4000) + list, 1000},
      {"killed before audio was added", wave(2, 16, 36 + 400 + chunks, 400, 400), true,
       wave(2, 16, 36 + 400 + chunks, 400, 400) + list, 100},
      {"killed while the chunks went back", wave(2, 16, 36 + 400 + chunks, 4000, 4000) + list.substr(0, 5), true,
       wave(2, 16, 36 + 4000 + chunks, 4000, 4000) + list, 1000},
      {"killed once the file was whole", wave(2, 16, 36 + 4000 + chunks, 4000, 4000) + list, true,
       wave(2, 16, 36 + 4000 + chunks, 4000, 4000) + list, 1000},
      {"killed before the chunks were taken off", wave(2, 16, 36 + 400 + chunks, 400, 400) + list, false,
       wave(2, 16, 36 + 400 + chunks, 400, 400) + list, 100},
      {"an odd data size, its pad byte before the chunks", wave(1, 8, 36 + 102 + chunks, 101, 1001), true,
       wave(1, 8, 36 + 1002 + chunks, 1001, 1001) + std::string(1, '\0') + list, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("album.wav");
    std::ofstream(path, std::ios::binary) << c.killed;
    WaveAppendNote note = WaveAppendNote::create(records, path);  // left as a killed append leaves it
    if (c.kept) note.keep_trailing_chunks(std::vector<std::uint8_t>(list.begin(), list.end()));
    const std::vector<MendedWave> mended = mend_noted_waves(records);
    ASSERT_EQ(mended.size(), 1u);
    EXPECT_EQ(mended[0].frames, c.frames);
    EXPECT_EQ(read(path), c.mended);
    EXPECT_EQ(sorvin::testing::capture_output("soxi -s " + path), std::to_string(c.frames));
    EXPECT_TRUE(std::filesystem::is_empty(records));
  }
}

TEST(WaveRepair, AFileThatIsNotPcmWaveIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.file("other.wav");
  // The last: a WAV file behind other bytes, whose RIFF size is not where the writers put it.
  for (const std::string& bytes : {std::string("not a wave file at all"), std::string("RIFF\0\0\0\0WAVE", 12),
                                   "junk" + wave(2, 16, 0, 0, 400)}) {
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_FALSE(repair_wave_sizes(path).is_wave);
    EXPECT_EQ(read(path), bytes);
  }
}

}  // namespace
}  // namespace sorvin
