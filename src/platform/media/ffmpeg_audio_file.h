// ffmpeg_audio_file.h: one audio file read through FFmpeg (libavformat over our own byte source,
// libavcodec, libswresample): its audio streams and the decoded PCM of one of them in the format asked
// for (interleaved, 8-bit unsigned or 16/24/32-bit signed little-endian, the stream's rate, any channel
// count: more or fewer channels than the stream are mixed by libswresample).
//
// Ownership: borrows the source for its whole life. Threads: one at a time.
// Failure: open returns nullptr for bytes the named demuxer does not accept. A read error of the source
// is raised again from decode/seek as the source raised it. Decoding goes past damaged packets as a player
// does: a packet the decoder refuses is left out (never silence in its place). Without `strict`,
// count_frames tells where the first damage lies: a packet the decoder refused, or a jump of the packets'
// time stamps beyond the samples decoded (packets the demuxer lost while finding its way back into the
// data). With `strict` the decoders check their CRCs (a bad CRC is damage too) and damage() tells what the
// decode met: a damaged packet with good ones after it, or data ending before the stream's announced
// length. Samples the converter refuses raise MediaDataError when strict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/media_source.h"

struct AVStream;

namespace sorvin::media {

class MediaDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a strict decode met so far. damaged_at: where the first damaged packet was, counted in frames
// handed out (-1 none), when good packets followed it. ended_early: the data ended (cut, or in packets that
// did not decode) before the stream's announced length; ended_at: the frames handed out by then.
struct MediaDamage {
  std::int64_t damaged_at = -1;
  bool ended_early = false;
  std::int64_t ended_at = 0;
};

struct FfmpegAudioStream {
  int index = 0;  // the stream's index in the container
  std::string codec_name;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t bits = 0;  // the decoder's sample width (bits_per_raw_sample or the sample format's)
  std::int64_t duration_frames = -1;  // from the container, -1 unknown
};

class FfmpegAudioFile {
 public:
  // `demuxer` is FFmpeg's short name ("asf", "ape"). `strict` turns on the decoder's CRC checks and the
  // record of damage().
  static std::unique_ptr<FfmpegAudioFile> open(MediaSource& source, const char* demuxer, bool strict);
  ~FfmpegAudioFile();
  FfmpegAudioFile(const FfmpegAudioFile&) = delete;
  FfmpegAudioFile& operator=(const FfmpegAudioFile&) = delete;

  const std::vector<FfmpegAudioStream>& streams() const { return streams_; }

  // Opens the decoder of streams()[stream] and the conversion to channels / bits (8, 16, 24, 32) at the
  // stream's rate. False when the decoder cannot be opened.
  bool select(int stream, std::uint32_t channels, std::uint32_t bits);

  // The next block of converted PCM (valid until the next call); false at the end.
  bool decode(const std::uint8_t*& data, std::size_t& size);

  // Moves so that the next block starts at sample frame `frame` of the stream: it decodes from an earlier
  // point and drops what lies before. After count_frames it decodes from the start, so the samples are
  // exactly those of a full decode (the container's time stamps are too coarse, and decoders keep state
  // from the start); otherwise from the packet the time stamps give. False when the container cannot
  // seek.
  bool seek_frame(std::int64_t frame);

  // When strict, a decoder that can hand out a frame in pieces (the ape decoder) hands out each frame
  // whole, after its CRC check, so a damaged frame gives no samples. In pieces (`pieces` true), a frame's
  // pieces come out before the check: for the last frame of a file cut inside it, whose first pieces are
  // intact and whose check cannot pass.
  void decode_in_pieces(bool pieces);

  // The damage a strict decode met (see MediaDamage).
  const MediaDamage& damage() const { return damage_; }

  struct FrameCount {
    std::int64_t frames = -1;      // sample frames a decode from the start delivers; -1 when it cannot start
    std::int64_t damaged_at = -1;  // the frame where that decode first met damage, -1 none
    std::int64_t largest_frame = 0;  // the most sample frames one decoded frame held
  };
  // Decodes the selected stream from its start to its end once, without converting it, and goes back to
  // the start with a fresh decoder. Time: one decode of the stream.
  FrameCount count_frames();

  // Sample frames delivered since the start or the last seek's target.
  std::int64_t position() const { return position_; }

 private:
  struct State;
  FfmpegAudioFile();
  // A fresh decoder for the stream (replacing the one there is); false when FFmpeg refuses it.
  bool open_decoder(const AVStream& stream);
  // The next decoded frame into the state's frame; false at the end.
  bool next_frame();
  // A packet of the stream about to go to the decoder: its time stamp checked against the samples decoded.
  void on_packet();
  bool receive(const std::uint8_t*& data, std::size_t& size);
  void note_damage();
  // Strict: a packet that did not decode is damage once a good one follows, an early end if none does.
  void packet_damaged();
  void data_ended();
  // Back to the stream's first packet with a fresh decoder; false when the container cannot seek there.
  bool restart();
  bool seek_by_time_stamp(std::int64_t frame);
  void rethrow_source_failure();

  std::unique_ptr<State> state_;
  std::vector<FfmpegAudioStream> streams_;
  bool strict_ = false;
  std::int64_t position_ = 0;     // frames handed out
  std::int64_t next_frame_ = -1;  // the first frame of the next decoded block; -1 until known
  std::int64_t drop_until_ = 0;   // frames before this one are dropped (after a seek)
  std::int64_t damaged_at_ = -1;  // the first damage the decode since the last select, seek or count met
  std::int64_t largest_frame_ = 0;  // the most samples one decoded frame held so far
  bool counted_ = false;  // count_frames ran: seeks decode from the start
  // The time-stamp check: the smallest lead of the packets' time stamps over the samples decoded.
  bool lead_known_ = false;
  std::int64_t lead_ = 0;
  std::int64_t pending_damage_ = -1;  // strict: where packets stopped decoding, until it is known what follows
  MediaDamage damage_;
};

}  // namespace sorvin::media
