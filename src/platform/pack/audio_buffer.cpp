/*
 * Implements the byte buffers that carry audio between pins and the conversions between PCM
 * layouts. TSigBlockBuffer shares one byte vector among its copies and detaches it in MutableData
 * or Resize; TSigAudioBuffer pairs those bytes with a TSigBufferFormat, so its frame count follows
 * from BlockAlign. ReadSample32 and WriteSample32 move every width through a common 32-bit scale,
 * and CopyMapped uses them together with channel_map to change width and speaker layout, with
 * ConvertFormat applying it to a whole buffer. ConvertBuffers changes rate by copying whole
 * frames, while TSigRateConverter resamples through libswresample and keeps state across Convert
 * calls until Drain.
 */
#include "platform/pack/audio_buffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

extern "C" {
}

#include "platform/pack/detail/swresample_api.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {

TSigBlockBuffer::TSigBlockBuffer(std::size_t byte_size)
    : FData(std::make_shared<std::vector<std::uint8_t>>(byte_size)) {}

TSigBlockBuffer::TSigBlockBuffer(const std::uint8_t* bytes, std::size_t byte_size)
    : FData(std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + byte_size)) {}

std::uint8_t* TSigBlockBuffer::MutableData() {
  // A default-constructed buffer has no vector yet, so one is made here; its data() may then be
  // null.
  if (!FData) FData = std::make_shared<std::vector<std::uint8_t>>();
  // A use count above one means another buffer object still reads these bytes, so they are copied
  // before the caller may write.
  if (FData.use_count() > 1) FData = std::make_shared<std::vector<std::uint8_t>>(*FData);
  return FData->data();
}

// Detaching first keeps the resize from changing the size another holder sees.
void TSigBlockBuffer::Resize(std::size_t byte_size) {
  MutableData();
  FData->resize(byte_size);
}

TSigBufferFormat TSigBufferFormat::FromWave(const TSigWaveFormatExtensible& f) {
  TSigBufferFormat b;
  b.SampleRate = f.nSamplesPerSec;
  b.Bits = f.wBitsPerSample;
  b.Channels = f.nChannels;
  // A zero mask means the wave format gave no speaker positions, so the usual mask for the channel
  // count stands in.
  b.ChannelMask = f.dwChannelMask != 0 ? f.dwChannelMask : DefaultChannelMask(f.nChannels);
  return b;
}

TSigAudioBuffer::TSigAudioBuffer(const TSigBufferFormat& format, std::size_t frames)
    : TSigBlockBuffer(frames * format.BlockAlign()), FFormat(format) {
  // The vector starts zeroed, which is already silence for signed widths; 8-bit unsigned samples
  // need 128 instead.
  if (format.BytesPerSample() == 1 && frames > 0) std::memset(MutableData(), 128, ByteSize());
}

TSigAudioBuffer::TSigAudioBuffer(const TSigBufferFormat& format, const std::uint8_t* bytes, std::size_t byte_size)
    : TSigBlockBuffer(bytes, byte_size), FFormat(format) {}

std::size_t TSigAudioBuffer::Frames() const {
  const unsigned align = FFormat.BlockAlign();
  // A zero BlockAlign (no bits or no channels) gives zero frames rather than a division by zero.
  return align == 0 ? 0 : ByteSize() / align;
}

std::int32_t ReadSample32(const std::uint8_t* data, unsigned bytes_per_sample, std::size_t index) {
  const std::uint8_t* p = data + index * bytes_per_sample;
  switch (bytes_per_sample) {
    case 1:
      // The unsigned offset is removed by flipping the top bit: byte 0x80 gives 0, byte 0xFF gives
      // 0x7F000000.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24);
    case 2:
      // Little-endian bytes 0x34 0x12 give 0x12340000; the sign comes from the top byte landing in
      // bits 24 to 31.
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 24));
    case 3:
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                       (static_cast<std::uint32_t>(p[2]) << 24));
    case 4:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                       (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    default:
      return 0;
  }
}

void WriteSample32(std::uint8_t* data, unsigned bytes_per_sample, std::size_t index, std::int32_t value) {
  std::uint8_t* p = data + index * bytes_per_sample;
  const auto u = static_cast<std::uint32_t>(value);
  switch (bytes_per_sample) {
    case 1:
      // Only the top byte survives, shifted back to the unsigned offset: 0x12345678 becomes 0x92.
      p[0] = static_cast<std::uint8_t>((u >> 24) ^ 0x80u);
      break;
    case 2:
      // The two upper bytes are kept and the lower ones truncated: 0x12345678 is stored as 0x34
      // 0x12.
      p[0] = static_cast<std::uint8_t>(u >> 16);
      p[1] = static_cast<std::uint8_t>(u >> 24);
      break;
    case 3:
      p[0] = static_cast<std::uint8_t>(u >> 8);
      p[1] = static_cast<std::uint8_t>(u >> 16);
      p[2] = static_cast<std::uint8_t>(u >> 24);
      break;
    case 4:
      for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
      break;
    default:
      break;
  }
}

TSigAudioBuffer ConvertBuffers(const TSigAudioBuffer& input, std::uint32_t output_rate) {
  const TSigBufferFormat& in_format = input.Format();
  const std::uint32_t in_rate = in_format.SampleRate;
  // Equal or unknown rates return a copy of the input object, which shares its bytes.
  if (in_rate == output_rate || in_rate == 0 || output_rate == 0) return input;
  const std::size_t n = input.Frames();
  // Round half to even, as the chain rounds everywhere.
  const auto result_frames = static_cast<std::size_t>(
      std::nearbyint(static_cast<double>(n) * static_cast<double>(output_rate) / static_cast<double>(in_rate)));
  TSigBufferFormat out_format = in_format;
  out_format.SampleRate = output_rate;
  TSigAudioBuffer out(out_format, result_frames);
  const unsigned align = in_format.BlockAlign();
  // Only this many frames are visited; the remaining output frames keep the silence of the
  // constructor.
  const std::size_t placed = std::min(n, result_frames);
  std::uint8_t* dst = out.MutableData();
  const std::uint8_t* src = input.Data();
  for (std::size_t j = 0; j < placed; ++j) {
    std::size_t in_frame, out_frame;
    if (output_rate < in_rate) {
      // The step is an integer ratio: 44100 to 22050 takes input frames 0, 2, 4...; 44100 to 32000
      // has ratio 1 and takes the first input frames in order.
      in_frame = j * (in_rate / output_rate);
      out_frame = j;
    } else {
      in_frame = j;
      // For 22050 to 44100, input frame j goes to output frame 2j and the odd output frames stay
      // silent.
      out_frame = j * (output_rate / in_rate);
    }
    // A stride larger than one can pass the end of either buffer before placed frames are done.
    if (in_frame >= n || out_frame >= result_frames) break;
    std::memcpy(dst + out_frame * align, src + in_frame * align, align);
  }
  return out;
}

namespace {

// For each target channel, the source channel that feeds it, or -1 for silence.
std::vector<int> channel_map(const TSigBufferFormat& source, const TSigBufferFormat& target) {
  std::vector<int> map(target.Channels, -1);
  const std::uint32_t smask = source.ChannelMask != 0 ? source.ChannelMask : DefaultChannelMask(source.Channels);
  const std::uint32_t tmask = target.ChannelMask != 0 ? target.ChannelMask : DefaultChannelMask(target.Channels);
  // Position of each speaker bit among the set bits of a mask = its channel index.
  auto channel_of = [](std::uint32_t mask, unsigned channels, std::uint32_t bit) {
    int index = 0;
    for (std::uint32_t b = 1; b != 0 && static_cast<unsigned>(index) < channels; b <<= 1) {
      if (mask & b) {
        if (b == bit) return index;
        ++index;
      }
    }
    return -1;
  };
  int target_channel = 0;
  // The nth set bit of the target mask is target channel n, so each target channel looks up the
  // same speaker in the source.
  for (std::uint32_t b = 1; b != 0 && static_cast<unsigned>(target_channel) < target.Channels; b <<= 1) {
    if (!(tmask & b)) continue;
    map[target_channel] = channel_of(smask, source.Channels, b);
    ++target_channel;
  }
  // A mono source feeds both front speakers.
  if (source.Channels == 1) {
    for (unsigned c = 0; c < target.Channels; ++c) {
      // Bit number of the c-th set bit of the target mask; with source mask 0x4 and target mask
      // 0x3, channel_of finds neither bit 0 nor bit 1, and this step turns map [-1, -1] into [0,
      // 0].
      const int bit_index = [&] {
        int idx = 0;
        for (std::uint32_t b = 1; b != 0; b <<= 1) {
          if (tmask & b) {
            if (static_cast<unsigned>(idx) == c) return static_cast<int>(std::countr_zero(b));
            ++idx;
          }
        }
        return -1;
      }();
      // Bits 0 and 1 are the front left and front right speakers of the wave speaker mask.
      if (bit_index == 0 || bit_index == 1) map[c] = 0;
    }
  }
  return map;
}

}  // namespace

void CopyMapped(const TSigAudioBuffer& source, std::size_t source_frame, TSigAudioBuffer& target,
                std::size_t target_frame, std::size_t frames) {
  const TSigBufferFormat& sf = source.Format();
  const TSigBufferFormat& tf = target.Format();
  // A start at or past the end of either buffer copies nothing.
  if (source_frame >= source.Frames() || target_frame >= target.Frames()) return;
  // The count is cut to what both buffers hold after their start frames.
  frames = std::min({frames, source.Frames() - source_frame, target.Frames() - target_frame});
  const unsigned sbytes = sf.BytesPerSample(), tbytes = tf.BytesPerSample();
  std::uint8_t* dst = target.MutableData();
  const std::uint8_t* src = source.Data();
  // Same width and layout need no per-sample work; a byte copy suffices.
  if (sf.Bits == tf.Bits && sf.Channels == tf.Channels && sf.ChannelMask == tf.ChannelMask) {
    std::memcpy(dst + target_frame * tf.BlockAlign(), src + source_frame * sf.BlockAlign(), frames * sf.BlockAlign());
    return;
  }
  const std::vector<int> map = channel_map(sf, tf);
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < tf.Channels; ++c) {
      const int sc = map[c];
      const std::int32_t v =
          sc < 0 ? 0 : ReadSample32(src, sbytes, (source_frame + f) * sf.Channels + static_cast<unsigned>(sc));
      WriteSample32(dst, tbytes, (target_frame + f) * tf.Channels + c, v);
    }
  }
}

TSigAudioBuffer ConvertFormat(const TSigAudioBuffer& source, const TSigBufferFormat& target_format) {
  TSigBufferFormat f = target_format;
  // The source rate is copied in so that the equality test below compares only width and layout.
  f.SampleRate = source.Format().SampleRate;
  // An unchanged format returns a copy sharing the source bytes.
  if (source.Format() == f) return source;
  TSigAudioBuffer out(f, source.Frames());
  CopyMapped(source, 0, out, 0, source.Frames());
  return out;
}

TSigRateConverter::TSigRateConverter(std::uint32_t input_rate, std::uint32_t output_rate, unsigned channels)
    : FChannels(channels), FInputRate(input_rate), FOutputRate(output_rate) {
  const detail::SwresampleApi& swr = detail::swresample();
  AVChannelLayout layout;
  // Input and output use the same default layout and the same 32-bit format, so the context
  // changes only the rate.
  swr.av_channel_layout_default(&layout, static_cast<int>(channels));
  const int status = swr.swr_alloc_set_opts2(&FContext, &layout, AV_SAMPLE_FMT_S32, static_cast<int>(output_rate),
                                             &layout, AV_SAMPLE_FMT_S32, static_cast<int>(input_rate), 0, nullptr);
  swr.av_channel_layout_uninit(&layout);
  // Any failure frees the context before throwing, so no half-made converter remains.
  if (status < 0 || FContext == nullptr || swr.swr_init(FContext) < 0) {
    swr.swr_free(&FContext);
    throw EDspException("Can't convert the sample rate " + std::to_string(input_rate) + " to " +
                        std::to_string(output_rate) + ".");
  }
}

// A converter exists only once the library is bound.
TSigRateConverter::~TSigRateConverter() { detail::swresample().swr_free(&FContext); }

void TSigRateConverter::Convert(const std::int32_t* input, std::size_t frames, std::vector<std::int32_t>& out) {
  const detail::SwresampleApi& swr = detail::swresample();
  // The size returned bounds the frames this call can produce, counting samples the resampler
  // still holds.
  const int room = swr.swr_get_out_samples(FContext, static_cast<int>(frames));
  if (room <= 0) return;
  const std::size_t start = out.size();
  // The vector is grown by that bound first, since swr_convert writes straight into it.
  out.resize(start + static_cast<std::size_t>(room) * FChannels);
  auto* out_ptr = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* in_ptr = reinterpret_cast<const std::uint8_t*>(input);
  // A null input asks the resampler to flush what it holds.
  const int made = swr.swr_convert(FContext, &out_ptr, room, input ? &in_ptr : nullptr, static_cast<int>(frames));
  // The unused tail is cut off; a negative result counts as nothing made.
  out.resize(start + static_cast<std::size_t>(std::max(made, 0)) * FChannels);
}

// No new frames, only the flush of the samples held for filtering.
void TSigRateConverter::Drain(std::vector<std::int32_t>& out) { Convert(nullptr, 0, out); }

}  // namespace sorvin
