// 32-bit input through every lossless writer, judged by each format's own decoder: WAV (sox), FLAC (flac)
// and WavPack (wvunpack) keep 32-bit integers bit for bit; TrueAudio and Monkey's Audio, which cannot hold
// them, refuse them with their reason and leave no file; TrueAudio keeps 32-bit floats as floats.
#include <functional>
#include <memory>

#include "audio/codecs/flac_out.h"
#include "audio/codecs/mac_out.h"
#include "audio/codecs/tta_in.h"
#include "audio/codecs/tta_library.h"
#include "audio/codecs/tta_out.h"
#include "audio/codecs/wv_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/wave/wave_out.h"
#include "codec_test_support.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

TEST(Lossless32Bit, IntegersAreKeptBitExactOrRefusedWithTheFormatsThatKeepThem) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 32, 2, 0.3);
  const std::vector<std::uint8_t> original = codec_test::sox_raw(source, 32, dir.file("source.raw"));
  // The fixture uses the low bits that 32-bit floats would lose.
  std::size_t low_bits_used = 0;
  for (std::size_t i = 0; i < original.size(); i += 4) low_bits_used += original[i] != 0;
  ASSERT_GT(low_bits_used, original.size() / 8);

  struct Case {
    const char* name;
    std::function<std::unique_ptr<TAudioFileOut>()> writer;
    std::vector<std::string> decode;  // the format's decoder, writing raw 32-bit little-endian to OUT; empty: refused
    std::string refusal;
  };
  const std::string kOut = "OUT";
  const Case cases[] = {
      {"wav", [] { return std::make_unique<TWaveOut>(); },
       {"sox", "-D", "IN", "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", kOut}, ""},
      {"flac", [] { return std::make_unique<TFLACOut>(); },
       {"flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", kOut, "IN"}, ""},
      {"wv", [] { return std::make_unique<TWVOut>(); }, {"wvunpack", "-q", "-y", "-r", "IN", "-o", kOut}, ""},
      {"tta", [] { return std::make_unique<TTTAOut>(); }, {},
       "Unable to open TrueAudio-file! Error: \"unsupported audio format\": TrueAudio cannot hold 32-bit integer "
       "samples without losing bits (WAV, FLAC and WavPack keep them)"},
      {"ape", [] { return std::make_unique<TMACOut>(); }, {},
       "Error starting APECompress.\r\ninput file unsupported bit depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.file(std::string("ours.") + c.name);
    std::unique_ptr<TAudioFileOut> writer = c.writer();
    if (c.decode.empty()) {
      try {
        codec_test::convert_wav(source, *writer, target);
        ADD_FAILURE() << "32-bit integers were taken";
      } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), c.refusal);
      }
      EXPECT_FALSE(std::filesystem::exists(target));
      continue;
    }
    codec_test::convert_wav(source, *writer, target);
    const std::string raw = dir.file(std::string(c.name) + ".raw");
    std::vector<std::string> decode = c.decode;
    for (std::string& arg : decode) arg = arg == "IN" ? target : arg == kOut ? raw : arg;
    ASSERT_TRUE(codec_test::tool_ok(decode));
    EXPECT_EQ(codec_test::read_file(raw), original);
  }
}

// A 32-bit float WAV goes into TrueAudio as its floats (AudioFormat 3), and reads back as the WAV reader
// delivers it, within a float's precision.
TEST(Lossless32Bit, TrueAudioKeepsFloatsAsFloats) {
  TempDir dir;
  const std::string source = dir.file("float.wav");
  codec_test::make_wav(source, 32, 2, 0.2, 44100, true);
  TTTAOut writer;
  const std::string tta = dir.file("float.tta");
  codec_test::convert_wav(source, writer, tta);
  EXPECT_EQ(codec_test::read_file(tta).at(4), kTTAFormatFloat);
  const std::vector<std::uint8_t> expected = codec_test::wave_pcm(source);
  TTTAIn reader;
  reader.FileName(tta);
  const std::vector<std::uint8_t> got = codec_test::read_all(reader);
  ASSERT_EQ(got.size(), expected.size());
  std::int64_t worst = 0;
  for (std::size_t i = 0; i + 3 < got.size(); i += 4) {
    const auto a = static_cast<std::int32_t>(got[i] | got[i + 1] << 8 | got[i + 2] << 16 | std::uint32_t{got[i + 3]} << 24);
    const auto b = static_cast<std::int32_t>(expected[i] | expected[i + 1] << 8 | expected[i + 2] << 16 |
                                             std::uint32_t{expected[i + 3]} << 24);
    worst = std::max<std::int64_t>(worst, std::llabs(std::int64_t{a} - b));
  }
  EXPECT_LE(worst, 128);  // a float's 24-bit mantissa at full scale
}

}  // namespace
}  // namespace sorvin
