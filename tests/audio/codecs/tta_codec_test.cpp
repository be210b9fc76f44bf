// TrueAudio reader and writer against ffmpeg, ffprobe and python3-mutagen.
#include <sys/resource.h>

#include <csignal>

#include "audio/codecs/tta_in.h"
#include "audio/codecs/tta_library.h"
#include "audio/codecs/tta_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"
#include "audio/pipeline/audio_file_stream.h"
#include "codec_test_support.h"
#include "memory_input.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

std::string ffmpeg_format(int bits) { return bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le"; }

// What ffmpeg decodes from a file, as raw PCM of the given width.
std::vector<std::uint8_t> ffmpeg_pcm(const std::string& file, int bits, const std::string& scratch) {
  const std::string codec = bits == 8 ? "pcm_u8" : bits == 16 ? "pcm_s16le" : "pcm_s24le";
  if (!codec_test::tool_ok({"ffmpeg", "-v", "error", "-err_detect", "crccheck", "-xerror", "-y", "-i", file, "-c:a", codec,
                            "-f", ffmpeg_format(bits), scratch}))
    return {};
  return codec_test::read_file(scratch);
}

std::string ffprobe(const std::string& file, const std::string& entries) {
  return codec_test::run_tool({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file}).output;
}

struct TtaCase {
  const char* name;
  int bits;
  int channels;
  int rate;
};

class TtaRoundTrip : public ::testing::TestWithParam<TtaCase> {};

// Our files decode in ffmpeg (with its CRC checks on) and in our reader to the source's exact samples;
// ffprobe sees the format and the length.
TEST_P(TtaRoundTrip, FfmpegAndOurReaderGiveTheSourceSamples) {
  const TtaCase c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, c.bits, c.channels, 0.25, c.rate);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  TTTAOut writer;
  const std::string tta = dir.file("ours.tta");
  codec_test::convert_wav(source, writer, tta);
  EXPECT_EQ(ffmpeg_pcm(tta, c.bits, dir.file("ffmpeg.raw")), pcm);
  const std::string info = ffprobe(tta, "stream=sample_rate,channels,bits_per_raw_sample,duration_ts");
  EXPECT_NE(info.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << info;
  EXPECT_NE(info.find("channels=" + std::to_string(c.channels)), std::string::npos) << info;
  const std::size_t frames = pcm.size() / (c.bits / 8 * c.channels);
  EXPECT_NE(info.find("duration_ts=" + std::to_string(frames)), std::string::npos) << info;
  TTTAIn reader;
  reader.FileName(tta);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.BitsPerSample(), static_cast<unsigned>(c.bits));
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(c.channels));
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(pcm.size()));
  EXPECT_EQ(codec_test::read_all(reader, 10000), pcm);
}

INSTANTIATE_TEST_SUITE_P(Formats, TtaRoundTrip,
                         ::testing::Values(TtaCase{"u8_mono_8k", 8, 1, 8000}, TtaCase{"u8_stereo_22k", 8, 2, 22050},
                                           TtaCase{"s16_mono_44k", 16, 1, 44100}, TtaCase{"s16_stereo_48k", 16, 2, 48000},
                                           TtaCase{"s24_stereo_96k", 24, 2, 96000}, TtaCase{"s24_mono_192k", 24, 1, 192000},
                                           TtaCase{"s16_six_44k", 16, 6, 44100}, TtaCase{"s24_six_48k", 24, 6, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source whose length is unknown (-1) or wrong still gives a header and seek table that match the
// frames (ffmpeg refuses a table that does not).
TEST(TtaWriter, UnknownOrWrongSizeStillGivesAMatchingHeader) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 2.5, 44100);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  const auto size = static_cast<std::int64_t>(pcm.size());
  for (const std::int64_t reported : {std::int64_t(-1), size / 3, size * 4, size + 1000}) {
    SCOPED_TRACE(reported);
    codec_test::MemoryInput input(pcm, 16, 2, 44100, reported);
    TTTAOut writer;
    const std::string tta = dir.file("sized.tta");
    codec_test::convert(input, writer, tta);
    EXPECT_EQ(ffmpeg_pcm(tta, 16, dir.file("ffmpeg.raw")), pcm);
    const codec_test::ToolResult mutagen = codec_test::run_tool(
        {"/usr/bin/python3", "-c",
         "import sys, mutagen.trueaudio as t; i = t.TrueAudio(sys.argv[1]).info; print(i.sample_rate, round(i.length * i.sample_rate))",
         tta});
    EXPECT_EQ(mutagen.output, "44100 " + std::to_string(pcm.size() / 4) + "\n");
    TTTAIn reader;
    reader.FileName(tta);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.Size(), size);
    EXPECT_EQ(codec_test::read_all(reader), pcm);
  }
}

// Files made by ffmpeg's own encoder, also behind an ID3v2 tag, decode bit-exact in our reader.
TEST(TtaReader, FfmpegFilesDecodeBitExactAlsoAfterAnId3v2Tag) {
  TempDir dir;
  for (const int bits : {8, 16, 24}) {
    SCOPED_TRACE(bits);
    const std::string source = dir.file("source.wav");
    codec_test::make_wav(source, bits, 2, 1.5, 44100);
    const std::string tta = dir.file("ffmpeg.tta");
    ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", "tta", tta}));
    const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
    {
      TTTAIn reader;
      reader.FileName(tta);
      EXPECT_EQ(codec_test::read_all(reader), pcm);
    }
    TId3v2Tags tag;
    tag.SetTitle("Vor dem Tag");
    tag.SetArtist("Ärzte");
    std::vector<std::uint8_t> tagged = tag.BuildTag(false);
    const std::vector<std::uint8_t> body = codec_test::read_file(tta);
    tagged.insert(tagged.end(), body.begin(), body.end());
    codec_test::write_file(dir.file("tagged.tta"), tagged);
    TTTAIn reader;
    reader.FileName(dir.file("tagged.tta"));
    EXPECT_EQ(codec_test::read_all(reader), pcm);
    EXPECT_EQ(reader.CommonTags().Title(), "Vor dem Tag");
    EXPECT_EQ(reader.CommonTags().Artist(), "Ärzte");
  }
}

std::vector<std::uint8_t> le32s(const std::vector<std::int32_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t v : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  return bytes;
}

// The sample conversions of both directions, and what the library sees: 8- and 24-bit integers, and
// 32-bit float input as floats (i / 2^31) in the library's 8-byte elements, whose header says format 3,
// 32 bits.
TEST(TtaConversions, EightTwentyFourAndThirtyTwoBitSamples) {
  TempDir dir;
  struct Case {
    unsigned bits;
    std::vector<std::uint8_t> pcm;
    std::vector<std::int32_t> samples;  // the library's integers
    std::vector<float> floats;          // the library's floats (32-bit audio)
    std::vector<std::uint8_t> back;     // what the reader delivers
  };
  const std::vector<std::int32_t> wide = {1073741824, 0, -2147483647 - 1, 2147483647, -256, 0x7FFFFF80};
  const Case cases[] = {
      {8, {0, 128, 255}, {-128, 0, 127}, {}, {0, 128, 255}},
      {24, {0x56, 0x34, 0x92, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, {-7195562, 8388607, -8388608}, {},
       {0x56, 0x34, 0x92, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
      // 2^31 - 1 rounds to the float 1.0, which reads back as the largest sample; 0x7FFFFF80 has 24
      // significant bits and stays exact.
      {32, le32s(wide), {}, {0.5f, 0.0f, -1.0f, 1.0f, -1.0f / 8388608, 0x7FFFFF80 / 2147483648.0f},
       le32s({1073741824, 0, -2147483647 - 1, 2147483647, -256, 0x7FFFFF80})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::size_t count = c.pcm.size() / (c.bits / 8);
    codec_test::MemoryInput input(c.pcm, c.bits, 1, 8000, static_cast<std::int64_t>(c.pcm.size()));
    input.set_float_source(c.bits == 32);
    TTTAOut writer;
    const std::string tta = dir.file("conv.tta");
    codec_test::convert(input, writer, tta);
    const std::vector<std::uint8_t> file = codec_test::read_file(tta);
    EXPECT_EQ(file.at(4), c.bits == 32 ? kTTAFormatFloat : kTTAFormatPcm);
    EXPECT_EQ(file.at(8), c.bits);
    TAudioFileStream stream(tta, kReaderOpenMode);
    TTTADecoder decoder(stream);
    const std::int32_t* block = nullptr;
    ASSERT_EQ(decoder.GetBlock(block), static_cast<std::int32_t>(count));
    if (c.bits == 32) {
      const auto* floats = reinterpret_cast<const TTAFloatSample*>(block);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(floats[i].sample, c.floats[i]) << i;
    } else {
      EXPECT_EQ(std::vector<std::int32_t>(block, block + count), c.samples);
    }
    TTTAIn reader;
    reader.FileName(tta);
    EXPECT_EQ(codec_test::read_all(reader), c.back);
  }
}

// Floats beyond -1 ... 1 (written by another encoder) are held at the ends of the 32-bit range.
TEST(TtaReader, FloatsBeyondTheRangeAreHeldAtItsEnds) {
  TempDir dir;
  const std::string tta = dir.file("loud.tta");
  {
    TAudioFileStream stream(tta, 0xFF00);
    TTTAEncoder encoder(stream, false, kTTAFormatFloat, 1, 32, 8000, 4);
    const TTAFloatSample loud[] = {{2.5f, 0}, {-1.5f, 0}, {1.0f, 0}, {-0.25f, 0}};
    encoder.CompressBlock(reinterpret_cast<const std::int32_t*>(loud), 4);
    encoder.Finish();
  }
  TTTAIn reader;
  reader.FileName(tta);
  EXPECT_EQ(codec_test::read_all(reader), le32s({2147483647, -2147483647 - 1, 2147483647, -536870912}));
}

// A request of 10,000 bytes answered by a block of 18,432 bytes (4,608 frames of 16-bit stereo at
// 4,410 Hz) delivers 10,000 and keeps 8,432 for the next request, which receives those first.
TEST(TtaReader, SplitsBlocksAcrossRequests) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 9216.0 / 4410, 4410);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  ASSERT_EQ(pcm.size(), 36864u);
  TTTAOut writer;
  const std::string tta = dir.file("split.tta");
  codec_test::convert_wav(source, writer, tta);
  TTTAIn reader;
  reader.FileName(tta);
  reader.Init();
  std::vector<std::uint32_t> counts;
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 6; ++i) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 10000;
    reader.GetData(data, bytes);
    counts.push_back(data == nullptr ? 0 : bytes);
    if (data != nullptr) got.insert(got.end(), data, data + bytes);
  }
  // The reader cannot seek: not seekable while open, seekable again once closed.
  EXPECT_FALSE(reader.Seekable());
  EXPECT_FALSE(reader.Seek(10));
  reader.Flush();
  EXPECT_TRUE(reader.Seekable());
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{10000, 10000, 10000, 6864, 0, 0}));
  EXPECT_EQ(got, pcm);
}

// Tags: ID3v2 first and ID3v1 last in our files, as mutagen reads them.
TEST(TtaWriter, WritesId3v2FirstAndId3v1Last) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.2);
  TTTAOut writer;
  ASSERT_TRUE(writer.set_property("tag.Title", "Schöne Grüße"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "Sorvin"));
  ASSERT_TRUE(writer.set_property("tag.Year", "2024"));
  const std::string tta = dir.file("tagged.tta");
  codec_test::convert_wav(source, writer, tta);
  const std::vector<std::uint8_t> bytes = codec_test::read_file(tta);
  ASSERT_GT(bytes.size(), 256u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
  const codec_test::ToolResult mutagen = codec_test::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen.trueaudio as t, mutagen.id3 as i; f = t.TrueAudio(sys.argv[1]); "
       "print(f.info.sample_rate, f.info.length > 0.19, f['TIT2'], f['TPE1']); "
       "print(i.ID3(sys.argv[1]).version)",
       tta});
  EXPECT_EQ(mutagen.status, 0) << mutagen.output;
  EXPECT_NE(mutagen.output.find("44100 True Schöne Grüße Sorvin"), std::string::npos) << mutagen.output;
  EXPECT_EQ(ffmpeg_pcm(tta, 16, dir.file("ffmpeg.raw")), codec_test::wave_pcm(source));
  TTTAIn reader;
  reader.FileName(tta);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Title(), "Schöne Grüße");
  EXPECT_EQ(reader.GetId3v1Tags().Year(), 2024);
}

TEST(TtaWriter, RefusesWhatItCannotWriteWithoutLeavingAFile) {
  TempDir dir;
  {
    codec_test::MemoryInput empty({}, 16, 2, 44100, 0);
    TTTAOut writer;
    EXPECT_THROW(codec_test::convert(empty, writer, dir.file("empty.tta")), EAudioException);
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.tta")));
  }
  {
    const std::string kept = dir.file("kept.tta");
    codec_test::write_file(kept, {1, 2, 3});
    const std::string source16 = dir.file("source16.wav");
    codec_test::make_wav(source16, 16, 2, 0.1);
    TTTAOut writer;
    writer.SetFileMode(TFileOutputMode::foAppend);
    EXPECT_THROW(codec_test::convert_wav(source16, writer, kept), EAudioException);
    EXPECT_EQ(codec_test::read_file(kept), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// A damaged frame is left out and the frames after it are the source's own samples, at their place in the
// stream; the damage is recorded with the frame's first sample. A damaged header makes the file invalid.
TEST(TtaReader, AfterADamagedFrameDecodingGoesOnWithTheNext) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 2.5);  // three frames of 46,080 samples, the last one short
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  TTTAOut writer;
  const std::string tta = dir.file("good.tta");
  codec_test::convert_wav(source, writer, tta);
  const std::vector<std::uint8_t> good = codec_test::read_file(tta);
  std::vector<std::uint8_t> flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;  // in the second frame
  codec_test::write_file(dir.file("flipped.tta"), flipped);
  TTTAIn reader;
  reader.FileName(dir.file("flipped.tta"));
  const std::vector<std::uint8_t> delivered = codec_test::read_all(reader);
  EXPECT_EQ(reader.Damage(),
            "Unable to get data block from TrueAudio-file! Error: \"bad CRC in frame 1\": flipped.tta is damaged at sample "
            "46080");
  const std::size_t frame = 46080 * 4;
  std::vector<std::uint8_t> expected(pcm.begin(), pcm.begin() + frame);
  expected.insert(expected.end(), pcm.begin() + 2 * frame, pcm.end());
  EXPECT_TRUE(delivered == expected);

  std::vector<std::uint8_t> header = good;
  header[12] ^= 1;
  codec_test::write_file(dir.file("header.tta"), header);
  TTTAIn damaged_header;
  damaged_header.FileName(dir.file("header.tta"));
  EXPECT_FALSE(damaged_header.Valid());
}

// In a child process: a run under a 20,000-byte file size limit; 3 when it raised the compress error.
[[noreturn]] void encode_with_file_size_limit(const std::string& source, const std::string& target) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{20000, 20000};
  setrlimit(RLIMIT_FSIZE, &limit);
  TTTAOut writer;
  try {
    codec_test::convert_wav(source, writer, target);
  } catch (const std::exception& error) {
    std::exit(std::string(error.what()).rfind("Unable to compress block to TrueAudio-file!", 0) == 0 ? 3 : 4);
  }
  std::exit(5);
}

TEST(TtaWriterDeathTest, FullDiskIsAnErrorAndLeavesNoCompleteFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 2.0);
  const std::string target = dir.file("limited.tta");
  EXPECT_EXIT(encode_with_file_size_limit(source, target), ::testing::ExitedWithCode(3), "");
  const std::vector<std::uint8_t> left = codec_test::read_file(target);
  EXPECT_TRUE(left.size() < 4 || std::string(left.begin(), left.begin() + 4) != "TTA1");
}

}  // namespace
}  // namespace sorvin
