// aac_in.h: TAACIn, the reader of raw AAC streams (".aac": ADTS frames or an ADIF header, an ID3v2 tag in
// front and an ID3v1, Lyrics3 or APEv2 tag behind allowed), decoded by FAAD2 (bound at run time, see
// aac_library.h) into 16-bit PCM. It cannot seek.
//
// Size: -1 (a raw stream does not state its length); the first decoded frame is delivered, not dropped.
// Rate and channels: those of the decoded output, in WAV order (a mono stream stays mono). A stream of
// 24 kHz or less is decoded at its own rate (as in an M4A file); one whose frames carry SBR data is
// decoded with it, at the doubled rate its frames report, so an HE-AAC stream keeps its full bandwidth.
// Threads: as every reader (audio_input.h).
// Failure: "libfaad.so.2 library could not be loaded." at every open while the library is missing; a
// stream FAAD2 cannot start on raises "Error nitializing the decoder" from OpenFile (Valid() reads
// false), with the field when its first ADTS header is invalid; a frame FAAD2 refuses while reading
// ends the data there: what was decoded before it is delivered, then the delivery ends with the damage
// recorded (audio_input.h): the decoder's own message followed by " (AAC stream is damaged at sample N: the frame at byte X)" or, for a frame the
// stream's end cuts short, " (AAC stream ends early: N of M samples)".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/pipeline/audio_input.h"

namespace sorvin {

class FaadDecoder;

// The raw-stream input window.
struct TAACBuffer {
  std::int32_t bytes_into_buffer = 0;
  std::int32_t bytes_consumed = 0;
  std::int32_t file_offset = 0;
  std::uint8_t* buffer = nullptr;
  bool at_eof = false;
  TAudioFileStream* infile = nullptr;
};

class TAACIn : public TAudioTaggedFileIn {
 public:
  TAACIn();
  ~TAACIn() override;

  // Kilobits per second (opens the file).
  std::uint32_t Bitrate();

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;
  // Whole seconds the ADTS frames counted at open give (0 for an ADIF stream).
  std::uint32_t GetTotalTime() override;

 private:
  static constexpr std::size_t kWindowBytes = 6144;
  void advance_buffer(std::int32_t bytes);
  void fill_buffer();
  // Sets the stream to `offset` and fills the window from there.
  void refill_from(std::int64_t offset);
  std::uint32_t adts_parse();
  void ReadAACSamples();
  // Raises `what` (the decoder's text) for the frame at byte `frame_at` with where the stream is damaged
  // or cut, as EAudioDamage (GetData records it).
  // The delivery then ends (later calls deliver nothing).
  [[noreturn]] void report_damage(const std::string& what, std::int32_t frame_at, bool cut);

  TAACBuffer b;
  std::unique_ptr<FaadDecoder> HDecoder;
  std::uint32_t FBytesRead = 0;
  std::uint32_t FBOffset = 0;
  std::vector<std::uint8_t> _Buf;
  std::vector<std::uint8_t> Buf2;
  std::uint32_t FBitrate = 0;
  bool mono_ = false;  // the ADTS header says one channel (see FaadKeepMono)
  double estimated_seconds_ = 0;  // the stream's length by its ADTS frames
  std::int64_t adts_frames_ = 0;   // the whole ADTS frames the stream holds (counted at the open)
  std::int64_t delivered_ = 0;     // sample frames decoded since the open
  std::uint32_t frame_samples_ = 1024;  // sample frames one AAC frame gives (2,048 with SBR)
  bool damage_reported_ = false;        // until the next open
};

}  // namespace sorvin
