// FLAC reader and writer against the flac and metaflac reference tools.
#include <sys/resource.h>

#include <csignal>

#include "audio/codecs/flac_in.h"
#include "audio/codecs/flac_out.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/vorbis_tags.h"
#include "codec_test_support.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

struct FormatCase {
  int bits;
  int channels;
};

class FlacWriterFormats : public ::testing::TestWithParam<FormatCase> {};

// Our files pass `flac -t`, and `flac -d` gives back exactly the source samples.
TEST_P(FlacWriterFormats, FilesPassFlacTestAndDecodeToTheSourceSamples) {
  const FormatCase format = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, format.bits, format.channels, 0.4);
  TFLACOut writer;
  writer.BlockSize(1024);
  const std::string flac = dir.file("ours.flac");
  codec_test::convert_wav(source, writer, flac);
  ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-t", flac}));
  const std::string decoded = dir.file("decoded.wav");
  ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-d", "-f", flac, "-o", decoded}));
  EXPECT_EQ(codec_test::sox_raw(decoded, format.bits, dir.file("a.raw")),
            codec_test::sox_raw(source, format.bits, dir.file("b.raw")));
  const codec_test::ToolResult total = codec_test::run_tool({"metaflac", "--show-total-samples", flac});
  EXPECT_EQ(total.output, "17640\n");
}

INSTANTIATE_TEST_SUITE_P(Widths, FlacWriterFormats,
                         ::testing::Values(FormatCase{8, 1}, FormatCase{8, 2}, FormatCase{16, 1}, FormatCase{16, 2},
                                           FormatCase{16, 6}, FormatCase{24, 2}, FormatCase{24, 6},
                                           FormatCase{32, 1}, FormatCase{32, 2}, FormatCase{32, 6}),
                         [](const auto& info) {
                           return std::to_string(info.param.bits) + "bit_" + std::to_string(info.param.channels) + "ch";
                         });

TEST(FlacWriter, WritesItsOwnCommentBlockInFieldOrder) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.2);
  TFLACOut writer;
  ASSERT_TRUE(writer.set_property("tag.Title", "Título"));
  ASSERT_TRUE(writer.set_property("tag.Artist", "Someone"));
  ASSERT_TRUE(writer.set_property("tag.Track", "3/12"));
  ASSERT_TRUE(writer.set_property("tag.AlbumGain", "-6.5 dB"));
  const std::string flac = dir.file("tagged.flac");
  codec_test::convert_wav(source, writer, flac);
  const codec_test::ToolResult vendor = codec_test::run_tool({"metaflac", "--show-vendor-tag", flac});
  EXPECT_EQ(vendor.output, "VENDOR=Hacked\n");
  const codec_test::ToolResult tags = codec_test::run_tool({"metaflac", "--export-tags-to=-", flac});
  EXPECT_EQ(tags.output, "title=Título\nartist=Someone\ntracknumber=3/12\nreplaygain_album_gain=-6.5 dB\n");
  ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-t", flac}));

  // Empty tags: a block holding the vendor string and no entries.
  TFLACOut plain;
  const std::string bare = dir.file("bare.flac");
  codec_test::convert_wav(source, plain, bare);
  const codec_test::ToolResult list = codec_test::run_tool({"metaflac", "--list", "--block-type=VORBIS_COMMENT", bare});
  EXPECT_NE(list.output.find("comments: 0"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("length: 21"), std::string::npos) << list.output;  // 4 + 13 + 4

  // Our reader gives the comments and the common tags.
  TFLACIn reader;
  reader.FileName(flac);
  EXPECT_EQ(reader.VorbisComments().Title(), "Título");
  EXPECT_EQ(reader.CommonTags().Artist(), "Someone");
  EXPECT_EQ(reader.CommonTags().Track(), "3/12");
}

TEST(FlacWriter, PublishedSettersFollowTheirRules) {
  TFLACOut writer;
  // A level above the presets is stored as 8, and the writer says so.
  EXPECT_TRUE(writer.set_property("CompressionLevel", "12"));
  EXPECT_EQ(writer.CompressionLevel(), 8);
  EXPECT_EQ(writer.SettingsNote(), "CompressionLevel 12 uses level 8 (FLAC levels are 0 to 8)");
  writer.CompressionLevel(40);
  EXPECT_EQ(writer.CompressionLevel(), 8);
  EXPECT_THROW(writer.set_property("CompressionLevel", "-2147483649"), EAudioException);
  EXPECT_TRUE(writer.set_property("CompressionLevel", "-5"));  // below 0: the settings one by one
  EXPECT_EQ(writer.CompressionLevel(), -5);
  EXPECT_EQ(writer.SettingsNote(), "");
  writer.EnableMidSideStereo(false);
  writer.EnableLooseMidSideStereo(true);
  EXPECT_TRUE(writer.EnableMidSideStereo());
  writer.BestModelSearch(true);
  EXPECT_TRUE(writer.EnableMidSideStereo());
  EXPECT_FALSE(writer.EnableLooseMidSideStereo());
  EXPECT_FALSE(writer.set_property("NoSuchProperty", "1"));
  EXPECT_THROW(writer.set_property("BlockSize", "big"), EAudioException);
}

// The precision clamp keeps bits + precision within 31, applies only to a chosen precision, and 32-bit
// input with the encoder's own choice (0) still encodes.
TEST(FlacWriter, PrecisionClampOnlyForAChosenPrecision) {
  TempDir dir;
  const std::string source24 = dir.file("s24.wav");
  codec_test::make_wav(source24, 24, 2, 0.1);
  TFLACOut writer;
  writer.MaxLPCOrder(8);
  writer.QLPCoeffPrecision(15);
  codec_test::convert_wav(source24, writer, dir.file("a.flac"));
  EXPECT_EQ(writer.QLPCoeffPrecision(), 7);
  EXPECT_TRUE(codec_test::tool_ok({"flac", "-s", "-t", dir.file("a.flac")}));

  const std::string source32 = dir.file("s32.wav");
  codec_test::make_wav(source32, 32, 2, 0.1);
  TFLACOut writer32;
  writer32.MaxLPCOrder(8);
  codec_test::convert_wav(source32, writer32, dir.file("b.flac"));
  EXPECT_EQ(writer32.QLPCoeffPrecision(), 0);
  EXPECT_TRUE(codec_test::tool_ok({"flac", "-s", "-t", dir.file("b.flac")}));
}

// In a child process: the run under a 1,000-byte file size limit; exits 3 when it raised "Failed to encode
// data.", 4 for another error, 5 when it claimed success.
[[noreturn]] void write_with_file_size_limit(const std::string& source, const std::string& target) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
  TFLACOut writer;
  try {
    codec_test::convert_wav(source, writer, target);
  } catch (const EAudioException& error) {
    std::exit(std::string(error.what()) == "Failed to encode data." ? 3 : 4);
  }
  std::exit(5);
}

// The last block is written by the encoder's finish; a write failure there must fail the run. The file
// size limit makes that write fail (in a child process, so the limit stays there).
TEST(FlacWriterDeathTest, FailingFinishIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.05);  // 2,205 frames: one block, written only by finish
  const std::string target = dir.file("limited.flac");
  EXPECT_EXIT(write_with_file_size_limit(source, target), ::testing::ExitedWithCode(3), "");
}

// A run stopped halfway on its worker leaves a valid FLAC file of the samples encoded so far.
TEST(FlacWriter, StoppedRunLeavesAValidShorterFile) {
  TempDir dir;
  const std::string source = dir.file("long.wav");
  codec_test::make_wav(source, 16, 2, 20.0);
  LoopExecutor loop;
  install_main_executor(&loop);
  {
    TWaveIn input;
    input.FileName(source);
    TFLACOut writer;
    writer.BlockSize(1024);
    writer.SetInput(&input);
    const std::string flac = dir.file("stopped.flac");
    writer.FileName(flac);
    writer.Delay(100);  // ms between rounds of 1,024 frames: the whole run would take over a minute
    bool progressed = false;  // the first progress event (1 %) reaches the main loop and wakes it
    writer.SetOnProgress([&](TAudioOutput&) { progressed = true; });
    writer.Run();
    EXPECT_TRUE(loop.run_until([&] { return progressed; }, std::chrono::seconds(30)));
    writer.Stop(false);
    EXPECT_FALSE(writer.IsBusy());
    writer.SetInput(nullptr);
    ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-t", flac}));
    const std::string decoded = dir.file("stopped.wav");
    ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-d", "-f", flac, "-o", decoded}));
    const std::vector<std::uint8_t> part = codec_test::sox_raw(decoded, 16, dir.file("a.raw"));
    const std::vector<std::uint8_t> whole = codec_test::sox_raw(source, 16, dir.file("b.raw"));
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), whole.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
  }
  install_main_executor(nullptr);
}

class FlacReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.file("source.wav");
    codec_test::make_wav(source_, 16, 2, 10000.0 / 44100.0);
    source_pcm_ = codec_test::wave_pcm(source_);
    ASSERT_EQ(source_pcm_.size(), 40000u);
  }
  std::string flac_made_with(const std::vector<std::string>& options) {
    const std::string path = dir_.file("tool.flac");
    std::vector<std::string> args = {"flac", "-s", "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {source_, "-o", path});
    EXPECT_TRUE(codec_test::tool_ok(args));
    return path;
  }
  TempDir dir_;
  std::string source_;
  std::vector<std::uint8_t> source_pcm_;
};

// Files made by flac, with several block sizes and levels, decode bit-exact; Size is exact.
TEST_F(FlacReaderTest, ToolFilesDecodeBitExact) {
  const std::vector<std::vector<std::string>> settings = {
      {"-0", "-b", "576"}, {"-5"}, {"-8", "-b", "4096"}, {"-3", "-b", "1152"}, {"-8", "--lax", "-b", "16384"}};
  for (const auto& options : settings) {
    const std::string path = flac_made_with(options);
    TFLACIn reader;
    reader.FileName(path);
    ASSERT_TRUE(reader.Valid()) << options[0];
    EXPECT_EQ(reader.Size(), 40000);
    EXPECT_EQ(reader.TotalSamples(), 10000);
    EXPECT_EQ(codec_test::read_all(reader, 10000), source_pcm_) << options[0];
  }
}

// Blocks of 4,096 frames: 16,384, 16,384 and 7,232 bytes for large reads.
TEST_F(FlacReaderTest, DeliversOneBlockPerRefill) {
  TFLACIn reader;
  reader.FileName(flac_made_with({"-b", "4096"}));
  reader.Init();
  std::vector<std::uint32_t> chunks;
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 1 << 20;
    reader.GetData(data, bytes);
    if (bytes == 0) break;
    chunks.push_back(bytes);
  }
  reader.Flush();
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{16384, 16384, 7232}));
}

TEST_F(FlacReaderTest, WindowsAndSeeksLandOnTheExactSample) {
  const std::string path = flac_made_with({"-b", "4096"});
  TFLACIn reader;
  reader.FileName(path);
  reader.StartSample(1234);
  reader.EndSample(7000);
  const std::vector<std::uint8_t> window = codec_test::read_all(reader, 3000);
  EXPECT_EQ(window, std::vector<std::uint8_t>(source_pcm_.begin() + 1234 * 4, source_pcm_.begin() + 7001 * 4));

  // Seeks within a busy reader, also after reading to the end (where the last block was short).
  reader.Init();
  EXPECT_EQ(codec_test::read_some(reader, 1 << 20).size(), 40000u);
  for (std::int64_t target : {5000, 0, 9999, 4096, 4095, 123}) {
    ASSERT_TRUE(reader.Seek(target)) << target;
    EXPECT_EQ(reader.Position(), target * 4);
    const std::vector<std::uint8_t> got = codec_test::read_some(reader, 400);
    const std::size_t expected_bytes = std::min<std::size_t>(400, 40000 - target * 4);
    EXPECT_EQ(got, std::vector<std::uint8_t>(source_pcm_.begin() + target * 4,
                                             source_pcm_.begin() + target * 4 + expected_bytes))
        << target;
  }
  reader.Flush();
}

// Damaged frames are left out as libFLAC finds the next frame: the frames after them are the source's own
// samples at their place, and the zeros libFLAC fills the gap with are not delivered. A seek that cannot be
// made fails, and reading then says so instead of delivering from the stream's start.
TEST_F(FlacReaderTest, DamagedFramesAreLeftOutAndAFailedSeekIsAnError) {
  std::vector<std::uint8_t> bytes = codec_test::read_file(flac_made_with({"-b", "1024"}));
  std::vector<std::uint8_t> damaged = bytes;
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2),
            damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2 + 512), std::uint8_t{0});
  codec_test::write_file(dir_.file("damaged.flac"), damaged);
  TFLACIn reader;
  reader.FileName(dir_.file("damaged.flac"));
  const std::vector<std::uint8_t> delivered = codec_test::read_all(reader);
  const std::string prefix = "Sinc lost or corrupt data: damaged.flac is damaged at sample ";
  const std::string damage = reader.Damage();
  ASSERT_EQ(damage.rfind(prefix, 0), 0u) << damage;
  const std::size_t at = std::stoul(damage.substr(prefix.size())) * 4;
  const std::size_t lost = source_pcm_.size() - delivered.size();
  ASSERT_EQ(at % 4096, 0u);
  ASSERT_TRUE(lost > 0 && lost % 4096 == 0) << lost;
  std::vector<std::uint8_t> expected(source_pcm_.begin(), source_pcm_.begin() + static_cast<std::ptrdiff_t>(at));
  expected.insert(expected.end(), source_pcm_.begin() + static_cast<std::ptrdiff_t>(at + lost), source_pcm_.end());
  EXPECT_TRUE(delivered == expected);

  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), std::uint8_t{0});
  codec_test::write_file(dir_.file("half.flac"), bytes);
  TFLACIn half;
  half.FileName(dir_.file("half.flac"));
  half.Init();
  EXPECT_FALSE(half.Seek(9000));
  std::uint8_t* data = nullptr;
  std::uint32_t count = 4096;
  try {
    half.GetData(data, count);
    ADD_FAILURE() << "read on after a failed seek";
  } catch (const EAudioException& error) {
    EXPECT_STREQ(error.what(), "Seek failed: sample 9000 of half.flac cannot be reached");
  }
  half.Flush();
}

// A file that does not know its length still honours a window: its start and its end, whatever the header
// says (the file's own end comes first when the window runs past it); the length itself stays unknown.
TEST_F(FlacReaderTest, UnknownLengthGivesSizeMinusOneAndAllSamples) {
  const std::string raw = dir_.file("source.raw");
  codec_test::write_file(raw, source_pcm_);
  // flac writing to a pipe cannot go back to fill in the length: the stream information says 0 samples.
  const std::string path = dir_.file("unknown.flac");
  const codec_test::ToolResult made = codec_test::run_tool(
      {"sh", "-c",
       "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 -c - < " +
           raw + " > " + path});
  ASSERT_EQ(made.status, 0) << made.output;
  TFLACIn reader;
  reader.FileName(path);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Size(), -1);
  EXPECT_EQ(reader.TotalSamples(), -1);
  EXPECT_EQ(codec_test::read_all(reader), source_pcm_);
  struct Window {
    std::int64_t start, end;  // end -1: to the end
    std::int64_t first, last;  // the source frames delivered
  };
  const Window windows[] = {
      {1000, 1999, 1000, 1999}, {0, 0, 0, 0},       {0, 4095, 0, 4095},       {4095, 4097, 4095, 4097},
      {5000, -1, 5000, 9999},   {9000, 20000, 9000, 9999}, {9999, 9999, 9999, 9999},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(std::to_string(w.start) + " to " + std::to_string(w.end));
    reader.StartSample(w.start);
    reader.EndSample(w.end);
    const codec_test::Delivery delivered = codec_test::read_until_error(reader);
    EXPECT_EQ(delivered.error, "");
    EXPECT_TRUE(delivered.bytes == std::vector<std::uint8_t>(source_pcm_.begin() + w.first * 4,
                                                              source_pcm_.begin() + (w.last + 1) * 4));
  }
}

// A WAVE_FORMAT_EXTENSIBLE file of `container`-bit samples with `valid` significant bits (the low bits
// zero), as flac takes it to make a stream of `valid` bits; `pcm` receives the samples.
std::vector<std::uint8_t> extensible_wav(int container, int valid, int channels, int frames,
                                         std::vector<std::uint8_t>& pcm) {
  const int width = container / 8;
  std::uint32_t seed = 12345;
  pcm.clear();
  for (int i = 0; i < frames * channels; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t sample = (seed >> 8) & ~((1u << (container - valid)) - 1);
    for (int b = 0; b < width; ++b) pcm.push_back(static_cast<std::uint8_t>(sample >> (8 * b)));
  }
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  auto id = [&](const char* text) { out.insert(out.end(), text, text + 4); };
  id("RIFF");
  u32(static_cast<std::uint32_t>(4 + 8 + 40 + 8 + pcm.size()));
  id("WAVE");
  id("fmt ");
  u32(40);
  u16(0xFFFE);
  u16(channels);
  u32(44100);
  u32(44100 * width * channels);
  u16(width * channels);
  u16(container);
  u16(22);
  u16(valid);
  u32(channels == 2 ? 3 : 4);
  const std::uint8_t pcm_guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  out.insert(out.end(), pcm_guid, pcm_guid + 16);
  id("data");
  u32(static_cast<std::uint32_t>(pcm.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  return out;
}

// 12- and 20-bit streams arrive left-justified in 16 and 24 bits.
TEST(FlacReader, OddWidthsAreLeftJustifiedInWholeBytes) {
  TempDir dir;
  for (const int bits : {12, 20}) {
    const int container = bits == 12 ? 16 : 24;
    std::vector<std::uint8_t> expected;
    const std::string source = dir.file("narrow.wav");
    codec_test::write_file(source, extensible_wav(container, bits, 2, 3000, expected));
    const std::string flac = dir.file("odd.flac");
    ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-f", source, "-o", flac}));
    const codec_test::ToolResult bps = codec_test::run_tool({"metaflac", "--show-bps", flac});
    ASSERT_EQ(bps.output, std::to_string(bits) + "\n");
    TFLACIn reader;
    reader.FileName(flac);
    EXPECT_EQ(reader.BitsPerSample(), static_cast<unsigned>(container));
    EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(codec_test::read_all(reader), expected) << bits;
  }
}

TEST(FlacRoundTrip, EightBitSilenceAndExtremes) {
  TempDir dir;
  // Unsigned 8-bit 0, 128, 255 -> FLAC -128, 0, 127 -> back to 0, 128, 255.
  std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                   1,   0,   1,   0,   0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0,
                                   'd', 'a', 't', 'a', 3, 0, 0, 0, 0, 128, 255, 0};
  wav[4] = static_cast<std::uint8_t>(wav.size() - 8);
  const std::string source = dir.file("tiny.wav");
  codec_test::write_file(source, wav);
  TFLACOut writer;
  const std::string flac = dir.file("tiny.flac");
  codec_test::convert_wav(source, writer, flac);
  const std::string decoded = dir.file("tiny.raw");
  ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed", flac, "-o", decoded}));
  EXPECT_EQ(codec_test::read_file(decoded), (std::vector<std::uint8_t>{0x80, 0x00, 0x7F}));
  TFLACIn reader;
  reader.FileName(flac);
  EXPECT_EQ(codec_test::read_all(reader), (std::vector<std::uint8_t>{0, 128, 255}));
}

}  // namespace
}  // namespace sorvin
