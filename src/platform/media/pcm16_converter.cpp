/*
 * Converts interleaved 16-bit PCM from one rate and channel count to another through an FFmpeg
 * resampler held in State, which also counts the frames taken and given for the stream. The
 * constructor picks the speaker layouts and opens the resampler, and convert appends the output
 * for each input block. drain flushes what the resampler still holds and trims or pads the stream
 * to frames_for of its input count. restart resets the resampler and the counters, after a seek or
 * at the end of drain. When mono goes to several channels it is first doubled into a stereo
 * scratch buffer.
 */
#include "platform/media/pcm16_converter.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/media/detail/ffmpeg_api.h"

namespace sorvin::media {
namespace {

// The speakers of `channels` channels in WAV order (see the header).
void usual_layout(AVChannelLayout& layout, unsigned channels) {
  // Counts from 1 to 8 take their mask from this table, indexed by the count itself.
  static constexpr std::uint64_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  if (channels <= 8) {
    detail::ffmpeg().av_channel_layout_from_mask(&layout, kMasks[channels]);
  } else if (channels < 64) {
    // From 9 to 63 channels the lowest `channels` bits are set, e.g. 10 channels give (1 << 10) -
    // 1 = 1023; the bound keeps the shift below 64, which would be undefined.
    detail::ffmpeg().av_channel_layout_from_mask(&layout, (std::uint64_t{1} << channels) - 1);
  } else {
    // A count of 64 or more cannot fit a 64-bit mask, so the library's default layout for that
    // count is used.
    detail::ffmpeg().av_channel_layout_default(&layout, static_cast<int>(channels));
  }
}

std::string describe(unsigned channels, std::uint32_t rate) {
  return std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz";
}

}  // namespace

// Kept behind state_, so the header names no FFmpeg type.
struct Pcm16Converter::State {
  SwrContext* resampler = nullptr;
  unsigned in_channels = 0;
  unsigned fed_channels = 0;  // what the resampler takes: mono input is fed as stereo
  unsigned out_channels = 0;
  std::uint32_t in_rate = 0;
  std::uint32_t out_rate = 0;
  // in_frames and out_frames count the frames taken and given since the last restart; drain
  // compares out_frames with frames_for(in_frames).
  std::int64_t in_frames = 0;
  std::int64_t out_frames = 0;
  // Scratch for mono doubled to stereo, kept across calls so its capacity is reused.
  std::vector<std::int16_t> doubled;

  // Without a resampler FFmpeg may never have loaded: it is not asked for again here.
  ~State() {
    if (resampler != nullptr) detail::ffmpeg().swr_free(&resampler);
  }
};

// Rounds up: 1000 frames from 44100 Hz to 48000 Hz give (48,000,000 + 44,099) / 44,100 = 1089.
// Zero or negative frames, or an input rate of 0, give 0.
std::int64_t Pcm16Converter::frames_for(std::int64_t frames, std::uint32_t in_rate, std::uint32_t out_rate) {
  if (frames <= 0 || in_rate == 0) return 0;
  return (frames * out_rate + in_rate - 1) / in_rate;
}

Pcm16Converter::Pcm16Converter(unsigned in_channels, std::uint32_t in_rate, unsigned out_channels,
                               std::uint32_t out_rate)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.in_channels = in_channels;
  // Mono bound for several channels is fed as two identical channels, so both front speakers get
  // each sample at full level.
  state.fed_channels = in_channels == 1 && out_channels > 1 ? 2 : in_channels;
  state.out_channels = out_channels;
  state.in_rate = in_rate;
  state.out_rate = out_rate;
  // Built before the checks, so either failure below raises the same text naming both formats.
  const std::string refused =
      "the resampler refuses " + describe(in_channels, in_rate) + " to " + describe(out_channels, out_rate);
  // The rates reach the resampler as int, hence the INT32_MAX bound.
  if (in_channels == 0 || out_channels == 0 || in_rate == 0 || out_rate == 0 || in_rate > INT32_MAX ||
      out_rate > INT32_MAX)
    throw std::runtime_error(refused);
  AVChannelLayout in_layout{};
  AVChannelLayout out_layout{};
  usual_layout(in_layout, state.fed_channels);
  usual_layout(out_layout, out_channels);
  const int result = detail::ffmpeg().swr_alloc_set_opts2(&state.resampler, &out_layout, AV_SAMPLE_FMT_S16,
                                                          static_cast<int>(out_rate), &in_layout, AV_SAMPLE_FMT_S16,
                                                          static_cast<int>(in_rate), 0, nullptr);
  // The layouts are released right after the call, on success and failure alike, before anything
  // below can throw.
  detail::ffmpeg().av_channel_layout_uninit(&in_layout);
  detail::ffmpeg().av_channel_layout_uninit(&out_layout);
  // If this throws, the State already held by state_ is destroyed with the half-built converter,
  // and its destructor frees any resampler that was allocated.
  if (result < 0 || state.resampler == nullptr || detail::ffmpeg().swr_init(state.resampler) < 0)
    throw std::runtime_error(refused);
}

Pcm16Converter::~Pcm16Converter() = default;

void Pcm16Converter::convert(const std::int16_t* in, std::size_t frames, std::vector<std::int16_t>& out) {
  State& state = *state_;
  // An empty block returns before touching the resampler or the counters.
  if (frames == 0) return;
  const std::int16_t* fed = in;
  if (state.fed_channels != state.in_channels) {
    // Each mono sample fills both slots of a stereo frame, e.g. input 5, 7 becomes 5, 5, 7, 7.
    state.doubled.resize(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) state.doubled[2 * f] = state.doubled[2 * f + 1] = in[f];
    fed = state.doubled.data();
  }
  // An upper bound on the frames this call can give, counting what the resampler already buffers;
  // out grows by that much and is cut back to what was made.
  const int room = detail::ffmpeg().swr_get_out_samples(state.resampler, static_cast<int>(frames));
  if (room < 0) throw std::runtime_error("the resampler failed (" + std::to_string(room) + ")");
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(room) * state.out_channels);
  auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* source = reinterpret_cast<const std::uint8_t*>(fed);
  const int made = detail::ffmpeg().swr_convert(state.resampler, &target, room, &source, static_cast<int>(frames));
  if (made < 0) {
    // On failure out returns to its size on entry, so the caller's earlier data stays and nothing
    // partial is kept.
    out.resize(start);
    throw std::runtime_error("the resampler failed (" + std::to_string(made) + ")");
  }
  out.resize(start + static_cast<std::size_t>(made) * state.out_channels);
  // These counters feed the length correction in drain.
  state.in_frames += static_cast<std::int64_t>(frames);
  state.out_frames += made;
}

void Pcm16Converter::drain(std::vector<std::int16_t>& out) {
  State& state = *state_;
  // With no new input this asks how many frames are still buffered; swr_convert with a null input
  // then flushes them.
  const int room = detail::ffmpeg().swr_get_out_samples(state.resampler, 0);
  const std::size_t start = out.size();
  if (room > 0) {
    out.resize(start + static_cast<std::size_t>(room) * state.out_channels);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int made = detail::ffmpeg().swr_convert(state.resampler, &target, room, nullptr, 0);
    // A negative result from the flush adds nothing.
    out.resize(start + static_cast<std::size_t>(std::max(made, 0)) * state.out_channels);
    state.out_frames += std::max(made, 0);
  }
  // The resampler gives the exact count itself; should it be a frame off, the stream's last frame is
  // dropped or held, so that the frames given always match the length announced for them.
  const std::int64_t wanted = frames_for(state.in_frames, state.in_rate, state.out_rate);
  const std::size_t channels = state.out_channels;
  // Only frames appended by this call, beyond start, are ever dropped.
  while (state.out_frames > wanted && out.size() > start) {
    out.resize(out.size() - channels);
    --state.out_frames;
  }
  // Padding needs a whole frame already in out, possibly from earlier calls; it is copied first
  // because insert may reallocate out. Example: 1000 frames at 44100 to 48000 Hz want 1089, so
  // 1090 given lose one, and 1088 repeat the last once.
  if (state.out_frames < wanted && out.size() >= channels) {
    const std::vector<std::int16_t> last(out.end() - static_cast<std::ptrdiff_t>(channels), out.end());
    for (; state.out_frames < wanted; ++state.out_frames) out.insert(out.end(), last.begin(), last.end());
  }
  // Leaves the converter ready for a new stream with both counters at 0.
  restart(0);
}

void Pcm16Converter::restart(std::int64_t in_frame) {
  State& state = *state_;
  // Initialising the context again starts it afresh, without what it held before.
  if (detail::ffmpeg().swr_init(state.resampler) < 0) throw std::runtime_error("the resampler failed");
  // Negative positions count as 0.
  state.in_frames = std::max<std::int64_t>(0, in_frame);
  // Example: restart(44100) at 44100 to 48000 Hz sets out_frames to 48000, so a later drain pads
  // or trims the stream as a whole.
  state.out_frames = frames_for(state.in_frames, state.in_rate, state.out_rate);
}

}  // namespace sorvin::media
