// The encoders' input step: packed PCM of every width widened to 32-bit samples, and whole frames
// gathered from pieces that split frames anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

// The vector steps against the plain formula, for every count up to past two steps and their tails, on
// bytes of every value: the 24-bit steps read 16 bytes for 12 and write 16 for 12, so they must stop in time
// (the bytes behind the output stay as they were) and leave the tail to the plain loop.
TEST(PcmFrames, EveryCountWidensAndNarrowsLikeTheFormula) {
  std::vector<std::uint8_t> bytes(3 * 4 * 41);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7 + i / 256);
  for (unsigned width : {1u, 2u, 3u}) {
    for (std::size_t count = 0; count <= 41; ++count) {
      SCOPED_TRACE(std::to_string(width) + " bytes, " + std::to_string(count) + " samples");
      const std::vector<std::uint8_t> in(bytes.begin(), bytes.begin() + static_cast<long>(count * width));  // exact
      std::vector<std::int32_t> samples(count + 1, 0x5A5A5A5A);
      WidenPcm(in.data(), count, width, samples.data());
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (unsigned b = 0; b < width; ++b) value |= static_cast<std::uint32_t>(bytes[i * width + b]) << (8 * b);
        const std::int32_t expected = width == 1 ? static_cast<std::int32_t>(value) - 128
                                                 : static_cast<std::int32_t>(value << (32 - 8 * width)) >> (32 - 8 * width);
        ASSERT_EQ(samples[i], expected) << "sample " << i;
      }
      EXPECT_EQ(samples[count], 0x5A5A5A5A) << "nothing written behind the samples";
      std::vector<std::uint8_t> back(count * width + 16, 0xA5);
      NarrowPcm(samples.data(), count, width, back.data());
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<long>(count * width), bytes.begin()));
      EXPECT_EQ(std::count(back.begin() + static_cast<long>(count * width), back.end(), 0xA5), 16)
          << "nothing written behind the bytes";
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

// Pieces cut anywhere, of every size from one byte to several frames: the frames come out once each and in
// order, whether they lie in one piece, start in the piece before or take the whole piece.
TEST(PcmFrames, PiecesOfEverySizeGiveEveryFrameOnceInOrder) {
  constexpr unsigned kWidth = 3, kChannels = 6;  // 18-byte frames
  std::vector<std::uint8_t> stream(18 * 400);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 37 + i / 199);
  std::vector<std::int32_t> whole(stream.size() / kWidth);
  WidenPcm(stream.data(), whole.size(), kWidth, whole.data());
  for (std::size_t step : {1u, 5u, 17u, 18u, 19u, 36u, 100u, 1000u}) {
    SCOPED_TRACE("pieces of " + std::to_string(step) + " bytes and more");
    PcmFrameGatherer frames;
    std::vector<std::int32_t> out;
    std::size_t at = 0;
    for (std::size_t piece = step; at < stream.size(); piece = piece % 41 + step) {
      const std::size_t size = std::min(piece, stream.size() - at);
      const std::uint32_t n = frames.Add(stream.data() + at, static_cast<std::uint32_t>(size), kWidth, kChannels);
      out.insert(out.end(), frames.Samples(), frames.Samples() + n * kChannels);
      at += size;
    }
    EXPECT_TRUE(out == whole);
  }
}

}  // namespace
}  // namespace sorvin::codecs::detail
