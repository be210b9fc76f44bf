/*
 * Wraps libvorbis synthesis for one stream. The constructor initialises the info and comment
 * records, and header() feeds them the three header packets. On the third header it sets up the
 * dsp and block state and picks the output channel order. decode() then turns each audio packet
 * into interleaved 16-bit frames, trimmed at the end-of-stream granule position.
 */
#include "audio/chain/vorbis_decoder.h"

#include <algorithm>
#include <cmath>

#include "audio/chain/vorbis_channel_order.h"

namespace sorvin {

// Rounds in the current rounding mode, which is to nearest by default. For example, 0.5 gives
// 16383.5, which rounds to 16384. An input of -1.1 gives -36045, saturated to -32768.
std::int16_t vorbis_float_to_16(float value) {
  const float scaled = std::nearbyint(value * 32767.0f);
  // Any comparison with NaN is false, so NaN ends up at -32768.
  if (!(scaled > -32768.0f)) return -32768;  // NaN included
  if (scaled > 32767.0f) return 32767;
  return static_cast<std::int16_t>(scaled);
}

VorbisDecoder::VorbisDecoder(const VorbisChainApi& api) : api_(api) {
  api_.codec.info_init(&info_);
  api_.codec.comment_init(&comment_);
}

VorbisDecoder::~VorbisDecoder() {
  // The dsp and block records are cleared only after both were set up; a failed block_init already
  // cleared dsp.
  if (synthesis_ready_) {
    api_.codec.block_clear(&block_);
    api_.codec.dsp_clear(&dsp_);
  }
  api_.codec.comment_clear(&comment_);
  api_.codec.info_clear(&info_);
}

bool VorbisDecoder::header(ogg_packet& packet) {
  // A fourth header, or any header once three were taken, is refused.
  if (headers_accepted_ >= 3) return false;
  if (api_.codec.synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
  ++headers_accepted_;
  if (headers_accepted_ == 3) {
    // headers_accepted_ is already 3 here, so after a failed set-up every later header is refused
    // and synthesis never starts.
    if (api_.codec.synthesis_init(&dsp_, &info_) != 0) return false;
    if (api_.codec.block_init(&dsp_, &block_) != 0) {
      api_.codec.dsp_clear(&dsp_);
      return false;
    }
    synthesis_ready_ = true;
    order_ = vorbis_to_wave_order(info_.channels);
  }
  return true;
}

std::size_t VorbisDecoder::decode(ogg_packet& packet, std::vector<std::int16_t>& pcm) {
  if (!synthesis_ready_) return 0;
  // A packet the library refuses is not submitted, but frames it already holds are still read out
  // below.
  if (api_.codec.synthesis(&block_, &packet) == 0) api_.codec.synthesis_blockin(&dsp_, &block_);
  // At the stream's last packet, its granule position is where the audio ends.
  std::int64_t allowed = -1;
  // For example, with 1000 frames given out and granulepos 1500, only 500 more frames are passed
  // on.
  if (packet.e_o_s != 0 && packet.granulepos >= 0) allowed = std::max<std::int64_t>(0, packet.granulepos - frames_out_);
  const std::size_t channels = static_cast<std::size_t>(info_.channels);
  std::size_t appended = 0;
  float** channel_data = nullptr;
  int frames;
  while ((frames = api_.codec.synthesis_pcmout(&dsp_, &channel_data)) > 0) {
    std::size_t take = static_cast<std::size_t>(frames);
    // Frames past the limit are still consumed through synthesis_read, so the library's buffer
    // empties; they are just not copied.
    if (allowed >= 0 && static_cast<std::int64_t>(take) > allowed) take = static_cast<std::size_t>(allowed);
    const std::size_t start = pcm.size();
    pcm.resize(start + take * channels);
    // Past the stream's end nothing is taken (and an empty buffer has no data to point into).
    for (std::size_t w = 0; take > 0 && w < channels; ++w) {
      // order_ maps output channel w to its Vorbis channel, so each output slot is filled from the
      // matching Vorbis channel.
      const float* source = channel_data[order_[w]];
      std::int16_t* target = pcm.data() + start + w;
      for (std::size_t f = 0; f < take; ++f, target += channels) *target = vorbis_float_to_16(source[f]);
    }
    api_.codec.synthesis_read(&dsp_, frames);
    appended += take;
    frames_out_ += static_cast<std::int64_t>(take);
    if (allowed >= 0) allowed -= static_cast<std::int64_t>(take);
  }
  return appended;
}

int VorbisDecoder::channels() const { return info_.channels; }
int VorbisDecoder::sample_rate() const { return static_cast<int>(info_.rate); }
std::uint32_t VorbisDecoder::channel_mask() const { return vorbis_speaker_mask(info_.channels); }

std::string VorbisDecoder::vendor() const { return comment_.vendor != nullptr ? comment_.vendor : ""; }

std::vector<std::string> VorbisDecoder::comments() const {
  std::vector<std::string> items;
  for (int i = 0; i < comment_.comments; ++i) {
    // Uses the stored lengths, so a comment keeps any bytes after an embedded NUL.
    items.emplace_back(comment_.user_comments[i], static_cast<std::size_t>(comment_.comment_lengths[i]));
  }
  return items;
}

}  // namespace sorvin
