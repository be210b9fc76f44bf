// tta_library.h: the TrueAudio binding of the readers and writers: TTTADecoder and TTTAEncoder over our
// own TTA1 codec (platform/media/tta_codec.h), working on the pipeline's file stream. There is no outside
// library to load. Every failure of the codec (a bad CRC, data that ends early, a format TrueAudio cannot
// hold, a write the stream refuses) becomes ETTAException with the operation's text and the reason in
// place of %s: 'Unable to get data block from TrueAudio-file! Error: "bad CRC in frame 3"'.
// Ownership: both borrow the stream for their whole life. Threads: one at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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
  // The next frame's samples (interleaved, 32-bit signed); the count of sample frames, 0 at the end.
  std::int32_t GetBlock(const std::int32_t*& Buf);

 private:
  std::unique_ptr<TAudioStream> adapter_;
  std::unique_ptr<media::TtaDecoder> FThis;
  std::uint64_t output_bytes_ = 0;
};

class TTTAEncoder {
 public:
  // Starts the file at the stream's present position; DataLength is the sample frames expected (0 unknown).
  TTTAEncoder(TAudioFileStream& AHandle, bool Append, std::uint16_t AudioFormat, std::uint16_t NumChannels,
              std::uint16_t BitsPerSample, std::uint32_t SampleRate, std::uint32_t DataLength);
  ~TTTAEncoder();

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
};

}  // namespace sorvin
