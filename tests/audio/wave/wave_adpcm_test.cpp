// IMA and MS ADPCM decoding: files made by sox decode to the samples the reference decoders give
// (IMA: sox, bit-exact; MS: ffmpeg bit-exact, sox within its different predictor rounding), and
// the clamps and table rules of the two formats hold at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wave/ima_adpcm.h"
#include "audio/wave/ms_adpcm.h"
#include "audio/wave/wave_decoder.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::TempDir;

std::vector<std::uint8_t> decode_all(const std::vector<std::uint8_t>& file, WaveStreamInfo& info) {
    MemoryByteSource source(file);
    WaveDecoder decoder;
    info = decoder.open(source);
    std::vector<std::uint8_t> pcm;
    for (auto block = decoder.next_block(); !block.empty(); block = decoder.next_block()) {
        pcm.insert(pcm.end(), block.begin(), block.end());
    }
    // The pipeline delivers no more than the size the reader announced.
    if (info.size_bytes >= 0 && pcm.size() > static_cast<std::size_t>(info.size_bytes)) pcm.resize(info.size_bytes);
    return pcm;
}

struct SoxAdpcmCase {
    const char* encoding;  // sox -e
    TWavType type;
    int channels;
    int rate;
    const char* synth;  // sox synth arguments
};

class SoxAdpcmDecode : public ::testing::TestWithParam<SoxAdpcmCase> {};

std::vector<std::uint8_t> ffmpeg_decode(const std::string& wav, const std::string& raw) {
    if (wave_test::run("ffmpeg -nostdin -loglevel error -y -i " + wav + " -f s16le " + raw) != 0) {
        throw std::runtime_error("ffmpeg could not decode " + wav);
    }
    return wave_test::read_file(raw);
}

TEST_P(SoxAdpcmDecode, MatchesReferenceDecoders) {
    SORVIN_REQUIRE_TOOL("sox");
    SORVIN_REQUIRE_TOOL("ffmpeg");
    const SoxAdpcmCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    ASSERT_EQ(wave_test::run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -e " +
                             c.encoding + " " + wav + " synth " + c.synth),
              0);
    auto expected = wave_test::sox_decode(wav, 16, dir.file("sox.raw"));
    ASSERT_FALSE(expected.empty());
    // sox decodes the last block whole; the "fact" chunk says how many of its frames are
    // audio, and the reader delivers exactly those.
    const std::size_t frame_bytes = 2 * static_cast<std::size_t>(c.channels);
    const std::size_t fact_bytes = static_cast<std::size_t>(c.rate * std::stod(std::string(c.synth))) * frame_bytes;
    ASSERT_GE(expected.size(), fact_bytes);
    ASSERT_LT(expected.size() - fact_bytes, 2048 * frame_bytes);
    expected.resize(fact_bytes);
    // MS ADPCM predicts with (s1 × c1 + s2 × c2) / 256 truncated towards zero, as the format's
    // own decoder and ffmpeg do; sox floors instead, so against sox the samples only agree
    // closely. IMA ADPCM has no such freedom: sox is matched exactly.
    std::vector<std::uint8_t> from_sox;
    if (c.type == wtMSADPCM) {
        from_sox = expected;
        expected = ffmpeg_decode(wav, dir.file("ffmpeg.raw"));
        ASSERT_GE(expected.size(), fact_bytes);
        expected.resize(fact_bytes);
    }

    WaveStreamInfo info;
    const auto ours = decode_all(wave_test::read_file(wav), info);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.sample_rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(info.bits_per_sample, 16);
    EXPECT_EQ(info.size_bytes, static_cast<std::int64_t>(expected.size()));
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected) << "first difference at byte "
                                  << (std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin());
    if (!from_sox.empty()) {
        const auto a = wave_test::as_int16(ours);
        const auto b = wave_test::as_int16(from_sox);
        double signal = 0;
        double noise = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            signal += double(b[i]) * b[i];
            noise += double(a[i] - b[i]) * (a[i] - b[i]);
        }
        // The rounding difference accumulates within a block; on noise it reaches the order
        // of the codec's own error (about 20 dB down), on tones it stays far below.
        EXPECT_LT(noise, signal * 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoxAdpcmDecode,
    ::testing::Values(SoxAdpcmCase{"ima-adpcm", wtDVIADPCM, 1, 8000, "0.7 sine 300:3000 gain -3"},
                      SoxAdpcmCase{"ima-adpcm", wtDVIADPCM, 2, 44100, "0.5 pinknoise gain -6"},
                      SoxAdpcmCase{"ima-adpcm", wtDVIADPCM, 2, 22050, "0.3 square 440 gain -1"},
                      SoxAdpcmCase{"ms-adpcm", wtMSADPCM, 1, 8000, "0.7 sine 300:3000 gain -3"},
                      SoxAdpcmCase{"ms-adpcm", wtMSADPCM, 2, 44100, "0.5 pinknoise gain -6"},
                      SoxAdpcmCase{"ms-adpcm", wtMSADPCM, 2, 11025, "0.3 square 440 gain -1"}));

TEST(ImaAdpcm, MonoBlockOf1024BytesGives2041Samples) {
    std::vector<std::uint8_t> block(1024, 0x11);
    std::vector<std::int16_t> out(4096);
    EXPECT_EQ(ima_frames_per_block(1024, 1), 2041u);
    EXPECT_EQ(ima_decode_block(block, 1, out), 2041u);
    EXPECT_EQ(ima_frames_per_block(1024, 2), 1017u);
    EXPECT_EQ(ima_frames_per_block(7, 2), 0u);  // no room for two headers
}

TEST(ImaAdpcm, SamplesClampToTheSixteenBitRange) {
    ImaChannelState state{-32000, 88};
    for (int i = 0; i < 4; ++i) ima_decode_code(state, 0xF);
    EXPECT_EQ(state.predicted, -32768);
    EXPECT_EQ(state.index, 88);
    ImaChannelState up{32000, 88};
    ima_decode_code(up, 0x7);
    EXPECT_EQ(up.predicted, 32767);
}

TEST(ImaAdpcm, StereoBlockThatDoesNotFitWholeGroupsStaysInside) {
    // 20 bytes for two channels: headers (8) and one 4-byte group each (8), 4 bytes left over.
    std::vector<std::uint8_t> block(20, 0x77);
    std::vector<std::int16_t> out(200);
    EXPECT_EQ(ima_decode_block(block, 2, out), 9u);
}

TEST(ImaAdpcm, EncodedBlockDecodesCloseToTheInput) {
    constexpr std::size_t kChannels = 2;
    constexpr std::size_t kBlock = 512;
    const std::size_t frames = ima_frames_per_block(kBlock, kChannels);
    std::vector<std::int16_t> in(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        in[i * 2] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
        in[i * 2 + 1] = static_cast<std::int16_t>(-6000 * std::sin(i * 0.03));
    }
    std::vector<ImaChannelState> states(kChannels);
    std::vector<std::uint8_t> block(kBlock);
    std::vector<std::int16_t> out(in.size());
    // A second block starts from the step index the first one ended with.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ima_encode_block(in, kChannels, states, block));
        ASSERT_EQ(ima_decode_block(block, kChannels, out), frames);
        EXPECT_EQ(out[0], in[0]);
        for (std::size_t i = 0 + 64; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 400) << i;
    }
}

TEST(MsAdpcm, DeltaNeverFallsBelow16AndSamplesClamp) {
    const std::vector<TMS_ADPCM_COEF_SET> coefficients = {{256, 0}};
    // Mono header: predictor 0, delta 16, sample1 32000, sample2 0; codes 7 push upwards.
    std::vector<std::uint8_t> block = {0, 16, 0, 0x00, 0x7D, 0, 0};
    block.resize(7 + 8, 0x77);
    std::vector<std::int16_t> out(64);
    const std::size_t frames = ms_adpcm_decode_block(block, 1, 18, coefficients, out);
    ASSERT_EQ(frames, 18u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 32000);
    EXPECT_EQ(out[2], 32112);  // + 7 × 16
    EXPECT_EQ(out[3], 32378);  // + 7 × 38 (delta 16 × 614 / 256)
    EXPECT_EQ(out[4], 32767);  // + 7 × 91, clamped

    // Code 0 keeps adapting the delta down (230/256) but not below 16: each step adds nothing
    // (code 0) so the samples follow the prediction only.
    std::vector<std::uint8_t> quiet = {0, 16, 0, 100, 0, 0, 0};
    quiet.resize(7 + 8, 0x11);  // code 1: +delta each, delta stays 16
    const std::size_t n = ms_adpcm_decode_block(quiet, 1, 18, coefficients, out);
    ASSERT_EQ(n, 18u);
    for (std::size_t i = 2; i < n; ++i) EXPECT_EQ(out[i] - out[i - 1], 16) << i;
}

TEST(MsAdpcm, PredictorWithoutCoefficientsDoesNotReadOutside) {
    const std::vector<TMS_ADPCM_COEF_SET> coefficients = {{256, 0}};
    std::vector<std::uint8_t> block = {200, 16, 0, 10, 0, 20, 0};
    block.resize(7 + 4, 0x00);
    std::vector<std::int16_t> out(16);
    EXPECT_EQ(ms_adpcm_decode_block(block, 1, 10, coefficients, out), 10u);
    EXPECT_EQ(out[2], 0);  // predicted from the pair (0, 0)
    EXPECT_EQ(ms_adpcm_max_frames(6, 1), 0u);
}

}  // namespace
}  // namespace sorvin
