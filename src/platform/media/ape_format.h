// ape_format.h: Monkey's Audio (".ape") files of version 3.98 and later: our own header reader (the
// descriptor, the header and the seek table, and the information fields 1000 to 1030 the library's
// GetInfo answers), the library's error codes and texts, and our own encoder of the 3.99 layout
// (levels 1000 to 5000; mono and stereo; 8, 16 and 24 bits) whose files FFmpeg's ape decoder reads
// bit-exact with its CRC check on.
//
// Ownership: the encoder borrows its sink for its whole life. Threads: one at a time per object.
// Failure: ApeError carrying the library's code (1002 "invalid input file", 1005 "input file unsupported
// bit depth", 1007 "input file unsupported channel count", 1001 "I/O write error", ...) and, for a header
// field outside what a file can hold, the field and its value (reason()); a write error of the sink passes
// as the sink raised it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/media_source.h"

namespace sorvin::media {

// The library's text for an error code; "undefined (<code>)" for any other.
std::string ape_error_text(int code);

class ApeError : public std::runtime_error {
 public:
  explicit ApeError(int code, std::string reason = {})
      : std::runtime_error(ape_error_text(code)), code_(code), reason_(std::move(reason)) {}
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

struct ApeHeader {
  std::int64_t start = 0;  // byte position of "MAC " (after a leading ID3v2 tag)
  std::uint16_t version = 0;
  std::uint32_t descriptor_bytes = 0;
  std::uint32_t header_bytes = 0;
  std::uint32_t seek_table_bytes = 0;
  std::uint32_t wav_header_bytes = 0;  // stored WAV header bytes
  std::uint64_t frame_data_bytes = 0;
  std::uint32_t terminating_bytes = 0;
  std::uint16_t compression_level = 0;
  std::uint16_t format_flags = 0;
  std::uint32_t blocks_per_frame = 0;
  std::uint32_t final_frame_blocks = 0;
  std::uint32_t total_frames = 0;
  std::uint16_t bits = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::int64_t file_bytes = 0;
  std::vector<std::uint32_t> seek_table;  // frame offsets from `start`

  std::int64_t total_blocks() const;
  std::uint32_t block_align() const { return channels * (bits / 8u); }
  std::int64_t wav_data_bytes() const { return total_blocks() * block_align(); }
  // The WAV header the library would write back: the stored one, else a 44-byte canonical one.
  std::int64_t wav_header_length() const;
};

// Reads the header from the source's start (skipping a leading ID3v2 tag). Raises ApeError 1002 for a file
// that is not Monkey's Audio, 1013 for a version before 3.98, and checks every size against the file.
ApeHeader read_ape_header(MediaSource& source);

// The library's GetInfo for the fields 1000 to 1030 (1024 to 1026 fill `buffer` of `buffer_bytes`);
// -1 for a field it does not know.
std::int64_t ape_get_info(const ApeHeader& header, int field, std::int64_t parameter1 = 0,
                          std::uint8_t* buffer = nullptr, std::int64_t buffer_bytes = 0);

class ApeEncoder {
 public:
  // Starts a file at the sink's present position. `max_audio_bytes`: the PCM bytes expected (-1 when
  // unknown): a seek table for that many frames is reserved, and the frames are moved at the end when the
  // real count differs. Raises ApeError 1005 / 1006 / 1007 / 5000 for what the format cannot hold.
  ApeEncoder(MediaSource& sink, std::uint32_t sample_rate, std::uint16_t bits, std::uint16_t channels,
             int compression_level, std::int64_t max_audio_bytes);
  ~ApeEncoder();

  // Interleaved PCM in WAV layout (8-bit unsigned, 16/24-bit signed little-endian); any byte count.
  void add(const std::uint8_t* data, std::size_t bytes);
  // Encodes the last frame and writes the header and seek table; the sink is left after the frames.
  // Returns the blocks (sample frames) in the file.
  std::int64_t finish();

 private:
  struct State;
  void encode_frame(const std::uint8_t* data, std::uint32_t blocks);
  void put_stream(const std::vector<std::uint8_t>& bytes);

  MediaSource& sink_;
  std::uint32_t rate_;
  std::uint16_t bits_, channels_;
  int level_;
  std::uint32_t blocks_per_frame_;
  std::int64_t start_ = 0;
  std::uint32_t reserved_frames_ = 0;
  std::vector<std::uint8_t> pending_;  // PCM of the frame being filled
  std::vector<std::uint64_t> frame_offsets_;  // stream offsets of the frames
  std::uint64_t stream_bytes_ = 0;
  std::uint8_t group_[4] = {};  // stream bytes not yet written (fewer than one 32-bit word)
  std::size_t group_fill_ = 0;
  std::uint32_t last_frame_blocks_ = 0;
  std::int64_t total_blocks_ = 0;
};

}  // namespace sorvin::media
