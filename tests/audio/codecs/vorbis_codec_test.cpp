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
  EXPECT_GT(codec_test::snr_db(reference, ours), 15.0) << bits << "-bit input";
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

// One channel of 16-bit interleaved samples.
std::vector<std::int16_t> channel_of(const std::vector<std::uint8_t>& raw, int channels, int channel) {
  std::vector<std::int16_t> out;
  for (std::size_t at = 2 * static_cast<std::size_t>(channel); at + 1 < raw.size(); at += 2 * channels)
    out.push_back(static_cast<std::int16_t>(raw[at] | (raw[at + 1] << 8)));
  return out;
}

double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return ab / std::sqrt(std::max(aa * bb, 1.0));
}

// Every channel count converts: each of our channels is one of oggdec's, sample for sample (oggdec keeps
// the Vorbis order), and it is the source's channel of the same index (oggenc, our writer and the reader
// move between Vorbis and WAV order). Files of oggenc and of our writer; counts whose frames do not divide the
// reader's buffer (5, 7, 9, ...) included.
TEST_F(VorbisReaderTest, EveryChannelCountDecodesAsOggdecInWaveOrder) {
  for (const int channels : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16}) {
    for (const bool ours : {false, true}) {
      if (ours && channels != 5 && channels != 7) continue;
      SCOPED_TRACE(std::to_string(channels) + (ours ? " channels, our writer" : " channels, oggenc"));
      const std::string source = dir_.file("noise.wav");
      testing::make_synth_wav(source, {16, channels, 44100, false}, 0.3, {{"whitenoise"}}, 0.5);
      const std::string ogg = dir_.file("noise.ogg");
      if (ours) {
        TVorbisOut writer;
        codec_test::convert_wav(source, writer, ogg);
      } else {
        ASSERT_TRUE(codec_test::tool_ok({"oggenc", "-Q", "-q", "3", "-o", ogg, source}));
      }
      const std::vector<std::uint8_t> reference = oggdec16(ogg);
      TVorbisIn reader;
      reader.FileName(ogg);
      ASSERT_TRUE(reader.Valid());
      ASSERT_EQ(reader.Channels(), static_cast<unsigned>(channels));
      EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(reference.size()));
      const codec_test::Delivery delivered = codec_test::read_until_error(reader);
      ASSERT_EQ(delivered.error, "");
      ASSERT_EQ(delivered.bytes.size(), reference.size());
      const std::vector<std::uint8_t> original = codec_test::wave_pcm(source);
      std::vector<bool> taken(static_cast<std::size_t>(channels), false);
      for (int c = 0; c < channels; ++c) {
        const std::vector<std::int16_t> got = channel_of(delivered.bytes, channels, c);
        int match = -1;
        for (int v = 0; v < channels && match < 0; ++v)
          if (!taken[static_cast<std::size_t>(v)] && channel_of(reference, channels, v) == got) match = v;
        ASSERT_GE(match, 0) << "channel " << c << " is none of oggdec's";
        taken[static_cast<std::size_t>(match)] = true;
        // The source channel it resembles most (the coding keeps a noise channel only roughly, and an LFE
        // channel only below its cut-off; the others' noise is unrelated).
        int likest = 0;
        double best = -1;
        for (int o = 0; o < channels; ++o) {
          const double r = correlation(got, channel_of(original, channels, o));
          if (r > best) best = r, likest = o;
        }
        EXPECT_EQ(likest, c);
      }
    }
  }
}

// Chained links of another rate or channel count are delivered in the first link's format: each link at its
// own pitch and speed (as oggdec decodes the link alone, brought to that format by sox), the length the sum
// of the links at the first link's rate. A first link whose audio lies in one page (a short tone) is heard.
// A link begins at each new beginning page whatever its serial: a file joined to itself (every copy carries
// the file's serial) and a chain whose first and third links share one are read whole. A window or a seek
// anywhere in the chain, resampled links included, gives exactly that slice of the whole delivery.
TEST_F(VorbisReaderTest, ChainedLinksOfOtherRatesAndChannelsKeepTheirPitch) {
  struct Link {
    int rate, channels, hz;
    int serial;
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
  };
  const Case cases[] = {
      {"half_rate_after_full", {{44100, 2, 440, 1}, {22050, 2, 880, 2}}},
      {"mono_after_stereo", {{48000, 2, 440, 1}, {48000, 1, 660, 2}, {48000, 2, 550, 3}}},
      {"stereo_48k_after_mono_22k", {{22050, 1, 500, 1}, {48000, 2, 700, 2}}},
      {"one_file_joined_to_itself", {{44100, 2, 440, 7}, {44100, 2, 440, 7}}},
      {"first_and_third_share_a_serial", {{44100, 2, 440, 4}, {22050, 2, 880, 5}, {44100, 2, 550, 4}}},
      {"48k_and_32k_links_at_44k", {{44100, 2, 440, 3}, {48000, 2, 660, 3}, {32000, 1, 550, 3}}},
  };
  constexpr double kSeconds = 0.8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Link& first = c.links.front();
    std::vector<std::uint8_t> chained;
    std::vector<std::vector<std::uint8_t>> references;  // each link alone, in the first link's format
    for (std::size_t k = 0; k < c.links.size(); ++k) {
      const Link& link = c.links[k];
      const std::string wav = dir_.file("link.wav"), ogg = dir_.file("link.ogg"), raw = dir_.file("link.raw");
      ASSERT_TRUE(codec_test::tool_ok({"sox", "-D", "-n", "-r", std::to_string(link.rate), "-c",
                                       std::to_string(link.channels), "-b", "16", wav, "synth",
                                       std::to_string(kSeconds), "sine", std::to_string(link.hz), "vol", "0.5"}));
      ASSERT_TRUE(codec_test::tool_ok({"oggenc", "-Q", "-s", std::to_string(link.serial), "-o", ogg, wav}));
      const std::vector<std::uint8_t> bytes = codec_test::read_file(ogg);
      chained.insert(chained.end(), bytes.begin(), bytes.end());
      ASSERT_TRUE(codec_test::tool_ok({"oggdec", "-Q", "-R", "-b", "16", "-o", raw, ogg}));
      ASSERT_TRUE(codec_test::tool_ok({"sox", "-D", "-t", "raw", "-r", std::to_string(link.rate), "-c",
                                       std::to_string(link.channels), "-e", "signed", "-b", "16", raw, "-t",
                                       "raw", "-r", std::to_string(first.rate), "-c", std::to_string(first.channels),
                                       dir_.file("ref.raw")}));
      references.push_back(codec_test::read_file(dir_.file("ref.raw")));
    }
    const std::string path = dir_.file("chained.ogg");
    codec_test::write_file(path, chained);
    TVorbisIn reader;
    reader.FileName(path);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(first.rate));
    EXPECT_EQ(reader.Channels(), static_cast<unsigned>(first.channels));
    const std::int64_t link_frames = static_cast<std::int64_t>(kSeconds * first.rate);
    const std::int64_t frame_bytes = 2 * first.channels;
    EXPECT_EQ(reader.Size(), link_frames * static_cast<std::int64_t>(c.links.size()) * frame_bytes);
    const codec_test::Delivery delivered = codec_test::read_until_error(reader);
    ASSERT_EQ(delivered.error, "");
    ASSERT_EQ(static_cast<std::int64_t>(delivered.bytes.size()), reader.Size());
    for (std::size_t k = 0; k < c.links.size(); ++k) {
      SCOPED_TRACE("link " + std::to_string(k));
      // The link's frames, without 20 ms at either edge (where the links meet).
      const std::int64_t edge = first.rate / 50;
      const auto begin = delivered.bytes.begin() + (static_cast<std::int64_t>(k) * link_frames + edge) * frame_bytes;
      const std::vector<std::uint8_t> ours(begin, begin + (link_frames - 2 * edge) * frame_bytes);
      const std::vector<std::uint8_t>& reference = references[k];
      ASSERT_GE(static_cast<std::int64_t>(reference.size()), (link_frames - edge) * frame_bytes);
      const std::vector<std::uint8_t> expected(reference.begin() + edge * frame_bytes,
                                               reference.begin() + (link_frames - edge) * frame_bytes);
      EXPECT_GT(codec_test::snr_db(expected, ours), 40.0);
    }
    // Windows inside every link (a few frames from its start, in its middle, up to its end) and across
    // where two links meet, and seeks into every link: exactly the whole delivery's frames there.
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(c.links.size()); ++k) {
      const std::int64_t begin = k * link_frames;
      windows.push_back({begin + 3, begin + 2000});
      windows.push_back({begin + link_frames / 3 + 7, begin + link_frames / 2});
      windows.push_back({begin + link_frames - 1500, begin + link_frames - 1});
      if (k > 0) windows.push_back({begin - 700, begin + 900});
    }
    for (const auto& [start, end] : windows) {
      SCOPED_TRACE("window " + std::to_string(start) + " to " + std::to_string(end));
      TVorbisIn window;
      window.FileName(path);
      window.StartSample(start);
      window.EndSample(end);
      const codec_test::Delivery slice = codec_test::read_until_error(window);
      ASSERT_EQ(slice.error, "");
      const auto from = delivered.bytes.begin() + start * frame_bytes;
      EXPECT_TRUE(slice.bytes == std::vector<std::uint8_t>(from, from + (end - start + 1) * frame_bytes));
    }
    reader.Init();
    for (const auto& [asked, unused] : windows) {
      SCOPED_TRACE("seek to " + std::to_string(asked));
      ASSERT_TRUE(reader.Seek(asked));
      EXPECT_EQ(reader.Position(), asked * frame_bytes);
      const std::vector<std::uint8_t> after = codec_test::read_some(reader, 1000 * frame_bytes);
      const auto from = delivered.bytes.begin() + asked * frame_bytes;
      EXPECT_TRUE(after == std::vector<std::uint8_t>(from, from + 1000 * frame_bytes));
    }
    reader.Flush();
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
