// mpc_out.h: TMPCOut, the writer of Musepack files. The encoding is done by the `mpcenc` tool of
// musepack-tools, run as a child process (argument vector, no shell) in place of an encoder library: the
// input's PCM goes to its standard input as a WAV stream, the SV8 stream it writes on its standard output
// goes to the writer's file, and its exit status and messages are checked when the input ends.
//
// Input: 8-bit unsigned or 16/24/32-bit signed PCM, mono or stereo, at exactly 32,000, 37,800, 44,100 or
// 48,000 Hz. The APEv2 items Artist, Album, Title, Year, Genre, Copyright, Composer and Track (non-empty
// ones, in this order) go into the file's APEv2 tag.
// Threads: Prepare, DoOutput and Done on the output's worker; setters on the main thread while idle.
// Failure (EAudioException): "File name is not assigned.", "Unsupported sample rate." and "Failed to
// initialize encoder: <reason>" (a format the encoder cannot take, such as 6 channels, or an input without
// samples) before any file is created; "Musepack encoder
// could not be started: <reason>" when mpcenc cannot be run; "Musepack encoding failed: <mpcenc's
// message>" when it ends with an error or stops reading; "Musepack encoding failed: "<file>" cannot be
// written (<the system's words>)" when the file cannot take the stream (a full disk; the file named is the
// target a part file stands for).
// A stopped run ends the encoder in order, as the input's end does: its input is closed, the rest of its
// stream taken and its exit waited for (bounded by the child's idle limit, after which it is killed);
// then the stream header's sample count, which announced the whole input, is set to the frames that were
// fed (mpc_stream_header.h), so the file decodes to exactly those. A failed run kills the encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"

namespace sorvin {

namespace media {
class ChildProcess;
}

class TMPCOut : public TAudioTaggedFileOut {
 public:
  TMPCOut();
  ~TMPCOut() override;

  // 0 ... 10 (mpcenc's quality scale; 5 is its "standard" profile).
  float Quality() const { return FQuality; }
  void Quality(float value) { FQuality = value; }

  // The argument vector a run gives mpcenc (for the current Quality and tags).
  std::vector<std::string> encoder_arguments() const;

  // "Quality" plus the tagged base's ("tag.NAME" fills the APEv2 items).
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  // A canonical 44-byte PCM WAV header; data size 0xFFFFFFFF ("to the end of the stream") when unknown.
  std::vector<std::uint8_t> wave_header(std::int64_t data_bytes) const;

  // Ends the encoder in order and makes the stream header's length true; the error text, empty when none.
  // The stream mpcenc writes, into the file; a failed write raises naming the file.
  void write_stream(const std::uint8_t* data, std::size_t count);
  std::string finish_encoder();

  bool EndOfInput = false;
  std::uint64_t frames_fed_ = 0;  // sample frames written to the encoder's input
  std::unique_ptr<media::ChildProcess> encoder;
  float FQuality = 5.0f;
  unsigned channels_ = 0;
  unsigned bits_ = 0;
  unsigned rate_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace sorvin
