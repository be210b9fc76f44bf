// wma_out.h: TWMAOut, the writer of Windows Media audio (".wma") files through the Windows Media stand-in
// (platform/media/windows_media_writer.h: FFmpeg's wmav2 / wmav1 encoders and ASF muxer). The
// configuration is chosen by the runtime's rules from DesiredBitrate (values below 1,000 are kbit/s; the
// window stores 128, the component's own default is 0), or given explicitly by CodecIndex / FormatIndex.
// Lossless and VBR formats are not offered, so Lossless, VBR and a bitrate of 0 end in "Failed to init
// codec" and leave no file. Id3v2Tags fill the attributes "Author", "WM/AlbumTitle", "WM/Genre",
// "WM/Year", "WM/Track", "Title" and "Copyright" (empty ones are not written).
//
// Threads: Prepare, DoOutput and Done on the output's worker; setters and the codec lists on the main
// thread while idle. Failure (EAudioException unless said): "File name is not assigned.", "Cannot create
// file" with the system's reason, "Failed to init codec: " and the property no format matches ("the WMA
// formats take 16-bit samples, not 24-bit"), "Filed to set data writer, possible reason: required WMA
// codec not installed.", "Failed to write data: XXXXXXXX". An input at a rate no format has (above 48 kHz, or
// between two of its rates) is resampled to the nearest rate, as the runtime does, and SettingsNote says so;
// an input without samples gives a file without audio. A file that cannot be written (a full disk) is
// the runtime's error status: ErrorFlag is set and the next round (or the end of the run) raises "Windows
// Media output error: " and the system's reason. A failed run removes the file it created, so no
// complete-looking file is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"
#include "platform/media/windows_media_writer.h"

namespace sorvin {

class TAudioStream;

class TWMAOut : public TAudioTaggedFileOut {
 public:
  TWMAOut();
  ~TWMAOut() override;

  std::uint32_t DesiredBitrate() const { return FBitrate; }
  void DesiredBitrate(std::uint32_t value) { FBitrate = value; }
  bool Lossless() const { return FLossless; }
  void Lossless(bool value) { FLossless = value; }
  bool VBR() const { return FVBR; }
  void VBR(bool value) { FVBR = value; }
  std::uint8_t VBRQuality() const { return FVBRQuality; }
  void VBRQuality(std::uint8_t value) { FVBRQuality = value; }
  // -1 (the default) chooses the configuration by the properties above.
  std::int32_t CodecIndex() const { return FCodecIndex; }
  void CodecIndex(std::int32_t value) { FCodecIndex = value; }
  std::int32_t FormatIndex() const { return FFormatIndex; }
  void FormatIndex(std::int32_t value) { FFormatIndex = value; }

  const std::vector<std::string>& GetCodecs() const { return FCodecs; }
  std::uint16_t GetCodecsCount() const { return static_cast<std::uint16_t>(FCodecs.size()); }
  std::string GetCodecName(std::uint16_t Index) const;
  const std::vector<std::string>& GetFormats(std::uint16_t Index);
  std::uint16_t GetFormatsCount(std::uint16_t Index);
  std::string GetFormatDesc(std::uint16_t CodecIndex, std::uint16_t FormatIndex);

  // "DesiredBitrate", "Lossless", "VBR", "VBRQuality", plus the tagged base's ("tag.NAME").
  bool set_property(const std::string& name, const std::string& value) override;
  // After a run whose input has a rate no WMA format has: the rate it was written at, the nearest one
  // ("The input's 96000 Hz is written at 48000 Hz, the nearest rate of the WMA formats (8000 to 48000 Hz)");
  // empty otherwise.
  std::string SettingsNote() const override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;
  // The network form's client events, on the server's threads; nothing in the file form.
  virtual void CallOnConnected() {}
  virtual void CallOnDisconnected() {}
  // The runtime's error status (file form): keeps the reason and sets ErrorFlag; the run then ends with
  // "Windows Media output error" and the reason as its ExceptionMessage. Any thread.
  void CallOnError(std::uint32_t Reason, const std::string& text);

  bool FUseNetwork = false;
  std::uint32_t FPort = 0;
  std::uint32_t FMaxClients = 0;
  media::wma_writer Writer;

 private:
  std::vector<std::string> FCodecs;
  std::vector<std::string> FFormats;
  std::int32_t FCodecIndex = -1;
  std::int32_t FFormatIndex = 0;
  bool EndOfStream = false;
  std::vector<std::uint8_t> Buf;
  std::uint32_t BufSize = 0;
  std::uint32_t FBitrate = 0;
  bool FLossless = false;
  bool FVBR = false;
  std::uint8_t FVBRQuality = 0;
  std::unique_ptr<TAudioStream> adapter_;
  bool failed_ = false;
  bool created_ = false;
  // Set by the error status, read by the worker at its next round (written on whichever thread reports).
  std::atomic<bool> ErrorFlag{false};
  mutable std::mutex error_mutex_;  // guards error_reason_ and rate_note_
  std::string error_reason_;
  std::string rate_note_;  // written by the run's Prepare (worker), read by SettingsNote
  // "Windows Media output error" (the raised text, without a period) and the reason.
  std::string output_error() const;
};

}  // namespace sorvin
