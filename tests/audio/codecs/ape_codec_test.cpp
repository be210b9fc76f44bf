// Monkey's Audio reader and writer against ffmpeg, ffprobe and python3-mutagen.
#include <sys/resource.h>

#include <csignal>

#include "audio/codecs/mac_in.h"
#include "audio/codecs/mac_library.h"
#include "audio/codecs/mac_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/apev2_tags.h"
#include "audio/tags/common_tags.h"
#include "codec_test_support.h"
#include "memory_input.h"
#include "platform/media/ape_format.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// Decodes `file` with ffmpeg into raw PCM at `scratch` and returns those bytes. `-err_detect
// crccheck` with `-xerror` makes ffmpeg stop on a frame CRC mismatch, and any failure returns an
// empty vector, so a damaged file never equals the source PCM. 8 bits gives unsigned samples, 16
// gives signed little-endian, and any other width gives 24-bit signed little-endian.
std::vector<std::uint8_t> ffmpeg_pcm(const std::string& file, int bits, const std::string& scratch) {
  const std::string codec = bits == 8 ? "pcm_u8" : bits == 16 ? "pcm_s16le" : "pcm_s24le";
  const std::string format = bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le";
  if (!codec_test::tool_ok({"ffmpeg", "-v", "error", "-err_detect", "crccheck", "-xerror", "-y", "-i", file, "-c:a", codec,
                            "-f", format, scratch}))
    return {};
  return codec_test::read_file(scratch);
}

// One round-trip row: `name` becomes the test-name suffix, and `level` is passed to
// `SetCompressionLevel` and expected back from the reader.
struct ApeCase {
  const char* name;
  int bits;
  int channels;
  int rate;
  int level;
};

class ApeRoundTrip : public ::testing::TestWithParam<ApeCase> {};

// Our files decode in ffmpeg (CRC checks on) and in our reader to the source's exact samples; ffprobe and
// mutagen give rate, channels, bits and length.
TEST_P(ApeRoundTrip, FfmpegAndOurReaderGiveTheSourceSamples) {
  const ApeCase c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, c.bits, c.channels, 0.7, c.rate);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  // Bytes per frame are bits / 8 × channels, so 16-bit stereo has 4-byte frames and 8-bit mono has
  // 1-byte frames.
  const std::size_t frames = pcm.size() / (c.bits / 8 * c.channels);
  TMACOut writer;
  writer.SetCompressionLevel(c.level);
  const std::string ape = dir.file("ours.ape");
  codec_test::convert_wav(source, writer, ape);
  EXPECT_EQ(ffmpeg_pcm(ape, c.bits, dir.file("ffmpeg.raw")), pcm);
  const codec_test::ToolResult mutagen = codec_test::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen.monkeysaudio as m; i = m.MonkeysAudio(sys.argv[1]).info; "
       "print(i.sample_rate, i.channels, i.bits_per_sample, round(i.length * i.sample_rate))",
       ape});
  EXPECT_EQ(mutagen.output, std::to_string(c.rate) + " " + std::to_string(c.channels) + " " + std::to_string(c.bits) +
                                " " + std::to_string(frames) + "\n");
  TMACIn reader;
  reader.FileName(ape);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.BitsPerSample(), static_cast<unsigned>(c.bits));
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(c.channels));
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
  // Size is the decoded PCM in bytes, not the compressed file size.
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(pcm.size()));
  // GetInfo(1001) must return the level the writer was given, so the level is stored in the file
  // and read back.
  EXPECT_EQ(reader.GetInfo(1001), c.level);
  EXPECT_EQ(codec_test::read_all(reader, 10000), pcm);
}

// The rows cover 8, 16 and 24 bits, mono and stereo, rates from 8,000 to 192,000, and every level
// from 1000 to 5000.
INSTANTIATE_TEST_SUITE_P(
    Formats, ApeRoundTrip,
    ::testing::Values(ApeCase{"s16_stereo_l1000", 16, 2, 44100, 1000}, ApeCase{"s16_stereo_l2000", 16, 2, 44100, 2000},
                      ApeCase{"s16_stereo_l3000", 16, 2, 44100, 3000}, ApeCase{"s16_stereo_l4000", 16, 2, 44100, 4000},
                      ApeCase{"s16_stereo_l5000", 16, 2, 44100, 5000}, ApeCase{"s16_mono_l2000_8k", 16, 1, 8000, 2000},
                      ApeCase{"u8_mono_l1000_22k", 8, 1, 22050, 1000}, ApeCase{"u8_stereo_l3000_48k", 8, 2, 48000, 3000},
                      ApeCase{"s24_stereo_l2000_96k", 24, 2, 96000, 2000}, ApeCase{"s24_mono_l5000_192k", 24, 1, 192000, 5000},
                      ApeCase{"s24_stereo_l4000_48k", 24, 2, 48000, 4000}, ApeCase{"s24_stereo_l5000_44k", 24, 2, 44100, 5000},
                      ApeCase{"s24_stereo_l5000_96k", 24, 2, 96000, 5000}, ApeCase{"s24_stereo_l3000_44k", 24, 2, 44100, 3000},
                      ApeCase{"u8_stereo_l5000_44k", 8, 2, 44100, 5000}, ApeCase{"s16_mono_l4000_32k", 16, 1, 32000, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

// A source of unknown (-1) or wrong length still gives a header and seek table that match the frames.
TEST(ApeWriter, UnknownOrWrongSizeStillGivesAMatchingHeader) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 4.0, 44100);  // more than two frames of 73,728 blocks
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  const auto size = static_cast<std::int64_t>(pcm.size());
  // The reported sizes are unknown (-1), a third of the real size, and four times the real size.
  // The header must follow the frames actually written, not the figure the input reports.
  for (const std::int64_t reported : {std::int64_t(-1), size / 3, size * 4}) {
    SCOPED_TRACE(reported);
    codec_test::MemoryInput input(pcm, 16, 2, 44100, reported);
    TMACOut writer;
    const std::string ape = dir.file("sized.ape");
    codec_test::convert(input, writer, ape);
    EXPECT_EQ(ffmpeg_pcm(ape, 16, dir.file("ffmpeg.raw")), pcm);
    const codec_test::ToolResult mutagen = codec_test::run_tool(
        {"/usr/bin/python3", "-c",
         "import sys, mutagen.monkeysaudio as m; i = m.MonkeysAudio(sys.argv[1]).info; "
         "print(i.sample_rate, i.channels, i.bits_per_sample, round(i.length * i.sample_rate))",
         ape});
    // 16-bit stereo has 4 bytes per frame, so pcm.size() / 4 is the frame count mutagen must
    // report.
    EXPECT_EQ(mutagen.output, "44100 2 16 " + std::to_string(pcm.size() / 4) + "\n");
    TMACIn reader;
    reader.FileName(ape);
    ASSERT_TRUE(reader.Valid());
    // The reader's Size matches the real PCM whatever size the input reported.
    EXPECT_EQ(reader.Size(), size);
    EXPECT_EQ(codec_test::read_all(reader), pcm);
  }
}

// The buffer sizes: the writer asks for 65,536-byte blocks of 16-bit stereo and 65,532 of 24-bit stereo;
// the reader fills 8,192 (8,190) bytes and a request of 1,001 bytes of 16-bit stereo delivers 1,000.
TEST(ApeBuffers, WriterBlocksAndReaderBuffer) {
  TempDir dir;
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const std::string source = dir.file("source.wav");
    codec_test::make_wav(source, bits, 2, 1.0, 44100);
    const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
    codec_test::MemoryInput input(pcm, static_cast<unsigned>(bits), 2, 44100, static_cast<std::int64_t>(pcm.size()));
    TMACOut writer;
    const std::string ape = dir.file("buffers.ape");
    codec_test::convert(input, writer, ape);
    ASSERT_FALSE(input.requests.empty());
    // The first request is a whole number of frames at most 65,536 bytes. For 24-bit stereo
    // (6-byte frames), 65,536 / 6 = 10,922.67, which rounds down to 10,922 × 6 = 65,532.
    EXPECT_EQ(input.requests.front(), bits == 16 ? 65536u : 65532u);
    TMACIn reader;
    reader.FileName(ape);
    // Init must come after FileName and before GetData, and Flush ends the read.
    reader.Init();
    std::uint8_t* data = nullptr;
    // The request of 65,536 is larger than the reader's buffer, so `bytes` comes back cut to the
    // buffer: 8,192 for 16-bit, or 1,365 × 6 = 8,190 for 24-bit.
    std::uint32_t bytes = 65536;
    reader.GetData(data, bytes);
    EXPECT_EQ(bytes, bits == 16 ? 8192u : 8190u);
    if (bits == 16) {
      // 1,001 is not a multiple of the 4-byte frame, so the reader delivers whole frames only: 250
      // × 4 = 1,000.
      bytes = 1001;
      reader.GetData(data, bytes);
      EXPECT_EQ(bytes, 1000u);
    }
    reader.Flush();
  }
}

// A seek to block n delivers block n (and says so); Size is the PCM data, TotalTime truncates.
TEST(ApeReader, SeekLandsOnTheBlock) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 3.5, 44100);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  TMACOut writer;
  const std::string ape = dir.file("seek.ape");
  codec_test::convert_wav(source, writer, ape);
  TMACIn reader;
  reader.FileName(ape);
  // 3.5 s at 44,100 Hz is 154,350 blocks, and TotalTime reports whole seconds, so it gives 3.
  EXPECT_EQ(reader.TotalTime(), 3u);
  reader.Init();
  // The blocks are visited out of order so that seeks go both forward and backward. 73,728 is
  // exactly one frame's worth of blocks, and every target plus the 1,000 blocks read stays below
  // 154,350.
  for (const std::int64_t block : {std::int64_t(100000), std::int64_t(12345), std::int64_t(73728), std::int64_t(0)}) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(reader.Seek(block));
    const std::vector<std::uint8_t> got = codec_test::read_some(reader, 4000);
    ASSERT_EQ(got.size(), 4000u);
    // One block of 16-bit stereo is 4 bytes, so block n starts at byte n × 4 of the source PCM.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin() + block * 4));
  }
  // 10,000,000 blocks lies past the end of the stream, so Seek must refuse it.
  EXPECT_FALSE(reader.Seek(10'000'000));
  reader.Flush();
}

TEST(ApeFormat, LevelsLengthsAndTexts) {
  TMACOut writer;
  // 1000, 2000, ... 5000 are stored; any other level stores 2000, which the writer says (the window-and-tool
  // table in codec_format_table_test.cpp).
  for (const auto& [level, stored] : std::vector<std::pair<std::int64_t, int>>{
           {3500, 2000}, {5000, 5000}, {1000, 1000}, {0, 2000}, {-1000, 2000}, {5000000000, 2000}}) {
    writer.SetCompressionLevel(level);
    EXPECT_EQ(writer.CompressionLevel(), stored) << level;
    // A note is expected exactly when the level was changed on storing.
    EXPECT_EQ(writer.SettingsNote().empty(), level == stored) << level;
  }
  // set_property parses the text, accepts a level that gets mapped, and throws on text that is not
  // a number.
  EXPECT_TRUE(writer.set_property("CompressionLevel", "3500"));
  EXPECT_EQ(writer.CompressionLevel(), 2000);
  EXPECT_THROW(writer.set_property("CompressionLevel", "high"), EAudioException);
  EXPECT_TRUE(writer.set_property("CompressionLevel", "4000"));
  EXPECT_EQ(writer.CompressionLevel(), 4000);
  // The expected 3,599,999 is (total_frames − 1) full frames plus the last one: 3 × 1,000,000 +
  // 599,999. Dividing by the rate of 1,000 truncates to 3,599.
  media::ApeHeader header;
  header.sample_rate = 1000;
  header.blocks_per_frame = 1'000'000;
  header.total_frames = 4;
  header.final_frame_blocks = 599'999;
  header.channels = 2;
  header.bits = 16;
  EXPECT_EQ(media::ape_get_info(header, 1017), 3'599'999);
  EXPECT_EQ(media::ape_get_info(header, 1017) / 1000, 3599);
  EXPECT_EQ(macErrorExplanation(1009), "invalid checksum");
  // A code with no explanation is reported as "undefined" with its number.
  EXPECT_EQ(macErrorExplanation(77), "undefined (77)");
  EXPECT_STREQ(EAPEException(1005).what(), "MACDll error: input file unsupported bit depth");
}

TEST(ApeWriter, Apev2TagsInUtf8) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.3);
  TMACOut writer;
  // The title holds non-ASCII letters, so mutagen printing them unchanged shows the APEv2 item is
  // UTF-8.
  ASSERT_TRUE(writer.set_property("tag.Title", "Schöne Grüße"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "Sorvin"));
  const std::string ape = dir.file("tags.ape");
  codec_test::convert_wav(source, writer, ape);
  const codec_test::ToolResult mutagen = codec_test::run_tool(
      {"/usr/bin/python3", "-c", "import sys, mutagen.monkeysaudio as m; f = m.MonkeysAudio(sys.argv[1]); print(f['Title'], f['Artist'])",
       ape});
  EXPECT_EQ(mutagen.output, "Schöne Grüße Sorvin\n");
  EXPECT_EQ(ffmpeg_pcm(ape, 16, dir.file("ffmpeg.raw")), codec_test::wave_pcm(source));
  TMACIn reader;
  reader.FileName(ape);
  ASSERT_TRUE(reader.Valid());
  // The title is read back through both the common tag view and the APEv2 view.
  EXPECT_EQ(reader.CommonTags().Title(), "Schöne Grüße");
  EXPECT_EQ(reader.GetAPEv2Tags().Artist(), "Sorvin");
}

TEST(ApeWriter, RefusesWhatItCannotWriteWithoutLeavingAFile) {
  TempDir dir;
  struct Case {
    const char* name;
    int bits;
    int channels;
    const char* text;
  };
  // 32-bit samples and six channels must both be refused when compression starts. The message is
  // the fixed prefix followed by the library's explanation.
  for (const Case& c : {Case{"deep", 32, 2, "input file unsupported bit depth"}, Case{"six", 16, 6, "input file unsupported channel count"}}) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file(std::string(c.name) + ".wav");
    codec_test::make_wav(source, c.bits, c.channels, 0.1);
    TMACOut writer;
    const std::string ape = dir.file(std::string(c.name) + ".ape");
    try {
      codec_test::convert_wav(source, writer, ape);
      ADD_FAILURE() << "accepted";
    } catch (const EAudioException& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Error starting APECompress.\r\n") + c.text);
    }
    // A refused run must not leave a target file behind.
    EXPECT_FALSE(std::filesystem::exists(ape));
  }
  // An input with no samples at all must also throw and leave no file.
  codec_test::MemoryInput empty({}, 16, 2, 44100, 0);
  TMACOut writer;
  EXPECT_THROW(codec_test::convert(empty, writer, dir.file("empty.ape")), EAudioException);
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.ape")));
}

// A frame whose CRC fails is left out and the frames after it are the source's own samples at their place
// in the stream; the damage is recorded where the frame began. A file cut inside a frame delivers the
// source's samples up to the cut.
TEST(ApeReader, DamagedFramesAreLeftOutAndACutFileDeliversWhatItHolds) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 5.0);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  TMACOut writer;
  const std::string ape = dir.file("good.ape");
  codec_test::convert_wav(source, writer, ape);
  std::vector<std::uint8_t> flipped = codec_test::read_file(ape);
  // Flips one bit in the byte halfway through the file, so that it lands inside frame data.
  flipped[flipped.size() / 2] ^= 0x10;
  codec_test::write_file(dir.file("flipped.ape"), flipped);
  TMACIn reader;
  reader.FileName(dir.file("flipped.ape"));
  // One frame of 16-bit stereo is blocks per frame × 4 bytes.
  const std::size_t frame_bytes = static_cast<std::size_t>(reader.GetInfo(1008)) * 4;  // blocks per frame
  const std::vector<std::uint8_t> delivered = codec_test::read_all(reader);
  const std::string prefix = "MACDll error: invalid checksum: flipped.ape is damaged at sample ";
  const std::string damage = reader.Damage();
  ASSERT_EQ(damage.rfind(prefix, 0), 0u) << damage;
  // The damage text ends with the sample index where the bad frame began. Multiplying by 4 gives
  // its byte offset in the PCM.
  const std::size_t at = std::stoul(damage.substr(prefix.size())) * 4;
  // The offset must fall on a frame boundary, which shows the whole frame was dropped rather than
  // part of it.
  ASSERT_EQ(at % frame_bytes, 0u);
  // Expected output is the source with exactly one frame's bytes removed at `at`. Later frames
  // keep their own samples, so nothing after the gap is shifted or changed.
  std::vector<std::uint8_t> expected(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(at));
  expected.insert(expected.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes), pcm.end());
  EXPECT_TRUE(delivered == expected);

  std::vector<std::uint8_t> cut = codec_test::read_file(ape);
  // Keeps the first 90% of the file, which cuts through a frame.
  cut.resize(cut.size() * 9 / 10);
  codec_test::write_file(dir.file("cut.ape"), cut);
  TMACIn cut_reader;
  cut_reader.FileName(dir.file("cut.ape"));
  const std::vector<std::uint8_t> held = codec_test::read_all(cut_reader);
  // More than half the source must come out, and it must be an exact prefix of the source PCM.
  ASSERT_GT(held.size(), pcm.size() / 2);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), pcm.begin()));
  // The counts in the message are samples: bytes / 4 for 16-bit stereo.
  EXPECT_EQ(cut_reader.Damage(), "cut.ape ends early: " + std::to_string(held.size() / 4) + " of " +
                                     std::to_string(pcm.size() / 4) + " samples");
}

// In a child process: a run under a 30,000-byte file size limit; 3 when it raised the write error.
[[noreturn]] void encode_with_file_size_limit(const std::string& source, const std::string& target) {
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
  // process, so the writer's error path runs.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{30000, 30000};
  setrlimit(RLIMIT_FSIZE, &limit);
  TMACOut writer;
  try {
    codec_test::convert_wav(source, writer, target);
  } catch (const EAudioException& error) {
    std::exit(std::string(error.what()).rfind("APECompress.UnlockBuffer Error: 1001", 0) == 0 ? 3 : 4);
  }
  std::exit(5);
}

TEST(ApeWriterDeathTest, FullDiskIsAnErrorAndLeavesNoCompleteFile) {
  // The threadsafe style re-runs the test binary for the child, so the child starts clean before
  // it sets its file size limit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 4.0);
  const std::string target = dir.file("limited.ape");
  EXPECT_EXIT(encode_with_file_size_limit(source, target), ::testing::ExitedWithCode(3), "");
  const std::vector<std::uint8_t> left = codec_test::read_file(target);
  // Whatever is left must not begin with the "MAC " magic, so no file that looks complete remains.
  EXPECT_TRUE(left.size() < 4 || std::string(left.begin(), left.begin() + 4) != "MAC ");
}

}  // namespace
}  // namespace sorvin
