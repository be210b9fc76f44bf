// The codecs in sorvin-pipe's format table: conversions by extension, published properties by --set and
// tags by --set tag.NAME, checked with each format's own tools; settings out of their range, refused by
// --set and by the window's writers alike. Skips when sorvin-pipe is not built.
#include <algorithm>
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

// SORVIN_BINARY_DIR is a build-time path, so the test looks for the built tool inside the build
// tree.
const std::string kPipe = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";

class PipeFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here means no test in the fixture runs and the source is never made.
    if (!std::filesystem::exists(kPipe)) GTEST_SKIP() << "sorvin-pipe is not built";
    source_ = dir_.file("source.wav");
    codec_test::make_wav(source_, 16, 2, 0.3);
  }
  // Prepends the tool's path, so callers pass only the subcommand and its arguments.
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
  // tag.Year is written as the Vorbis comment `date`, and the comments come out in the order they
  // were set.
  EXPECT_EQ(codec_test::run_tool({"metaflac", "--export-tags-to=-", flac}).output, "title=Piped\ndate=2020\n");
  const codec_test::ToolResult info = pipe({"info", flac});
  // 0.3 s at 44,100 Hz gives 13,230 frames.
  EXPECT_NE(info.output.find("samples=13230"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("tag.Title=Piped"), std::string::npos) << info.output;
  // A value that is not a number must make the run fail.
  EXPECT_NE(pipe({"convert", source_, dir_.file("x.flac"), "--set", "BlockSize=huge"}).status, 0);
}

TEST_F(PipeFormats, OggVorbisWithSettingsAndTags) {
  const std::string ogg = dir_.file("out.ogg");
  const codec_test::ToolResult run =
      pipe({"convert", source_, ogg, "--set", "DesiredNominalBitrate=bitrate96", "--set", "Serial=77", "--set",
            "tag.Artist=Piper"});
  ASSERT_EQ(run.status, 0) << run.output;
  const codec_test::ToolResult info = codec_test::run_tool({"ogginfo", ogg});
  // ogginfo prints the serial in hex, and 77 is 0x4d.
  EXPECT_NE(info.output.find("serial: 0000004d"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Nominal bitrate: 96"), std::string::npos) << info.output;
  EXPECT_EQ(codec_test::run_tool({"vorbiscomment", "-l", ogg}).output, "artist=Piper\n");
  const std::string back = dir_.file("back.wav");
  ASSERT_EQ(pipe({"convert", ogg, back}).status, 0);
  // Vorbis is lossy, so only the length is checked: 13,230 frames × 4 bytes.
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
  // WavPack in this mode is lossless, so the decoded PCM must match the source exactly.
  EXPECT_EQ(codec_test::wave_pcm(back), codec_test::wave_pcm(source_));
}

// A setting out of its range is refused with its name and range, and no target is left: by sorvin-pipe's
// --set, and by the window's own writer (its setters, as the window uses them) when the run starts. (The
// levels FLAC and Monkey's Audio map to one of their own are no such settings: see below.)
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
    // Only rows marked `ten` use the ten-channel source. The label is the last --set, or "ten
    // channels" when there is none.
    const std::string source = row.ten ? ten_channels : source_;
    const std::string label = row.sets.empty() ? std::string("ten channels") : row.sets.back();
    SCOPED_TRACE(std::string(row.extension) + " " + label);
    const std::string by_pipe = dir_.file("pipe" + std::to_string(index) + row.extension);
    std::vector<std::string> args = {"convert", source, by_pipe};
    for (const std::string& set : row.sets) args.insert(args.end(), {"--set", set});
    const codec_test::ToolResult run = pipe(args);
    // Status 1 is the refusal. The refusal text must name the setting and its range, and no target
    // may be left.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(by_pipe));
    // Rows with no setters and no ten-channel source can be expressed only as text, so only
    // sorvin-pipe checks them.
    if (row.setters || row.ten) {
      const std::string by_window = dir_.file("window" + std::to_string(index) + row.extension);
      std::unique_ptr<TAudioFileOut> writer = make_conversion_writer(row.format);
      if (row.setters) row.setters(*writer);
      std::string refusal;
      // If no exception is thrown, `refusal` stays empty and the find below fails.
      try {
        codec_test::convert_wav(source, *writer, by_window);
      } catch (const EAudioException& error) {
        refusal = error.what();
      }
      EXPECT_NE(refusal.find(row.said), std::string::npos) << refusal;
      EXPECT_FALSE(std::filesystem::exists(by_window));
    }
    // `index` keeps every row's target names distinct, so a file left by one row cannot satisfy
    // another.
    ++index;
  }
}

// A level the writer maps to one of its own (FLAC: above 8 is 8; Monkey's Audio: anything but 1000 ... 5000
// is 2000) is used as that level, byte for byte the file the level itself gives, and said in one line: by
// sorvin-pipe beside its result, and by the writer the window runs (SettingsNote, which the window shows).
TEST_F(PipeFormats, MappedLevelsAreUsedAsTheirLevelAndSaidInOneLine) {
  struct Row {
    const char* extension;
    ConversionFormat format;
    std::string level;     // given
    std::string used;      // the level the file is written with
    const char* said;      // the one line; empty when the level is used as given
  };
  const std::vector<Row> rows = {
      {".flac", ConversionFormat::Flac, "12", "8", "CompressionLevel 12 uses level 8 (FLAC levels are 0 to 8)"},
      {".flac", ConversionFormat::Flac, "9", "8", "CompressionLevel 9 uses level 8"},
      {".flac", ConversionFormat::Flac, "8", "8", ""},
      {".ape", ConversionFormat::MonkeysAudio, "3500", "2000",
       "CompressionLevel 3500 is stored as 2000 (Monkey's Audio levels are 1000, 2000, 3000, 4000 or 5000)"},
      {".ape", ConversionFormat::MonkeysAudio, "0", "2000", "CompressionLevel 0 is stored as 2000"},
      {".ape", ConversionFormat::MonkeysAudio, "6000", "2000", "CompressionLevel 6000 is stored as 2000"},
      {".ape", ConversionFormat::MonkeysAudio, "5000", "5000", ""},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.extension) + " level " + row.level);
    const std::string mapped = dir_.file("mapped" + std::to_string(index) + row.extension);
    const std::string direct = dir_.file("direct" + std::to_string(index) + row.extension);
    // `mapped` is written with the given level and `direct` with the level it maps to. Identical
    // bytes show the mapped level is used as that level.
    const codec_test::ToolResult run = pipe({"convert", source_, mapped, "--set", "CompressionLevel=" + row.level});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(pipe({"convert", source_, direct, "--set", "CompressionLevel=" + row.used}).status, 0);
    EXPECT_EQ(codec_test::read_file(mapped), codec_test::read_file(direct));
    // A level used as given must print nothing. A mapped level must print its line exactly once.
    if (*row.said == 0) {
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    // A peer decodes the file to the source's samples.
    const std::string decoded = dir_.file("decoded" + std::to_string(index) + ".wav");
    // ffmpeg is the peer decoder, and its output must equal the source PCM.
    ASSERT_EQ(codec_test::run_tool({"ffmpeg", "-v", "error", "-i", mapped, "-c:a", "pcm_s16le", decoded}).status, 0);
    EXPECT_EQ(codec_test::wave_pcm(decoded), codec_test::wave_pcm(source_));

    std::unique_ptr<TAudioFileOut> writer = make_conversion_writer(row.format);
    // set_property accepts a level that will be mapped, because mapping is not a refusal.
    ASSERT_TRUE(writer->set_property("CompressionLevel", row.level));
    const std::string by_window = dir_.file("window" + std::to_string(index) + row.extension);
    codec_test::convert_wav(source_, *writer, by_window);
    // The writer the window runs gives the same bytes as sorvin-pipe with the mapped-to level, and
    // reports the mapping through SettingsNote.
    EXPECT_EQ(codec_test::read_file(by_window), codec_test::read_file(direct));
    if (*row.said == 0) {
      EXPECT_EQ(writer->SettingsNote(), "");
    } else {
      EXPECT_NE(writer->SettingsNote().find(row.said), std::string::npos) << writer->SettingsNote();
    }
    ++index;
  }
}

}  // namespace
}  // namespace sorvin
