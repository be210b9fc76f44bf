// The encoders' input step: packed PCM of every width widened to 32-bit samples, and whole frames
// gathered from pieces that split frames anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/codecs/detail/pcm_frames.h"

namespace sorvin::codecs::detail {
namespace {

TEST(PcmFrames, WidensEveryWidthWithItsSign) {
  struct Case {
    unsigned width;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> samples;
  };
  const Case cases[] = {
      {1, {0x00, 0x80, 0xFF}, {-128, 0, 127}},
      {2, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}, {-32768, 32767, -1}},
      {3, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00}, {-8388608, 8388607, 1}},
      {4, {0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF}, {INT32_MIN, -2}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> out(c.samples.size());
    WidenPcm(c.bytes.data(), out.size(), c.width, out.data());
    EXPECT_EQ(out, c.samples) << c.width << " bytes";
  }
}

TEST(PcmFrames, NarrowsEveryWidthToItsLowBytesAndBack) {
  // 21 samples: the 16-bit step takes eight at a time, so a tail is left over; out-of-range values keep
  // their low bytes.
  std::vector<std::int32_t> samples = {0, 1, -1, 127, -128, 32767, -32768, 0x12345678, -0x12345678, 65541,
                                       8388607, -8388608, INT32_MAX, INT32_MIN, 300, -300, 77, -77, 1000, -1000, 5};
  for (unsigned width : {1u, 2u, 3u, 4u}) {
    std::vector<std::uint8_t> bytes(samples.size() * width);
    NarrowPcm(samples.data(), samples.size(), width, bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto bits = static_cast<std::uint32_t>(samples[i]) + (width == 1 ? 128u : 0u);
      for (unsigned b = 0; b < width; ++b)
        ASSERT_EQ(bytes[i * width + b], static_cast<std::uint8_t>(bits >> (8 * b))) << width << " bytes, sample " << i;
    }
    std::vector<std::int32_t> back(samples.size());
    WidenPcm(bytes.data(), back.size(), width, back.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int64_t low = -(std::int64_t{1} << (8 * width - 1)), high = -low - 1;
      if (samples[i] >= low && samples[i] <= high) {
        EXPECT_EQ(back[i], samples[i]) << width << " bytes, sample " << i;
      }
    }
  }
}

TEST(PcmFrames, GathersWholeFramesAcrossPieces) {
  // 24-bit stereo: 6 bytes a frame, handed over in pieces of 4, 5 and 9 bytes (18 bytes, 3 frames).
  std::vector<std::uint8_t> bytes;
  for (std::int32_t v = 1; v <= 6; ++v) {
    const std::int32_t value = v % 2 ? v : -v;
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
  }
  PcmFrameGatherer frames;
  EXPECT_EQ(frames.Add(bytes.data(), 4, 3, 2), 0u);
  ASSERT_EQ(frames.Add(bytes.data() + 4, 5, 3, 2), 1u);
  EXPECT_EQ(frames.Samples()[0], 1);
  EXPECT_EQ(frames.Samples()[1], -2);
  ASSERT_EQ(frames.Add(bytes.data() + 9, 9, 3, 2), 2u) << "the held 3 bytes and the new 9 make two frames";
  EXPECT_EQ((std::vector<std::int32_t>(frames.Samples(), frames.Samples() + 4)),
            (std::vector<std::int32_t>{3, -4, 5, -6}));
  frames.Clear();
  EXPECT_EQ(frames.Add(bytes.data(), 5, 3, 2), 0u) << "a cleared gatherer holds nothing";
}

}  // namespace
}  // namespace sorvin::codecs::detail
