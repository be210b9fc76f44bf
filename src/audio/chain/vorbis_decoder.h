// vorbis_decoder.h: one Vorbis stream decoded with libvorbis, the engine inside TSigVorbisDecompressor.
// header() takes the three header packets; decode() turns each audio packet into 16-bit interleaved frames
// (floats x 32767, rounded to nearest, saturated) in speaker-mask order (vorbis_speaker_mask()). At the
// packet that ends the stream, its granule position ends the audio: frames past it are not given out.
// A rejected header leaves the decoder without synthesis; its audio packets then give nothing.
// Thread: one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/chain/vorbis_chain_library.h"

namespace sorvin {

class VorbisDecoder {
 public:
  explicit VorbisDecoder(const VorbisChainApi& api);
  ~VorbisDecoder();
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  // One of the first three packets; false when the library rejects it. After the third accepted header the
  // synthesis is set up.
  bool header(ogg_packet& packet);
  // Appends the frames of one audio packet to `pcm`; returns the number of frames appended.
  std::size_t decode(ogg_packet& packet, std::vector<std::int16_t>& pcm);

  bool ready() const { return synthesis_ready_; }
  int channels() const;     // 0 before the first header
  int sample_rate() const;  // 0 before the first header
  std::uint32_t channel_mask() const;
  std::string vendor() const;
  std::vector<std::string> comments() const;

 private:
  VorbisChainApi api_;
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int headers_accepted_ = 0;
  bool synthesis_ready_ = false;
  std::vector<int> order_;      // Vorbis channel of each output channel
  std::int64_t frames_out_ = 0;  // frames given out since the stream began
};

// Float sample to 16 bits as the decoder does it: x 32767, rounded to nearest, saturated to -32768 .. 32767.
std::int16_t vorbis_float_to_16(float value);

}  // namespace sorvin
