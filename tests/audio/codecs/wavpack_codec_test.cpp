// WavPack reader and writer against wavpack, wvunpack and python3-mutagen.
#include <sys/resource.h>

#include <csignal>

#include "audio/codecs/wv_in.h"
#include "audio/codecs/wv_out.h"
#include "audio/codecs/flac_in.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "codec_test_support.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// One case of the lossless suite: the name becomes the test's suffix, and the width and float flag
// shape the source WAV.
struct WidthCase {
  const char* name;
  int bits;
  bool is_float;
};

class WavpackLossless : public ::testing::TestWithParam<WidthCase> {};

// `wvunpack -v` verifies our files, and what it unpacks is exactly what the pipeline read from the source
// (float input reaches the writer as 32-bit integers).
TEST_P(WavpackLossless, VerifiedCleanAndBitExact) {
  // Each run builds a 0.3 s stereo 44.1 kHz source of this width, packs it with the default
  // writer, then checks the file with wvunpack and with our reader.
  const WidthCase width = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, width.bits, 2, 0.3, 44100, width.is_float);
  TWVOut writer;
  const std::string wv = dir.file("ours.wv");
  codec_test::convert_wav(source, writer, wv);
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-v", wv}));
  const std::string unpacked = dir.file("unpacked.wav");
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-y", wv, "-o", unpacked}));
  const std::vector<std::uint8_t> source_pcm = codec_test::wave_pcm(source);
  // Both sides go through wave_pcm, so only the sample bytes are compared and header differences
  // between the two WAV writers do not matter.
  EXPECT_EQ(codec_test::wave_pcm(unpacked), source_pcm);
  TWVIn reader;
  reader.FileName(wv);
  ASSERT_TRUE(reader.Valid());
  EXPECT_TRUE(reader.Lossless());
  // Size is in bytes of delivered PCM. For example, 0.3 s at 44100 Hz is 13230 frames, which at
  // 16-bit stereo is 52920 bytes.
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(source_pcm.size()));
  // Requests of 10,002 bytes are 2,500.5 frames at 16-bit stereo and 1,250.25 at 32-bit stereo, so
  // the reader must cut each request to whole frames. At 24-bit stereo the same size is exactly
  // 1,667 frames.
  EXPECT_EQ(codec_test::read_all(reader, 10002), source_pcm);
}

// The lambda names each instance after WidthCase::name, giving suffixes such as int24 and float32.
INSTANTIATE_TEST_SUITE_P(Widths, WavpackLossless,
                         ::testing::Values(WidthCase{"int8", 8, false}, WidthCase{"int16", 16, false},
                                           WidthCase{"int24", 24, false}, WidthCase{"int32", 32, false},
                                           WidthCase{"float32", 32, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavpackWriter, HybridWithCorrectionFileIsLosslessWithoutItLossy) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  const std::vector<std::uint8_t> source_pcm = codec_test::wave_pcm(source);
  TWVOut writer;
  // Hybrid mode makes the writer produce the correction file checked below, next to the .wv and
  // named after it with a .wvc extension.
  ASSERT_TRUE(writer.set_property("HybridMode", "true"));
  ASSERT_TRUE(writer.set_property("Bitrate", "256"));
  const std::string wv = dir.file("hybrid.wv");
  codec_test::convert_wav(source, writer, wv);
  ASSERT_TRUE(std::filesystem::exists(dir.file("hybrid.wvc")));
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-v", wv}));
  {
    TWVIn reader;
    reader.FileName(wv);
    EXPECT_TRUE(reader.Hybrid());
    EXPECT_TRUE(reader.Lossless());
    EXPECT_EQ(codec_test::read_all(reader), source_pcm);
  }
  std::filesystem::remove(dir.file("hybrid.wvc"));
  TWVIn reader;
  reader.FileName(wv);
  EXPECT_TRUE(reader.Hybrid());
  // Without the .wvc, the reader reports a lossy hybrid file. It still delivers the same number of
  // bytes, but not the source's samples.
  EXPECT_FALSE(reader.Lossless());
  const std::vector<std::uint8_t> lossy = codec_test::read_all(reader);
  EXPECT_EQ(lossy.size(), source_pcm.size());
  EXPECT_NE(lossy, source_pcm);
}

TEST(WavpackWriter, ApeTagsAndCuesheetReadByMutagen) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.2);
  TWVOut writer;
  ASSERT_TRUE(writer.set_property("tag.Title", "Ünïcode title"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "An artist"));
  ASSERT_TRUE(writer.set_property("tag.Year", "2001"));
  // The cuesheet ends in a newline. The script below writes it with sys.stdout.write rather than
  // print, so the expected output ends with that newline and no extra one.
  const std::string cuesheet = "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  ASSERT_TRUE(writer.set_property("Cuesheet", cuesheet));
  const std::string wv = dir.file("tagged.wv");
  codec_test::convert_wav(source, writer, wv);
  const codec_test::ToolResult tags = codec_test::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen.wavpack as w; f = w.WavPack(sys.argv[1]); "
       "print(f['Title'][0]); print(f['Artist'][0]); print(f['Year'][0]); sys.stdout.write(str(f['Cuesheet'][0]))",
       wv});
  EXPECT_EQ(tags.output, "Ünïcode title\nAn artist\n2001\n" + cuesheet);
  TWVIn reader;
  reader.FileName(wv);
  // The same file is read back through three views: the raw cuesheet, the common tags, and the
  // APEv2 tags directly.
  EXPECT_EQ(reader.Cuesheet(), cuesheet);
  EXPECT_EQ(reader.CommonTags().Title(), "Ünïcode title");
  EXPECT_EQ(reader.CommonTags().Year(), "2001");
  EXPECT_EQ(reader.APEv2Tags().Artist(), "An artist");
}

TEST(WavpackWriter, ConfigurationFlags) {
  TWVOut writer;
  // The flag word is compared with fixed values after each change. Setters called directly and
  // properties set by name feed the same word.
  EXPECT_EQ(writer.configuration_flags(), 512u);
  writer.JointStereo(true);
  ASSERT_TRUE(writer.set_property("CompressionLevel", "wvclHigh"));
  EXPECT_EQ(writer.configuration_flags(), 67600u);
  writer.JointStereo(false);
  writer.CompressionLevel(TWVCompressionLevel::wvclFast);
  writer.HybridMode(true);
  EXPECT_EQ(writer.configuration_flags(), 1581576u);
  // An unknown enumeration name throws an exception instead of making set_property return false.
  EXPECT_THROW(writer.set_property("CompressionLevel", "ultra"), EAudioException);
}

// An input of unknown length announces -1 frames; the first block gets the real count at the end.
TEST(WavpackWriter, SampleCountIsUpdatedAtTheEnd) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.25);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  const std::string raw = dir.file("source.raw");
  codec_test::write_file(raw, pcm);
  // Piping raw PCM through flac to standard output leaves the encoder unable to seek back and
  // store the total sample count. The input therefore reports a length of -1, as asserted below.
  const std::string flac = dir.file("unknown.flac");
  ASSERT_EQ(codec_test::run_tool({"sh", "-c",
                                  "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                                  "--sample-rate=44100 -c - < " + raw + " > " + flac})
                .status,
            0);
  TFLACIn input;
  input.FileName(flac);
  ASSERT_TRUE(input.Valid());
  ASSERT_EQ(input.Size(), -1);
  TWVOut writer;
  const std::string wv = dir.file("counted.wv");
  codec_test::convert(input, writer, wv);
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-v", wv}));
  const codec_test::ToolResult info = codec_test::run_tool(
      {"/usr/bin/python3", "-c", "import sys, mutagen.wavpack as w; print(w.WavPack(sys.argv[1]).info.length)", wv});
  // 0.25 s at 44100 Hz is 11025 frames, the count the writer must patch into its first block.
  EXPECT_EQ(info.output, "0.25\n");
  // The first block header's total_samples (bytes 12-15, high byte at 11) holds the count itself, not
  // the -1 of "unknown" that readers would have to search the file's end for.
  const std::vector<std::uint8_t> bytes = codec_test::read_file(wv);
  ASSERT_GT(bytes.size(), 32u);
  // This assembles a 40-bit count: bytes 12 to 15 give the low 32 bits little-endian, and byte 11
  // the top 8. For this file it should be 44100 PCM bytes / 4 = 11025.
  const std::uint64_t total = (std::uint64_t(bytes[11]) << 32) | bytes[12] | (bytes[13] << 8) | (bytes[14] << 16) |
                              (std::uint64_t(bytes[15]) << 24);
  EXPECT_EQ(total, pcm.size() / 4);
  TWVIn reader;
  reader.FileName(wv);
  EXPECT_EQ(reader.TotalSamples(), static_cast<std::int64_t>(pcm.size() / 4));
}

TEST(WavpackWriter, UncreatableCorrectionFileIsAnError) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.1);
  // A directory at the correction file's path makes creating that file fail. The conversion must
  // report this as an EAudioException rather than finish quietly.
  std::filesystem::create_directory(dir.file("blocked.wvc"));  // a folder where the file should go
  TWVOut writer;
  writer.HybridMode(true);
  writer.Bitrate(256);
  EXPECT_THROW(codec_test::convert_wav(source, writer, dir.file("blocked.wv")), EAudioException);
}

// In a child process: a run under a 4,000-byte file size limit; 3 when it raised the packing error.
[[noreturn]] void pack_with_file_size_limit(const std::string& source, const std::string& target) {
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
  // process, so the writer's error path is what runs.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4000, 4000};
  // The soft and hard limits are both 4,000 bytes, so any write of the target file beyond that
  // fails.
  setrlimit(RLIMIT_FSIZE, &limit);
  TWVOut writer;
  try {
    codec_test::convert_wav(source, writer, target);
  } catch (const EAudioException& error) {
    // rfind at position 0 tests for a prefix. Exit code 3 means the packing error was raised, 4
    // means some other audio exception, and 5 (below) means the conversion completed.
    std::exit(std::string(error.what()).rfind("Wavpack packing failed", 0) == 0 ? 3 : 4);
  }
  std::exit(5);
}

TEST(WavpackWriterDeathTest, FailedPackIsAnErrorNotTheEnd) {
  // The threadsafe style re-runs the test binary for the child, so only this test's code runs
  // before the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  // Only exit code 3 passes. The empty pattern accepts any stderr output.
  EXPECT_EXIT(pack_with_file_size_limit(source, dir.file("limited.wv")), ::testing::ExitedWithCode(3), "");
}

// Each parameter is a list of wavpack options. The word "float" is not an option but a marker
// asking for a float source.
class WavpackToolFiles : public ::testing::TestWithParam<std::vector<std::string>> {};

// Files made by wavpack decode like wvunpack's output (its float output read as the pipeline reads float).
TEST_P(WavpackToolFiles, DecodeLikeWvunpack) {
  const std::vector<std::string> options = GetParam();
  const bool is_float = std::find(options.begin(), options.end(), "float") != options.end();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  // Float sources are 32-bit IEEE. All others are 16-bit integer.
  codec_test::make_wav(source, is_float ? 32 : 16, 2, 0.4, 44100, is_float);
  const std::string wv = dir.file("tool.wv");
  std::vector<std::string> args = {"wavpack", "-q", "-y"};
  // The float marker is dropped here, so wavpack sees only real options.
  for (const std::string& option : options)
    if (option != "float") args.push_back(option);
  args.insert(args.end(), {source, "-o", wv});
  ASSERT_TRUE(codec_test::tool_ok(args));
  const std::string unpacked = dir.file("unpacked.wav");
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-y", wv, "-o", unpacked}));
  TWVIn reader;
  reader.FileName(wv);
  // Requests of 7,777 bytes are an odd size, never a whole number of 4- or 8-byte frames, so every
  // request ends mid-frame and must be trimmed.
  EXPECT_EQ(codec_test::read_all(reader, 7777), codec_test::wave_pcm(unpacked));
}

INSTANTIATE_TEST_SUITE_P(Modes, WavpackToolFiles,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-hh"},
                                           std::vector<std::string>{"-f"}, std::vector<std::string>{"-hx3"},
                                           std::vector<std::string>{"-b256", "-c"},
                                           std::vector<std::string>{"-b320"}, std::vector<std::string>{"float"}),
                         [](const auto& info) {
                           // gtest names allow only letters, digits and underscores, so each
                           // option is stripped to its alphanumerics. For example, {"-b256", "-c"}
                           // becomes b256c, and the empty list becomes default.
                           std::string name = "default";
                           if (!info.param.empty()) {
                             name.clear();
                             for (const std::string& option : info.param)
                               for (char c : option)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// Requests of many frames are unpacked a piece of 8,192 samples at a time and packed behind each other: every
// width that is packed (8, 16, 24 bits) and channel counts that do and do not divide a piece, asked for in
// requests that end inside a piece and past the end of the file, give wvunpack's samples.
TEST(WavpackReader, LargeRequestsDecodeLikeWvunpack) {
  struct Case {
    int bits, channels;
    std::uint32_t request;
  };
  // A 1.3 s source is 57330 frames. Even at 24-bit six channels that is 1,031,940 bytes, under the
  // 1 << 20 request, so such a request runs past the end of the file. 100005 bytes at 9-byte
  // frames is 11111.67 frames, which ends mid-frame. 65532 bytes at 12-byte frames is exactly 5461
  // frames.
  const Case cases[] = {{8, 1, 1 << 20}, {16, 2, 1 << 20}, {24, 2, 1 << 20}, {24, 6, 1 << 20}, {24, 3, 100005},
                        {16, 6, 65532}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels, requests of " +
                 std::to_string(c.request) + " bytes");
    const std::string source = dir.file("source.wav");
    codec_test::make_wav(source, c.bits, c.channels, 1.3, 44100);
    const std::string wv = dir.file("tool.wv");
    ASSERT_TRUE(codec_test::tool_ok({"wavpack", "-q", "-y", source, "-o", wv}));
    const std::string unpacked = dir.file("unpacked.wav");
    ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-y", wv, "-o", unpacked}));
    TWVIn reader;
    reader.FileName(wv);
    // Each case overwrites the same three files in the shared directory, so the cases run one
    // after another.
    EXPECT_TRUE(codec_test::read_all(reader, c.request) == codec_test::wave_pcm(unpacked));
  }
}

TEST(WavpackReader, Id3v1TaggedFilesFillTheCommonTags) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.2);
  const std::string wv = dir.file("id3.wv");
  ASSERT_TRUE(codec_test::tool_ok({"wavpack", "-q", "-y", source, "-o", wv}));
  // An ID3v1.1 record: title, artist, album, year, comment, track 5, genre 8 (Jazz).
  std::vector<std::uint8_t> record(128, 0);
  // Text is copied without a terminator. The zero-filled record supplies the padding, including
  // byte 125, whose zero marks the ID3v1.1 layout with a track byte at 126.
  auto put = [&](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), record.begin() + at); };
  put(0, "TAG");
  put(3, "Old title");
  put(33, "Old artist");
  put(63, "Old album");
  put(93, "1987");
  put(97, "comment");
  record[126] = 5;
  record[127] = 8;
  std::vector<std::uint8_t> file = codec_test::read_file(wv);
  // The 128-byte record is appended at the very end of the file, where ID3v1 tags are looked for.
  file.insert(file.end(), record.begin(), record.end());
  codec_test::write_file(wv, file);
  TWVIn reader;
  reader.FileName(wv);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Title(), "Old title");
  EXPECT_EQ(reader.CommonTags().Artist(), "Old artist");
  EXPECT_EQ(reader.CommonTags().Album(), "Old album");
  EXPECT_EQ(reader.CommonTags().Year(), "1987");
  EXPECT_EQ(reader.CommonTags().Track(), "5");
  EXPECT_EQ(reader.CommonTags().Genre(), "Jazz");
  EXPECT_EQ(reader.Id3v1Tags().Title(), "Old title");
  const std::string unpacked = dir.file("unpacked.wav");
  ASSERT_TRUE(codec_test::tool_ok({"wvunpack", "-q", "-y", wv, "-o", unpacked}));
  // The reader must stop at the end of the audio and not deliver the appended record as samples.
  EXPECT_EQ(codec_test::read_all(reader), codec_test::wave_pcm(unpacked));
}

TEST(WavpackReader, RequestsDeliverWholeFramesAndSeeksAreExact) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.5);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  const std::string wv = dir.file("seek.wv");
  ASSERT_TRUE(codec_test::tool_ok({"wavpack", "-q", "-y", source, "-o", wv}));
  TWVIn reader;
  reader.FileName(wv);
  reader.Init();
  std::uint8_t* data = nullptr;
  // 10,002 bytes is 2,500.5 frames of 4 bytes. GetData lowers the count to whole frames and
  // reports 10,000.
  std::uint32_t bytes = 10002;
  reader.GetData(data, bytes);
  EXPECT_EQ(bytes, 10000u);
  EXPECT_EQ(codec_test::read_some(reader, 1 << 24).size(), pcm.size() - 10000);
  // The seeks jump backward and forward, to the first frame and to frame 22049, the last of 0.5 s
  // (22050 frames). Each is checked with one 4-byte frame.
  for (const std::int64_t target : {12345, 0, 22049}) {
    ASSERT_TRUE(reader.Seek(target));
    EXPECT_EQ(codec_test::read_some(reader, 4), std::vector<std::uint8_t>(pcm.begin() + target * 4, pcm.begin() + target * 4 + 4));
  }
  reader.Flush();
  // The window is inclusive at both ends: frames 1000 to 1999 are 1000 frames, bytes 4000 to 8000
  // of the PCM.
  reader.StartSample(1000);
  reader.EndSample(1999);
  EXPECT_EQ(codec_test::read_all(reader), std::vector<std::uint8_t>(pcm.begin() + 4000, pcm.begin() + 8000));
}

}  // namespace
}  // namespace sorvin
