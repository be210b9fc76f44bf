// mpc_decoder.h: TMPCDecoder, the Musepack decoder wrapper over one stream. It gives the classic SV7-style
// calls (stream information read, decoder initialised, decode into a float buffer, seek to a sample) their
// meaning on libmpcdec r495's reader record and demuxer, so SV7 and SV8 files are read alike.
//
// Ownership: the decoder borrows its stream (it must outlive the decoder) and owns the demuxer. Not
// copyable or movable: the library keeps a pointer to the reader record inside.
// Threads: one thread at a time (the reader's, under its data lock).
// Failure: EMPCDecException "Unable to read stream info!" for a stream that is not Musepack; the binding's
// entry-point check raises 'MPC decoding library "libmpcdec.so.6" not loaded!' or
// 'Function "<name>" not found in MPC decoding library!'.
#pragma once

#include <mpc/mpcdec.h>

#include <cstdint>
#include <string>

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

class TAudioFileStream;
struct MpcApi;

class EMPCDecException : public EAudioException {
 public:
  using EAudioException::EAudioException;
};

class TMPCDecoder {
 public:
  // Floats per Decode call: 1,152 frames of up to 4 channels (MPC_DECODER_BUFFER_LENGTH).
  static constexpr int kBufferFloats = MPC_DECODER_BUFFER_LENGTH;

  explicit TMPCDecoder(TAudioFileStream& AStream);
  ~TMPCDecoder();
  TMPCDecoder(const TMPCDecoder&) = delete;
  TMPCDecoder& operator=(const TMPCDecoder&) = delete;

  unsigned NumChannels() const { return FStreamInfo.channels; }
  unsigned SampleRate() const { return FStreamInfo.sample_freq; }
  unsigned Bitrate() const { return FStreamInfo.bitrate; }
  unsigned Version() const { return FStreamInfo.stream_version; }
  // Kilobits per second, rounded.
  unsigned AverageBitrate() const;
  // Sample frames the stream holds (the encoder's leading silence left out); may be negative when unknown.
  std::int64_t NumSamples() const { return num_samples_; }

  // Decodes the next frame into Buffer (kBufferFloats floats, interleaved, -1 ... 1): frames decoded, 0 at
  // the end, -1 on a damaged frame.
  int Decode(float* Buffer);
  // Moves to the absolute sample frame; whether the library could.
  bool Seek(std::int64_t Sample);

 private:
  static mpc_int32_t ReadCB(mpc_reader* reader, void* ptr, mpc_int32_t size);
  static mpc_bool_t SeekCB(mpc_reader* reader, mpc_int32_t offset);
  static mpc_int32_t TellCB(mpc_reader* reader);
  static mpc_int32_t GetSizeCB(mpc_reader* reader);
  static mpc_bool_t CanSeekCB(mpc_reader* reader);

  TAudioFileStream* FStream;
  const MpcApi& api_;
  mpc_demux* FInstance = nullptr;
  mpc_reader FReader{};
  mpc_streaminfo FStreamInfo{};
  std::int64_t num_samples_ = 0;
};

}  // namespace sorvin
