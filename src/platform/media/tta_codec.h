// tta_codec.h: our own TrueAudio (TTA1) encoder and decoder: the 22-byte header with its CRC, the seek
// table of frame sizes with its CRC, and frames of 256 x rate / 245 sample frames (the last one shorter),
// each an adaptive Rice-coded bit stream after the fixed predictor and the adaptive filter, closed by its
// CRC-32. Format 1 (integer PCM), 8/16/24 bits, any number of channels, any rate: the stream FFmpeg's tta
// decoder reads. Format 3 (IEEE float, 32 bits): the header says format 3 and 32 bits; each float's bit
// pattern is coded losslessly as its high and low 16-bit halves, two 16-bit channels of the same frames
// (FFmpeg reads formats 1 and 2 only).
//
// Samples are interleaved 32-bit signed values (8-bit audio as signed -128..127, 24-bit sign-extended;
// format 3: the floats' bit patterns). Ownership: both borrow their source for their whole life. Threads:
// one at a time per object. The decoder reads the frames ahead on the caller's thread and decodes up to
// one per processor at once, each on a thread of its own that ends with the frame; what GetBlock hands out
// and raises comes in the file's order, as if it decoded one frame at a time.
// Failure: TtaError, whose message is the reason ("bad CRC in frame 3", "the data ends in frame 7", ...).
// The decoder checks every CRC and every size against the bytes that remain; a frame that fails raises
// TtaFrameError, after which decoding goes on with the next frame (unless the data ended). The encoder
// raises the sink's own exception for a failed write.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/media_source.h"

namespace sorvin::media {

class TtaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A frame that does not decode. first_sample: the frame's first sample frame in the stream. truncated:
// the file ends inside it, so nothing follows; otherwise the next GetBlock decodes the next frame.
class TtaFrameError : public TtaError {
 public:
  TtaFrameError(const std::string& reason, std::int64_t first_sample, bool truncated)
      : TtaError(reason), first_sample_(first_sample), truncated_(truncated) {}
  std::int64_t first_sample() const { return first_sample_; }
  bool truncated() const { return truncated_; }

 private:
  std::int64_t first_sample_;
  bool truncated_;
};

inline constexpr std::uint16_t kTtaFormatPcm = 1;
inline constexpr std::uint16_t kTtaFormatFloat = 3;

struct TtaFormat {
  std::uint16_t format = 1;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t data_length = 0;  // sample frames
};

inline constexpr std::size_t kTtaHeaderBytes = 22;

// Sample frames per TTA frame at a rate: 256 x rate / 245.
std::uint32_t tta_frame_length(std::uint32_t sample_rate);

// How a frame's bit stream is laid out, for decoding it apart from the decoder.
struct TtaFrameLayout {
  std::uint16_t format = kTtaFormatPcm;
  std::uint16_t channels = 0;         // the audio's
  std::uint32_t coded_channels = 0;   // channels of the bit stream (twice the audio's for floats)
  std::uint16_t coded_bits = 0;       // their width
};

class TtaDecoder {
 public:
  // Reads the header and seek table from the source's present position. frames_ahead: how many frames
  // are read and decoded ahead at most (0: one per processor, at most 8; 1: each frame is decoded in the
  // GetBlock that hands it out, on the caller's thread). Frames of many channels at high rates are read
  // ahead only while their samples take less than 64 MiB together.
  explicit TtaDecoder(MediaSource& source, unsigned frames_ahead = 0);
  // Waits for the frames still being decoded.
  ~TtaDecoder() = default;

  const TtaFormat& format() const { return format_; }
  // Decodes the next frame; Buffer points at its samples (valid until the next call). Returns the number
  // of sample frames, 0 at the end.
  std::uint32_t GetBlock(const std::int32_t*& Buffer);

 private:
  // A frame read ahead: its samples to come, or why it could not be read (the data ends inside it, or the
  // source failed), after which nothing more is read.
  struct Pending {
    std::uint32_t frames = 0;
    std::uint64_t sample_bytes = 0;  // what its samples take
    std::future<std::vector<std::int32_t>> samples;
    std::exception_ptr unread;
  };
  void read_ahead();

  MediaSource& source_;
  TtaFormat format_;
  TtaFrameLayout layout_;
  std::uint32_t frame_length_ = 0;
  std::vector<std::uint32_t> frame_bytes_;
  std::size_t next_frame_ = 0;  // the next frame to read
  unsigned frames_ahead_ = 1;
  std::uint64_t sample_bytes_ahead_ = 0;  // of the frames pending
  std::vector<std::int32_t> samples_;  // the block handed out last
  std::deque<Pending> pending_;        // last: destroyed first, waiting for the decoding threads
};

class TtaEncoder {
 public:
  // Starts a file at the sink's present position. data_length: the sample frames expected (0 when
  // unknown): the header and a seek table for that many frames are reserved and written at the end; when
  // the real count differs the frames are moved so the table fits. format: kTtaFormatPcm (bits 1 to 24) or
  // kTtaFormatFloat (bits 32; the samples are the floats' bit patterns). Raises TtaError for a format
  // TrueAudio cannot hold (no channels, no rate, other widths).
  TtaEncoder(MediaSource& sink, std::uint16_t channels, std::uint16_t bits, std::uint32_t sample_rate,
             std::uint32_t data_length, std::uint16_t format = kTtaFormatPcm);

  // Takes Count sample frames; whole TTA frames are written as they fill.
  void CompressBlock(const std::int32_t* Buffer, std::uint32_t Count);
  // Writes the last frame, then the header and seek table; the sink is left after the last frame.
  // Returns the sample frames written.
  std::uint32_t finish();

 private:
  void encode_frame(const std::int32_t* samples, std::uint32_t frames);
  void write(const void* data, std::size_t size);

  MediaSource& sink_;
  TtaFormat format_;
  std::uint32_t frame_length_ = 0;
  std::uint32_t coded_channels_ = 0;  // as the decoder's
  std::uint16_t coded_bits_ = 0;
  std::int64_t start_ = 0;            // where the header goes
  std::uint32_t reserved_frames_ = 0;  // seek-table entries reserved before the first frame
  std::vector<std::uint32_t> frame_bytes_;
  std::vector<std::int32_t> pending_;  // samples of the frame being filled
  std::vector<std::uint8_t> out_;
  std::uint64_t total_frames_ = 0;     // sample frames taken
};

}  // namespace sorvin::media
