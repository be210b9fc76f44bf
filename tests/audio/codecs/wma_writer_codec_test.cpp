// Windows Media writer against ffprobe and ffmpeg, and its configuration choice.
#include "audio/codecs/wma_in.h"
#include "audio/codecs/wma_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/wave/wave_in.h"
#include "codec_test_support.h"
#include "platform/media/windows_media_writer.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

std::string probe(const std::string& file) {
  return codec_test::run_tool({"ffprobe", "-v", "error", "-show_entries",
                               "stream=codec_name,sample_rate,channels,bit_rate,start_time,duration:format_tags",
                               "-of", "default=nw=1", file})
      .output;
}

double probed(const std::string& info, const std::string& key) {
  const std::size_t at = info.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::atof(info.c_str() + at + key.size() + 1);
}

struct WmaOutCase {
  const char* name;
  int channels;
  int rate;
  std::uint32_t desired;
  int expected_rate;
  int expected_bitrate;
};

class WmaWriter : public ::testing::TestWithParam<WmaOutCase> {};

// ffprobe sees the chosen codec, rate, channels and bitrate, a start at 0 and the input's length; ffmpeg
// decodes the file.
TEST_P(WmaWriter, FilesFfprobeReads) {
  const WmaOutCase c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, c.channels, 2.0, c.rate);
  TWMAOut writer;
  writer.DesiredBitrate(c.desired);
  const std::string wma = dir.file("ours.wma");
  codec_test::convert_wav(source, writer, wma);
  const std::string info = probe(wma);
  EXPECT_NE(info.find("codec_name=wmav2"), std::string::npos) << info;
  EXPECT_EQ(probed(info, "sample_rate"), c.expected_rate) << info;
  EXPECT_EQ(probed(info, "channels"), c.channels) << info;
  EXPECT_EQ(probed(info, "bit_rate"), c.expected_bitrate) << info;
  EXPECT_EQ(probed(info, "start_time"), 0.0) << info;
  // The stated length counts the frame of silence ahead of the input, which decoders do not give.
  const double frame_seconds = (c.expected_rate > 22050 ? 2048.0 : 1024.0) / c.expected_rate;
  EXPECT_GE(probed(info, "duration"), 2.0) << info;
  EXPECT_LE(probed(info, "duration"), 2.0 + 3 * frame_seconds) << info;
  ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "error", "-xerror", "-i", wma, "-f", "null", "-"}));
  TWMIn reader;
  reader.FileName(wma);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.expected_rate));
  EXPECT_NEAR(static_cast<double>(reader.TotalSamples()) / c.expected_rate, 2.0, 0.1);
}

// Every input frame is heard from offset 0, decoded by ffmpeg and by our reader: the first and the last
// 100 ms are as close to the source as the middle, and the decode holds the whole input and at most two
// frames (the encoder's transform: 1,024 frames at 22,050 Hz, 2,048 above) more.
TEST(WmaWriter, HeadsAndTailsAreHeardFromOffsetZero) {
  TempDir dir;
  struct Case {
    int rate, frame;
  };
  for (const Case& c : {Case{22050, 1024}, Case{44100, 2048}, Case{48000, 2048}}) {
    SCOPED_TRACE(c.rate);
    const std::string source = dir.file("tones.wav");
    ASSERT_TRUE(codec_test::tool_ok({"sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", "2", "-b", "16", source,
                                     "synth", "1.5", "sine", "440", "sine", "1234", "vol", "0.4"}));
    const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
    TWMAOut writer;
    writer.DesiredBitrate(128);
    const std::string wma = dir.file("tones.wma");
    codec_test::convert_wav(source, writer, wma);
    const std::string raw = dir.file("ffmpeg.raw");
    ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "error", "-y", "-i", wma, "-f", "s16le", "-ar",
                                     std::to_string(c.rate), "-ac", "2", raw}));
    TWMIn reader;
    reader.FileName(wma);
    ASSERT_TRUE(reader.Valid());
    ASSERT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
    const std::pair<const char*, std::vector<std::uint8_t>> decodes[] = {{"ffmpeg", codec_test::read_file(raw)},
                                                                         {"our reader", codec_test::read_all(reader)}};
    for (const auto& [decoder, decoded] : decodes) {
      SCOPED_TRACE(decoder);
      const std::size_t frame_bytes = 4;
      EXPECT_GE(decoded.size(), pcm.size());
      EXPECT_LE(decoded.size(), pcm.size() + 2 * c.frame * frame_bytes);
      const std::size_t span = static_cast<std::size_t>(c.rate) / 10 * frame_bytes;  // 100 ms
      const auto snr_at = [&](std::size_t at) {
        return codec_test::snr_db(std::vector<std::uint8_t>(pcm.begin() + at, pcm.begin() + at + span),
                                  std::vector<std::uint8_t>(decoded.begin() + at, decoded.begin() + at + span));
      };
      ASSERT_GE(decoded.size(), pcm.size());
      const double middle = snr_at(pcm.size() / 2 / frame_bytes * frame_bytes);
      EXPECT_GT(middle, 30.0);
      EXPECT_GT(snr_at(0), middle - 3);
      EXPECT_GT(snr_at(pcm.size() - span), middle - 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WmaWriter,
                         ::testing::Values(WmaOutCase{"kbps_128_stereo_44k", 2, 44100, 128, 44100, 128000},
                                           WmaOutCase{"bps_64000_mono_22k", 1, 22050, 64000, 22050, 64000},
                                           WmaOutCase{"stereo_96k_becomes_48k", 2, 96000, 128, 48000, 128000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests no format answers end in "Failed to init codec" with the property that has no match, and leave
// no file: bitrate 0, Lossless, VBR, and input the formats do not take (8 or 24 bits, six channels).
TEST(WmaWriter, NoConfigurationSaysWhyAndLeavesNoFile) {
  TempDir dir;
  struct Case {
    const char* name;
    int bits, channels;
    std::uint32_t bitrate;
    bool lossless, vbr;
    std::uint8_t quality;
    const char* reason;
  };
  const Case cases[] = {
      {"zero", 16, 2, 0, false, false, 0, "no WMA format has a bitrate near 0 bits per second (DesiredBitrate; the formats have 24 to 320 kbit/s)"},
      {"lossless", 16, 2, 0, true, false, 0, "no lossless WMA format is available (Lossless)"},
      {"vbr", 16, 2, 128, false, true, 90, "no variable-bitrate WMA format is available (VBR)"},
      {"u8", 8, 2, 128, false, false, 0, "the WMA formats take 16-bit samples, not 8-bit"},
      {"s24", 24, 2, 128, false, false, 0, "the WMA formats take 16-bit samples, not 24-bit"},
      {"six", 16, 6, 128, false, false, 0, "the WMA formats hold 1 or 2 channels, not 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file(std::string(c.name) + ".wav");
    codec_test::make_wav(source, c.bits, c.channels, 0.2);
    TWMAOut writer;
    writer.DesiredBitrate(c.bitrate);
    writer.Lossless(c.lossless);
    writer.VBR(c.vbr);
    writer.VBRQuality(c.quality);
    const std::string wma = dir.file(std::string(c.name) + ".wma");
    try {
      codec_test::convert_wav(source, writer, wma);
      ADD_FAILURE() << "a configuration was found";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), std::string("Failed to init codec: ") + c.reason);
    }
    EXPECT_FALSE(std::filesystem::exists(wma));
  }
}

// A file that cannot be written (the device is full) is the runtime's error status: the run ends with
// "Windows Media output error" and the reason, not with a file that looks complete.
TEST(WmaWriter, AFullDiskEndsTheRunWithTheOutputError) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 3.0);
  TAudioFileStream full("/dev/full", 2);  // read and write, an existing file
  TWMAOut writer;
  writer.DesiredBitrate(128);
  writer.Stream(&full);
  TWaveIn in;
  in.FileName(source);
  writer.SetInput(&in);
  std::string message;
  try {
    writer.BlockingRun();
  } catch (const std::exception& error) {
    message = error.what();
  }
  writer.SetInput(nullptr);
  writer.Stream(nullptr);
  EXPECT_EQ(message.rfind("Windows Media output error: ", 0), 0u) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
}

// Tags become attributes by name, read back by our reader and ffprobe; empty ones are absent.
TEST(WmaWriter, TagsBecomeAttributes) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  TWMAOut writer;
  writer.DesiredBitrate(128);
  ASSERT_TRUE(writer.set_property("tag.Title", "Grüße"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "Sorvin"));
  ASSERT_TRUE(writer.set_property("tag.Year", "2021"));
  const std::string wma = dir.file("tags.wma");
  codec_test::convert_wav(source, writer, wma);
  const std::string info = probe(wma);
  EXPECT_NE(info.find("itle=Grüße"), std::string::npos) << info;
  EXPECT_NE(info.find("=Sorvin"), std::string::npos) << info;
  EXPECT_NE(info.find("TAG:WM/Year=2021"), std::string::npos) << info;
  EXPECT_EQ(info.find("WM/AlbumTitle"), std::string::npos) << info;
  EXPECT_EQ(info.find("TAG:album"), std::string::npos) << info;
  // mutagen reads the attributes by their Windows Media names.
  const codec_test::ToolResult mutagen = codec_test::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen.asf as a; f = a.ASF(sys.argv[1]); "
       "print(f['Title'][0], f['Author'][0], f['WM/Year'][0], 'WM/AlbumTitle' in f, 'WM/Genre' in f)",
       wma});
  EXPECT_EQ(mutagen.output, "Grüße Sorvin 2021 False False\n");
  TWMIn reader;
  reader.FileName(wma);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Title(), "Grüße");
  EXPECT_EQ(reader.CommonTags().Artist(), "Sorvin");
  EXPECT_EQ(reader.CommonTags().Year(), "2021");
  EXPECT_EQ(reader.CommonTags().Album(), "");
}

// The choice rules: kbit/s below 1,000; the closest rate at the closest bitrate; no 24-bit format.
TEST(WmaWriter, ConfigurationChoice) {
  struct Case {
    std::uint32_t channels, rate, bits;
    std::int32_t target;
    bool found;
    std::uint32_t bitrate, chosen_rate;
  };
  const Case cases[] = {
      {2, 44100, 16, 128000, true, 128000, 44100}, {1, 8000, 16, 24000, true, 24000, 8000},
      {2, 96000, 16, 192000, true, 192000, 48000}, {2, 44100, 16, 130000, true, 128000, 44100},
      {2, 44100, 16, 0, false, 0, 0},              {2, 44100, 24, 128000, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto config = media::SeletBestConfig({c.channels, c.rate, c.bits}, c.target, false, false);
    ASSERT_EQ(config.has_value(), c.found);
    if (!config) continue;
    EXPECT_EQ(config->bitrate, c.bitrate);
    EXPECT_EQ(config->wave.sample_rate, c.chosen_rate);
    EXPECT_EQ(config->wave.channels, c.channels);
    EXPECT_EQ(config->codec, 0);  // wmav2, the first codec of the list
  }
  TWMAOut writer;
  ASSERT_EQ(writer.GetCodecsCount(), 2);
  EXPECT_EQ(writer.GetCodecName(0), "Windows Media Audio 2");
  EXPECT_EQ(writer.GetCodecName(5), "");
  const std::vector<std::string>& formats = writer.GetFormats(0);
  EXPECT_NE(std::find(formats.begin(), formats.end(), "128 kbps, 44 kHz, stereo CBR"), formats.end());
  writer.VBR(true);
  EXPECT_EQ(writer.GetFormatsCount(0), 0);
}

}  // namespace
}  // namespace sorvin
