// The codecs in sorvin-pipe's format table: conversions by extension, published properties by --set and
// tags by --set tag.NAME, checked with each format's own tools. Skips when sorvin-pipe is not built.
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

}  // namespace
}  // namespace sorvin
