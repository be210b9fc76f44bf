// Ogg Vorbis reader and writer against oggenc, oggdec, ogginfo and vorbiscomment.
#include <cmath>

#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/vorbis_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/vorbis_tags.h"
#include "codec_test_support.h"
#include "platform/fs/file_stream.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// Frames of a 16-bit raw file.
std::size_t frames_of(const std::vector<std::uint8_t>& raw, int channels) { return raw.size() / 2 / channels; }

// Signal-to-noise ratio (dB) of `decoded` against `reference`, both 16-bit interleaved.
double snr_db(const std::vector<std::uint8_t>& reference, const std::vector<std::uint8_t>& decoded) {
  const std::size_t count = std::min(reference.size(), decoded.size()) / 2;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int a = static_cast<std::int16_t>(reference[2 * i] | (reference[2 * i + 1] << 8));
    const int b = static_cast<std::int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
    signal += double(a) * a;
    noise += double(a - b) * (a - b);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

class VorbisWriterWidths : public ::testing::TestWithParam<int> {};

// Our files pass ogginfo without warnings, decode with oggdec to the input's exact length, and sound like
// the input (a tone, so the lossy coding keeps it well above the noise), at every input width.
TEST_P(VorbisWriterWidths, OgginfoCleanExactLengthAndRightSignal) {
  const int bits = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  ASSERT_TRUE(codec_test::tool_ok({"sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-e",
                                   bits == 8 ? "unsigned-integer" : "signed-integer", "-b", std::to_string(bits),
                                   source, "synth", "0.7", "sine", "440", "sine", "1000", "vol", "0.5"}));
  TVorbisOut writer;
  ASSERT_TRUE(writer.set_property("Compression", "0.5"));
  const std::string ogg = dir.file("ours.ogg");
  codec_test::convert_wav(source, writer, ogg);
  const codec_test::ToolResult info = codec_test::run_tool({"ogginfo", ogg});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
  const std::string decoded = dir.file("decoded.raw");
  ASSERT_TRUE(codec_test::tool_ok({"oggdec", "-Q", "-R", "-b", "16", "-o", decoded, ogg}));
  const std::vector<std::uint8_t> ours = codec_test::read_file(decoded);
  const std::vector<std::uint8_t> reference = codec_test::sox_raw(source, 16, dir.file("ref.raw"));
  EXPECT_EQ(frames_of(ours, 2), 30870u);
  EXPECT_GT(snr_db(reference, ours), 15.0) << bits << "-bit input";
}

INSTANTIATE_TEST_SUITE_P(Widths, VorbisWriterWidths, ::testing::Values(8, 16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST(VorbisWriter, CommentsRoundTripWithVorbiscomment) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.3);
  TVorbisOut writer;
  ASSERT_TRUE(writer.set_property("tag.Artist", "Ärtist"));
  ASSERT_TRUE(writer.set_property("tag.Title", "A title"));
  ASSERT_TRUE(writer.set_property("tag.Track", "3/12"));
  const std::string ogg = dir.file("ours.ogg");
  codec_test::convert_wav(source, writer, ogg);
  const codec_test::ToolResult listed = codec_test::run_tool({"vorbiscomment", "-l", ogg});
  EXPECT_EQ(listed.output, "artist=Ärtist\ntitle=A title\ntracknumber=3/12\n");
  // The comments serve one file.
  EXPECT_TRUE(writer.Comments().Artist().empty());

  // Names in capitals (as vorbiscomment keeps them) are read ignoring case.
  ASSERT_TRUE(codec_test::tool_ok({"vorbiscomment", "-w", "-t", "ARTIST=Big", "-t", "GENRE=Jazz", "-t", "DATE=1999",
                                   "-t", "TRACKNUMBER=7", ogg}));
  TVorbisIn reader;
  reader.FileName(ogg);
  EXPECT_EQ(reader.Comments().Artist(), "Big");
  EXPECT_EQ(reader.CommonTags().Genre(), "Jazz");
  EXPECT_EQ(reader.CommonTags().Year(), "1999");
  EXPECT_EQ(reader.CommonTags().Track(), "7");
}

TEST(VorbisWriter, BitrateSettersFollowTheirRules) {
  TVorbisOut writer;
  writer.DesiredNominalBitrate(TVorbisBitRate::bitrate128);
  EXPECT_EQ(writer.DesiredMaximumBitrate(), TVorbisBitRate::bitrate128);
  writer.DesiredMaximumBitrate(TVorbisBitRate::bitrate96);  // below the nominal: ignored
  EXPECT_EQ(writer.DesiredMaximumBitrate(), TVorbisBitRate::bitrate128);
  writer.DesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
  EXPECT_EQ(writer.DesiredMaximumBitrate(), TVorbisBitRate::brAutoSelect);
  EXPECT_EQ(VorbisBitrateToInt(TVorbisBitRate::bitrate499), 499000);
  EXPECT_EQ(VorbisBitrateToInt(TVorbisBitRate::brAutoSelect), -1);
  EXPECT_TRUE(writer.set_property("DesiredNominalBitrate", "bitrate96"));
  EXPECT_EQ(writer.DesiredNominalBitrate(), TVorbisBitRate::bitrate96);
  EXPECT_THROW(writer.set_property("MinimumBitrate", "fast"), EAudioException);
}

TEST(VorbisWriter, ManagedBitrateFileIsValid) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  TVorbisOut writer;
  writer.DesiredNominalBitrate(TVorbisBitRate::bitrate128);
  const std::string ogg = dir.file("managed.ogg");
  codec_test::convert_wav(source, writer, ogg);
  const codec_test::ToolResult info = codec_test::run_tool({"ogginfo", ogg});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Nominal bitrate: 128"), std::string::npos) << info.output;
}

// foAppend writes a second Ogg stream after the first: one chained file holding both. (The first link is
// given several pages: libvorbisfile skips a first link whose audio fits in one page, whoever wrote it.)
TEST(VorbisWriter, AppendModeChainsASecondStream) {
  TempDir dir;
  const std::string first = dir.file("first.wav");
  const std::string second = dir.file("second.wav");
  codec_test::make_wav(first, 16, 2, 1.0);
  codec_test::make_wav(second, 16, 2, 0.2);
  const std::string ogg = dir.file("both.ogg");
  TVorbisOut writer;
  writer.Serial(1);
  codec_test::convert_wav(first, writer, ogg);
  writer.Serial(2);
  ASSERT_TRUE(writer.set_property("FileMode", "foAppend"));
  EXPECT_EQ(writer.FileMode(), TFileOutputMode::foAppend);
  codec_test::convert_wav(second, writer, ogg);
  const codec_test::ToolResult info = codec_test::run_tool({"ogginfo", ogg});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
  TVorbisIn reader;
  reader.FileName(ogg);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Size(), (44100 + 8820) * 4);
  EXPECT_EQ(codec_test::read_all(reader).size(), (44100u + 8820u) * 4);
}

class VorbisReaderTest : public ::testing::Test {
 protected:
  std::string oggenc(const std::string& name, double seconds, int serial, int channels = 2) {
    const std::string source = dir_.file(name + ".wav");
    codec_test::make_wav(source, 16, channels, seconds);
    const std::string ogg = dir_.file(name + ".ogg");
    EXPECT_TRUE(codec_test::tool_ok({"oggenc", "-Q", "-q", "3", "-s", std::to_string(serial), "-o", ogg, source}));
    return ogg;
  }
  std::vector<std::uint8_t> oggdec16(const std::string& ogg) {
    const std::string raw = dir_.file("oggdec.raw");
    EXPECT_TRUE(codec_test::tool_ok({"oggdec", "-Q", "-R", "-b", "16", "-o", raw, ogg}));
    return codec_test::read_file(raw);
  }
  TempDir dir_;
};

TEST_F(VorbisReaderTest, OggencFilesDecodeBitExactAgainstOggdec) {
  for (const int channels : {1, 2, 6}) {
    const std::string ogg = oggenc("tone" + std::to_string(channels), 0.8, 7, channels);
    TVorbisIn reader;
    reader.FileName(ogg);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.BitsPerSample(), 16u);
    std::vector<std::uint8_t> expected = oggdec16(ogg);
    if (channels == 6) {
      // oggdec's raw output keeps the stream's Vorbis order (FL C FR RL RR LFE); the reader delivers WAV
      // order (FL FR C LFE RL RR).
      constexpr int kVorbisChannelOfWave[6] = {0, 2, 1, 5, 3, 4};
      const std::vector<std::uint8_t> vorbis_order = expected;
      for (std::size_t frame = 0; frame + 12 <= expected.size(); frame += 12)
        for (int ch = 0; ch < 6; ++ch)
          for (int b = 0; b < 2; ++b) expected[frame + 2 * ch + b] = vorbis_order[frame + 2 * kVorbisChannelOfWave[ch] + b];
    }
    EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(codec_test::read_all(reader, 5000), expected) << channels;
  }
}

TEST_F(VorbisReaderTest, ChainedFilesCoverBothLinks) {
  const std::string first = oggenc("first", 0.4, 1);
  const std::string second = oggenc("second", 0.6, 2);
  std::vector<std::uint8_t> chained = codec_test::read_file(first);
  const std::vector<std::uint8_t> tail = codec_test::read_file(second);
  chained.insert(chained.end(), tail.begin(), tail.end());
  const std::string path = dir_.file("chained.ogg");
  codec_test::write_file(path, chained);
  TVorbisIn reader;
  reader.FileName(path);
  ASSERT_TRUE(reader.Valid());
  const std::vector<std::uint8_t> expected = oggdec16(path);
  EXPECT_EQ(expected.size(), (17640u + 26460u) * 4);
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size()));
  reader.Init();
  EXPECT_EQ(reader.BitStreams(), 2);
  reader.Flush();
  EXPECT_EQ(codec_test::read_all(reader), expected);
}

TEST_F(VorbisReaderTest, SeeksAndWindowsLandOnTheExactSample) {
  const std::string ogg = oggenc("seek", 1.0, 3);
  const std::vector<std::uint8_t> all = oggdec16(ogg);
  TVorbisIn reader;
  reader.FileName(ogg);
  reader.StartSample(10000);
  reader.EndSample(20000);
  EXPECT_EQ(codec_test::read_all(reader), std::vector<std::uint8_t>(all.begin() + 40000, all.begin() + 80004));
  reader.Init();
  EXPECT_EQ(codec_test::read_some(reader, 1 << 24).size(), all.size());
  ASSERT_TRUE(reader.Seek(30000));
  EXPECT_EQ(codec_test::read_some(reader, 4000), std::vector<std::uint8_t>(all.begin() + 120000, all.begin() + 124000));
  reader.Flush();
}

// A file the library refuses raises the reader's message and is closed again at once.
TEST_F(VorbisReaderTest, RefusedFileIsClosedAgain) {
  const std::string wav = dir_.file("not.wav");
  codec_test::make_wav(wav, 16, 2, 0.1);
  const std::string path = dir_.file("renamed.ogg");
  std::filesystem::rename(wav, path);
  TVorbisIn reader;
  reader.FileName(path);
  try {
    reader.Init();
    FAIL() << "a WAV file opened as Ogg Vorbis";
  } catch (const EAudioException& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to open an ogg file: -132 (not an Ogg Vorbis stream)");
  }
  EXPECT_FALSE(is_file_in_use(path));
  reader.Flush();
  EXPECT_FALSE(reader.Valid());
  EXPECT_FALSE(is_file_in_use(path));
}

}  // namespace
}  // namespace sorvin
