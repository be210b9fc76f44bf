// vorbis_encoder.h: one Vorbis encoding run over libvorbis in quality-based VBR mode, the engine inside
// TSigVorbisCompressor. Construction sets the encoder up and hands the three header packets to the sink;
// encode() converts interleaved PCM (8-bit unsigned, 16/24/32-bit signed, little-endian) into the Vorbis
// channel order and hands every packet the encoder completes to the sink; finish() drains the encoder (the
// end-of-stream signal, the remaining packets, the last one marked end of stream).
// Errors: a format the library refuses, a sample width other than 8/16/24/32 and a failing library call
// throw std::runtime_error with the text for the user; the encoder is then unusable (drop it).
// Thread: one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/chain/vorbis_chain_library.h"

namespace sorvin {

struct VorbisEncoderFormat {
  int channels = 2;
  int sample_rate = 44100;
  int bits = 16;                   // container bits per sample
  int valid_bits = 16;             // for the comments' %B code
  std::uint32_t channel_mask = 0;  // 0: the usual mask for the channel count
};

// One comment item: the field name and its text (UTF-8), codes already expanded.
using VorbisCommentItem = std::pair<std::string, std::string>;

class VorbisEncoder {
 public:
  using PacketSink = std::function<void(const ogg_packet& packet)>;

  VorbisEncoder(const VorbisChainApi& api, const VorbisEncoderFormat& format, float quality,
                const std::vector<VorbisCommentItem>& comments, PacketSink sink);
  ~VorbisEncoder();
  VorbisEncoder(const VorbisEncoder&) = delete;
  VorbisEncoder& operator=(const VorbisEncoder&) = delete;

  // Encodes the whole frames of `bytes` bytes of interleaved PCM (a trailing partial frame is ignored).
  // Nothing once finished.
  void encode(const std::uint8_t* pcm, std::size_t bytes);
  // Ends the stream: the encoder gives out what it holds, the last packet flagged end of stream. Once only.
  void finish();
  bool finished() const { return finished_; }

 private:
  void send_ready_packets();
  void release();

  VorbisChainApi api_;
  VorbisEncoderFormat format_;
  PacketSink sink_;
  std::vector<int> order_;  // wave channel of each Vorbis channel
  ChainRecord<vorbis_info> info_;
  ChainRecord<vorbis_dsp_state> dsp_;
  ChainRecord<vorbis_block> block_;
  bool info_ready_ = false;
  bool dsp_ready_ = false;
  bool block_ready_ = false;
  bool finished_ = false;
};

// The comment text with its codes expanded: %% -> "%", %B valid bits, %C channels, %Q quality (default
// floating-point text), %R sample rate; the code letter is compared case-insensitively, any other code and a
// lone "%" at the end vanish.
std::string PopulateComent(const std::string& text, const VorbisEncoderFormat& format, double quality);

}  // namespace sorvin
