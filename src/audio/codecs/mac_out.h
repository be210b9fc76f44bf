// mac_out.h: TMACOut, the writer of Monkey's Audio (".ape") files through our own encoder of the 3.99
// layout (mac_library.h): levels 1000 to 5000 (any other CompressionLevel is stored as 2000), mono or
// stereo, 8, 16 or 24 bits. A non-empty APEv2Tags is appended as an APEv2 tag (UTF-8) when the file is
// finished. The header and seek table are written when the run ends and always match the frames, also for
// an input of unknown or wrong size; a run that fails leaves a file without a header. Works on the file
// name only.
// Threads: Prepare, DoOutput and Done on the output's worker; setters on the main thread while idle.
// Failure (EAudioException): "File name is not assigned."; "Error starting APECompress." CR LF and the
// code's text (1005 for other widths, 1007 for other channel counts) (no file is created for these);
// "APECompress.
// UnlockBuffer Error: <code>" for data the encoder cannot write; a failed tag write; foAppend is refused
// before the file is touched; an input without samples is refused and leaves no file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TAPECompress;

class TMACOut : public TAudioTaggedFileOut {
 public:
  TMACOut();
  ~TMACOut() override;

  std::int32_t CompressionLevel() const { return FCompressionLevel; }
  // 1000, 2000, 3000, 4000 and 5000 are stored; any other value stores 2000 (SettingsNote says so).
  void SetCompressionLevel(std::int64_t Value);
  // "CompressionLevel 3500 is stored as 2000" after such a level was set; else empty.
  std::string SettingsNote() const override;
  std::int32_t MaxAudioBytes() const { return FMaxAudioBytes; }
  void MaxAudioBytes(std::int32_t Value) { FMaxAudioBytes = Value; }
  // Stores the mode, so that a run in foAppend is refused with its reason rather than rewriting the file.
  void SetFileMode(TFileOutputMode aMode) override { FFileMode = aMode; }

  // "CompressionLevel", "MaxAudioBytes", plus the tagged base's ("tag.NAME" fills the APEv2 items).
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  std::unique_ptr<std::array<std::uint8_t, 65536>> buf;
  std::unique_ptr<TAPECompress> APECompress;
  bool EndOfStream = false;
  std::int32_t FCompressionLevel = 2000;
  std::int64_t asked_level_ = 2000;  // the level last given, before it was mapped
  std::int32_t FMaxAudioBytes = -1;
  std::uint32_t sample_size_ = 0;
  bool created_ = false;
};

}  // namespace sorvin
