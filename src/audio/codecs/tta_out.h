// tta_out.h: TTTAOut, the writer of TrueAudio (".tta") files through our own TTA1 encoder
// (tta_library.h): 8-bit unsigned, 16 and 24-bit signed input as integer PCM, 32-bit input whose file held
// floats (float_source(): a float WAV, WavPack or TrueAudio file) as 32-bit floats (AudioFormat 3: each
// sample i / 2^31; FFmpeg reads only integer TrueAudio), any channels and rate. 32-bit integer input is
// refused, as TrueAudio cannot keep it. A non-empty Id3v2Tags
// goes first in the file (where FFmpeg and other readers look for it), a non-empty Id3v1Tags last. The
// header and seek table are written when the run ends and always match the frames, also for an input of
// unknown or wrong size; a run that fails leaves a file without a header, never one that looks complete.
//
// Threads: Prepare, DoOutput and Done on the output's worker; setters on the main thread while idle.
// Failure (EAudioException unless said): "File name is not defined!"; "Unable to create file for output!"
// with the system's reason; 'Unable to open TrueAudio-file! Error: "unsupported audio format"' (ETTAException,
// before the file is created) for an input without channels, width or rate, and for 32-bit integer input
// with the reason and the formats that keep it (WAV, FLAC, WavPack); 'Unable to compress block to
// TrueAudio-file! Error: "<reason>"' (ETTAException) for a frame, header or table that cannot be written;
// foAppend is refused before the file is touched (a second TrueAudio file cannot be put after the first);
// an input without samples is refused and leaves no file (TrueAudio cannot hold an empty stream).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/codecs/detail/pcm_frames.h"
#include "audio/codecs/tta_library.h"
#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TTTAOut : public TAudioTaggedFileOut {
 public:
  TTTAOut();
  ~TTTAOut() override;

  // Stores the mode, so that a run in foAppend is refused with its reason rather than rewriting the file.
  void SetFileMode(TFileOutputMode aMode) override { FFileMode = aMode; }

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  std::unique_ptr<TTTAEncoder> FEncoder;
  codecs::detail::PcmFrameGatherer FFrames;
  std::vector<TTAFloatSample> FFloats;  // the library's samples of 32-bit input
  std::uint32_t channels_ = 0;
  std::uint32_t bits_ = 0;
  bool created_ = false;  // this run created the named file
};

}  // namespace sorvin
