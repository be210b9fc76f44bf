#include "audio/codecs/mpc_in.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/codecs/mpc_decoder.h"
#include "audio/codecs/mpc_library.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/audio_file_tag_stream.h"
#include "audio/tags/common_tags.h"
#include "audio/pipeline/property_value.h"

namespace sorvin {
namespace {

// Whether an SV8 stream ends with its stream-end packet ("SE", size 3) before the tags behind it (ID3v1,
// APEv2): a stream cut short lacks it. Other streams: true (SV7 has no such packet).
bool sv8_stream_complete(TAudioFileStream& stream) {
  const auto bytes_at = [&stream](std::int64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    if (offset < 0 || stream.Seek(offset, SeekOrigin::soBeginning) != offset || stream.Read(bytes.data(), count) != count)
      return std::string();
    return bytes;
  };
  if (bytes_at(0, 4) != "MPCK") return true;
  std::int64_t end = stream.Size();
  if (bytes_at(end - 128, 3) == "TAG") end -= 128;
  const std::string footer = bytes_at(end - 32, 32);
  if (footer.compare(0, 8, "APETAGEX") == 0) {
    const auto u32 = [&footer](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 3])) << 24;
    };
    const bool has_header = (u32(20) & 0x80000000u) != 0;
    end -= static_cast<std::int64_t>(u32(12)) + (has_header ? 32 : 0);
  }
  return bytes_at(end - 3, 3) == std::string("SE\x03", 3);
}

}  // namespace

namespace {

// Floor of a value within the 32-bit range, converted to an integer: the truncation, one less for a
// negative fraction. A NaN gives what the processor's conversion gives it, the smallest integer.
std::int32_t floor_to_int32(double value) {
  if (value != value) return INT32_MIN;
  const auto truncated = static_cast<std::int32_t>(value);
  return truncated > value ? truncated - 1 : truncated;
}

template <int Bits>
std::int32_t float_to_pcm(float x) {
  const double v = x;
  if constexpr (Bits == 8) {
    if (v >= 1) return 255;
    if (v <= -1) return 0;
    return floor_to_int32(v * 128) + 128;
  } else if constexpr (Bits == 16) {
    if (v >= 1) return 32767;
    if (v <= -1) return -32768;
    return floor_to_int32(v * 32767);
  } else if constexpr (Bits == 24) {
    if (v >= 1) return 0x7FFFFF;
    if (v <= -1) return -0x800000;
    // Bits 8 to 31 of the 32-bit value.
    return floor_to_int32(v * 2147483647.0) >> 8;
  } else {
    if (v >= 1) return 0x7FFFFFFF;
    if (v <= -1) return INT32_MIN;
    return floor_to_int32(v * 2147483647.0);
  }
}

// `count` samples converted and stored little-endian, Bits / 8 bytes each.
template <int Bits>
void store_converted(const float* samples, int count, std::uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint32_t>(float_to_pcm<Bits>(samples[i]));
    for (int b = 0; b < Bits / 8; ++b) *out++ = static_cast<std::uint8_t>(value >> (8 * b));
  }
}

#if defined(__SSE2__)
// The 64-bit lane masks of a comparison as 32-bit lanes 0 and 1.
__m128i lanes_of(__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0)); }

// float_to_pcm<16> of two products: the floor of each (truncation, one less where that lies above it) in
// lanes 0 and 1, the limits applied where the sample reached -1 or 1.
__m128i floor_and_limit16(__m128d product) {
  __m128i value = _mm_cvttpd_epi32(product);  // a NaN gives the smallest integer, as the scalar conversion
  value = _mm_add_epi32(value, lanes_of(_mm_cmpgt_pd(_mm_cvtepi32_pd(value), product)));
  const __m128i high = lanes_of(_mm_cmpge_pd(product, _mm_set1_pd(32767.0)));
  const __m128i low = lanes_of(_mm_cmple_pd(product, _mm_set1_pd(-32767.0)));
  value = _mm_or_si128(_mm_andnot_si128(high, value), _mm_and_si128(high, _mm_set1_epi32(32767)));
  return _mm_or_si128(_mm_andnot_si128(low, value), _mm_and_si128(low, _mm_set1_epi32(-32768)));
}

// store_converted<16> four samples at a time (the products in double precision, as the scalar step);
// returns how many it stored, the rest is left to the scalar step.
int store_converted16_sse2(const float* samples, int count, std::uint8_t* out) {
  const __m128d scale = _mm_set1_pd(32767.0);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(samples + i);
    const __m128i first = floor_and_limit16(_mm_mul_pd(_mm_cvtps_pd(x), scale));
    const __m128i second = floor_and_limit16(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale));
    __m128i value = _mm_unpacklo_epi64(first, second);
    // The low 16 bits of each value (a NaN's smallest integer keeps its low bits, 0), packed.
    value = _mm_srai_epi32(_mm_slli_epi32(value, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(value, value));
  }
  return i;
}
#endif

}  // namespace

std::int32_t MpcFloatToPcm(float x, int bits) {
  switch (bits) {
    case 8: return float_to_pcm<8>(x);
    case 16: return float_to_pcm<16>(x);
    case 24: return float_to_pcm<24>(x);
    default: return float_to_pcm<32>(x);
  }
}

void MpcFloatsToPcm(const float* samples, int count, int bits, std::uint8_t* out) {
  // The width is chosen once per call, not once per sample.
  switch (bits) {
    case 8: store_converted<8>(samples, count, out); break;
    case 16: {
      int done = 0;
#if defined(__SSE2__)
      done = store_converted16_sse2(samples, count, out);
#endif
      store_converted<16>(samples + done, count - done, out + 2 * done);
      break;
    }
    case 24: store_converted<24>(samples, count, out); break;
    default: store_converted<32>(samples, count, out); break;
  }
}

TMPCIn::TMPCIn() { FBPS = 16; }

TMPCIn::~TMPCIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report to in a destructor; the decoder and stream are released regardless.
  }
}

void TMPCIn::OutBitsPerSample(std::uint32_t V) {
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  if (V <= 7) FBPS = 8;
  else if (V <= 32) FBPS = (V + 7) / 8 * 8;
  else FBPS = 32;
  out_bits_ = FBPS;
}

const TAPEv2Tags& TMPCIn::APEv2Tags() {
  OpenFile();
  return *FAPEv2Tags;
}

unsigned TMPCIn::AverageBitrate() {
  OpenFile();
  std::lock_guard lock(OpenCS);
  return FDecoder ? FDecoder->AverageBitrate() : 0;
}

bool TMPCIn::set_property(const std::string& name, const std::string& value) {
  if (name == "OutBitsPerSample") {
    OutBitsPerSample(static_cast<std::uint32_t>(property_int64(name, value)));
    return true;
  }
  return TAudioTaggedFileIn::set_property(name, value);
}

void TMPCIn::OpenFile() {
  mpc_api();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  FAPEv2Tags->Clear();
  if (FStream == nullptr && FWideFileName.empty()) throw EAudioException("File name is not assigned");
  OpenOwnStream();
  try {
    AudioFileTagStream tags(*FStream);
    ReadApe2Tags(tags, *FAPEv2Tags);
    FCommonTags->Clear();
    FCommonTags->SetArtist(FAPEv2Tags->Artist());
    FCommonTags->SetAlbum(FAPEv2Tags->Album());
    FCommonTags->SetTitle(FAPEv2Tags->Title());
    FCommonTags->SetYear(FAPEv2Tags->Year());
    FCommonTags->SetTrack(FAPEv2Tags->Track());
    FCommonTags->SetGenre(FAPEv2Tags->Genre());
    stream_complete_ = sv8_stream_complete(*FStream);
    FStream->Seek(0, SeekOrigin::soBeginning);
    FDecoder = std::make_unique<TMPCDecoder>(*FStream);
  } catch (...) {
    FDecoder.reset();
    ReleaseOwnStream();
    throw;
  }
  FValid = true;
  FSeekable = true;
  FSR = FDecoder->SampleRate();
  FChan = FDecoder->NumChannels();
  FTotalSamples = FDecoder->NumSamples();
  FPosition = 0;
  FSize = FTotalSamples < 0 ? -1 : FTotalSamples * ((FBPS + 7) / 8) * FChan;
  FBuffer.clear();
  FBufferRest.clear();
  pending_damage_.clear();
  damage_reported_ = false;
  ++FOpened;
}

void TMPCIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  if (--FOpened > 0) return;
  FDecoder.reset();
  CloseOwnStream();
  FBuffer.clear();
  FBufferRest.clear();
}

void TMPCIn::append_converted(const float* samples, int count) {
  const int bytes = static_cast<int>((FBPS + 7) / 8);
  const std::size_t start = FBuffer.size();
  FBuffer.resize(start + static_cast<std::size_t>(count) * static_cast<std::size_t>(bytes));
  MpcFloatsToPcm(samples, count, static_cast<int>(FBPS), FBuffer.data() + start);
}

void TMPCIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("File for input is not opened!");
  if (Bytes == 0) return;
  if (!pending_damage_.empty()) report_damage();
  if (!FDecoder || !FValid || damage_reported_) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (FSize >= 0) Bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(Bytes, FSize - FPosition));
  FBuffer.swap(FBufferRest);
  FBufferRest.clear();
  // The decoder writes the frames x channels values it reports; the rest of the buffer is never read.
  float decoded[TMPCDecoder::kBufferFloats];
  while (FBuffer.size() < Bytes) {
    const int frames = FDecoder->Decode(decoded);
    // A damaged frame, or a stream that ends before the length its header gives, is a read error (mpcdec
    // fails on both), never silence or a short file reported as done.
    const std::int64_t frame_bytes = static_cast<std::int64_t>((FBPS + 7) / 8) * FChan;
    const std::int64_t at_sample = FStartSample + (FPosition + static_cast<std::int64_t>(FBuffer.size())) / frame_bytes;
    // Built only for a damage text: every frame passes here.
    const auto of_total = [&] { return " of " + std::to_string(FStartSample + FSize / frame_bytes) + " samples"; };
    if (frames < 0) {
      pending_damage_ = stream_complete_ ? "Musepack stream is damaged at sample " + std::to_string(at_sample)
                                         : "Musepack stream ends early: " + std::to_string(at_sample) + of_total();
    } else if (frames == 0 && FSize >= 0 && FPosition + static_cast<std::int64_t>(FBuffer.size()) < FSize) {
      pending_damage_ = "Musepack stream ends early: " + std::to_string(at_sample) + of_total();
    }
    if (frames <= 0) {
      Bytes = static_cast<std::uint32_t>(FBuffer.size());
      break;
    }
    const int count = std::min(frames * static_cast<int>(FChan), TMPCDecoder::kBufferFloats);
    append_converted(decoded, count);
  }
  // What was decoded before the damage is delivered first; the next call reports it.
  if (Bytes == 0 && !pending_damage_.empty()) report_damage();
  if (FBuffer.size() > Bytes) FBufferRest.assign(FBuffer.begin() + Bytes, FBuffer.end());
  Buffer = FBuffer.data();
}

void TMPCIn::report_damage() {
  damage_reported_ = true;
  const std::string text = std::move(pending_damage_);
  pending_damage_.clear();
  throw EAudioDamage(text);
}

bool TMPCIn::SeekInternal(std::int64_t& SampleNum) {
  FBufferRest.clear();
  pending_damage_.clear();
  damage_reported_ = false;
  if (!FDecoder) return false;
  return FDecoder->Seek(SampleNum);
}

}  // namespace sorvin
