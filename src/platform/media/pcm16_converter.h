// pcm16_converter.h: interleaved 16-bit PCM of one rate and channel count brought to another, for one
// stream (libswresample, through the media layer's FFmpeg binding): the rate by resampling, the channels by
// speaker. Channels are in WAV order with the usual speakers of their count (mono front centre; 3: FL FR FC;
// 4: FL FR BL BR; 5: + FC; 6: 5.1; 7: FL FR FC LFE BC SL SR; 8: FL FR FC LFE BL BR SL SR; beyond 8 the lowest
// mask bits). Mono feeds both front speakers at full level; more speakers into fewer are mixed.
//
// Length: N input frames give exactly ceil(N x output rate / input rate) frames once drained, the first
// at the time of the first input frame (the resampler's delay is taken out).
// Ownership: owns its resampler. Threads: one at a time.
// Failure: the constructor raises std::runtime_error "<soname> library could not be loaded." while FFmpeg
// is missing, or "the resampler refuses <in> to <out>" naming the two formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvin::media {

class Pcm16Converter {
 public:
  Pcm16Converter(unsigned in_channels, std::uint32_t in_rate, unsigned out_channels, std::uint32_t out_rate);
  ~Pcm16Converter();
  Pcm16Converter(const Pcm16Converter&) = delete;
  Pcm16Converter& operator=(const Pcm16Converter&) = delete;

  // Appends the frames that `frames` input frames give to `out` (interleaved, out_channels each).
  void convert(const std::int16_t* in, std::size_t frames, std::vector<std::int16_t>& out);
  // Appends what the resampler still holds, so that the frames given since the start come to their exact
  // count (see above); the converter then starts a new stream.
  void drain(std::vector<std::int16_t>& out);
  // Starts a new stream inside one that began `in_frame` frames earlier (after a seek): the count then
  // comes out as if those frames had given their frames_for(in_frame) already.
  void restart(std::int64_t in_frame);

  // Frames a stream of `frames` input frames gives.
  static std::int64_t frames_for(std::int64_t frames, std::uint32_t in_rate, std::uint32_t out_rate);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sorvin::media
