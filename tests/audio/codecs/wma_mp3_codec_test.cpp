// Windows Media and MP3 readers against ffmpeg, lame and mpg123.
#include "audio/codecs/mp3_in.h"
#include "audio/codecs/wma_in.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v2_tags.h"
#include <cmath>
#include <cstring>

#include "codec_test_support.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// The samples of a WAV file written by a tool, without its header (our WAV reader's view).
std::vector<std::uint8_t> tool_wav_pcm(const std::string& wav) { return codec_test::wave_pcm(wav); }

// One MP3 file layout: the rate and channels for both the source WAV and the expected reader
// output, plus the lame encoder switches for this case.
struct Mp3Case {
  const char* name;
  int rate;
  int channels;
  // Switches placed between "lame --quiet" and the input and output paths, so each case picks CBR
  // or VBR and stereo or mono.
  std::vector<std::string> lame_options;
};

// Parameterised fixture; each Mp3Case below becomes its own test, named by its name field.
class Mp3Reader : public ::testing::TestWithParam<Mp3Case> {};

// TotalSamples, Size and every sample are mpg123's (gapless) output: no third of a second is added and
// nothing is rounded to hundredths.
TEST_P(Mp3Reader, MatchesMpg123ExactlyAndWindowsLandOnTheSample) {
  // Copied by value so the case stays fixed for the whole test body.
  const Mp3Case c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.wav");
  // A 1.3 second, 16-bit source at the case's rate and channel count; a sample rate mismatch would
  // show as a SampleRate failure below.
  codec_test::make_wav(source, 16, c.channels, 1.3, c.rate);
  const std::string mp3 = dir.file("lame.mp3");
  std::vector<std::string> args = {"lame", "--quiet"};
  args.insert(args.end(), c.lame_options.begin(), c.lame_options.end());
  args.insert(args.end(), {source, mp3});
  ASSERT_TRUE(codec_test::tool_ok(args));
  const std::string decoded = dir.file("mpg123.wav");
  // mpg123 writes a WAV whose samples become the exact reference for every assertion that follows.
  ASSERT_TRUE(codec_test::tool_ok({"mpg123", "-q", "-w", decoded, mp3}));
  const std::vector<std::uint8_t> expected = tool_wav_pcm(decoded);
  // Bytes per sample frame: two bytes per 16-bit sample times the channel count, so 4 for stereo
  // and 2 for mono.
  const std::size_t frame = 2u * c.channels;
  TMP3In reader;
  reader.FileName(mp3);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(c.channels));
  EXPECT_EQ(reader.BitsPerSample(), 16u);
  // TotalSamples counts frames, not bytes, so the reference byte count is divided by the frame
  // size.
  EXPECT_EQ(reader.TotalSamples(), static_cast<std::int64_t>(expected.size() / frame));
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size()));
  // The whole stream read with a second argument of 4093 must match mpg123 byte for byte.
  EXPECT_EQ(codec_test::read_all(reader, 4093), expected);
  // A window of samples [start, end] delivers exactly those.
  const std::int64_t start = c.rate / 3 + 7;
  // Worked for 44100 Hz: start is 44100/3 + 7 = 14707 and end is 14707 + 8820 = 23527, so the
  // window is 8821 frames.
  const std::int64_t end = start + c.rate / 5;
  reader.StartSample(start);
  reader.EndSample(end);
  const std::vector<std::uint8_t> window = codec_test::read_all(reader);
  // Both ends are inclusive, hence the + 1: 23527 - 14707 + 1 = 8821 frames, or 35284 bytes in
  // stereo.
  ASSERT_EQ(window.size(), static_cast<std::size_t>(end - start + 1) * frame);
  // The window must equal the full decode's bytes at the same frame offset, not just have the
  // right length.
  EXPECT_TRUE(std::equal(window.begin(), window.end(), expected.begin() + static_cast<std::ptrdiff_t>(start * frame)));
}

// The lambda names each instance after Mp3Case::name, e.g.
// Files/Mp3Reader.MatchesMpg123ExactlyAndWindowsLandOnTheSample/vbr_mono_8k.
INSTANTIATE_TEST_SUITE_P(
    Files, Mp3Reader,
    ::testing::Values(Mp3Case{"cbr_stereo_44k", 44100, 2, {"-b", "128"}}, Mp3Case{"vbr_stereo_48k", 48000, 2, {"-V", "4"}},
                      Mp3Case{"cbr_mono_22k", 22050, 1, {"-b", "64", "-m", "m"}},
                      Mp3Case{"vbr_mono_8k", 8000, 1, {"-V", "6", "-m", "m"}}),
    [](const auto& info) { return std::string(info.param.name); });

// MP3 files joined end to end whose sample rate or channels change part-way: every part is delivered whole
// at its own speed and pitch in the first part's format (its length as ffmpeg's decode brought to that rate,
// within a frame of each part), info's length is the delivery's, and windows and seeks in every part are
// exactly the whole delivery's frames there.
TEST(Mp3Reader, FilesWhoseRateChangesPartWayAreHeardWholeAtTheirOwnPitch) {
  // One joined piece: its sample rate, its channel count and the sine frequency in Hz that
  // identifies it when heard.
  struct Part {
    int rate, channels, hz;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
  };
  // The second and third cases change rate both downwards and upwards; the third also changes
  // channel count and returns to the first format.
  const Case cases[] = {
      {"44k_then_22k", {{44100, 2, 440}, {22050, 2, 660}}},
      {"22k_then_44k", {{22050, 2, 440}, {44100, 2, 660}}},
      {"48k_stereo_then_24k_mono_then_48k", {{48000, 2, 500}, {24000, 1, 300}, {48000, 2, 700}}},
  };
  // Every part is 1.5 seconds long, which fixes where each part's middle is expected in the
  // delivery.
  constexpr double kSeconds = 1.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::uint8_t> joined;
    for (const Part& part : c.parts) {
      // The same two scratch paths are reused for every part; each MP3 is appended to joined
      // before the next part overwrites them.
      const std::string wav = dir.file("part.wav"), mp3 = dir.file("part.mp3");
      // sox synthesises a half-volume sine; -D turns dithering off so the part is a plain tone.
      ASSERT_TRUE(codec_test::tool_ok({"sox", "-D", "-n", "-r", std::to_string(part.rate), "-c", std::to_string(part.channels),
                                       "-b", "16", wav, "synth", std::to_string(kSeconds), "sine", std::to_string(part.hz),
                                       "vol", "0.5"}));
      // lame's own choice of rate for a bitrate is ruled out: each part keeps its source's rate.
      char khz[16];
      // %g drops trailing zeros, so 44100 gives "44.1", 22050 gives "22.05" and 48000 gives "48".
      std::snprintf(khz, sizeof khz, "%g", part.rate / 1000.0);
      ASSERT_TRUE(codec_test::tool_ok({"lame", "--quiet", "-b", "64", "--resample", khz, wav, mp3}));
      const std::vector<std::uint8_t> bytes = codec_test::read_file(mp3);
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string path = dir.file("joined.mp3");
    codec_test::write_file(path, joined);
    // The reader is expected to report the first part's rate and channels for the whole joined
    // file.
    const Part& first = c.parts.front();
    const std::size_t frame_bytes = 2u * first.channels;
    TMP3In reader;
    reader.FileName(path);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(first.rate));
    EXPECT_EQ(reader.Channels(), static_cast<unsigned>(first.channels));
    // Reads until the reader reports an error or runs out; an empty error string means the whole
    // file was read cleanly.
    const codec_test::Delivery delivered = codec_test::read_until_error(reader);
    ASSERT_EQ(delivered.error, "");
    const auto total = static_cast<std::int64_t>(delivered.bytes.size() / frame_bytes);
    // The length reported up front must equal what was actually delivered.
    EXPECT_EQ(reader.TotalSamples(), total);
    // ffmpeg's decode of the same file, at the first part's rate.
    const std::string theirs = dir.file("ffmpeg.raw");
    // -ar and -ac force ffmpeg to the first part's rate and channels, making its length comparable
    // with the reader's.
    ASSERT_TRUE(codec_test::tool_ok({"ffmpeg", "-v", "quiet", "-y", "-i", path, "-ar", std::to_string(first.rate), "-ac",
                                     std::to_string(first.channels), "-f", "s16le", theirs}));
    const auto ffmpeg_total = static_cast<std::int64_t>(codec_test::read_file(theirs).size() / frame_bytes);
    // The tolerance grows with the number of parts: 4608 frames for two parts and 6912 for three.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(ffmpeg_total), 2304.0 * c.parts.size());
    // Worked for a first rate of 44100: 1.5 × 44100 = 66150 frames per part, measured at the
    // delivery rate.
    const auto part_frames = static_cast<std::int64_t>(kSeconds * first.rate);
    // A looser check that each part's delivered length comes out near 1.5 seconds at the first
    // part's rate.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(part_frames * static_cast<std::int64_t>(c.parts.size())),
                4608.0 * c.parts.size());
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      // The middle half of the part (where it lies give or take the encoders' delays).
      const std::int64_t begin = static_cast<std::int64_t>(k) * part_frames + part_frames / 4;
      // Half a part of interleaved int16 samples; memcpy below copies middle.size() * 2 bytes into
      // it.
      std::vector<std::int16_t> middle(static_cast<std::size_t>(part_frames / 2) * first.channels);
      std::memcpy(middle.data(), delivered.bytes.data() + begin * static_cast<std::int64_t>(frame_bytes), middle.size() * 2);
      // Checks pitch within 4 Hz. A 22050 Hz part delivered at 44100 Hz without conversion would
      // read about double its tone.
      EXPECT_NEAR(codec_test::crossing_hz(middle, first.channels, 0, first.rate), c.parts[k].hz, 4.0);
      // A window and a seek inside the part.
      const std::int64_t start = begin + 1234, end = begin + 5677;
      reader.StartSample(start);
      reader.EndSample(end);
      const std::vector<std::uint8_t> window = codec_test::read_all(reader);
      const auto from = delivered.bytes.begin() + start * static_cast<std::int64_t>(frame_bytes);
      // The window must be exactly the full delivery's frames at those positions, so a window read
      // must not shift across a rate change.
      EXPECT_TRUE(window == std::vector<std::uint8_t>(from, from + (end - start + 1) * static_cast<std::int64_t>(frame_bytes)));
    }
    // Init is called on the reader before the Seek below.
    reader.Init();
    // Lands 3 frames past the last part's middle, leaving far more than the 4000 frames read
    // afterwards.
    const std::int64_t asked = total - part_frames / 2 + 3;
    ASSERT_TRUE(reader.Seek(asked));
    // Exactly 4000 frames are read, then Flush is called before the bytes are compared.
    const std::vector<std::uint8_t> after = codec_test::read_some(reader, 4000 * frame_bytes);
    reader.Flush();
    const auto from = delivered.bytes.begin() + asked * static_cast<std::int64_t>(frame_bytes);
    EXPECT_TRUE(after == std::vector<std::uint8_t>(from, from + 4000 * static_cast<std::int64_t>(frame_bytes)));
  }
}

// With --id3v2-only, lame writes the tags only as ID3v2 frames; the non-ASCII artist checks text
// decoding.
TEST(Mp3Reader, Id3v2FramesGiveTheTags) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.3);
  const std::string mp3 = dir.file("tagged.mp3");
  ASSERT_TRUE(codec_test::tool_ok({"lame", "--quiet", "--id3v2-only", "--tt", "Titel", "--ta", "Künstler", "--tl", "Album",
                                   "--ty", "1999", "--tn", "4", "--tg", "Jazz", source, mp3}));
  TMP3In reader;
  reader.FileName(mp3);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Title(), "Titel");
  EXPECT_EQ(reader.CommonTags().Artist(), "Künstler");
  EXPECT_EQ(reader.CommonTags().Album(), "Album");
  EXPECT_EQ(reader.CommonTags().Year(), "1999");
  EXPECT_EQ(reader.CommonTags().Track(), "4");
  EXPECT_EQ(reader.CommonTags().Genre(), "Jazz");
  // Only a nonzero bitrate is required, not a particular value.
  EXPECT_GT(reader.GetBitrate(), 0u);
}

// A file with only an ID3v1 tag (lame's, then its genre byte rewritten): the genre is the name the byte
// stands for; 255 (no genre) and bytes past the list give none. The other fields stay as lame wrote them.
TEST(Mp3Reader, Id3v1OnlyGenreIsTheGenreName) {
  // The same tag values as the ID3v2 test, but written only as ID3v1.
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 0.3);
  const std::string mp3 = dir.file("v1.mp3");
  ASSERT_TRUE(codec_test::tool_ok({"lame", "--quiet", "--id3v1-only", "--tt", "Titel", "--ta", "Artist", "--tl", "Album",
                                   "--ty", "1999", "--tn", "4", "--tg", "Jazz", source, mp3}));
  std::vector<std::uint8_t> bytes = codec_test::read_file(mp3);
  ASSERT_GT(bytes.size(), 128u);
  // The ID3v1 tag is the file's last 128 bytes and starts with "TAG".
  const std::size_t tag = bytes.size() - 128;
  ASSERT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(tag), bytes.begin() + static_cast<std::ptrdiff_t>(tag) + 3),
            "TAG");
  ASSERT_EQ(bytes.back(), 8);  // Jazz
  // Genre byte and the name expected for it; 148 and 255 are both expected to give an empty name.
  const std::pair<int, const char*> cases[] = {{8, "Jazz"}, {0, "Blues"}, {17, "Rock"}, {147, "Synthpop"}, {148, ""}, {255, ""}};
  for (const auto& [genre, name] : cases) {
    SCOPED_TRACE(genre);
    // Only the final byte of the tag is rewritten; all other bytes stay as lame wrote them.
    bytes.back() = static_cast<std::uint8_t>(genre);
    const std::string file = dir.file("genre" + std::to_string(genre) + ".mp3");
    codec_test::write_file(file, bytes);
    TMP3In reader;
    reader.FileName(file);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.CommonTags().Genre(), name);
    // The ID3v2 tag view must report the same genre name, even though the file has no ID3v2 tag.
    EXPECT_EQ(reader.GetId3v2Tags().Genre(), name);
    EXPECT_EQ(reader.CommonTags().Title(), "Titel");
    EXPECT_EQ(reader.CommonTags().Artist(), "Artist");
    EXPECT_EQ(reader.CommonTags().Album(), "Album");
    EXPECT_EQ(reader.CommonTags().Year(), "1999");
    EXPECT_EQ(reader.CommonTags().Track(), "4");
  }
}

// Writes a WAV source and has ffmpeg encode it with the named codec and bitrate; each metadata
// item is a key=value pair.
std::string make_wma(TempDir& dir, const std::string& codec, int channels, int rate, double seconds,
                     const std::vector<std::string>& metadata = {}, const std::string& bitrate = "128k") {
  const std::string source = dir.file("wma_source.wav");
  codec_test::make_wav(source, 16, channels, seconds, rate);
  const std::string wma = dir.file(codec + ".wma");
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", codec, "-b:a", bitrate};
  for (const std::string& item : metadata) args.insert(args.end(), {"-metadata", item});
  args.push_back(wma);
  // An empty path signals that ffmpeg failed; callers check it with ASSERT_FALSE(wma.empty()).
  if (!codec_test::tool_ok(args)) return {};
  return wma;
}

// Raw little-endian 16-bit decode at the file's own rate and channels, since no -ar or -ac is
// given. It returns an empty vector if ffmpeg fails.
std::vector<std::uint8_t> ffmpeg_s16(const std::string& file, const std::string& scratch) {
  if (!codec_test::tool_ok({"ffmpeg", "-v", "error", "-y", "-i", file, "-f", "s16le", scratch})) return {};
  return codec_test::read_file(scratch);
}

// Encoder name for ffmpeg's -c:a, channel count, rate and the bitrate string passed to -b:a.
struct WmaCase {
  const char* codec;
  int channels;
  int rate;
  const char* bitrate;
};

// Parameterised fixture over the six WmaCase entries below.
class WmaReaderFiles : public ::testing::TestWithParam<WmaCase> {};

// ffmpeg-made wmav1/wmav2 files: the length is ffmpeg's own decode, sample for sample (not the "Duration"
// attribute, which holds the encoder's padding), and windows hold exactly the samples of the full decode
// (the low-rate file uses the decoder's noise coding, whose state runs on from the start).
TEST_P(WmaReaderFiles, LengthAndSamplesAreFfmpegsAndWindowsAreExact) {
  const WmaCase c = GetParam();
  TempDir dir;
  // 3.37 seconds, a length that need not fill a whole number of codec frames.
  const std::string wma = make_wma(dir, c.codec, c.channels, c.rate, 3.37, {}, c.bitrate);
  ASSERT_FALSE(wma.empty());
  const std::vector<std::uint8_t> expected = ffmpeg_s16(wma, dir.file("ffmpeg.raw"));
  const std::size_t frame = 2u * c.channels;
  TWMIn reader;
  reader.FileName(wma);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Channels(), static_cast<unsigned>(c.channels));
  EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
  EXPECT_EQ(reader.TotalSamples(), static_cast<std::int64_t>(expected.size() / frame));
  // The full decode must equal ffmpeg's sample for sample. Length is taken from the decode, not
  // from the header.
  EXPECT_EQ(codec_test::read_all(reader, 9000), expected);
  const std::int64_t total = reader.TotalSamples();
  // Start points cover an early frame, mid-file, one second plus 13, half the length and 700
  // frames before the end.
  for (const std::int64_t start : {std::int64_t{1}, std::int64_t{2047}, std::int64_t{c.rate + 13}, total / 2, total - 700}) {
    SCOPED_TRACE(start);
    reader.StartSample(start);
    // An end of -1 runs the window to the end of the stream, as the size check below expects.
    reader.EndSample(-1);
    const std::vector<std::uint8_t> window = codec_test::read_all(reader, 4000);
    // Worked for stereo at start 2047: the window holds the full decode minus 2047 × 4 = 8188
    // bytes.
    ASSERT_EQ(window.size(), expected.size() - static_cast<std::size_t>(start) * frame);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), expected.begin() + static_cast<std::ptrdiff_t>(start * frame)));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WmaReaderFiles,
                         ::testing::Values(WmaCase{"wmav1", 1, 44100, "128k"}, WmaCase{"wmav1", 2, 22050, "64k"},
                                           WmaCase{"wmav1", 1, 8000, "24k"}, WmaCase{"wmav2", 2, 44100, "128k"},
                                           WmaCase{"wmav2", 1, 48000, "96k"}, WmaCase{"wmav2", 2, 16000, "32k"}),
                         [](const auto& info) {
                           // Names the instance after codec, channels and rate, e.g.
                           // wmav1_2ch_22050.
                           return std::string(info.param.codec) + "_" + std::to_string(info.param.channels) + "ch_" +
                                  std::to_string(info.param.rate);
                         });

TEST(WmaReader, AttributesByName) {
  TempDir dir;
  const std::string wma = make_wma(dir, "wmav2", 2, 44100, 0.5,
                                   {"title=Ein Titel", "artist=Die Künstler", "album=Das Album", "genre=Rock",
                                    "WM/Track=3", "WM/Year=2003", "copyright=(c) Sorvin"});
  ASSERT_FALSE(wma.empty());
  TWMIn reader;
  reader.FileName(wma);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.CommonTags().Title(), "Ein Titel");
  EXPECT_EQ(reader.CommonTags().Artist(), "Die Künstler");
  EXPECT_EQ(reader.CommonTags().Album(), "Das Album");
  EXPECT_EQ(reader.CommonTags().Genre(), "Rock");
  EXPECT_EQ(reader.CommonTags().Track(), "3");
  EXPECT_EQ(reader.CommonTags().Year(), "2003");
  EXPECT_EQ(reader.GetId3v2Tags().Comment(), "(c) Sorvin");
  // Matches make_wma's default bitrate of "128k".
  EXPECT_EQ(reader.GetBitrate(), 128000u);
  EXPECT_FALSE(reader.GetIsVBR());
  // ffmpeg's own names for the track and the year: "WM/TrackNumber" and "date" (or "year").
  for (const std::string& year : {std::string("date=2019-05-04"), std::string("year=2018")}) {
    SCOPED_TRACE(year);
    // Each pass encodes a new file, reusing make_wma's fixed source and output names in dir.
    const std::string other = make_wma(dir, "wmav2", 2, 44100, 0.3, {"track=7", year});
    TWMIn peer_tagged;
    peer_tagged.FileName(other);
    ASSERT_TRUE(peer_tagged.Valid());
    EXPECT_EQ(peer_tagged.CommonTags().Track(), "7");
    // Expects only the first four characters after '=': "date=2019-05-04" gives "2019" and
    // "year=2018" gives "2018".
    EXPECT_EQ(peer_tagged.CommonTags().Year(), year.substr(year.find('=') + 1, 4));
  }
}

// Cases of the output choice: the format count and format; six speakers need six channels.
TEST(WmaReader, OutputChannelsRules) {
  TempDir dir;
  const std::string wma = make_wma(dir, "wmav2", 2, 22050, 0.4);
  ASSERT_FALSE(wma.empty());
  TWMIn reader;
  reader.FileName(wma);
  // ffmpeg's single-stream file offers exactly one output format.
  EXPECT_EQ(reader.GetFormatsCount(), 1u);
  const TWMAFormatSpec format = reader.GetFormatSpec(0);
  EXPECT_EQ(format.Channels, 2u);
  EXPECT_EQ(format.SampleRate, 22050u);
  EXPECT_EQ(format.BitsPerSample, 16u);
  // An index out of range, -1 here, yields a spec with zero channels.
  EXPECT_EQ(reader.GetFormatSpec(-1).Channels, 0u);
  // Asking a stereo file for six channels turns on high precision and leaves the reader invalid.
  reader.SetOutputChannels(TChannelsNumber::cn5dot1);
  EXPECT_TRUE(reader.HighPrecision());
  EXPECT_FALSE(reader.Valid());
  // Asking for the maximum the file has makes the reader valid again, at the file's own two
  // channels.
  reader.SetOutputChannels(TChannelsNumber::cnMaxAvailable);
  EXPECT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Channels(), 2u);
}

// An inserted Content Encryption object marks the file protected.
TEST(WmaReader, ContentEncryptionMeansProtected) {
  TempDir dir;
  const std::string wma = make_wma(dir, "wmav2", 2, 44100, 0.3);
  ASSERT_FALSE(wma.empty());
  std::vector<std::uint8_t> bytes = codec_test::read_file(wma);
  // Identifies the inserted object; it is spliced into the header below.
  const std::uint8_t guid[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                 0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
  std::vector<std::uint8_t> object(guid, guid + 16);
  const std::vector<std::uint8_t> body = {0, 0, 0, 0, 4, 0, 0, 0, 'D', 'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The object's size field counts its own 24-byte prefix, the 16-byte GUID plus the 8-byte size,
  // as well as the body.
  const std::uint64_t size = 24 + body.size();
  // The size is written as 8 little-endian bytes right after the GUID.
  for (int i = 0; i < 8; ++i) object.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  object.insert(object.end(), body.begin(), body.end());
  std::uint64_t header_size = 0;
  // Reads the header object's own 64-bit little-endian size at bytes 16 to 23, then grows it by
  // the inserted object's length.
  for (int i = 0; i < 8; ++i) header_size |= static_cast<std::uint64_t>(bytes[16 + i]) << (8 * i);
  header_size += object.size();
  for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<std::uint8_t>(header_size >> (8 * i));
  bytes[24] += 1;  // one more header object
  // Offset 30 is just past the header object's fixed fields, so the new object becomes its first
  // child.
  bytes.insert(bytes.begin() + 30, object.begin(), object.end());
  codec_test::write_file(dir.file("protected.wma"), bytes);
  TWMIn reader;
  // FileName is outside the try block; this test expects the protection error from GetHasAudio,
  // not from FileName.
  reader.FileName(dir.file("protected.wma"));
  try {
    reader.GetHasAudio();
    ADD_FAILURE() << "protection went unnoticed";
  } catch (const EAudioException& error) {
    // The message must match exactly.
    EXPECT_STREQ(error.what(), "File is protected");
  }
}

// A damaged WMA or MP3 file (4 KB zeroed in the middle) delivers every sample the peer recovers past the
// damage, but the last frame, then says where the damage is, once; a cut one says it ends early.
TEST(DamagedWmaAndMp3, DeliverWhatDecodesThenSayWhereOnce) {
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 1.5);
  const std::string mp3 = dir.file("lame.mp3");
  ASSERT_TRUE(codec_test::tool_ok({"lame", "--quiet", "-b", "128", source, mp3}));
  const std::string wma = make_wma(dir, "wmav2", 2, 44100, 1.5);
  for (const std::string& good : {wma, mp3}) {
    SCOPED_TRACE(good);
    std::vector<std::uint8_t> bytes = codec_test::read_file(good);
    // Zeroes 4096 bytes starting at the file's midpoint.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2),
              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 4096), 0);
    // Each damaged copy keeps its source's extension.
    const std::string damaged = dir.file("zeroed" + std::filesystem::path(good).extension().string());
    codec_test::write_file(damaged, bytes);
    const bool is_wma = good == wma;
    std::vector<std::uint8_t> peer;
    if (is_wma) {
      // The peer for WMA is ffmpeg; for MP3 it is mpg123, whose WAV is stripped to its samples.
      peer = ffmpeg_s16(damaged, dir.file("peer.raw"));
    } else {
      ASSERT_TRUE(codec_test::tool_ok({"mpg123", "-q", "-w", dir.file("peer.wav"), damaged}));
      peer = tool_wav_pcm(dir.file("peer.wav"));
    }
    // TMP3In converts to TWMIn here, so both formats are driven through the same pointer and the
    // same calls below.
    std::unique_ptr<TWMIn> reader = is_wma ? std::make_unique<TWMIn>() : std::make_unique<TMP3In>();
    reader->FileName(damaged);
    ASSERT_TRUE(reader->Valid());
    // Passes 5000 as the second argument and collects the bytes delivered before the error
    // together with the error text.
    const codec_test::Delivery delivery = codec_test::read_until_error(*reader, 5000);
    ASSERT_GT(peer.size(), 4u);
    // The reader must deliver all of the peer's output except its last 4 bytes, which is one
    // stereo 16-bit frame.
    EXPECT_EQ(delivery.bytes, std::vector<std::uint8_t>(peer.begin(), peer.end() - 4));
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the sample number
    // after it is not checked.
    EXPECT_EQ(delivery.error.rfind(is_wma ? "WMA file is damaged at sample " : "MP3 file is damaged at sample ", 0), 0u)
        << delivery.error;

    bytes = codec_test::read_file(good);
    // The cut copy keeps only the first half of the good file's bytes.
    bytes.resize(bytes.size() / 2);
    const std::string cut = dir.file("cut" + std::filesystem::path(good).extension().string());
    codec_test::write_file(cut, bytes);
    // The same reader object is pointed at the cut file without creating a new one.
    reader->FileName(cut);
    const codec_test::Delivery short_one = codec_test::read_until_error(*reader);
    // The message must start with the delivered frame count plus one; at 4 bytes per stereo frame,
    // 4000 bytes gives "1001".
    const std::string frames = std::to_string(short_one.bytes.size() / 4 + 1);
    EXPECT_EQ(short_one.error.rfind(std::string(is_wma ? "WMA" : "MP3") + " file ends early: " + frames + " of ", 0), 0u)
        << short_one.error;
  }
}

// A file without a "Duration" (a WMA whose play duration field is zeroed) still has its length, counted by
// decoding, and seeks.
TEST(WmaReader, NoDurationStillHasItsLengthAndSeeks) {
  TempDir dir;
  const std::string wma = make_wma(dir, "wmav2", 2, 44100, 0.8);
  ASSERT_FALSE(wma.empty());
  std::vector<std::uint8_t> bytes = codec_test::read_file(wma);
  // Identifies the object whose play duration is zeroed below.
  const std::uint8_t file_properties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const auto at = std::search(bytes.begin(), bytes.end(), file_properties, file_properties + 16);
  ASSERT_NE(at, bytes.end());
  // The 24 skipped bytes are the object's GUID and size; the play duration field follows 40 bytes
  // into the body.
  std::fill(at + 24 + 40, at + 24 + 48, 0);  // play duration
  codec_test::write_file(dir.file("nolength.wma"), bytes);
  // The reference comes from the untouched file, so the reader must find the same length by
  // decoding.
  const std::vector<std::uint8_t> expected = ffmpeg_s16(wma, dir.file("ffmpeg.raw"));
  TWMIn reader;
  reader.FileName(dir.file("nolength.wma"));
  ASSERT_TRUE(reader.Valid());
  // Size is in bytes, so it is compared with the full decode's byte count.
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(codec_test::read_all(reader), expected);
  reader.StartSample(1000);
  // Starting at frame 1000 skips 1000 × 4 = 4000 bytes of the stereo reference; with no end set,
  // the window runs to the end.
  EXPECT_EQ(codec_test::read_all(reader), std::vector<std::uint8_t>(expected.begin() + 4000, expected.end()));
}

}  // namespace
}  // namespace sorvin
