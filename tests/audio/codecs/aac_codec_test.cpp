// Raw AAC and MP4 readers against files made by ffmpeg, checked with ffprobe and ffmpeg's own decoder.
//
// Priming: ffmpeg's AAC encoder puts 1,024 priming samples in front of the audio, so a stream of N input
// samples holds F = ceil((N + 1024) / 1024) AAC frames. FAAD2 yields nothing for the first frame (its
// filter bank's delay, which swallows exactly the priming), and 1,024 samples for every later one, so both
// readers deliver (F - 1) x 1,024 samples, aligned with the input: N rounded up to a whole frame.
// Tolerance: the fixtures are encoded with PNS off (-aac_pns 0): perceptual noise substitution makes each
// decoder generate its own random noise. Without it FAAD2 and ffmpeg agree within 4 LSB.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "audio/codecs/aac_in.h"
#include "audio/codecs/aac_library.h"
#include "audio/codecs/mp4_in.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "codec_test_support.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

constexpr std::int64_t kFrame = 1024;

std::vector<std::int16_t> as_int16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// One field of ffprobe's stream report ("channels", "sample_rate", "duration_ts", "nb_frames": the packets
// the container lists, "nb_read_frames": the frames its demuxer finds in a raw stream).
std::int64_t probe(const std::string& path, const std::string& field) {
  const codec_test::ToolResult result =
      codec_test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "a:0", "-show_entries",
                            "stream=" + field, "-of", "default=noprint_wrappers=1:nokey=1", path});
  EXPECT_EQ(result.status, 0) << result.output;
  return std::atoll(result.output.c_str());
}

void encode(const std::string& wav, const std::string& out, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", wav};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:a", "aac", "-aac_pns", "0", "-b:a", "160k", out});
  ASSERT_TRUE(codec_test::tool_ok(args));
}

std::vector<std::int16_t> ffmpeg_decode(const std::string& path, const std::string& scratch) {
  if (!codec_test::tool_ok({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", scratch}))
    return {};
  return as_int16(codec_test::read_file(scratch));
}

int worst_difference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs, std::size_t skip) {
  int worst = 0;
  for (std::size_t i = 0; i < ours.size() && i + skip < theirs.size(); ++i)
    worst = std::max(worst, std::abs(ours[i] - theirs[i + skip]));
  return worst;
}

std::string open_error(TAudioFileIn& reader) {
  try {
    reader.Init();
  } catch (const EAudioException& error) {
    reader.Flush();
    return error.what();
  }
  reader.Flush();
  return "";
}

struct StreamCase {
  int channels;
  int rate;
};

class AacFromFfmpeg : public ::testing::TestWithParam<StreamCase> {};

TEST_P(AacFromFfmpeg, M4aDecodesWithProbedFormatExactSizeAndWithinToleranceOfFfmpeg) {
  const StreamCase format = GetParam();
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, format.channels, 1.3, format.rate);
  const std::string m4a = dir.file("ffmpeg.m4a");
  encode(wav, m4a);
  TMP4In reader;
  reader.FileName(m4a);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(probe(m4a, "channels")));
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(probe(m4a, "sample_rate")));
  // The edit list's length: the input's, the encoder's priming and the last frame's padding left out.
  const std::int64_t samples = probe(m4a, "duration_ts");
  EXPECT_EQ(reader.TotalSamples(), samples);
  const std::int64_t size = reader.Size();
  EXPECT_EQ(size, reader.TotalSamples() * format.channels * 2);
  const auto ours = as_int16(codec_test::read_all(reader, 3000 - 3000 % (2 * format.channels)));
  EXPECT_EQ(static_cast<std::int64_t>(ours.size()) * 2, size);
  const auto reference = ffmpeg_decode(m4a, dir.file("ffmpeg.raw"));  // ffmpeg drops the priming itself
  ASSERT_FALSE(reference.empty());
  EXPECT_LE(worst_difference(ours, reference, 0), 4);
}

TEST_P(AacFromFfmpeg, AdtsDecodesWithProbedFormatKeepingItsFirstFrame) {
  const StreamCase format = GetParam();
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, format.channels, 1.3, format.rate);
  const std::string aac = dir.file("ffmpeg.aac");
  encode(wav, aac);
  TAACIn reader;
  reader.FileName(aac);
  ASSERT_TRUE(reader.Valid());
  // A stream of 24 kHz or less without SBR data is decoded at its own rate, not up-sampled.
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(probe(aac, "channels")));
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(probe(aac, "sample_rate")));
  EXPECT_EQ(reader.Size(), -1);  // a raw stream does not state its length
  // ... but its frames do, 1,024 samples each.
  const std::int64_t stream_frames = probe(aac, "nb_read_frames");
  EXPECT_EQ(reader.TotalTime(), static_cast<std::uint32_t>(std::lround(stream_frames * 1024.0 / format.rate)));
  EXPECT_GT(reader.Bitrate(), 100u);
  const auto ours = as_int16(codec_test::read_all(reader));
  // Every frame after FAAD2's silent first one, the first decoded one included.
  EXPECT_EQ(static_cast<std::int64_t>(ours.size()), (stream_frames - 1) * kFrame * format.channels);
  // ffmpeg keeps the priming frame in a raw stream (no edit list to drop it): it is skipped for the comparison.
  const auto reference = ffmpeg_decode(aac, dir.file("ffmpeg.raw"));
  ASSERT_FALSE(reference.empty());
  EXPECT_LE(worst_difference(ours, reference, static_cast<std::size_t>(kFrame * format.channels)), 4);
}

INSTANTIATE_TEST_SUITE_P(Formats, AacFromFfmpeg,
                         ::testing::Values(StreamCase{2, 44100}, StreamCase{1, 48000}, StreamCase{2, 22050}),
                         [](const auto& info) {
                           return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate);
                         });

TEST(AacReader, TagsAroundTheStreamAreSkipped) {
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 0.5);
  const std::string aac = dir.file("plain.aac");
  encode(wav, aac);
  const auto plain_bytes = codec_test::read_file(aac);
  TAACIn plain_reader;
  plain_reader.FileName(aac);
  const auto plain = codec_test::read_all(plain_reader);

  // A 20,000-byte ID3v2 tag in front (syncsafe size 19,990) and an ID3v1 tag behind.
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0x01, 0x1C, 0x16};
  tagged.resize(20000, 0);
  tagged.insert(tagged.end(), plain_bytes.begin(), plain_bytes.end());
  std::vector<std::uint8_t> id3v1(128, ' ');
  id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
  tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());
  const std::string tagged_path = dir.file("tagged.aac");
  codec_test::write_file(tagged_path, tagged);
  TAACIn reader;
  reader.FileName(tagged_path);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(codec_test::read_all(reader), plain);

  TAACIn cannot_seek;
  cannot_seek.FileName(aac);
  cannot_seek.Init();
  EXPECT_FALSE(cannot_seek.Seek(100));
  cannot_seek.Flush();
}

TEST(Mp4Reader, PicksTheAudioTrackBehindAVideoTrackAndReadsTheTags) {
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 1.0);
  const std::string mp4 = dir.file("video.mp4");
  ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=32x32:rate=5:duration=1", "-i", wav, "-map", "0:v", "-map", "1:a",
                                   "-c:v", "mpeg4", "-c:a", "aac", "-aac_pns", "0", "-metadata", "title=Título",
                                   "-metadata", "artist=Someone", "-metadata", "album=Disc", "-metadata",
                                   "date=2021-05-01", "-metadata", "genre=Jazz", "-metadata", "track=7/9", mp4}));
  TMP4In reader;
  reader.FileName(mp4);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Channels(), 2u);
  EXPECT_EQ(reader.TotalSamples(), probe(mp4, "duration_ts"));
  EXPECT_EQ(reader.CommonTags().Title(), "Título");
  EXPECT_EQ(reader.CommonTags().Artist(), "Someone");
  EXPECT_EQ(reader.CommonTags().Album(), "Disc");
  EXPECT_EQ(reader.CommonTags().Year(), "2021");
  EXPECT_EQ(reader.CommonTags().Genre(), "Jazz");
  EXPECT_EQ(reader.CommonTags().Track(), "7");
  EXPECT_GT(reader.Bitrate(), 0u);
  const std::int64_t size = reader.Size();
  EXPECT_EQ(static_cast<std::int64_t>(codec_test::read_all(reader).size()), size);

  // A seek to the end lands on the last frame; the data then ends.
  reader.Init();
  EXPECT_TRUE(reader.Seek(reader.TotalSamples()));
  EXPECT_LE(codec_test::read_some(reader, 1 << 20).size(), static_cast<std::size_t>(kFrame * 4));
  reader.Flush();
}

// Fragmented MP4 as ffmpeg writes it (fragments of half a second: with an explicit base offset, with the
// moof as the base, and as DASH segments): every frame is decoded, the same PCM as of the unfragmented file
// of the same audio, and within tolerance of ffmpeg's decode (which keeps the priming frame here: a
// fragmented file has no edit list to drop it). Windows land on their exact samples across fragments.
TEST(Mp4Reader, FragmentedFilesInTheirThreeFormsDecodeEveryFrame) {
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 3.0);
  const std::string plain_m4a = dir.file("plain.m4a");
  encode(wav, plain_m4a);
  TMP4In plain;
  plain.FileName(plain_m4a);
  const std::int64_t total = plain.TotalSamples();
  const auto plain_pcm = codec_test::read_all(plain);
  ASSERT_EQ(static_cast<std::int64_t>(plain_pcm.size()), total * 4);
  for (const char* flags : {"frag_keyframe+empty_moov", "frag_keyframe+empty_moov+default_base_moof", "dash"}) {
    SCOPED_TRACE(flags);
    const std::string m4a = dir.file("fragmented.m4a");
    encode(wav, m4a, {"-f", "mp4", "-movflags", flags, "-frag_duration", "500000"});
    TMP4In reader;
    reader.FileName(m4a);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.Channels(), 2u);
    EXPECT_EQ(reader.SampleRate(), 44100u);
    // Without an edit list's length the fragments play to the end of their last frame, past the plain
    // file's length: every frame but the priming one.
    const auto reference = ffmpeg_decode(m4a, dir.file("ffmpeg.raw"));
    const std::int64_t fragmented_total = static_cast<std::int64_t>(reference.size()) / 2 - kFrame;
    EXPECT_EQ(reader.TotalSamples(), fragmented_total);
    ASSERT_GE(fragmented_total, total);
    const auto ours = codec_test::read_all(reader, 5000);
    ASSERT_EQ(static_cast<std::int64_t>(ours.size()), fragmented_total * 4);
    EXPECT_TRUE(std::equal(plain_pcm.begin(), plain_pcm.end(), ours.begin()));
    EXPECT_LE(worst_difference(as_int16(ours), reference, static_cast<std::size_t>(kFrame * 2)), 4);
    reader.StartSample(30011);
    reader.EndSample(70010);
    const auto window = codec_test::read_all(reader);
    ASSERT_EQ(window.size(), 40000u * 4);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), plain_pcm.begin() + 30011 * 4));
  }
}

// A fragment cut out of a fragmented file: the frames before and after it are delivered, and the hole is
// told as damage where it lies.
TEST(Mp4Reader, ALostFragmentIsToldWhereItLiesAndTheRestIsDelivered) {
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 3.0);
  const std::string m4a = dir.file("fragmented.m4a");
  // Data offsets from each moof, so that the fragments after the hole still find their frames.
  encode(wav, m4a, {"-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000"});
  auto bytes = codec_test::read_file(m4a);
  // The top-level boxes; the third moof and its mdat go.
  std::vector<std::size_t> moofs;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::size_t size = (std::size_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    ASSERT_GE(size, 8u);
    if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "moof")
      moofs.push_back(at);
    at += size;
  }
  ASSERT_GE(moofs.size(), 5u);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(moofs[2]), bytes.begin() + static_cast<std::ptrdiff_t>(moofs[3]));
  const std::string lost = dir.file("lost.m4a");
  codec_test::write_file(lost, bytes);
  TMP4In reader;
  reader.FileName(lost);
  ASSERT_TRUE(reader.Valid());
  const codec_test::Delivery delivery = codec_test::read_until_error(reader);
  EXPECT_EQ(static_cast<std::int64_t>(delivery.bytes.size()), reader.TotalSamples() * 4);
  EXPECT_EQ(delivery.error.rfind("Error reading data. (MP4 file is damaged at sample ", 0), 0u) << delivery.error;
  EXPECT_NE(delivery.error.find(": the frames of a movie fragment are missing before it)"), std::string::npos);
}

// Bad input: a WAV renamed, truncated and bit-flipped streams. Never a crash or a hang.
TEST(AacReaders, BadInputIsInvalidOrEndsWithAnError) {
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 1.0);
  const std::string aac = dir.file("good.aac");
  const std::string m4a = dir.file("good.m4a");
  encode(wav, aac);
  encode(wav, m4a);

  const std::string renamed_aac = dir.file("renamed.aac");
  const std::string renamed_m4a = dir.file("renamed.m4a");
  std::filesystem::copy_file(wav, renamed_aac);
  std::filesystem::copy_file(wav, renamed_m4a);
  TMP4In wav_as_mp4;
  wav_as_mp4.FileName(renamed_m4a);
  EXPECT_FALSE(wav_as_mp4.Valid());
  EXPECT_EQ(open_error(wav_as_mp4), "Unable to open file.");
  TAACIn wav_as_aac;
  wav_as_aac.FileName(renamed_aac);
  if (wav_as_aac.Valid()) {
    // FAAD2 takes any bytes for a raw stream; reading them must still end.
    try {
      EXPECT_LE(codec_test::read_all(wav_as_aac, 65536, 8 << 20).size(), std::size_t(8 << 20) + 65536);
    } catch (const EAudioException&) {
      wav_as_aac.Flush();
    }
  }

  for (const std::string& good : {aac, m4a}) {
    const auto bytes = codec_test::read_file(good);
    std::vector<std::vector<std::uint8_t>> damaged;
    for (std::size_t cut : {std::size_t(5), std::size_t(60), bytes.size() / 3, bytes.size() - 7})
      damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t step : {5u, 61u, 997u}) {
      auto flipped = bytes;
      for (std::size_t i = step; i < flipped.size(); i += step) flipped[i] ^= 0x24;
      damaged.push_back(flipped);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      const std::string path = dir.file("bad" + std::to_string(i) + std::filesystem::path(good).extension().string());
      codec_test::write_file(path, damaged[i]);
      std::unique_ptr<TAudioFileIn> reader;
      if (good == aac) reader = std::make_unique<TAACIn>();
      else reader = std::make_unique<TMP4In>();
      reader->FileName(path);
      if (!reader->Valid()) continue;
      try {
        const auto data = codec_test::read_all(*reader, 65536, 8 << 20);
        if (reader->Size() >= 0) EXPECT_LE(static_cast<std::int64_t>(data.size()), reader->Size()) << path;
      } catch (const EAudioException&) {
        reader->Flush();
      }
    }
  }
}

// Hidden libfaad: both readers give "could not be loaded" at every open; available again, they open. Runs
// in its own process (ctest runs each test alone); skipped when the library is loaded already.
TEST(AacLibraryMissing, EveryOpenFailsUntilTheLibraryIsAvailable) {
  CodecLibrary& library = faad_codec_library();
  if (library.loaded()) GTEST_SKIP() << "libfaad is loaded already: run this test alone (as ctest does)";
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 0.3);
  const std::string aac = dir.file("a.aac");
  const std::string m4a = dir.file("a.m4a");
  encode(wav, aac);
  encode(wav, m4a);
  library.set_file_name_for_tests("libsorvin-missing-libfaad.so.2");
  for (int attempt = 0; attempt < 2; ++attempt) {
    TAACIn raw;
    raw.FileName(aac);
    EXPECT_EQ(open_error(raw), "libfaad.so.2 library could not be loaded.");
    EXPECT_FALSE(raw.Valid());
    TMP4In mp4;
    mp4.FileName(m4a);
    EXPECT_EQ(open_error(mp4), "libfaad.so.2 library could not be loaded.");
  }
  library.set_file_name_for_tests(kFaadLibraryName);
  TAACIn raw;
  raw.FileName(aac);
  EXPECT_TRUE(raw.Valid());
  TMP4In mp4;
  mp4.FileName(m4a);
  EXPECT_TRUE(mp4.Valid());
}

}  // namespace
}  // namespace sorvin
