#include "audio/codecs/detail/pcm_frames.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define SORVIN_PCM_SSSE3 1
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

#if defined(SORVIN_PCM_SSSE3)
bool has_ssse3() {
  static const bool present = __builtin_cpu_supports("ssse3");
  return present;
}

// The 24-bit case four samples at a time: the three bytes of each go to the top of a 32-bit lane, which is
// then shifted down with its sign. A load takes 16 bytes for the 12 it uses, so the loop stops while six
// samples (18 bytes) are left; returns how many it widened, the rest is left to the plain loop.
[[gnu::target("ssse3")]] std::size_t widen_24_ssse3(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  const __m128i to_top = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  std::size_t i = 0;
  for (; i + 10 <= count; i += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srai_epi32(_mm_shuffle_epi8(first, to_top), 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_srai_epi32(_mm_shuffle_epi8(second, to_top), 8));
  }
  return i;
}

// The low three bytes of four samples packed into 12 bytes; a store writes 16, the four beyond are
// overwritten by the next store, so the loop stops while six samples (18 bytes of room) are left.
[[gnu::target("ssse3")]] std::size_t narrow_24_ssse3(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  const __m128i low_three = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(samples, low_three));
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
    case 3: {
      std::size_t i = 0;
#if defined(SORVIN_PCM_SSSE3)
      if (has_ssse3()) i = widen_24_ssse3(in, count, out);
#endif
      for (in += 3 * i; i < count; ++i, in += 3)
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0] | (in[1] << 8) | (in[2] << 16)) << 8) >> 8;
      break;
    }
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
    case 3: {
      std::size_t done = 0;
#if defined(SORVIN_PCM_SSSE3)
      if (has_ssse3()) done = narrow_24_ssse3(in, count, out);
#endif
      narrow_to<3>(in + done, count - done, out + 3 * done);
      break;
    }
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
  const std::size_t frame_size = static_cast<std::size_t>(width) * channels;
  const std::size_t frames = (held_.size() + bytes) / frame_size;
  if (samples_.size() < frames * channels) samples_.resize(frames * channels);
  std::size_t done = 0;  // frames widened
  if (!held_.empty() && frames > 0) {
    // The partial frame held first, completed from the piece.
    const std::size_t completing = frame_size - held_.size();
    held_.insert(held_.end(), data, data + completing);
    WidenPcm(held_.data(), channels, width, samples_.data());
    held_.clear();
    data += completing;
    bytes -= static_cast<std::uint32_t>(completing);
    done = 1;
  }
  // The whole frames of the piece straight from it; what is left of a frame waits for the next piece.
  WidenPcm(data, (frames - done) * channels, width, samples_.data() + done * channels);
  const std::size_t used = (frames - done) * frame_size;
  held_.insert(held_.end(), data + used, data + bytes);
  return static_cast<std::uint32_t>(frames);
}

}  // namespace sorvin::codecs::detail
