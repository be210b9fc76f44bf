// Musepack reader and writer against the musepack-tools reference programs mpcenc and mpcdec.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "audio/codecs/mpc_in.h"
#include "audio/codecs/mpc_library.h"
#include "audio/codecs/mpc_out.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "codec_test_support.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// Asks soxi -s for the file's length in samples per channel (frames); a nonzero status is reported
// as a failure, and atoll parses the leading digits of the output, giving 0 when there are none.
std::int64_t wav_frames(const std::string& path) {
  const codec_test::ToolResult result = codec_test::run_tool({"soxi", "-s", path});
  EXPECT_EQ(result.status, 0) << result.output;
  return std::atoll(result.output.c_str());
}

// An mpcenc-made file of a 16-bit stereo WAV `seconds` long.
std::string make_mpc(TempDir& dir, double seconds) {
  // Writes a 16-bit stereo WAV and encodes it with mpcenc into the same TempDir; a failed encode
  // is only reported, so the returned path may name no file.
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, seconds);
  const std::string mpc = dir.file("ref.mpc");
  EXPECT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
  return mpc;
}

// Reads little-endian byte pairs as signed samples, for example {0x34, 0x12} as 0x1234 and {0xFF,
// 0xFF} as -1; an odd last byte is dropped by the division.
std::vector<std::int16_t> as_int16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// One writer format: bits per sample, channel count and sample rate, all passed to make_wav.
struct WriterCase {
  int bits;
  int channels;
  int rate;
};

class MpcWriterFormats : public ::testing::TestWithParam<WriterCase> {};

// Our files decode with mpcdec to exactly the input's sample count.
TEST_P(MpcWriterFormats, FilesDecodeWithMpcdecToTheInputsSampleCount) {
  // Musepack is lossy, so the check compares frame counts and the rate and channel lines of mpcdec
  // -i, not the sample values.
  const WriterCase format = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, format.bits, format.channels, 0.7, format.rate);
  TMPCOut writer;
  const std::string mpc = dir.file("ours.mpc");
  codec_test::convert_wav(source, writer, mpc);
  // An empty message means the writer recorded no error while converting.
  EXPECT_EQ(writer.ExceptionMessage(), "");
  const std::string decoded = dir.file("decoded.wav");
  ASSERT_TRUE(codec_test::tool_ok({"mpcdec", mpc, decoded}));
  EXPECT_EQ(wav_frames(decoded), wav_frames(source));
  const codec_test::ToolResult info = codec_test::run_tool({"mpcdec", "-i", mpc});
  EXPECT_NE(info.output.find("samplerate: " + std::to_string(format.rate) + " Hz"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("channels: " + std::to_string(format.channels)), std::string::npos) << info.output;
}

// The name function turns each case into a name such as "24bit_2ch_48000", which uses only the
// letters, digits and underscores that gtest accepts in parameter names.
INSTANTIATE_TEST_SUITE_P(Formats, MpcWriterFormats,
                         ::testing::Values(WriterCase{8, 1, 44100}, WriterCase{16, 2, 44100}, WriterCase{24, 2, 48000},
                                           WriterCase{32, 1, 32000}, WriterCase{16, 2, 37800}),
                         [](const auto& info) {
                           return std::to_string(info.param.bits) + "bit_" + std::to_string(info.param.channels) +
                                  "ch_" + std::to_string(info.param.rate);
                         });

// Quality 6 must appear in mpcdec's stream info as q=6.00. The title's quotes, semicolon and
// $(...) must come back unchanged through both the APEv2 and common tag views, so the value
// reaches the file exactly as given.
TEST(MpcWriter, QualityAndTagsReachTheFile) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.3);
  TMPCOut writer;
  ASSERT_TRUE(writer.set_property("Quality", "6"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "Zoë"));
  ASSERT_TRUE(writer.set_property("tag.Title", "A \"quoted\" title; $(not a command)"));
  const std::string mpc = dir.file("tagged.mpc");
  codec_test::convert_wav(source, writer, mpc);
  const codec_test::ToolResult info = codec_test::run_tool({"mpcdec", "-i", mpc});
  EXPECT_NE(info.output.find("q=6.00"), std::string::npos) << info.output;
  TMPCIn reader;
  reader.FileName(mpc);
  EXPECT_EQ(reader.APEv2Tags().Artist(), "Zoë");
  EXPECT_EQ(reader.CommonTags().Title(), "A \"quoted\" title; $(not a command)");

  // No tags: no item goes to the encoder.
  TMPCOut plain;
  // A writer with no tag properties set must build its encoder arguments without any --tag option.
  for (const std::string& arg : plain.encoder_arguments()) EXPECT_NE(arg, "--tag");
}

// The rate is compared exactly: rates that only share the thousands with a Musepack rate are refused, with
// the message and without leaving a file.
TEST(MpcWriter, UnsupportedRatesGiveTheMessageAndNoFile) {
  // 44000, 48500 and 32999 share only the thousands with 44100, 48000 and 32000, and 22050 is
  // refused outright.
  for (int rate : {22050, 44000, 48500, 32999}) {
    TempDir dir;
    const std::string source = dir.file("source.wav");
    codec_test::make_wav(source, 16, 1, 0.1, rate);
    TMPCOut writer;
    const std::string mpc = dir.file("refused.mpc");
    std::string message;
    // The refusal may come either as a thrown EAudioException or as a stored ExceptionMessage, so
    // both paths fill the same message.
    try {
      codec_test::convert_wav(source, writer, mpc);
      message = writer.ExceptionMessage();
    } catch (const EAudioException& error) {
      message = error.what();
    }
    EXPECT_EQ(message, "Unsupported sample rate.") << rate;
    EXPECT_FALSE(std::filesystem::exists(mpc)) << rate;
  }
}

TEST(MpcWriter, MoreThanTwoChannelsAreRefusedRatherThanCut) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 6, 0.1);
  TMPCOut writer;
  std::string message;
  try {
    codec_test::convert_wav(source, writer, dir.file("six.mpc"));
    message = writer.ExceptionMessage();
  } catch (const EAudioException& error) {
    message = error.what();
  }
  // The exact text is required, including the channel count of the source.
  EXPECT_EQ(message, "Failed to initialize encoder: Musepack takes 1 or 2 channels, not 6");
  EXPECT_FALSE(std::filesystem::exists(dir.file("six.mpc")));
}

// Files made by mpcenc decode within 2 LSB of mpcdec's output, with the same count and an exact Size.
TEST(MpcReader, MpcencFilesDecodeWithinTwoLsbOfMpcdec) {
  // Run once for mono and once for stereo, since the reader's output depends on the channel count.
  for (int channels : {1, 2}) {
    TempDir dir;
    const std::string source = dir.file("source.wav");
    codec_test::make_wav(source, 16, channels, 1.5);
    const std::string mpc = dir.file("ref.mpc");
    ASSERT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
    const std::string decoded = dir.file("ref.wav");
    ASSERT_TRUE(codec_test::tool_ok({"mpcdec", mpc, decoded}));
    // The reference is mpcdec's output as raw 16-bit samples through sox.
    const auto reference = as_int16(codec_test::sox_raw(decoded, 16, dir.file("ref.raw")));

    TMPCIn reader;
    reader.FileName(mpc);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.Channels(), static_cast<unsigned>(channels));
    EXPECT_EQ(reader.SampleRate(), 44100u);
    EXPECT_EQ(reader.TotalSamples(), wav_frames(decoded));
    const std::int64_t size = reader.Size();
    // Odd request sizes exercise the left-over buffer between calls.
    const auto ours = as_int16(codec_test::read_all(reader, 10001 - 10001 % (2 * channels)));
    // Two bytes per 16-bit sample, so the delivered byte count must equal the Size reported before
    // reading.
    EXPECT_EQ(static_cast<std::int64_t>(ours.size()) * 2, size);
    ASSERT_EQ(ours.size(), reference.size());
    int worst = 0;
    // Tracks the largest absolute difference over all samples; the int16 operands are promoted to
    // int before subtracting, so the difference cannot wrap.
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    EXPECT_LE(worst, 2) << channels;
  }
}

// The width setter rounds 20 up to 24, 3 up to 8 and caps 40 at 32. With 24-bit output of the
// stereo source, each frame is 3 × 2 = 6 bytes, hence TotalSamples() * 6.
TEST(MpcReader, OutputWidthChoosesSizeAndConversion) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  const std::string mpc = dir.file("ref.mpc");
  ASSERT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
  TMPCIn reader;
  reader.OutBitsPerSample(20);
  EXPECT_EQ(reader.OutBitsPerSample(), 24u);
  reader.FileName(mpc);
  EXPECT_EQ(reader.BitsPerSample(), 24u);
  EXPECT_EQ(reader.Size(), reader.TotalSamples() * 6);
  EXPECT_EQ(static_cast<std::int64_t>(codec_test::read_all(reader).size()), reader.TotalSamples() * 6);
  // The file name is cleared before the later widths are set, so they are checked without an open
  // stream.
  reader.FileName("");
  reader.OutBitsPerSample(3);
  EXPECT_EQ(reader.OutBitsPerSample(), 8u);
  reader.OutBitsPerSample(40);
  EXPECT_EQ(reader.OutBitsPerSample(), 32u);

  struct Row {
    float x;
    int bits;
    std::int32_t pcm;
  };
  // Each row gives a float, a width and its expected value. Halves are not symmetric at 16 bits
  // (0.5 gives 16383, -0.5 gives -16384), and at 8 bits the result is unsigned with 0.0 at 128,
  // -1.0 at 0 and 1.0 at 255.
  for (const Row& row : {Row{1.0f, 16, 32767}, Row{-1.0f, 16, -32768}, Row{0.5f, 16, 16383}, Row{-0.5f, 16, -16384},
                         Row{0.0f, 8, 128}, Row{-0.5f, 8, 64}, Row{1.0f, 8, 255}, Row{-1.0f, 8, 0},
                         Row{1.0f, 24, 0x7FFFFF}, Row{-1.0f, 24, -0x800000}, Row{1.0f, 32, 0x7FFFFFFF}})
    EXPECT_EQ(MpcFloatToPcm(row.x, row.bits), row.pcm) << row.x << " at " << row.bits;
}

TEST(MpcReader, BlockConversionGivesEverySampleItsOwnValue) {
  // The block step (four at a time at 16 bits) must match the one-sample rule, limits and odd values too.
  std::vector<float> samples = {1.0f, -1.0f, 0.5f, -0.5f, 0.0f, -0.0f, 0.99999994f, -0.99999994f, 1.5f, -7.0f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-30f, 1e-40f, -1e-40f,
                                3.0517578e-05f, -3.0517578e-05f, 1e30f, -1e30f};
  // When i % 3 is 0 the sine is scaled by 1.01, so some values pass ±1 and test the clamping in
  // the block step.
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<float>(std::sin(i * 0.731)) * (i % 3 ? 1.0f : 1.01f));
  samples.push_back(0.25f);  // a count that is not a multiple of four
  for (int bits : {8, 16, 24, 32}) {
    // Bytes per stored sample, from 1 at 8 bits up to 4 at 32 bits.
    const int width = bits / 8;
    std::vector<std::uint8_t> block(samples.size() * width);
    MpcFloatsToPcm(samples.data(), static_cast<int>(samples.size()), bits, block.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto expected = static_cast<std::uint32_t>(MpcFloatToPcm(samples[i], bits));
      std::uint32_t stored = 0;
      // Rebuilds each stored sample from its little-endian bytes.
      for (int b = 0; b < width; ++b) stored |= static_cast<std::uint32_t>(block[i * width + b]) << (8 * b);
      // The expected value is a sign-extended int32, so only its low bytes are compared, e.g.
      // -32768 at 16 bits is 0xFFFF8000 & 0xFFFF = 0x8000. Width 4 is handled separately because
      // 1u << 32 is undefined.
      const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
      ASSERT_EQ(stored, expected & mask) << samples[i] << " at " << bits << " bits, sample " << i;
    }
  }
}

TEST(MpcReader, SeekLandsNearTheSampleAndKeepsDelivering) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 1.0);
  const std::string mpc = dir.file("ref.mpc");
  ASSERT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
  TMPCIn reader;
  reader.FileName(mpc);
  reader.Init();
  // Reads 40000 bytes first so the seek starts from the middle of the stream rather than its
  // start.
  codec_test::read_some(reader, 40000);
  ASSERT_TRUE(reader.Seek(22050));
  // Position counts bytes: sample 22050 of 16-bit stereo is 22050 × 4.
  EXPECT_EQ(reader.Position(), 22050 * 4);
  // The 16 MiB request is far beyond a one-second file, so it takes everything left; the total
  // must be Size minus the seek position.
  const auto rest = codec_test::read_some(reader, std::size_t(1) << 24);
  EXPECT_EQ(static_cast<std::int64_t>(rest.size()), reader.Size() - 22050 * 4);
  reader.Flush();
}

// Bad input: not Musepack, truncated, bit-flipped. Never a crash or a hang; an unreadable file is not Valid.
TEST(MpcReader, BadInputIsInvalidOrEndsTheData) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 1.0);
  const std::string mpc = dir.file("ref.mpc");
  ASSERT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
  const auto good = codec_test::read_file(mpc);

  // A WAV under an .mpc name must fail both Valid and Init, and Init must fail with this exact
  // message.
  const std::string renamed = dir.file("renamed.mpc");
  std::filesystem::copy_file(source, renamed);
  TMPCIn wav;
  wav.FileName(renamed);
  EXPECT_FALSE(wav.Valid());
  try {
    wav.Init();
    ADD_FAILURE() << "a WAV file opened as Musepack";
  } catch (const EAudioException& error) {
    EXPECT_STREQ(error.what(), "Unable to read stream info!");
  }
  wav.Flush();

  std::vector<std::vector<std::uint8_t>> damaged;
  // The cuts at 3 and 40 bytes, at half the file and one byte short of the end damage the header,
  // the middle and the end.
  for (std::size_t cut : {std::size_t(3), std::size_t(40), good.size() / 2, good.size() - 1})
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  for (std::size_t step : {7u, 97u, 1001u}) {
    auto flipped = good;
    // From offset 16 on, every step-th byte is XORed with 0x5A, at three densities.
    for (std::size_t i = 16; i < flipped.size(); i += step) flipped[i] ^= 0x5A;
    damaged.push_back(flipped);
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const std::string path = dir.file("bad" + std::to_string(i) + ".mpc");
    codec_test::write_file(path, damaged[i]);
    TMPCIn reader;
    reader.FileName(path);
    // Files that already fail Valid pass the test; only those that open are read.
    if (!reader.Valid()) continue;
    // A negative Size is treated as 0, and 1 MiB of slack is added; read_all receives this limit,
    // and the delivered total must not exceed it, so a reader that runs on forever fails the
    // check.
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(reader.Size(), 0)) + (1 << 20);
    try {
      EXPECT_LE(codec_test::read_all(reader, 65536, limit).size(), limit) << i;
    } catch (const EAudioException&) {
      reader.Flush();  // a damaged file may raise; it must not crash or run on
    }
  }
}

// A cut file delivers as many samples as mpcdec decodes from it, then says it ends early and where, once.
TEST(MpcReader, ACutFileDeliversWhatDecodesThenEndsWithWhere) {
  TempDir dir;
  // Only the first half of a one-second file is kept.
  std::vector<std::uint8_t> bytes = codec_test::read_file(make_mpc(dir, 1.0));
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir.file("cut.mpc");
  codec_test::write_file(cut, bytes);
  // mpcdec fails, having written what it decoded.
  EXPECT_NE(codec_test::run_tool({"mpcdec", cut, dir.file("peer.wav")}).status, 0);
  // mpcdec writes what it decoded before failing; that PCM is the count the reader must match.
  const std::vector<std::uint8_t> peer = codec_test::wave_pcm(dir.file("peer.wav"));
  TMPCIn reader;
  reader.FileName(cut);
  const codec_test::Delivery delivery = codec_test::read_until_error(reader, 10000);
  EXPECT_EQ(delivery.bytes.size(), peer.size());
  // peer.size() / 4 turns bytes into 16-bit stereo frames, and 44100 is the length the header
  // announces for one second.
  EXPECT_EQ(delivery.error, "Musepack stream ends early: " + std::to_string(peer.size() / 4) + " of 44100 samples");
}

// Hidden libmpcdec: "could not be loaded" at every open; available again, the next open works. Runs in its
// own process (ctest runs each test alone); skipped when the library is already loaded.
TEST(MpcLibraryMissing, EveryOpenFailsUntilTheLibraryIsAvailable) {
  // The library object is shared by the whole process, so any earlier load makes this test
  // meaningless.
  CodecLibrary& library = mpc_codec_library();
  if (library.loaded()) GTEST_SKIP() << "libmpcdec is loaded already: run this test alone (as ctest does)";
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.2);
  const std::string mpc = dir.file("ref.mpc");
  ASSERT_TRUE(codec_test::tool_ok({"mpcenc", "--silent", "--overwrite", source, mpc}));
  // Points the loader at a file name that does not exist, while the expected message still names
  // libmpcdec.so.6.
  library.set_file_name_for_tests("libsorvin-missing-libmpcdec.so.6");
  // Two attempts, so a failed load is tried again at the next open and fails the same way, and
  // Flush after the failed Init leaves the reader not Valid.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TMPCIn reader;
    reader.FileName(mpc);
    try {
      reader.Init();
      ADD_FAILURE() << "opened without the library";
    } catch (const EAudioException& error) {
      EXPECT_STREQ(error.what(), "libmpcdec.so.6 library could not be loaded.");
    }
    reader.Flush();
    EXPECT_FALSE(reader.Valid());
  }
  // With the real name restored, a new reader must open and deliver data, so the earlier failures
  // were not kept.
  library.set_file_name_for_tests(kMpcLibraryName);
  TMPCIn reader;
  reader.FileName(mpc);
  EXPECT_TRUE(reader.Valid());
  EXPECT_GT(codec_test::read_all(reader).size(), 0u);
}

}  // namespace
}  // namespace sorvin
