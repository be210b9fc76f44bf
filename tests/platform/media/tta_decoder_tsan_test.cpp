// The TrueAudio decoder reading and decoding frames ahead: what it hands out and raises, frame by frame,
// is the same as decoding one frame at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/tta_codec.h"

namespace sorvin::media {
namespace {

constexpr std::uint32_t kRate = 8000;  // 8,359 sample frames to a TTA frame
constexpr std::uint32_t kFrames = 10;

std::vector<std::int32_t> source_samples() {
  // Two interleaved channels, so the 1000 values removed are 500 sample frames: 8,359 × 10 × 2 −
  // 1000 = 166,180 values, or 83,090 frames, which leaves the tenth frame 7,859 frames long. The
  // count stays even, so the halving below is exact.
  const std::size_t count = std::size_t{tta_frame_length(kRate)} * kFrames * 2 - 1000;  // the last frame short
  std::vector<std::int32_t> samples(count);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence is the same
    // on every run.
    seed = seed * 1664525u + 1013904223u;
    // A sawtooth of period 700 runs from −14000 to 13960, and the seed's top byte adds 0..255. The
    // values stay within −14000..14215, inside the 16 bits the encoder is given.
    samples[i] = static_cast<std::int32_t>(i % 700) * 40 - 14000 + static_cast<std::int32_t>(seed >> 24);
  }
  return samples;
}

std::vector<std::uint8_t> encoded(const std::vector<std::int32_t>& samples) {
  MemoryMediaSource sink;
  // Both counts passed are sample frames, which is half the interleaved values.
  TtaEncoder encoder(sink, 2, 16, kRate, static_cast<std::uint32_t>(samples.size() / 2));
  encoder.CompressBlock(samples.data(), static_cast<std::uint32_t>(samples.size() / 2));
  encoder.finish();
  return sink.bytes();
}

// Where frame `index` starts, from the seek table.
std::size_t frame_offset(const std::vector<std::uint8_t>& file, std::size_t index) {
  // Before frame 0 come the header, kFrames four-byte seek-table entries, and four bytes more.
  std::size_t at = kTtaHeaderBytes + kFrames * 4 + 4;
  for (std::size_t i = 0; i < index; ++i) {
    const std::uint8_t* e = file.data() + kTtaHeaderBytes + 4 * i;
    // Each entry is a little-endian frame size. e[3] is widened to size_t before the 24-bit shift,
    // so a top byte of 0x80 or more cannot land in int's sign bit.
    at += e[0] | e[1] << 8 | e[2] << 16 | std::size_t{e[3]} << 24;
  }
  return at;
}

struct Decoded {
  std::vector<std::string> events;  // per GetBlock: "N frames" or the error with its first sample
  std::vector<std::int32_t> samples;
};

// A source whose reads fail once they pass a given byte.
class FailingSource final : public MediaSource {
 public:
  FailingSource(std::vector<std::uint8_t> bytes, std::int64_t fail_past) : memory_(std::move(bytes)), fail_past_(fail_past) {}
  std::size_t read(void* buffer, std::size_t count) override {
    // The check runs before reading, so a failing read consumes nothing. A read that ends exactly
    // at fail_past_ still succeeds.
    if (memory_.position() + static_cast<std::int64_t>(count) > fail_past_) throw std::runtime_error("read error");
    return memory_.read(buffer, count);
  }
  bool seek(std::int64_t position) override { return memory_.seek(position); }
  std::int64_t position() override { return memory_.position(); }
  std::int64_t size() override { return memory_.size(); }

 private:
  MemoryMediaSource memory_;
  std::int64_t fail_past_;
};

Decoded decode(MediaSource& source, unsigned frames_ahead) {
  TtaDecoder decoder(source, frames_ahead);
  Decoded out;
  // Forty calls is far more than ten frames plus an error and the end. The bound also stops a
  // decoder that never returns 0 from looping for ever.
  for (int call = 0; call < 40; ++call) {
    const std::int32_t* block = nullptr;
    try {
      const std::uint32_t n = decoder.GetBlock(block);
      out.events.push_back(std::to_string(n) + " frames");
      // The end is recorded as its own event before the break, so every expectation ends with "0
      // frames".
      if (n == 0) break;
      // n counts sample frames, and each one holds two interleaved values.
      out.samples.insert(out.samples.end(), block, block + std::size_t{n} * 2);
    } catch (const TtaFrameError& e) {
      // The first sample and the truncation flag are part of the event, so a frame reported in the
      // wrong order or place changes the string.
      out.events.push_back(std::string(e.what()) + " at " + std::to_string(e.first_sample()) +
                           (e.truncated() ? ", truncated" : ""));
    } catch (const std::runtime_error& e) {
      // Messages such as FailingSource's "read error" are recorded alone, and the loop keeps
      // calling GetBlock to see what follows.
      out.events.push_back(e.what());
    }
  }
  return out;
}

Decoded decode(const std::vector<std::uint8_t>& file, unsigned frames_ahead) {
  MemoryMediaSource source(file);
  return decode(source, frames_ahead);
}

TEST(TtaDecoderAhead, IntactDamagedAndCutFilesDecodeAsOneFrameAtATime) {
  const auto samples = source_samples();
  const auto intact = encoded(samples);
  const std::string full = std::to_string(tta_frame_length(kRate)) + " frames";

  for (unsigned ahead : {1u, 3u, 8u}) {
    SCOPED_TRACE(ahead);
    const Decoded d = decode(intact, ahead);
    EXPECT_EQ(d.samples, samples);
    // Ten block events plus the end. The tenth block is the short one, so only the count and the
    // last event are checked here.
    ASSERT_EQ(d.events.size(), kFrames + 1);
    EXPECT_EQ(d.events.back(), "0 frames");
  }

  // Frame 3 damaged, the file cut inside frame 8.
  auto damaged = intact;
  // Flipping one bit 100 bytes into frame 3 should fail only that frame's CRC.
  damaged[frame_offset(damaged, 3) + 100] ^= 0x40;
  // The cut falls 50 bytes into frame 8. Frame 8 becomes truncated and frame 9 is gone entirely.
  damaged.resize(frame_offset(damaged, 8) + 50);
  const std::int64_t length = tta_frame_length(kRate);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.push_back(full);
  // The first sample is 3 × 8,359 = 25,077.
  expected.push_back("bad CRC in frame 3 at " + std::to_string(3 * length));
  for (int i = 4; i < 8; ++i) expected.push_back(full);
  expected.push_back("the data ends in frame 8 at " + std::to_string(8 * length) + ", truncated");
  expected.push_back("0 frames");
  // Decoding one frame ahead is the reference. Damaged frames are compared with it, not with the
  // source samples.
  const Decoded one = decode(damaged, 1);
  EXPECT_EQ(one.events, expected);
  for (unsigned ahead : {2u, 8u}) {
    SCOPED_TRACE(ahead);
    const Decoded d = decode(damaged, ahead);
    EXPECT_EQ(d.events, expected);
    EXPECT_EQ(d.samples, one.samples);
  }
}

TEST(TtaDecoderAhead, AReadErrorComesAfterTheFramesBeforeItAndEndsTheStream) {
  const auto file = encoded(source_samples());
  const std::string full = std::to_string(tta_frame_length(kRate)) + " frames";
  std::vector<std::string> expected(5, full);
  expected.push_back("read error");
  expected.push_back("0 frames");
  for (unsigned ahead : {1u, 8u}) {
    SCOPED_TRACE(ahead);
    // Frames 0–4 lie wholly before the failure point, so they arrive first. The read reaching 10
    // bytes into frame 5 throws, and the next call already returns 0.
    FailingSource source(file, static_cast<std::int64_t>(frame_offset(file, 5)) + 10);
    EXPECT_EQ(decode(source, ahead).events, expected);
  }
}

}  // namespace
}  // namespace sorvin::media
