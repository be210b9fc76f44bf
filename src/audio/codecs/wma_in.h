// wma_in.h: TWMIn, the reader of Windows Media audio (".wma", ASF) files through the Windows Media
// stand-in of platform/media (FFmpeg's ASF demuxer and WMA decoders); it also reads MP3 (TMP3In).
//
// Output and format: with OutputChannels cnMonoOrStereo and HighPrecision false, the stream's rate with at
// most two channels at 16 bits; HighPrecision gives the stream's own channels and width (16 or 24 bits);
// cn5dot1 / cn7dot1 accept only a stream of exactly 6 / 8 channels (else the file is not valid);
// cnMaxAvailable takes the most the file offers. Length: exactly what a decode delivers, counted when the
// file is opened (one decode of the file: the "Duration" attribute holds the encoder's padding); seeks land
// on the exact sample of a full decode.
// Tags: "Author", "Title", "WM/AlbumTitle", "WM/Genre", "WM/Track" (else "WM/TrackNumber"), "WM/Year"
// (else the year or date attributes other programs write) fill Id3v2Tags and CommonTags; "Copyright" the
// ID3v2 Comment.
//
// Threads: as every reader (audio_input.h). Failure (EAudioException): "File name is not assigned", the
// file stream's text, "File is protected" (a Content Encryption object), a header field outside what the
// format allows (named); a file the stand-in cannot read, or one without an acceptable format, is not Valid
// and raises nothing. Damage: the decoder goes past what it cannot decode, as the format's own player does;
// when the delivery has handed out everything, it ends with the damage recorded (audio_input.h): "WMA file
// is damaged at sample N" or "WMA file ends early: N of about M samples" (M by the "Duration", which holds the
// encoder's padding; MP3 likewise, with the Info tag's exact M), so a damaged file never
// passes for a good one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/pipeline/audio_input.h"
#include "platform/media/windows_media_reader.h"

namespace sorvin {

class TAudioStream;

enum class TChannelsNumber : std::uint8_t { cnMaxAvailable, cnMonoOrStereo, cn5dot1, cn7dot1 };

struct TWMAFormatSpec {
  std::uint32_t BitsPerSample = 0;
  std::uint32_t Channels = 0;
  std::uint32_t SampleRate = 0;
};

class TWMIn : public TAudioTaggedFileIn {
 public:
  TWMIn();
  ~TWMIn() override;

  bool HighPrecision() const { return FHighPrecision; }
  void SetHighPrecision(bool Value);
  TChannelsNumber OutputChannels() const { return FOutputChannels; }
  void SetOutputChannels(TChannelsNumber Value);

  // Each opens the file first.
  bool GetHasAudio();
  bool GetProtected();
  std::uint32_t GetBitrate();  // the "Bitrate" attribute, bits per second; 0 when absent
  bool GetIsVBR();
  TId3v2Tags& GetId3v2Tags();
  // 0 while busy or without a name or stream.
  std::uint32_t GetFormatsCount();
  // Zeros while busy, without a name or stream, or for a negative index.
  TWMAFormatSpec GetFormatSpec(int Index);
  // Ignored while busy; -2 chooses the first discrete format.
  void SetFormat(int AFormat);

  // "HighPrecision", "OutputChannels" (cnMaxAvailable, cnMonoOrStereo, cn5dot1, cn7dot1), and the base's.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

  // Length, format and tags from the reader record (after an open or a format change).
  void take_format();
  void reopen();
  // "WMA" or "MP3", in the damage texts.
  virtual const char* format_name() const { return "WMA"; }

  media::wma_sync_reader reader;
  std::uint32_t FDuration = 0;  // hundredths of a second
  bool FHighPrecision = false;
  TChannelsNumber FOutputChannels = TChannelsNumber::cnMonoOrStereo;
  std::int32_t FFormat = 0;

 private:
  // Whether the delivery now running reaches the damage the file holds (it lies inside the window).
  bool delivery_meets_damage(std::uint32_t bytes_after_this) const;
  // Raises the damage's text as EAudioDamage (GetData records it): the stop path of a damaged file, taken
  // once all that decodes is delivered.
  // The delivery then ends (later calls deliver nothing, so a player does not hear of it again).
  [[noreturn]] void report_damage(const media::StreamDamage& damage);
  std::string damage_text(const media::StreamDamage& damage) const;
  std::string ForeseenDamageInternal() override;

  std::unique_ptr<TAudioStream> adapter_;
  std::int64_t announced_samples_ = 0;  // what the file says it holds: the Info tag, else "Duration"
  bool damage_reported_ = false;        // until the next open or seek
};

}  // namespace sorvin
