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
  EXPECT_NEAR(probed(info, "duration"), 2.0, 0.1) << info;
  ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "error", "-xerror", "-i", wma, "-f", "null", "-"}));
  TWMIn reader;
  reader.FileName(wma);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.expected_rate));
  EXPECT_NEAR(static_cast<double>(reader.TotalSamples()) / c.expected_rate, 2.0, 0.1);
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
