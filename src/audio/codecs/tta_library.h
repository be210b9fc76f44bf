// tta_library.h: the TrueAudio binding of the readers and writers: TTTADecoder and TTTAEncoder over our
// own TTA1 codec (platform/media/tta_codec.h), working on the pipeline's file stream. There is no outside
// library to load. Every failure of the codec (a bad CRC, data that ends early, a format TrueAudio cannot
// hold, a write the stream refuses) becomes ETTAException with the operation's text and the reason in
// place of %s: 'Unable to get data block from TrueAudio-file! Error: "bad CRC in frame 3"'. 32-bit audio is
// written and read as IEEE floats (AudioFormat 3), in TTAFloatSample elements.
// Ownership: both borrow the stream for their whole life. Threads: one at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {

namespace media {
class TtaDecoder;
class TtaEncoder;
}  // namespace media
class TAudioStream;

class ETTAException : public std::runtime_error {
 public:
  explicit ETTAException(const std::string& message) : std::runtime_error(message) {}
};

// GetBlock's failure for a frame that does not decode (its text as ETTAException's). first_sample: the
// frame's first sample frame. truncated: the file ends inside the frame; otherwise the next GetBlock
// decodes the frame after it.
class ETTAFrameDamage : public ETTAException {
 public:
  ETTAFrameDamage(const std::string& message, std::int64_t first_sample, bool truncated)
      : ETTAException(message), first_sample_(first_sample), truncated_(truncated) {}
  std::int64_t FirstSample() const { return first_sample_; }
  bool Truncated() const { return truncated_; }

 private:
  std::int64_t first_sample_;
  bool truncated_;
};

// The library's sample of 32-bit (float) audio: the float, then 32 unused bits.
struct TTAFloatSample {
  float sample = 0;
  std::uint32_t dumb = 0;
};
static_assert(sizeof(TTAFloatSample) == 8);

// The audio formats of the encoder's AudioFormat: integer PCM of 1 to 24 bits, IEEE float of 32 bits.
inline constexpr std::uint16_t kTTAFormatPcm = 1;
inline constexpr std::uint16_t kTTAFormatFloat = 3;

struct TTAStat {
  double ratio = 0;
  std::uint32_t input_bytes = 0;
  std::uint32_t output_bytes = 0;
};

class TTTADecoder {
 public:
  // Reads the header and seek table at the stream's present position.
  explicit TTTADecoder(TAudioFileStream& AHandle);
  ~TTTADecoder();

  std::int32_t GetAudioFormat() const;
  std::int32_t GetNumChannels() const;
  std::int32_t GetBitsPerSample() const;
  std::int32_t GetSampleRate() const;
  std::int32_t GetDataLength() const;  // sample frames
  TTAStat GetStat() const;
  // The next frame's samples, interleaved: one 32-bit signed value per sample, or for 32-bit audio one
  // TTAFloatSample (8 bytes) per sample. The count of sample frames, 0 at the end. A frame that does not
  // decode raises ETTAFrameDamage.
  std::int32_t GetBlock(const std::int32_t*& Buf);

 private:
  std::unique_ptr<TAudioStream> adapter_;
  std::unique_ptr<media::TtaDecoder> FThis;
  std::vector<TTAFloatSample> floats_;  // the samples of the last block of 32-bit audio
  std::uint64_t output_bytes_ = 0;
};

class TTTAEncoder {
 public:
  // Starts the file at the stream's present position; DataLength is the sample frames expected (0 unknown).
  TTTAEncoder(TAudioFileStream& AHandle, bool Append, std::uint16_t AudioFormat, std::uint16_t NumChannels,
              std::uint16_t BitsPerSample, std::uint32_t SampleRate, std::uint32_t DataLength);
  ~TTTAEncoder();

  // Buf holds Count sample frames in GetBlock's layout (TTAFloatSample elements for AudioFormat 3).
  // Raises ETTAException 'Unable to compress block to TrueAudio-file! Error: "<reason>"' when the frame
  // cannot be written; returns true otherwise.
  bool CompressBlock(const std::int32_t* Buf, std::int32_t Count);
  // Writes the last frame, the header and the seek table (same text as CompressBlock on failure); returns
  // the sample frames in the file.
  std::uint32_t Finish();
  TTAStat GetStat() const { return stat_; }

 private:
  std::unique_ptr<TAudioStream> adapter_;
  std::unique_ptr<media::TtaEncoder> FThis;
  TTAStat stat_;
  std::uint32_t frame_bytes_ = 0;
  std::uint16_t channels_ = 0;
  bool floats_ = false;              // AudioFormat 3
  std::vector<std::int32_t> bits_;   // the floats' bit patterns handed to the codec
};

}  // namespace sorvin
