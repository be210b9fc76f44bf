// mp4_in.h: TMP4In, the reader of the AAC track of MP4 / M4A files: our own MP4 box reader
// (platform/media/mp4_file.h) finds the track and its samples, FAAD2 (bound at run time, see aac_library.h)
// decodes them into 16-bit PCM. The iTunes-style metadata fills the common tags.
//
// Size: exact. Each AAC frame decodes to 1,024 sample frames (2,048 with SBR). The track's edit list says
// which of them the file presents (ISO/IEC 14496-12, 8.6.6): from its media time (the encoder's delay of
// 1,024, or any other start, as `ffmpeg -ss T -c copy` leaves it) for its duration; the first frame's own
// output comes after a frame of silence fed ahead of it (aac_silent_frame.h), as a decoder that starts from
// silence gives it. Without an edit list the first frame is taken for the encoder's priming: TotalSamples
// is (frames - 1) x the frame length. (A stream with SBR, or one whose elements the silent frame cannot
// stand for, starts no earlier than the second frame's output.)
// Channels: the track's own count, in WAV order (FAAD2's centre-first order is rearranged by the positions
// each frame reports; nothing is down-mixed).
// Threads: as every reader (audio_input.h).
// Failure: "libfaad.so.2 library could not be loaded." at every open while the library is missing;
// "Failed to open stream", "Unable to open file." (not an MP4 file, or one cut before its movie box: the
// reason follows), "Unable to find correct AAC sound track in the MP4 file.", "Unsupported sample format."
// from OpenFile (Valid() reads false). A frame that cannot be read or decoded ends the data there: what
// was decoded before it is delivered, then the delivery ends with the damage recorded (audio_input.h):
// "Error reading data." followed by
// " (MP4 file is damaged at sample N: ...)" or " (MP4 file ends early: N of M samples)". Fragmented files
// are read fragment by fragment; the frames behind a lost fragment are delivered on, and the hole is
// recorded as damage at the sample where it lies (audio_input.h), as is a file cut off inside a fragment
// at its end (" (MP4 file ends early: N samples, then the file is cut off)").
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/pipeline/audio_input.h"

namespace sorvin {

class FaadDecoder;
namespace media {
class Mp4File;
class Mp4Source;
}  // namespace media

class TMP4In : public TAudioTaggedFileIn {
 public:
  TMP4In();
  ~TMP4In() override;

  // The track's average bitrate in bits per second (opens the file).
  std::uint32_t Bitrate();

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  // The first track whose decoder configuration FAAD2 accepts as AAC; -1 when none.
  int GetAACTrack();
  // The part of the decode the file presents (its edit list, see the header): start_decode_, FTotalSamples,
  // FSize.
  void choose_presentation();
  // Positions the decoding on sample `sample` of the presentation.
  void go_to(std::int64_t sample);
  // The sample of the file the delivery has reached.
  std::int64_t sample_reached() const;
  // Raise "Error reading data." with the damage, or with the early end, at sample_reached(), as
  // EAudioDamage (GetData records it); the delivery then ends (later calls deliver nothing).
  [[noreturn]] void report_damage(const std::string& what);
  [[noreturn]] void report_early_end();

  std::unique_ptr<media::Mp4Source> source_;
  std::unique_ptr<media::Mp4File> MP4Handle;
  std::unique_ptr<FaadDecoder> HDecoder;
  int FTrack = -1;
  std::uint32_t FBytesRead = 0;
  std::uint32_t FBOffset = 0;
  std::int32_t FSampleId = 0;
  std::int32_t FSamples = 0;
  std::uint32_t FTimescale = 0;
  std::uint32_t frame_length_ = 1024;
  bool mono_ = false;  // the track is mono by its configuration (see FaadKeepMono)
  std::int64_t declared_channels_ = 2;  // the most channels the track declares anywhere: bounds a frame's size
  // After a seek: the first frame read only restores the decoder's overlap (its output is dropped), and
  // this many bytes of the next frame's output lie before the sample sought.
  bool discard_next_frame_ = false;
  std::uint32_t skip_bytes_ = 0;
  // The decode sample (counted from the first frame's own output) the presentation starts on.
  std::int64_t start_decode_ = 1024;
  std::vector<std::uint8_t> silent_frame_;  // aac_silent_frame.h; empty when the stream has none
  bool prime_next_ = false;                 // the silent frame goes through the decoder before FSampleId
  std::vector<std::uint8_t> _Buf;
  std::vector<std::uint8_t> sample_;
  std::uint32_t FBitrate = 0;
  bool damage_reported_ = false;  // until the next open or seek
  std::size_t next_gap_ = 0;      // the first of the file's sample gaps (Mp4File) not yet passed
};

}  // namespace sorvin
