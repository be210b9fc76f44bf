// MPEG Layer-3 data in WAV (format tag 0x55), made by ffmpeg's libmp3lame encoder into a WAV
// container, decodes through TWaveIn with the length and the samples mpg123 gives for the same
// MPEG stream, and without a zero tail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::TempDir;

struct Mp3Case {
    int rate;
    int channels;
    const char* bitrate;
    double seconds;
};

class Mp3InWave : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3InWave, DecodesAsMpg123Does) {
    SORVIN_REQUIRE_TOOL("sox");
    SORVIN_REQUIRE_TOOL("ffmpeg");
    SORVIN_REQUIRE_TOOL("mpg123");
    const Mp3Case& c = GetParam();
    TempDir dir;
    const std::string src = dir.file("src.wav");
    const std::string mp3wav = dir.file("mp3.wav");
    const std::string mp3 = dir.file("stream.mp3");
    ASSERT_EQ(wave_test::run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                             " -b 16 " + src + " synth " + std::to_string(c.seconds) + " sine 300:2000 gain -6"),
              0);
    ASSERT_EQ(wave_test::run("ffmpeg -nostdin -loglevel error -y -i " + src + " -c:a libmp3lame -b:a " + c.bitrate +
                             " -f wav " + mp3wav),
              0);
    // The MPEG stream exactly as the WAV carries it: without the Xing/LAME frame the mp3 muxer
    // would invent (the WAV holds no gapless information, so neither side trims anything).
    ASSERT_EQ(wave_test::run("ffmpeg -nostdin -loglevel error -y -i " + mp3wav + " -c copy -write_xing 0 -f mp3 " + mp3), 0);
    ASSERT_EQ(std::system(("timeout 60 mpg123 -q -s " + mp3 + " > " + dir.file("ref.raw") + " 2>/dev/null").c_str()), 0);
    const auto reference = wave_test::read_file(dir.file("ref.raw"));
    ASSERT_FALSE(reference.empty());

    TWaveIn reader;
    reader.FileName(mp3wav);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.WavType(), wtACM);
    EXPECT_EQ(reader.Channels(), static_cast<unsigned>(c.channels));
    EXPECT_EQ(reader.SampleRate(), static_cast<unsigned>(c.rate));
    EXPECT_EQ(reader.BitsPerSample(), 16u);
    EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(reference.size()));
    const auto ours = wave_test::read_all(reader);
    ASSERT_EQ(ours.size(), reference.size());

    // The same decoder library: equal up to MP3 tolerance (a few steps of 16 bits).
    const auto a = wave_test::as_int16(ours);
    const auto b = wave_test::as_int16(reference);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 4);
    // No zero tail: the last frame of the decoded stream is the stream's, not padding.
    const std::size_t frame = 2 * static_cast<std::size_t>(c.channels);
    EXPECT_EQ(ours.size() % frame, 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3InWave,
                         ::testing::Values(Mp3Case{44100, 2, "128k", 1.0}, Mp3Case{22050, 1, "48k", 0.7},
                                           Mp3Case{48000, 2, "192k", 0.5}));

TEST(Mp3InWaveConvert, ConvertsToPcmWithTheDecodedLength) {
    SORVIN_REQUIRE_TOOL("sox");
    SORVIN_REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    wave_test::MainLoop main;
    const std::string src = dir.file("src.wav");
    const std::string mp3wav = dir.file("mp3.wav");
    ASSERT_EQ(wave_test::run("sox -n -r 44100 -c 2 -b 16 " + src + " synth 0.5 sine 440 gain -6"), 0);
    ASSERT_EQ(wave_test::run("ffmpeg -nostdin -loglevel error -y -i " + src + " -c:a libmp3lame -f wav " + mp3wav), 0);
    TWaveIn reader;
    reader.FileName(mp3wav);
    ASSERT_TRUE(reader.Valid());
    const std::int64_t size = reader.Size();
    ASSERT_GT(size, 0);
    reader.Reset();
    EXPECT_EQ(wave_test::convert(mp3wav, dir.file("pcm.wav"), main), "");
    const auto pcm = wave_test::read_file(dir.file("pcm.wav"));
    EXPECT_EQ(pcm.size(), 44u + static_cast<std::size_t>(size));
    EXPECT_EQ(wave_test::le32_at(pcm, 40), static_cast<std::uint32_t>(size));
    // ffmpeg decodes the MPEG-in-WAV file to the same number of samples.
    ASSERT_EQ(wave_test::run("ffmpeg -nostdin -loglevel error -y -i " + mp3wav + " -f s16le " + dir.file("ff.raw")), 0);
    EXPECT_EQ(wave_test::read_file(dir.file("ff.raw")).size(), static_cast<std::size_t>(size));
}

}  // namespace
}  // namespace sorvin
