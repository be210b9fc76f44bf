// WAV round trips through TWaveIn and TWaveOut, checked against sox: the source is made by sox,
// converted by our reader and writer on the output's worker, and both files decoded by sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::TempDir;

struct RoundTripCase {
    int bits;
    const char* encoding;  // sox -e
    int channels;
    bool ms_headers;        // CreateNonMsHeaders false: wide or many-channel input gets 0xFFFE
    std::uint16_t out_tag;  // format tag of our file
    int out_bits;           // our file's sample width
};

std::string describe(const ::testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    return std::string(c.encoding[0] == 'f' ? "float" : "int") + std::to_string(c.bits) + "_ch" +
           std::to_string(c.channels) + (c.ms_headers ? "_ext" : "_plain");
}

class WaveRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WaveRoundTrip, SoxDecodesTheSameSamples) {
    SORVIN_REQUIRE_TOOL("sox");
    const RoundTripCase& c = GetParam();
    TempDir dir;
    wave_test::MainLoop main;
    const std::string src = dir.file("src.wav");
    const std::string out = dir.file("out.wav");
    // Independent noise per channel, so a swapped or shifted channel shows.
    ASSERT_EQ(wave_test::run("sox -n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
                             " -e " + c.encoding + " " + src + " synth 0.25 whitenoise gain -3"),
              0);

    EXPECT_EQ(wave_test::convert(src, out, main, [&](TWaveOut& w) { w.CreateNonMsHeaders(!c.ms_headers); }), "");

    const auto ours = wave_test::read_file(out);
    ASSERT_GE(ours.size(), 44u);
    EXPECT_EQ(wave_test::le16_at(ours, 20), c.out_tag);
    EXPECT_EQ(wave_test::le16_at(ours, 22), c.channels);
    EXPECT_EQ(wave_test::le16_at(ours, 34), c.out_bits);
    EXPECT_EQ(wave_test::le32_at(ours, 4), ours.size() - 8);

    const auto expected = wave_test::sox_decode(src, c.bits, dir.file("src.raw"));
    const auto actual = wave_test::sox_decode(out, c.bits, dir.file("out.raw"));
    ASSERT_EQ(actual.size(), expected.size());
    if (c.encoding[0] != 'f') {
        EXPECT_TRUE(actual == expected);  // integer PCM comes back bit for bit
        return;
    }
    // Floats arrive as the 32-bit integers the reader delivers, Floor(v × (2^31 - 1)); sox
    // rounds instead, so the two agree to within the last of the 32 bits.
    std::vector<std::int32_t> a(actual.size() / 4), e(expected.size() / 4);
    std::memcpy(a.data(), actual.data(), actual.size());
    std::memcpy(e.data(), expected.data(), expected.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_LE(std::llabs(static_cast<long long>(a[i]) - e[i]), 1) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveRoundTrip,
    ::testing::Values(RoundTripCase{8, "unsigned-integer", 1, false, 1, 8},
                      RoundTripCase{16, "signed-integer", 2, false, 1, 16},
                      RoundTripCase{24, "signed-integer", 2, false, 1, 24},
                      RoundTripCase{32, "signed-integer", 2, false, 1, 32},
                      RoundTripCase{32, "floating-point", 2, false, 1, 32},
                      RoundTripCase{16, "signed-integer", 1, true, 1, 16},
                      RoundTripCase{16, "signed-integer", 2, true, 1, 16},
                      RoundTripCase{8, "unsigned-integer", 3, true, 0xFFFE, 8},
                      RoundTripCase{16, "signed-integer", 4, true, 0xFFFE, 16},
                      RoundTripCase{24, "signed-integer", 5, true, 0xFFFE, 24},
                      RoundTripCase{24, "signed-integer", 6, true, 0xFFFE, 24},
                      RoundTripCase{32, "signed-integer", 7, true, 0xFFFE, 32},
                      RoundTripCase{16, "signed-integer", 8, true, 0xFFFE, 16},
                      RoundTripCase{24, "signed-integer", 1, true, 0xFFFE, 24},
                      RoundTripCase{32, "floating-point", 6, true, 0xFFFE, 32}),
    describe);

TEST(WaveWriterHeaders, FormSettingsGiveCanonicalAndExtensibleHeaders) {
    SORVIN_REQUIRE_TOOL("sox");
    TempDir dir;
    wave_test::MainLoop main;
    const std::string stereo = dir.file("stereo.wav");
    const std::string six = dir.file("six.wav");
    ASSERT_EQ(wave_test::run("sox -n -r 44100 -c 2 -b 16 " + stereo + " synth 0.1 sine 440"), 0);
    ASSERT_EQ(wave_test::run("sox -n -r 48000 -c 6 -b 24 " + six + " synth 0.1 sine 440"), 0);
    auto form = [](TWaveOut& w) { w.CreateNonMsHeaders(false); };

    EXPECT_EQ(wave_test::convert(stereo, dir.file("a.wav"), main, form), "");
    const auto a = wave_test::read_file(dir.file("a.wav"));
    EXPECT_EQ(a.size(), 44u + 4410 * 4);
    EXPECT_EQ(std::string(a.begin() + 36, a.begin() + 40), "data");
    EXPECT_EQ(wave_test::le16_at(a, 32), 4);            // block align
    EXPECT_EQ(wave_test::le32_at(a, 28), 176400u);      // bytes per second
    EXPECT_EQ(wave_test::le32_at(a, 40), 4410u * 4);    // data size

    EXPECT_EQ(wave_test::convert(six, dir.file("b.wav"), main, form), "");
    const auto b = wave_test::read_file(dir.file("b.wav"));
    EXPECT_EQ(b.size(), 68u + 4800 * 18);
    EXPECT_EQ(wave_test::le16_at(b, 20), 0xFFFE);
    EXPECT_EQ(wave_test::le32_at(b, 16), 40u);
    EXPECT_EQ(wave_test::le16_at(b, 38), 24);           // valid bits
    EXPECT_EQ(wave_test::le32_at(b, 40), 0x3Fu);        // channel mask
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 64), "data");
    EXPECT_EQ(wave_test::le32_at(b, 64), 4800u * 18);
    EXPECT_EQ(wave_test::le32_at(b, 4), b.size() - 8);
}

}  // namespace
}  // namespace sorvin
