// vorbis_in.h: TVorbisIn, the reader of Ogg Vorbis files through libvorbisfile (bound at run time, see
// vorbis_library.h), always delivering 16-bit signed PCM, its channels moved from Vorbis order into WAV
// order (channel_order.h). The library reads through the reader's own file
// stream (callbacks). Chained files are read link after link, a link beginning at every new
// beginning-of-stream page whatever its serial number (ogg_link_serials.h: files joined end to end are
// read whole), in the format of their first link (the
// file's Channels and SampleRate): a link of another rate or channel count is brought to it by
// media::Pcm16Converter (libswresample; mono into both front channels), so that every link is heard at its
// own speed and pitch. Size: exact (the links' frames, each at the first link's rate, x 2 x channels), or -1
// when the library cannot know the length.
//
// Threads: as every reader (audio_input.h); the callbacks run inside the library calls of that thread.
// Failure: a missing library raises its "could not be loaded." text at every open; a stream that cannot be
// opened raises "Failed to open stream"; a file the library refuses at once raises "Failed to open an ogg
// file: <code> (<reason>)" (the file is closed again); a file whose headers the library then cannot read is not
// Valid (no raise); a channel count or rate outside the pipeline's limits raises, naming the field. Damage
// is recorded (audio_input.h), never silent: after a hole (lost pages) the library resynchronises and the
// reader delivers on, leaving the lost samples out ("x.ogg is damaged at sample N"); a file cut inside a
// page delivers its whole pages and records "x.ogg ends early: N of M samples" (M from the cut page's granule
// position when it was the stream's last page, else "x.ogg ends early: N samples, then the file is cut
// off"); one cut inside its headers raises "Failed to open an ogg file: <code> (<reason>): x.ogg ends
// early, inside its headers". A read error, a damaged link or a link the converter cannot take (FFmpeg
// missing) raises "Error reading x.ogg: <reason>".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/codecs/ogg_link_serials.h"
#include "audio/pipeline/audio_input.h"

struct OggVorbis_File;

namespace sorvin {

namespace media {
class Pcm16Converter;
}

class TVorbisTags;

class TVorbisIn : public TAudioTaggedFileIn {
 public:
  TVorbisIn();
  ~TVorbisIn() override;

  // Open the file first.
  const TVorbisTags& Comments();
  std::int32_t MaxBitrate();
  std::int32_t NominalBitrate();
  std::int32_t MinBitrate();
  // 0 when not busy or not seekable; else the number of links.
  std::int32_t BitStreams();
  // 0 when not busy; else the library's instant bitrate (bits per second).
  std::int32_t InstantBitRate();
  // -1 when not busy or not seekable; else the current link.
  std::int32_t CurrentBitStream();
  // Moves the reader's stream to where link BS begins (only busy, seekable, 0 <= BS < BitStreams()).
  void CurrentBitStream(std::int32_t BS);

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  static size_t cbRead(void* ptr, size_t size, size_t nmemb, void* datasource);
  static int cbSeek(void* datasource, std::int64_t offset, int whence);
  static int cbClose(void* datasource);
  static long cbTell(void* datasource);

  void clear_file();
  [[noreturn]] void read_failed(long code);
  // Records that the file ends early when the delivery that ended at `delivered_frames` is shorter than
  // the stream was (its length, or that of a file cut inside its last page).
  void record_early_end(std::int64_t delivered_frames);

  // The links of a chained file in another format than the first: decoded into decoded_, converted and
  // handed out through pending_.
  void fill_converted(std::uint32_t fill);
  // Frames of link `link` at the file's rate, for `frames` frames at its own.
  std::int64_t link_frames_out(std::size_t link, std::int64_t frames) const;
  // The frames of the link delivered so far are complete (its converter's tail into pending_).
  void finish_link();
  // ov_pcm_seek to `frame` (counted over the links at their own rates) that lands on it.
  bool seek_exactly(std::int64_t frame);
  // Delivery goes on in link `link`, `in_frame` frames into it.
  void start_link(int link, std::int64_t in_frame);

  static constexpr std::uint32_t kFillBytes = 0x3000;  // 12,288 bytes decoded per refill

  struct LinkFormat {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::int64_t frames = 0;  // at its own rate
  };

  std::unique_ptr<TVorbisTags> FComments;
  std::array<std::uint8_t, kFillBytes + 4> buf{};
  std::unique_ptr<OggVorbis_File> VFile;
  bool file_live_ = false;       // VFile holds an opened stream (never read a record the library cleared)
  bool decoder_ended_ = false;   // the library reported the end (or a hole or error)
  int cursec = -1;
  bool cut_ = false;                    // the file ends inside a page
  std::int64_t announced_frames_ = -1;  // the length a file cut inside its last page had (-1 unknown)
  std::string read_failure_;            // the stream's text for a read that failed inside the library
  OggLinkSerials serials_;         // what the library is shown of the links' serial numbers
  std::vector<LinkFormat> links_;  // every link of a seekable file; links_[0] is the file's format
  bool converts_ = false;          // a link differs from the first in rate or channels
  int link_ = -1;                  // the link delivered from
  std::unique_ptr<media::Pcm16Converter> converter_;  // link_'s, when it differs from the first
  std::vector<std::uint8_t> decoded_;
  std::vector<std::int16_t> pending_;  // converted frames not yet in buf
  std::size_t pending_at_ = 0;         // samples of pending_ handed on
  std::size_t skip_samples_ = 0;       // converted samples still to drop after a seek
  std::int32_t FMaxBitrate = 0;
  std::int32_t FNominalBitrate = 0;
  std::int32_t FMinBitrate = 0;
};

}  // namespace sorvin
