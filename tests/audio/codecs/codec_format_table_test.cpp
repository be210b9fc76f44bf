// The codecs in sorvin-pipe's format table: conversions by extension, published properties by --set and
// tags by --set tag.NAME, checked with each format's own tools; settings out of their range, refused by
// --set and by the window's writers alike. Skips when sorvin-pipe is not built.
#include <cmath>
#include <functional>

#include "audio/codecs/conversion_writers.h"
#include "audio/codecs/flac_out.h"
#include "audio/codecs/mac_out.h"
#include "audio/codecs/mpc_out.h"
#include "audio/codecs/vorbis_out.h"
#include "audio/codecs/wma_out.h"
#include "audio/codecs/wv_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/wave/wave_out.h"
#include "codec_test_support.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

const std::string kPipe = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";

class PipeFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kPipe)) GTEST_SKIP() << "sorvin-pipe is not built";
    source_ = dir_.file("source.wav");
    codec_test::make_wav(source_, 16, 2, 0.3);
  }
  codec_test::ToolResult pipe(std::vector<std::string> args) {
    args.insert(args.begin(), kPipe);
    return codec_test::run_tool(args);
  }
  TempDir dir_;
  std::string source_;
};

TEST_F(PipeFormats, FlacWithSettingsAndTags) {
  const std::string flac = dir_.file("out.flac");
  const codec_test::ToolResult run = pipe({"convert", source_, flac, "--set", "BlockSize=1024", "--set",
                                           "CompressionLevel=8", "--set", "tag.Title=Piped", "--set", "tag.Year=2020"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(codec_test::run_tool({"metaflac", "--show-min-blocksize", flac}).output, "1024\n");
  EXPECT_EQ(codec_test::run_tool({"metaflac", "--export-tags-to=-", flac}).output, "title=Piped\ndate=2020\n");
  const codec_test::ToolResult info = pipe({"info", flac});
  EXPECT_NE(info.output.find("samples=13230"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("tag.Title=Piped"), std::string::npos) << info.output;
  EXPECT_NE(pipe({"convert", source_, dir_.file("x.flac"), "--set", "BlockSize=huge"}).status, 0);
}

TEST_F(PipeFormats, OggVorbisWithSettingsAndTags) {
  const std::string ogg = dir_.file("out.ogg");
  const codec_test::ToolResult run =
      pipe({"convert", source_, ogg, "--set", "DesiredNominalBitrate=bitrate96", "--set", "Serial=77", "--set",
            "tag.Artist=Piper"});
  ASSERT_EQ(run.status, 0) << run.output;
  const codec_test::ToolResult info = codec_test::run_tool({"ogginfo", ogg});
  EXPECT_NE(info.output.find("serial: 0000004d"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Nominal bitrate: 96"), std::string::npos) << info.output;
  EXPECT_EQ(codec_test::run_tool({"vorbiscomment", "-l", ogg}).output, "artist=Piper\n");
  const std::string back = dir_.file("back.wav");
  ASSERT_EQ(pipe({"convert", ogg, back}).status, 0);
  EXPECT_EQ(codec_test::wave_pcm(back).size(), 13230u * 4);
}

TEST_F(PipeFormats, WavPackWithSettingsAndTags) {
  const std::string wv = dir_.file("out.wv");
  const codec_test::ToolResult run = pipe({"convert", source_, wv, "--set", "CompressionLevel=wvclVeryHigh", "--set",
                                           "JointStereo=true", "--set", "tag.Album=Piped album"});
  ASSERT_EQ(run.status, 0) << run.output;
  const codec_test::ToolResult check = codec_test::run_tool({"wvunpack", "-s", wv});
  EXPECT_NE(check.output.find("very high"), std::string::npos) << check.output;
  const codec_test::ToolResult tags = codec_test::run_tool(
      {"/usr/bin/python3", "-c", "import sys, mutagen.wavpack as w; print(w.WavPack(sys.argv[1])['Album'][0])", wv});
  EXPECT_EQ(tags.output, "Piped album\n");
  const std::string back = dir_.file("back.wav");
  ASSERT_EQ(pipe({"convert", wv, back}).status, 0);
  EXPECT_EQ(codec_test::wave_pcm(back), codec_test::wave_pcm(source_));
}

// A setting out of its range is refused with its name and range, and no target is left: by sorvin-pipe's
// --set, and by the window's own writer (its setters, as the window uses them) when the run starts.
TEST_F(PipeFormats, SettingsOutOfRangeAreRefusedByNameAndRangeLeavingNoTarget) {
  const std::string ten_channels = dir_.file("ten.wav");
  codec_test::make_wav(ten_channels, 16, 10, 0.1);
  struct Row {
    const char* extension;
    ConversionFormat format;
    std::vector<std::string> sets;                 // --set NAME=VALUE, in order
    std::function<void(TAudioFileOut&)> setters;   // the same through the writer's setters (none: a text only)
    const char* said;                              // part of the refusal: the name and the range
    bool ten = false;                              // from the ten-channel source
  };
  const std::vector<Row> rows = {
      {".flac", ConversionFormat::Flac, {"CompressionLevel=99"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).CompressionLevel(99); }, "CompressionLevel must be 0 to 8"},
      {".flac", ConversionFormat::Flac, {"BlockSize=0"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).BlockSize(0); }, "BlockSize must be 16 to 4608"},
      {".flac", ConversionFormat::Flac, {"BlockSize=8192"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).BlockSize(8192); }, "BlockSize must be 16 to 4608"},
      {".flac", ConversionFormat::Flac, {"MaxLPCOrder=13"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).MaxLPCOrder(13); }, "MaxLPCOrder must be 0 to 12"},
      {".flac", ConversionFormat::Flac, {"QLPCoeffPrecision=3"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).QLPCoeffPrecision(3); }, "QLPCoeffPrecision must be 0"},
      {".flac", ConversionFormat::Flac, {"MaxResidualPartitionOrder=9"},
       [](TAudioFileOut& w) { static_cast<TFLACOut&>(w).MaxResidualPartitionOrder(9); },
       "MaxResidualPartitionOrder must be 0 to 8"},
      {".flac", ConversionFormat::Flac, {}, nullptr, "FLAC holds 1 to 8 channels, not 10", true},
      {".ogg", ConversionFormat::OggVorbis, {"Compression=nan"},
       [](TAudioFileOut& w) { static_cast<TVorbisOut&>(w).Compression(std::nanf("")); },
       "Compression must be -0.1 to 1, not nan"},
      {".ogg", ConversionFormat::OggVorbis, {"Compression=-0.5"},
       [](TAudioFileOut& w) { static_cast<TVorbisOut&>(w).Compression(-0.5F); }, "Compression must be -0.1 to 1"},
      {".ogg", ConversionFormat::OggVorbis, {"Serial=4294967296"}, nullptr, "Serial must be -2147483648 to 2147483647"},
      {".ape", ConversionFormat::MonkeysAudio, {"CompressionLevel=3500"},
       [](TAudioFileOut& w) { static_cast<TMACOut&>(w).SetCompressionLevel(3500); },
       "CompressionLevel must be 1000, 2000, 3000, 4000 or 5000"},
      {".mpc", ConversionFormat::Musepack, {"Quality=11"},
       [](TAudioFileOut& w) { static_cast<TMPCOut&>(w).Quality(11.0F); }, "Quality must be 0 to 10"},
      {".wv", ConversionFormat::Wavpack, {"HybridMode=true", "Bitrate=10"},
       [](TAudioFileOut& w) {
         static_cast<TWVOut&>(w).HybridMode(true);
         static_cast<TWVOut&>(w).Bitrate(10.0F);
       },
       "Bitrate must be 24 to 9600"},
      {".wma", ConversionFormat::WMA, {"DesiredBitrate=0"},
       [](TAudioFileOut& w) { static_cast<TWMAOut&>(w).DesiredBitrate(0); }, "DesiredBitrate; the formats have"},
      {".wma", ConversionFormat::WMA, {"VBRQuality=300"}, nullptr, "VBRQuality must be 0 to 255"},
      {".wav", ConversionFormat::Wave, {"WavType=wtDVIADPCM", "BlockSize=1022"},
       [](TAudioFileOut& w) {
         static_cast<TWaveOut&>(w).SetWavType(wtDVIADPCM);
         static_cast<TWaveOut&>(w).SetBlockSize(1022);
       },
       "BlockSize must be a multiple of 4 from"},
      {".wav", ConversionFormat::Wave, {"ShareMode=65536"}, nullptr, "ShareMode must be 0 to 65535"},
  };
  int index = 0;
  for (const Row& row : rows) {
    const std::string source = row.ten ? ten_channels : source_;
    const std::string label = row.sets.empty() ? std::string("ten channels") : row.sets.back();
    SCOPED_TRACE(std::string(row.extension) + " " + label);
    const std::string by_pipe = dir_.file("pipe" + std::to_string(index) + row.extension);
    std::vector<std::string> args = {"convert", source, by_pipe};
    for (const std::string& set : row.sets) args.insert(args.end(), {"--set", set});
    const codec_test::ToolResult run = pipe(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(by_pipe));
    if (row.setters || row.ten) {
      const std::string by_window = dir_.file("window" + std::to_string(index) + row.extension);
      std::unique_ptr<TAudioFileOut> writer = make_conversion_writer(row.format);
      if (row.setters) row.setters(*writer);
      std::string refusal;
      try {
        codec_test::convert_wav(source, *writer, by_window);
      } catch (const EAudioException& error) {
        refusal = error.what();
      }
      EXPECT_NE(refusal.find(row.said), std::string::npos) << refusal;
      EXPECT_FALSE(std::filesystem::exists(by_window));
    }
    ++index;
  }
}

}  // namespace
}  // namespace sorvin
