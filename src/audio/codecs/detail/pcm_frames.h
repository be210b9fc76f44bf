// pcm_frames.h: what the encoders take from their input: packed little-endian PCM (8-bit unsigned,
// 16-, 24- and 32-bit signed) widened to 32-bit samples, and whole frames gathered from pieces of any
// size; and the way back for the decoders that hand out 32-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvin::codecs::detail {

// count samples of width bytes each from in to out; 8-bit samples are centred on zero.
void WidenPcm(const std::uint8_t* in, std::size_t count, unsigned width, std::int32_t* out);
// count 32-bit samples from in to out as packed samples of width bytes: the low width bytes of each (8-bit
// samples moved by 128 to unsigned). in and out must not overlap.
void NarrowPcm(const std::int32_t* in, std::size_t count, unsigned width, std::uint8_t* out);

// Keeps the bytes of a partial frame until the next piece completes it.
class PcmFrameGatherer {
 public:
  void Clear();
  // Adds a piece; the whole frames now held are widened into Samples() (interleaved) and the rest is
  // kept. Returns the number of those frames (0: the piece only added to a partial frame).
  std::uint32_t Add(const std::uint8_t* data, std::uint32_t bytes, unsigned width, unsigned channels);
  std::int32_t* Samples() { return samples_.data(); }

 private:
  std::vector<std::uint8_t> held_;
  std::vector<std::int32_t> samples_;
};

}  // namespace sorvin::codecs::detail
