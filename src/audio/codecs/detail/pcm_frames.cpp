#include "audio/codecs/detail/pcm_frames.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvin::codecs::detail {

namespace {

#if defined(__SSE2__)
// The 16-bit case eight samples at a time: each sample doubled into a 32-bit lane, then shifted down with
// its sign. Returns how many it widened; the rest is left to the plain loop.
std::size_t widen_16_sse2(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
  }
  return i;
}
#endif

}  // namespace

// Each width has a loop of its own: the width is chosen once per call, not once per sample.
void WidenPcm(const std::uint8_t* in, std::size_t count, unsigned width, std::int32_t* out) {
  switch (width) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int32_t>(in[i]) - 128;
      break;
    case 2: {
      std::size_t i = 0;
#if defined(__SSE2__)
      i = widen_16_sse2(in, count, out);
#endif
      for (in += 2 * i; i < count; ++i, in += 2) out[i] = static_cast<std::int16_t>(in[0] | (in[1] << 8));
      break;
    }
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

#if defined(__SSE2__)
// narrow_to<2> eight samples at a time: the low 16 bits of each (sign-extended, so the saturating pack
// keeps them as they are); returns how many it stored, the rest is left to narrow_to<2>.
std::size_t narrow_to_16_sse2(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
    const __m128i low_first = _mm_srai_epi32(_mm_slli_epi32(first, 16), 16);
    const __m128i low_second = _mm_srai_epi32(_mm_slli_epi32(second, 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(low_first, low_second));
  }
  return i;
}
#endif

}  // namespace

void NarrowPcm(const std::int32_t* in, std::size_t count, unsigned width, std::uint8_t* out) {
  switch (width) {
    case 1:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(in[i]) + 128u);
      break;
    case 2: {
      std::size_t done = 0;
#if defined(__SSE2__)
      done = narrow_to_16_sse2(in, count, out);
#endif
      narrow_to<2>(in + done, count - done, out + 2 * done);
      break;
    }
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
