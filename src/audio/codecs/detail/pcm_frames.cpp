#include "audio/codecs/detail/pcm_frames.h"

#include <cstring>

namespace sorvin::codecs::detail {

// Each width has a loop of its own: the width is chosen once per call, not once per sample.
void WidenPcm(const std::uint8_t* in, std::size_t count, unsigned width, std::int32_t* out) {
  switch (width) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int32_t>(in[i]) - 128;
      break;
    case 2:
      for (std::size_t i = 0; i < count; ++i, in += 2) out[i] = static_cast<std::int16_t>(in[0] | (in[1] << 8));
      break;
    case 3:
      for (std::size_t i = 0; i < count; ++i, in += 3)
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0] | (in[1] << 8) | (in[2] << 16)) << 8) >> 8;
      break;
    default:
      std::memcpy(out, in, count * 4);
      break;
  }
}

namespace {

template <unsigned Width>
void narrow_to(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i, out += Width) {
    const auto bits = static_cast<std::uint32_t>(in[i]);
    for (unsigned b = 0; b < Width; ++b) out[b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
}

}  // namespace

void NarrowPcm(const std::int32_t* in, std::size_t count, unsigned width, std::uint8_t* out) {
  switch (width) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + 128);
      break;
    case 2:
      narrow_to<2>(in, count, out);
      break;
    case 3:
      narrow_to<3>(in, count, out);
      break;
    default:
      std::memcpy(out, in, count * 4);
      break;
  }
}

void PcmFrameGatherer::Clear() {
  held_.clear();
  samples_.clear();
}

std::uint32_t PcmFrameGatherer::Add(const std::uint8_t* data, std::uint32_t bytes, unsigned width,
                                    unsigned channels) {
  held_.insert(held_.end(), data, data + bytes);
  const std::size_t frame_size = static_cast<std::size_t>(width) * channels;
  const std::size_t frames = held_.size() / frame_size;
  if (frames == 0) return 0;
  const std::size_t count = frames * channels;
  if (samples_.size() < count) samples_.resize(count);
  WidenPcm(held_.data(), count, width, samples_.data());
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(frames * frame_size));
  return static_cast<std::uint32_t>(frames);
}

}  // namespace sorvin::codecs::detail
