// The ASF side of the Windows Media stand-in: our own header reader for the attributes and the protection
// flag, FFmpeg's ASF demuxer and WMA decoders for the samples. Emulated outputs and formats: one output per
// audio stream; without discrete output it offers the stream's rate with at most two channels at 16 bits;
// with it, the stream's channels at 16 bits and, for a wider stream, 24 bits. A speaker configuration
// does not add channels: 6 or 8 channels are offered only by a stream that has them.
//
// Length: when an output is chosen, the stream is decoded once to count its samples (the "Duration"
// attribute includes the encoder's padding, and decoders give a whole number of frames), so the length is
// what a decode delivers, and seeks are exact (FfmpegAudioFile::count_frames). Damage: what the decoder
// refuses or the demuxer loses is decoded past as FFmpeg's player does, and the count says where; data
// that stops before the end the data object announces ends early.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/media/detail/runtime_reader.h"
#include "platform/media/ffmpeg_audio_file.h"

namespace sorvin::media::detail {
namespace {

// What a stream's wave format may say (WMA 9 Professional and Lossless: up to 8 channels and 96 kHz; other
// codecs carried in ASF up to 192 kHz).
constexpr std::uint32_t kMaxChannels = 8;
constexpr std::uint32_t kMaxSampleRate = 192000;
constexpr std::uint32_t kMaxBits = 32;

void check_wave_format(const AsfAudioStream& stream) {
  const std::string where = "WMA header is invalid: stream " + std::to_string(stream.number) + " has ";
  if (stream.channels == 0 || stream.channels > kMaxChannels)
    throw std::runtime_error(where + std::to_string(stream.channels) + " channels (1 to 8)");
  if (stream.sample_rate == 0 || stream.sample_rate > kMaxSampleRate)
    throw std::runtime_error(where + "a sample rate of " + std::to_string(stream.sample_rate) + " Hz (1 to 192,000)");
  if (stream.bits_per_sample > kMaxBits)
    throw std::runtime_error(where + std::to_string(stream.bits_per_sample) + " bits per sample (at most 32)");
}

class AsfRuntimeReader final : public RuntimeReader {
 public:
  AsfRuntimeReader(AsfHeader header, std::unique_ptr<FfmpegAudioFile> file, bool cut)
      : header_(std::move(header)), file_(std::move(file)), outputs_(file_->streams().size()), cut_(cut) {}

  int output_count() override { return static_cast<int>(outputs_.size()); }

  WaveFormat output_media_type(int output) override {
    if (!valid(output)) return {};
    const FfmpegAudioStream& stream = file_->streams()[static_cast<std::size_t>(output)];
    if (!outputs_[static_cast<std::size_t>(output)].discrete) return {std::min<std::uint32_t>(stream.channels, 2), stream.sample_rate, 16};
    return {stream.channels, stream.sample_rate, stream.bits > 16 ? 24u : 16u};
  }

  void set_discrete(int output, bool on) override {
    if (valid(output)) outputs_[static_cast<std::size_t>(output)].discrete = on;
  }
  void set_speakers(int, int) override {}

  std::vector<WaveFormat> output_formats(int output) override {
    if (!valid(output)) return {};
    const FfmpegAudioStream& stream = file_->streams()[static_cast<std::size_t>(output)];
    if (!outputs_[static_cast<std::size_t>(output)].discrete) return {{std::min<std::uint32_t>(stream.channels, 2), stream.sample_rate, 16}};
    std::vector<WaveFormat> formats = {{stream.channels, stream.sample_rate, 16}};
    if (stream.bits > 16) formats.push_back({stream.channels, stream.sample_rate, 24});
    return formats;
  }

  void set_output_format(int output, const WaveFormat& format) override {
    if (valid(output)) outputs_[static_cast<std::size_t>(output)].format = format;
  }

  bool select_output(int output) override {
    if (header_.is_protected) return false;
    if (!valid(output)) return true;
    const WaveFormat& format = outputs_[static_cast<std::size_t>(output)].format;
    selected_ = -1;
    if (!file_->select(output, format.channels, format.bits)) {
      const FfmpegAudioStream& stream = file_->streams()[static_cast<std::size_t>(output)];
      throw std::runtime_error("the " + stream.codec_name + " decoder refuses the stream (" + std::to_string(stream.channels) +
                               " channels, " + std::to_string(stream.sample_rate) + " Hz)");
    }
    selected_ = output;
    count_ = file_->count_frames();
    return true;
  }

  bool attribute(const std::string& name, AsfAttribute& value) override { return header_.attribute(name, value); }

  std::int64_t exact_samples() override { return selected_ < 0 ? -1 : count_.frames; }

  StreamDamage counted_damage() override {
    if (selected_ < 0) return {};
    // A file cut inside a packet ends with a packet the decoder refuses: that is the cut, not damage.
    const bool refused_tail = cut_ && count_.damaged_at >= count_.frames - 2 * count_.largest_frame;
    if (count_.damaged_at >= 0 && !refused_tail) return {StreamDamage::Kind::Damaged, count_.damaged_at};
    if (cut_) return {StreamDamage::Kind::EndsEarly, count_.frames};
    return {};
  }

  bool next_sample(const std::uint8_t*& data, std::size_t& size) override {
    if (selected_ < 0) return false;
    return file_->decode(data, size);
  }

  bool seek_sample(std::int64_t frame) override {
    if (selected_ < 0) return false;
    return file_->seek_frame(frame);
  }

 private:
  struct Output {
    bool discrete = false;
    WaveFormat format;
  };
  bool valid(int output) const { return output >= 0 && output < static_cast<int>(outputs_.size()); }

  AsfHeader header_;
  std::unique_ptr<FfmpegAudioFile> file_;
  std::vector<Output> outputs_;
  bool cut_;  // the file stops before the end of the data its data object announces
  int selected_ = -1;
  FfmpegAudioFile::FrameCount count_;
};

}  // namespace

std::unique_ptr<RuntimeReader> open_asf_runtime_reader(MediaSource& source) {
  AsfHeader header;
  if (!read_asf_header(source, header)) return nullptr;
  for (const AsfAudioStream& stream : header.audio_streams) check_wave_format(stream);
  const std::int64_t size = source.size();
  const bool cut = header.data_end > 0 && size >= 0 && size < header.data_end;
  std::unique_ptr<FfmpegAudioFile> file = FfmpegAudioFile::open(source, "asf", false);
  if (!file) return nullptr;
  return std::make_unique<AsfRuntimeReader>(std::move(header), std::move(file), cut);
}

}  // namespace sorvin::media::detail
