/*
 * Implements VorbisEncoder and the comment-code expander. The constructor checks the sample width,
 * works out the channel order and sets up the library in a fixed order: info, VBR mode, comment,
 * analysis state, block. Each step it completes sets a ready flag, and release() undoes only the
 * flagged ones. The three header packets then go to the sink. encode() spreads interleaved PCM
 * into the library's per-channel float buffer and drains every finished block as packets to the
 * same sink; finish() does the same after writing zero frames.
 */
#include "audio/chain/vorbis_encoder.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "audio/chain/vorbis_channel_order.h"

namespace sorvin {
namespace {

float sample_at(const std::uint8_t* p, int bits) {
  switch (bits) {
    case 8:
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
      return static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
    case 24: {
      std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
      // Sign-extends from bit 23: 0xFFFFFF becomes -1, giving -1/8388608.
      if ((value & 0x800000) != 0) value -= 0x1000000;
      return static_cast<float>(value) / 8388608.0f;
    }
    // Reached only for 32 bits, because the constructor refuses any other width. The division is
    // done in double and the result rounded to float.
    default: {
      const std::uint32_t value = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                  (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(value)) / 2147483648.0);
    }
  }
}

std::string float_text(double value) {
  char text[64];
  // Up to 15 significant digits with no trailing zeros, so 0.5 gives "0.5" and 3.0 gives "3".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

std::string PopulateComent(const std::string& text, const VorbisEncoderFormat& format, double quality) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // A lone '%' as the last character is dropped. For example, "%q at %r" with quality 0.5 and
    // rate 44100 gives "0.5 at 44100".
    if (i + 1 >= text.size()) break;
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(text[++i])));
    switch (code) {
      case '%':
        result += '%';
        break;
      case 'B':
        result += std::to_string(format.valid_bits);
        break;
      case 'C':
        result += std::to_string(format.channels);
        break;
      case 'Q':
        result += float_text(quality);
        break;
      case 'R':
        result += std::to_string(format.sample_rate);
        break;
      default:
        break;
    }
  }
  return result;
}

VorbisEncoder::VorbisEncoder(const VorbisChainApi& api, const VorbisEncoderFormat& format, float quality,
                             const std::vector<VorbisCommentItem>& comments, PacketSink sink)
    : api_(api), format_(format), sink_(std::move(sink)) {
  // Checked before any library call, so a refusal here leaves nothing to release.
  if (format_.bits != 8 && format_.bits != 16 && format_.bits != 24 && format_.bits != 32) {
    throw std::runtime_error("Vorbis encoder: " + std::to_string(format_.bits) + "-bit samples are not supported.");
  }
  order_ = wave_to_vorbis_order(format_.channels, format_.channel_mask);
  // Any throw from here on, including one from the sink, runs release(), which clears only the
  // steps whose ready flag is set.
  try {
    info_.reset(DLL_GetVorbisInfoStruct());
    api_.codec.info_init(info_.get());
    // Set straight after info_init, so info is cleared even when the VBR setup below is refused.
    info_ready_ = true;
    if (format_.channels <= 0 || format_.sample_rate <= 0 ||
        api_.enc.encode_init_vbr(info_.get(), format_.channels, format_.sample_rate, quality) != 0) {
      throw std::runtime_error("Vorbis encoder: the format " + std::to_string(format_.sample_rate) + " Hz, " +
                               std::to_string(format_.channels) + " channels, quality " + float_text(quality) +
                               " is refused.");
    }
    vorbis_comment comment{};
    api_.codec.comment_init(&comment);
    // Clears the comment structure on every way out of this block, both after the headers are made
    // and when a later step throws.
    struct CommentClear {
      const VorbisChainApi& api;
      vorbis_comment& comment;
      ~CommentClear() { api.codec.comment_clear(&comment); }
    } clear_comment{api_, comment};
    for (const VorbisCommentItem& item : comments) {
      api_.codec.comment_add_tag(&comment, item.first.c_str(), item.second.c_str());
    }
    dsp_.reset(DLL_GetDSPStateStruct());
    block_.reset(DLL_GetVorbisBlockStruct());
    if (api_.codec.analysis_init(dsp_.get(), info_.get()) != 0) {
      throw std::runtime_error("Vorbis encoder: the analysis could not be set up.");
    }
    dsp_ready_ = true;
    api_.codec.block_init(dsp_.get(), block_.get());
    block_ready_ = true;
    ogg_packet identification{}, comment_header{}, codebooks{};
    if (api_.codec.analysis_headerout(dsp_.get(), &comment, &identification, &comment_header, &codebooks) != 0) {
      throw std::runtime_error("Vorbis encoder: the header packets could not be made.");
    }
    sink_(identification);
    sink_(comment_header);
    sink_(codebooks);
  } catch (...) {
    release();
    throw;
  }
}

VorbisEncoder::~VorbisEncoder() { release(); }

void VorbisEncoder::release() {
  if (block_ready_) api_.codec.block_clear(block_.get());
  if (dsp_ready_) api_.codec.dsp_clear(dsp_.get());
  if (info_ready_) api_.codec.info_clear(info_.get());
  block_ready_ = dsp_ready_ = info_ready_ = false;
  block_.reset();
  dsp_.reset();
  info_.reset();
}

void VorbisEncoder::encode(const std::uint8_t* pcm, std::size_t bytes) {
  // Does nothing after finish() or when setup never completed.
  if (finished_ || !dsp_ready_) return;
  const std::size_t width = static_cast<std::size_t>(format_.bits / 8);
  const std::size_t frame_bytes = width * static_cast<std::size_t>(format_.channels);
  // A trailing partial frame is dropped. With 16-bit stereo (4-byte frames), 10 bytes give 2
  // frames and 2 bytes are ignored.
  const std::size_t frames = bytes / frame_bytes;
  if (frames == 0) return;
  float** channels = api_.codec.analysis_buffer(dsp_.get(), static_cast<int>(frames));
  if (channels == nullptr) throw std::runtime_error("Vorbis encoder: no analysis buffer.");
  for (std::size_t v = 0; v < order_.size(); ++v) {
    // Starts at the wave channel's byte offset inside the frame and steps one whole frame per
    // sample, de-interleaving into Vorbis channel v.
    const std::uint8_t* source = pcm + static_cast<std::size_t>(order_[v]) * width;
    float* target = channels[v];
    for (std::size_t f = 0; f < frames; ++f, source += frame_bytes) target[f] = sample_at(source, format_.bits);
  }
  // Tells the library how many frames of the buffer were filled.
  if (api_.codec.analysis_wrote(dsp_.get(), static_cast<int>(frames)) != 0) {
    throw std::runtime_error("Vorbis encoder: the samples were refused.");
  }
  send_ready_packets();
}

void VorbisEncoder::finish() {
  if (finished_ || !dsp_ready_) return;
  // Set before the library call, so a throw below still leaves finish() done once only.
  finished_ = true;
  // Writing zero frames signals the end of the stream.
  if (api_.codec.analysis_wrote(dsp_.get(), 0) != 0) {
    throw std::runtime_error("Vorbis encoder: the end of the stream was refused.");
  }
  send_ready_packets();
}

void VorbisEncoder::send_ready_packets() {
  // Each ready block is analysed and may give several packets; the same packet struct is reused
  // for each flush.
  while (api_.codec.analysis_blockout(dsp_.get(), block_.get()) == 1) {
    if (api_.codec.analysis(block_.get(), nullptr) != 0 || api_.codec.bitrate_addblock(block_.get()) != 0) {
      throw std::runtime_error("Vorbis encoder: a block could not be analysed.");
    }
    ogg_packet packet{};
    while (api_.codec.bitrate_flushpacket(dsp_.get(), &packet) > 0) sink_(packet);
  }
}

}  // namespace sorvin
