// wv_out.h: TWVOut, the writer of WavPack (".wv") files through libwavpack (bound at run time, see
// wavpack_library.h): lossless, or hybrid (HybridMode, Bitrate kbit/s) with a ".wvc" correction file
// beside the audio file (or an assigned correction stream). The APEv2 tags and the Cuesheet are written at
// the end; the first block of each file then gets the real count of frames written.
//
// Input: 8-bit unsigned, 16/24/32-bit signed PCM (1 to 32 bits).
// Threads: Prepare, DoOutput and Done on the output's worker; setters on the main thread while idle.
// Failure (EAudioException unless said): "libwavpack.so.1 library could not be loaded", "File name is not
// assigned", the file stream's text when the ".wvc" file cannot be created, 'Wavpack file Init failed
// (error: "<text>")' (also for a HybridMode Bitrate outside 24 to 9600 kbit/s, before any file is made),
// 'Wavpack packing failed (error: "<text>")' (a block that could not be packed or written), 'Wavpack tag
// writing failed (error: "<text>")', and EWavpackException from the wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/codecs/detail/pcm_frames.h"
#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TWavpackEncoder;

enum class TWVCompressionLevel : std::uint8_t { wvclFast, wvclHigh, wvclVeryHigh };

class TWVOut : public TAudioTaggedFileOut {
 public:
  TWVOut();
  ~TWVOut() override;

  bool JointStereo() const { return FJointStereo; }
  void JointStereo(bool value) { FJointStereo = value; }
  TWVCompressionLevel CompressionLevel() const { return FCompressionLevel; }
  void CompressionLevel(TWVCompressionLevel value) { FCompressionLevel = value; }
  bool HybridMode() const { return FHybridMode; }
  void HybridMode(bool value) { FHybridMode = value; }
  float Bitrate() const { return FBitrate; }  // kbit/s of the lossy part in hybrid mode
  void Bitrate(float value) { FBitrate = value; }
  const std::string& Cuesheet() const { return FCuesheet; }
  void Cuesheet(const std::string& value) { FCuesheet = value; }
  // Borrowed; ignored while busy. nullptr returns to the ".wvc" file beside the audio file.
  void SetCorrectionsStream(TAudioFileStream* Value);

  // The configuration flags a run uses (the library's CONFIG_ bits), from the properties above.
  std::uint32_t configuration_flags() const;

  // "JointStereo", "CompressionLevel" (wvclFast, wvclHigh, wvclVeryHigh), "HybridMode", "Bitrate",
  // "Cuesheet", plus the tagged base's ("tag.NAME" fills the APEv2 items).
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  bool FCorrectionsStreamAssigned = false;
  TAudioFileStream* FCorrectionsStream = nullptr;  // own_corrections_ or a borrowed one
  std::unique_ptr<TAudioFileStream> own_corrections_;
  bool FJointStereo = false;
  TWVCompressionLevel FCompressionLevel = TWVCompressionLevel::wvclFast;
  bool FHybridMode = false;
  float FBitrate = 0.0f;
  std::string FCuesheet;
  std::unique_ptr<TWavpackEncoder> FEncoder;
  codecs::detail::PcmFrameGatherer FFrames;
  unsigned channels_ = 0;
  unsigned bits_ = 0;
};

}  // namespace sorvin
