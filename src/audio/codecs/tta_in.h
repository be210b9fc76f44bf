// tta_in.h: TTTAIn, the reader of TrueAudio (".tta") files through our own TTA1 decoder (tta_library.h):
// 8-bit unsigned, 16 and 24-bit signed PCM, and 32-bit floats delivered as 32-bit signed integers; channels
// and rate within the pipeline's limits (pcm_limits.h); a leading ID3v2 tag is skipped (and read), a
// trailing ID3v1 tag read; CommonTags come from the ID3v2 tag, else the ID3v1 tag. Every frame's CRC is
// checked. Damage is recorded (audio_input.h), never passed over: a damaged frame is left out and decoding
// goes on with the next ('Unable to get data block from TrueAudio-file! Error: "bad CRC in frame 3": x.tta
// is damaged at sample 138240'); a file cut inside a frame delivers the frames before it ('... Error: "the
// data ends in frame 7": x.tta ends early: 322560 of 352800 samples'). An assigned stream is read directly.
// The reader cannot seek: Seekable is false while the file is open, and each Init decodes from the start.
//
// Threads: as every reader (audio_input.h). Failure (EAudioException unless said): "File name is not
// defined!", "Unable to open file for input!" with the system's reason, ETTAException for a file that is
// not TrueAudio or whose format fields lie outside the pipeline's limits (the file is closed again), "File
// for input is not opened!" when read while not busy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/codecs/detail/pcm_bytes.h"
#include "audio/pipeline/audio_input.h"

namespace sorvin {

class TTTADecoder;

class TTTAIn : public TAudioTaggedFileIn {
 public:
  TTTAIn();
  ~TTTAIn() override;

  // The tag objects, without opening the file.
  TId3v1Tags& GetId3v1Tags() { return *FId3v1Tags; }
  TId3v2Tags& GetId3v2Tags() { return *FId3v2Tags; }
  // Opens the file: whether it holds 32-bit floats (AudioFormat 3).
  bool float_source() override;

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  void InitDecoder();
  void DoneDecoder();

  std::unique_ptr<TTTADecoder> FDecoder;
  codecs::detail::PcmBytes FBuffer;      // the PCM handed out by the last GetDataInternal
  codecs::detail::PcmBytes FBufferRest;  // PCM decoded beyond the last request, delivered first next time
};

}  // namespace sorvin
